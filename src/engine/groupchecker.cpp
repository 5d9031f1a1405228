#include "engine/groupchecker.h"

#include "engine/checkresources.h"
#include "engine/importer.h"
#include "engine/multimediaapi.h"
#include "engine/storeoverlap.h"
#include "platform/audio/wavefile.h"
#include "platform/clock.h"
#include "platform/files/filemoves.h"
#include "platform/files/readingopen.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/store/playoutaudio.h"
#include "platform/textcodec.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"
#include "runtime/tools4common.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStringBuilder>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <utility>

namespace cf {

namespace {

void trace(const QString& text) {
    WriteDebug(text, dbmNormal);
}

// For the lines a walk traces for every file: the text is only put together when the trace is on.
template <typename MakeText>
void traceEach(MakeText&& text) {
    if (GeneralFunctions::Instance().DebugMode() != dbmOff)
        WriteDebug(text(), dbmNormal);
}

// The engine's own subfolders of a watched folder, and the cache folder of a cloud-sync client.
bool isPassedOver(const QString& file) {
    // The folder part with its closing '/', looked at in place: every file of a watched tree comes here.
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const QStringView folder = QStringView(file).left(slash + 1);
    // Each name is searched for only where its telling character occurs at all.
    if (folder.contains(QLatin1Char('!')))
        for (const char* skipped : {"/Failed!/", "/Snapshots!/"})
            if (folder.contains(QLatin1String(skipped), Qt::CaseInsensitive))
                return true;
    if (folder.contains(QLatin1String("/."), Qt::CaseSensitive) &&
        folder.contains(QLatin1String("/.dropbox.cache/"), Qt::CaseInsensitive))
        return true;
    return QStringView(file).mid(slash + 1).compare(QLatin1String(".dropbox"), Qt::CaseInsensitive) == 0;
}

bool isTakenType(const QString& file) {
    return GetAudioFileType(file) != kAudioTypeNone ||
           FileFunctions::Instance().FileExtension(file).toUpper() == QLatin1String("ZIP");
}

const QString kChangedDuringImport =
    QStringLiteral("The file changed while it was being imported; it is left for the next check");
// The file was out of sight when its deletion came (a share that dropped for a moment): it is deleted once it
// is back as it was, and not imported again.
const QString kGoneWhenDeleted = QStringLiteral("the file was gone when it was to be deleted");

// A WAVE that holds less audio than its header declares is still being written, or was cut short. It is
// held back until it has not changed for this long, so that a writer pausing between pieces is waited for;
// one that stays short is then refused by the decision.
constexpr qint64 kShortWaveQuietMs = 60'000;

// Imports a folder walk makes wait for one flush of the store together, up to this many files or this long
// since the first: a station sees the sources go and the outcomes told within about a second.
constexpr std::size_t kImportsPerFlush = 32;
constexpr qint64 kImportsFlushMs = 1000;

// A file whose import takes about half a second or more, on the road's measured pace (PCM is copied and
// digested, compressed audio also decoded): the imports waiting are made durable before it, not after.
constexpr qint64 kLongPcmImportBytes = 128LL << 20;
constexpr qint64 kLongCompressedImportBytes = 8LL << 20;

bool importTakesLong(const QString& file, qint64 size) {
    const int type = GetAudioFileType(file);
    if (type == kAudioTypeNone) // a transport file: the store makes the imports waiting durable first itself
        return false;
    return size >= (type == kAudioTypeWave ? kLongPcmImportBytes : kLongCompressedImportBytes);
}

QString cantOpenExclusively(const QString& path) {
    return "Cannot open '" + path + "' exclusively, possibly in use";
}

} // namespace

// The settings of a group that its decisions rest on: a finding remembered under other settings is not
// trusted.
struct GroupChecker::DecisionSettings {
    QString path, first, last;
    std::array<bool, 8> flags{};
    friend bool operator==(const DecisionSettings&, const DecisionSettings&) = default;

    // Compared in place: asked for every file and cart a walk remembers.
    bool sameAs(const cImporterGroup& group) const {
        return flags == std::array<bool, 8>{group.CheckCurrent,        group.CheckCurrentLastModified,
                                            group.RemoveIfDeleted,     group.ReplaceChangedLengthCarts,
                                            group.ImportNumberedFiles, group.DeleteAfterImport,
                                            group.UseArchiveBit,       group.ImportPreserveTitles} &&
               path == group.Path && first == group.StartHDRef && last == group.EndHDRef;
    }

