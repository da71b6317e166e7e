#pragma once

#include "chat/workspace/displaygrabber.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The Computer pane's model: display captures of this computer.
class ChatComputerModel final : public QObject {
    Q_OBJECT
public:
    static inline const QString captureFailedMessage = QStringLiteral("Vantrel could not capture the display.");

    explicit ChatComputerModel(QObject* parent = nullptr);
    ~ChatComputerModel() override;

    // The widget library hands in the grabber of the running display
    // server; without one the desktop portal is used.
    void setGrabber(std::unique_ptr<DisplayGrabber> grabber);
    DisplayGrabber::Consent consent() const;
    // The text the Screen Recording row shows instead of a request.
    QString screenRecordingStatus() const;
    QString accessibilityStatus() const;

    QList<QUrl> captures() const { return m_captures; }
    bool isCapturing() const { return m_capturing; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void clearError();

    void setCaptureFolder(const QString& folder);
    QString captureFolder() const;
    void reloadCaptures();
    // Captures the display into a new file and lists it first; does nothing
    // while a capture runs.
    void captureDisplay();
    // Shows the capture selected in the file manager.
    void revealCapture(const QUrl& capture);
    void setRevealHandler(std::function<void(const QString& path)> handler) { m_reveal = std::move(handler); }

Q_SIGNALS:
    void changed();

private:
    void finishCapture(const QByteArray& png, const QString& error);

    std::unique_ptr<DisplayGrabber> m_grabber;
    QString m_captureFolder;
    QList<QUrl> m_captures;
    bool m_capturing = false;
    std::optional<QString> m_errorMessage;
    std::function<void(const QString&)> m_reveal;
};
