#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace cf {

// The client rectangle (the window without its frame) moved so that the whole window, its frame with the
// title bar too, lies inside the area; a window larger than the area is made smaller down to its minimum, and
// where even that does not fit, its top left corner (the title bar and the window menu) stays inside.
QRect KeepWindowWithin(const QRect& client, const QMargins& frame, const QRect& area,
                       const QSize& minimum = {});

// The client rectangle of that size whose framed window is centred on the given rectangle.
QRect CentreWindowOn(const QSize& clientSize, const QMargins& frame, const QRect& on);

// The owner a dialog is placed by: the window it belongs to, else the active window of the tool.
QWidget* DialogOwner(const QWidget* dialog);
// The free area (without panels and docks) of the screen that holds the dialog's owner, else of its own.
QRect DialogScreenArea(const QWidget* dialog);
// The frame the window manager puts around the dialog. Until the dialog has been shown it has none, and the
// title bar would not be counted: the owner's frame stands in for it then.
QMargins DialogFrameMargins(const QWidget* dialog);

// Gives the dialog its client rectangle, kept wholly on the owner's screen.
void PlaceDialog(QWidget* dialog, const QRect& client);

// Places every dialog as it is shown: centred on its owner the first time, where it was after, and always
// wholly on the screen that holds its owner. Without it, a dialog centred on a window at the top of the
// screen is put with its client area at the screen's top and its title bar above the screen.
void InstallDialogPlacement();

} // namespace cf
