#pragma once

#include "platform/audio/audiopeak.h"
#include "platform/audio/levelanalysis.h"
#include "platform/files/filelook.h"
#include "platform/store/backgroundflush.h"
#include "platform/store/cartdatabase.h"
#include "platform/store/emptycartindex.h"
#include "platform/store/playoutaudio.h"
#include "platform/store/storefiles.h"

#include <QDateTime>
#include <QFile>
#include <memory>
#include <vector>

namespace cf {

class StoreProgress;
class TrackvaultSettings;

// The embedded cart store: one SQLite database (kDatabaseFile) in the data folder holds the carts'
// information and the store's settings; the audio folder (kAudioFolder) beside it holds each cart's audio as
// it was imported, named by the cart number and the file's extension ("123.wav").
//
// Audio goes in under a hidden temporary name, is flushed to the disk, and its cart's row is committed with
// a note of that name before the file is renamed into place; opening the store finishes any rename a crash
// interrupted and removes temporary files that never got that far. So after a crash a cart is either its old
// self or its new self, never the new information with the old audio. The note is cleared once the rename is
// on the disk for good: by the next commit, which flushes the audio folder first, or at the store's close. A
// clean stop leaves none, a crash only those of the last commit, so an opening reads few.
//
// The audio folder may live on a share. Its mark (kAudioFolderMark), written when the store makes the folder,
// tells the store's own folder from an empty one standing in its place while the share is not connected (a
// mount point left behind). Without its folder the store neither opens (while its carts have audio) nor puts
// audio in nor clears a cart with audio, so that nothing is lost or written beside the real folder.
//
// Imports may be deferred (SetImportsDeferred): each incoming file is then copied and measured but neither
// flushed nor committed, and its cart is held in memory, readable and savable through this object;
// FlushImports flushes every incoming file and the folder once, commits all their carts in one transaction
// and renames the files into place. A crash before that leaves only incoming files, which opening removes:
// the carts are their old selves. Everything else that changes the store flushes first.
//
// One process owns a store at a time; carts are not shared with another writer.
class TrackvaultStore : public IPlayoutAudio {
public:
    static constexpr int kDefaultMaxCart = 99999;
    static constexpr const char* kDatabaseFile = "Trackvault.db";
    static constexpr const char* kAudioFolder = "Audio";
    static constexpr const char* kAudioFolderMark = ".trackvault-audio-folder";

    struct Options {
        int maxCart = kDefaultMaxCart;
        // For tests: makes the copy of incoming audio fail part-way (see CopyHooks::failWrite).
        std::function<bool(qint64 done)> failAudioWrite;
        // For tests: told of each import whose audio is measured by reading its copy back, rather than as it
        // was copied.
        std::function<void(int cart)> measuredByReadingBack;
        // For tests: the error (an errno value, 0 for none) a deferred import's flush to the disk ends with.
        std::function<int(int cart)> flushError;
    };

    // Opens the store in dataFolder, creating it when it does not exist. Throws StoreError when it cannot,
    // and when its audio folder is missing or unmarked and holds none of its carts' audio while some carts
    // have audio. An older store's folder gets its mark when it holds its carts' audio (or no cart has any).
    // Throws StoreDamaged for a damaged database, and for one that is missing, empty or without tables
    // beside what a new store would lose (carts' files in the audio folder, a log holding something).
    explicit TrackvaultStore(const QString& dataFolder);
    TrackvaultStore(const QString& dataFolder, Options options);
    ~TrackvaultStore() override;
    TrackvaultStore(const TrackvaultStore&) = delete;
    TrackvaultStore& operator=(const TrackvaultStore&) = delete;

    void setAudioSettings(IAudioSettings* settings) override { mAudioSettings = settings; }
    IAudioSettings* AudioSettings() const override { return mAudioSettings; }
    ITrackvaultSettings* Settings() override;
    QString DataFolder() const override { return mDataFolder; }

    bool IsValidCart(const QString& text) const override;
    bool IsCartInRange(const QString& cart, const QString& firstCart, const QString& lastCart) const override;
    float RangeProgress(const QString& cart, const QString& firstCart,
                        const QString& lastCart) const override;
    QString NormaliseCartReference(const QString& text) const override;
    QString NextCartReference(const QString& cart) const override;
    QString MaxCartReference(int kind = 0) const override;
    QString FindFirstEmptyCart(const QString& firstCart, int kind = 0) override;

