// The two subfolders beside a watched file: "Failed!" for files the importer refused and "Snapshots!" for
// copies taken before an import.

#include "engine/checkresources.h"
#include "engine/importer.h"
#include "engine/importroutines.h"
#include "engine/storeoverlap.h"
#include "platform/files/filemoves.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/textcodec.h"
#include "runtime/debugtrace.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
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

// Makes the folder and any missing folder above it; 0, or the error of the step that failed. One that is
// there already (or whose name is taken by a file, which the move into it then tells) is no failure here.
int makeFolders(const QByteArray& folder) {
    for (qsizetype at = folder.indexOf('/', 1); at >= 0 || !folder.isEmpty();
         at = folder.indexOf('/', at + 1)) {
        const QByteArray step = at < 0 ? folder : folder.left(at);
        if (::mkdir(step.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
        if (at < 0)
            break;
    }
    return 0;
}

} // namespace

bool cImporter::MoveToFailedFolder(int GroupIndex, const QString& Filename) {
    QString failure;
    if (moveIntoFailedFolder(GroupIndex, QFile::encodeName(Filename), true, &failure, nullptr))
        return true;
    AddToLog(GroupIndex, failure);
    return false;
}

bool cImporter::MoveRawToFailedFolder(int GroupIndex, const QByteArray& path) {
    QString failure;
    if (moveIntoFailedFolder(GroupIndex, path, false, &failure, nullptr))
        return true;
    AddToLog(GroupIndex, failure);
    return false;
}

bool cImporter::moveIntoFailedFolder(int GroupIndex, const QByteArray& path, bool readsAsText,
                                     QString* failure, QString* why) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1) + kFailedFolderName;
    const QByteArray destination = folder + '/' + path.mid(slash + 1);
    const QString shownDestination = shownPath(destination);
    const auto movedLine = [&](const QString& outcome) {
        return QStringLiteral("Moved ") + quoted(shownPath(path)) + QStringLiteral(" to ") +
               quoted(shownDestination) + outcome;
    };
    const auto failed = [&](const QString& line, const QString& error) {
        *failure = line;
        if (why)
            *why = error;
        return false;
    };

    QString error = linkedFolderError(folder);
    if (!error.isEmpty())
        return failed(movedLine(QStringLiteral(" Failed: ") + error), error);
    if (somethingAt(destination) && !DeleteFileRaw(destination, &error))
        return failed(QStringLiteral("Couldn't remove existing file in Failed! folder ") +
                          quoted(shownDestination) + QStringLiteral(" : ") + error,
                      error);
    // A folder that cannot be made is told with the system's reason (a full disk), not as the missing folder
    // the move then meets.
    if (const int made = makeFolders(folder); made != 0) {
        error = QString::fromLocal8Bit(std::strerror(made));
        return failed(movedLine(QStringLiteral(" Failed: ") + error), error);
    }
    // Only a name that reads as text can be copied to another drive (the copy goes by its text).
    const bool done = readsAsText ? MoveFile(QFile::decodeName(path), QFile::decodeName(destination), &error)
                                  : MoveFileRaw(path, destination, &error);
    if (!done)
        return failed(movedLine(QStringLiteral(" Failed: ") + error), error);
    AddToLog(GroupIndex, movedLine(QStringLiteral(" OK")));
    return true;
}

void cImporter::refuseIntoFailed(int GroupIndex, const QString& Filename, const QString& HDReference,
                                 const QString& line, const QString& reasonNotes, const QString& movedNotes) {
    refuseIntoFailed(GroupIndex, QFile::encodeName(Filename), true, Filename, HDReference, line, reasonNotes,
                     movedNotes);
}

void cImporter::refuseIntoFailed(int GroupIndex, const QByteArray& path, bool readsAsText,
                                 const QString& shown, const QString& HDReference, const QString& line,
                                 const QString& reasonNotes, const QString& movedNotes) {
    FileTroubles& troubles = Checks().troubles;
    const QString kind = QStringLiteral("refused, not moved into Failed!");
    // Refused at an earlier check and still there, unchanged, because it could not be moved: the refusal was
    // told then, and only the move is tried again.
    const std::optional<QString> before = troubles.told(kind);
    const bool toldBefore = before && before->startsWith(line + QLatin1Char('\n'));
    if (!toldBefore)
        AddToLog(GroupIndex, line);
    QString failure;
    QString error;
    if (moveIntoFailedFolder(GroupIndex, path, readsAsText, &failure, &error)) {
        if (!toldBefore)
            SendStatusEmail(1, GroupIndex, shown, HDReference, movedNotes, MailOutcome::MovedToFailed);
        return;
    }
    if (!troubles.isNews(kind, line + QLatin1Char('\n') + error)) {
        WriteDebug("'" + shown + "' still cannot be moved into Failed!: " + error, dbmNormal);
        return;
    }
    AddToLog(GroupIndex, failure);
    SendStatusEmail(1, GroupIndex, shown, HDReference,
                    reasonNotes +
                        QStringLiteral("; the file could not be moved to the 'Failed!' subfolder (") + error +
                        QStringLiteral(") and was left where it is"),
                    MailOutcome::LeftInPlace);
}

bool cImporter::WatchesTheStore(int GroupIndex) {
    const std::shared_ptr<cImporterGroup> group = ImporterGroup(GroupIndex);
    if (!group || group->CheckCurrent || !mStore) {
        mStoreWatchTold.remove(GroupIndex);
        return false;
    }
    const StoreOverlap overlap = StoreFolderWatchedBy(group->Path, *mStore);
    if (!overlap) {
        mStoreWatchTold.remove(GroupIndex);
        return false;
    }
    const auto told = mStoreWatchTold.constFind(GroupIndex);
    if (told == mStoreWatchTold.constEnd() || *told != group->Path) {
        mStoreWatchTold.insert(GroupIndex, group->Path);
        AddToLog(GroupIndex,
                 QStringLiteral("Couldn't check the directory \"") + group->Path.trimmed() +
                     QStringLiteral("\": it ") + overlap.described(QLatin1Char('"')) +
                     QStringLiteral(", whose files are never imported; choose another directory"));
    }
    return true;
}

void cImporter::RefuseFileWithInvalidName(int GroupIndex, const QByteArray& path) {
    const QString shown = shownPath(path);
    const QString reason = QStringLiteral("its name is not valid UTF-8 (shown read as Windows-1252)");
    WriteDebug("Refusing '" + shown + "': " + reason, dbmNormal);
    const QString notes = QStringLiteral("Could not import the file because ") + reason;
    refuseIntoFailed(GroupIndex, path, false, shown, QString(),
                     QStringLiteral("Could not import ") + quoted(FileFunctions::Instance().FileName(shown)) +
                         QStringLiteral(" because ") + reason,
                     notes,
                     notes +
                         QStringLiteral(", file moved to 'Failed!' subfolder; give it a new name there and "
                                        "put it back to import it"));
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
