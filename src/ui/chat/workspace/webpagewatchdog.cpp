#include "ui/chat/workspace/webpagewatchdog.h"

#include <QFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <chrono>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

WebPageWatchdog::WebPageWatchdog(QWebEnginePage* page, QObject* parent)
    : QObject(parent)
    , m_page(page)
    , m_interval(new QTimer(this))
    , m_deadline(new QTimer(this))
{
    m_interval->setInterval(2s);
    connect(m_interval, &QTimer::timeout, this, &WebPageWatchdog::tick);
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
        m_lastTicks = -1;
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
    if (!m_interval->isActive()) {
        m_lastTicks = -1;
        m_interval->start();
    }
}

void WebPageWatchdog::checkNow()
{
    if (m_watching && m_processAlive && m_page) {
        // The answers that follow tell whether what the user did went through.
        m_eagerAnswers = 2;
        ask();
    }
}

qint64 WebPageWatchdog::processTicks() const
{
    const qint64 pid = m_page ? m_page->renderProcessPid() : 0;
    if (pid <= 0)
        return -1;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.read(4096);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    bool userRead = false;
    bool systemRead = false;
    const qint64 user = fields.size() > 12 ? fields.at(11).toLongLong(&userRead) : 0;
    const qint64 system = fields.size() > 12 ? fields.at(12).toLongLong(&systemRead) : 0;
    return userRead && systemRead ? user + system : -1;
}

void WebPageWatchdog::tick()
{
    // A script in an endless loop keeps its process busy; one that used less
    // than a twentieth of a core since the last look is left alone.
    const qint64 ticks = processTicks();
    const qint64 hz = sysconf(_SC_CLK_TCK);
    const bool idle = ticks >= 0 && m_lastTicks >= 0 && hz > 0
        && (ticks - m_lastTicks) * 1000 * 20 < hz * qint64(m_interval->interval());
    m_lastTicks = ticks;
    if (idle && !m_waiting && !m_notAnswering && m_eagerAnswers == 0)
        return;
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
            self->m_eagerAnswers = qMax(0, self->m_eagerAnswers - 1);
            Q_EMIT self->answered();
            if (std::exchange(self->m_notAnswering, false))
                Q_EMIT self->answeringAgain();
        });
}
