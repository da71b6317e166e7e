/*
 * Shows a placeholder for an empty, loading or error state. The constructor, setState() and
 * setRetry() all lead to rebuild(), which drops the old content widget and builds a new one for
 * m_state.kind inside a lasting outer layout. That layout must exist before the first rebuild(),
 * which fetches it through layout(). m_retryButton is set only while an error is shown with a
 * retry callback.
 */
#include "ui/components/stateview.h"

#include "ui/components/qvlabels.h"
#include "ui/components/qvsymbolbadge.h"
#include "ui/components/shimmerbars.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* centredText(const QString& text, const QFont& font, const QColor& color)
{
    QLabel* label = QVLabels::make(text, font, color);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

} // namespace

StateView::StateView(const QVState& state, std::function<void()> retry, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_retry(std::move(retry))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    setMinimumHeight(140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    rebuild();
}

void StateView::setState(const QVState& state)
{
    // An equal state keeps the current widgets, so a running shimmer is not restarted.
    if (state == m_state)
        return;
    m_state = state;
    rebuild();
}

void StateView::setRetry(std::function<void()> retry)
{
    // Functions cannot be compared, so this rebuilds each time; whether there is a button depends
    // on the callback being set.
    m_retry = std::move(retry);
    rebuild();
}

void StateView::rebuild()
{
    // The old content may be the sender of the click that led here.
    if (m_stack) {
        // Hidden at once, because deleteLater() waits for the event loop and the old content would
        // show beside the new until then.
        m_stack->hide();
        m_stack->deleteLater();
    }
    // The button is deleted with the old stack, and not every state makes a new one, so the
    // pointer would otherwise dangle.
    m_retryButton = nullptr;
    m_stack = new QWidget(this);
    auto* stack = new QVBoxLayout(m_stack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    switch (m_state.kind) {
    case QVState::Kind::Empty:
        stack->addWidget(new QVSymbolBadge(m_state.systemImage, QVPalette::secondary(), QVPalette::white(0.05), 38, 17),
            0, Qt::AlignHCenter);
        stack->addWidget(centredText(
            m_state.title, QVFont::style(QVFont::TextStyle::Callout, QFont::Medium), QVPalette::secondary()));
        if (m_state.message)
            stack->addWidget(
                centredText(*m_state.message, QVFont::style(QVFont::TextStyle::Caption), QVPalette::tertiary()));
        break;
    case QVState::Kind::Loading: {
        // Created without a parent: adding it to the layout hands it to m_stack, which deletes it
        // on the next rebuild.
        auto* bars = new ShimmerBars;
        bars->setFixedHeight(48);
        stack->addWidget(bars);
        stack->addWidget(centredText(m_state.title, QVFont::style(QVFont::TextStyle::Caption), QVPalette::tertiary()));
        break;
    }
    case QVState::Kind::Error:
        stack->addWidget(new QVSymbolBadge(QStringLiteral("exclamationmark.triangle.fill"), QVPalette::orange(),
                             QVPalette::withOpacity(QVPalette::orange(), 0.12), 38, 17),
            0, Qt::AlignHCenter);
        // An error shows only its message, not its title; without a message the label is empty.
        stack->addWidget(centredText(
            m_state.message.value_or(QString()), QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary()));
        if (m_retry) {
            m_retryButton = new QPushButton(QStringLiteral("Retry"));
            m_retryButton->setFont(QVFont::style(QVFont::TextStyle::Subheadline));
            connect(m_retryButton, &QPushButton::clicked, this, [this] {
                if (m_retry)
                    m_retry();
            });
            stack->addWidget(m_retryButton, 0, Qt::AlignHCenter);
        }
        break;
    }
    // The stretch gives the stack's cell the spare height, and the alignment centres the stack
    // there instead of stretching it.
    static_cast<QVBoxLayout*>(layout())->addWidget(m_stack, 1, Qt::AlignVCenter);
    // A child added to a parent already on screen starts hidden, so a later rebuild needs this to
    // appear at once.
    m_stack->show();
}
