/*
 * Builds a zip with the gathered files, a registry dump and a text about the sender and the
 * computer, and can copy the result to a place to keep. CreateSupportFile drives a build: it has
 * writeSupportFile fill a temporary file in the work folder and renames that once it is complete.
 * Adding an entry only registers its source; the reading and packing happen in zip_close, where
 * progress is reported and a cancel takes effect. mSupportFilePath is set only after the rename,
 * and SaveSupportFile relies on it. The built zip is deleted by Finish, by the next build or with
 * the generator.
 */
#include "platform/support/supportfilegenerator.h"

#include "platform/clock.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/systeminfo.h"
#include "platform/settings/folders.h"
#include "platform/settings/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace cf {

namespace {

// Discarding drops the archive without writing it, so each early return in writeSupportFile
// abandons the build. After a successful zip_close the pointer must be released instead, because
// libzip has already freed the archive.
struct ZipDiscard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileClose>;

// Opens a file to pack. The last component is not followed when it is a symbolic link, so a link placed in a
// gathered folder cannot pull a file from elsewhere into the support file.
FileHandle openRegularFile(const QString& path, QString& why) {
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; such a pipe is
    // then turned away by the type check below.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why =
            errno == ELOOP ? QStringLiteral("a symbolic link") : QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    struct stat status {};
    // The check asks the open descriptor, not the path, so it holds for the very file that will be
    // read even if the path is replaced meanwhile. It also refuses folders, which open without
    // error for reading.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        why = QStringLiteral("not a regular file");
        return {};
    }
    // From here the stream owns the descriptor, and fclose closes both. Only when fdopen fails
    // must the descriptor be closed by hand.
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        why = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    return FileHandle(file);
}

// Goes by the content, not the file extension. A file that cannot be opened or is shorter than the
// header counts as no database; the reason is dropped here because writeSupportFile opens the path
// again and notes it then.
bool isSqliteDatabase(const QString& path) {
    QString why;
    FileHandle file = openRegularFile(path, why);
    if (!file)
        return false;
    static constexpr char kHeader[] = "SQLite format 3"; // with its NUL: 16 bytes
    char header[sizeof kHeader] = {};
    return std::fread(header, 1, sizeof header, file.get()) == sizeof header &&
           std::memcmp(header, kHeader, sizeof header) == 0;
}

// The write-ahead log and shared memory of a database belong to it; the database it goes with, or empty.
QString databaseOfCompanion(const QString& path) {
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-shm")}) {
        // "/d/log.db-wal" gives "/d/log.db". The empty answer for other paths never matches in the
        // caller's set of databases, since an empty path cannot be opened and so never gets into
        // it.
        if (path.endsWith(suffix))
            return path.chopped(suffix.size());
    }
    return {};
}

// A database in use is copied with SQLite's backup, which sees the last commit whole, wherever its pages
// lie (file or write-ahead log). The copy is opened and its name removed at once: it goes when the packing
// closes it.
FileHandle consistentCopy(const QString& database, const QString& folder, QString& why) {
    const QString copy =
        folder + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".db");
    try {
        SQLite::Database source(QFile::encodeName(database).toStdString(), SQLite::OPEN_READONLY);
        SQLite::Database target(QFile::encodeName(copy).toStdString(),
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The backup is declared last and so is destroyed first, while both connections are still
        // open. Leaving the block then closes the target before the copy is opened for packing.
        SQLite::Backup backup(target, source);
        backup.executeStep();
    } catch (const std::exception& error) {
        QFile::remove(copy);
        why = QString::fromUtf8(error.what());
        return {};
    }
    FileHandle file = openRegularFile(copy, why);
    QFile::remove(copy);
    return file;
}

// An empty answer marks a hive that has no name here; writeSupportFile skips the keys of such a
// hive.
QString hiveName(quint32 hive) {
    switch (hive) {
    case static_cast<quint32>(RegistryHive::CurrentUser):
        return QStringLiteral("HKEY_CURRENT_USER");
    case static_cast<quint32>(RegistryHive::LocalMachine):
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    default:
        return {};
    }
}

// Writes a key's header line, its values and a blank line, then goes down into the subkeys, so a
// parent stands before its children. A missing key adds nothing, and a value that yields no text
// is written as an empty one.
void dumpRegistryKey(RegistryHive hive, const QString& key, const QString& hiveText, QStringList& lines) {
    if (!Registry::keyExists(hive, key))
        return;
    lines << QStringLiteral("[") + hiveText + QLatin1Char('\\') + Registry::normalizedKey(key) +
                 QLatin1Char(']');
    for (const QString& name : Registry::valueNames(hive, key))
        lines << QLatin1Char('"') + name + QStringLiteral("\"=\"") +
                     Registry::value(hive, key, name).value_or(QString()) + QLatin1Char('"');
    lines << QString();
    for (const QString& child : Registry::subKeys(hive, key))
        dumpRegistryKey(hive, Registry::normalizedKey(key) + QLatin1Char('\\') + child, hiveText, lines);
}

