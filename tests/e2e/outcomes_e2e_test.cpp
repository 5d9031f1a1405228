// What a station is told of its files by the real program: each outcome once, and an import only once it is
// on the disk. Troubles that last over several checks (a store whose database another program holds, a
// refused file that cannot be moved out of the way) must not fill the log and the mailboxes at every check.

#include "importroadsupport.h"
#include "platform/mail/mailmessage.h"
#include "platform/settings/registry.h"
#include "platform/store/trackvaultstore.h"
#include "support/smtpserver.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <SQLiteCpp/Database.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>

namespace cf::test {
namespace {

const QString kSuccessTo = QStringLiteral("music@station.example");
const QString kFailTo = QStringLiteral("engineer@station.example");
const QString kRetryTo = QStringLiteral("night@station.example");

class ImportRoadOutcomes : public ImportRoad {
protected:
    // One numbered, deleting group telling each outcome to its own mailbox on the test's mail server.
    void writeSettingsMailingTo(const SmtpTestServer& server) {
        writeSettings({folderGroup(watched(), {"NotifyEmailSender=Cartfeeder <cartfeeder@station.example>",
                                               "NotifySuccessEmailRecipients=" + kSuccessTo,
                                               "NotifyFailEmailRecipients=" + kFailTo,
                                               "NotifyRetryEmailRecipients=" + kRetryTo})},
                      "[SMTPServer]\nEnabled=1\nAddress=" + server.address() + "\n");
    }

    // The subject and the plain text of every mail the recipient was sent, in the order they came.
    static QStringList mailsTo(const SmtpTestServer& server, const QString& recipient) {
        QStringList mails;
        for (const ReceivedMail& mail : server.received()) {
            if (mail.rcptTo != QStringList{recipient})
                continue;
            const std::optional<MailMessage> message = MailMessage::fromBytes(mail.content);
            EXPECT_TRUE(message.has_value()) << mail.content.toStdString();
            if (message)
                mails << message->subject() + '\n' + message->textBody().simplified();
        }
        return mails;
    }

    // The application log lines holding every one of the texts.
    qsizetype logLines(const QStringList& texts) const {
        const QStringList log = appLogLines(home());
        return std::count_if(log.cbegin(), log.cend(), [&](const QString& line) {
            return std::all_of(texts.cbegin(), texts.cend(),
                               [&](const QString& t) { return line.contains(t); });
        });
    }

    int checksBegun() const { return static_cast<int>(traceTexts(home()).count("CheckGroups False")); }
    // The registry's mark of a conversation with a mail server under way; empty when there is none.
    static QString sendingMark() {
        return Registry::readString(RegistryHive::CurrentUser, "SOFTWARE\\Halvane\\Utils",
                                    "SendingToSMTPServer", QString());
    }

    // Waits for the condition, polling; false when it did not come about within the deadline.
    static bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > deadline.count())
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    // Puts a file in the watched folder whole, as a station's copy does: written beside it, then renamed in.
    void moveIn(const QString& name, const QByteArray& bytes) {
        const QString staged = home() + "/" + name;
        writeFile(staged, bytes);
        ASSERT_EQ(
            std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(watched(name)).constData()),
            0);
    }
};

