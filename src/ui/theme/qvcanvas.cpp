/*
 * Builds the shared colours from channel fractions; the five fills are opaque, while hairline is
 * white at 7.5 percent opacity and so lightens whatever lies beneath it.
 */
#include "ui/theme/qvcanvas.h"

namespace QVCanvas {

QColor canvas() { return QColor::fromRgbF(0.050f, 0.051f, 0.055f); }
QColor surface() { return QColor::fromRgbF(0.072f, 0.073f, 0.078f); }
QColor surfaceRaised() { return QColor::fromRgbF(0.105f, 0.106f, 0.112f); }
QColor composer() { return QColor::fromRgbF(0.112f, 0.113f, 0.119f); }
QColor sidebar() { return QColor::fromRgbF(0.088f, 0.089f, 0.094f); }
QColor hairline() { return QColor::fromRgbF(1, 1, 1, 0.075f); }

} // namespace QVCanvas
