#pragma once

#include "engine/email.h"
#include "engine/importereditors.h"
#include "engine/importergroup.h"
#include "engine/sourcecartindex.h"
#include "platform/files/filelook.h"
#include "platform/mail/mailsender.h"
#include "platform/store/audiocallback.h"
#include "platform/store/playoutaudio.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cf {

class IDirectory;
class IniFile;
class IStationDatabase;
class IPlayoutAudio;
class IPlayoutGeneral;
struct CheckResources;

// The importer: owns the import groups of the chosen profile, holds the importer-wide settings (kept in
// Importer.ini in the profile's tool folder), opens the editors, and funnels every user-visible line of the
// engine through AddToLog into the group's history, the window and the application log. Its seven signals
// are the engine's only way back to the window; connect them with Qt::DirectConnection, so that a handler
// runs before the raising call returns.
//
// The cart store, the tool folder and the editors are handed in; the store must outlive the importer. Start()
// registers the importer as the store's progress callback; ShutDown(), called by the window before it is torn
// down, unregisters it and writes the closing line.
class cImporter : public QObject, public IAudioCallback {
    Q_OBJECT

public:
    // The key that the stored SMTP password has always been scrambled with.
    static constexpr int kDefaultPasswordScrambleKey = -1;

    // store may be null (no progress callback is registered then); toolProfileFolder holds Importer.ini.
    cImporter(IPlayoutAudio* store, QString toolProfileFolder, IImporterEditors* editors = nullptr,
              QObject* parent = nullptr);
    ~cImporter() override;
    cImporter(const cImporter&) = delete;
    cImporter& operator=(const cImporter&) = delete;

    void setEditors(IImporterEditors* editors) { mEditors = editors; }
    // Stations that scrambled their stored password with another key set it here before ReadSettings.
    void setPasswordScrambleKey(int key) { mPasswordScrambleKey = key; }
    int passwordScrambleKey() const { return mPasswordScrambleKey; }

    // Registers the importer with the cart store for its progress reports.
    void Start();
    // Drops the groups, unregisters from the cart store and logs "Importer Closing". Once only; call it while
    // the window still handles the signals.
    void ShutDown();

    // Seconds between automatic checks of all groups; 0 until the settings are read.
    float CheckInterval = 0;
    bool MinimiseToSysTray = false;

    // Reads Importer.ini (a missing file reads as defaults). False for an empty profile, or when the file
    // exists but cannot be read: then no group is loaded.
    bool ReadSettings(const QString& Profile);
    // Rewrites Importer.ini from the fields in memory, keeping every other line of it. An empty profile means
    // the one last read. The file is only ever written from settings read from it: until a read has
    // succeeded, writing is refused, so defaults never overwrite a station's groups. False (and a log line)
    // when the file was not written.
    bool WriteSettings(const QString& Profile);
    const QString& SettingsFile() const { return mSettingsFile; }
    const QString& ProfileName() const { return mProfileName; }

    // Edits the importer-wide settings; True and the file rewritten on OK.
    bool DisplaySettings();

    // The live group at Index (1 to NumberGroups); null outside that range. The group stays valid for its
    // holder even if it is removed meanwhile.
    std::shared_ptr<cImporterGroup> ImporterGroup(int Index) const;
    int NumberGroups() const { return static_cast<int>(mGroups.size()); }
    // Removes the group (later groups move down one) and rewrites the file; False outside 1 to NumberGroups
    // or while a check runs.
    bool RemoveGroup(int Index);
    // Opens the group editor on the live group; True and the file rewritten on OK. False outside 1 to
    // NumberGroups or while a check runs.
    bool DisplayGroup(int Index);
    // Opens the group editor on a new group, keeps it on OK, and rewrites the file either way. The new
    // group's number, or 0 when cancelled (or while a check runs).
    int AddGroup();

    // While a check walks the groups by number, groups are neither added nor removed nor edited, so that the
    // numbers the walk uses stay put.
    void setCheckRunning(bool running) { mCheckRunning = running; }
    // Set by the checker for a folder walk: the audio files it imports (into no station database) are
    // deferred in the store, to be made durable together (IPlayoutAudio::FlushImports).
    void setImportsBatched(bool batched) { mImportsBatched = batched; }
    // Has the store make the deferred imports durable, then tells what waited for that: the line and mail
    // of each import it made durable, in the order of the imports, and, once per file while the store's
    // trouble lasts, each import it had to undo (whose own outcome is then never told). Answers the undone
    // imports. Only what tells of an import's success waits for this; everything else is told at once.
    std::vector<UndoneImport> SettleDeferredImports();
    // Called at each step of the store's progress while it copies and measures an audio file (never
    // re-entered): the checker makes the imports that have waited long enough durable there, so that a long
    // import does not keep the ones before it waiting.
    void setWhileStoreImports(std::function<void()> step) { mWhileStoreImports = std::move(step); }
    bool CheckRunning() const { return mCheckRunning; }

