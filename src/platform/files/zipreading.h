#pragma once

#include <QString>
#include <zip.h>

namespace cf {

// Opens a ZIP archive for reading as zip_open with ZIP_RDONLY | ZIP_CHECKCONS does, but never waits on a path
// that holds something other than a file (a named pipe would hold the open until a writer comes). error
// receives libzip's code (ZIP_ER_OPEN when the path could not be opened as a file).
zip_t* OpenZipForReading(const QString& path, int* error);

} // namespace cf
