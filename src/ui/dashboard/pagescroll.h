#pragma once

class QVBoxLayout;
class QWidget;

// A dashboard page's content in a frameless vertical scroll view over the
// page's own background.
namespace PageScroll {

// Fills `page` with the scroll view and returns the column of its content.
QVBoxLayout* install(QWidget* page, bool showIndicators);

} // namespace PageScroll
