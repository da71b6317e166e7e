/*
 * Supplies the editor's fonts and colours. The two fonts are built once and kept, while colours
 * are made afresh on each call; color() picks one by syntax role and shares foreground() and
 * secondary() with direct callers.
 */
#include "ui/chat/files/workspaceeditorpalette.h"

#include <QFontDatabase>

namespace WorkspaceEditorPalette {

namespace {
    QColor grey(qreal level) { return QColor::fromRgbF(float(level), float(level), float(level)); }
    QColor rgb(qreal r, qreal g, qreal b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
    QFont monospace(QFont::Weight weight)
    {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(12); // 11.5 logical pixels, rounded up so glyphs stay crisp
        f.setWeight(weight);
        f.setStyleHint(QFont::Monospace);
        return f;
    }
} // namespace

QFont font()
{
    // Built on the first call rather than at load time, because QFontDatabase needs the
    // application object to exist.
    static const QFont f = monospace(QFont::Normal);
    return f;
}

QFont boldFont()
{
    static const QFont f = monospace(QFont::DemiBold);
    return f;
}

QColor background() { return grey(0.035); }
QColor gutter() { return grey(0.026); }
QColor foreground() { return grey(0.82); }
QColor secondary() { return grey(0.43); }

QColor selection()
{
    QColor c(10, 132, 255);
    c.setAlphaF(0.28f);
    return c;
}

// The last argument is an alpha out of 255: 255 * 0.025 = 6.375 rounds to 6, a faint white veil
// over the background.
QColor activeLine() { return QColor(255, 255, 255, qRound(255 * 0.025)); }
QColor indentGuide() { return QColor(255, 255, 255, qRound(255 * 0.045)); }

QColor color(WorkspaceSyntax::Role role)
{
    using R = WorkspaceSyntax::Role;
    switch (role) {
    case R::Base:
        return foreground();
    case R::Keyword:
        return rgb(0.82, 0.52, 0.94);
    case R::Type:
        return rgb(0.42, 0.76, 0.85);
    case R::String:
        return rgb(0.84, 0.61, 0.52);
    case R::Comment:
        return rgb(0.40, 0.53, 0.39);
    case R::Number:
        return rgb(0.68, 0.78, 0.53);
    case R::Property:
        return rgb(0.47, 0.67, 0.88);
    case R::Heading:
        return rgb(0.42, 0.70, 0.91);
    case R::Marker:
        return rgb(0.83, 0.58, 0.34);
    case R::Secondary:
        return secondary();
    }
    // Reached only by a value outside the cases above. Without a default label, compilers can warn
    // when a new role has no case.
    return foreground();
}

} // namespace WorkspaceEditorPalette
