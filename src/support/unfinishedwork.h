#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// Work the user started that quitting must let finish rather than drop: a
// commit, a push, a change to the keyring. Quit asks about what runs, and the
// end of the app waits for it within a bound and says what did not finish.
// begin() and the handles it gives may be used from any thread.
class UnfinishedWork final : public QObject {
    Q_OBJECT
public:
    // The work runs until the last copy of its handle is gone.
    using Handle = std::shared_ptr<void>;
    // How long quitting waits for it.
    static constexpr std::chrono::seconds quitBound { 10 };

    explicit UnfinishedWork(QObject* parent = nullptr);
    ~UnfinishedWork() override;

    // `description` says what runs, as a sentence's object ("the commit in ~/app").
    Handle begin(const QString& description);
    // What runs now, oldest first.
    QStringList running() const;
    // Calls `done` on `context` once nothing runs or `bound` has passed, with
    // what still runs then; never before control returns to the event loop.
    void whenFinished(
        std::chrono::milliseconds bound, QObject* context, std::function<void(const QStringList& left)> done);

Q_SIGNALS:
    // Something began or finished (on this object's thread).
    void changed();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
