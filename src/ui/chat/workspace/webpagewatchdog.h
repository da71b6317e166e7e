#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>

class QTimer;
class QWebEnginePage;

// Asks a page's render process every few seconds whether it still answers;
// one that has not answered for a while (a script in an endless loop) is
// reported, and reported again once it answers. It asks only while told to
// watch and while the page has a process, so a hidden page costs nothing.
// A still page that keeps answering is asked less and less often (each
// question wakes the page's process and the app); a load, the user's input
// in the page or an action of the pane brings the questions back to the
// first pace.
class WebPageWatchdog final : public QObject {
    Q_OBJECT
public:
    explicit WebPageWatchdog(QWebEnginePage* page, QObject* parent = nullptr);
    // Asks every `first` at first, up to every `longest` while the page is
    // still; a question unanswered after `deadline` reports the page.
    WebPageWatchdog(QWebEnginePage* page, std::chrono::milliseconds first, std::chrono::milliseconds longest,
        std::chrono::milliseconds deadline, QObject* parent = nullptr);

    void setWatching(bool watching);
    // Asks at once, unless a question is already out.
    void checkNow();
    // The user clicked, typed or scrolled in the page.
    void pageUsed();
    bool isAnswering() const { return !m_notAnswering; }
    // How long until the next question, from the last.
    std::chrono::milliseconds interval() const;

Q_SIGNALS:
    void stoppedAnswering();
    void answeringAgain();
    // Any answer: the page took what was sent before the question.
    void answered();

private:
    void ask();
    void update();
    // Back to the first pace.
    void quicken();

    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_longest;
    QPointer<QWebEnginePage> m_page;
    QTimer* m_interval;
    QTimer* m_deadline;
    quint64 m_question = 0;
    bool m_waiting = false;
    bool m_notAnswering = false;
    bool m_watching = false;
    bool m_processAlive = false;
};