// "Files/<name>", made unique regardless of case: log files of several folders may share a name.
QString uniqueEntryName(const QString& path, QSet<QString>& taken) {
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString name = QStringLiteral("Files/") + info.fileName();
    // The numbering starts at 2: after "Files/app.log", a second App.log becomes "Files/App
    // (2).log" and a third app.log "Files/app (3).log". Only the last extension counts as suffix,
    // so a repeated a.tar.gz becomes "a.tar (2).gz".
    for (int n = 2; taken.contains(name.toLower()); ++n)
        name = QStringLiteral("Files/%1 (%2)%3").arg(base).arg(n).arg(suffix);
    taken.insert(name.toLower());
    return name;
}

// Progress and cancel of one build, shared with libzip's callbacks.
struct BuildProgress {
    SupportFileGenerator* generator = nullptr;
    // Starts below the range of percentages, so that 0 percent is reported too.
    int last = -1;
    bool cancel = false;
};

// Called by libzip during zip_close with a fraction from 0 to 1. It is cut to a whole percentage,
// 0.257 to 25, and a call with the same percentage as the last one ends early, without letting
// events through or emitting the signal.
void reportBuildProgress(zip_t*, double fraction, void* state) {
    auto* progress = static_cast<BuildProgress*>(state);
    const int percent = std::clamp(static_cast<int>(fraction * 100.0), 0, 100);
    if (percent == progress->last)
        return;
    progress->last = percent;
    // Waiting events are let through while the file is built, so that a Stop button can be reached.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    bool cancel = progress->cancel;
    Q_EMIT progress->generator->CreateProgress(percent, cancel);
    // A cancel stays set once it is given; a later signal that comes back with false cannot undo
    // it.
    progress->cancel = progress->cancel || cancel;
}

// A non-zero answer makes libzip abandon the write, and zip_close then fails with
// ZIP_ER_CANCELLED.
int buildCancelled(zip_t*, void* state) {
    return static_cast<BuildProgress*>(state)->cancel ? 1 : 0;
}

// mkpath also answers true for a folder that already exists, so the owner-only permissions are
// applied anew on each call.
bool makePrivateFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

QString halvaneFolder() {
    return Folders::commonAppData() + QStringLiteral("/Halvane");
}

} // namespace

// The upload address is read once, from the machine-wide hive, and is empty when not configured; a
// later change in the registry does not reach an existing generator.
SupportFileGenerator::SupportFileGenerator(QObject* parent)
    : QObject(parent), mUploadAddress(Registry::readString(RegistryHive::LocalMachine, kSettingsKey,
                                                           kUploadAddressValue, QString())),
      mWorkFolder(halvaneFolder() + QStringLiteral("/Support/Work")),
      mSaveFolder(halvaneFolder() + QStringLiteral("/Support Files")) {}

SupportFileGenerator::~SupportFileGenerator() {
    removeBuiltFile();
}

void SupportFileGenerator::SetCfgFileSection(const QString& section) {
    // The same section again keeps the details in hand, which may not be kept yet.
    if (section == mSection)
        return;
    mSection = section;
    // The new object loads what the registry holds for this section. Edits to the former section's
    // details that were not saved are lost here.
    mDetails = cf::PersonalDetails(section);
}

QString SupportFileGenerator::supportFileName() const {
    QString id;
    // Only letters and digits are taken over, so the id cannot bring a path separator into the
    // file name: "AB-12/3" becomes "AB123". An id with none of them leaves out the prefix and its
    // blank.
    for (const QChar c : SupportID) {
        if (c.isLetterOrNumber())
            id += c;
    }
    const QString stamp = clock().now().toString(QStringLiteral("yyyy-MM-dd hhmmss"));
    return (id.isEmpty() ? QString() : id + QLatin1Char(' ')) + QStringLiteral("Support File ") + stamp;
}

void SupportFileGenerator::removeBuiltFile() {
    if (!mSupportFilePath.isEmpty())
        QFile::remove(mSupportFilePath);
    mSupportFilePath.clear();
}

