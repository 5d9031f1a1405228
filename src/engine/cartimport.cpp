// The import routines: one decided file onto one cart, with the group's flags, sibling files, kept titles,
// overrides and station-database entry.

#include "engine/checkresources.h"
#include "engine/importer.h"
#include "engine/importroutines.h"
#include "platform/directory/idirectory.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/store/playoutaudio.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <utility>

namespace cf {

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

void trace(const QString& text, qint32 level = dbmNormal) {
    WriteDebug(OneLineText(text), level);
}

// The file's address as the cart store records it for a cart's audio.
QString sourceAddress(const QString& file) {
    // A watched file's path is already absolute and clean (the walk builds it from the group's folder); only
    // other paths need making so.
    bool clean = file.startsWith(QLatin1Char('/'));
    // No empty, "." or ".." step: after each '/', the next step must hold something other than points.
    for (qsizetype at = 0; clean && at < file.size(); ++at) {
        if (file.at(at) != QLatin1Char('/'))
            continue;
        qsizetype end = at + 1;
        while (end < file.size() && file.at(end) == QLatin1Char('.'))
            ++end;
        const qsizetype points = end - at - 1;
        const bool stepEnds = end == file.size() || file.at(end) == QLatin1Char('/');
        clean = !(stepEnds && points <= 2);
    }
    return QStringLiteral("file://") + (clean ? file : QFileInfo(file).absoluteFilePath());
}

// Closes an opened station database on every way out.
class OpenedDatabase {
public:
    explicit OpenedDatabase(std::unique_ptr<IStationDatabase> database) : mDatabase(std::move(database)) {}
    ~OpenedDatabase() {
        if (mDatabase)
            mDatabase->Close();
    }
    OpenedDatabase(const OpenedDatabase&) = delete;
    OpenedDatabase& operator=(const OpenedDatabase&) = delete;
    explicit operator bool() const { return mDatabase != nullptr; }
    IStationDatabase& operator*() const { return *mDatabase; }
    IStationDatabase* operator->() const { return mDatabase.get(); }

private:
    std::unique_ptr<IStationDatabase> mDatabase;
};

// The texts of a cart that the outcome lines show.
struct CartTexts {
    QString title;
    QString length;
};

CartTexts cartTexts(const HDItem& cart) {
    return {cart.Title.trimmed(), DateTimeFunctions::Instance()
                                      .FormatTime(cart.PlayLength(1), DateTimeFunctions::StyleClock)
                                      .trimmed()};
}

// A re-check imports a cart's own audio file again because the file changed: the cart stays what it was
// (titles, texts, colours, commands, kind) and only what the audio decides follows the new audio: its length,
// the markers within it and the store's facts about it. A marker at the old end (or none) goes to the new
// end. What the import flags asked the store to find in the new audio is the store's, not the old cart's:
// the automatic extro, and the gain (among its facts). A re-check's flags never ask for the silence at the
// top to be removed, so the cart's own start stays.
HDItem keptWithNewAudio(const HDItem& kept, const HDItem& imported, int flags) {
    constexpr float kAtTheEnd = 0.005f;
    const float length = imported.Length;
    HDItem cart = kept.withStoreFacts(imported.storeFacts());
    cart.LastModifiedDate = imported.LastModifiedDate;
    cart.LastModifiedTime = imported.LastModifiedTime;
    cart.Length = length;
    const float end = kept.EndMarker(1);
    cart.EndMarker(1) = end <= 0 || end >= kept.Length - kAtTheEnd ? length : std::min(end, length);
    cart.StartMarker(1) = std::clamp(kept.StartMarker(1), 0.0f, cart.EndMarker(1));
    cart.IntroStart(1) = std::clamp(kept.IntroStart(1), 0.0f, length);
    cart.IntroEnd(1) = std::clamp(kept.IntroEnd(1), 0.0f, length);
    const HDItem& extro = flags & kStoreImportAutoExtro ? imported : kept;
    cart.Extro(1) = std::clamp(extro.Extro(1), 0.0f, length);
    return cart;
}

QString describedCart(const QString& reference, const CartTexts& texts) {
    return reference + QStringLiteral(" (") + texts.title + QStringLiteral(", Length: ") + texts.length +
           QLatin1Char(')');
}

} // namespace

// ---- shared steps ----

