#pragma once

#include <QObject>
#include <QPointer>

class QTimer;
class QWebEnginePage;

// Asks a page's render process every few seconds whether it still answers;
// one that has not answered for a while (a script in an endless loop) is
// reported, and reported again once it answers. It asks only while told to
// watch and while the page has a process, so a hidden page costs nothing. A
// page whose process used next to no processor time since the last look is
// not stuck in a script and is not asked, unless it was asked at once lately.
class WebPageWatchdog final : public QObject {
    Q_OBJECT
public:
    explicit WebPageWatchdog(QWebEnginePage* page, QObject* parent = nullptr);

    void setWatching(bool watching);
    // Asks at once, unless a question is already out.
    void checkNow();
    bool isAnswering() const { return !m_notAnswering; }

Q_SIGNALS:
    void stoppedAnswering();
    void answeringAgain();
    // Any answer: the page took what was sent before the question.
    void answered();

private:
    void ask();
    void tick();
    void update();
    // The processor time the page's process has used, in clock ticks; -1
    // when it cannot be read.
    qint64 processTicks() const;

    QPointer<QWebEnginePage> m_page;
    QTimer* m_interval;
    QTimer* m_deadline;
    quint64 m_question = 0;
    qint64 m_lastTicks = -1;
    int m_eagerAnswers = 0;
    bool m_waiting = false;
    bool m_notAnswering = false;
    bool m_watching = false;
    bool m_processAlive = false;
};
