#pragma once

#include <QByteArray>

#include <optional>

// Finds the completion marker of the command in flight in the raw bytes the
// shell writes, and cuts it (up to its line feed) out of what is shown. Bytes
// that may be the start of a marker split between two reads are held back
// until the next read decides.
class TerminalMarkerScanner final {
public:
    struct Result {
        QByteArray display; // what to show, in order
        bool completed = false; // the marker line was found and removed
        std::optional<int> exitCode; // its status, when a signed 32-bit decimal number
    };

    static QByteArray markerFor(const QByteArray& token);

    // Waits for the marker of `token`; earlier held bytes are dropped.
    void arm(const QByteArray& token);
    bool isArmed() const { return !m_marker.isEmpty(); }
    Result feed(const QByteArray& bytes);
    // Stops waiting and returns the bytes held back so far.
    QByteArray disarm();

    // A trimmed decimal status with an optional sign, in range, or none.
    static std::optional<int> parseStatus(QByteArrayView text);

private:
    QByteArray m_marker;
    QByteArray m_pending;
};
