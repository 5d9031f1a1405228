#pragma once

#include "engine/foldertroubles.h"
#include "platform/files/filelook.h"
#include "platform/files/fileremover.h"
#include "platform/helpers/datetimerecord.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace cf {

class cImporter;
class cImporterGroup;
class IPlayoutAudio;
struct FileLook;
struct FolderTreeListing;

// What a check touches on the window that runs it. The main window implements it; tests implement it
// headless.
class ICheckHost {
public:
    virtual ~ICheckHost() = default;

    // The busy flag: set while a check runs, so that a tick or a forced check arriving meanwhile returns.
    virtual bool IsBusy() const = 0;
    virtual void SetBusy(bool busy) = 0;
    // What the window's close handler reads: True from the start of a check to its end.
    virtual void SetCheckInProgress(bool running) = 0;
    // A close asked for during the check; the check stops early and then unloads the window.
    virtual bool UnloadRequested() const = 0;
    virtual void Unload() = 0;

    virtual void SetStatus(const QString& text) = 0;
    virtual void SetProgress(int percent) = 0;
    // Selects the group's row (1 = the first) in the group list.
    virtual void SelectGroup(int groupIndex) = 0;
    // Lets waiting window messages run.
    virtual void LetMessagesRun() = 0;
    // Hourglass on, the menus that must not be used during a check closed; and back again.
    virtual void BeginCheckDisplay() = 0;
    virtual void EndCheckDisplay() = 0;

    // The end of the last check, as the window keeps it (wall clock); not set means never.
    virtual DateTimeRecord LastCheck() const = 0;
    virtual void SetLastCheck(const DateTimeRecord& when) = 0;
    // Handed on to the import routines as their parent window.
    virtual quintptr WindowHandle() const = 0;
};

// The clock-driven loop of the engine: one check of every enabled group, either a watched folder whose files
// go with their carts to the importer's decision, or a range of carts re-checked against their own audio
// files. The interval is measured on the monotonic clock from the end of the previous check (the window's
// last-check time at the moment the checker is made counts as that end).
//
// A file held back only because it changed too recently (or because its WAVE data is still short of what its
// header declares) is looked at again on its own as soon as it can have become quiet, by a single-shot timer,
// rather than a whole interval later; so is a file that arrived in a watched folder while a walk of it (or
// such a look) ran, found by listing the folder again as the walk ends. That look is no check: the interval
// and the checks go on as they were.
class GroupChecker {
public:
    GroupChecker(cImporter& importer, IPlayoutAudio& store, ICheckHost& host);
    ~GroupChecker();
    GroupChecker(const GroupChecker&) = delete;
    GroupChecker& operator=(const GroupChecker&) = delete;

    void CheckGroups(bool ForceCheck);

    // Files waiting for their own look; for tests.
    qsizetype HeldForQuiet() const { return mHeld.size(); }
    // What deletes the sources of the imports; for tests.
    FileRemover& SourceRemover() { return mRemover; }

private:
    class Running;
    class Judging;

    // The groups of one check, in order, and the imports left waiting made durable.
    void walkGroups();
    // Runs the walk as a check runs it: what it tells counts as done, a long import lets the imports before
    // it be made durable, an error stops it with a log line, and the imports left waiting are made durable.
    template <typename Walk>
    void runWalk(Walk&& walk);
    // Has the file looked at again on its own once it can have become quiet, in quietInMs.
    void lookAgainIn(int index, const QString& file, qint64 quietInMs);
    // The look at the held files that are due; none while a check runs (it arms the timer again as it ends).
    void lookAgain();
    // The timer set for the first held file due; stopped when none is held.
    void armLookAgain();
    // False when a close was requested and the whole check must stop.
    bool checkGroup(int index);
    bool recheckWalk(int index, const cImporterGroup& group);
    void recheckCart(int index, const QString& ref);
    // False when the folder could not be walked.
    bool folderWalk(int index, const cImporterGroup& group);
    void checkFolderFile(int index, const cImporterGroup& group, const QString& file);
    // Tells in the group's log, once each, the folders of the walk that could not be read and those whose
    // names are not valid UTF-8 (which the walk cannot enter).
    void reportFolderTroubles(int index, const FolderTreeListing& tree);
    // The walk of a watched folder, which never enters a folder of the store's.
    FolderTreeListing readWatchedTree(const QString& folder) const;
    // A watched file whose name is not valid UTF-8, by its path as the file system holds it.
    void checkFileWithInvalidName(int index, const cImporterGroup& group, const QByteArray& path);
    // quiet: neither traced nor logged (a look at which cart the road would take, before taking it).
    QString chooseCart(int index, const cImporterGroup& group, const QString& file, const FileLook& look,
                       bool quiet = false);
    // False while the group being walked has other decision settings than when its walk began.
    bool memoUsable(int index) const;
    // Deletes the file or clears its archive attribute, only when it is still the file looked at before its
    // import.
    void afterImport(int index, const cImporterGroup& group, const QString& file, const QString& ref,
                     const FileLook& imported);
    // A file whose import was told but what follows it failed (its deletion, say) has only that tried again,
    // while the file and its cart are as they were; True when it was.
    bool retryAfterImport(int index, const cImporterGroup& group, const QString& file, const FileLook& look);
    // After an import: afterImport now, or, while imports wait for the store to make them durable, once it
    // has (finishImports), in the order the files were imported.
    void settleImport(int index, const QString& file, const QString& ref, const FileLook& imported);
    // Has the store make the imports waiting durable, lets their outcomes be told, then does what follows
    // each import; one that the store had to undo is told as such and its file left where it is.
    void finishImports();
    // While imports wait: makes them durable when they have waited long enough.
    void finishImportsWhenDue();
    // Judges the files of the walk put off because their cart held an import waiting to be made durable.
    void judgePostponed(int index, const cImporterGroup& group);
    void showCountdown();
    bool intervalPassed() const;
    // Runs step for one file or cart; an error is traced and logged for the group (what() names what was
    // being checked) and the walk goes on.
    template <typename What, typename Step>
    void guarded(int index, What&& what, Step&& step);