bool cImporter::notTakenByStore(int GroupIndex, const QString& Filename, const QString& HDReference,
                                ImportRefusal refusal, const QString& why) {
    const QString couldNot = QStringLiteral("Couldn't import ") +
                             quoted(FileFunctions::Instance().FileName(Filename)) +
                             QStringLiteral(" into Cart ") + HDReference + QStringLiteral(" - ");
    // Not the file's fault: it stays where it is, neither deleted nor moved to Failed!. A store out of reach
    // for an hour must not send a line and a mail for every file at every check.
    if (!FirstNewsOfStoreTrouble(Filename, refusal)) {
        trace(QStringLiteral("ImportAudioFile:Exit - the Trackvault still cannot take the file"));
        return false;
    }
    if (refusal == ImportRefusal::Damaged) {
        AddToLog(GroupIndex, couldNot + QStringLiteral("the Trackvault is damaged (") + why +
                                 QStringLiteral("), the file was left where it is"));
        SendStatusEmail(1, GroupIndex, Filename, HDReference,
                        QStringLiteral("The Trackvault is damaged (") + why +
                            QStringLiteral("), the file was left where it is"),
                        MailOutcome::StoreDamaged);
    } else {
        AddToLog(GroupIndex, couldNot + QStringLiteral("the Trackvault could not take it (") + why +
                                 QStringLiteral("), it will be tried again"));
        SendStatusEmail(2, GroupIndex, Filename, HDReference,
                        QStringLiteral("The Trackvault could not take the file (") + why +
                            QStringLiteral("), import will be re-tried"));
    }
    return false;
}

bool cImporter::FirstNewsOfStoreTrouble(const QString& Filename, ImportRefusal trouble) {
    const FileIdentity file = FileLook::at(Filename).identity;
    const auto told = mStoreTroubleTold.constFind(Filename);
    if (told != mStoreTroubleTold.constEnd() && told->trouble == trouble && told->file == file)
        return false;
    if (mStoreTroubleTold.size() >= kMaxStoreTroublesTold)
        forgetGoneStoreTroubles();
    mStoreTroubleTold.insert(Filename, {trouble, file});
    return true;
}

void cImporter::storeTroubleEnded(const QString& Filename) {
    mStoreTroubleTold.remove(Filename);
}

void cImporter::forgetGoneStoreTroubles() {
    // A file gone or changed since is told afresh anyway: what was told of it is let go.
    for (auto it = mStoreTroubleTold.begin(); it != mStoreTroubleTold.end();) {
        if (FileLook::at(it.key()).identity != it->file)
            it = mStoreTroubleTold.erase(it);
        else
            ++it;
    }
}

std::unique_ptr<IStationDatabase> cImporter::openStationDatabase(const cImporterGroup& group) {
    if (!mPlayoutGeneral)
        return nullptr;
    std::unique_ptr<IStationDatabase> database = mPlayoutGeneral->StationDatabase();
    trace(QStringLiteral("Opening Station Database ") + group.StationDBName, dbmMax);
    if (!database)
        return nullptr;
    int answer = -1;
    try {
        answer = database->Open(mPlayoutGeneral->GetSetting(IPlayoutGeneral::kSettingDatabaseFolder),
                                mPlayoutGeneral->GetSetting(IPlayoutGeneral::kSettingDatabaseProvider),
                                group.StationDBName, 3);
    } catch (const std::exception& e) {
        // Whatever keeps the database from opening (a lock held by another tool among it) is "could not
        // open": the file waits for the next check rather than being refused.
        trace(QStringLiteral("Opening Station Database failed: ") + QString::fromLocal8Bit(e.what()));
    }
    return answer == kStationDBOpened ? std::move(database) : nullptr;
}

namespace {

template <typename Record, typename Find, typename Add>
bool addRecord(const cImporterGroup& group, const HDItem& cart, Find find, Add add) {
    Record record = find().value_or(Record());
    if (!record.FillFromItem(cart, true))
        return false;
    if (group.DBImportCategory >= 0)
        record.Category = group.DBImportCategory;
    return add(record);
}

} // namespace

bool cImporter::addCartRecord(const cImporterGroup& group, IStationDatabase& database, const HDItem& cart) {
    IDBImporter& importer = database.Importer();
    const std::shared_ptr<const IDirectoryUser> user = mDirectory ? mDirectory->CurrentUser() : nullptr;
    switch (group.DBImportType) {
    case kDBKindSong:
        return addRecord<DBSongRecord>(
            group, cart, [&] { return importer.FindSongRecord(0, cart.HDReference()); },
            [&](const DBSongRecord& record) { return importer.AddSongRecord(record, user.get(), 0); });
    case kDBKindLink:
        return addRecord<DBLinkRecord>(
            group, cart, [&] { return importer.FindLinkRecord(0, cart.HDReference()); },
            [&](const DBLinkRecord& record) { return importer.AddLinkRecord(record, user.get(), 0); });
    default:
        return false;
    }
}

QString cImporter::copySiblingFiles(quintptr ParentHWND, const QString& Filename,
                                    const QString& HDReference) {
    FileFunctions& files = FileFunctions::Instance();
    const QString cartAudio = mStore->GetAudioFilePath(HDReference, 2);
    QString description;
    for (const QString& sibling : AudioSiblingFiles(Filename)) {
        const QString extension = files.FileExtension(sibling);
        const QString destination = SiblingDestination(cartAudio, sibling);
        // "123 Song.WAV" beside "123 Song.mp3" would land on a cart's audio named 123.wav: never over the
        // audio just imported.
        if (destination.compare(cartAudio, Qt::CaseInsensitive) == 0) {
            trace(QStringLiteral("ImportAudioFile:Not copying '") + sibling +
                  QStringLiteral("' over the cart's own audio file"));
            continue;
        }
        if (extension.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0 && description.isEmpty())
            description = sibling;
        files.CopyFile(files.FilePath(Filename, 0) + QLatin1Char('/') + files.FileName(sibling), destination,
                       QStringLiteral("Copying ") + extension + QStringLiteral(" file"), ParentHWND, false,
                       false, 4);
    }
    return description;
}

