#pragma once

class QWidget;

// Small pieces the Git pane's views share.
namespace GitPaneWidgets {

// A separator line in the canvas hairline colour across its parent's width.
QWidget* hairline(QWidget* parent);

} // namespace GitPaneWidgets
