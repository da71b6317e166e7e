/*
 * Paints a panel or card behind a single content widget and offers helpers that build such
 * surfaces, filled backgrounds and separators. The constructor installs the one layout that
 * setContent() relies on, and the padding is set as that layout's margins.
 */
#include "ui/components/qvsurface.h"

#include "ui/theme/qvcanvas.h"

#include "ui/theme/qvmaterial.h"

#include <QPainter>
#include <QVBoxLayout>

QVSurface::QVSurface(Kind kind, qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_cornerRadius(cornerRadius)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void QVSurface::setContent(QWidget* content, int padding)
{
    // The cast holds because the constructor installed a QVBoxLayout.
    auto* box = static_cast<QVBoxLayout*>(layout());
    // Passing the current content again keeps it and changes just the padding. Replaced content is
    // hidden at once, as deleteLater() waits for the event loop and both would show until then.
    if (m_content && m_content != content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    box->setContentsMargins(padding, padding, padding, padding);
    if (content)
        box->addWidget(content);
}

void QVSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_kind == Kind::Panel)
        QVMaterial::panel(painter, QRectF(rect()), m_cornerRadius);
    else
        QVMaterial::card(painter, QRectF(rect()), m_cornerRadius);
}

QVSurface* qvPanel(QWidget* content, int padding)
{
    auto* surface = new QVSurface(QVSurface::Kind::Panel, QVMaterial::panelCornerRadius);
    surface->setContent(content, padding);
    return surface;
}

QVSurface* qvCard(QWidget* content, int padding)
{
    auto* surface = new QVSurface(QVSurface::Kind::Card, QVMaterial::cardCornerRadius);
    surface->setContent(content, padding);
    return surface;
}

QWidget* qvFilled(QWidget* widget, const QColor& color)
{
    // Auto-fill paints the palette's Window role, so the colour goes there and the other roles
    // stay as they were.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return widget;
}

QWidget* qvHairline(QWidget* parent)
{
    QWidget* line = qvFilled(new QWidget(parent), QVCanvas::hairline());
    line->setFixedHeight(1);
    return line;
}