bool cImporter::isCartSource(const SourceCartIndex::Reading& source, const QString& Filename,
                             const FileLook* look) {
    if (source.digest.isEmpty() || source.size < 0)
        return false;
    // The size first: it rules most files out for the price of the look already taken. Only the digest
    // proves anything; it is read once per state of the file.
    const FileLook file = look && look->isRegularFile ? *look : FileLook::at(Filename);
    if (!file.isRegularFile || file.identity.size != source.size)
        return false;
    const std::optional<QByteArray> digest = Checks().audioFacts.Digest(Filename, file);
    return digest && *digest == source.digest;
}

bool cImporter::cartHoldsFile(const HDItem& cart, const QString& Filename) {
    if (!cart.AudioFileExists() || cart.SourceFile() != sourceAddress(Filename) ||
        !isCartSource({0, cart.SourceDigest(), cart.SourceSize()}, Filename, nullptr))
        return false;
    // Finishing the cart without importing again also takes the store's copy for the file's audio.
    return copyHoldsSource(cart);
}

bool cImporter::copyHoldsSource(const HDItem& cart) {
    // Proven the same way as the source, since the copy is the source byte for byte.
    const FileLook copy = FileLook::at(cart.AudioFileName());
    if (!copy.isRegularFile || copy.identity.size != cart.SourceSize())
        return false;
    const std::optional<QByteArray> digest = Checks().audioFacts.Digest(cart.AudioFileName(), copy);
    return digest && *digest == cart.SourceDigest();
}

bool cImporter::isUnchangedSourceOf(const QString& HDReference, const HDItem& cart, const QString& Filename,
                                    const FileLook& look) {
    if (!cart.AudioFileExists() || cart.SourceFile() != sourceAddress(Filename))
        return false;
    return isCartSource(sourceOfCart(HDReference, cart, look), Filename, &look);
}

SourceCartIndex::Reading cImporter::sourceOfCart(const QString& HDReference, const HDItem& cart,
                                                 const FileLook& file) {
    SourceCartIndex::Reading reading{mStore->CartChangeStamp(HDReference), cart.SourceDigest(),
                                     cart.SourceSize()};
    if (!reading.digest.isEmpty())
        return reading;
    // Imported before the store recorded its source's digest: the cart's audio is its source's bytes as they
    // were copied in, so the audio's digest stands in for the source's. It is taken only once a file of the
    // audio's size is met (no other can hold the same bytes), and kept on the cart so that it is taken once.
    const FileLook copy = FileLook::at(cart.AudioFileName());
    if (!copy.isRegularFile)
        return reading;
    reading.audioSize = copy.identity.size;
    if (!file.isRegularFile || file.identity.size != copy.identity.size)
        return reading;
    const std::optional<QByteArray> digest = Checks().audioFacts.Digest(cart.AudioFileName(), copy);
    if (!digest)
        return reading;
    if (mStore->KeepSourceDigest(HDReference, *digest, copy.identity.size))
        trace("Cart " + HDReference +
              " was imported before its source's digest was kept: its audio's is now");
    return {mStore->CartChangeStamp(HDReference), *digest, copy.identity.size};
}

void cImporter::rememberSourceCart(const HDItem& cart) {
    mSourceCarts.remember(cart.HDReference(), cart.AudioFileExists() ? cart.SourceFile() : QString());
}

void cImporter::buildSourceCartIndex() {
    mSourceCartIndexBuilt = true;
    mSourceCarts.clear();
    for (QString cart = mStore->NormaliseCartReference(QString()); !cart.isEmpty();
         cart = mStore->NextCartReference(cart)) {
        if (const std::optional<HDItem> item = mStore->GetCartItem(cart, 3, false))
            rememberSourceCart(*item);
    }
}

