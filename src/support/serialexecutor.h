#pragma once

#include <QThreadPool>
#include <QtConcurrent>

#include <utility>

// Runs submitted work one item at a time, in submission order, off the main
// thread: the app's stand-in for a serial dispatch queue.
class SerialExecutor final {
public:
    explicit SerialExecutor(const QString& label)
        : m_label(label)
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setObjectName(label);
    }
    ~SerialExecutor() { m_pool.waitForDone(); }

    template <typename F>
    auto run(F&& work)
    {
        return QtConcurrent::run(&m_pool, std::forward<F>(work));
    }

    void waitForDone() { m_pool.waitForDone(); }
    QString label() const { return m_label; }

private:
    QString m_label;
    QThreadPool m_pool;
};
