#pragma once

namespace cf {

// True when a window can be shown and answered: a widget application on a real display. On the offscreen
// and minimal platforms (headless runs, tests of the core) nothing could answer a dialog, so services with
// a window take their headless path instead of blocking.
bool canShowWindows();

} // namespace cf
