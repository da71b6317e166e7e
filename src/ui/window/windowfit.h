#pragma once

#include <QRect>
#include <QSize>

class QObject;
class QScreen;
class QWidget;

// Windows fit the screen they open on: their minimum, their first frame and
// a frame restored from another, larger screen all lie in the screen's free
// area, whatever its size and scale factor.
namespace WindowFit {

// `wanted`, no larger than `available`.
QSize minimumSize(const QSize& wanted, const QRect& available);
// `frame` shrunk and moved as little as needed to lie inside `available`.
QRect inside(QRect frame, const QRect& available);

// Gives `window` at most `minimum` as its minimum, and a frame inside the free
// area of its screen (`on` when given: the screen of the window that asked
// for it): its present frame centred there when `centre`, else the present
// frame moved in as little as needed.
void apply(QWidget* window, const QSize& minimum, bool centre, QScreen* on = nullptr);
// From now on every dialog of `application` (a sheet, an alert, the Welcome
// sheet) is fitted as above whenever it is shown, its minimum included.
void fitSheets(QObject* application);

} // namespace WindowFit
