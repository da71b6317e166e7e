#pragma once

#include <QFont>

class QWidget;

// Small pieces the Files pane's explorer and editor column share.
namespace FilesPaneStyle {

// The monospaced system font `pixelSize` high.
QFont monospace(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// A one-pixel separator rule in the hairline colour.
QWidget* hairline(QWidget* parent);

} // namespace FilesPaneStyle
