#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// What the Browser pane's model needs of a web view. The widget library
// implements it on a real web engine; tests use a fake.
class BrowserWebView : public QObject {
    Q_OBJECT
public:
    using SnapshotHandler = std::function<void(const QByteArray& png, const QString& error)>;

    // Why a page did not load, as the engine reports it.
    struct LoadError {
        enum class Domain { Connection, Certificate, Http, Internal, Other };
        Domain domain = Domain::Other;
        int code = 0; // the engine's network error code, or the HTTP status
        QString engineText;
    };

    using QObject::QObject;

    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    virtual double progress() const = 0; // 0 to 1

    virtual void load(const QUrl& url) = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    // The visible page as PNG bytes, or an error text; may answer later.
    virtual void snapshot(SnapshotHandler handler) = 0;

Q_SIGNALS:
    void stateChanged();
    void loadFailed(const QUrl& url, const BrowserWebView::LoadError& error);
};
