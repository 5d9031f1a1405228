#include "platform/files/zipreading.h"

#include "platform/files/readingopen.h"

namespace cf {

zip_t* OpenZipForReading(const QString& path, int* error) {
    ReadingFile opened = ReadingFile::open(path);
    if (!opened.isOpen()) {
        if (error)
            *error = ZIP_ER_OPEN;
        return nullptr;
    }
    // The archive takes the descriptor over only when it opens; otherwise it is closed here.
    zip_t* zip = zip_fdopen(opened.fd(), ZIP_CHECKCONS, error);
    if (zip)
        opened.release();
    return zip;
}

} // namespace cf
