#pragma once

#include <QWidget>

class QVNumericText;

// A status dot and a count: "All quiet" below 1, otherwise "<count> <label>".
// A new count counts up into place.
class QVLivePill final : public QWidget {
    Q_OBJECT
public:
    explicit QVLivePill(qint64 count = 0, const QString& label = QStringLiteral("working"), QWidget* parent = nullptr);

    qint64 count() const { return m_count; }
    void setCount(qint64 count);
    void setLabel(const QString& label);
    // The dot in the colour of what waits for the user, instead of work's.
    void setWaiting(bool waiting);
    bool isWaiting() const { return m_waiting; }
    QString text() const;
    QVNumericText* textTransition() const { return m_text; }

    static QString textFor(qint64 count, const QString& label);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_count;
    QString m_label;
    bool m_waiting = false;
    QVNumericText* m_text;
};