// Another program holds the store's database over several checks: each file is told once as not stored and
// once, when the database is free again, as imported; the carts then hold the files and the folder is empty.
TEST_F(ImportRoadOutcomes, ADatabaseHeldByAnotherProgramIsToldOnceAndEachFileImportedOnce) {
    SmtpTestServer server;
    writeSettingsMailingTo(server);
    auto program = start();
    constexpr int kFiles = 6;
    std::map<int, QByteArray> audio;
    {
        const QString database = SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName) + "/" +
                                 TrackvaultStore::kDatabaseFile;
        SQLite::Database other(database.toStdString(), SQLite::OPEN_READWRITE);
        other.setBusyTimeout(5000);
        other.exec("BEGIN EXCLUSIVE");
        for (int n = 1; n <= kFiles; ++n) {
            WaveSpec shape;
            shape.channels = 1;
            shape.sampleRate = 8000;
            shape.frequency = 300 + 10 * n;
            audio[n] = makeWave(shape);
            moveIn(QString("%1 Lock.wav").arg(n), audio[n]);
        }
        // Held until a check after the first failed round has met the held database again: by then the
        // trouble is old news, not to be told a second time.
        const auto undone = [&] {
            return traceTexts(home()).filter(
                QRegularExpression("^Import of '.* Lock.wav' onto Cart \\d undone: "));
        };
        EXPECT_TRUE(waitUntil([&] { return undone().size() > kFiles; }, 120s))
            << undone().join('\n').toStdString();
        other.exec("ROLLBACK");
    }
    EXPECT_TRUE(waitUntil(
        [&] { return filesIn(watched()).isEmpty() && mailsTo(server, kSuccessTo).size() >= kFiles; }, 120s))
        << appLogLines(home()).join('\n').toStdString();
    stop(*program);

    const QStringList successes = mailsTo(server, kSuccessTo);
    const QStringList retries = mailsTo(server, kRetryTo);
    for (int n = 1; n <= kFiles; ++n) {
        SCOPED_TRACE(n);
        const QString file = QString("'%1 Lock.wav'").arg(n);
        const QString subject = QString(": %1 Lock.wav -> Cart %1\n").arg(n);
        EXPECT_EQ(logLines({"Imported " + file + " into Cart " + QString::number(n) + " ("}), 1);
        EXPECT_LE(logLines({QString("Couldn't store Cart %1 on the disk after importing ").arg(n) + file}),
                  1);
        EXPECT_EQ(successes.filter(subject).size(), 1);
        EXPECT_LE(retries.filter(subject).size(), 1);
        EXPECT_EQ(logLines({"Successfully deleted '" + watched(QString("%1 Lock.wav").arg(n)) + "'"}), 1);
    }
    EXPECT_TRUE(mailsTo(server, kFailTo).isEmpty());
    // The trouble was told: the first round's imports were not stored.
    EXPECT_GE(logLines({"Couldn't store Cart "}), 1);
    EXPECT_GE(retries.size(), 1);
    Station station;
    for (int n = 1; n <= kFiles; ++n)
        EXPECT_EQ(readFile(station.cart(QString::number(n)).AudioFileName()), audio[n]) << n;
}

// The store's database cut short after a round was stored and before its sources were deleted (as a stop
// between the two leaves it, the files on their carts and still in their folder): over many checks no import
// is finished or told, no source is deleted, and each waiting file is told once that the store is damaged.
TEST_F(ImportRoadOutcomes, AStoreCutShortBeforeARoundsSourcesWentFinishesNothingAndTellsEachFileOnce) {
    SmtpTestServer server;
    writeSettingsMailingTo(server);
    constexpr int kFiles = 4;
    {
        Station station;
        for (int n = 1; n <= kFiles; ++n)
            ASSERT_TRUE(station.store->ImportAudioFile(
                0, QString::number(n), wave(QString("%1 Round.wav").arg(n), 1.0 + n / 10.0), 0, -1));
    }
    // The folder is out of sight while the program starts, so that no check meets the files before the
    // database is cut short.
    const QString away = home() + "/Away";
    ASSERT_TRUE(QDir().rename(watched(), away));
    auto program = start();
    const QString database =
        SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName) + "/" + TrackvaultStore::kDatabaseFile;
    ASSERT_EQ(::truncate(QFile::encodeName(database).constData(), QFileInfo(database).size() / 2), 0);
    ASSERT_TRUE(QDir().rename(away, watched()));
    const auto walks = [&] { return static_cast<int>(traceTexts(home()).count("Reading Folder Tree")); };
    EXPECT_TRUE(waitUntil([&] { return walks() >= 6; }, 60s)) << walks();
    EXPECT_TRUE(waitUntil([&] { return mailsTo(server, kFailTo).size() >= kFiles; }, 30s));
    stop(*program);

    EXPECT_EQ(logLines({"Imported '"}), 0) << appLogLines(home()).join('\n').toStdString();
    EXPECT_EQ(logLines({"Successfully deleted '"}), 0);
    EXPECT_TRUE(mailsTo(server, kSuccessTo).isEmpty());
    const QStringList failures = mailsTo(server, kFailTo);
    EXPECT_EQ(failures.size(), kFiles) << failures.join("\n\n").toStdString();
    for (int n = 1; n <= kFiles; ++n) {
        SCOPED_TRACE(n);
        const QString name = QString("%1 Round.wav").arg(n);
        EXPECT_EQ(logLines({"'" + name + "' into Cart " + QString::number(n) +
                            " - the Trackvault is damaged (The cart store's database '" + database +
                            "' was damaged while the tool ran (it was cut short"}),
                  1);
        EXPECT_EQ(failures.filter(": " + name + " -> Cart " + QString::number(n) + "\n").size(), 1);
        EXPECT_TRUE(QFileInfo::exists(watched(name)));
    }
}