// The details are checked before anything else, so a refused call emits no signal and leaves an
// earlier built file in place. Past that check the earlier file is gone, even if the new build
// fails.
int SupportFileGenerator::CreateSupportFile(bool checkDetails) {
    if (checkDetails && !mDetails.IsComplete())
        return CreateNeedsPersonalDetails;
    removeBuiltFile();
    Q_EMIT CreateStarted();
    if (!makePrivateFolder(mWorkFolder)) {
        Q_EMIT CreateError(CreateFailed, QStringLiteral("The folder ") + mWorkFolder +
                                             QStringLiteral(" could not be made"));
        return CreateFailed;
    }
    const QString name = supportFileName();
    QString target = mWorkFolder + QLatin1Char('/') + name + QStringLiteral(".zip");
    // The stamp in the name is only exact to the second, so a name already in use gets " (2)", "
    // (3)" and so on.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = mWorkFolder + QLatin1Char('/') + name + QStringLiteral(" (%1).zip").arg(n);
    // The temporary file lies in the same folder as the target, so the rename does not have to
    // move data between file systems, and an unfinished zip never bears the final name.
    const QString temporary = target + QStringLiteral(".") +
                              QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".part");
    QString error;
    const int answer = writeSupportFile(temporary, error);
    if (answer == CreateBuilt && !QFile::rename(temporary, target)) {
        QFile::remove(temporary);
        Q_EMIT CreateError(CreateFailed, QStringLiteral("The Support File could not be named ") + target);
        return CreateFailed;
    }
    if (answer != CreateBuilt) {
        QFile::remove(temporary);
        // A cancel is announced through CreateFinished, with the word "Cancelled" in place of a
        // path; CreateError is kept for failures.
        if (answer == CreateCancelled)
            Q_EMIT CreateFinished(QStringLiteral("Cancelled"));
        else
            Q_EMIT CreateError(answer, error);
        return answer;
    }
    mSupportFilePath = target;
    Q_EMIT CreateFinished(target);
    return CreateBuilt;
}

