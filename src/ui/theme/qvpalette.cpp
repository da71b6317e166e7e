/*
 * Supplies the translucent whites and warning colours, the helpers that fade and blend colours,
 * and the application-wide look. install() sets the style, then the palette, then the font, and
 * needs a running QApplication. Surface colours come from QVCanvas and the tint from QVTheme,
 * whose idle() in turn uses withOpacity() from here.
 */
#include "ui/theme/qvpalette.h"

#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvscrollbars.h"
#include "ui/theme/qvtheme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include <algorithm>

namespace QVPalette {

QColor primary() { return white(0.85); }
QColor secondary() { return white(0.55); }
QColor tertiary() { return white(0.25); }
QColor orange() { return QColor(255, 159, 10); }
QColor red() { return QColor(255, 69, 58); }
QColor white(qreal opacity) { return QColor::fromRgbF(1, 1, 1, float(std::clamp(opacity, 0.0, 1.0))); }
// At 0.96 alpha a trace of what lies beneath still shows through.
QColor material() { return QColor::fromRgbF(0.155f, 0.156f, 0.165f, 0.96f); }

QColor withOpacity(QColor color, qreal opacity)
{
    // Scales the present alpha instead of replacing it: 0.55 faded by 0.55 gives 0.3025.
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QColor mix(const QColor& from, const QColor& to, qreal t)
{
    t = std::clamp(t, 0.0, 1.0);
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    // Converted first, so a colour given as HSV still blends by red, green and blue.
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
        lerp(a.alphaF(), b.alphaF()));
}

void install()
{
    // Switching the application style resets the palette, so this has to come before setPalette().
    QVScrollBars::install();

    QPalette p;
    const QColor text = QColor::fromRgbF(0.87f, 0.87f, 0.88f);
    const QColor dimText = QColor::fromRgbF(0.52f, 0.52f, 0.54f);
    p.setColor(QPalette::Window, QVCanvas::sidebar());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QVCanvas::canvas());
    p.setColor(QPalette::AlternateBase, QVCanvas::surface());
    p.setColor(QPalette::ToolTipBase, QVCanvas::surfaceRaised());
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dimText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QVCanvas::surfaceRaised());
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, red());
    p.setColor(QPalette::Light, QColor::fromRgbF(0.22f, 0.22f, 0.23f));
    p.setColor(QPalette::Midlight, QColor::fromRgbF(0.17f, 0.17f, 0.18f));
    p.setColor(QPalette::Mid, QColor::fromRgbF(0.13f, 0.13f, 0.14f));
    p.setColor(QPalette::Dark, QColor::fromRgbF(0.03f, 0.03f, 0.035f));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QVTheme::accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QVTheme::accent());
    p.setColor(QPalette::LinkVisited, QVTheme::accent().lighter(120));
    // setColor() without a group fills every group, so the disabled greys must be written after
    // the normal text colours.
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, dimText);
    QApplication::setPalette(p);

    // Starts from the current font, which keeps its family.
    QFont font = QApplication::font();
    font.setPixelSize(13);
    QApplication::setFont(font);
}

} // namespace QVPalette
