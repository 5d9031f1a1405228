// The two subfolders beside a watched file: "Failed!" for files the importer refused and "Snapshots!" for
// copies taken before an import.

#include "engine/importer.h"
#include "engine/importroutines.h"
#include "platform/files/filemoves.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"

#include <QFileInfo>

namespace cf {

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A file (or a link) already at path. QFileInfo::exists alone follows links and misses a dangling one.
bool somethingAt(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The subfolder must be a real folder: through a link, a move or a copy would write wherever it points.
QString linkedFolderError(const QString& folder) {
    return QFileInfo(folder).isSymLink()
               ? QStringLiteral("The folder '") + folder + QStringLiteral("' is a symbolic link")
               : QString();
}

} // namespace

bool cImporter::MoveToFailedFolder(int GroupIndex, const QString& Filename) {
    FileFunctions& files = FileFunctions::Instance();
    const QString destination = FailedFolderPath(Filename);
    const QString folder = files.FilePath(destination);
    const auto moved = [&](const QString& outcome) {
        AddToLog(GroupIndex, QStringLiteral("Moved ") + quoted(Filename) + QStringLiteral(" to ") +
                                 quoted(destination) + outcome);
    };

    QString error = linkedFolderError(folder);
    if (!error.isEmpty()) {
        moved(QStringLiteral(" Failed: ") + error);
        return false;
    }
    if (somethingAt(destination) && !DeleteFile(destination, &error)) {
        AddToLog(GroupIndex, QStringLiteral("Couldn't remove existing file in Failed! folder ") +
                                 quoted(destination) + QStringLiteral(" : ") + error);
        return false;
    }
    // A folder that could not be made shows as a failed move below.
    files.CreateFolder(folder);
    if (!MoveFile(Filename, destination, &error)) {
        moved(QStringLiteral(" Failed: ") + error);
        return false;
    }
    moved(QStringLiteral(" OK"));
    return true;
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
    QString error = linkedFolderError(folder);
    if (!error.isEmpty()) {
        AddToLog(GroupIndex, QStringLiteral("Copied ") + quoted(Filename) + QStringLiteral(" to ") +
                                 quoted(destination) + QStringLiteral(" Failed: ") + error);
        return failed();
    }
    if (somethingAt(destination) && !DeleteFile(destination, &error)) {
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
