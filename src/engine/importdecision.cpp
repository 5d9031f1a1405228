// The importer's per-file decision (cImporter::CheckFileAgainstHD).

#include "engine/checkresources.h"
#include "engine/importer.h"
#include "engine/multimediaapi.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/store/playoutaudio.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"
#include "runtime/tools4common.h"

#include <optional>

namespace cf {

namespace {

enum Status { kStatusSuccess = 0, kStatusFail = 1, kStatusRetry = 2 };

// ClearCart's flags: the cart's information and its audio.
constexpr int kClearCartFlags = -32767;
// A re-check's file stamp counts as later than the cart's only beyond this many seconds.
constexpr double kStampSlackSeconds = 2.0;
// Lengths within this many centiseconds of each other count as the same audio.
constexpr double kLengthToleranceCs = 5;

void trace(const QString& text) {
    WriteDebug(text, dbmNormal);
}

QString trueFalse(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Lengths and counts as plain decimal text: enough digits for every centisecond of a day's audio, no
// exponent and no trailing zeros.
QString plainNumber(double value) {
    return QString::number(value, 'g', 9);
}

// A length rounded to two decimal places (a half to the even neighbour), in single precision as it is kept.
float toCentiseconds(double seconds) {
    return static_cast<float>(GeneralFunctions::Instance().RoundHalfEven(seconds, 2));
}

// Whole centiseconds, so that a tolerance of 0.05 s compares exactly, bounds included.
double wholeCentiseconds(double seconds) {
    return GeneralFunctions::Instance().RoundHalfEven(seconds * 100.0);
}

// Why a watched file's format is refused; empty when it is taken.
QString formatRefusal(const AudioFormatFacts& format) {
    const QString invalid = QStringLiteral("Invalid audio format");
    if (!format.waveProblem.isEmpty())
        return invalid + " (" + format.waveProblem + ")";
    if (format.undecodable)
        return invalid + " (no audio could be decoded)";
    if (!format.bits)
        return invalid;
    if (*format.bits != 16)
        return "Audio is " + QString::number(*format.bits) + " bit, must be 16 bit)";
    // A WAVE still arriving is held back before it reaches the decision; one that arrives here short has
    // stopped growing and was cut off, and a cart would get only part of it.
    if (format.waveShort)
        return invalid + " (the WAVE file holds fewer bytes of audio than its header declares)";
    return {};
}

} // namespace

// One call of CheckFileAgainstHD: the cart, the group and what has been decided so far.
class ImportDecision {
public:
    ImportDecision(cImporter& importer, int groupIndex, quintptr parent, QString filename, QString reference)
        : mImporter(importer), mN(groupIndex), mParent(parent), mFilename(std::move(filename)),
          mRef(std::move(reference)), mName(FileFunctions::Instance().FileName(mFilename)) {}

    bool run();

private:
    bool transportDecision();
    bool audioDecision();
    bool audioMissing();
    bool decideOverCartWithAudio();
    bool lengthAgreesWithCart();
    bool decided();
    bool updateTiming();
    bool refuse();
    bool refuseRights();
    // Notes a trouble of the file that keeps it where it is; True when it is to be told (not told already).
    bool isNews(const QString& trouble, const QString& told);
    bool cartAudioLocked();
    // For a re-check group the edit right is asked only here, once a change has been found, so that a range
    // the user may not edit is not reported at every check for carts that need nothing.
    bool mayChange();
    bool archiveSet();
    // A watched file whose archive attribute was read and found cleared. Only an import of this very file
    // clears it, after the file passed the format check, and any change to the file sets it again: its
    // format needs no second look, which would read a compressed file through after every start.
    bool archiveClearedAfterImport();
    // A watched audio file passed over silently for its cleared archive attribute: it needs nothing from its
    // cart.
    bool passedOverForClearedArchive();
    // A watched audio file left in its folder after its import, met again as changed (an archive folder's
    // with its flag set again, another's with its time now later than its cart's audio file's) though its
    // bytes are still those its cart was imported from (it was touched, or copied over with the same bytes):
    // it needs nothing from its cart either. Proven by its digest, read once for each state of the file.
    bool touchedSourceOfCart();
    // Clears the flag of such a file; nothing is told but a failure to clear it.
    bool clearArchiveOfUnchangedFile();
    // Leaves such a file of a folder without the flag as it is, with a trace line only.
    bool leaveUnchangedFile();
    // The file's last-modified time is later than that of the cart's audio file.
    bool newerThanCartAudio() const;
    // The decision found nothing to do for reasons that hold until the file, the cart or the group changes.
    void settled();
    void decide(const QString& reason, const QString& tracePrefix);
    void readOriginalItem();

