/*
 * Moves and deletes files by path, answering true or false with the reason in an optional error
 * text. A move tries rename first, and its three-way result decides what follows: done, failed, or
 * blocked by a file system boundary. At that boundary text paths go on to a copy followed by
 * deleting the source, while raw byte paths fail.
 */
#include "platform/files/filemoves.h"

#include "platform/helpers/filefunctions.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace cf {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Its result is false whether or not error is null, so a caller can report and leave in one return
// statement.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

bool moveAcrossFileSystems(const QString& source, const QString& destination, QString* error) {
    struct stat info {};
    if (::lstat(QFile::encodeName(source).constData(), &info) != 0)
        return fail(error, systemError(errno));
    // Tested before the regular-file check, which a link seen by lstat would fail too, with a less
    // telling message.
    if (S_ISLNK(info.st_mode))
        return fail(error,
                    QStringLiteral("The source is a symbolic link, which cannot be moved to another drive"));
    if (!S_ISREG(info.st_mode))
        return fail(error, QStringLiteral("The source is not a file"));

    FileFunctions& files = FileFunctions::Instance();
    if (!files.CopyFile(source, destination))
        return fail(error, files.LastError());
    if (::unlink(QFile::encodeName(source).constData()) != 0) {
        // Saved before the copy is removed, since that unlink can set errno anew and hide why the
        // source could not be deleted.
        const int why = errno;
        ::unlink(QFile::encodeName(destination).constData());
        return fail(error, systemError(why));
    }
    return true;
}

enum class Renamed { Yes, No, AcrossFileSystems };

// A failed lstat is not reported here but left to rename, whose errno gives the reason.
// AcrossFileSystems leaves error untouched, because the caller may still succeed by copying.
Renamed renameFile(const QByteArray& from, const QByteArray& to, QString* error) {
    struct stat info {};
    // A folder would be renamed by rename(2) as well; this moves files only.
    if (::lstat(from.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        fail(error, QStringLiteral("The source is a folder"));
        return Renamed::No;
    }
    if (::rename(from.constData(), to.constData()) == 0)
        return Renamed::Yes;
    if (errno == EXDEV)
        return Renamed::AcrossFileSystems;
    fail(error, systemError(errno));
    return Renamed::No;
}

} // namespace

bool MoveFile(const QString& source, const QString& destination, QString* error) {
    switch (renameFile(QFile::encodeName(source), QFile::encodeName(destination), error)) {
    case Renamed::Yes:
        return true;
    case Renamed::No:
        return false;
    case Renamed::AcrossFileSystems:
        break;
    }
    return moveAcrossFileSystems(source, destination, error);
}

bool MoveFileRaw(const QByteArray& source, const QByteArray& destination, QString* error) {
    switch (renameFile(source, destination, error)) {
    case Renamed::Yes:
        return true;
    case Renamed::No:
        return false;
    case Renamed::AcrossFileSystems:
        break;
    }
    return fail(error,
                QStringLiteral("A file whose name is not valid UTF-8 cannot be moved to another drive"));
}

bool DeleteFile(const QString& path, QString* error) {
    return DeleteFileRaw(QFile::encodeName(path), error);
}

bool DeleteFileRaw(const QByteArray& path, QString* error) {
    // A path with nothing at it counts as a failure (ENOENT), not as already deleted.
    if (::unlink(path.constData()) != 0)
        return fail(error, systemError(errno));
    return true;
}

} // namespace cf
