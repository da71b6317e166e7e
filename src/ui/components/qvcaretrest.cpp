#include "ui/components/qvcaretrest.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>
#include <QTimer>

QVCaretRest::QVCaretRest(std::chrono::milliseconds rest, QObject* parent)
    : QObject(parent)
    , m_rest(rest)
    , m_timer(new QTimer(this))
    , m_flashTime(QApplication::cursorFlashTime())
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QVCaretRest::restIfIdle);
    // The desktop's own setting, when it changes, is the one the caret wakes to.
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this, [this](int flashTime) {
        if (!m_resting)
            m_flashTime = flashTime;
    });
    qApp->installEventFilter(this);
    m_sinceInput.start();
    m_timer->start(m_rest);
}

QVCaretRest::~QVCaretRest()
{
    if (m_resting)
        QApplication::setCursorFlashTime(m_flashTime);
}

bool QVCaretRest::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void QVCaretRest::wake()
{
    // Every key restarts the count; the timer itself is started again only
    // when it fires early, not on each key.
    m_sinceInput.start();
    if (m_resting) {
        m_resting = false;
        QApplication::setCursorFlashTime(m_flashTime);
    }
    if (!m_timer->isActive())
        m_timer->start(m_rest);
}

void QVCaretRest::restIfIdle()
{
    const auto idle = std::chrono::milliseconds(m_sinceInput.elapsed());
    if (idle < m_rest) {
        m_timer->start(m_rest - idle);
        return;
    }
    if (m_flashTime <= 0 || m_resting)
        return;
    m_resting = true;
    QApplication::setCursorFlashTime(0);
}
