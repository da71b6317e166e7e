#include "ui/chat/workspace/webpagewatchdog.h"

#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

WebPageWatchdog::WebPageWatchdog(QWebEnginePage* page, QObject* parent)
    : QObject(parent)
    , m_page(page)
    , m_interval(new QTimer(this))
    , m_deadline(new QTimer(this))
{
    m_interval->setInterval(2s);
    connect(m_interval, &QTimer::timeout, this, &WebPageWatchdog::ask);
    m_deadline->setSingleShot(true);
    m_deadline->setInterval(5s);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (!m_waiting || m_notAnswering)
            return;
        m_notAnswering = true;
        Q_EMIT stoppedAnswering();
    });
    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_processAlive = true;
        update();
    });
    // A question sent to the document before may go unanswered with it:
    // the new one is asked again.
    connect(page, &QWebEnginePage::loadFinished, this, [this] {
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
    m_processAlive = page->renderProcessPid() > 0;
}

void WebPageWatchdog::setWatching(bool watching)
{
    if (watching == m_watching)
        return;
    m_watching = watching;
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
    if (!m_interval->isActive())
        m_interval->start();
}

void WebPageWatchdog::checkNow()
{
    if (m_watching && m_processAlive && m_page)
        ask();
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
            Q_EMIT self->answered();
            if (std::exchange(self->m_notAnswering, false))
                Q_EMIT self->answeringAgain();
        });
}
