#pragma once

#include <QFont>

namespace cf {

// The one font every window of the tool starts from: the main window's, for which its fixed layout was drawn.
QFont BaseFont();

// Makes the base font the application's, so that every window (the main window, its editors, the dialogs,
// the message boxes and choosers) shows it without setting a font of its own.
void InstallBaseFont();

} // namespace cf
