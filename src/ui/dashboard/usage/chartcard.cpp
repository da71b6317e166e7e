/*
 * Stacks a state view and the card's content under a shared header and shows one of them at a
 * time. Subclasses hand over their content once, then switch with showContent, showEmpty or
 * showState as their data changes.
 */
#include "ui/dashboard/usage/chartcard.h"

#include "ui/components/stateview.h"
#include "ui/dashboard/usage/usagechartkit.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

ChartCard::ChartCard(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QWidget* header = UsageChartKit::chartHeader(title, QString());
    // The labels are found by object name, so these names must match the ones chartHeader gives
    // them.
    m_title = header->findChild<QLabel*>(QStringLiteral("chartTitle"));
    m_subtitle = header->findChild<QLabel*>(QStringLiteral("chartSubtitle"));
    layout->addWidget(header);
    m_stack = new QStackedLayout;
    m_state = new StateView(QVState::empty(QString(), std::nullopt, QStringLiteral("chart.xyaxis.line")));
    // The first widget added becomes the current one, so the card shows its state until
    // showContent() is called.
    m_stack->addWidget(m_state);
    layout->addLayout(m_stack, 1);
}

QString ChartCard::title() const { return m_title->text(); }
QString ChartCard::subtitle() const { return m_subtitle->text(); }

void ChartCard::setSubtitle(const QString& subtitle)
{
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
}

bool ChartCard::showsContent() const { return m_content && m_stack->currentWidget() == m_content; }

// Adds the content without switching to it.
void ChartCard::setContent(QWidget* content)
{
    m_content = content;
    m_stack->addWidget(content);
}

void ChartCard::setContent(QWidget* chart, QWidget* legend, int spacing)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The chart takes the spare height; the legend gets what it asks for.
    layout->addWidget(chart, 1);
    layout->addWidget(legend);
    setContent(content);
}

void ChartCard::showContent()
{
    if (m_content)
        m_stack->setCurrentWidget(m_content);
}

void ChartCard::showEmpty(const QString& text)
{
    showState(QVState::empty(text, std::nullopt, QStringLiteral("chart.xyaxis.line")));
}

void ChartCard::showState(const QVState& state)
{
    // Set before the switch, so the previous state does not appear.
    m_state->setState(state);
    m_stack->setCurrentWidget(m_state);
}
