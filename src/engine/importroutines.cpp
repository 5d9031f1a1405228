/*
 * Turns an importer group's settings and a file's path into the values an import works with: flag
 * bits, a normalisation level, parameter texts and the paths for siblings, refused files and
 * snapshots. The functions share no state. AudioSiblingFiles alone reads the disk itself, and the
 * paths it lists are what SiblingDestination takes one at a time. Nothing here creates a folder or
 * copies a file; that is left to the caller.
 */
#include "engine/importroutines.h"

#include "engine/importergroup.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/store/playoutaudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace cf {

// The bits the group settings set are the ones the store acts on.
static_assert(kImportFlagExtroAutomatic == kStoreImportAutoExtro);
static_assert(kImportFlagAutoTop == kStoreImportRemoveSilence);
static_assert(kImportFlagPeakNormalise == kStoreImportPeakNormalise);
static_assert(kImportFlagRmsNormalise == kStoreImportRmsNormalise);

// CheckCurrent overrules AutoTop, and at most one normalise bit is set: a NormaliseMode other than
// 0 or 1 sets neither. With AutoTop on, CheckCurrent off, no automatic extro and mode 0 the answer
// is 0x64 | 0x100 | 0x200 = 0x364.
int AudioImportFlags(const cImporterGroup& group) {
    int flags = kImportFlagsBase;
    if (group.AutoTop && !group.CheckCurrent)
        flags |= kImportFlagAutoTop;
    if (group.OverrideExtroType == cImporterGroup::ExtroAutomatic)
        flags |= kImportFlagExtroAutomatic;
    if (group.NormaliseMode == 0)
        flags |= kImportFlagPeakNormalise;
    else if (group.NormaliseMode == 1)
        flags |= kImportFlagRmsNormalise;
    return flags;
}

// An override of 0 counts as none, so 0 itself is never handed on as a level.
int ImportNormaliseLevel(const cImporterGroup& group) {
    return group.OverrideNormalise != 0 ? group.OverrideNormalise : -1;
}

QStringList AudioSiblingFiles(const QString& audioFile) {
    const FileFunctions& files = FileFunctions::Instance();
    const QString folder = files.FilePath(audioFile);
    // The closing point belongs to the prefix: without it "123 Song 2.xml" would pass for a
    // sibling of "123 Song.mp3".
    const QString prefix = files.FileName(files.PathWithoutExtension(audioFile)) + QLatin1Char('.');
    const QString self = files.FileName(audioFile);
    // The names alone are read, and only those that match are looked at: a drop folder holds hundreds of
    // files and every import asks. Hidden files and links stay out: a link would make the copy write
    // whatever it points at into the store.
    QStringList siblings;
    const QByteArray encodedFolder = QFile::encodeName(folder);
    DIR* listing = ::opendir(encodedFolder.constData());
    // A folder that cannot be opened gives the same empty list as one without siblings.
    if (!listing)
        return siblings;
    while (const dirent* entry = ::readdir(listing)) {
        // This also passes over the "." and ".." entries.
        if (entry->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.startsWith(prefix, Qt::CaseInsensitive) || name.compare(self, Qt::CaseInsensitive) == 0)
            continue;
        struct stat info {};
        // Built from the bytes the folder gave, not from the decoded name, so that lstat finds the
        // entry even where decoding cannot be undone exactly.
        const QByteArray path = encodedFolder + '/' + entry->d_name;
        // lstat describes a link itself, where stat would follow it and let it through as a plain
        // file. An entry that vanished since it was listed fails here and is left out.
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode))
            siblings << folder + QLatin1Char('/') + name;
    }
    ::closedir(listing);
    // readdir promises no order, so the sort is what makes the result repeatable.
    std::sort(siblings.begin(), siblings.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return siblings;
}

QString SiblingDestination(const QString& cartAudioFile, const QString& sibling) {
    const FileFunctions& files = FileFunctions::Instance();
    return files.PathWithoutExtension(cartAudioFile) + QLatin1Char('.') + files.FileExtension(sibling);
}

namespace {

// The text grows in place, call by call. Quoting is asked for by HDReference alone; the other
// values are plain numbers, which cannot hold the separating space.
void addPair(QString& parameters, const QString& key, const QString& value, bool quoteWhenNeeded = false) {
    GeneralFunctions::Instance().SetParameter(parameters, key, value, QStringLiteral("="), quoteWhenNeeded,
                                              QStringLiteral(" "));
}

} // namespace

// A negative category means none, while 0 is written like any other. Switches that are off are
// left out rather than written as 0, so a group with nothing set gives an empty text.
QString TransportImportParameters(const cImporterGroup& group) {
    QString parameters;
    if (group.DBImportCategory >= 0)
        addPair(parameters, QStringLiteral("ItemCategory"), QString::number(group.DBImportCategory));
    if (group.DBUseCategoryName)
        addPair(parameters, QStringLiteral("UseCategoryName"), QStringLiteral("1"));
    if (group.DBUseTypeName)
        addPair(parameters, QStringLiteral("UseTypeName"), QStringLiteral("1"));
    if (group.DBUseGenderName)
        addPair(parameters, QStringLiteral("UseGenderName"), QStringLiteral("1"));
    if (group.DBUseEraName)
        addPair(parameters, QStringLiteral("UseEraName"), QStringLiteral("1"));
    return parameters;
}

// Unlike the transport text, the zero numbers are written whatever the group says; only the
// category depends on it.
QString XmlImportParameters(const cImporterGroup& group, const QString& hdReference) {
    QString parameters;
    if (group.DBImportCategory >= 0)
        addPair(parameters, QStringLiteral("ItemCategory"), QString::number(group.DBImportCategory));
    addPair(parameters, QStringLiteral("ItemNumber"), QStringLiteral("0"));
    addPair(parameters, QStringLiteral("HDReference"), hdReference, true);
    addPair(parameters, QStringLiteral("ItemTitleNumber"), QStringLiteral("0"));
    addPair(parameters, QStringLiteral("AlbumNumber"), QStringLiteral("0"));
    for (int artist = 1; artist <= 3; ++artist)
        addPair(parameters, QStringLiteral("ArtistNumber") + QString::number(artist), QStringLiteral("0"));
    return parameters;
}

QString FailedFolderPath(const QString& file) {
    const FileFunctions& files = FileFunctions::Instance();
    return files.FilePath(file) + QLatin1Char('/') + QLatin1String(kFailedFolderName) + QLatin1Char('/') +
           files.FileName(file);
}

// In the pattern MM is the month and mm the minutes. The time is fine to the second, so two
// snapshots of one file within the same second get the same path.
QString SnapshotPath(const QString& file, const QDateTime& now) {
    const FileFunctions& files = FileFunctions::Instance();
    return files.FilePath(file) + QLatin1Char('/') + QLatin1String(kSnapshotsFolderName) + QLatin1Char('/') +
           now.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(" - ") + files.FileName(file);
}

} // namespace cf