QString cImporter::FindCartOfSourceFile(int GroupIndex, const QString& Filename, const FileLook* look) {
    const std::shared_ptr<cImporterGroup> group = ImporterGroup(GroupIndex);
    if (!group || !mStore)
        return {};
    if (!mSourceCartIndexBuilt)
        buildSourceCartIndex();
    const QString source = sourceAddress(Filename);
    const QString cart = mSourceCarts.cartOf(source);
    if (cart.isEmpty() || !mStore->IsCartInRange(cart, group->StartHDRef, group->EndHDRef))
        return {};
    // The index only points the way: the cart must still name this file, and the file must still hold what
    // was imported. The cart's information is read again only when it has changed since it was last found
    // naming this file; the file's digest only when the file has changed. The store's copy is not looked at
    // here (the store changes it only with the cart): the import that would rely on it proves it first. Only
    // a cart imported before its source's digest was kept is judged by its copy, once (sourceOfCart).
    const std::uint64_t stamp = mStore->CartChangeStamp(cart);
    const FileLook file = look && look->isRegularFile ? *look : FileLook::at(Filename);
    const SourceCartIndex::Reading* confirmed = mSourceCarts.reading(cart);
    // A cart without its source's digest is read again once the file has its audio's size.
    const auto awaitsAudioDigest = [&file](const SourceCartIndex::Reading& reading) {
        return reading.digest.isEmpty() && reading.audioSize >= 0 && reading.audioSize == file.identity.size;
    };
    if (stamp == 0 || !confirmed || confirmed->stamp != stamp || awaitsAudioDigest(*confirmed)) {
        const std::optional<HDItem> item = mStore->GetCartItem(cart, 3, false);
        if (!item)
            return {};
        if (item->SourceFile() != source) {
            rememberSourceCart(*item);
            return {};
        }
        if (!item->AudioFileExists())
            return {};
        confirmed = &mSourceCarts.keepReading(cart, Filename, sourceOfCart(cart, *item, file));
    }
    return isCartSource(*confirmed, Filename, &file) ? cart : QString();
}

bool cImporter::firstSnapshotOfFile() {
    // An import tried again at every check (the store out of reach) copies the same file into Snapshots!
    // once.
    if (Checks().troubles.isNews(QStringLiteral("snapshot taken"), QString()))
        return true;
    trace(QStringLiteral("Snapshot of this very file taken at an earlier check"));
    return false;
}

// ---- audio files ----

bool cImporter::importIntoStore(int GroupIndex, const cImporterGroup& group, quintptr ParentHWND,
                                const QString& HDReference, const QString& Filename, int flags, int level,
                                QString* why, ImportRefusal* refusal) {
    // A folder walk's files wait for one flush together. Not a re-check's (its file is the cart's own audio)
    // nor one entered into a station database, whose entry must never name a cart a crash could undo.
    const bool deferred = mImportsBatched && !group.CheckCurrent && group.StationDBName.isEmpty();
    mStore->SetImportsDeferred(deferred);
    mInStoreImport = true;
    const auto restore = qScopeGuard([this] {
        mInStoreImport = false;
        mStore->SetImportsDeferred(false);
    });
    // A watched file left where it is (its archive flag cleared, or neither deleted nor flagged) is proven on
    // its cart by its digest at every check and after every restart: the one the store learns while copying
    // it is kept for it now, so that no check has to read the file through again.
    const bool staysInPlace = !group.CheckCurrent && !group.DeleteAfterImport;
    const FileLook before = staysInPlace ? FileLook::at(Filename) : FileLook();
    const qint64 readStartNs = KeptDigests::NowNs();
    const bool imported =
        mStore->ImportAudioFile(ParentHWND, HDReference, Filename, flags, level, why, refusal);
    if (imported && mStore->IsImportDeferred(HDReference))
        mDeferredOutcomes.push_back({GroupIndex, Filename, HDReference, {}});
    if (imported && staysInPlace)
        keepSourceDigest(HDReference, Filename, before, readStartNs);
    return imported;
}

void cImporter::keepSourceDigest(const QString& HDReference, const QString& Filename, const FileLook& before,
                                 qint64 readStartNs) {
    if (!before.isRegularFile)
        return;
    const std::optional<HDItem> cart = mStore->GetCartItem(HDReference, 3, false);
    if (!cart || cart->SourceFile() != sourceAddress(Filename) || cart->SourceSize() != before.identity.size)
        return;
    // The same file from before the store opened it to after it was read: the digest is of these bytes. (The
    // digest is the file's whatever becomes of the cart: an import undone later leaves it true.)
    if (FileLook::at(Filename).identity != before.identity)
        return;
    Checks().audioFacts.KeepDigest(Filename, before, cart->SourceDigest(), readStartNs);
}

void cImporter::tellWhenDurable(const QString& HDReference, std::function<void()> tell) {
    if (mStore->IsImportDeferred(HDReference)) {
        for (auto waiting = mDeferredOutcomes.rbegin(); waiting != mDeferredOutcomes.rend(); ++waiting) {
            if (waiting->cart == HDReference) {
                waiting->tell.push_back(std::move(tell));
                return;
            }
        }
    }
    tell();
}

void cImporter::tellUndone(int GroupIndex, const UndoneImport& undone) {
    trace("Import of '" + undone.file + "' onto Cart " + undone.cart + " undone: " + undone.why);
    // The same trouble stopping the same file again, at the next check, is not news.
    if (!FirstNewsOfStoreTrouble(undone.file, undone.refusal))
        return;
    AddToLog(GroupIndex, QStringLiteral("Couldn't store Cart ") + undone.cart +
                             QStringLiteral(" on the disk after importing ") +
                             quoted(FileFunctions::Instance().FileName(undone.file)) +
                             QStringLiteral(", the import was undone and the file left where it is: ") +
                             undone.why);
    SendStatusEmail(2, GroupIndex, undone.file, undone.cart,
                    QStringLiteral("Imported the audio file but the Trackvault could not store the cart on "
                                   "the disk (") +
                        undone.why + QStringLiteral("), import will be re-tried"));
}