int SupportFileGenerator::writeSupportFile(const QString& temporary, QString& error) {
    int zipError = 0;
    // ZIP_EXCL makes the open fail when the file already exists, so an existing archive is never
    // added to.
    ZipArchive zip(zip_open(QFile::encodeName(temporary).constData(), ZIP_CREATE | ZIP_EXCL, &zipError));
    if (!zip) {
        // Without an archive there is no zip_strerror to ask, so the message is made from the bare
        // error code.
        zip_error_t e;
        zip_error_init_with_code(&e, zipError);
        error = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return CreateFailed;
    }

    // Texts handed to libzip must live until the archive is closed.
    std::vector<QByteArray> texts;
    const auto addText = [&](const QString& entry, const QString& text) {
        texts.push_back(text.toUtf8());
        // The final 0 tells libzip not to free the bytes; they stay the property of texts.
        zip_source_t* source = zip_source_buffer(zip.get(), texts.back().constData(),
                                                 static_cast<zip_uint64_t>(texts.back().size()), 0);
        if (!source)
            return false;
        // libzip takes over the source only when the add succeeds, so a failed one has to be freed
        // here.
        if (zip_file_add(zip.get(), entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) <
            0) {
            zip_source_free(source);
            return false;
        }
        return true;
    };
    texts.reserve(2);

    QStringList included;
    QStringList leftOut;
    QSet<QString> taken;
    QSet<QString> databases;
    // The databases are found in a pass of their own, because a "-wal" file may stand before its
    // database in the list.
    for (const QString& path : std::as_const(mFiles)) {
        if (isSqliteDatabase(path))
            databases.insert(path);
    }
    for (const QString& path : std::as_const(mFiles)) {
        // A companion is skipped only when its database is in the list as well; otherwise it is
        // packed like an ordinary file.
        if (databases.contains(databaseOfCompanion(path))) {
            included << path + QStringLiteral(" (in the copy of its database)");
            continue;
        }
        QString why;
        FileHandle file =
            databases.contains(path) ? consistentCopy(path, mWorkFolder, why) : openRegularFile(path, why);
        // A file that cannot be opened or copied does not end the build; it is listed with its
        // reason under "Files left out".
        if (!file) {
            leftOut << path + QStringLiteral(" (") + why + QLatin1Char(')');
            continue;
        }
        const QString entry = uniqueEntryName(path, taken);
        // Start 0 and length -1 mean the whole file. It is read only in zip_close, so each packed
        // file stays open until then.
        zip_source_t* source = zip_source_filep(zip.get(), file.get(), 0, -1);
        if (!source) {
            leftOut << path + QStringLiteral(" (") + QString::fromUtf8(zip_strerror(zip.get())) +
                           QLatin1Char(')');
            continue;
        }
        file.release(); // the source owns the file from here on
        if (zip_file_add(zip.get(), entry.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // Freeing the source also closes the file, which the released handle no longer does.
            zip_source_free(source);
            leftOut << path + QStringLiteral(" (") + QString::fromUtf8(zip_strerror(zip.get())) +
                           QLatin1Char(')');
            continue;
        }
        included << path + QStringLiteral(" -> ") + entry;
    }

    QStringList registry;
    for (const auto& [hive, key] : mRegistryKeys) {
        const QString text = hiveName(hive);
        if (!text.isEmpty())
            dumpRegistryKey(static_cast<RegistryHive>(hive), key, text, registry);
    }

    const SystemInfo& system = SystemInfo::Instance();
    const OSVersionInfo os = system.OSVersionEx();
    // Put together after the loop, because it reports what was packed and what was not. UserID may
    // make and store a new id at this point.
    QStringList lines{
        Title,
        QStringLiteral("Support ID: ") + SupportID,
        QStringLiteral("Created: ") + clock().now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
        QStringLiteral("Computer: ") + system.ComputerName(),
        QStringLiteral("Operating system: ") + os.ProductName + QLatin1Char(' ') + os.KernelVersion,
        QStringLiteral("Configuration section: ") + mSection,
        QString(),
        QStringLiteral("Name: ") + mDetails.Name,
        QStringLiteral("Company: ") + mDetails.Company,
        QStringLiteral("E-mail address: ") + mDetails.EmailAddress,
        QStringLiteral("Telephone: ") + mDetails.Telephone,
        QStringLiteral("HVNUID: ") + mDetails.UserID(),
        QString(),
        QStringLiteral("Reason:"),
        Reason,
        QString(),
        QStringLiteral("Files included:")};
    lines << included << QString() << QStringLiteral("Files left out:") << leftOut;
    // Unlike a gathered file, either of these two texts failing ends the whole build. Their names
    // lie outside "Files/", so no gathered file can clash with them.
    if (!addText(QStringLiteral("Support Information.txt"), lines.join(LineBreak) + LineBreak) ||
        !addText(QStringLiteral("Registry.txt"), registry.join(LineBreak))) {
        error = QString::fromUtf8(zip_strerror(zip.get()));
        return CreateFailed;
    }

    BuildProgress progress;
    progress.generator = this;
    // The callbacks get a pointer to the local progress, which therefore has to live until
    // zip_close returns. The nullptr says that libzip has nothing to free for it.
    zip_register_progress_callback_with_state(zip.get(), 0.01, reportBuildProgress, nullptr, &progress);
    zip_register_cancel_callback_with_state(zip.get(), buildCancelled, nullptr, &progress);
    // On failure the archive stays open, so its error can still be read before the smart pointer
    // discards it.
    if (zip_close(zip.get()) != 0) {
        const bool cancelled =
            zip_error_code_zip(zip_get_error(zip.get())) == ZIP_ER_CANCELLED || progress.cancel;
        error = QString::fromUtf8(zip_strerror(zip.get()));
        return cancelled ? CreateCancelled : CreateFailed;
    }
    zip.release(); // closed: nothing left to discard
    // A stop asked for at the very end, after libzip stopped asking, still counts.
    return progress.cancel ? CreateCancelled : CreateBuilt;
}

// Can be called repeatedly, since the path is cleared together with the file.
void SupportFileGenerator::Finish() {
    removeBuiltFile();
}

// Copies the built zip and leaves the original in the work folder, so it can be saved again
// elsewhere until it is removed.
void SupportFileGenerator::SaveSupportFile() {
    if (mSupportFilePath.isEmpty() || !QFileInfo::exists(mSupportFilePath)) {
        Q_EMIT SaveError(mSaveFolder, QStringLiteral("There is no Support File to save."));
        return;
    }
    const QString name = QFileInfo(mSupportFilePath).fileName();
    QString destination = mSaveFolder + QLatin1Char('/') + name;
    if (mChooseSaveLocation) {
        destination = mChooseSaveLocation(name);
        // An empty answer means that no place was chosen; the save ends without a signal.
        if (destination.isEmpty())
            return;
    }
    FileFunctions& files = FileFunctions::Instance();
    // The default folder is made on demand, while a chosen destination is used as it is given.
    const bool folderReady = mChooseSaveLocation ? true : makePrivateFolder(mSaveFolder);
    if (!folderReady || !files.CopyFile(mSupportFilePath, destination)) {
        const QString why =
            files.LastError().isEmpty() ? QStringLiteral("The folder could not be made.") : files.LastError();
        Q_EMIT SaveError(destination, why);
        return;
    }
    Q_EMIT SaveFinished(destination);
}

} // namespace cf
