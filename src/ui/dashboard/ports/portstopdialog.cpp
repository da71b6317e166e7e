#include "ui/dashboard/ports/portstopdialog.h"

#include "models/portspagemodel.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PortStopDialog::PortStopDialog(const LocalPort& listener, const QString& message, QWidget* parent)
    : QDialog(parent)
    , m_listener(listener)
    , m_title(QVLabels::make(
          PortsPageModel::stopTitle(listener), QVFont::style(QVFont::TextStyle::Headline), QVPalette::primary(), this))
    , m_message(QVLabels::make(message, QVFont::style(QVFont::TextStyle::Callout), QVPalette::secondary(), this))
    , m_stop(new QPushButton(PortsPageModel::stopButtonTitle(listener), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("portStopDialog"));
    setWindowTitle(m_title->text());
    setWindowModality(Qt::WindowModal);
    m_title->setWordWrap(true);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stop->setAccessibleName(m_stop->text());
    m_stop->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(QVPalette::red().name()));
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
    buttons->addWidget(m_stop);
    column->addLayout(buttons);
    setFixedWidth(420);

    connect(m_stop, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString PortStopDialog::title() const { return m_title->text(); }
QString PortStopDialog::message() const { return m_message->text(); }
