#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace cf {

class cImporterGroup;

// The fixed values and paths of the import routines (cImporter::ImportAudioFile, ImportTransportFile,
// MoveToFailedFolder, TakeSnapshot), kept apart so that each rule can be read and tested on its own.

// Import flag bits handed to the cart store's audio import. Their meaning is the store's; the importer only
// decides which group setting sets which bit.
enum AudioImportFlag : int {
    kImportFlagsBase = 0x64,
    kImportFlagExtroAutomatic = 0x80,
    kImportFlagAutoTop = 0x100,
    kImportFlagPeakNormalise = 0x200,
    kImportFlagRmsNormalise = 0x400,
};

// The flags of the database importer's transport import: &HB001 taken as a signed 16-bit number.
inline constexpr int kDBTransportImportFlags = -20479;

// The flags the group's audio imports are made with.
int AudioImportFlags(const cImporterGroup& group);
// The normalisation level handed beside the flags: the group's override, else -1 (the store's default).
int ImportNormaliseLevel(const cImporterGroup& group);

// The files beside the audio file that share its name up to the extension ("123 Song.xml" beside
// "123 Song.mp3"), as full paths sorted by name regardless of case. Only plain files: no folders, no hidden
// files and no symbolic links; the audio file itself (by name regardless of case) is not one of them.
QStringList AudioSiblingFiles(const QString& audioFile);
// Where a sibling is copied: the cart's audio path without its extension, a point and the sibling's own
// extension.
QString SiblingDestination(const QString& cartAudioFile, const QString& sibling);

// The parameter text of the database importer's transport import.
QString TransportImportParameters(const cImporterGroup& group);
// The parameter text of a description's import into the station database's library.
QString XmlImportParameters(const cImporterGroup& group, const QString& hdReference);

// The subfolders that refused and snapshot files go into, beside the file.
inline constexpr const char* kFailedFolderName = "Failed!";
inline constexpr const char* kSnapshotsFolderName = "Snapshots!";

// Where a refused file goes: "Failed!" beside it, under its own name.
QString FailedFolderPath(const QString& file);
// Where the snapshot of a file taken at the local time now goes: "Snapshots!" beside it, under
// "yyyy-mm-dd hh-nn-ss - " and its name.
QString SnapshotPath(const QString& file, const QDateTime& now);

} // namespace cf
