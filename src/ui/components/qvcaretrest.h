#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class QTimer;

// A caret that has blinked for a while without the user doing anything rests,
// drawn steadily, until the next key, click or change of focus, as the
// desktop's own text fields do. Each blink repaints its window, and a window
// that composes with OpenGL (any window that has shown the Browser pane's
// page) pays for every repaint in full, twice a second, for as long as a field
// has the keyboard.
class QVCaretRest final : public QObject {
public:
    // How long a caret blinks after the user's last input (GNOME's default).
    static constexpr std::chrono::milliseconds defaultRest { 10000 };

    explicit QVCaretRest(std::chrono::milliseconds rest = defaultRest, QObject* parent = nullptr);
    // The caret blinks again as the desktop has it.
    ~QVCaretRest() override;

    bool isResting() const { return m_resting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wake();
    void restIfIdle();

    std::chrono::milliseconds m_rest;
    QTimer* m_timer;
    QElapsedTimer m_sinceInput;
    int m_flashTime;
    bool m_resting = false;
};