std::vector<UndoneImport> cImporter::SettleDeferredImports() {
    std::vector<UndoneImport> undone;
    if (mStore)
        undone = mStore->FlushImports();
    const std::vector<DeferredOutcome> settled = std::exchange(mDeferredOutcomes, {});
    const auto undoneOf = [&](const QString& file, const QString& cart) -> UndoneImport* {
        for (UndoneImport& u : undone)
            if (u.file == file && u.cart == cart)
                return &u;
        return nullptr;
    };
    std::vector<const UndoneImport*> told;
    for (const DeferredOutcome& d : settled) {
        if (const UndoneImport* u = undoneOf(d.file, d.cart)) {
            tellUndone(d.group, *u);
            told.push_back(u);
            continue;
        }
        // Its import is durable: the store's trouble told of the file has ended. (Only the file's own: the
        // imports of a round came before any trouble met by the files after them.)
        storeTroubleEnded(d.file);
        for (const std::function<void()>& tell : d.tell)
            tell();
    }
    // One the store undid on its own account, before its import was told here, is told all the same.
    for (const UndoneImport& u : undone)
        if (std::find(told.begin(), told.end(), &u) == told.end())
            tellUndone(0, u);
    return undone;
}

bool cImporter::ImportAudioFile(int GroupIndex, quintptr ParentHWND, const QString& Filename,
                                const QString& HDReference, const std::optional<HDItem>& OriginalItem) {
    const std::shared_ptr<cImporterGroup> group = ImporterGroup(GroupIndex);
    if (!group || !mStore) {
        trace(QStringLiteral("ImportAudioFile:Exit - no such group or no Playout System"));
        return false;
    }
    const QString name = FileFunctions::Instance().FileName(Filename);
    emit ImportStarted(Filename, HDReference);
    const auto finish = [&](bool result) {
        emit ImportFinished(Filename, HDReference);
        return result;
    };

    // A file whose audio is already on this cart (its database entry could not be made last time, or the
    // cart could not be saved) is finished without importing it again.
    const std::optional<HDItem> before = mStore->GetCartItem(HDReference, 3, false);
    const bool alreadyOnCart = !group->CheckCurrent && before && cartHoldsFile(*before, Filename);
    if (group->TakeSnapShotBeforeImport && !alreadyOnCart && firstSnapshotOfFile())
        TakeSnapshot(GroupIndex, Filename);

    trace(QStringLiteral("ImportAudioFile:Calling ImportAudioFile"));
    const int flags = AudioImportFlags(*group);
    const int level = ImportNormaliseLevel(*group);
    QString why;
    ImportRefusal refusal = ImportRefusal::None;
    if (alreadyOnCart) {
        // What the cart holds is the store's word, and a store whose database was damaged behind its back
        // answers from memory what the disk no longer holds: nothing is finished on it, nor told imported.
        QString damage;
        if (!mStore->IsIntact(&damage))
            return finish(notTakenByStore(GroupIndex, Filename, HDReference, ImportRefusal::Damaged, damage));
        trace(QStringLiteral("ImportAudioFile:Audio already on the cart - finishing the cart only"));
    } else if (!importIntoStore(GroupIndex, *group, ParentHWND, HDReference, Filename, flags, level, &why,
                                &refusal)) {
        trace(QStringLiteral("ImportAudioFile:The Trackvault did not take the file: ") + why);
        if (refusal != ImportRefusal::File)
            return finish(notTakenByStore(GroupIndex, Filename, HDReference, refusal, why));
        const QString line =
            QStringLiteral("Failed to import ") + quoted(name) + QStringLiteral(" into Cart ") + HDReference;
        const QString notes = QStringLiteral("Could not import new audio file");
        if (!group->CheckCurrent) {
            refuseIntoFailed(GroupIndex, Filename, HDReference, line, notes,
                             notes + QStringLiteral(", file moved to 'Failed!' subfolder"));
        } else if (Checks().troubles.isNews(QStringLiteral("not imported"), why)) {
            // A re-check group's file is the cart's own audio: it stays where it is.
            AddToLog(GroupIndex, line);
            SendStatusEmail(1, GroupIndex, Filename, HDReference,
                            notes + QStringLiteral(", the cart's audio file was left in place"),
                            MailOutcome::LeftInPlace);
        }
        trace(QStringLiteral("ImportAudioFile:Exit - Couldn't import new audio file"));
        return finish(false);
    }
    // The file is on its cart: the store's trouble told of it has ended. (A deferred import's ends only once
    // the store has made it durable.)
    if (!mStore->IsImportDeferred(HDReference))
        storeTroubleEnded(Filename);
    trace(QStringLiteral("ImportAudioFile:ImportAudioFile-OK"));
    emit ImportProgress(Filename, HDReference, 90);

    QString description;
    if (!group->CheckCurrent) {
        trace(QStringLiteral("ImportAudioFile:Checking for ancillary files"));
        description = copySiblingFiles(ParentHWND, Filename, HDReference);
    }

    std::optional<HDItem> cart = mStore->GetCartItem(HDReference, 3, false);
    if (!cart || !cart->AudioFileExists() || cart->SourceFile() != sourceAddress(Filename)) {
        // The store said yes but the cart does not show the audio: the file stays for the next check.
        if (!Checks().troubles.isNews(QStringLiteral("cart not finished"), QStringLiteral("read back")))
            return finish(false);
        AddToLog(GroupIndex, QStringLiteral("Failed to read Cart ") + HDReference +
                                 QStringLiteral(" back after importing ") + quoted(name));
        SendStatusEmail(
            2, GroupIndex, Filename, HDReference,
            QStringLiteral("Imported the audio file onto the Trackvault but could not read the cart back, "
                           "import will be re-tried"));
        trace(QStringLiteral("ImportAudioFile:Exit - Couldn't read the cart back"));
        return finish(false);
    }
    rememberSourceCart(*cart);
    bool changed = false;
    if (group->CheckCurrent && before && before->Length > 0) {
        cart = keptWithNewAudio(*before, *cart, flags);
        changed = true;
    }
    if (group->ImportPreserveTitles)
        changed = PreserveOriginalTitles(OriginalItem ? &*OriginalItem : nullptr, &*cart) || changed;
    if (group->PerformOverrides(&*cart, mStore->Settings()) != 0) {
        trace(QStringLiteral("ImportAudioFile:Overrides need saving"));
        changed = true;
    }
    // The import committed the cart durably already; a save that would change nothing is a second durable
    // commit per file for nothing.
    if (changed && mStore->SaveCart(HDReference, *cart, 3, false, true) != 0) {
        if (!Checks().troubles.isNews(QStringLiteral("cart not finished"), QStringLiteral("saved")))
            return finish(false);
        AddToLog(GroupIndex, QStringLiteral("Failed to save Cart ") + HDReference +
                                 QStringLiteral(" after importing ") + quoted(name));
        SendStatusEmail(
            2, GroupIndex, Filename, HDReference,
            QStringLiteral("Imported the audio file onto the Trackvault but could not save the cart, "
                           "import will be re-tried"));
        trace(QStringLiteral("ImportAudioFile:Exit - Couldn't save the cart"));
        return finish(false);
    }
    trace(QStringLiteral("Clearing T Attribute from '") + cart->AudioFileName() + QLatin1Char('\''), dbmMax);
    ClearTemporaryFileAttribute(cart->AudioFileName());

    const CartTexts texts = cartTexts(*cart);
    const QString database = group->StationDBName;
    if (database.isEmpty()) {
        // An import the store holds deferred is told only once the store has made it durable: a crash or a
        // failed flush before that undoes it.
        const QString line = QStringLiteral("Imported ") + quoted(name) + QStringLiteral(" into Cart ") +
                             describedCart(HDReference, texts);
        tellWhenDurable(HDReference, [this, GroupIndex, Filename, HDReference, line] {
            AddToLog(GroupIndex, line);
            SendStatusEmail(0, GroupIndex, Filename, HDReference,
                            QStringLiteral("Successfully imported new audio file."));
        });
        return finish(true);
    }

    OpenedDatabase opened(openStationDatabase(*group));
    if (!opened) {
        // The audio stays on the cart and the file where it is: the next check finds it on this cart and
        // completes the entry. Told once while the database stays out of reach.
        if (!Checks().troubles.isNews(QStringLiteral("database not opened"), database)) {
            trace(QStringLiteral("ImportAudioFile:Exit - Couldn't open DB (told before)"));
            return finish(false);
        }
        AddToLog(GroupIndex, QStringLiteral("Failed to open Station Database "));
        AddToLog(GroupIndex, QStringLiteral("Imported (but couldn't open database ") + quoted(database) +
                                 QStringLiteral(")") + quoted(name) + QStringLiteral(" into Cart  ") +
                                 describedCart(HDReference, texts));
        SendStatusEmail(
            0, GroupIndex, Filename, HDReference,
            QStringLiteral("Successfully imported Audio file onto the Trackvault but failed to add to the "
                           "database '") +
                database + QStringLiteral("' as it couldn't be opened."));
        trace(QStringLiteral("ImportAudioFile:Exit - Couldn't open DB"));
        return finish(false);
    }

    // A folder group's description is the one that came with this file; one left beside the cart's audio by
    // an earlier import describes other audio. A re-check group's description is the one beside the cart.
    const QString descriptionFile =
        group->CheckCurrent
            ? FileFunctions::Instance().PathWithoutExtension(cart->AudioFileName()) + QStringLiteral(".xml")
            : description;
    const QString xml =
        descriptionFile.isEmpty() ? QString() : FileFunctions::Instance().ReadTextFile(descriptionFile);
    bool added = false;
    if (!xml.isEmpty()) {
        const QString parameters = XmlImportParameters(*group, HDReference);
        trace(QStringLiteral("ImportAudioFile:Calling DBImportXMLIntoLibrary"));
        const std::shared_ptr<const IDirectoryUser> user = mDirectory ? mDirectory->CurrentUser() : nullptr;
        QString error;
        int kind = 0;
        int category = 0;
        added = opened->Importer().DBImportXMLIntoLibrary(xml, parameters, user.get(), -32767, &error, &kind,
                                                          &category);
    }
    if (!added)
        added = addCartRecord(*group, *opened, *cart);

    if (added) {
        AddToLog(GroupIndex, QStringLiteral("Imported ") + quoted(name) + QStringLiteral(" into Database ") +
                                 quoted(database) + QStringLiteral(", using Cart ") +
                                 describedCart(HDReference, texts));
        SendStatusEmail(
            0, GroupIndex, Filename, HDReference,
            QStringLiteral("Successfully imported Audio file onto the Trackvault and into the Database '") +
                database + QLatin1Char('\''));
    } else {
        AddToLog(GroupIndex, QStringLiteral("Imported (but failed to add to database) ") + quoted(name) +
                                 QStringLiteral(" into Cart  ") + describedCart(HDReference, texts));
        SendStatusEmail(
            0, GroupIndex, Filename, HDReference,
            QStringLiteral("Successfully imported Audio file onto the Trackvault but failed to add to the "
                           "database '") +
                database + QStringLiteral("'."));
    }
    return finish(true);
}