    static DecisionSettings of(const cImporterGroup& group) {
        return {group.Path,
                group.StartHDRef,
                group.EndHDRef,
                {group.CheckCurrent, group.CheckCurrentLastModified, group.RemoveIfDeleted,
                 group.ReplaceChangedLengthCarts, group.ImportNumberedFiles, group.DeleteAfterImport,
                 group.UseArchiveBit, group.ImportPreserveTitles}};
    }
    QByteArray key() const {
        QByteArray key;
        for (const QString* text : {&path, &first, &last})
            key += text->toUtf8() + '\0';
        for (const bool flag : flags)
            key += flag ? '1' : '0';
        return key;
    }
};

// The state of the window while a check runs. Whatever way the walk ends, an error included, the busy flag,
// the menus and the pointer come back, so that no failure can leave the checker "busy" for good; only the
// close path keeps them, the window being on its way out.
class GroupChecker::Running {
public:
    Running(cImporter& importer, ICheckHost& host) : mImporter(importer), mHost(host) {
        mHost.BeginCheckDisplay();
        mHost.SetCheckInProgress(true);
        mHost.SetBusy(true);
        mImporter.setCheckRunning(true);
    }
    ~Running() {
        if (mEnded)
            return;
        mImporter.setCheckRunning(false);
        mHost.SetCheckInProgress(false);
        mHost.SetBusy(false);
        mHost.EndCheckDisplay();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // The check has ended; true when the window must now unload.
    bool end() {
        mEnded = true;
        mImporter.setCheckRunning(false);
        mHost.SetCheckInProgress(false);
        if (mHost.UnloadRequested())
            return true;
        mHost.SetProgress(100);
        mHost.SetProgress(0);
        mHost.SetBusy(false);
        mHost.EndCheckDisplay();
        return false;
    }

private:
    cImporter& mImporter;
    ICheckHost& mHost;
    bool mEnded = false;
};

// One judgment of a file: the troubles it meets are noted, and those it no longer meets have ended.
class GroupChecker::Judging {
public:
    Judging(FileTroubles& troubles, int group, const QString& file, const FileIdentity& identity)
        : mTroubles(troubles) {
        mTroubles.judging(group, file, identity);
    }
    ~Judging() { mTroubles.judged(); }
    Judging(const Judging&) = delete;
    Judging& operator=(const Judging&) = delete;

private:
    FileTroubles& mTroubles;
};

struct GroupChecker::AwaitingImport {
    int index;
    QString file;
    QString ref;
    FileLook look;
};

GroupChecker::GroupChecker(cImporter& importer, IPlayoutAudio& store, ICheckHost& host)
    : mImporter(importer), mStore(store), mHost(host) {
    mLookAgainTimer.setSingleShot(true);
    mLookAgainTimer.setTimerType(Qt::PreciseTimer);
    mLookAgainTimer.callOnTimeout([this] { lookAgain(); });
    const DateTimeRecord last = host.LastCheck();
    if (last.IsSet()) {
        const double since = DateTimeFunctions::Instance().SecondsSince(last);
        mLastCheckMs = clock().monotonicMs() - static_cast<qint64>(std::llround(since * 1000.0));
    }
}

GroupChecker::~GroupChecker() = default;

void GroupChecker::showCountdown() {
    if (!mLastCheckMs)
        return;
    const double elapsed = double(clock().monotonicMs() - *mLastCheckMs) / 1000.0;
    const double remaining = double(mImporter.CheckInterval) - elapsed;
    mHost.SetStatus(" Time until next check : " +
                    DateTimeFunctions::Instance().FormatTime(remaining, DateTimeFunctions::StyleCountdown));
}

bool GroupChecker::intervalPassed() const {
    if (!mLastCheckMs)
        return true;
    // Ticks come every second and a check ends between them: the check is due at the tick nearest the end of
    // its interval, not at the first one after it, which would add up to a whole tick to every interval (a
    // check every 2 s for an interval of 1).
    constexpr double kHalfTickSeconds = 0.5;
    const double elapsed = double(clock().monotonicMs() - *mLastCheckMs) / 1000.0;
    return static_cast<float>(elapsed + kHalfTickSeconds) >= mImporter.CheckInterval;
}

void GroupChecker::CheckGroups(bool ForceCheck) {
    trace(ForceCheck ? QStringLiteral("CheckGroups True") : QStringLiteral("CheckGroups False"));
    if (mHost.IsBusy())
        return;
    showCountdown();
    if (!ForceCheck && !intervalPassed())
        return;

    Running running(mImporter, mHost);
    walkGroups();
    if (running.end()) {
        mHost.Unload();
        return;
    }
    mHost.SetStatus(QStringLiteral(" Checking...Finished"));
    mHost.SetLastCheck(DateTimeFunctions::Instance().NowRecord());
    mLastCheckMs = clock().monotonicMs();
    armLookAgain();
}

void GroupChecker::walkGroups() {
    runWalk([this] {
        const int count = mImporter.NumberGroups();
        for (int i = 1; i <= count; ++i) {
            if (mHost.UnloadRequested() || !checkGroup(i))
                break;
        }
    });
    // What a watcher of the trace waits for to know that everything the check could do is done (a look at
    // held files alone, which lists no folder, never says so).
    if (!mCheckMoved && !mStore.HasDeferredImports())
        trace(QStringLiteral("CheckGroups:Finished - nothing done and nothing waiting"));
}

template <typename Walk>
void GroupChecker::runWalk(Walk&& walk) {
    mStoreRefusesCommits = false;
    mCheckMoved = false;
    // Every line told during the check shows that it did something.
    const QMetaObject::Connection told =
        QObject::connect(&mImporter, &cImporter::LogEventAdded,
                         [this](const QDateTime&, const QString&) { mCheckMoved = true; });
    // A long import does not keep the imports before it waiting: they are made durable while it runs.
    mImporter.setWhileStoreImports([this] {
        guarded(
            0, [] { return QStringLiteral("the imports waiting to be stored"); },
            [this] { finishImportsWhenDue(); });
    });
    // Both end with the walk, before a close that the check carried out unloads the window and the importer.
    const auto detach = qScopeGuard([&] {
        mImporter.setWhileStoreImports({});
        QObject::disconnect(told);
    });
    try {
        walk();
    } catch (const std::exception& error) {
        trace("CheckGroups:Error " + QString::fromUtf8(error.what()));
        mImporter.AddToLog(0, "Check of the groups stopped by an error: " + QString::fromUtf8(error.what()));
    }
    guarded(
        0, [] { return QStringLiteral("the imports waiting to be stored"); }, [&] { finishImports(); });
    tellRemovals(true);
}

void GroupChecker::lookAgainIn(int index, const QString& file, qint64 quietInMs) {
    const std::shared_ptr<cImporterGroup> group = mImporter.ImporterGroup(index);
    if (!group)
        return;
    QString key = QString::number(index) + QLatin1Char('\0') + file;
    // Beyond this many, the files held wait for the next check like any other.
    if (!mHeld.contains(key) && mHeld.size() >= kMaxHeld)
        return;
    // A little after the moment itself, so that the look does not come a hair too early and find it not
    // quiet yet.
    constexpr qint64 kMarginMs = 50;
    const qint64 due = clock().monotonicMs() + std::max<qint64>(quietInMs, 0) + kMarginMs;
    mHeld.insert(std::move(key), {index, file, due, DecisionSettings::of(*group).key()});
}

void GroupChecker::armLookAgain() {
    if (mHeld.isEmpty()) {
        mLookAgainTimer.stop();
        return;
    }
    qint64 first = std::numeric_limits<qint64>::max();
    for (const Held& held : std::as_const(mHeld))
        first = std::min(first, held.dueMs);
    const qint64 in = std::clamp<qint64>(first - clock().monotonicMs(), 0, std::numeric_limits<int>::max());
    mLookAgainTimer.start(static_cast<int>(in));
}

void GroupChecker::lookAgain() {
    // A check running now (its window messages let through) looks at the files itself or arms the timer
    // again as it ends: the looks never overlap, and never pile up behind one another.
    if (mHost.IsBusy() || mHost.UnloadRequested())
        return;
    // The files due, by group in the order of the groups.
    const qint64 now = clock().monotonicMs();
    std::map<int, std::vector<Held>> due;
    for (auto it = mHeld.begin(); it != mHeld.end();) {
        if (it->dueMs > now) {
            ++it;
            continue;
        }
        due[it->index].push_back(std::move(*it));
        it = mHeld.erase(it);
    }
    if (due.empty()) {
        armLookAgain();
        return;
    }
    Running running(mImporter, mHost);
    runWalk([&] {
        for (auto& [index, files] : due) {
            if (mHost.UnloadRequested())
                return;
            if (const std::shared_ptr<cImporterGroup> group = mImporter.ImporterGroup(index))
                lookAgainAt(index, *group, files);
        }
    });
    if (running.end()) {
        mHost.Unload();
        return;
    }
    armLookAgain();
}

void GroupChecker::lookAgainAt(int index, const cImporterGroup& group, std::vector<Held>& files) {
    // Only as the group was when the files were held: a group disabled or changed since meets its files at
    // its next check. Nothing of the store is ever a source.
    if (!group.Enabled || group.CheckCurrent || mImporter.WatchesTheStore(index))
        return;
    mWalkSettings = std::make_unique<DecisionSettings>(DecisionSettings::of(group));
    const QByteArray settings = mWalkSettings->key();
    std::erase_if(files, [&](const Held& held) { return held.settings != settings; });
    // A folder that has become the store's since the walk that held its files (a mount made meanwhile) gives
    // none of them; its next walk says why.
    const StoreFolders storeFolders(mStore);
    QHash<QString, bool> storeFolder;
    std::erase_if(files, [&](const Held& held) {
        const QString folder = QFileInfo(held.file).path();
        const auto known = storeFolder.constFind(folder);
        return known != storeFolder.constEnd() ? *known
                                               : *storeFolder.insert(folder, bool(storeFolders.at(folder)));
    });
    // In the order a walk of the folder meets them, so that files numbered alike go as a walk takes them.
    std::sort(files.begin(), files.end(),
              [](const Held& a, const Held& b) { return a.file.compare(b.file, Qt::CaseInsensitive) < 0; });
    const std::uint64_t importsBefore = mImportsMade;
    {
        mImporter.setImportsBatched(true);
        const auto unbatch = qScopeGuard([&] { mImporter.setImportsBatched(false); });
        lookAt(index, group, files);
    }
    const bool imported = mImportsMade != importsBefore;
    if (!mHost.UnloadRequested() && !mStoreRefusesCommits)
        guarded(
            index, [&] { return "the folder " + group.Path; },
            [&] { lookForArrivals(index, group, imported); });
}

void GroupChecker::lookAt(int index, const cImporterGroup& group, const std::vector<Held>& files) {
    for (const Held& held : files) {
        if (mHost.UnloadRequested() || mStoreRefusesCommits)
            break;
        finishImportsWhenDue();
        guarded(
            index, [&] { return "'" + held.file + "'"; }, [&] { checkFolderFile(index, group, held.file); });
    }
    while (!mPostponed.isEmpty() && !mHost.UnloadRequested() && !mStoreRefusesCommits) {
        guarded(
            index, [] { return QStringLiteral("the imports waiting to be stored"); },
            [&] { finishImports(); });
        judgePostponed(index, group);
    }
    mPostponed.clear();
}

void GroupChecker::lookForArrivals(int index, const cImporterGroup& group, bool walkImported) {
    const auto listed = mListings.find(index);
    if (listed == mListings.end())
        return;
    if (listed->settings != DecisionSettings::of(group).key()) {
        mListings.erase(listed);
        return;
    }
    tellRemovals(true);
    const FileIdentity folder = FileLook::at(group.Path).identity;
    if (!walkImported && folder == listed->folder)
        return;
    const FolderTreeListing tree = readWatchedTree(group.Path);
    const QSet<QString> before(listed->paths.cbegin(), listed->paths.cend());
    for (const QString& file : tree.paths) {
        if (!before.contains(file) && !isPassedOver(file) && isTakenType(file)) {
            traceEach([&] { return "Arrived during the walk: " + file; });
            lookAgainIn(index, file, 0);
        }
    }
    listed->folder = folder;
    listed->paths = tree.paths;
}

bool GroupChecker::checkGroup(int index) {
    mHost.SelectGroup(index);
    mHost.SetProgress(0);
    trace("Check Group " + QString::number(index));
    // Groups are not removed while a check runs; one that is gone all the same is passed over.
    const std::shared_ptr<cImporterGroup> group = mImporter.ImporterGroup(index);
    if (!group || !group->Enabled)
        return true;
    mHost.SetStatus(" Checking " + ShownName(group->GroupName));
    // Another program may have written the store since: what is remembered of its carts must not outlive
    // that.
    mStore.NoticeChangesElsewhere();
    SettledMemo& settled = mImporter.Checks().settled;
    mWalkSettings = std::make_unique<DecisionSettings>(DecisionSettings::of(*group));
    settled.beginWalk(index, mWalkSettings->key());
    if (group->CheckCurrent) {
        if (!recheckWalk(index, *group))
            return false;
    } else {
        // Nothing of the store is ever a source.
        if (mImporter.WatchesTheStore(index))
            return true;
        bool walked = false;
        const std::uint64_t importsBefore = mImportsMade;
        // The files a walk imports are made durable together, and their sources deleted once they are.
        mImporter.setImportsBatched(true);
        guarded(
            index, [&] { return "the folder " + group->Path; }, [&] { walked = folderWalk(index, *group); });
        mImporter.setImportsBatched(false);
        guarded(
            index, [] { return QStringLiteral("the imports waiting to be stored"); },
            [&] { finishImports(); });
        // A group's walk ends with its sources' deletions done and told: no listing that follows meets one
        // still under way.
        tellRemovals(true);
        const bool imported = mImportsMade != importsBefore;
        // A walk cut short by a close met only some of the folder: what it remembers of the rest stays.
        if (mHost.UnloadRequested())
            return false;
        if (!walked)
            return true;
        if (!mStoreRefusesCommits)
            guarded(
                index, [&] { return "the folder " + group->Path; },
                [&] { lookForArrivals(index, *group, imported); });
    }
    settled.endWalk(index);
    mImporter.Checks().troubles.endWalk(index);
    return true;
}

bool GroupChecker::memoUsable(int index) const {
    // The walk lets window messages run, and a group edited meanwhile is judged afresh.
    const std::shared_ptr<cImporterGroup> group = mImporter.ImporterGroup(index);
    return group && mWalkSettings && mWalkSettings->sameAs(*group);
}

template <typename What, typename Step>
void GroupChecker::guarded(int index, What&& what, Step&& step) {
    QString error;
    try {
        step();
        return;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    const QString checked = what();
    trace("CheckGroups:Error while checking " + checked + ": " + error);
    mImporter.AddToLog(index, "Couldn't check " + checked + " Error: " + error);
}

bool GroupChecker::recheckWalk(int index, const cImporterGroup& group) {
    const GeneralFunctions& general = GeneralFunctions::Instance();
    QString ref = mStore.NormaliseCartReference(group.StartHDRef);
    while (mStore.IsCartInRange(ref, group.StartHDRef, group.EndHDRef)) {
        if (mHost.UnloadRequested())
            return false;
        mHost.SetProgress(static_cast<int>(mStore.RangeProgress(ref, group.StartHDRef, group.EndHDRef)));
        if (std::fmod(general.RoundHalfEven(general.Val(ref)), 10.0) == 1.0) {
            mHost.LetMessagesRun();
            mHost.SetStatus(" Checking " + ShownName(group.GroupName) + " (Cart " + ref + ")");
        }
        guarded(
            index, [&] { return "Cart " + ref; }, [&] { recheckCart(index, ref); });
        ref = mStore.NextCartReference(ref);
    }
    return true;
}

void GroupChecker::recheckCart(int index, const QString& ref) {
    const QString path = mStore.GetAudioFilePath(ref, 0);
    CheckResources& checks = mImporter.Checks();
    const FileLook look = FileLook::at(path);
    // A link's own look says nothing of the file it leads to, so only a file seen as it is (or its absence)
    // is worth remembering.
    const bool memorable = !look.exists || look.isRegularFile;
    const bool useMemo = memorable && memoUsable(index);
    SettledMemo::Finding now{look.identity, QString(), mStore.CartChangeStamp(ref)};
    if (useMemo && checks.settled.holds(index, ref, now))
        return;
    checks.settled.forget(index, ref);
    // Something other than a file where the cart's audio belongs (a named pipe, put there by hand) is never
    // opened, which could wait for ever, nor taken for missing audio, which would clear the cart: it is told,
    // once while it stays, and the cart left as it is.
    if (look.exists && !look.isRegularFile && !look.isSymLink) {
        const Judging judging(checks.troubles, index, path, look.identity);
        const QString kind = NonFileKind(look.mode);
        if (checks.troubles.isNews(QStringLiteral("not a file"), kind))
            mImporter.AddToLog(index, "Passed over Cart " + ref + ": its audio file \"" + path + "\" is " +
                                          kind + ", not a file; the cart was left as it is");
        return;
    }
    // A missing file still goes to the decision, which may clear the cart.
    if (look.isSymLink ? FileFunctions::Instance().FileExists(path) : look.isRegularFile) {
        if (checks.probe.IsHeldByAnotherProgram(path)) {
            mCheckMoved = true;
            trace(cantOpenExclusively(path));
            return;
        }
        checks.justFoundFree = path;
    }
    // Whatever way the decision ends, the notes are not left for another cart.
    const std::unique_ptr<CheckResources, void (*)(CheckResources*)> forget(&checks, [](CheckResources* c) {
        c->justFoundFree.clear();
        c->decisionSettled = false;
    });
    checks.decisionSettled = false;
    const Judging judging(checks.troubles, index, path, look.identity);
    const WaveHeaderMemo header(path);
    mImporter.CheckFileAgainstHD(index, mHost.WindowHandle(), path, ref);
    if (checks.decisionSettled && useMemo)
        checks.settled.remember(index, ref, std::move(now));
}

bool GroupChecker::folderWalk(int index, const cImporterGroup& group) {
    trace("Check Folder exists " + group.Path);
    if (!FileFunctions::Instance().FolderExists(group.Path)) {
        // Said at every check, so that the log shows the folder still missing (a share still offline) and,
        // by the lines stopping, that it is back.
        mImporter.AddToLog(index,
                           "Couldn't find directory \"" + group.Path.trimmed() + "\" to check for new files");
        return false;
    }
    const FileIdentity folder = FileLook::at(group.Path).identity;
    trace(QStringLiteral("Reading Folder Tree"));
    const FolderTreeListing tree = readWatchedTree(group.Path);
    mListings.insert(index, {mWalkSettings->key(), folder, tree.paths});
    reportFolderTroubles(index, tree);
    const QStringList& files = tree.paths;
    trace("Reading Folder Tree Ok - " +
          (IsArrayEmpty(files) ? QStringLiteral("None") : QStringLiteral("Found Files")));
    const auto stopped = [&] {
        // A close (a stop of the service, say) ends the check after the file in hand, however many wait.
        if (mHost.UnloadRequested())
            return true;
        if (mStoreRefusesCommits) {
            // The files would only be copied to be undone again: they wait for the next check.
            mCheckMoved = true;
            traceEach([] {
                return QStringLiteral("The Trackvault could not store the imports of this check: the files "
                                      "left are checked at the next check");
            });
        }
        return mStoreRefusesCommits;
    };
    for (const QString& file : files) {
        if (stopped())
            return !mStoreRefusesCommits; // a walk cut short by the store remembers nothing of the rest
        // Imports kept waiting by a long file after them are not kept waiting longer.
        finishImportsWhenDue();
        if (!mPostponed.isEmpty() && mAwaiting.empty() && !mStore.HasDeferredImports())
            judgePostponed(index, group);
        guarded(
            index, [&] { return "'" + file + "'"; }, [&] { checkFolderFile(index, group, file); });
    }
    while (!mPostponed.isEmpty() && !stopped()) {
        guarded(
            index, [] { return QStringLiteral("the imports waiting to be stored"); },
            [&] { finishImports(); });
        judgePostponed(index, group);
    }
    mPostponed.clear();
    for (const FolderTreeListing::RawEntry& entry : tree.undecodable) {
        if (stopped())
            return !mStoreRefusesCommits; // a walk cut short by the store remembers nothing of the rest
        if (!entry.isFolder)
            guarded(
                index, [&] { return "'" + shownPath(entry.path) + "'"; },
                [&] { checkFileWithInvalidName(index, group, entry.path); });
    }
    return true;
}

void GroupChecker::judgePostponed(int index, const cImporterGroup& group) {
    for (const QString& file : std::exchange(mPostponed, {})) {
        if (mHost.UnloadRequested() || mStoreRefusesCommits)
            return;
        guarded(
            index, [&] { return "'" + file + "'"; }, [&] { checkFolderFile(index, group, file); });
    }
}

FolderTreeListing GroupChecker::readWatchedTree(const QString& folder) const {
    // Nothing of the store is ever a source, whatever path leads into it: each folder the walk enters is
    // known by what the file system says it is and by the files it holds.
    const StoreFolders storeFolders(mStore);
    return ReadFolderTree(folder, QStringLiteral("*.*"), false,
                          [&](const QString&, const FileFunctions::FolderListing& listing) {
                              return storeFolders.of(listing).described(QLatin1Char('"'));
                          });
}

void GroupChecker::reportFolderTroubles(int index, const FolderTreeListing& tree) {
    // Places that are passed over anyway (the engine's own subfolders, a sync client's cache) are not worth
    // a line.
    const auto passedOver = [](const QString& folder) { return isPassedOver(folder + QStringLiteral("/.")); };
    std::vector<QByteArray> unread;
    for (const FolderTreeListing::Unreadable& folder : tree.unreadable) {
        const QByteArray place = QFile::encodeName(folder.folder);
        unread.push_back(place);
        if (!passedOver(folder.folder) && mFolderTroubles.meet(index, place))
            mImporter.AddToLog(index, "Couldn't read the folder \"" + folder.folder +
                                          "\" to check for new files: " + folder.error);
    }
    for (const FolderTreeListing::RawEntry& entry : tree.undecodable) {
        if (!entry.isFolder)
            continue;
        unread.push_back(entry.path);
        const QString shown = shownPath(entry.path);
        if (!passedOver(shown) && mFolderTroubles.meet(index, entry.path))
            mImporter.AddToLog(index,
                               "Couldn't read the folder \"" + shown +
                                   "\" to check for new files: its name is not valid UTF-8 (shown read "
                                   "as Windows-1252); give it a new name to have its files imported");
    }
    for (const QString& link : tree.links) {
        if (!passedOver(QFileInfo(link).path()) && mFolderTroubles.meet(index, QFile::encodeName(link)))
            mImporter.AddToLog(index, "Passed over the link \"" + link +
                                          "\": links in a watched folder are never followed; put the file "
                                          "or folder itself there to have it imported");
    }
    for (const FolderTreeListing::NonFile& entry : tree.nonFiles) {
        if (!passedOver(QFileInfo(entry.path).path()) && isTakenType(entry.path) &&
            mFolderTroubles.meet(index, QFile::encodeName(entry.path)))
            mImporter.AddToLog(index, "Passed over \"" + entry.path + "\": it is " + entry.kind +
                                          ", not a file, and is never imported");
    }
    // Its files are the store's own: nothing of them is ever taken, and the walk says so once.
    for (const FolderTreeListing::Refused& folder : tree.refused) {
        const QByteArray place = QFile::encodeName(folder.folder);
        unread.push_back(place);
        if (mFolderTroubles.meet(index, place))
            mImporter.AddToLog(index, "Passed over the folder \"" + folder.folder + "\": it " + folder.why +
                                          ", whose files are never imported");
    }
    mFolderTroubles.endWalk(index, unread);
}

void GroupChecker::checkFileWithInvalidName(int index, const cImporterGroup& group, const QByteArray& path) {
    const QString shown = shownPath(path);
    traceEach([&] { return "Found File " + shown; });
    // Passed over by the same rules as every file: its folder and its extension are plain text.
    if (isPassedOver(shown) || !isTakenType(shown))
        return;
    const FileLook look = FileLook::atRaw(path);
    if (!look.isRegularFile)
        return;
    // Still being copied in: it is refused once it is whole, so that Failed! gets all of it.
    if (!mImporter.Checks().probe.CanOpenExclusivelyRaw(path)) {
        mCheckMoved = true;
        trace(cantOpenExclusively(shown));
        return;
    }
    mHost.SetStatus(" Checking " + ShownName(group.GroupName) + " (" +
                    FileFunctions::Instance().FileName(shown) + ")");
    const Judging judging(mImporter.Checks().troubles, index, QString::fromLatin1(path.toHex()),
                          look.identity);
    mImporter.RefuseFileWithInvalidName(index, path);
}

void GroupChecker::checkFolderFile(int index, const cImporterGroup& group, const QString& file) {
    traceEach([&] { return "Found File " + file; });
    if (isPassedOver(file) || !isTakenType(file))
        return;
    // The deletions done are told as they are; one of this file, or of a file its import would copy beside
    // it, is waited for.
    if (!mRemovals.empty())
        tellRemovals(removingBeside(file));
    // The listing passes links over; a file replaced by a link since is passed over too, so that a watched
    // folder never reaches outside itself.
    const FileLook look = FileLook::at(file);
    if (!look.isRegularFile)
        return;
    CheckResources& checks = mImporter.Checks();
    const auto showFile = [&] {
        const QStringView name = QStringView(file).mid(file.lastIndexOf(QLatin1Char('/')) + 1);
        mHost.SetStatus(QStringLiteral(" Checking ") % ShownName(group.GroupName) % QStringLiteral(" (") %
                        name % QLatin1Char(')'));
    };
    const auto inRange = [&](const QString& ref) {
        return mStore.IsValidCart(ref) && mStore.IsCartInRange(ref, group.StartHDRef, group.EndHDRef);
    };

    // A file found needing nothing at an earlier check and unchanged since is judged again only if its cart
    // or the right to edit it changed; a file that needs nothing is left alone whoever has it open. The cart
    // is chosen quietly here: anything worth a log line sends the file down the whole road, which says it.
    const bool useMemo = memoUsable(index);
    if (const SettledMemo::Finding* settled =
            useMemo ? checks.settled.recall(index, file, look.identity) : nullptr) {
        const QString ref = chooseCart(index, group, file, look, true);
        if (ref == settled->cart && inRange(ref) && settled->cartStamp == mStore.CartChangeStamp(ref) &&
            CanEditCart(ref)) {
            showFile();
            traceEach([&] { return "Unchanged since it was last found needing nothing: " + file; });
            return;
        }
        checks.settled.forget(index, file);
    }

    // Looked at now: a look of its own that was due for it is no longer needed.
    if (!mHeld.isEmpty())
        mHeld.remove(QString::number(index) + QLatin1Char('\0') + file);
    traceEach([] { return QStringLiteral("Check can open exclusively?"); });
    qint64 quietInMs = -1;
    // A WAVE's header is read on the probe's own opening of the file, not on one more.
    const bool wave = GetAudioFileType(file) == kAudioTypeWave;
    ExclusiveOpenProbe::Head head;
    if (!checks.probe.CanOpenExclusively(file, nullptr, &quietInMs, wave ? &head : nullptr)) {
        mCheckMoved = true;
        trace(cantOpenExclusively(file));
        // Only changed too recently: looked at again once it can be quiet. A file some program holds open is
        // met again at the next check.
        if (quietInMs >= 0)
            lookAgainIn(index, file, quietInMs);
        return;
    }
    // From here the file is judged as it is now: its WAVE header is walked once for every question about it.
    const WaveHeaderMemo header(file, std::move(head.bytes), head.size);
    if (wave && waveDataIsShort(file)) {
        if (const qint64 unchangedMs = checks.probe.UnchangedForMs(file); unchangedMs < kShortWaveQuietMs) {
            mCheckMoved = true;
            trace("'" + file + "' holds less audio than its header declares, possibly still being copied in");
            // Its writer may add the rest at any moment, or never: looked at again after waits that double
            // from the quiet time, until it has been unchanged long enough to be refused.
            lookAgainIn(index, file,
                        std::min(kShortWaveQuietMs - unchangedMs,
                                 std::max(ExclusiveOpenProbe::kSettleMs, unchangedMs)));
            return;
        }
    }
    showFile();
    // A file whose import was told but which could not be deleted (or flagged) is not imported again: only
    // what follows its import is tried again.
    if (retryAfterImport(index, group, file, look))
        return;
    const Judging judging(checks.troubles, index, file, look.identity);
    const QString ref = chooseCart(index, group, file, look);
    traceEach([&] { return "Checking if " + ref + " is valid HD Reference"; });
    if (!inRange(ref))
        return;
    // Another file of this walk went onto the cart and waits to be made durable (12 Promo.wav before
    // 12 Promo.mp3): this one is judged against the cart once it is, and the walk goes on meanwhile.
    if (mStore.IsImportDeferred(ref)) {
        mCheckMoved = true;
        trace("'" + file + "' is judged once the import onto Cart " + ref + " before it is stored");
        mPostponed << file;
        return;
    }
    // The imports waiting are made durable before one that will take long, rather than after it.
    if ((!mAwaiting.empty() || mStore.HasDeferredImports()) && importTakesLong(file, look.identity.size))
        finishImports();
    SettledMemo::Finding now{look.identity, ref, mStore.CartChangeStamp(ref)};
    const std::unique_ptr<bool, void (*)(bool*)> forget(&checks.decisionSettled,
                                                        [](bool* settled) { *settled = false; });
    checks.decisionSettled = false;
    if (mImporter.CheckFileAgainstHD(index, mHost.WindowHandle(), file, ref)) {
        mCheckMoved = true;
        ++mImportsMade;
        settleImport(index, file, ref, look);
    } else if (checks.decisionSettled && useMemo)
        checks.settled.remember(index, file, std::move(now));
}

QString GroupChecker::chooseCart(int index, const cImporterGroup& group, const QString& file,
                                 const FileLook& look, bool quiet) {
    const auto complain = [&](const QString& traced, const QString& logged) {
        if (quiet)
            return;
        trace(traced);
        // Said once while the file stays as it is: a file that never gets a cart is met at every check.
        if (mImporter.Checks().troubles.isNews(QStringLiteral("no cart"), logged))
            mImporter.AddToLog(index, logged);
    };
    QString ref;
    if (group.ImportNumberedFiles) {
        const QString title = FileFunctions::Instance().FileTitle(file).trimmed();
        if (FilterCharacters(title.left(1), 1, QString()).isEmpty())
            return ref;
        ref = GeneralFunctions::Instance().ExtractField(FilterCharacters(title, 1, QStringLiteral(" ")), 1,
                                                        QStringLiteral(" "));
        if (ref.isEmpty() || !mStore.IsCartInRange(ref, group.StartHDRef, group.EndHDRef))
            complain("Couldn't find a valid HD Reference at the start of the filename '" + file + "'",
                     "Couldn't find a valid Cart Number at the start of the filename '" + file + "'");
        return ref;
    }
    // A file already on a cart of the range is judged against that cart: one that stays where it is (neither
    // deleted nor flagged) is not imported again onto the next empty cart at every check, and one kept back
    // because its station database was out of reach is finished on the cart it already went to.
    ref = mImporter.FindCartOfSourceFile(index, file, &look);
    if (!ref.isEmpty()) {
        if (!quiet)
            traceEach([&] { return "Found the cart imported from this file=" + ref; });
        return ref;
    }
    if (!quiet)
        trace(QStringLiteral("HDRef not found, finding first empty."));
    ref = mStore.FindFirstEmptyCart(group.StartHDRef, 0);
    if (!quiet)
        trace("Found first empty=" + ref);
    if (ref.isEmpty() || !mStore.IsCartInRange(ref, group.StartHDRef, group.EndHDRef)) {
        const QString text = "Couldn't find an empty cart to import '" + file + "'";
        complain(text, text);
    }
    return ref;
}

void GroupChecker::settleImport(int index, const QString& file, const QString& ref,
                                const FileLook& imported) {
    if (mAwaiting.empty() && !mStore.HasDeferredImports()) {
        if (const std::shared_ptr<cImporterGroup> group = mImporter.ImporterGroup(index))
            afterImport(index, *group, file, ref, imported);
        return;
    }
    const qint64 now = clock().monotonicMs();
    if (mAwaiting.empty())
        mFirstAwaitingMs = now;
    mAwaiting.push_back({index, file, ref, imported});
    if (mAwaiting.size() >= kImportsPerFlush || now - mFirstAwaitingMs >= kImportsFlushMs || mStoreTroubled)
        finishImports();
}

void GroupChecker::finishImportsWhenDue() {
    if (!mAwaiting.empty() && clock().monotonicMs() - mFirstAwaitingMs >= kImportsFlushMs)
        finishImports();
}

void GroupChecker::finishImports() {
    // What followed the imports before is told before these are.
    tellRemovals(true);
    const std::vector<UndoneImport> undone = mImporter.SettleDeferredImports();
    const bool commitFailed =
        std::any_of(undone.begin(), undone.end(), [](const UndoneImport& u) { return u.commitFailed; });
    if (commitFailed) {
        mStoreRefusesCommits = true;
        mStoreTroubled = true;
    }
    const std::vector<AwaitingImport> awaiting = std::exchange(mAwaiting, {});
    for (const AwaitingImport& a : awaiting) {
        const bool wasUndone = std::any_of(undone.begin(), undone.end(), [&](const UndoneImport& u) {
            return u.file == a.file && u.cart == a.ref;
        });
        if (wasUndone)
            continue;
        if (!commitFailed)
            mStoreTroubled = false;
        if (const std::shared_ptr<cImporterGroup> group = mImporter.ImporterGroup(a.index))
            guarded(
                a.index, [&] { return "'" + a.file + "'"; },
                [&] { afterImport(a.index, *group, a.file, a.ref, a.look); });
    }
}

void GroupChecker::afterImport(int index, const cImporterGroup& group, const QString& file,
                               const QString& ref, const FileLook& imported) {
    const bool deleting = group.DeleteAfterImport && !group.CheckCurrent;
    if (!deleting && !group.UseArchiveBit)
        return;
    const QString key = QString::number(index) + QLatin1Char('\0') + file;
    const auto unsettled = mUnsettled.constFind(key);
    const QString toldBefore = unsettled == mUnsettled.constEnd() ? QString() : unsettled->error;
    mUnsettled.remove(key);
    Unsettled restedOn{
        imported.identity, ref, mStore.CartChangeStamp(ref), DecisionSettings::of(group).key(), {}};
    // The cart must really be on the disk before its source goes: a store whose database was damaged
    // behind its back answers from memory what it no longer holds.
    QString damage;
    if (!mStore.IsIntact(&damage)) {
        const QString why = "the Trackvault is damaged (" + damage + "), the file was left where it is";
        // The next checks try again only what follows the import, which stays refused: the import is
        // neither finished again nor told again.
        restedOn.error = why;
        rememberUnsettled(key, std::move(restedOn));
        if (!mImporter.FirstNewsOfStoreTrouble(file, ImportRefusal::Damaged))
            return;
        mImporter.AddToLog(index, (deleting ? "Couldn't delete '" : "Couldn't clear Archive flag on '") +
                                      file + "' Error: " + why);
        mImporter.SendStatusEmail(1, index, file, ref,
                                  "The Trackvault is damaged (" + damage + "), the file was left where it is",
                                  cImporter::MailOutcome::StoreDamaged);
        return;
    }
    Settling settling{index, file, deleting, toldBefore, std::move(restedOn)};
    if (deleting) {
        // Deleted beside what follows, and told once it is done; a file replaced or written to while it was
        // imported is not the one on the cart, and is left for the next check, which judges it afresh.
        mRemover.remove(file, imported.identity);
        mRemovals.push_back(std::move(settling));
        return;
    }
    QString error;
    const bool done = mImporter.Checks().archive.ClearIfUnchanged(file, imported.identity, &error);
    settled(settling, done, error);
}

void GroupChecker::settled(const Settling& settling, bool done, const QString& error) {
    const int index = settling.index;
    const QString& file = settling.file;
    if (done) {
        mImporter.AddToLog(
            index, (settling.deleting ? "Successfully deleted '" : "Successfully cleared Archive flag '") +
                       file + "'");
        return;
    }
    // The file stays on its cart: the next checks try again what follows the import, telling nothing more
    // while it fails for the same reason.
    // Nothing is told of a file gone from sight: it may never come back, and once back it is only deleted. A
    // trouble told before it went stays told.
    const bool gone = error == kGoneWhenDeleted;
    if (error != kChangedDuringImport) {
        Unsettled unsettled = settling.restedOn;
        unsettled.error = gone ? settling.toldBefore : error;
        rememberUnsettled(QString::number(index) + QLatin1Char('\0') + file, std::move(unsettled));
    }
    if (gone || error == settling.toldBefore) {
        trace("'" + file + "' still cannot be " + (settling.deleting ? "deleted: " : "flagged: ") + error);
        return;
    }
    mImporter.AddToLog(index, (settling.deleting ? "Couldn't delete '" : "Couldn't clear Archive flag on '") +
                                  file + "' Error: " + error);
}

void GroupChecker::tellRemovals(bool wait) {
    if (mRemovals.empty())
        return;
    for (FileRemover::Done& done : mRemover.take(wait)) {
        const Settling settling = std::move(mRemovals.front());
        mRemovals.pop_front();
        guarded(
            settling.index, [&] { return "'" + settling.file + "'"; },
            [&] {
                settled(settling, done.outcome == FileRemover::Outcome::Deleted, [&] {
                    switch (done.outcome) {
                    case FileRemover::Outcome::Changed:
                        return kChangedDuringImport;
                    case FileRemover::Outcome::Gone:
                        return kGoneWhenDeleted;
                    default:
                        return done.error;
                    }
                }());
            });
    }
}

bool GroupChecker::removingBeside(const QString& file) const {
    // A file's import also copies its siblings, the files of its folder named as it is up to the extension
    // ("12 Promo.wav" beside "12 Promo.mp3"): any of them still to be deleted is waited for, as is the file.
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QStringView stem = QStringView(file).left(dot > slash ? dot + 1 : file.size());
    return std::any_of(mRemovals.begin(), mRemovals.end(), [&](const Settling& removal) {
        return removal.file.size() >= stem.size() &&
               QStringView(removal.file).left(stem.size()).compare(stem, Qt::CaseInsensitive) == 0 &&
               removal.file.lastIndexOf(QLatin1Char('/')) == slash;
    });
}

bool GroupChecker::retryAfterImport(int index, const cImporterGroup& group, const QString& file,
                                    const FileLook& look) {
    const auto unsettled = mUnsettled.constFind(QString::number(index) + QLatin1Char('\0') + file);
    if (unsettled == mUnsettled.constEnd())
        return false;
    // Only while the file and its cart are both as they were when the import was told: the cart still holds
    // this file, under the group's settings of then.
    const Unsettled u = *unsettled;
    if (u.identity != look.identity || u.cartStamp == 0 || u.cartStamp != mStore.CartChangeStamp(u.cart) ||
        u.settings != DecisionSettings::of(group).key()) {
        mUnsettled.erase(unsettled);
        return false;
    }
    afterImport(index, group, file, u.cart, look);
    return true;
}

void GroupChecker::rememberUnsettled(const QString& key, Unsettled unsettled) {
    if (mUnsettled.size() >= kMaxUnsettled)
        forgetGoneUnsettled();
    mUnsettled.insert(key, std::move(unsettled));
}

void GroupChecker::forgetGoneUnsettled() {
    for (auto it = mUnsettled.begin(); it != mUnsettled.end();) {
        const QString file = it.key().section(QLatin1Char('\0'), 1);
        if (FileLook::at(file).identity != it->identity)
            it = mUnsettled.erase(it);
        else
            ++it;
    }
}

} // namespace cf
