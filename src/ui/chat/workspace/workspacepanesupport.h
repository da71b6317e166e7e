#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QWidget;

// What the Browser and Computer panes share.
namespace WorkspacePaneSupport {

// Encodes the image as PNG off the main thread; `done` runs on `context`'s
// thread with the bytes (empty when encoding failed).
void encodePNG(const QImage& image, QObject* context, std::function<void(const QByteArray&)> done);

// Shows a model's error once; `dismissed` clears it when the alert closes.
// `open` is shared by every call of one pane so that alerts never stack.
void showError(QWidget* parent, const QString& title, const QString& message, const std::shared_ptr<bool>& open,
    std::function<void()> dismissed);

} // namespace WorkspacePaneSupport
