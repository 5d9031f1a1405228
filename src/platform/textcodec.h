#pragma once

#include <QByteArray>
#include <QString>

namespace cf {

// Turns the bytes of a text file into text the way the tool reads every text file: UTF-8 (a byte-order mark
// is dropped), UTF-16 when the file starts with a UTF-16 byte-order mark, and otherwise Windows-1252, the
// code page of files brought over from Windows stations.
QString decodeText(const QByteArray& bytes);

// Windows-1252 to text. Bytes that code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the
// control character of the same number, as Windows itself maps them.
QString decodeWindows1252(const QByteArray& bytes);

// Text that shows a path as the file system holds it (bytes, not always UTF-8), for log lines and mails:
// each part between slashes that is valid UTF-8 as such, any other part read as Windows-1252, as legacy
// names from Windows shares and archive tools usually are. Only for showing: the text may not lead back to
// the file.
QString shownPath(const QByteArray& path);

} // namespace cf