    bool SMTPEmailEnabled() const { return mSMTPEmailEnabled; }
    void setSMTPEmailEnabled(bool enabled) { mSMTPEmailEnabled = enabled; }
    const QString& SMTPServerAddress() const { return mSMTPServerAddress; }
    void setSMTPServerAddress(const QString& address) { mSMTPServerAddress = address; }
    // Empty: no SMTP log-in.
    const QString& SMTPLoginName() const { return mSMTPLoginName; }
    void setSMTPLoginName(const QString& name) { mSMTPLoginName = name; }
    // The password as typed; it is kept scrambled in the file and never written to a log or the trace.
    const QString& SMTPPassword() const { return mSMTPPassword; }
    void setSMTPPassword(const QString& password) { mSMTPPassword = password; }
    // A relay on the station's own network that takes a login without encryption; off unless the station
    // says so (a warning line in the log at each start while it is on).
    bool SMTPAllowPlainLogin() const { return mSMTPAllowPlainLogin; }
    void setSMTPAllowPlainLogin(bool allow) { mSMTPAllowPlainLogin = allow; }
    // The relay's own certificate to trust: a PEM file or its SHA-256 fingerprint; empty: the system's
    // authorities.
    const QString& SMTPTrustedCertificate() const { return mSMTPTrustedCertificate; }
    void setSMTPTrustedCertificate(const QString& certificate) { mSMTPTrustedCertificate = certificate; }

    // One user-visible line: a group's (GroupIndex 1 to NumberGroups) joins its history bare and goes to the
    // window and the application log as "GRP:n:" + text; the importer's own (0) goes there unprefixed.
    // Control characters become "?", so a file or group name can never make a line of its own.
    void AddToLog(int GroupIndex, const QString& EventInfo);

    // The per-file decision of a check: whether Filename (a watched file, or in a re-check group the cart's
    // own audio file) goes onto the cart HDReference, only brings the cart's times in line, clears a cart
    // whose audio has gone, or changes nothing. True only when the cart was changed. Every outcome that
    // matters is logged for the group; ParentHWND is handed on to the import routines.
    bool CheckFileAgainstHD(int GroupIndex, quintptr ParentHWND, const QString& Filename,
                            const QString& HDReference);
    // What checks keep from one file to the next for the life of the importer (the exclusive-open probe,
    // the archive attribute, measured audio facts); made on first use.
    CheckResources& Checks();

    // What became of the file and its cart, as a template's tag "<CARTFEED_OUTCOME>" says it in a sentence.
    // Without one given, the status's own: Success, the file on its cart; Fail, the file not imported; Retry,
    // the file left where it is for the next check.
    enum class MailOutcome {
        Imported,
        TimesUpdated,
        DatabaseOnly,
        CartCleared,
        CartNotCleared,
        NotImported,
        MovedToFailed,
        LeftInPlace,
        StoreDamaged,
        WillRetry,
    };
    // Tells the group's people of one outcome for one file: Status 0 Success, 1 Fail, 2 Retry. The message
    // comes from the status's template in the Templates folder beside the program, else from built-in texts,
    // and goes to the group's recipients for that status through the importer's mail server; how the send
    // went becomes a line of the group's log. Nothing is sent for group 0, a status without recipients, or
    // while e-mail is switched off. A mail server that refuses, is down or never answers costs at most the
    // send time-out and never changes the outcome of the import.
    void SendStatusEmail(int Status, int GroupIndex, const QString& Filename, const QString& HDReference,
                         const QString& Notes, std::optional<MailOutcome> Outcome = std::nullopt);
    // Status mails composed and not yet answered by the mail server; they go out beside the checks, in the
    // order they were composed, and each becomes its log line once the server has answered. Each waits in
    // the outbox (the folder "Outbox" beside Importer.ini) until the server has answered it, so that a stop
    // or a crash loses none.
    int MailsWaiting() const;
    // Sends the mails that an earlier run left in the outbox, before any other, with the mail server settings
    // read; an entry that cannot be read is logged and moved aside. Once, after ReadSettings.
    void SendKeptMails();

