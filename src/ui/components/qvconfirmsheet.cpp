/*
 * Builds a modal question from a title, a message and two buttons whose clicks end it through
 * QDialog's accept() and reject(). The constructor does all the set-up; afterwards setMessage()
 * replaces the message in place, and the text accessors read straight from the labels.
 */
#include "ui/components/qvconfirmsheet.h"

#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QVConfirmSheet::QVConfirmSheet(
    const QString& title, const QString& message, const QString& acceptText, bool destructive, QWidget* parent)
    : QDialog(parent)
    , m_title(QVLabels::make(title, QVFont::style(QVFont::TextStyle::Headline), QVPalette::primary(), this))
    , m_message(QVLabels::make(message, QVFont::style(QVFont::TextStyle::Callout), QVPalette::secondary(), this))
    , m_accept(new QPushButton(acceptText, this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    m_title->setWordWrap(true);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_accept->setAccessibleName(acceptText);
    m_cancel->setAccessibleName(m_cancel->text());
    if (destructive)
        m_accept->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(QVPalette::red().name()));
    // An auto-default button becomes the default when it gets focus. With that off, tabbing to the
    // action leaves Cancel as the default.
    m_accept->setAutoDefault(false);
    m_cancel->setDefault(true);
    m_cancel->setAutoDefault(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(10);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_accept);
    column->addLayout(buttons);
    // The side margins of 22 leave 420 - 44 = 376 for the labels, so longer text wraps into more
    // lines instead of widening the sheet.
    setFixedWidth(420);
    m_cancel->setFocus();

    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString QVConfirmSheet::title() const { return m_title->text(); }
QString QVConfirmSheet::message() const { return m_message->text(); }
void QVConfirmSheet::setMessage(const QString& message) { m_message->setText(message); }
