// The two subfolders beside a watched file: "Failed!" for files the importer refused and "Snapshots!" for
// copies taken before an import.

#include "engine/importer.h"
#include "engine/importroutines.h"
#include "platform/files/filemoves.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/textcodec.h"
#include "runtime/debugtrace.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace cf {

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A file (or a link) already at path, as the file system holds it; a dangling link counts.
bool somethingAt(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

// The subfolder must be a real folder: through a link, a move or a copy would write wherever it points.
QString linkedFolderError(const QByteArray& folder) {
    struct stat info {};
    return ::lstat(folder.constData(), &info) == 0 && S_ISLNK(info.st_mode)
               ? QStringLiteral("The folder '") + shownPath(folder) + QStringLiteral("' is a symbolic link")
               : QString();
}

} // namespace

bool cImporter::MoveToFailedFolder(int GroupIndex, const QString& Filename) {
    return moveIntoFailedFolder(GroupIndex, QFile::encodeName(Filename), true);
}

bool cImporter::MoveRawToFailedFolder(int GroupIndex, const QByteArray& path) {
    return moveIntoFailedFolder(GroupIndex, path, false);
}

bool cImporter::moveIntoFailedFolder(int GroupIndex, const QByteArray& path, bool readsAsText) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1) + kFailedFolderName;
    const QByteArray destination = folder + '/' + path.mid(slash + 1);
    const QString shownDestination = shownPath(destination);
    const auto moved = [&](const QString& outcome) {
        AddToLog(GroupIndex, QStringLiteral("Moved ") + quoted(shownPath(path)) + QStringLiteral(" to ") +
                                 quoted(shownDestination) + outcome);
    };

    QString error = linkedFolderError(folder);
    if (!error.isEmpty()) {
        moved(QStringLiteral(" Failed: ") + error);
        return false;
    }
    if (somethingAt(destination) && !DeleteFileRaw(destination, &error)) {
        AddToLog(GroupIndex, QStringLiteral("Couldn't remove existing file in Failed! folder ") +
                                 quoted(shownDestination) + QStringLiteral(" : ") + error);
        return false;
    }
    // A folder that could not be made shows as a failed move below.
    if (readsAsText)
        FileFunctions::Instance().CreateFolder(QFile::decodeName(folder));
    else
        ::mkdir(folder.constData(),
                0777); // the file's own folder holds it: only the subfolder can be missing
    // Only a name that reads as text can be copied to another drive (the copy goes by its text).
    const bool done = readsAsText ? MoveFile(QFile::decodeName(path), QFile::decodeName(destination), &error)
                                  : MoveFileRaw(path, destination, &error);
    if (!done) {
        moved(QStringLiteral(" Failed: ") + error);
        return false;
    }
    moved(QStringLiteral(" OK"));
    return true;
}

void cImporter::RefuseFileWithInvalidName(int GroupIndex, const QByteArray& path) {
    const QString shown = shownPath(path);
    const QString reason = QStringLiteral("its name is not valid UTF-8 (shown read as Windows-1252)");
    WriteDebug("Refusing '" + shown + "': " + reason, dbmNormal);
    AddToLog(GroupIndex, QStringLiteral("Could not import ") +
                             quoted(FileFunctions::Instance().FileName(shown)) + QStringLiteral(" because ") +
                             reason);
    SendStatusEmail(
        1, GroupIndex, shown, QString(),
        QStringLiteral("Could not import the file because ") + reason +
            QStringLiteral(", file moved to 'Failed!' subfolder; give it a new name there and put it "
                           "back to import it"));
    MoveRawToFailedFolder(GroupIndex, path);
}

bool cImporter::TakeSnapshot(int GroupIndex, const QString& Filename) {
    FileFunctions& files = FileFunctions::Instance();
    const QString name = files.FileName(Filename);
    emit ProcessStarted(QStringLiteral("Taking Snapshot of ") + quoted(name), false);
    const auto failed = [&] {
        emit ProcessEnd(QStringLiteral("Failed to take Snapshot of ") + quoted(name), false);
        return false;
    };

    const QString destination = SnapshotPath(Filename, DateTimeFunctions::Instance().NowDate());
    const QString folder = files.FilePath(destination);
    QString error = linkedFolderError(QFile::encodeName(folder));
    if (!error.isEmpty()) {
        AddToLog(GroupIndex, QStringLiteral("Copied ") + quoted(Filename) + QStringLiteral(" to ") +
                                 quoted(destination) + QStringLiteral(" Failed: ") + error);
        return failed();
    }
    if (somethingAt(QFile::encodeName(destination)) && !DeleteFile(destination, &error)) {
        AddToLog(GroupIndex, QStringLiteral("Couldn't remove existing file in Snapshots! folder ") +
                                 quoted(destination) + QStringLiteral(" : ") + error);
        return failed();
    }
    if (!files.CreateFolder(folder)) {
        AddToLog(GroupIndex, QStringLiteral("Couldn't create folder ") + quoted(folder));
        return failed();
    }
    // The copy is made under a temporary name and renamed, so a snapshot is never a truncated file.
    if (!files.CopyFile(Filename, destination, QString(), 0, false, false, 4)) {
        AddToLog(GroupIndex, QStringLiteral("Copied ") + quoted(Filename) + QStringLiteral(" to ") +
                                 quoted(destination) + QStringLiteral(" Failed: ") + files.LastError());
        return failed();
    }
    AddToLog(GroupIndex, QStringLiteral("Copied ") + quoted(Filename) + QStringLiteral(" to ") +
                             quoted(destination) + " OK");
    emit ProcessEnd(QStringLiteral("Taken Snapshot of ") + quoted(name), false);
    return true;
}

} // namespace cf