// A file left in its folder after its import, touched (as a station's tool that sets file times does, here
// ahead of the clock): an archive folder's has its flag cleared again, another's is met newer than its cart's
// audio file at every check. Nothing is imported, logged as imported or mailed.
struct KeptTouchedCase {
    const char* name;
    bool archiveFlag;
};

void PrintTo(const KeptTouchedCase& c, std::ostream* os) {
    *os << c.name;
}

class AKeptFileTouchedAfterItsImport : public ImportRoadOutcomes,
                                       public ::testing::WithParamInterface<KeptTouchedCase> {};

TEST_P(AKeptFileTouchedAfterItsImport, IsNotImportedAgain) {
    const bool archive = GetParam().archiveFlag;
    SmtpTestServer server;
    writeSettings({folderGroup(watched(), {"ImportNumberedFiles=0", "DeleteAfterImport=0",
                                           archive ? "UseArchiveBit=1" : "UseArchiveBit=0",
                                           "NotifyEmailSender=Cartfeeder <cartfeeder@station.example>",
                                           "NotifySuccessEmailRecipients=" + kSuccessTo})},
                  "[SMTPServer]\nEnabled=1\nAddress=" + server.address() + "\n");
    const QString jingle = wave("Jingle.wav", 1.0);
    auto program = start();
    ASSERT_TRUE(waitForLog({archive ? "GRP:1:Successfully cleared Archive flag '" + jingle + "'"
                                    : QString("GRP:1:Imported 'Jingle.wav'")}));

    QFile file(jingle);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addSecs(600), QFileDevice::FileModificationTime));
    file.close();
    const QString proven = "CheckFileAgainstHD:'" + jingle + "' holds what Cart 1 was imported from";
    EXPECT_TRUE(waitUntil([&] { return !traceTexts(home()).filter(proven).isEmpty(); }, 30s));
    // A few more checks meet it.
    EXPECT_TRUE(waitForTrace(home(), "CheckGroups False", checksBegun() + 3, -1, 30s));
    EXPECT_TRUE(waitUntil([&] { return !mailsTo(server, kSuccessTo).isEmpty(); }, 30s));
    stop(*program);

    EXPECT_EQ(logLines({"Imported 'Jingle.wav'"}), 1) << appLogLines(home()).join('\n').toStdString();
    EXPECT_EQ(logLines({"Decided to import"}), 0);
    EXPECT_EQ(logLines({"Successfully cleared Archive flag '"}), archive ? 1 : 0);
    EXPECT_EQ(mailsTo(server, kSuccessTo).size(), 1);
    // Without the flag, the file stays newer than its cart's audio file: each check proves it again, from
    // the digests it knows.
    if (archive) {
        EXPECT_EQ(traceTexts(home()).filter(proven).size(), 1);
    } else {
        EXPECT_GE(traceTexts(home()).filter(proven).size(), 3);
    }
    Station station;
    EXPECT_LT(station.cart("2").Length, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, AKeptFileTouchedAfterItsImport,
                         ::testing::Values(KeptTouchedCase{"ArchiveFlag", true},
                                           KeptTouchedCase{"NeitherDeletedNorFlagged", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused file with a plain file named "Failed!" in the way: refused and not moved, told once over several
// checks; once the way is clear it is moved by the next check and nothing more is mailed.
TEST_F(ImportRoadOutcomes, ARefusalThatCannotBeMovedIntoFailedIsToldOnceAndMovedOnceItCan) {
    SmtpTestServer server;
    writeSettingsMailingTo(server);
    writeFile(watched("Failed!"), "in the way");
    const QString deep = wave("5 Deep.wav", 1.0, 24);
    const QString moved = "Moved '" + deep + "' to '";
    const QString refused =
        "Could not import '5 Deep.wav' into Cart 5 because Audio is 24 bit, must be 16 bit";

    auto program = start();
    ASSERT_TRUE(waitForLog({refused, "' Failed: Not a directory"}));
    EXPECT_TRUE(waitUntil([&] { return !mailsTo(server, kFailTo).isEmpty(); }, 30s));
    // Several more checks meet the file where it is.
    EXPECT_TRUE(waitForTrace(home(), "CheckGroups False", checksBegun() + 3, -1, 30s));
    EXPECT_EQ(logLines({refused}), 1);
    EXPECT_EQ(logLines({moved, "' Failed: Not a directory"}), 1);
    QStringList failures = mailsTo(server, kFailTo);
    ASSERT_EQ(failures.size(), 1) << failures.join("\n\n").toStdString();
    EXPECT_TRUE(failures[0].startsWith("Cartfeed Fail: 5 Deep.wav -> Cart 5\n")) << failures[0].toStdString();
    EXPECT_TRUE(
        failures[0].contains("the file could not be moved to the 'Failed!' subfolder (Not a directory)"))
        << failures[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(deep));

    ASSERT_TRUE(QFile::remove(watched("Failed!")));
    EXPECT_TRUE(waitForLog({moved + watched("Failed!/5 Deep.wav") + "' OK"}));
    // A check more, in case it would tell the move once again.
    EXPECT_TRUE(waitForTrace(home(), "CheckGroups False", checksBegun() + 2, -1, 30s));
    stop(*program);

    EXPECT_TRUE(QFileInfo::exists(watched("Failed!/5 Deep.wav")));
    EXPECT_FALSE(QFileInfo::exists(deep));
    EXPECT_EQ(logLines({moved, "' OK"}), 1);
    EXPECT_EQ(logLines({refused}), 1);
    failures = mailsTo(server, kFailTo);
    EXPECT_EQ(failures.size(), 1) << failures.join("\n\n").toStdString();
    EXPECT_TRUE(mailsTo(server, kSuccessTo).isEmpty());
}

// A mail server that takes the connection and then never answers: the imports go on at their own pace (every
// file on its cart and its source gone while the mails wait), the registry's mark names the server while it
// stalls, and a stop ends at once all the same, each mail still waiting logged as left for the next start, in
// the order the mails were composed. The next start, with a mail server that works, sends those first, each
// once, in that order.
TEST_F(ImportRoadOutcomes, AStalledMailServerHoldsUpNoImportAndTheNextStartSendsTheMailsLeft) {
    SmtpTestServer server(SmtpTestServer::Mode::Silent);
    writeSettingsMailingTo(server);
    constexpr int kFiles = 5;
    for (int n = 1; n <= kFiles; ++n)
        wave(QString("%1 Spot.wav").arg(n), 1.0);
    const QString deep = wave("9 Deep.wav", 1.0, 24);
    auto program = start();
    // Each mail would cost its 15 s time-out if the checks waited for it.
    EXPECT_TRUE(waitUntil(
        [&] { return filesIn(watched()).isEmpty() && QFileInfo::exists(watched("Failed!/9 Deep.wav")); },
        30s))
        << appLogLines(home()).join('\n').toStdString();
    const QStringList told =
        appLogLines(home()).filter(QRegularExpression(":(Imported '|Could not import ')"));
    EXPECT_EQ(told.size(), kFiles + 1) << told.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return sendingMark() == server.address(); }, 10s))
        << sendingMark().toStdString();

    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(15s), 0) << program->standardError().toStdString();
    EXPECT_TRUE(sendingMark().isEmpty());
    // Every mail is accounted for: given up by its time-out, or left at the stop; those left in the order
    // their outcomes were told.
    const QStringList mailLines = appLogLines(home()).filter("Notification Email");
    EXPECT_EQ(mailLines.size(), kFiles + 1) << mailLines.join('\n').toStdString();
    const QStringList left =
        mailLines.filter("Notification Email left for the next start: the Cartfeeder closed before the "
                         "mail server took it - Subject: '");
    EXPECT_FALSE(left.isEmpty()) << mailLines.join('\n').toStdString();
    EXPECT_EQ(mailLines.filter("Sent OK").size(), 0);
    QStringList subjectsInOrder;
    for (const QString& line : told)
        subjectsInOrder << QRegularExpression("'([^']+)'").match(line).captured(1);
    QStringList leftFiles;
    for (const QString& line : left)
        leftFiles << QRegularExpression("Subject: '[^:]*:\\s*(.*) -> Cart").match(line).captured(1);
    EXPECT_EQ(leftFiles, subjectsInOrder.mid(subjectsInOrder.size() - leftFiles.size()))
        << left.join('\n').toStdString();
    EXPECT_TRUE(server.received().empty());

    SmtpTestServer working;
    writeSettingsMailingTo(working);
    program = start();
    EXPECT_TRUE(waitUntil([&] { return working.received().size() >= size_t(leftFiles.size()); }, 60s));
    // A check more, in case a mail would go twice.
    EXPECT_TRUE(waitForTrace(home(), "CheckGroups False", checksBegun() + 2, -1, 30s));
    stop(*program);
    QStringList arrived;
    for (const ReceivedMail& mail : working.received())
        arrived << QRegularExpression("Subject: [^:]*:\\s*(.*) -> Cart")
                       .match(QString::fromUtf8(mail.content))
                       .captured(1);
    EXPECT_EQ(arrived, leftFiles);
    EXPECT_EQ(appLogLines(home()).filter("Notification Email Sent OK").size(), leftFiles.size());
}

