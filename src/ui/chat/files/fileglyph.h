#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QUrl>

class QPainter;

// The small icon before a file or folder name in the Files pane: a symbol and
// a tint chosen from the item's kind and extension (the two lookups group the
// extensions differently).
namespace FileGlyph {

QString symbol(const QUrl& url, bool isDirectory, bool isExpanded);
QColor color(const QUrl& url, bool isDirectory);
// 12 wide with a 9.5 symbol when compact, else 14 wide with 10.5.
qreal width(bool compact);
// The colour of a Git status letter ("U", "A", "D", "R", "C", "M").
QColor gitStatusColor(const QString& letter);
void paint(QPainter& painter, const QRectF& rect, const QUrl& url, bool isDirectory, bool isExpanded, bool compact);

} // namespace FileGlyph