    cImporter& mImporter;
    IPlayoutAudio& mStore;
    ICheckHost& mHost;
    std::optional<qint64> mLastCheckMs;
    struct DecisionSettings;
    std::unique_ptr<DecisionSettings> mWalkSettings;
    FolderTroubles mFolderTroubles;
    struct AwaitingImport;
    std::vector<AwaitingImport> mAwaiting;
    qint64 mFirstAwaitingMs = 0;
    // Files on their carts whose deletion (or flag) failed, by group and path: what that rested on, and why.
    struct Unsettled {
        FileIdentity identity;
        QString cart;
        std::uint64_t cartStamp = 0;
        QByteArray settings;
        QString error;
    };
    static constexpr qsizetype kMaxUnsettled = 4096;
    QHash<QString, Unsettled> mUnsettled;
    // Keeps the file (by group and path) as unsettled, letting go of those gone or changed when they are
    // many.
    void rememberUnsettled(const QString& key, Unsettled unsettled);
    void forgetGoneUnsettled();
    // What followed an import (the file deleted or its flag cleared), to be told once it is done: what it
    // rested on (remembered as unsettled, with the error, should it fail) and what was told of it before.
    struct Settling {
        int index = 0;
        QString file;
        bool deleting = false;
        QString toldBefore;
        Unsettled restedOn;
    };
    void settled(const Settling& settling, bool done, const QString& error);
    // Tells the deletions done (with wait, every one asked for) in the order they were asked for.
    void tellRemovals(bool wait);
    // True while the file, or a file its import would copy beside it, waits to be deleted.
    bool removingBeside(const QString& file) const;

    // The sources deleted beside the walk, in the order asked for, until their outcome is told.
    FileRemover mRemover;
    std::deque<Settling> mRemovals;
    // Files of the walk whose cart holds an import of this walk not yet durable.
    QStringList mPostponed;
    // The store could not commit this check's imports: the rest of the check's folder walks wait for the
    // next check.
    bool mStoreRefusesCommits = false;
    // Set from such a failure until a flush succeeds: each import is made durable at once, so that a store
    // still unable to commit costs one copied file per check, not a whole walk's.
    bool mStoreTroubled = false;
    // Something of this check was done, told, or left waiting (a file held back, an import not yet durable).
    bool mCheckMoved = false;
    // Files held back only until they can have become quiet, by group and path, with the monotonic time at
    // which they can be, and the group's settings when they were held (a group edited since sees them at its
    // next check instead).
    struct Held {
        int index = 0;
        QString file;
        qint64 dueMs = 0;
        QByteArray settings;
    };
    static constexpr qsizetype kMaxHeld = 4096;
    QHash<QString, Held> mHeld;
    void lookAgainAt(int index, const cImporterGroup& group, std::vector<Held>& files);
    void lookAt(int index, const cImporterGroup& group, const std::vector<Held>& files);
    QTimer mLookAgainTimer;
    // The last listing of each watched folder, with the folder's own look just before it and the group's
    // settings then.
    struct Listing {
        QByteArray settings;
        FileIdentity folder;
        QStringList paths;
    };
    QHash<int, Listing> mListings;
    // As a walk or a look of the group ends: the files listed now that its listing had not are held for a
    // look of their own at once. The folder is listed again only when the walk imported something (which
    // takes time) or the folder itself changed, so that a walk of a folder of kept files, or of files left
    // for the next check, costs no second listing.
    void lookForArrivals(int index, const cImporterGroup& group, bool walkImported);
    // Imports made by the walks and looks so far.
    std::uint64_t mImportsMade = 0;
};

} // namespace cf