// A crash (kill -9) just after a refusal and an import were told, while their mails wait for a mail server
// that stalls: the next start, with a mail server that works, sends both, each once, in the order they were
// composed.
TEST_F(ImportRoadOutcomes, MailsComposedBeforeACrashArriveOnceAfterTheNextStart) {
    SmtpTestServer stalled(SmtpTestServer::Mode::Silent);
    writeSettingsMailingTo(stalled);
    wave("1 Good.wav", 1.0);
    wave("2 Deep.wav", 1.0, 24);
    auto program = start();
    const auto kept = [&] {
        return QDir(toolFolder() + "/Outbox").entryList({"*.mail"}, QDir::Files, QDir::Name).size();
    };
    // Killed once both mails wait and the imported file is gone: nothing is left to be imported or told
    // again.
    ASSERT_TRUE(waitUntil([&] { return kept() == 2 && filesIn(watched()).isEmpty(); }, 60s))
        << appLogLines(home()).join('\n').toStdString();
    program->signal(SIGKILL);
    program->waitForExit(10s);
    const QStringList composed = traceTexts(home()).filter(QRegularExpression("^SendStatusEmail \\("));
    QStringList expected;
    for (const QString& line : composed) {
        const QRegularExpressionMatch match =
            QRegularExpression("^SendStatusEmail \\((\\w+)\\) \\d+,.*/([^/,]+),").match(line);
        expected << match.captured(1) + ": " + match.captured(2);
    }
    ASSERT_EQ(expected.size(), 2) << composed.join('\n').toStdString();

    SmtpTestServer working;
    writeSettingsMailingTo(working);
    program = start();
    EXPECT_TRUE(waitUntil([&] { return working.received().size() >= 2; }, 60s));
    EXPECT_TRUE(waitForTrace(home(), "CheckGroups False", checksBegun() + 2, -1, 30s));
    stop(*program);
    QStringList arrived;
    for (const ReceivedMail& mail : working.received())
        arrived << QRegularExpression("Subject: Cartfeed (\\w+: .*) -> Cart")
                       .match(QString::fromUtf8(mail.content))
                       .captured(1);
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(kept(), 0);
}

} // namespace
} // namespace cf::test