    void log(const QString& text) { mImporter.AddToLog(mN, text); }
    void sendStatus(int status, const QString& notes,
                    std::optional<cImporter::MailOutcome> outcome = std::nullopt);
    void moveToFailedFolder();
    bool importAudioFile();
    bool importTransportFile();

    cImporter& mImporter;
    const int mN;
    const quintptr mParent;
    const QString mFilename;
    const QString mRef;
    const QString mName;
    IPlayoutAudio* mStore = nullptr;
    std::shared_ptr<cImporterGroup> mGroup;
    HDItem mCart;
    std::optional<HDItem> mOriginalItem;
    FileLook mLook;
    bool mDecided = false;
    QString mReason;
    float mFileLen = 0;
    float mCartLen = 0;
    bool mRightsChecked = false;
    std::optional<bool> mArchiveSet;
    bool mArchiveUnreadable = false;
    std::optional<bool> mTouchedSource;
};

bool ImportDecision::run() {
    mStore = mImporter.mStore;
    if (!mStore) {
        trace(QStringLiteral("CheckFileAgainstHD:Exit - no Playout System"));
        return false;
    }
    mGroup = mImporter.ImporterGroup(mN);
    if (!mGroup) {
        trace(QStringLiteral("CheckFileAgainstHD:Exit - Invalid Group"));
        return false;
    }
    std::optional<HDItem> cart = mStore->GetCartItem(mRef, 3, true);
    if (!cart) {
        trace(QStringLiteral("CheckFileAgainstHD:Exit - Invalid Cart"));
        // A cart the store cannot read for its damage: the file meant for it waits, and is told why once. (A
        // re-check group's file is the cart's own audio, which waits for nothing.)
        QString damage;
        if (!mGroup->CheckCurrent && !mStore->IsIntact(&damage))
            mImporter.notTakenByStore(mN, mFilename, mRef, ImportRefusal::Damaged, damage);
        return false;
    }
    mCart = std::move(*cart);
    mCartLen = mCart.Length;

    if (!mGroup->CheckCurrent) {
        if (!CanEditCart(mRef))
            return refuseRights();
        mRightsChecked = true;
    }
    const bool transport =
        FileFunctions::Instance().FileExtension(mFilename).toUpper() == QLatin1String("ZIP");
    mLook = FileLook::at(mFilename);
    // Whether the cart's audio is in use matters only to a file that may go onto the cart or be refused once
    // it is free: reporting it for one that is passed over anyway would promise a retry that never comes, at
    // every check while the cart plays.
    if (!(!transport && (passedOverForClearedArchive() || touchedSourceOfCart())) && cartAudioLocked())
        return false;

    if (transport)
        return transportDecision();
    return audioDecision();
}

bool ImportDecision::refuseRights() {
    const QString line = "Cannot import '" + mFilename + "' into Cart " + mRef +
                         " - Cartfeeder does not have Directory Permissions to edit that destination cart.";
    const QString notes = QStringLiteral("No 'write' permission to that cart");
    if (!mGroup->CheckCurrent) {
        mImporter.refuseIntoFailed(mN, mFilename, mRef, line, notes,
                                   notes + QStringLiteral(", file moved to 'Failed!' subfolder"));
    } else if (isNews(QStringLiteral("no edit right"), mRef)) {
        // A re-check group's file is the cart's own audio: it stays where it is, and the mail says so.
        log(line);
        sendStatus(kStatusFail, notes + QStringLiteral(", the cart's audio file was left in place"),
                   cImporter::MailOutcome::LeftInPlace);
    }
    trace(QStringLiteral("CheckFileAgainstHD:Exit - no 'Write' permission"));
    return false;
}

bool ImportDecision::isNews(const QString& trouble, const QString& told) {
    if (mImporter.Checks().troubles.isNews(trouble, told))
        return true;
    trace("CheckFileAgainstHD:Told before, not again: " + trouble);
    return false;
}

bool ImportDecision::mayChange() {
    if (mRightsChecked)
        return true;
    mRightsChecked = true;
    if (CanEditCart(mRef))
        return true;
    refuseRights();
    return false;
}

bool ImportDecision::cartAudioLocked() {
    QString justFoundFree;
    std::swap(justFoundFree, mImporter.Checks().justFoundFree);
    if (!mCart.AudioFileExists() || mCart.AudioFileName() == justFoundFree)
        return false;
    QString why;
    if (!mImporter.Checks().probe.IsHeldByAnotherProgram(mCart.AudioFileName(), &why))
        return false;
    // A cart that plays for an hour is told once, not at every check.
    if (isNews(QStringLiteral("cart in use"), mRef)) {
        log("Cannot import '" + mFilename + "' into Cart " + mRef +
            " - the current Cart is in use/locked by an application.");
        sendStatus(
            kStatusRetry,
            QStringLiteral("the current Cart is in use/locked by an application, import will be re-tried"));
    }
    trace(QStringLiteral("CheckFileAgainstHD:Exit - cart is in use/locked by another application"));
    return true;
}

bool ImportDecision::archiveSet() {
    if (!mArchiveSet) {
        QString error;
        const std::optional<bool> set = mImporter.Checks().archive.IsSet(mFilename, &error);
        if (!set) {
            trace("CheckFileAgainstHD:Archive attribute of '" + mFilename + "' not readable: " + error);
            mArchiveUnreadable = true;
        }
        mArchiveSet = set.value_or(false);
    }
    return *mArchiveSet;
}

bool ImportDecision::archiveClearedAfterImport() {
    return !mGroup->CheckCurrent && mGroup->UseArchiveBit && !archiveSet() && !mArchiveUnreadable;
}

bool ImportDecision::passedOverForClearedArchive() {
    return mCart.AudioFileExists() && archiveClearedAfterImport();
}

bool ImportDecision::touchedSourceOfCart() {
    // Not for a group that deletes what it imports: a file already on its cart is deleted as its import
    // would have been.
    if (!mTouchedSource) {
        const bool archive = mGroup->UseArchiveBit;
        mTouchedSource = !mGroup->CheckCurrent && !mGroup->DeleteAfterImport && mCartLen > 0 &&
                         (archive ? archiveSet() : newerThanCartAudio()) &&
                         mImporter.isUnchangedSourceOf(mRef, mCart, mFilename, mLook) &&
                         // Without the flag, only the cart's audio file's time tells whether the file was
                         // imported since it changed: a cart whose audio file no longer holds the file's
                         // bytes takes them again. (A cart that recorded no digest of its source was just
                         // proven by its audio file's own.)
                         (archive || mCart.SourceDigest().isEmpty() || mImporter.copyHoldsSource(mCart));
    }
    return *mTouchedSource;
}

bool ImportDecision::clearArchiveOfUnchangedFile() {
    // A cleared flag says the file is on its cart for good, which a store whose database was damaged behind
    // its back can no longer say.
    QString damage;
    if (!mStore->IsIntact(&damage))
        return mImporter.notTakenByStore(mN, mFilename, mRef, ImportRefusal::Damaged, damage);
    QString error;
    if (mImporter.Checks().archive.ClearIfUnchanged(mFilename, mLook.identity, &error)) {
        trace("CheckFileAgainstHD:'" + mFilename + "' holds what Cart " + mRef +
              " was imported from, byte for byte: its archive flag cleared again, nothing imported");
        return false;
    }
    trace("CheckFileAgainstHD:Archive flag of '" + mFilename + "' not cleared: " + error);
    // A file changed since it was looked at is judged afresh at the next check.
    if (FileLook::at(mFilename).identity == mLook.identity &&
        isNews(QStringLiteral("flag not cleared"), error))
        log("Couldn't clear Archive flag on '" + mFilename + "' Error: " + error);
    return false;
}

bool ImportDecision::leaveUnchangedFile() {
    // Its time stays later than its cart's audio file's: it is met like this at every check, its digests
    // known by then, so nothing is read again.
    trace("CheckFileAgainstHD:'" + mFilename + "' holds what Cart " + mRef +
          " was imported from, byte for byte, and so does the cart's audio file: nothing imported");
    return false;
}

bool ImportDecision::newerThanCartAudio() const {
    // A time that cannot be read is the zero date, so a readable file time is later than it.
    const DateTimeFunctions& dates = DateTimeFunctions::Instance();
    const DateTimeRecord fileTime = dates.FromDate(mLook.modified());
    const DateTimeRecord cartTime = dates.FromDate(FileLook::at(mCart.AudioFileName()).modified());
    return dates.DifferenceSeconds(fileTime, cartTime) > 0;
}

void ImportDecision::settled() {
    // An attribute that could not be read counted as cleared for now; it must be read again next time.
    if (!mArchiveUnreadable)
        mImporter.Checks().decisionSettled = true;
}

void ImportDecision::decide(const QString& reason, const QString& tracePrefix) {
    mDecided = true;
    mReason = reason;
    trace(tracePrefix + reason);
}

void ImportDecision::readOriginalItem() {
    mOriginalItem = mStore->GetCartItem(mRef, 3, false);
}

bool ImportDecision::transportDecision() {
    const QString prefix = QStringLiteral("CheckFileAgainstHD:Ok to Import Transport File: ");
    if (mCartLen <= 0) {
        if (mGroup->ImportNumberedFiles)
            decide(QStringLiteral("Current Cart is empty"), prefix);
    } else if (newerThanCartAudio()) {
        decide(QStringLiteral("File is newer than current Cart"), prefix);
    }
    if (mGroup->UseArchiveBit && archiveSet())
        decide(QStringLiteral("File Archive attribute is set"), prefix);
    if (!mDecided)
        return false;

    trace("CheckFileAgainstHD:GRP:" + QString::number(mN) + " - Decided to import '" + mName +
          "' into Cart " + mRef + " : " + mReason);
    if (mGroup->ImportPreserveTitles)
        readOriginalItem();
    if (!mayChange())
        return false;
    if (isNews(QStringLiteral("decided"), mRef + " : " + mReason))
        log("Decided to import '" + mName + "' into Cart " + mRef + " : " + mReason);
    return importTransportFile();
}

bool ImportDecision::audioDecision() {
    const QString prefix = QStringLiteral("CheckFileAgainstHD:Ok to Import Audio File: ");
    // A time stamp alone is not an import: neither its format nor its length needs reading again.
    if (touchedSourceOfCart())
        return mGroup->UseArchiveBit ? clearArchiveOfUnchangedFile() : leaveUnchangedFile();
    if (mGroup->UseArchiveBit) {
        if (archiveSet())
            decide(QStringLiteral("File Archive attribute is set"), prefix);
    } else {
        mDecided = true;
    }

    if (!mGroup->CheckCurrent) {
        if (mGroup->ImportPreserveTitles)
            readOriginalItem();
        if (!RequiresMFConversion(mFilename) && !archiveClearedAfterImport()) {
            const QString refusal = formatRefusal(mImporter.Checks().audioFacts.Format(mFilename, mLook));
            if (!refusal.isEmpty()) {
                mDecided = false;
                mReason = refusal;
            }
        }
    }
    if (!mDecided) {
        // Passed over for its cleared archive attribute: that holds until the file changes.
        if (mReason.isEmpty())
            settled();
        return refuse();
    }

    mFileLen = toCentiseconds(mImporter.Checks().audioFacts.Length(mFilename, mLook));
    // A watched file reaches the decision only once it has stopped changing: one that holds no audio that
    // can be measured never will, and passing it over would leave it in the folder for ever, unreported.
    if (mFileLen <= 0 && !mGroup->CheckCurrent && mLook.exists) {
        mReason = QStringLiteral("Invalid audio format (the file holds no audio)");
        return refuse();
    }
    if (mCartLen <= 0) {
        if (mFileLen <= 0) {
            // An empty cart of a re-check range whose audio file is not there either.
            if (mGroup->CheckCurrent && !mLook.exists)
                settled();
            return false;
        }
        trace("CheckFileAgainstHD:New Audio found : NewLength=" + plainNumber(mFileLen) +
              ", CurLength=" + plainNumber(mCartLen));
        if (!mayChange())
            return false;
        return importAudioFile();
    }
    if (mFileLen <= 0)
        return audioMissing();
    return decideOverCartWithAudio();
}

bool ImportDecision::audioMissing() {
    if (!mGroup->RemoveIfDeleted) {
        trace(QStringLiteral(
            "CheckFileAgainstHD:Exit - audio is missing, but option to remove cart is turned off"));
        return false;
    }
    trace("CheckFileAgainstHD:Cart " + mRef + " already exists, File (" + mFilename +
          ") length=" + plainNumber(mFileLen));
    if (mLook.exists) {
        trace(QStringLiteral(
            "CheckFileAgainstHD:Exit - on second check file has no audio length but does exist "
            "(possibly still being copied in?)"));
        return false;
    }
    // A watched file that went between the listing and now says nothing about the cart's audio: only a
    // re-check, which looks at the cart's own file, may clear a cart.
    if (!mGroup->CheckCurrent) {
        trace(QStringLiteral(
            "CheckFileAgainstHD:Exit - the file has gone, only a re-check group removes carts"));
        return false;
    }
    // An unmounted share, or the empty folder its mount point leaves, shows every cart's audio as gone.
    if (!mStore->IsCartAudioGone(mRef)) {
        trace(QStringLiteral("CheckFileAgainstHD:Exit - the store's audio folder cannot be reached (missing, "
                             "unreadable or standing in for its own), the cart is kept"));
        return false;
    }
    if (!mayChange())
        return false;
    trace(QStringLiteral("CheckFileAgainstHD:Removing Cart Information"));
    const QString title = mCart.Title.trimmed();
    QString why;
    if (!mStore->ClearCart(mRef, kClearCartFlags, &why)) {
        trace("CheckFileAgainstHD:ClearCart refused: " + why);
        if (isNews(QStringLiteral("cart not removed"), why)) {
            log("Couldn't remove cart " + mRef + " (" + title + ")");
            sendStatus(kStatusFail,
                       QStringLiteral("Could not remove cart information from Trackvault after the audio "
                                      "file could not be found, file moved to 'Failed!' subfolder"),
                       cImporter::MailOutcome::CartNotCleared);
            moveToFailedFolder();
        }
        trace(QStringLiteral("CheckFileAgainstHD:Exit - Couldn't remove cart"));
        return false;
    }
    sendStatus(kStatusSuccess,
               QStringLiteral("Successfully removed cart information after audio file removed."),
               cImporter::MailOutcome::CartCleared);
    log("Removed cart " + mRef + " (" + title + ")");
    return true;
}

bool ImportDecision::decideOverCartWithAudio() {
    const QString prefix = QStringLiteral("CheckFileAgainstHD:Ok to Import Audio File: ");
    const DateTimeFunctions& dates = DateTimeFunctions::Instance();
    mDecided = false;
    mReason.clear();
    if (mGroup->DeleteAfterImport)
        decide(QStringLiteral("Because it's there - i.e. not been imported+deleted already"), prefix);
    if (!mDecided && mGroup->UseArchiveBit && archiveSet())
        decide(QStringLiteral("File Archive attribute is set"), prefix);
    if (!mDecided && !lengthAgreesWithCart())
        decide(QStringLiteral("File is different length from current cart"), prefix);
    if (!mDecided && mGroup->CheckCurrent && mGroup->CheckCurrentLastModified) {
        const QString recheck = QStringLiteral("CheckFileAgainstHD:(CheckCurrent):Ok to Import Audio File: ");
        if (mCart.LastModifiedDate == 0) {
            decide(QStringLiteral("Current Cart is missing it's Last Modified Information"), recheck);
        } else {
            const DateTimeRecord fileStamp = dates.ToUTC(dates.FromDate(mLook.modified()));
            const DateTimeRecord cartStamp =
                dates.AdjustRecord(dates.MakeRecord(mCart.LastModifiedDate, mCart.LastModifiedTime), 0);
            if (dates.DifferenceSeconds(fileStamp, cartStamp) > kStampSlackSeconds)
                decide(QStringLiteral("File was Modified more recently than the Current Cart"), recheck);
        }
    }
    if (!mDecided && !mGroup->CheckCurrent) {
        const QString importNew = QStringLiteral("CheckFileAgainstHD:(ImportNew):Ok to Import Audio File: ");
        if (!mCart.AudioFileExists())
            decide(QStringLiteral("Cart is missing it's audio file"), importNew);
        else if (newerThanCartAudio())
            decide(QStringLiteral("File is newer than current Cart"), importNew);
    }
    if (!mDecided) {
        // A re-checked cart whose audio agrees with it: that holds until the file or the cart changes. (A
        // watched file is also judged against the cart's audio file, which may change apart from the cart.)
        if (mGroup->CheckCurrent)
            settled();
        return false;
    }
    return decided();
}

bool ImportDecision::lengthAgreesWithCart() {
    const double cart = wholeCentiseconds(toCentiseconds(mCartLen));
    if (IsWithinTolerance(cart, wholeCentiseconds(mFileLen), kLengthToleranceCs))
        return true;
    // The length read quickly counts a compressed file's packets, and the store kept what decodes, which
    // falls short of them where a damaged stretch does not decode: only that length tells whether the file
    // differs from its cart, and it is the one a cart would be given.
    const float stored = toCentiseconds(mImporter.Checks().audioFacts.StoredLength(mFilename, mLook));
    if (stored <= 0 || stored == mFileLen)
        return false;
    mFileLen = stored;
    return IsWithinTolerance(cart, wholeCentiseconds(mFileLen), kLengthToleranceCs);
}

bool ImportDecision::decided() {
    trace("CheckFileAgainstHD:GRP:" + QString::number(mN) + "- Decided to import '" + mName + "' into Cart " +
          mRef + " : " + mReason);
    if (!mayChange())
        return false;
    // The same decision on the same file again: an import that could not be finished last time is tried
    // again, and was told then.
    if (isNews(QStringLiteral("decided"), mRef + " : " + mReason))
        log("Decided to import '" + mName + "' into Cart " + mRef + " : " + mReason);
    trace("CheckFileAgainstHD:ReplaceChangedLength=" + trueFalse(mGroup->ReplaceChangedLengthCarts) +
          ", CheckCurrent=" + trueFalse(mGroup->CheckCurrent));
    const bool result =
        mGroup->CheckCurrent && !mGroup->ReplaceChangedLengthCarts ? updateTiming() : importAudioFile();
    emit mImporter.ImportFinished(mFilename, mRef);
    return result;
}

bool ImportDecision::updateTiming() {
    emit mImporter.ImportStarted(mFilename, mRef);
    trace(QStringLiteral("CheckFileAgainstHD:Update Timing only"));
    mCart.Length = mFileLen;
    if (mCart.StartMarker(1) < 0)
        mCart.StartMarker(1) = 0;
    mCart.EndMarker(1) =
        static_cast<float>(GeneralFunctions::Instance().Clamp(mCart.EndMarker(1), 0, mFileLen));
    mGroup->PerformOverrides(&mCart, mStore->Settings());
    trace(QStringLiteral("CheckFileAgainstHD:Saving cart"));
    const bool saved = mStore->SaveCart(mRef, mCart, 3, true, false) == 0;
    const QString details = mRef + " (" + mCart.Title.trimmed() + ", Length: " +
                            DateTimeFunctions::Instance()
                                .FormatTime(mCart.PlayLength(1), DateTimeFunctions::StyleClock)
                                .trimmed() +
                            ")";
    if (saved) {
        log("Updated times for Cart " + details);
        sendStatus(
            kStatusSuccess,
            QStringLiteral("Successfully updated timing on existing cart to reflect new audio file length."),
            cImporter::MailOutcome::TimesUpdated);
        return true;
    }
    if (isNews(QStringLiteral("times not saved"), details)) {
        log("Failed to Update times for Cart " + details);
        sendStatus(
            kStatusFail,
            QStringLiteral("Could not update timing on existing cart to reflect new audio file length"));
    }
    return false;
}

bool ImportDecision::refuse() {
    if (mReason.isEmpty())
        return false;
    const QString notes = "Could not import new audio file over existing cart because " + mReason;
    mImporter.refuseIntoFailed(mN, mFilename, mRef,
                               "Could not import '" + mName + "' into Cart " + mRef + " because " + mReason,
                               notes, notes + QStringLiteral(", file moved to 'Failed!' subfolder"));
    trace("CheckFileAgainstHD:Exit - Couldn't import new audio file " + mReason);
    return false;
}

void ImportDecision::sendStatus(int status, const QString& notes,
                                std::optional<cImporter::MailOutcome> outcome) {
    mImporter.SendStatusEmail(status, mN, mFilename, mRef, notes, outcome);
}

void ImportDecision::moveToFailedFolder() {
    mImporter.MoveToFailedFolder(mN, mFilename);
}

bool ImportDecision::importAudioFile() {
    return mImporter.ImportAudioFile(mN, mParent, mFilename, mRef, mOriginalItem);
}

bool ImportDecision::importTransportFile() {
    return mImporter.ImportTransportFile(mN, mParent, mFilename, mRef, mOriginalItem);
}

bool cImporter::CheckFileAgainstHD(int GroupIndex, quintptr ParentHWND, const QString& Filename,
                                   const QString& HDReference) {
    return ImportDecision(*this, GroupIndex, ParentHWND, Filename, HDReference).run();
}

CheckResources& cImporter::Checks() {
    if (!mChecks)
        mChecks = std::make_unique<CheckResources>();
    return *mChecks;
}

} // namespace cf
