#pragma once

#include "platform/support/personaldetails.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace cf {

// Builds a support file (a ZIP of a description, registry keys and the files handed to it), uploads it to
// the maker's support server over HTTPS, or saves it in a local folder. Every member runs on the caller's
// thread; the events are raised, connected directly, while the member that causes them runs, so their
// handlers run nested inside it and may hand back a cancel flag.
class SupportFileGenerator : public QObject {
    Q_OBJECT

public:
    // Answers of CreateSupportFile.
    enum CreateAnswer : int {
        CreateBuilt = 0,
        CreateNeedsPersonalDetails = 1,
        CreateCancelled = 2,
        CreateFailed = 3,
    };
    // Answers of UploadSupportFile.
    enum UploadAnswer : int {
        UploadDone = 0,
        UploadNoConnection = 1,
        UploadCancelled = 2,
        UploadFailed = 3,
        UploadNoFurtherAction = 5,
        UploadNoDestination = 6,
        UploadInvalidEmail = 9,
        UploadEmailBlocked = 13,
        UploadUserBlocked = 14,
    };
    // The code of the Warning raised before a large support file is sent.
    static constexpr qint32 kWarningLargeFile = static_cast<qint32>(0x80040001u);
    // Where support files go: the registry value kUploadAddressValue. Without one there is nowhere to upload
    // to, and UploadSupportFile answers UploadNoDestination.
    static inline const QString kSettingsKey = QStringLiteral("SOFTWARE\\Halvane");
    static inline const QString kUploadAddressValue = QStringLiteral("SupportUploadURL");
    // Files above this many bytes ask before they are sent.
    static constexpr qint64 kDefaultLargeFileBytes = 10LL * 1024 * 1024;

    explicit SupportFileGenerator(QObject* parent = nullptr);
    ~SupportFileGenerator() override;

    // The line break of the texts written into the file.
    QString LineBreak = QStringLiteral("\r\n");
    QString SupportID;
    QString Title;
    QString Reason;

    // The configuration section: names the key the sender's details are kept under.
    QString CfgFileSection() const { return mSection; }
    void SetCfgFileSection(const QString& section);

    void ClearFiles() { mFiles.clear(); }
    void ClearRegistryKeys() { mRegistryKeys.clear(); }
    // hive: the hive's handle number (&H80000001 current user, &H80000002 local machine); the key is
    // included with its values and every key below it.
    void AddRegistryKey(quint32 hive, const QString& key) { mRegistryKeys.emplace_back(hive, key); }
    // The file is read when the support file is built; one that is missing then, not a regular file, or a
    // symbolic link is left out and named in the description. An SQLite database is packed as a consistent
    // copy made with SQLite's backup, so a database in use goes in whole; its write-ahead log and shared-
    // memory files are then part of the copy and are not packed themselves.
    void AddFile(const QString& path) { mFiles.append(path); }
    const QStringList& Files() const { return mFiles; }

    // Builds the support file. With checkDetails, answers CreateNeedsPersonalDetails before anything is
    // built while the sender's details are incomplete. The file is written under a temporary name and
    // renamed when whole, so a cancelled or failed build leaves nothing behind.
    int CreateSupportFile(bool checkDetails);
    cf::PersonalDetails& PersonalDetails() { return mDetails; }
    // The file built last; empty when none.
    QString SupportFilePath() const { return mSupportFilePath; }
    // Ends a make: the built file (already sent or saved) is removed.
    void Finish();

    // Sends the file to the upload address; answers one of UploadAnswer (other values: not uploaded).
    // message receives the server's or the transport's words, for the caller's trace.
    int UploadSupportFile(const QString& path, QString& message);
    // Saves the built file where the save-location chooser says, else into the save folder; the outcome
    // comes as SaveFinished or SaveError, and nothing at all when the chooser was cancelled.
    void SaveSupportFile();
    // Asks where to save (given the support file's name), answering the full path, or empty to cancel.
    using SaveLocationChooser = std::function<QString(const QString& fileName)>;
    void SetSaveLocationChooser(SaveLocationChooser chooser) { mChooseSaveLocation = std::move(chooser); }

    // The upload address: https, or http to a loopback address only (local test servers).
    QString UploadAddress() const { return mUploadAddress; }
    void SetUploadAddress(const QString& address) { mUploadAddress = address; }
    qint64 LargeFileBytes() const { return mLargeFileBytes; }
    void SetLargeFileBytes(qint64 bytes) { mLargeFileBytes = bytes; }
    // Where support files are built (private to the user) and where SaveSupportFile puts them.
    QString WorkFolder() const { return mWorkFolder; }
    void SetWorkFolder(const QString& folder) { mWorkFolder = folder; }
    QString SaveFolder() const { return mSaveFolder; }
    void SetSaveFolder(const QString& folder) { mSaveFolder = folder; }

Q_SIGNALS:
    void CreateStarted();
    // value: per cent built.
    void CreateProgress(int value, bool& cancel);
    void CreateFinished(const QString& text);
    void CreateError(int value, const QString& description);
    void UploadStarted();
    // value: per cent sent.
    void UploadProgress(int value, bool& cancel);
    void UploadFinished();
    void UploadError(int value, const QString& description);
    void Warning(qint32 code, bool& cancel);
    void SaveFinished(const QString& path);
    void SaveError(const QString& path, const QString& description);

private:
    QString supportFileName() const;
    int writeSupportFile(const QString& temporary, QString& error);
    void removeBuiltFile();

    QString mSection = QStringLiteral("orvellv3");
    cf::PersonalDetails mDetails{mSection};
    QStringList mFiles;
    std::vector<std::pair<quint32, QString>> mRegistryKeys;
    QString mSupportFilePath;
    QString mUploadAddress;
    qint64 mLargeFileBytes = kDefaultLargeFileBytes;
    QString mWorkFolder;
    QString mSaveFolder;
    SaveLocationChooser mChooseSaveLocation;
};

} // namespace cf