    std::optional<HDItem> GetCartItem(const QString& cart, int mode = 3, bool option = false) override;
    int SaveCart(const QString& cart, const HDItem& item, int mode = 3, bool option1 = false,
                 bool option2 = false) override;
    QString GetAudioFilePath(const QString& cart, int mode = 0) override;
    bool ClearCart(const QString& cart, int flags = -32767, QString* message = nullptr) override;
    bool IsCartAudioGone(const QString& cart) const override;
    std::uint64_t CartChangeStamp(const QString& cart) const override;
    bool KeepSourceDigest(const QString& cart, const QByteArray& digest, qint64 size) override;

    bool ImportAudioFile(quintptr parentWindow, const QString& cart, const QString& file, int importFlags,
                         int normaliseLevel, QString* message = nullptr,
                         ImportRefusal* refusal = nullptr) override;
    bool ImportTransportFile(quintptr parentWindow, const QString& cart, const QString& file,
                             QString* message = nullptr, ImportRefusal* refusal = nullptr) override;
    bool IsIntact(QString* why = nullptr) const override;
    bool ExportCartToZip(quintptr parentWindow, const QString& cart, const QString& zipPath,
                         QString* message = nullptr) override;
    void RefreshCartLists(bool wait = true) override;
    void NoticeChangesElsewhere() override;
    void SetImportsDeferred(bool deferred) override { mDeferImports = deferred; }
    bool HasDeferredImports() const override { return !mDeferred.empty(); }
    bool IsImportDeferred(const QString& cart) const override;
    std::vector<UndoneImport> FlushImports() override;

    void AddCallback(IAudioCallback* callback) override;
    void RemoveCallback(IAudioCallback* callback) override;

    // At most this many imports wait for one flush: each holds its incoming file open.
    static constexpr std::size_t kMaxDeferredImports = 64;

    QString audioFolder() const { return mAudioFolder; }
    QString AudioFolder() const override { return mAudioFolder; }
    QStringList OwnFileNames() const override {
        return {QString::fromLatin1(kAudioFolderMark), QString::fromLatin1(kDatabaseFile)};
    }
    std::uint64_t LastChangeStamp() const override;
    int maxCart() const { return mMaxCart; }

private:
    std::optional<int> cartNumber(const QString& text) const;
    QString audioPath(int number, const QString& extension) const;
    QString temporaryAudioPath(int number, const QString& extension) const;
    void stampNow(HDItem& item) const;
    // How the database file stands before it is opened: "it is missing" or "it is empty (0 bytes)", or empty
    // when it holds something.
    static QString emptyDatabase(const QString& database);
    // A database that is missing, empty or without tables (state says which) is made a new store only where
    // nothing is lost by it. These throw StoreDamaged, saying what was found and how to start afresh: while
    // the log beside a missing or empty database holds something, and while the audio folder holds files of
    // carts.
    static void refuseThrowingAwayTheLog(const QString& database, const QString& state);
    void refuseANewStoreOverCartsFiles(const QString& database, const QString& state) const;
    // Makes sure the audio folder is the store's own (see the class comment), marking a new or older one.
    void openAudioFolder();
    bool cartsHaveAudio();
    bool folderHoldsAudioOfACart() const;
    void markAudioFolder();
    bool audioFolderReachable() const;
    // Throws StoreError while the audio folder cannot be reached.
    void requireAudioFolder() const;
    void recoverInterruptedImports();
    // True when the committed cart's incoming audio (name) still waits to be renamed into place, false when
    // it is gone. Throws StoreDamaged when it is no regular file (a link, a pipe, a folder), which is never
    // taken in, StoreError when it cannot be looked at.
    bool incomingAudioWaits(int number, const QString& name) const;
    void importAudio(int number, const QString& file, int importFlags, int normaliseLevel,
                     StoreProgress& progress);
    void importTransport(int number, const QString& file, StoreProgress& progress);
    void exportTransport(int number, const QString& zipPath, StoreProgress& progress);
    // The cart's audio files as an import found them when it began: the import replaces them only while they
    // still are what it found (an editor may save the cart's audio while a re-check copies it).
    struct AudioOnCart {
        FileLook there;    // at the path the new audio goes to
        QString otherPath; // the cart's audio of another kind, removed once the new audio is in place
        FileLook other;
    };
    AudioOnCart audioOnCart(int number, const QString& extension) const;
    // Measures the audio at tempPath (unless the copy measured it on its way: measuredInCopy) and commits it
    // as the cart's audio with the information in cart, setting what the kStoreImport flags among levelFlags
    // ask for; with unflushed (the incoming file, written but not flushed), defers the cart instead.
    void commitAudio(int number, const QString& tempPath, const QString& extension, StoredCart cart,
                     int normaliseLevel, int levelFlags, StoreProgress& progress, const AudioOnCart& found,
                     std::unique_ptr<QFile> unflushed = {},
                     std::optional<AudioMeasure> measuredInCopy = std::nullopt);
    // The levels an import looks for, as the store's settings give them.
    LevelThresholds levelThresholds() const;

