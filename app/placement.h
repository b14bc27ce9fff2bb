#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

class QWidget;

// Where the main window starts on the screen. Positions are the top-left corner of the window
// frame, in Qt's device-independent pixels, so the stored position scales with the window.
namespace Placement {

// The rule: a frame that fits the available area at the stored position stays there; one that
// fits the area elsewhere moves the least distance that brings it wholly inside; one larger
// than the area, in either direction, starts at the area's top-left corner, which keeps its
// title bar on the screen.
QPoint framePosition(QPoint stored, QSize frame, const QRect &available);

// Puts a top-level window by the rule within the available area of the screen that holds the
// stored position, or of the primary screen when none does. The frame is counted once the
// window manager has drawn it: the window is placed again when it is first shown, and not
// after that, so the user's own moves stand. Where the platform leaves the placement of
// windows to the compositor (Wayland), the window is not moved at all.
void place(QWidget *window, QPoint stored);

// The scale at which the window is drawn: the desktop's own where the frame fits the available
// area at it, otherwise the largest at which it fits, but never below 1, so that a window that
// cannot fit even unscaled is still drawn whole and placed by the rule above. Sizes in the
// screen's own pixels: the client area unscaled, the frame's margins (the window manager draws
// them at its own size, whatever the window's scale), the available area.
qreal fittingScale(qreal desktop, QSize client, QSize margins, QSize available);

// Before any window exists: where the desktop's scale would make a window of this client size
// and these flags larger than the available area of the screen that holds the stored position,
// draws every window of the program at the fitting scale instead. The frame's margins are
// learned from a small window of the same flags, shown for a moment, and only when the window
// might not fit; where it fits, nothing changes.
void fitScale(QSize client, QPoint stored, Qt::WindowFlags flags);

} // namespace Placement
