#pragma once

namespace cf {

// Reads the system locale and, with load, the language tables beside the program. The start-up calls it
// once, before the splash window is shown.
void InitialiseLocalisation(bool load);

} // namespace cf
