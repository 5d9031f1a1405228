/*
 * Checks what cImporter::CheckFileAgainstHD answers for one file and one cart, and what it leaves
 * behind. A table row arranges a group, cart 5 and a file; the shared test body then makes one
 * call and compares the answer, the group's log, the trace, the status mail, the Failed! folder
 * and the cart's length with the row. A row must finish its arranging before the call, and the
 * path it returns is the one decided on. Separate tests after the table cover what one call and a
 * row cannot express: signals, repeated calls and an unknown cart.
 */
#include "checkertestsupport.h"
#include "support/ffmpegfixture.h"
#include "support/scopedconnection.h"

#include <QDir>
#include <optional>

namespace cf::test {
namespace {

// Starts at the quote that closes the file's path, so a row puts "Cannot import '%f" in front of
// it. The folder and the re-check rows share it, which holds both kinds of group to the same
// wording.
const QString kRightsLine = QStringLiteral(
    "' into Cart 5 - Cartfeeder does not have Directory Permissions to edit that destination cart.");

// Shared by the row whose audio folder is gone and the row where an empty folder stands in its
// place: both must end at this same exit.
const QString kAudioFolderUnreachable = QStringLiteral(
    "CheckFileAgainstHD:Exit - the store's audio folder cannot be reached (missing, unreadable or "
    "standing in for its own), the cart is kept");

// Where a branch ends: in this call, in an import routine (which adds its own log lines and mail), or with
// the file moved into Failed!.
enum class Ends { Here, InImport, InFailedFolder };

// One row: what is arranged, what the decision answers, the group's log lines and how the cart ends.
struct DecisionCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // nothing but letters, digits and underscores, or GoogleTest refuses to register the suite.
    const char* name;
    // Builds the group, the cart and the file; answers the file to decide on (the cart is always 5).
    std::function<QString(class DecisionTable&)> arrange;
    // False covers more than a refusal: it is also the answer when there is nothing to do or when
    // the file must wait for a later try. The log, the mail and the value of ends tell these
    // apart.
    bool result;
    // The group's log lines after the call; "%f" stands for the file's full path.
    QStringList log;
    // The cart's length afterwards (below 0: empty).
    float cartLength;
    // Trace lines that must have been written (each the start of a line).
    QStringList traces = {};
    // The status e-mail asked for, as its trace line ("%f" as above); empty when none may be.
    QString email = {};
    // Here is the strict case: the group's log must then hold exactly the lines of the row. With
    // the other two values further lines may follow the expected ones.
    Ends ends = Ends::Here;
};

// GoogleTest finds this by argument lookup and prints the row's name when a test fails, instead of
// the raw bytes of the struct.
void PrintTo(const DecisionCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows' arrange functions are lambdas written inside a static member of this class, which is
// what lets them use the protected helpers and the fixture's store and importer through the
// reference they are given.
class DecisionTable : public CheckTest, public ::testing::WithParamInterface<DecisionCase> {
public:
    // Static and public because GoogleTest asks for the rows while it registers the tests, before
    // there is a fixture object. A row can therefore hold only functions that arrange things
    // later, not anything already arranged.
    static std::vector<DecisionCase> cases();

protected:
    // The archive flag is switched off first and edit runs last, so a row that is about the flag
    // can switch it on again while the others are decided by length, stamp or format.
    int folderGroup(const std::function<void(cImporterGroup&)>& edit = {}) {
        return addGroup([&](cImporterGroup& g) {
            g.UseArchiveBit = false;
            if (edit)
                edit(g);
        });
    }
    // CheckCurrent makes the group look at the carts' own audio, so the rows using it hand over
    // the cart's audio path rather than a watched file. As above, edit has the last word.
    int recheckGroup(const std::function<void(cImporterGroup&)>& edit = {}) {
        return addGroup([&](cImporterGroup& g) {
            g.CheckCurrent = true;
            g.UseArchiveBit = false;
            if (edit)
                edit(g);
        });
    }
    QString cartAudio() { return store->GetAudioFilePath("5"); }
    // A watched file that is older than anything on the cart, so that only the rule under test can decide.
    QString olderFile(const QString& name, double seconds, int bits = 16) {
        const QString path = watched(name);
        wave(path, seconds, bits);
        // Must follow the writing, which would stamp the file with the present time again.
        setModified(path, QDateTime(QDate(2020, 1, 1), QTime(12, 0)));
        return path;
    }
    // A WAVE of 400000 bytes of audio under the format record given, older than anything on the cart.
    QString waveWithHeader(const QString& path, const QByteArray& fmt) {
        // The audio is 400000 bytes of silence. For 16-bit stereo at 44100 Hz a true byte rate is
        // 44100 x 4 = 176400, about 2.27 seconds; a header claiming a byte rate of 1 would make it
        // 400000 seconds, so a believed lie would show in the cart's length.
        writeFile(path, riffWave({riffChunk("fmt ", fmt), riffChunk("data", QByteArray(400000, '\0'))}));
        setModified(path, QDateTime(QDate(2020, 1, 1), QTime(12, 0)));
        return path;
    }
    // Stamps the cart at 10:00:00 universal time on the clock's day and gives its audio file a stamp the
    // seconds after that.
    void stampCartAndFile(double fileSecondsLater) {
        // A copy is edited, and the store learns of the new stamp through SaveCart.
        HDItem item = *store->GetCartItem("5");
        item.LastModifiedDate =
            DateTimeFunctions::Instance().FromDate(QDateTime(QDate(2026, 12, 17), QTime(10, 0))).Day;
        // Seconds since midnight: 10 x 3600.
        item.LastModifiedTime = 36000;
        // A failed assertion here leaves this helper but not the row that called it, so the row
        // would go on to its decision with the cart unstamped.
        ASSERT_EQ(store->SaveCart("5", item), 0);
        const QDateTime cartStamp(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC);
        // Multiplied before the cast to keep the fraction: 2.5 gives 2500 ms. Cast first, it would
        // give 2000 ms, and the rows for 2 and 2.5 seconds would test the same thing.
        setModified(cartAudio(), cartStamp.addMSecs(qint64(fileSecondsLater * 1000)));
    }

    // Keeps a cart's audio open after arrange has returned. A local QFile would close at the end
    // of the lambda, and the decision would find the cart free.
    std::unique_ptr<QFile> held;
};

// Rows are filled by position, so a row that gives a mail or an end but no trace lines needs an
// empty pair of braces in their place. Fields left off at the end take their defaults: no traces,
// no mail, Ends::Here.
std::vector<DecisionCase> DecisionTable::cases() {
    return {
        {"RightsRefusedInAFolderGroup",
         [](DecisionTable& t) {
             t.folderGroup();
             // The rights cover carts 1 to 4, so cart 5 lies just beyond them.
             t.logIn({{1, 4}});
             return t.olderFile("x.wav", 2);
         },
         false,
         {"Cannot import '%f" + kRightsLine},
         -1,
         {"CheckFileAgainstHD:Exit - no 'Write' permission"},
         "SendStatusEmail (Fail) 1,%f,5,No 'write' permission to that cart, file moved to 'Failed!' "
         "subfolder",
         Ends::InFailedFolder},
        {"CartAudioHeldByAnotherProgram",
         [](DecisionTable& t) {
             t.folderGroup();
             t.cartWithAudio("5", 2);
             t.held = std::make_unique<QFile>(t.cartAudio());
             EXPECT_TRUE(t.held->open(QIODevice::ReadOnly));
             // Three seconds against the cart's two: the file would be worth importing if the cart
             // were free. The cart's unchanged length of 2 and the Retry mail show that it was
             // held back and not refused.
             return t.olderFile("x.wav", 3);
         },
         false,
         {"Cannot import '%f' into Cart 5 - the current Cart is in use/locked by an application."},
         2,
         {},
         "SendStatusEmail (Retry) 1,%f,5,the current Cart is in use/locked by an application, import will be "
         "re-tried"},
        {"ArchiveFlagClearPassesOverSilently",
         [](DecisionTable& t) {
             t.folderGroup([](cImporterGroup& g) { g.UseArchiveBit = true; });
             const QString file = t.olderFile("x.wav", 2);
             // Comes after the file is written and dated, since either would set the flag again.
             EXPECT_TRUE(t.importer->Checks().archive.Clear(file));
             return file;
         },
         false,
         {},
         -1},
        // Only an import of the file clears its flag, and any change sets it again: a cleared file passed
        // the format check then, and its format is not read again.
        {"ArchiveFlagClearNeedsNoFormatCheck",
         [](DecisionTable& t) {
             t.folderGroup([](cImporterGroup& g) { g.UseArchiveBit = true; });
             // The 24 bits are the probe: had the format been read, the file would have been
             // refused and moved, as it is in the next row, which differs only in leaving the flag
             // set.
             const QString file = t.olderFile("x.wav", 2, 24);
             EXPECT_TRUE(t.importer->Checks().archive.Clear(file));
             return file;
         },
         false,
         {},
         -1},
        {"ArchiveFlagSetStillHasItsFormatChecked",
         [](DecisionTable& t) {
             t.folderGroup([](cImporterGroup& g) { g.UseArchiveBit = true; });
             return t.olderFile("x.wav", 2, 24);
         },
         false,
         {"Could not import 'x.wav' into Cart 5 because Audio is 24 bit, must be 16 bit)"},
         -1,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Audio is "
         "24 bit, must be 16 bit), file moved to 'Failed!' subfolder",
         Ends::InFailedFolder},
        {"ArchiveFlagUnreadableStillHasItsFormatChecked",
         [](DecisionTable& t) {
             t.folderGroup([](cImporterGroup& g) { g.UseArchiveBit = true; });
             // The attribute table cannot be opened while a folder stands where its file goes.
             EXPECT_TRUE(QDir().mkpath(ArchiveAttribute::defaultDatabasePath()));
             // The row expects the same refusal as for a set flag: a flag that cannot be read must
             // not count as cleared, or the file would be passed over in silence.
             return t.olderFile("x.wav", 2, 24);
         },
         false,
         {"Could not import 'x.wav' into Cart 5 because Audio is 24 bit, must be 16 bit)"},
         -1,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Audio is "
         "24 bit, must be 16 bit), file moved to 'Failed!' subfolder",
         Ends::InFailedFolder},
        {"TwentyFourBitWaveRefused",
         [](DecisionTable& t) {
             t.folderGroup();
             return t.olderFile("x.wav", 2, 24);
         },
         false,
         {"Could not import 'x.wav' into Cart 5 because Audio is 24 bit, must be 16 bit)"},
         -1,
         {"CheckFileAgainstHD:Exit - Couldn't import new audio file Audio is 24 bit, must be 16 bit)"},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Audio is "
         "24 bit, must be 16 bit), file moved to 'Failed!' subfolder",
         Ends::InFailedFolder},
        {"WaveWhoseHeaderLiesIsRefusedWithTheReason",
         [](DecisionTable& t) {
             t.folderGroup();
             return t.waveWithHeader(t.watched("x.wav"), rawFmtBody(1, 2, 44100, 1, 4, 16));
         },
         false,
         {"Could not import 'x.wav' into Cart 5 because Invalid audio format (the WAVE header's byte rate 1 "
          "does not match 44100 Hz x 4 bytes)"},
         -1,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Invalid "
         "audio format (the WAVE header's byte rate 1 does not match 44100 Hz x 4 bytes), file moved to "
         "'Failed!' subfolder",
         Ends::InFailedFolder},
        {"WaveWithoutAByteRateIsRefusedNotPassedOverForEver",
         [](DecisionTable& t) {
             // A byte rate of 0 gives no length to compare, so the file could look like one that
             // needs nothing. The row demands a reason in the log and the move to Failed! instead.
             t.folderGroup();
             return t.waveWithHeader(t.watched("x.wav"), rawFmtBody(1, 2, 44100, 0, 4, 16));
         },
         false,
         {"Could not import 'x.wav' into Cart 5 because Invalid audio format (the WAVE header's byte rate is "
          "0)"},
         -1,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Invalid "
         "audio format (the WAVE header's byte rate is 0), file moved to 'Failed!' subfolder",
         Ends::InFailedFolder},
        {"ExtensibleWaveOfAnUnknownSubFormatIsRefused",
         [](DecisionTable& t) {
             // The format record beneath is sound (176400 = 44100 x 4, 16 valid bits in 16), which
             // leaves the sub-format as the sole ground for refusal. The first three fields of a
             // GUID are stored low byte first, so the bytes 8a6b1e9f appear in the message as
             // 9F1E6B8A.
             t.folderGroup();
             return t.waveWithHeader(
                 t.watched("x.wav"),
                 extensibleFmtBody(rawFmtBody(1, 2, 44100, 176400, 4, 16), 16,
                                   QByteArray::fromHex("8a6b1e9f3d5c2f4ea1b0c7d8e9f01234")));
         },
         false,
         {"Could not import 'x.wav' into Cart 5 because Invalid audio format (the WAVE header's sub-format "
          "{9F1E6B8A-5C3D-4E2F-A1B0-C7D8E9F01234} is not a known one)"},
         -1,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Invalid "
         "audio format (the WAVE header's sub-format {9F1E6B8A-5C3D-4E2F-A1B0-C7D8E9F01234} is not a known "
         "one), file moved to 'Failed!' subfolder",
         Ends::InFailedFolder},
        {"ExtensibleWaveWithMoreValidBitsThanItsSamplesIsRefused",
         [](DecisionTable& t) {
             // Here the sub-format is a known one and the byte rate fits, so only the 24 valid
             // bits claimed for 16-bit samples can cause the refusal.
             t.folderGroup();
             return t.waveWithHeader(
                 t.watched("x.wav"),
                 extensibleFmtBody(rawFmtBody(1, 2, 44100, 176400, 4, 16), 24, waveSubFormat(1)));
         },
         false,
         {"Could not import 'x.wav' into Cart 5 because Invalid audio format (the WAVE header's 24 valid "
          "bits "
          "do not fit in its 16-bit samples)"},
         -1,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Invalid "
         "audio format (the WAVE header's 24 valid bits do not fit in its 16-bit samples), file moved to "
         "'Failed!' subfolder",
         Ends::InFailedFolder},
        {"LyingWaveUnderAnotherNameIsRefused",
         [](DecisionTable& t) {
             t.folderGroup();
             t.cartWithAudio("5", 2);
             // WAVE content under an .mp3 name, with half the true byte rate of 176400. The header
             // is checked by what the file holds and not by its extension, and the audio already
             // on the cart stays.
             return t.waveWithHeader(t.watched("x.mp3"), rawFmtBody(1, 2, 44100, 88200, 4, 16));
         },
         false,
         {"Could not import 'x.mp3' into Cart 5 because Invalid audio format (the WAVE header's byte rate "
          "88200 does not match 44100 Hz x 4 bytes)"},
         2,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Invalid "
         "audio format (the WAVE header's byte rate 88200 does not match 44100 Hz x 4 bytes), file moved to "
         "'Failed!' subfolder",
         Ends::InFailedFolder},
        {"WaveCutShortIsRefused",
         [](DecisionTable& t) {
             t.folderGroup();
             const QString file = t.olderFile("x.wav", 2);
             QFile cut(file);
             // Takes bytes off the end while the header still declares the full size.
             EXPECT_TRUE(cut.resize(cut.size() - 1000));
             return file;
         },
         false,
         {"Could not import 'x.wav' into Cart 5 because Invalid audio format (the WAVE file holds fewer "
          "bytes "
          "of audio than its header declares)"},
         -1,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Invalid "
         "audio format (the WAVE file holds fewer bytes of audio than its header declares), file moved to "
         "'Failed!' subfolder",
         Ends::InFailedFolder},
        {"WaveStreamedWithoutSizesIsTaken",
         [](DecisionTable& t) {
             t.folderGroup();
             const QString file = t.watched("x.wav");
             // The counterpart of the row before: a size that is declared but not met is refused,
             // while a stream whose sizes were not filled in is taken with the length of the audio
             // it holds, 1.5 seconds.
             EXPECT_TRUE(makeStreamedAudioWithFfmpeg(file, 1.5, {"-f", "wav", "-c:a", "pcm_s16le"}, 1, 8000));
             return file;
         },
         true,
         {},
         1.5f,
         {"CheckFileAgainstHD:New Audio found : NewLength=1.5, CurLength=-1"},
         {},
         Ends::InImport},
        {"RecheckNeverTakesTheLengthOfALyingHeader",
         [](DecisionTable& t) {
             t.recheckGroup();
             t.cartWithAudio("5", 2);
             // Overwrites the cart's own audio. The cart keeps its 2 seconds, and since this is
             // the store's file and not a watched one, it is neither logged nor moved.
             return t.waveWithHeader(t.cartAudio(), rawFmtBody(1, 2, 44100, 1, 4, 16));
         },
         false,
         {},
         2},
        {"LengthWithinFiveCentisecondsIsTheSame",
         [](DecisionTable& t) {
             t.folderGroup();
             t.cartWithAudio("5", 10);
             // The cart says 10.04 and the file measures 10.00. The 0.04 between them is within
             // the tolerance of 0.05, so the cart even keeps its slightly wrong length. The next
             // row, with 0.06 between them, is imported and ends at 10.
             t.setCartLength("5", 10.04f);
             return t.olderFile("x.wav", 10);
         },
         false,
         {},
         10.04f},
        {"LengthBeyondFiveCentisecondsDecides",
         [](DecisionTable& t) {
             t.folderGroup();
             t.cartWithAudio("5", 10);
             t.setCartLength("5", 10.06f);
             return t.olderFile("x.wav", 10);
         },
         true,
         {"Decided to import 'x.wav' into Cart 5 : File is different length from current cart"},
         10,
         {"CheckFileAgainstHD:Ok to Import Audio File: File is different length from current cart"},
         {},
         Ends::InImport},
        {"NewerFolderFileDecides",
         [](DecisionTable& t) {
             t.folderGroup();
             t.cartWithAudio("5", 2);
             const QString file = t.watched("x.wav");
             wave(file, 2);
             // The file is as long as the cart's audio, so the stamp alone can decide; an hour
             // ahead puts it clearly after the cart, which was filled a moment ago.
             setModified(file, QDateTime::currentDateTime().addSecs(3600));
             return file;
         },
         true,
         {"Decided to import 'x.wav' into Cart 5 : File is newer than current Cart"},
         2,
         {"CheckFileAgainstHD:(ImportNew):Ok to Import Audio File: File is newer than current Cart"},
         {},
         Ends::InImport},
        {"OlderFolderFileOverUpToDateCartIsNothingToDo",
         [](DecisionTable& t) {
             t.folderGroup();
             t.cartWithAudio("5", 2);
             return t.olderFile("x.wav", 2);
         },
         false,
         {},
         2},
        {"AudioOntoAnEmptyCart",
         [](DecisionTable& t) {
             t.folderGroup();
             return t.olderFile("x.wav", 2);
         },
         true,
         {},
         2,
         {"CheckFileAgainstHD:New Audio found : NewLength=2, CurLength=-1"},
         {},
         Ends::InImport},
        {"NameWithWildcardCharactersIsThatFile",
         [](DecisionTable& t) {
             t.folderGroup();
             // Read as a pattern, the name would match this folder first.
             EXPECT_TRUE(QDir().mkpath(t.watched("30 X!.wav")));
             // As a pattern, "?" would match the "!" of the folder's name, and "!" sorts before
             // "?", so a lookup by pattern would land on the folder and find no audio.
             return t.olderFile("30 X?.wav", 2);
         },
         true,
         {},
         2,
         {"CheckFileAgainstHD:New Audio found : NewLength=2, CurLength=-1"},
         {},
         Ends::InImport},
        {"ZipOntoAnEmptyCartWithoutNumbersOrArchiveFlag",
         [](DecisionTable& t) {
             t.folderGroup();
             const QString file = t.watched("x.zip");
             // Passed over without a log line and left where it is: with Ends::Here the test also
             // checks that nothing arrived in Failed!.
             writeFile(file, "PK");
             return file;
         },
         false,
         {},
         -1},
        {"UnchangedRecheckCartIsNothingToDo",
         [](DecisionTable& t) {
             t.recheckGroup();
             t.cartWithAudio("5", 2);
             return t.cartAudio();
         },
         false,
         {},
         2},
        {"RecheckDoesNotAskRightsForAnUnchangedCart",
         [](DecisionTable& t) {
             t.recheckGroup();
             t.cartWithAudio("5", 2);
             // The same rights that refuse cart 5 elsewhere, yet no line is logged, because
             // nothing on the cart needs changing. The next row sets the length to 2.5 against 2
             // seconds of audio, and the refusal appears.
             t.logIn({{1, 4}});
             return t.cartAudio();
         },
         false,
         {},
         2},
        {"RecheckRightsRefusedOnceAChangeIsFound",
         [](DecisionTable& t) {
             t.recheckGroup();
             t.cartWithAudio("5", 2);
             t.setCartLength("5", 2.5f);
             t.logIn({{1, 4}});
             return t.cartAudio();
         },
         false,
         {"Cannot import '%f" + kRightsLine},
         2.5f,
         {},
         "SendStatusEmail (Fail) 1,%f,5,No 'write' permission to that cart, the cart's audio file was left "
         "in place"},
        {"RecheckUpdatesTheTimesOfAChangedLength",
         [](DecisionTable& t) {
             t.recheckGroup();
             t.cartWithAudio("5", 10);
             HDItem item = *t.store->GetCartItem("5");
             item.Length = 10.5f;
             item.StartMarker(1) = -1;
             // The end marker moves with the length, so the cart is consistent in itself and
             // disagrees only with its file: 10.5 against 10 seconds. The decision corrects the
             // cart and does not copy any audio.
             item.EndMarker(1) = 10.5f;
             EXPECT_EQ(t.store->SaveCart("5", item), 0);
             return t.cartAudio();
         },
         true,
         {"Decided to import '5.wav' into Cart 5 : File is different length from current cart",
          "Updated times for Cart 5 (Title 5, Length: 00:00:10)"},
         10,
         {"CheckFileAgainstHD:Update Timing only"},
         "SendStatusEmail (Success) 1,%f,5,Successfully updated timing on existing cart to reflect new audio "
         "file length."},
        {"RecheckStampExactlyTwoSecondsLaterIsNotLater",
         [](DecisionTable& t) {
             t.recheckGroup([](cImporterGroup& g) { g.CheckCurrentLastModified = true; });
             t.cartWithAudio("5", 2);
             // The lengths agree, so the stamps decide. Cart 10:00:00 and file 10:00:02 still
             // count as the same time; the next row's half second more makes the file later.
             t.stampCartAndFile(2.0);
             return t.cartAudio();
         },
         false,
         {},
         2},
        {"RecheckStampTwoAndAHalfSecondsLaterDecides",
         [](DecisionTable& t) {
             t.recheckGroup([](cImporterGroup& g) { g.CheckCurrentLastModified = true; });
             t.cartWithAudio("5", 2);
             t.stampCartAndFile(2.5);
             return t.cartAudio();
         },
         true,
         {"Decided to import '5.wav' into Cart 5 : File was Modified more recently than the Current Cart",
          "Updated times for Cart 5 (Title 5, Length: 00:00:02)"},
         2,
         {},
         "SendStatusEmail (Success) 1,%f,5,Successfully updated timing on existing cart to reflect new audio "
         "file length."},
        {"RecheckClearsACartWhoseAudioHasGone",
         [](DecisionTable& t) {
             t.recheckGroup([](cImporterGroup& g) { g.RemoveIfDeleted = true; });
             t.cartWithAudio("5", 2);
             // The path is taken while the audio still exists and is handed over afterwards, so
             // the decision is asked about a file that is no longer there.
             const QString audio = t.cartAudio();
             EXPECT_TRUE(QFile::remove(audio));
             return audio;
         },
         true,
         {"Removed cart 5 (Title 5)"},
         -1,
         {"CheckFileAgainstHD:Removing Cart Information"},
         "SendStatusEmail (Success) 1,%f,5,Successfully removed cart information after audio file removed."},
        {"RecheckKeepsTheCartWithoutRemoveIfDeleted",
         [](DecisionTable& t) {
             t.recheckGroup();
             t.cartWithAudio("5", 2);
             const QString audio = t.cartAudio();
             EXPECT_TRUE(QFile::remove(audio));
             return audio;
         },
         false,
         {},
         2,
         {"CheckFileAgainstHD:Exit - audio is missing, but option to remove cart is turned off"}},
        {"RecheckKeepsTheCartWhenItsAudioFolderIsGone",
         [](DecisionTable& t) {
             t.recheckGroup([](cImporterGroup& g) { g.RemoveIfDeleted = true; });
             t.cartWithAudio("5", 2);
             const QString audio = t.cartAudio();
             const QString folder = QFileInfo(audio).absolutePath();
             // The cart's file is out of reach here as well, and RemoveIfDeleted is on. What must
             // save the cart is that the whole folder is missing, which says nothing about whether
             // the audio was deleted.
             EXPECT_TRUE(QDir().rename(folder, folder + ".unmounted"));
             return audio;
         },
         false,
         {},
         2,
         {kAudioFolderUnreachable}},
        {"RecheckKeepsTheCartWhileAnEmptyFolderStandsInForItsAudioFolder",
         [](DecisionTable& t) {
             // The share dropped and left its mount point behind, empty.
             t.recheckGroup([](cImporterGroup& g) { g.RemoveIfDeleted = true; });
             t.cartWithAudio("5", 2);
             const QString audio = t.cartAudio();
             const QString folder = QFileInfo(audio).absolutePath();
             EXPECT_TRUE(QDir().rename(folder, folder + ".unmounted"));
             // The path exists again but is not the folder the store made. A check that merely
             // asked whether the folder exists would clear the cart here.
             EXPECT_TRUE(QDir().mkdir(folder));
             return audio;
         },
         false,
         {},
         2,
         {kAudioFolderUnreachable}},
        {"FolderGroupNeverClearsACart",
         [](DecisionTable& t) {
             t.folderGroup([](cImporterGroup& g) { g.RemoveIfDeleted = true; });
             t.cartWithAudio("5", 2);
             // The watched folder is made so that only the file is missing. RemoveIfDeleted is on,
             // yet it must not act on a cart when a watched file goes away.
             QDir().mkpath(t.watched());
             return t.watched("gone.m4a");
         },
         false,
         {},
         2},
        // The checker hands over only files that have stopped changing, so one without audio stays so.
        {"FolderFileWithoutAudioOverACartIsRefused",
         [](DecisionTable& t) {
             t.folderGroup([](cImporterGroup& g) { g.RemoveIfDeleted = true; });
             t.cartWithAudio("5", 2);
             const QString file = t.watched("partial.m4a");
             writeFile(file, QByteArray(100, 'x'));
             return file;
         },
         false,
         {"Could not import 'partial.m4a' into Cart 5 because Invalid audio format (the file holds no "
          "audio)"},
         2,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Invalid "
         "audio format (the file holds no audio), file moved to 'Failed!' subfolder",
         Ends::InFailedFolder},
        {"FolderFileWithoutAudioOntoAnEmptyCartIsRefused",
         [](DecisionTable& t) {
             t.folderGroup();
             return t.olderFile("empty.wav", 0);
         },
         false,
         {"Could not import 'empty.wav' into Cart 5 because Invalid audio format (the file holds no audio)"},
         -1,
         {},
         "SendStatusEmail (Fail) 1,%f,5,Could not import new audio file over existing cart because Invalid "
         "audio format (the file holds no audio), file moved to 'Failed!' subfolder",
         Ends::InFailedFolder},
        {"RecheckLeavesACartWhoseAudioMeasuresNothing",
         [](DecisionTable& t) {
             t.recheckGroup([](cImporterGroup& g) { g.RemoveIfDeleted = true; });
             t.cartWithAudio("5", 2);
             // A sound header with an empty data chunk: the file exists and measures 0 seconds. In
             // a watched folder that means refusal; for a cart's own audio it must lead neither to
             // a move nor to clearing the cart, although RemoveIfDeleted is on.
             writeFile(t.cartAudio(),
                       riffWave({riffChunk("fmt ", fmtBody(1, 1, 8000, 16)), riffChunk("data", {})}));
             return t.cartAudio();
         },
         false,
         {},
         2,
         {"CheckFileAgainstHD:Exit - on second check file has no audio length but does exist (possibly still "
          "being copied in?)"}},
    };
}

TEST_P(DecisionTable, AnswersLogsAndLeavesTheCartAsTheRuleSays) {
    const DecisionCase& c = GetParam();
    const QString file = c.arrange(*this);
    // Each row adds a single group, which is therefore number 1, and the cart is 5 throughout.
    EXPECT_EQ(importer->CheckFileAgainstHD(1, 0, file, "5"), c.result);
    QStringList expected;
    // Taken by value because replace edits the string in place and the row is const.
    for (QString line : c.log)
        expected << line.replace("%f", file);
    const QStringList log = groupLog(1);
    // Compares only as many lines as the row names, since an import or a move to Failed! may log
    // more after them. A log that is too short fails too, as mid then returns fewer lines.
    EXPECT_EQ(log.mid(0, expected.size()), expected) << log.join(QLatin1Char(10)).toStdString();
    if (c.ends == Ends::Here) {
        EXPECT_EQ(log.size(), expected.size()) << log.join('\n').toStdString();
    }
    // Failed! stands beside the file itself: x.wav in the watched folder would go to Failed!/x.wav
    // in that same folder.
    const QString failed = QFileInfo(file).absolutePath() + "/Failed!/" + QFileInfo(file).fileName();
    EXPECT_EQ(QFile::exists(failed), c.ends == Ends::InFailedFolder)
        << log.join(QLatin1Char(10)).toStdString();
    // Not before this point: the decision must meet the file while it is open.
    held.reset();
    // Much finer than the 0.05 seconds the decision tolerates, so a cart left at 10.04 cannot pass
    // for one updated to 10.
    EXPECT_NEAR(store->GetCartItem("5")->Length, c.cartLength, 1e-4);
    for (const QString& line : c.traces)
        EXPECT_FALSE(traceMatching(line).isEmpty()) << line.toStdString();
    const QStringList mails = traceMatching("SendStatusEmail (");
    // Where an import routine ends the branch, the mail is that routine's to send.
    if (c.ends != Ends::InImport && c.email.isEmpty()) {
        EXPECT_TRUE(mails.isEmpty()) << mails.join('\n').toStdString();
    } else if (c.ends != Ends::InImport) {
        // The whole list is compared, so a second mail fails the test as well as a wrong one. A
        // mail given in a row that ends in an import would not be looked at.
        EXPECT_EQ(mails, QStringList{QString(c.email).replace("%f", file)});
    }
}

// The last argument turns each row's name into the test's suffix, so that one row can be run alone
// with a filter.
INSTANTIATE_TEST_SUITE_P(Branches, DecisionTable, ::testing::ValuesIn(DecisionTable::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

class Decision : public CheckTest {};

// The cart says 3 seconds and its audio measures 2, which leads to the timing update. The signals
// must surround that path too, though no audio is copied.
TEST_F(Decision, TheTimingUpdateIsFramedByImportStartedAndFinished) {
    addGroup([](cImporterGroup& g) {
        g.CheckCurrent = true;
        g.UseArchiveBit = false;
    });
    cartWithAudio("5", 2);
    setCartLength("5", 3);
    // Declared before the connections, whose lambdas write to it, so it is destroyed after them.
    QStringList events;
    const ScopedConnection started{
        QObject::connect(importer.get(), &cImporter::ImportStarted,
                         [&](const QString&, const QString& ref) { events << "started " + ref; })};
    const ScopedConnection finished{
        QObject::connect(importer.get(), &cImporter::ImportFinished,
                         [&](const QString&, const QString& ref) { events << "finished " + ref; })};
    // The lambdas are connected without a receiver object, so they run inside the emitting call
    // and the list is complete on return, with no event loop needed.
    EXPECT_TRUE(importer->CheckFileAgainstHD(1, 0, store->GetAudioFilePath("5"), "5"));
    EXPECT_EQ(events, QStringList({"started 5", "finished 5"}));
}

TEST_F(Decision, AnUnchangedFileIsMeasuredOnceAndThenRemembered) {
    addGroup([](cImporterGroup& g) {
        g.CheckCurrent = true;
        g.UseArchiveBit = false;
    });
    cartWithAudio("5", 2);
    const QString audio = store->GetAudioFilePath("5");
    importer->CheckFileAgainstHD(1, 0, audio, "5");
    // Counted after the first call, so readings made while arranging or by that call do not
    // matter; the three calls that follow must add none.
    const auto readings = importer->Checks().audioFacts.Readings();
    for (int i = 0; i < 3; ++i)
        importer->CheckFileAgainstHD(1, 0, audio, "5");
    EXPECT_EQ(importer->Checks().audioFacts.Readings(), readings);

    // Any change to the file (here only its time) makes it a file to measure again.
    setModified(audio, QDateTime::currentDateTime().addSecs(-60));
    // The new stamp lies a minute back while the content is the same, which shows that the
    // remembered reading depends on the file's time. Exactly one more reading is expected.
    importer->CheckFileAgainstHD(1, 0, audio, "5");
    EXPECT_EQ(importer->Checks().audioFacts.Readings(), readings + 1);
}

TEST_F(Decision, AnUnknownCartIsRefusedWithATraceOnly) {
    addGroup([](cImporterGroup& g) { g.UseArchiveBit = false; });
    // The file is not there either, but the trace names the cart: the cart number is judged before
    // the missing file can matter.
    EXPECT_FALSE(importer->CheckFileAgainstHD(1, 0, watched("x.wav"), "100000"));
    EXPECT_TRUE(groupLog(1).isEmpty());
    EXPECT_FALSE(traceMatching("CheckFileAgainstHD:Exit - Invalid Cart").isEmpty());
}

} // namespace
} // namespace cf::test