    // The cart store's progress, turned into ProcessStarted, ProcessProgress and ProcessEnd. The importer
    // never asks the store to cancel.
    void Callback(int eventReference, const QString& hdReference1, const QString& hdReference2,
                  const QString& otherInformation1, bool& cancel) override;
    void HardDiskItemsFound(const QStringList& hdReferences, bool& stopSearching) override;
    void Progress(const QString& recentReference, int percentProgress, bool& cancel) override;
    void Progress2(int eventReference, const QString& caption, int percentProgress, bool& cancel) override;
    void ProgressStart(int eventReference, const QString& caption, bool usesProgress, bool& cancel) override;
    void ProgressEnd(int eventReference, const QString& caption, bool usedProgress) override;

    // ---- Import routines (cartimport.cpp, importfolders.cpp, preservetitles.cpp, importroutines.h) ----
    // The routines that put one decided file onto one cart, keep the previous cart's titles, and move refused
    // files into "Failed!" or copy them into "Snapshots!". CheckFileAgainstHD is their caller.

    // Station databases are opened through the playout general object, and their entries are credited to the
    // directory's current user. Both are handed in at start-up (not owned; they must outlive the importer).
    // Without the playout general object no station database can be opened.
    void setPlayoutGeneral(IPlayoutGeneral* general) { mPlayoutGeneral = general; }
    void setDirectory(const IDirectory* directory) { mDirectory = directory; }

    // Puts the audio file onto the cart with the group's flags, normalisation, sibling files, kept titles,
    // overrides and station-database entry. True only when the file is done with (the caller may then delete
    // it or clear its archive attribute). OriginalItem is the cart as it was before, read when the group
    // keeps titles; none otherwise.
    bool ImportAudioFile(int GroupIndex, quintptr ParentHWND, const QString& Filename,
                         const QString& HDReference, const std::optional<HDItem>& OriginalItem);
    // Puts the transport file (a ZIP holding one cart) onto the cart, through the station database's importer
    // when the group names a database. Result as for ImportAudioFile.
    bool ImportTransportFile(int GroupIndex, quintptr ParentHWND, const QString& Filename,
                             const QString& HDReference, const std::optional<HDItem>& OriginalItem);
    // Moves the file into "Failed!" beside it, replacing an older file of the same name. True when moved.
    bool MoveToFailedFolder(int GroupIndex, const QString& Filename);
    // The same for a file given by its path as the file system holds it (its name need not be valid UTF-8,
    // its folder's path must be), moved under its own name byte for byte. The log shows the paths readably.
    bool MoveRawToFailedFolder(int GroupIndex, const QByteArray& path);
    // A watched file whose name is not valid UTF-8 cannot be taken (no text leads back to it): it is refused
    // with a log line and a Fail e-mail that show its name readably, and moved into "Failed!" beside it.
    void RefuseFileWithInvalidName(int GroupIndex, const QByteArray& path);
    // Copies the file into "Snapshots!" beside it under a name stamped with the local time. True when copied.
    bool TakeSnapshot(int GroupIndex, const QString& Filename);
    // Copies the previous cart's titles, further texts, colours and command data onto the new item in memory
    // (never times or markers). True when anything was copied; False when either item is null.
    bool PreserveOriginalTitles(const HDItem* OriginalItem, HDItem* NewItem);

    // The cart of the group's range whose audio was imported from this very file, proven by the digest of
    // the file's bytes against the one recorded when the cart's copy was made; empty when there is none. A
    // folder
    // group that does not number its files judges such a file against this cart instead of filling another:
    // a file left in place, or one whose import could not be finished (station database out of reach), is
    // then met on its own cart. The first call walks the store once. look, when given, is a look at the file
    // just taken, which then need not be looked at again.
    QString FindCartOfSourceFile(int GroupIndex, const QString& Filename, const FileLook* look = nullptr);

    // True when the folder group at GroupIndex watches a folder of the cart store (the store's audio or
    // database folder, or one holding them): such a group is never checked, since its files are the store's
    // own. Told once in the group's log while the group's folder stays so.
    bool WatchesTheStore(int GroupIndex);

