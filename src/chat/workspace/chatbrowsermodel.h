#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include "chat/workspace/browserwebview.h"

struct LocalPort;
class QTimer;

// The Browser pane's model: the page on screen and its navigation. It holds
// the web view weakly; the view exists only while the pane is shown.
class ChatBrowserModel final : public QObject {
    Q_OBJECT
public:
    struct Address {
        std::optional<QUrl> url;
        QString error; // set when there is no URL
    };
    struct QuickLink {
        QString title;
        QString subtitle;
        QString icon;
        QUrl url;
        friend bool operator==(const QuickLink&, const QuickLink&) = default;
    };

    static inline const QString defaultTitle = QStringLiteral("Browser");
    static inline const QString invalidAddressMessage = QStringLiteral("Enter a web address or search query.");

    explicit ChatBrowserModel(QObject* parent = nullptr);

    // Typed text to a loadable address: http, https and about:blank only.
    static Address normalizedAddress(const QString& text);
    // The development ports' links (at most 6), then the detected addresses
    // not already listed up to trailing slashes (at most 6).
    static QList<QuickLink> quickLinks(const QList<LocalPort>& ports, const QList<QUrl>& detectedURLs);
    // The ports whose process works in `projectFolder` or a folder inside it,
    // then the others, each part in its order: the project's own servers are
    // linked however many other listeners there are.
    static QList<LocalPort> projectPortsFirst(const QList<LocalPort>& ports, const QString& projectFolder);
    static QString quickLinkIdentity(const QUrl& url);
    // What the user reads when `url` failed to load; empty when the load was
    // only stopped.
    static QString loadFailureMessage(const QUrl& url, const BrowserWebView::LoadError& error);

    QString address() const { return m_address; }
    void setAddress(const QString& text) { m_address = text; }
    QString title() const { return m_title; }
    QUrl currentURL() const { return m_currentURL; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    bool isLoading() const { return m_isLoading; }
    double estimatedProgress() const { return m_progress; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void clearError();
    bool isCapturing() const { return m_capturing; }
    BrowserWebView* webView() const { return m_view.data(); }

    void attach(BrowserWebView* view);
    void navigate(const QString& text);
    void navigate(const QUrl& url);
    void goBack();
    void goForward();
    void refreshOrStop();
    void openExternally();
    void sendPageToChat();
    void captureAndAttach();
    // The address asked for turned out to be a file to download: the field
    // names the page on screen again.
    void downloadStarted();

    // The names of the downloads not yet saved or answered, as the pane
    // reports them: leaving the page would end them.
    QStringList unfinishedDownloads() const { return m_unfinishedDownloads; }
    void setUnfinishedDownloads(const QStringList& names)
    {
        if (names == m_unfinishedDownloads)
            return;
        m_unfinishedDownloads = names;
        Q_EMIT changed();
        Q_EMIT unfinishedDownloadsChanged();
    }

    // Where "Open in default browser" goes; the desktop's opener by default.
    void setExternalOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }
    // How long a load may go without progress before it is stopped.
    void setLoadTimeLimit(std::chrono::milliseconds limit);
    // The folder of the page captures.
    void setCaptureFolder(const QString& folder) { m_captureFolder = folder; }
    QString captureFolder() const;

Q_SIGNALS:
    void changed();
    void unfinishedDownloadsChanged();

private:
    void update();
    void load(const QUrl& url);
    void setError(const QString& message);
    void loadTimedOut();

    QString m_address;
    QString m_title = defaultTitle;
    QUrl m_currentURL;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_isLoading = false;
    double m_progress = 0;
    std::optional<QString> m_errorMessage;
    bool m_capturing = false;
    std::optional<QUrl> m_pendingURL;
    std::optional<QUrl> m_requestedURL;
    QTimer* m_loadTimer;
    QPointer<BrowserWebView> m_view;
    std::function<void(const QUrl&)> m_opener;
    QString m_captureFolder;
    QStringList m_unfinishedDownloads;
};
