#pragma once

#include <QObject>
#include <QPointer>

class QTimer;
class QWebEnginePage;

// Asks a page's render process every few seconds whether it still answers;
// one that has not answered for a while (a script in an endless loop) is
// reported, and reported again once it answers. It asks only while told to
// watch and while the page has a process, so a hidden page costs nothing.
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
    void update();

    QPointer<QWebEnginePage> m_page;
    QTimer* m_interval;
    QTimer* m_deadline;
    quint64 m_question = 0;
    bool m_waiting = false;
    bool m_notAnswering = false;
    bool m_watching = false;
    bool m_processAlive = false;
};