// ---- transport files ----

bool cImporter::finishTransportCart(const cImporterGroup& group, int GroupIndex, const QString& Filename,
                                    const QString& HDReference, const std::optional<HDItem>& OriginalItem,
                                    std::optional<HDItem>& cart) {
    const QString name = FileFunctions::Instance().FileName(Filename);
    cart = mStore->GetCartItem(HDReference, 3, false);
    if (!cart) {
        AddToLog(GroupIndex, QStringLiteral("Failed to read Cart ") + HDReference +
                                 QStringLiteral(" back after importing ") + quoted(name));
        SendStatusEmail(
            2, GroupIndex, Filename, HDReference,
            QStringLiteral("Imported the transport file onto the Trackvault but could not read the cart "
                           "back, import will be re-tried"));
        trace(QStringLiteral("CheckFileAgainstHD:Exit - Couldn't read the cart back"));
        return false;
    }
    rememberSourceCart(*cart);
    bool changed = false;
    if (group.ImportPreserveTitles)
        changed = PreserveOriginalTitles(OriginalItem ? &*OriginalItem : nullptr, &*cart);
    if (group.PerformOverrides(&*cart, mStore->Settings()) != 0)
        changed = true;
    if (!changed)
        return true;
    trace(QStringLiteral("CheckFileAgainstHD:Overrides need saving"));
    if (mStore->SaveCart(HDReference, *cart, 3, false, true) != 0) {
        AddToLog(GroupIndex, QStringLiteral("Failed to save Cart ") + HDReference +
                                 QStringLiteral(" after importing ") + quoted(name));
        SendStatusEmail(
            2, GroupIndex, Filename, HDReference,
            QStringLiteral("Imported the transport file onto the Trackvault but could not save the cart, "
                           "import will be re-tried"));
        trace(QStringLiteral("CheckFileAgainstHD:Exit - Couldn't save the cart"));
        return false;
    }
    return true;
}

