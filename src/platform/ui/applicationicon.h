#pragma once

#include <QIcon>

namespace cf {

// The tool's own icon (the SVG built into the program), drawn at the sizes title bars, task bars and
// notification areas ask for. The window, the tray, the about box and the splash all show it, so that the
// running tool can be found by its picture.
QIcon ApplicationIcon();

} // namespace cf
