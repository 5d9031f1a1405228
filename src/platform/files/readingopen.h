#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/types.h>

namespace cf {

// A file opened for reading, never by a wait on something that is not a regular file: a named pipe blocks an
// open until a writer comes (for ever, when none does) and a device may never answer, so the open itself does
// not wait, and what it opened is looked at before anything is read. Only a regular file is kept open; its
// descriptor is closed when the object goes, unless released.
class ReadingFile {
public:
    // Symbolic links are followed unless followLinks is false (an open of a link then fails).
    static ReadingFile open(const QByteArray& path, bool followLinks = true);
    static ReadingFile open(const QString& path, bool followLinks = true);

    ReadingFile() = default;
    ReadingFile(ReadingFile&& other) noexcept;
    ReadingFile& operator=(ReadingFile&& other) noexcept;
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;
    ~ReadingFile();

    bool isOpen() const { return mFd >= 0; }
    int fd() const { return mFd; }
    // The size the file had when it was opened; -1 when it was not.
    qint64 size() const { return mSize; }
    // Why it is not open: the system's reason, or what the path holds instead of a file.
    const QString& error() const { return mError; }
    // The errno of the failed open; 0 when what was opened is no regular file.
    int errorCode() const { return mErrorCode; }
    // Hands the descriptor over (to a QFile, say); the object no longer closes it.
    int release();
    // Hands the descriptor over to file, opened for reading; false (the descriptor kept, to be closed here)
    // when it is not open or file cannot take it.
    bool handTo(QFile& file);
    // Opens path into file for reading, as open() does; false when it is no regular file or cannot be read.
    static bool openInto(QFile& file, const QString& path);

private:
    int mFd = -1;
    qint64 mSize = -1;
    int mErrorCode = 0;
    QString mError;
};

// What a path holds instead of a regular file, as a log line says it: "a named pipe", "a folder", ...; empty
// for a regular file.
QString NonFileKind(mode_t mode);

} // namespace cf