    // True the first time the store's trouble (Store or Damaged) keeps this file from going onto its cart:
    // what is logged and mailed once, and only traced at the checks after. Told again only when the trouble
    // changes, when the file at the path changes (another file in its place), or once the trouble has ended
    // for the file (its import) and comes back.
    bool FirstNewsOfStoreTrouble(const QString& Filename, ImportRefusal trouble);

signals:
    void LogEventAdded(const QDateTime& EventDate, const QString& EventString);
    void ImportStarted(const QString& Filename, const QString& HDReference);
    void ImportProgress(const QString& Filename, const QString& HDReference, int Progress);
    void ImportFinished(const QString& Filename, const QString& HDReference);
    void ProcessStarted(const QString& Caption, bool ShowProgress);
    void ProcessProgress(const QString& Caption, int Progress);
    void ProcessEnd(const QString& Caption, bool UsedProgress);

private:
    friend class ImportDecision;

    bool validIndex(int index) const { return index >= 1 && index <= NumberGroups(); }
    bool refusedWhileChecking(const char* operation) const;
    void readImporterKeys(const IniFile& ini);
    void writeImporterKeys(IniFile& ini) const;

    // ---- Import routines' own steps ----
    // The group's station database, opened; none when it could not be opened (the object is then dropped
    // unclosed). The caller closes an opened one.
    std::unique_ptr<IStationDatabase> openStationDatabase(const cImporterGroup& group);
    // Adds the cart to the opened database as a song or a link, as the group's DBImportType says.
    bool addCartRecord(const cImporterGroup& group, IStationDatabase& database, const HDItem& cart);
    // Reads the transported cart back, keeps the previous titles and applies the overrides, saving the cart
    // when anything changed. False (logged) when the cart cannot be read back or saved.
    bool finishTransportCart(const cImporterGroup& group, int GroupIndex, const QString& Filename,
                             const QString& HDReference, const std::optional<HDItem>& OriginalItem,
                             std::optional<HDItem>& cart);
    // Both moves into "Failed!": by the path's bytes; a name that reads as text may also go to another drive.
    // The move is logged; a failure is not, but answered as the line that tells it (failure) and the
    // system's reason (why, when asked for).
    bool moveIntoFailedFolder(int GroupIndex, const QByteArray& path, bool readsAsText, QString* failure,
                              QString* why);
    // A watched file refused for what it is: the line told, the file moved into "Failed!", then the Fail mail
    // (movedNotes). One that cannot be moved stays where it is and the mail says so and why (reasonNotes
    // followed by the reason); checks that meet it again unchanged tell nothing more while the move fails
    // for the same reason, and move it as soon as they can.
    void refuseIntoFailed(int GroupIndex, const QString& Filename, const QString& HDReference,
                          const QString& line, const QString& reasonNotes, const QString& movedNotes);
    void refuseIntoFailed(int GroupIndex, const QByteArray& path, bool readsAsText, const QString& shown,
                          const QString& HDReference, const QString& line, const QString& reasonNotes,
                          const QString& movedNotes);
    // The store could not take a file for its own reasons (refusal Store or Damaged): logged and mailed, the
    // file left where it is; answers False.
    bool notTakenByStore(int GroupIndex, const QString& Filename, const QString& HDReference,
                         ImportRefusal refusal, const QString& why);
    // The store's import of an audio file, deferred while a folder walk batches its imports. The digest the
    // store learns of a watched file left where it is is kept for the file.
    bool importIntoStore(int GroupIndex, const cImporterGroup& group, quintptr ParentHWND,
                         const QString& HDReference, const QString& Filename, int flags, int level,
                         QString* why, ImportRefusal* refusal);
    // False when this very file (unchanged) was copied into Snapshots! at an earlier check already.
    bool firstSnapshotOfFile();
    // Tells now, or once the import onto the cart is durable when the store holds it deferred.
    void tellWhenDurable(const QString& HDReference, std::function<void()> tell);
    // Tells of an import the store undid, once per file while its trouble lasts.
    void tellUndone(int GroupIndex, const UndoneImport& undone);
    // Copies the audio file's siblings beside the cart's audio; answers the XML sibling among them, if any.
    QString copySiblingFiles(quintptr ParentHWND, const QString& Filename, const QString& HDReference);
    // True when the cart's audio was imported from this very file, and both the file and the cart's copy
    // still hold those bytes.
    bool cartHoldsFile(const HDItem& cart, const QString& Filename);
    // True when the store's copy of the cart's audio still holds, byte for byte, what the cart records of
    // its source (proven by its digest, read once for each state of the copy).
    bool copyHoldsSource(const HDItem& cart);
    // True when the file's bytes are proven to be the cart's source: the same digest as recorded at its
    // import. look, when given, is a look at the file just taken.
    bool isCartSource(const SourceCartIndex::Reading& source, const QString& Filename, const FileLook* look);
    // True when the file, as looked at, is proven by its digest to be the source the cart's audio was
    // imported from, its bytes as they were then: nothing about it has changed for the cart, whatever its
    // times say.
    bool isUnchangedSourceOf(const QString& HDReference, const HDItem& cart, const QString& Filename,
                             const FileLook& look);
    // What the cart records of its source, as judged for the file as looked at.
    SourceCartIndex::Reading sourceOfCart(const QString& HDReference, const HDItem& cart,
                                          const FileLook& file);
    // Keeps the digest the store recorded on the cart for the file it just imported, when the file is still
    // as it was looked at before the store's reading of it began at readStartNs.
    void keepSourceDigest(const QString& HDReference, const QString& Filename, const FileLook& before,
                          qint64 readStartNs);
    // Keeps the index of carts by source file in step with a cart just written.
    void rememberSourceCart(const HDItem& cart);
    void buildSourceCartIndex();