    // Renames the committed cart's incoming audio into place, then removes its old audio of another kind,
    // each only while it is still what the import found. When that fails the cart is put back as it was (old:
    // its row before) and the error is answered; should putting it back fail too, that throws, and the next
    // opening finishes the rename instead.
    std::optional<StoreError> renameIntoPlace(int number, const QString& tempPath, const QString& extension,
                                              const std::optional<StoredCart>& old, const AudioOnCart& found);

    // Within a transaction that follows a flush of the audio folder: clears the incoming names of the carts
    // renamed into place before it (mRenamed), whose renames that flush made durable. False when it cleared
    // none, the folder flushed being no longer the store's own.
    bool clearRenamedNames();
    // Flushes the audio folder and clears the names left in mRenamed, as the store closes.
    void clearIncomingNames();

    // An import waiting for FlushImports.
    struct DeferredImport {
        int number = 0;
        QString tempPath;
        QString sourceFile;
        StoredCart cart; // as it is to be committed, its pendingAudio naming the incoming file
        std::unique_ptr<QFile> file;
        std::shared_ptr<BackgroundFlush::Pending> flushing; // null: flushed by the commit itself
        bool wasEmpty = false;
        std::uint64_t stamp = 0;
        AudioOnCart found;
    };
    DeferredImport* deferredFor(int number);
    const DeferredImport* deferredFor(int number) const;
    // Makes the deferred imports durable. When that fails, every one of them is undone (noted in mUndone)
    // and the error is thrown on; a rename that fails undoes that import alone.
    void flushDeferred();
    void undoDeferred(std::vector<DeferredImport>& imports, const std::exception& why);
    // The cart's row as a save of item over stored leaves it.
    StoredCart savedOver(const std::optional<StoredCart>& stored, const HDItem& item) const;
    int effectiveLevel(int normaliseLevel) const;
    // The cart's gain for audio of these levels: its peak, or with kStoreImportRmsNormalise alone its RMS
    // level, brought to level per cent of full scale, but never a peak beyond full scale; 1 (as recorded)
    // for audio with nothing above the silence threshold.
    static double normaliseGain(const LevelReport& levels, int level, int levelFlags);
    // Answers False for an import that failed with error, telling why and whose fault it was.
    static bool refused(const std::exception& error, QString* message, ImportRefusal* refusal);

    QString mDataFolder;
    QString mAudioFolder;
    QByteArray mAudioFolderMark; // the mark's path as the file system takes it
    int mMaxCart;
    Options mOptions;
    std::unique_ptr<CartDatabase> mDb;
    std::unique_ptr<TrackvaultSettings> mSettings;
    EmptyCartIndex mEmpty;
    IAudioSettings* mAudioSettings = nullptr;
    std::vector<IAudioCallback*> mCallbacks;
    bool mDeferImports = false;
    std::vector<DeferredImport> mDeferred;
    BackgroundFlush mFlusher;
    std::vector<UndoneImport> mUndone;
    // Carts renamed into place whose rows still name their incoming audio; forgotten once cleared.
    std::vector<std::pair<int, QString>> mRenamed;
};

} // namespace cf
