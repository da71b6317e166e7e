/*
 * Runs a trivial script in the page and takes its reply as proof that the render process still
 * answers. The interval timer calls ask(), which starts the deadline timer; a reply doubles the
 * interval, while a deadline that passes first emits stoppedAnswering(). m_question numbers the
 * questions, so raising it makes a reply still on its way count for nothing. Load and process
 * signals set m_processAlive, from which update() starts or stops the asking.
 */
#include "ui/chat/workspace/webpagewatchdog.h"

#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

WebPageWatchdog::WebPageWatchdog(QWebEnginePage* page, QObject* parent)
    : WebPageWatchdog(page, 2s, 32s, 5s, parent)
{
}

WebPageWatchdog::WebPageWatchdog(QWebEnginePage* page, std::chrono::milliseconds first,
    std::chrono::milliseconds longest, std::chrono::milliseconds deadline, QObject* parent)
    : QObject(parent)
    , m_first(first)
    , m_longest(std::max(first, longest))
    , m_page(page)
    , m_interval(new QTimer(this))
    , m_deadline(new QTimer(this))
{
    m_interval->setInterval(m_first);
    connect(m_interval, &QTimer::timeout, this, &WebPageWatchdog::ask);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(deadline);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        // m_waiting stays true after the report, so ask() sends nothing more until this question
        // is answered or dropped.
        if (!m_waiting || m_notAnswering)
            return;
        m_notAnswering = true;
        Q_EMIT stoppedAnswering();
    });
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_processAlive = true;
        quicken();
        update();
    });
    // A question sent to the document before may go unanswered with it:
    // the new one is asked again.
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
        quicken();
        if (!m_waiting || m_notAnswering)
            return;
        m_waiting = false;
        ++m_question;
        m_deadline->stop();
        ask();
    });
    connect(page, &QWebEnginePage::renderProcessPidChanged, this, [this](qint64 pid) {
        if (pid > 0)
            m_processAlive = true;
        quicken();
        update();
    });
    // A process that ended answers nothing; the question goes with it.
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_processAlive = false;
        m_waiting = false;
        ++m_question;
        const bool was = std::exchange(m_notAnswering, false);
        update();
        if (was)
            Q_EMIT answeringAgain();
    });
    // The process may have started before the signals were connected, so its present state is read
    // once here.
    m_processAlive = page->renderProcessPid() > 0;
}

void WebPageWatchdog::setWatching(bool watching)
{
    if (watching == m_watching)
        return;
    m_watching = watching;
    if (watching)
        quicken();
    update();
}

void WebPageWatchdog::update()
{
    const bool active = m_watching && m_processAlive && m_page;
    if (!active) {
        // A frozen page does not answer either: the question is dropped.
        m_interval->stop();
        m_deadline->stop();
        m_waiting = false;
        ++m_question;
        return;
    }
    // A running timer is left alone: restarting it on each call would keep pushing the next
    // question back.
    if (!m_interval->isActive())
        m_interval->start();
}

void WebPageWatchdog::checkNow()
{
    quicken();
    if (m_watching && m_processAlive && m_page)
        ask();
}

void WebPageWatchdog::pageUsed()
{
    // Typing goes on at the first pace; only the first input after a rest asks at once.
    if (m_interval->intervalAsDuration() > m_first)
        checkNow();
}

std::chrono::milliseconds WebPageWatchdog::interval() const { return m_interval->intervalAsDuration(); }

void WebPageWatchdog::quicken()
{
    // Returning early keeps repeated calls from restarting the countdown.
    if (m_interval->intervalAsDuration() == m_first)
        return;
    m_interval->setInterval(m_first);
    if (m_interval->isActive())
        m_interval->start();
}

void WebPageWatchdog::ask()
{
    if (m_waiting || !m_page)
        return;
    m_waiting = true;
    const quint64 question = ++m_question;
    m_deadline->start();
    m_page->runJavaScript(u"0"_s, QWebEngineScript::ApplicationWorld,
        [self = QPointer<WebPageWatchdog>(this), question](const QVariant&) {
            if (!self || question != self->m_question)
                return;
            self->m_waiting = false;
            self->m_deadline->stop();
            // Setting the interval of a running timer starts it again: the next
            // question counts from this answer.
            self->m_interval->setInterval(std::min(self->m_interval->intervalAsDuration() * 2, self->m_longest));
            Q_EMIT self->answered();
            if (std::exchange(self->m_notAnswering, false))
                Q_EMIT self->answeringAgain();
        });
}