    // A message to the importer's mail server, with its settings.
    cEmail newEmail() const;
    MailSender& mailSender();
    // Logs the server's answer to a mail of the group.
    MailSender::Answer mailAnswer(int GroupIndex, const QString& statusText);
    // Hands a composed status mail to the sender; its log line follows the server's answer.
    void queueMail(int GroupIndex, const QString& statusText, const QString& subject, MailSender::Mail mail);
    // The group a mail left in the outbox was composed for, when it still has its number; else 0.
    int groupOfKeptMail(const QJsonObject& about) const;
    // At the close: the mails still waiting get a few seconds, then each one left is logged as left for the
    // next start (kept in the outbox) or, when it could not be kept, as not sent.
    void finishMails();

    IPlayoutAudio* mStore;
    IPlayoutGeneral* mPlayoutGeneral = nullptr;
    const IDirectory* mDirectory = nullptr;
    QString mToolProfileFolder;
    IImporterEditors* mEditors;
    int mPasswordScrambleKey = kDefaultPasswordScrambleKey;
    bool mRegistered = false;
    bool mShutDown = false;
    bool mCheckRunning = false;
    bool mImportsBatched = false;
    // The imports the store holds deferred, in order, each with what tells of its success.
    struct DeferredOutcome {
        int group;
        QString file;
        QString cart;
        std::vector<std::function<void()>> tell;
    };
    std::vector<DeferredOutcome> mDeferredOutcomes;
    std::function<void()> mWhileStoreImports;
    bool mInStoreImport = false;
    // True once a read has succeeded; until then the file is never replaced.
    bool mSettingsLoaded = false;

    std::unique_ptr<CheckResources> mChecks;
    std::unique_ptr<MailSender> mMailSender;
    struct QueuedMail {
        int group;
        QString statusText;
        QString subject;
    };
    QHash<quint64, QueuedMail> mQueuedMails;
    bool mKeptMailsSent = false;
    // Groups told to watch a folder of the store, with the folder told.
    QHash<int, QString> mStoreWatchTold;
    // Files already told of the store's trouble, with what was told, for the file as it was then.
    struct StoreTroubleTold {
        ImportRefusal trouble = ImportRefusal::None;
        FileIdentity file;
    };
    static constexpr qsizetype kMaxStoreTroublesTold = 4096;
    QHash<QString, StoreTroubleTold> mStoreTroubleTold;
    // The store took the file: the trouble told of it has ended. Other files' troubles stay told: a store
    // that takes one file may still be unable to take another (a disk with room for a short file only).
    void storeTroubleEnded(const QString& Filename);
    // Lets go of what was told of files that have gone or changed since.
    void forgetGoneStoreTroubles();
    std::vector<std::shared_ptr<cImporterGroup>> mGroups;
    // Carts by the file their audio came from; built on first use by one walk of the store, then kept up to
    // date by the import routines.
    SourceCartIndex mSourceCarts;
    bool mSourceCartIndexBuilt = false;
    QString mProfileName;
    QString mSettingsFile;
    bool mSMTPEmailEnabled = false;
    QString mSMTPServerAddress;
    QString mSMTPLoginName;
    QString mSMTPPassword;
    bool mSMTPAllowPlainLogin = false;
    QString mSMTPTrustedCertificate;
    bool mPlainLoginWarned = false;
};

} // namespace cf
