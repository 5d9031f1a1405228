#pragma once

#include <QByteArray>
#include <QString>

namespace cf {

// Moves source to destination, replacing a file already there. Symbolic links are never followed: a link
// given as the source is moved as the link itself, and a link at the destination is replaced, not written
// through. Within one file system this is a rename, all at once. Across file systems the bytes are copied
// to a temporary name beside the destination, synced and renamed into place (FileFunctions::CopyFile), and
// the source is deleted only after the copy is whole; if the source cannot be deleted then, the copy is taken
// back, so that a failed move never leaves the file in two places. A link cannot be copied without following
// it, so a link is not moved across file systems. The destination's folder must exist. On failure the source
// is left as it was and error says why.
bool MoveFile(const QString& source, const QString& destination, QString* error = nullptr);
// The same for paths as the file system holds them (a name that is not valid UTF-8 has no text), within one
// file system only.
bool MoveFileRaw(const QByteArray& source, const QByteArray& destination, QString* error = nullptr);

// Deletes a file (a symbolic link itself, never its target). A folder is refused. On failure, error says why.
bool DeleteFile(const QString& path, QString* error = nullptr);
bool DeleteFileRaw(const QByteArray& path, QString* error = nullptr);

} // namespace cf