bool cImporter::ImportTransportFile(int GroupIndex, quintptr ParentHWND, const QString& Filename,
                                    const QString& HDReference, const std::optional<HDItem>& OriginalItem) {
    const std::shared_ptr<cImporterGroup> group = ImporterGroup(GroupIndex);
    if (!group || !mStore) {
        trace(QStringLiteral("ImportTransportFile:Exit - no such group or no Playout System"));
        return false;
    }
    const QString name = FileFunctions::Instance().FileName(Filename);
    const QString database = group->StationDBName;
    emit ImportStarted(Filename, HDReference);
    const auto finish = [&](bool result) {
        emit ImportFinished(Filename, HDReference);
        return result;
    };
    if (group->TakeSnapShotBeforeImport && firstSnapshotOfFile())
        TakeSnapshot(GroupIndex, Filename);

    std::optional<HDItem> cart;
    if (database.isEmpty()) {
        trace(QStringLiteral("ImportTransportFile:Calling ImportTransportFile"));
        QString message;
        ImportRefusal refusal = ImportRefusal::None;
        if (!mStore->ImportTransportFile(ParentHWND, HDReference, Filename, &message, &refusal)) {
            trace(QStringLiteral("ImportTransportFile:The Trackvault did not take the file: ") + message);
            if (refusal != ImportRefusal::File)
                return finish(notTakenByStore(GroupIndex, Filename, HDReference, refusal, message));
            const QString notes = QStringLiteral("Could not import transport file");
            refuseIntoFailed(GroupIndex, Filename, HDReference,
                             QStringLiteral("Failed to import ") + quoted(name) +
                                 QStringLiteral(" into Cart ") + HDReference,
                             notes, notes + QStringLiteral(", file moved to 'Failed!' subfolder"));
            trace(QStringLiteral("CheckFileAgainstHD:Exit - Couldn't import Transport File"));
            return finish(false);
        }
        trace(QStringLiteral("CheckFileAgainstHD:ImportTransportFile-OK"));
        storeTroubleEnded(Filename);
        if (!finishTransportCart(*group, GroupIndex, Filename, HDReference, OriginalItem, cart))
            return finish(false);
        AddToLog(GroupIndex, QStringLiteral("Imported ") + quoted(name) + QStringLiteral(" into Cart ") +
                                 describedCart(HDReference, cartTexts(*cart)));
        SendStatusEmail(0, GroupIndex, Filename, HDReference,
                        QStringLiteral("Successfully imported transport file."));
        return finish(true);
    }

    OpenedDatabase opened(openStationDatabase(*group));
    if (!opened) {
        if (Checks().troubles.isNews(QStringLiteral("database not opened"), database)) {
            AddToLog(GroupIndex, QStringLiteral("Failed to open Station Database ") + quoted(database));
            SendStatusEmail(2, GroupIndex, Filename, HDReference,
                            QStringLiteral("Could not import transport file as could not open database ") +
                                quoted(database));
        }
        trace(QStringLiteral("CheckFileAgainstHD:Exit - Couldn't open DB"));
        return finish(false);
    }

    const QString parameters = TransportImportParameters(*group);
    trace(QStringLiteral("ImportTransportFile:Calling DBImportTransportFile"));
    const std::shared_ptr<const IDirectoryUser> user = mDirectory ? mDirectory->CurrentUser() : nullptr;
    QString error;
    int kind = 0;
    int category = 0;
    int result = opened->Importer().DBImportTransportFile(
        ParentHWND, HDReference, Filename, parameters, user.get(), kDBTransportImportFlags,
        ImportNormaliseLevel(*group), nullptr, 0, &error, &kind, &category);
    if (result & (IDBImporter::kTransportNotTaken | IDBImporter::kTransportStoreDamaged)) {
        trace(QStringLiteral("ImportTransportFile:The Trackvault did not take the file: ") + error);
        const ImportRefusal refusal =
            result & IDBImporter::kTransportStoreDamaged ? ImportRefusal::Damaged : ImportRefusal::Store;
        return finish(notTakenByStore(GroupIndex, Filename, HDReference, refusal, error));
    }
    if (result == IDBImporter::kTransportFailed) {
        const QString notes = QStringLiteral("Could not import transport file into Database - Reason:'") +
                              error + QLatin1Char('\'');
        refuseIntoFailed(GroupIndex, Filename, HDReference,
                         QStringLiteral("Failed to import ") + quoted(name) +
                             QStringLiteral(" into DB and Cart ") + HDReference,
                         notes, notes);
        trace(
            QStringLiteral("CheckFileAgainstHD:Exit - Couldn't import Transport File into Database due to ") +
            error);
        return finish(false);
    }
    if (!(result & IDBImporter::kTransportCartWritten)) {
        trace(QStringLiteral("CheckFileAgainstHD:DBImportTransportFile-OK (DB only)"));
        AddToLog(GroupIndex, QStringLiteral("Imported ") + quoted(name) + QStringLiteral(" into Database ") +
                                 quoted(database));
        SendStatusEmail(0, GroupIndex, Filename, QString(),
                        QStringLiteral("Successfully imported transport file into the Database ") +
                            quoted(database),
                        MailOutcome::DatabaseOnly);
        return finish(true);
    }

    trace(QStringLiteral("CheckFileAgainstHD:DBImportTransportFile-OK"));
    storeTroubleEnded(Filename);
    if (!finishTransportCart(*group, GroupIndex, Filename, HDReference, OriginalItem, cart))
        return finish(false);
    if (!(result & IDBImporter::kTransportInDatabase) && addCartRecord(*group, *opened, *cart))
        result |= IDBImporter::kTransportInDatabase;

    const CartTexts texts = cartTexts(*cart);
    if (!(result & IDBImporter::kTransportInDatabase)) {
        AddToLog(GroupIndex, QStringLiteral("Imported (but failed to add to database) ") + quoted(name) +
                                 QStringLiteral(" into Cart  ") + describedCart(HDReference, texts));
        SendStatusEmail(
            0, GroupIndex, Filename, HDReference,
            QStringLiteral("Successfully imported transport file onto the Trackvault but failed to add to "
                           "the database '") +
                database + QStringLiteral("'."));
    } else {
        AddToLog(GroupIndex, QStringLiteral("Imported ") + quoted(name) + QStringLiteral(" into Database ") +
                                 quoted(database) + QStringLiteral(", using Cart ") +
                                 describedCart(HDReference, texts));
        SendStatusEmail(
            0, GroupIndex, Filename, HDReference,
            QStringLiteral("Successfully imported transport file onto the Trackvault and into the "
                           "Database '") +
                database + QLatin1Char('\''));
    }
    return finish(true);
}

} // namespace cf
