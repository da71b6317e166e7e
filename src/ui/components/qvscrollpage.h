#pragma once

class QScrollArea;
class QWidget;

// Pages that scroll vertically over the window's own background, with a thin
// scroll bar only while they are taller than their room.
namespace QVScrollPage {

// A frameless scroll area holding `content` at the leading edge, at most
// `maximumWidth` wide when it is given (0: the full width).
QScrollArea* make(QWidget* content, int maximumWidth = 0, QWidget* parent = nullptr);

} // namespace QVScrollPage
