#include "platform/store/trackvaultstore.h"

#include "platform/audio/audioerror.h"
#include "platform/audio/audiopeak.h"
#include "platform/audio/audiotags.h"
#include "platform/audio/wavefile.h"
#include "platform/clock.h"
#include "platform/files/contentdigest.h"
#include "platform/files/readingopen.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/store/cartdatabase.h"
#include "platform/store/storeprogress.h"
#include "platform/store/trackvaultsettings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStringBuilder>
#include <SQLiteCpp/Exception.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

namespace cf {

namespace {

const QString kDefaultExtension = QStringLiteral("wav");

QString reason(const std::exception& e) {
    return QString::fromStdString(e.what());
}

const QByteArray kAudioFolderMarkText =
    "This folder holds the audio of a cart store. Keep this file: without it the store takes the folder for\n"
    "an empty one standing in for its own (a share that is not connected) and leaves its carts alone.\n";

const QString kConnectedQuestion = QStringLiteral(" (is the share or disk that holds it connected?)");

// As the road says it, a pipe also by the name its maker may know it by.
QString kindOfFile(mode_t mode) {
    const QString kind = NonFileKind(mode);
    return S_ISFIFO(mode) ? kind + QStringLiteral(" (FIFO)") : kind;
}

} // namespace

TrackvaultStore::TrackvaultStore(const QString& dataFolder) : TrackvaultStore(dataFolder, Options{}) {}

TrackvaultStore::TrackvaultStore(const QString& dataFolder, Options options)
    : mDataFolder(QDir::cleanPath(QDir(dataFolder).absolutePath())),
      mAudioFolder(mDataFolder + '/' + kAudioFolder),
      mAudioFolderMark(QFile::encodeName(mAudioFolder + '/' + kAudioFolderMark)),
      mMaxCart(std::clamp(options.maxCart, 1, CartDatabase::kHighestCart)), mOptions(std::move(options)) {
    if (!QDir().mkpath(mDataFolder)) {
        throw StoreError("Could not create the cart store's folder '" + mDataFolder + "'");
    }
    const QString database = mDataFolder + '/' + kDatabaseFile;
    try {
        // Looked at before SQLite opens the file, which it would write to at once.
        if (const QString state = emptyDatabase(database); !state.isEmpty()) {
            refuseThrowingAwayTheLog(database, state);
            refuseANewStoreOverCartsFiles(database, state);
        }
        mDb = std::make_unique<CartDatabase>(database, mMaxCart, [&] {
            refuseANewStoreOverCartsFiles(database, QStringLiteral("it holds none of the store's tables"));
        });
        mSettings = std::make_unique<TrackvaultSettings>(*mDb);
        openAudioFolder();
        recoverInterruptedImports();
        RefreshCartLists(true);
    } catch (const StoreDamaged&) {
        // Damage found after the database itself opened is told as damage at opening too: the store was
        // never in use.
        if (mDb && !mDb->damage().isEmpty()) {
            throw StoreDamaged(mDb->refusalAtOpening());
        }
        throw;
    } catch (const SQLite::Exception& e) {
        // SQLite's own words, with the file they are about.
        const QString text = "Could not open the cart store's database '" + mDataFolder + '/' +
                             kDatabaseFile + "': " + reason(e);
        if (e.getErrorCode() == SQLITE_BUSY || e.getErrorCode() == SQLITE_LOCKED) {
            throw StoreBusy(text);
        }
        throw StoreError(text);
    } catch (const std::exception& e) {
        throw StoreError("Could not open the cart store in '" + mDataFolder + "': " + reason(e));
    }
}

TrackvaultStore::~TrackvaultStore() {
    try {
        flushDeferred();
    } catch (const std::exception&) {
        // Undone: the incoming files are gone and the carts are as they were; the files imported stay where
        // they are for the next run.
    }
    try {
        clearIncomingNames();
    } catch (const std::exception&) {
        // The names stay for the next opening, which finds their audio in place.
    }
}

QString TrackvaultStore::emptyDatabase(const QString& database) {
    struct stat info {};
    if (::stat(QFile::encodeName(database).constData(), &info) != 0) {
        return errno == ENOENT ? QStringLiteral("it is missing") : QString();
    }
    return info.st_size == 0 ? QStringLiteral("it is empty (0 bytes)") : QString();
}

void TrackvaultStore::refuseThrowingAwayTheLog(const QString& database, const QString& state) {
    // SQLite throws away the log of a database without pages: the carts it holds would go with it.
    const QString log = database + QStringLiteral("-wal");
    if (const qint64 logged = QFileInfo(log).size(); logged > 0) {
        throw StoreDamaged("Could not open the cart store's database '" + database + "': " + state +
                           ", while its log '" + log + "' holds " + QString::number(logged) +
                           " bytes of it. Restore the database from a backup; or, to start with an empty "
                           "store, move its log elsewhere");
    }
}

void TrackvaultStore::refuseANewStoreOverCartsFiles(const QString& database, const QString& state) const {
    // A new store would take none of the carts' audio for a cart's, and import it again as new carts.
    const QStringList names =
        QDir(mAudioFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // The names the store gives: "<cart>.<extension>" and its incoming audio's.
    static const QRegularExpression cartFile(
        QStringLiteral("^(?:([1-9][0-9]{0,8})\\.[a-z0-9]{1,8}|%1([1-9][0-9]{0,8})-.*)$")
            .arg(QRegularExpression::escape(kIncomingAudioPrefix)));
    QSet<QString> carts;
    QStringList shown;
    qsizetype files = 0;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = cartFile.match(name);
        if (!match.hasMatch()) {
            continue;
        }
        carts.insert(match.captured(1) + match.captured(2));
        if (++files <= 2) {
            shown << "'" + name + "'";
        }
    }
    if (carts.isEmpty()) {
        return;
    }
    throw StoreDamaged("Could not open the cart store's database '" + database + "': " + state +
                       ", while the audio folder '" + mAudioFolder + "' holds the files of " +
                       QString::number(carts.size()) + (carts.size() == 1 ? " cart (" : " carts (") +
                       shown.join(", ") + (files > shown.size() ? ", ...)" : ")") +
                       ". Restore the database from a backup; or, to start with an empty store, move the "
                       "audio folder's files elsewhere");
}

ITrackvaultSettings* TrackvaultStore::Settings() {
    return mSettings.get();
}

void TrackvaultStore::openAudioFolder() {
    if (audioFolderReachable()) {
        return;
    }
    const QFileInfo folder(mAudioFolder);
    if (!folder.exists()) {
        // Made afresh only while no cart needs what the folder held: otherwise the new empty folder would
        // hide the real one, and every cart would look as if its audio had gone.
        if (cartsHaveAudio()) {
            throw StoreError("its audio folder '" + mAudioFolder +
                             "' is missing, while its carts have audio there" + kConnectedQuestion);
        }
        if (!QDir().mkpath(mAudioFolder)) {
            throw StoreError("its audio folder '" + mAudioFolder + "' could not be made");
        }
    } else if (!folder.isDir()) {
        throw StoreError("its audio folder '" + mAudioFolder + "' is not a folder");
    } else if (cartsHaveAudio() && !folderHoldsAudioOfACart()) {
        throw StoreError("the folder '" + mAudioFolder +
                         "' holds none of its carts' audio and is not marked as its audio folder" +
                         kConnectedQuestion);
    }
    markAudioFolder();
}

bool TrackvaultStore::cartsHaveAudio() {
    const std::vector<int> carts = mDb->occupiedCarts();
    return std::any_of(carts.begin(), carts.end(), [&](int n) { return !mDb->audioExtension(n).isEmpty(); });
}

// One listing, rather than a look for every cart: a stand-in folder is empty and a real one is large.
bool TrackvaultStore::folderHoldsAudioOfACart() const {
    const QStringList names = QDir(mAudioFolder).entryList(QDir::Files);
    return std::any_of(names.begin(), names.end(), [&](const QString& name) {
        const qsizetype dot = name.indexOf('.');
        if (dot <= 0) {
            return false;
        }
        const int number = name.left(dot).toInt();
        return number > 0 && QString::number(number) == name.left(dot) &&
               mDb->audioExtension(number) == name.mid(dot + 1);
    });
}

void TrackvaultStore::markAudioFolder() {
    QBuffer text;
    text.setData(kAudioFolderMarkText);
    text.open(QIODevice::ReadOnly);
    writeDurably(text, mAudioFolder + '/' + kAudioFolderMark, -1, {});
    syncFolder(mAudioFolder);
}

bool TrackvaultStore::audioFolderReachable() const {
    struct stat info {};
    return ::stat(mAudioFolderMark.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void TrackvaultStore::requireAudioFolder() const {
    if (!audioFolderReachable()) {
        throw StoreError("The cart store's audio folder '" + mAudioFolder + "' cannot be reached" +
                         kConnectedQuestion);
    }
}

// Finishes the renames that a crash interrupted after their carts were committed, then removes incoming
// files whose carts never were, and copies of files beside carts' audio that a crash cut short.
void TrackvaultStore::recoverInterruptedImports() {
    const std::vector<PendingAudio> pending = mDb->cartsWithPendingAudio();
    // Every incoming file is looked at before any is renamed; gone: renamed into place before the crash.
    std::vector<const PendingAudio*> waiting;
    for (const PendingAudio& audio : pending) {
        if (incomingAudioWaits(audio.number, audio.name)) {
            waiting.push_back(&audio);
        }
    }
    for (const PendingAudio* audio : waiting) {
        renameDurably(mAudioFolder + '/' + audio->name, audioPath(audio->number, audio->extension));
    }
    if (!pending.empty()) {
        mDb->transact([&] {
            for (const PendingAudio& audio : pending) {
                mDb->clearPendingAudio(audio.number, audio.name);
            }
        });
    }
    // Left under hidden temporary names: incoming audio whose cart never was committed, and copies of files
    // beside a cart's audio (a description, say) that were cut short.
    static const QRegularExpression besideCart(QStringLiteral("^\\.[1-9][0-9]*\\."));
    // Only files: nothing else (a link, a pipe) is what the store leaves there.
    const QStringList leftovers =
        QDir(mAudioFolder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : leftovers) {
        if (name.startsWith(kIncomingAudioPrefix) ||
            (FileFunctions::IsUnfinishedCopyName(name) && besideCart.match(name).hasMatch())) {
            QFile::remove(mAudioFolder + '/' + name);
        }
    }
}

bool TrackvaultStore::incomingAudioWaits(int number, const QString& name) const {
    // Looked at, never opened (a pipe would block the opening for good), nor followed (a link would make a
    // file elsewhere the cart's audio).
    const QString path = mAudioFolder + '/' + name;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        throw StoreError("the incoming audio '" + path + "' of cart " + QString::number(number) +
                         " could not be looked at: " + QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISREG(info.st_mode)) {
        throw StoreDamaged("Could not open the cart store in '" + mDataFolder + "': the incoming audio '" +
                           path + "' of cart " + QString::number(number) + " is " + kindOfFile(info.st_mode) +
                           ", not a file the store wrote; move it out of the audio folder to open the store");
    }
    return true;
}

void TrackvaultStore::RefreshCartLists(bool) {
    try {
        flushDeferred();
    } catch (const std::exception&) {
        // Undone and noted for FlushImports; the lists are read from what is committed either way.
    }
    mDb->reloadAudioExtensions();
    mEmpty = EmptyCartIndex(mMaxCart, mDb->occupiedCarts());
    mDb->forgetChanges();
}

void TrackvaultStore::NoticeChangesElsewhere() {
    try {
        // Between the checks of the groups: a moment when the whole file may be read.
        mDb->checkPagesWhenDue();
        if (mDb->changedElsewhere()) {
            RefreshCartLists(true);
        }
    } catch (const std::exception&) {
        // A database that cannot be asked is met, and reported, by the next read or write.
    }
}

// --- cart references ---

std::optional<int> TrackvaultStore::cartNumber(const QString& text) const {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    qsizetype start = 0;
    while (start < t.size() - 1 && t.at(start) == '0') {
        ++start;
    }
    const QStringView digits = QStringView(t).mid(start);
    if (digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int number = digits.toInt();
    if (number < 1 || number > mMaxCart) {
        return std::nullopt;
    }
    return number;
}

bool TrackvaultStore::IsValidCart(const QString& text) const {
    return cartNumber(text).has_value();
}

bool TrackvaultStore::IsCartInRange(const QString& cart, const QString& firstCart,
                                    const QString& lastCart) const {
    const auto n = cartNumber(cart);
    const auto first = cartNumber(firstCart);
    const auto last = cartNumber(lastCart);
    return n && first && last && *first <= *n && *n <= *last;
}

float TrackvaultStore::RangeProgress(const QString& cart, const QString& firstCart,
                                     const QString& lastCart) const {
    const auto n = cartNumber(cart);
    const auto first = cartNumber(firstCart);
    const auto last = cartNumber(lastCart);
    if (!n || !first || !last || *last < *first) {
        return 0;
    }
    const double walked = std::clamp(*n - *first, 0, *last - *first + 1);
    return static_cast<float>(walked * 100.0 / (*last - *first + 1));
}

QString TrackvaultStore::NormaliseCartReference(const QString& text) const {
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("1");
    }
    const auto n = cartNumber(text);
    return n ? QString::number(*n) : QString();
}

QString TrackvaultStore::NextCartReference(const QString& cart) const {
    const auto n = cartNumber(cart);
    return n && *n < mMaxCart ? QString::number(*n + 1) : QString();
}

QString TrackvaultStore::MaxCartReference(int) const {
    return QString::number(mMaxCart);
}

QString TrackvaultStore::FindFirstEmptyCart(const QString& firstCart, int) {
    const auto from = cartNumber(NormaliseCartReference(firstCart));
    if (!from) {
        return {};
    }
    const auto found = mEmpty.firstEmptyFrom(*from);
    return found ? QString::number(*found) : QString();
}

// --- reading, saving, clearing ---

QString TrackvaultStore::audioPath(int number, const QString& extension) const {
    // Built in one piece: checks ask for a cart's audio path for every file and cart they meet.
    const QString& suffix = extension.isEmpty() ? kDefaultExtension : extension;
    return mAudioFolder % QLatin1Char('/') % QString::number(number) % QLatin1Char('.') % suffix;
}

QString TrackvaultStore::temporaryAudioPath(int number, const QString& extension) const {
    return mAudioFolder + '/' + incomingAudioName(number, extension);
}

void TrackvaultStore::stampNow(HDItem& item) const {
    // Stamps are universal time, so that they compare with files' times converted the same way.
    const DateTimeRecord now = DateTimeFunctions::Instance().FromDate(clock().now().toUTC());
    item.LastModifiedDate = now.Day;
    item.LastModifiedTime = now.Seconds;
}

std::optional<HDItem> TrackvaultStore::GetCartItem(const QString& cart, int, bool) {
    const auto n = cartNumber(cart);
    if (!n) {
        return std::nullopt;
    }
    if (const DeferredImport* deferred = deferredFor(*n)) {
        HDItem::StoreFacts facts = deferred->cart.item.storeFacts();
        facts.hdReference = QString::number(*n);
        facts.audioFileName = deferred->tempPath;
        facts.audioFileExists = true;
        return deferred->cart.item.withStoreFacts(std::move(facts));
    }
    try {
        // The index of empty carts follows every committed row, so a cart it calls empty has no row to read:
        // a folder check meets mostly such carts.
        auto stored = mEmpty.isEmpty(*n) ? std::nullopt : mDb->readCart(*n);
        HDItem::StoreFacts facts;
        if (!stored) {
            facts.hdReference = QString::number(*n);
            facts.audioFileName = audioPath(*n, {});
            return HDItem(std::move(facts));
        }
        facts = stored->item.storeFacts();
        facts.hdReference = QString::number(*n);
        facts.audioFileName = audioPath(*n, stored->audioExtension);
        facts.audioFileExists = !stored->audioExtension.isEmpty() && QFileInfo::exists(facts.audioFileName);
        return stored->item.withStoreFacts(std::move(facts));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

StoredCart TrackvaultStore::savedOver(const std::optional<StoredCart>& stored, const HDItem& item) const {
    StoredCart next;
    next.item = item.withStoreFacts(stored ? stored->item.storeFacts() : HDItem::StoreFacts{});
    if (stored) {
        next.audioExtension = stored->audioExtension;
        // Kept until a commit after the folder's flush clears it: the rename it names may not be on the disk
        // yet.
        next.pendingAudio = stored->pendingAudio;
        next.normaliseLevel = stored->normaliseLevel;
    }
    // A caller that wrote a stamp of its own (bringing a cart in line with its audio file's time) keeps
    // it; every other save is stamped with now.
    const bool stampedByCaller = stored ? item.LastModifiedDate != stored->item.LastModifiedDate ||
                                              item.LastModifiedTime != stored->item.LastModifiedTime
                                        : item.LastModifiedDate != 0;
    if (!stampedByCaller) {
        stampNow(next.item);
    }
    return next;
}

int TrackvaultStore::SaveCart(const QString& cart, const HDItem& item, int, bool, bool) {
    const auto n = cartNumber(cart);
    if (!n) {
        return 1;
    }
    try {
        // A deferred cart is committed with its import.
        if (DeferredImport* deferred = deferredFor(*n)) {
            deferred->cart = savedOver(deferred->cart, item);
            deferred->stamp = CartDatabase::newChangeStamp();
            return 0;
        }
        const StoredCart next = savedOver(mDb->readCart(*n), item);
        mDb->transact([&] { mDb->writeCart(*n, next); });
        mEmpty.markOccupied(*n);
        return 0;
    } catch (const std::exception&) {
        return 2;
    }
}

bool TrackvaultStore::KeepSourceDigest(const QString& cart, const QByteArray& digest, qint64 size) {
    const auto n = cartNumber(cart);
    if (!n || digest.isEmpty() || size < 0 || deferredFor(*n)) {
        return false;
    }
    try {
        std::optional<StoredCart> stored = mDb->readCart(*n);
        if (!stored || stored->audioExtension.isEmpty() || !stored->item.SourceDigest().isEmpty()) {
            return false;
        }
        HDItem::StoreFacts facts = stored->item.storeFacts();
        facts.sourceDigest = digest;
        facts.sourceSize = size;
        stored->item = stored->item.withStoreFacts(std::move(facts));
        // Not a change of the cart a station made: its last-modified stamp stays.
        mDb->transact([&] { mDb->writeCart(*n, *stored); });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString TrackvaultStore::GetAudioFilePath(const QString& cart, int) {
    const auto n = cartNumber(cart);
    if (!n) {
        return {};
    }
    if (const DeferredImport* deferred = deferredFor(*n)) {
        return audioPath(*n, deferred->cart.audioExtension);
    }
    return audioPath(*n, mDb->audioExtension(*n));
}

bool TrackvaultStore::ClearCart(const QString& cart, int, QString* message) {
    const auto n = cartNumber(cart);
    if (!n) {
        if (message) {
            *message = "'" + cart + "' is not a cart of this store";
        }
        return false;
    }
    try {
        flushDeferred();
        const auto stored = mDb->readCart(*n);
        if (stored) {
            // Its audio would stay behind in the real folder, belonging to no cart.
            if (!stored->audioExtension.isEmpty()) {
                requireAudioFolder();
            }
            mDb->transact([&] { mDb->deleteCart(*n); });
            if (!stored->audioExtension.isEmpty()) {
                QFile::remove(audioPath(*n, stored->audioExtension));
            }
        }
        mEmpty.markEmpty(*n);
        return true;
    } catch (const std::exception& e) {
        if (message) {
            *message = reason(e);
        }
        return false;
    }
}

bool TrackvaultStore::IsCartAudioGone(const QString& cart) const {
    const auto n = cartNumber(cart);
    if (!n || deferredFor(*n) || !audioFolderReachable()) {
        return false;
    }
    struct stat info {};
    const QByteArray path = QFile::encodeName(audioPath(*n, mDb->audioExtension(*n)));
    return ::lstat(path.constData(), &info) != 0 && errno == ENOENT;
}

std::uint64_t TrackvaultStore::LastChangeStamp() const {
    return CartDatabase::lastChangeStamp();
}

std::uint64_t TrackvaultStore::CartChangeStamp(const QString& cart) const {
    const auto n = cartNumber(cart);
    if (!n) {
        return 0;
    }
    const DeferredImport* deferred = deferredFor(*n);
    return deferred ? deferred->stamp : mDb->changeStamp(*n);
}

// --- importing ---

double TrackvaultStore::normaliseGain(const LevelReport& levels, int level, int levelFlags) {
    // Audio with nothing above the silence threshold (digital or dithered silence, the hiss of an empty
    // recording) plays as recorded: raised to the level, its noise would go on air near full scale.
    if (!(levels.peak > 0) || !levels.firstAboveSilence) {
        return 1.0;
    }
    const double target = level / 100.0;
    const double unclipped = 1.0 / levels.peak;
    const bool rms = (levelFlags & kStoreImportRmsNormalise) && !(levelFlags & kStoreImportPeakNormalise);
    if (rms && levels.rms > 0) {
        return std::min(target / levels.rms, unclipped);
    }
    return std::min(target / levels.peak, unclipped);
}

int TrackvaultStore::effectiveLevel(int normaliseLevel) const {
    return normaliseLevel < 1 ? mSettings->DefaultNormaliseLevel() : std::min(normaliseLevel, 100);
}

bool TrackvaultStore::ImportAudioFile(quintptr, const QString& cart, const QString& file, int importFlags,
                                      int normaliseLevel, QString* message, ImportRefusal* refusal) {
    const auto n = cartNumber(cart);
    try {
        if (!n) {
            throw FileRefused("'" + cart + "' is not a cart of this store");
        }
        requireAudioFolder();
        StoreProgress progress(mCallbacks, "Importing " + QFileInfo(file).fileName());
        importAudio(*n, file, importFlags, normaliseLevel, progress);
        return true;
    } catch (const std::exception& e) {
        return refused(e, message, refusal);
    }
}

bool TrackvaultStore::refused(const std::exception& error, QString* message, ImportRefusal* refusal) {
    if (message) {
        *message = reason(error);
    }
    if (refusal) {
        // Audio that cannot be read is the file's: the copy it was read from was just written and flushed.
        if (dynamic_cast<const FileRefused*>(&error) || dynamic_cast<const AudioReadError*>(&error)) {
            *refusal = ImportRefusal::File;
        } else if (dynamic_cast<const StoreDamaged*>(&error)) {
            *refusal = ImportRefusal::Damaged;
        } else {
            *refusal = ImportRefusal::Store;
        }
    }
    return false;
}

bool TrackvaultStore::IsIntact(QString* why) const {
    try {
        mDb->verifyIntact();
        return true;
    } catch (const StoreError& e) {
        if (why) {
            *why = e.text();
        }
        return false;
    }
}

void TrackvaultStore::importAudio(int number, const QString& file, int importFlags, int normaliseLevel,
                                  StoreProgress& progress) {
    const QFileInfo info(file);
    if (!info.isFile()) {
        throw StoreError("The file '" + file + "' does not exist");
    }
    const QString extension = info.suffix().toLower();
    if (!isAudioExtension(extension)) {
        throw FileRefused("'" + file + "' has no audio file extension");
    }
    // A cart is deferred once at a time, and the number of files held open is bounded.
    const bool deferring = mDeferImports;
    if (deferredFor(number) || (deferring && mDeferred.size() >= kMaxDeferredImports)) {
        flushDeferred();
    }
    if (deferring) {
        // Nothing is committed now: a database damaged behind the store's back is found here, as a commit
        // would find it.
        mDb->verifyIntact();
    }
    // Looked at before the file is read: a re-check's file is the cart's own audio.
    const AudioOnCart found = audioOnCart(number, extension);
    ReadingFile opened = ReadingFile::open(file);
    QFile source;
    if (!opened.isOpen()) {
        throw StoreError("Could not open '" + file + "': " + opened.error());
    }
    if (!opened.handTo(source)) {
        throw StoreError("Could not open '" + file + "': " + source.errorString());
    }
    // The copy is made first and everything is measured on it, so what is kept is exactly what was read; the
    // source (possibly the cart's own audio file) is never written.
    const QString temp = temporaryAudioPath(number, extension);
    CopyHooks hooks;
    hooks.progress = [&](qint64 done, qint64 total) {
        return progress.report(0, 60, total > 0 ? static_cast<double>(done) / total : 1.0);
    };
    hooks.failWrite = mOptions.failAudioWrite;
    ContentDigest digest;
    hooks.digest = &digest;
    std::unique_ptr<QFile> unflushed;
    if (deferring) {
        hooks.unflushed = &unflushed;
    }
    // A WAVE of plain samples is measured from the bytes the copy reads, rather than by reading the copy
    // back once it is written.
    std::optional<WaveCopyMeasure> measure;
    if (extension == QLatin1String("wav")) {
        measure.emplace(source.size(), levelThresholds());
        hooks.alsoRead = [&](const char* bytes, qint64 size) { measure->add(bytes, size); };
    }
    const qint64 copied = writeDurably(source, temp, -1, hooks);
    source.close();
    std::optional<AudioMeasure> measuredInCopy = measure ? measure->finish(copied) : std::nullopt;

    // The copy stays as it was written until it is renamed into place: its tags, length and peak are read
    // through one walk of its WAVE header, which starts from the bytes the copy wrote (read again from the
    // copy only for chunks beyond them).
    std::optional<WaveHeaderMemo> copyHeader;
    if (const QByteArray head = measure ? measure->head() : QByteArray(); !head.isEmpty()) {
        copyHeader.emplace(temp, head, copied);
    } else {
        copyHeader.emplace(temp);
    }
    const AudioTags tags = readAudioTags(temp);
    HDItem::StoreFacts facts;
    facts.sourceFile = "file://" + info.absoluteFilePath();
    facts.sourceDigest = digest.result();
    facts.sourceSize = copied;
    facts.importFlags = importFlags;
    StoredCart cart;
    cart.item = HDItem(std::move(facts));
    cart.item.Title = tags.Title.isEmpty() ? info.completeBaseName() : tags.Title;
    cart.item.Artist(1) = tags.Artist;
    commitAudio(number, temp, extension, std::move(cart), normaliseLevel, importFlags, progress, found,
                std::move(unflushed), std::move(measuredInCopy));
    if (deferring) {
        mDeferred.back().sourceFile = file;
    }
}

LevelThresholds TrackvaultStore::levelThresholds() const {
    return {decibelsToLinear(mSettings->SilenceThresholdDb()),
            decibelsToLinear(mSettings->ExtroThresholdDb())};
}

TrackvaultStore::AudioOnCart TrackvaultStore::audioOnCart(int number, const QString& extension) const {
    AudioOnCart found;
    found.there = FileLook::at(audioPath(number, extension));
    const QString present = mDb->audioExtension(number);
    if (!present.isEmpty() && present != extension) {
        found.otherPath = audioPath(number, present);
        found.other = FileLook::at(found.otherPath);
    }
    return found;
}

void TrackvaultStore::commitAudio(int number, const QString& tempPath, const QString& extension,
                                  StoredCart cart, int normaliseLevel, int levelFlags,
                                  StoreProgress& progress, const AudioOnCart& found,
                                  std::unique_ptr<QFile> unflushed,
                                  std::optional<AudioMeasure> measuredInCopy) {
    bool committed = false;
    auto removeTemp = qScopeGuard([&]() noexcept {
        if (!committed) {
            QFile::remove(tempPath);
        }
    });
    progress.checkCancelled();
    // The copy cannot be read back where it was written when the store's folder went away meanwhile (a share
    // that dropped while the file was copied): that is the store's trouble, not the file's.
    const auto refusedFile = [this](const QString& why) {
        requireAudioFolder();
        return FileRefused(why);
    };
    // One pass gives it all: a compressed file is decoded once for its levels, and its packets counted for
    // its length on the way.
    // A copy that is no longer where it was written (its folder, on a share, went away meanwhile) is read
    // back all the same, so that what cannot be read there is told as before.
    if (measuredInCopy && !QFileInfo::exists(tempPath)) {
        measuredInCopy.reset();
    }
    AudioMeasure measured;
    if (measuredInCopy) {
        measured = std::move(*measuredInCopy);
    } else {
        if (mOptions.measuredByReadingBack) {
            mOptions.measuredByReadingBack(number);
        }
        try {
            measured = measureAudioLengthAndPeak(
                tempPath, [&](int percent) { return progress.report(60, 95, percent / 100.0); },
                levelThresholds());
        } catch (const AudioReadError& e) {
            throw refusedFile("The audio could not be decoded: " + e.text());
        }
    }
    if (measured.Peak.Cancelled) {
        throw StoreError(QStringLiteral("The operation was cancelled"));
    }
    const double length = measured.Length;
    if (!(length > 0)) {
        throw refusedFile(QStringLiteral("Invalid audio format (no audio could be decoded)"));
    }
    const LevelReport& levels = measured.Peak.Levels;
    progress.checkCancelled();

    const int level = effectiveLevel(normaliseLevel);
    HDItem::StoreFacts facts = cart.item.storeFacts();
    facts.gain = normaliseGain(levels, level, levelFlags);
    HDItem& item = cart.item;
    item = item.withStoreFacts(std::move(facts));
    const float seconds = static_cast<float>(length);
    item.Length = seconds;
    if (item.EndMarker(1) <= 0 || item.EndMarker(1) > seconds) {
        item.EndMarker(1) = seconds;
    }
    // Audio that never rises above the silence threshold keeps its start, and audio that never falls for
    // good below the extro threshold keeps its extro.
    if ((levelFlags & kStoreImportRemoveSilence) && levels.firstAboveSilence) {
        item.StartMarker(1) = static_cast<float>(*levels.firstAboveSilence);
    }
    if ((levelFlags & kStoreImportAutoExtro) && levels.extro) {
        item.Extro(1) = static_cast<float>(*levels.extro);
    }
    item.StartMarker(1) = std::clamp(item.StartMarker(1), 0.0f, item.EndMarker(1));
    item.IntroStart(1) = std::clamp(item.IntroStart(1), 0.0f, seconds);
    item.IntroEnd(1) = std::clamp(item.IntroEnd(1), 0.0f, seconds);
    item.Extro(1) = std::clamp(item.Extro(1), 0.0f, seconds);
    stampNow(item);
    cart.audioExtension = extension;
    cart.pendingAudio = QFileInfo(tempPath).fileName();
    cart.normaliseLevel = level;

    if (unflushed) {
        // Reported before the import joins the deferred ones: what the report leads to may store them (a
        // round that fell due), and this import then waits for the next round, whole.
        progress.report(100);
        DeferredImport deferred;
        deferred.number = number;
        deferred.tempPath = tempPath;
        deferred.cart = std::move(cart);
        deferred.file = std::move(unflushed);
        // Its flush runs beside the next imports; the commit waits for it.
        deferred.flushing = mFlusher.start(deferred.file->handle());
        deferred.wasEmpty = mEmpty.isEmpty(number);
        deferred.stamp = CartDatabase::newChangeStamp();
        deferred.found = found;
        mDeferred.push_back(std::move(deferred));
        committed = true; // the incoming file is the deferred import's now
        mEmpty.markOccupied(number);
        return;
    }

    // The temporary file's name must be on the disk before the row that names it: after a crash, opening the
    // store renames it into place. For the same reason the rename needs no flush of its own.
    syncFolder(mAudioFolder);
    const auto old = mDb->readCart(number);
    bool cleared = false;
    mDb->transact([&] {
        cleared = clearRenamedNames();
        mDb->writeCart(number, cart);
    });
    if (cleared) {
        mRenamed.clear();
    }
    committed = true;
    mEmpty.markOccupied(number);
    if (const std::optional<StoreError> error = renameIntoPlace(number, tempPath, extension, old, found)) {
        committed = false;
        throw *error;
    }
    mRenamed.emplace_back(number, cart.pendingAudio);
    progress.report(100);
}

bool TrackvaultStore::clearRenamedNames() {
    // The flush made the renames durable only if it flushed the store's own folder, not an empty one standing
    // in for it (a share that dropped): a name is what lets the next opening finish a rename that was lost.
    if (!audioFolderReachable()) {
        return false;
    }
    for (const auto& [number, name] : mRenamed) {
        mDb->clearPendingAudio(number, name);
    }
    return true;
}

void TrackvaultStore::clearIncomingNames() {
    if (mRenamed.empty()) {
        return;
    }
    syncFolder(mAudioFolder);
    bool cleared = false;
    mDb->transact([&] { cleared = clearRenamedNames(); });
    if (cleared) {
        mRenamed.clear();
    }
}

std::optional<StoreError> TrackvaultStore::renameIntoPlace(int number, const QString& tempPath,
                                                           const QString& extension,
                                                           const std::optional<StoredCart>& old,
                                                           const AudioOnCart& found) {
    try {
        replaceIfUnchanged(tempPath, audioPath(number, extension), found.there);
    } catch (const StoreError& error) {
        // Put the cart back as it was, so its information keeps matching its audio. Should this fail too,
        // the next opening of the store finishes the rename instead.
        mDb->transact([&] {
            if (old) {
                StoredCart previous = *old;
                previous.pendingAudio.clear();
                mDb->writeCart(number, previous);
            } else {
                mDb->deleteCart(number);
            }
        });
        if (!old) {
            mEmpty.markEmpty(number);
        }
        return error;
    }
    if (old && !old->audioExtension.isEmpty() && old->audioExtension != extension) {
        // The audio of another kind goes with the cart's new audio, unless another program saved it
        // meanwhile: then it stays, belonging to no cart, rather than be lost.
        const QString previous = audioPath(number, old->audioExtension);
        const FileLook now = FileLook::at(previous);
        if (previous != found.otherPath || !now.exists || now.identity == found.other.identity) {
            QFile::remove(previous);
        }
    }
    return std::nullopt;
}

// --- deferred imports ---

TrackvaultStore::DeferredImport* TrackvaultStore::deferredFor(int number) {
    const auto found = std::find_if(mDeferred.begin(), mDeferred.end(),
                                    [number](const DeferredImport& d) { return d.number == number; });
    return found == mDeferred.end() ? nullptr : &*found;
}

const TrackvaultStore::DeferredImport* TrackvaultStore::deferredFor(int number) const {
    return const_cast<TrackvaultStore*>(this)->deferredFor(number);
}

bool TrackvaultStore::IsImportDeferred(const QString& cart) const {
    const auto n = cartNumber(cart);
    return n && deferredFor(*n);
}

std::vector<UndoneImport> TrackvaultStore::FlushImports() {
    try {
        flushDeferred();
    } catch (const std::exception&) {
        // Every import it held was undone and is told below.
    }
    return std::exchange(mUndone, {});
}

void TrackvaultStore::undoDeferred(std::vector<DeferredImport>& imports, const std::exception& error) {
    const QString why = reason(error);
    const ImportRefusal refusal =
        dynamic_cast<const StoreDamaged*>(&error) ? ImportRefusal::Damaged : ImportRefusal::Store;
    for (DeferredImport& d : imports) {
        d.file.reset();
        QFile::remove(d.tempPath);
        if (d.wasEmpty) {
            mEmpty.markEmpty(d.number);
        }
        mUndone.push_back({QString::number(d.number), d.sourceFile, why, refusal, true});
    }
    imports.clear();
}

void TrackvaultStore::flushDeferred() {
    if (mDeferred.empty()) {
        return;
    }
    std::vector<DeferredImport> batch = std::exchange(mDeferred, {});
    std::vector<std::optional<StoredCart>> before;
    try {
        // The same order as a single import, once for all: every incoming file's bytes, then their names,
        // then every row that names them, in one commit.
        for (DeferredImport& d : batch) {
            int error = 0;
            if (!d.flushing) {
                flushFile(*d.file, d.tempPath);
            } else {
                error = BackgroundFlush::wait(*d.flushing);
            }
            if (error == 0 && mOptions.flushError) {
                error = mOptions.flushError(d.number);
            }
            if (error != 0) {
                flushFailed(d.tempPath, error);
            }
            d.file->close();
        }
        syncFolder(mAudioFolder);
        for (const DeferredImport& d : batch) {
            before.push_back(mDb->readCart(d.number));
        }
        bool cleared = false;
        mDb->transact([&] {
            cleared = clearRenamedNames();
            for (const DeferredImport& d : batch) {
                mDb->writeCart(d.number, d.cart);
            }
        });
        if (cleared) {
            mRenamed.clear();
        }
    } catch (const std::exception& e) {
        undoDeferred(batch, e);
        throw;
    }
    // Committed: a crash from here on is finished by the next opening, which renames what is left.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const DeferredImport& d = batch[i];
        try {
            if (const std::optional<StoreError> error =
                    renameIntoPlace(d.number, d.tempPath, d.cart.audioExtension, before[i], d.found)) {
                QFile::remove(d.tempPath);
                mUndone.push_back({QString::number(d.number), d.sourceFile, error->text()});
            } else {
                mRenamed.emplace_back(d.number, d.cart.pendingAudio);
            }
        } catch (const std::exception&) {
            // The cart stays committed with its audio under the incoming name: the next opening renames it.
        }
    }
}

// --- callbacks ---

void TrackvaultStore::AddCallback(IAudioCallback* callback) {
    if (callback && std::find(mCallbacks.begin(), mCallbacks.end(), callback) == mCallbacks.end()) {
        mCallbacks.push_back(callback);
    }
}

void TrackvaultStore::RemoveCallback(IAudioCallback* callback) {
    mCallbacks.erase(std::remove(mCallbacks.begin(), mCallbacks.end(), callback), mCallbacks.end());
}

} // namespace cf
