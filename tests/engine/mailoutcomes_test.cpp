// Every kind of mail the checks send, with the shipped templates, against what became of the file: no
// sentence of a mail may say what did not happen.

#include "platform/mail/mailmessage.h"
#include "platform/settings/folders.h"
#include "roadsafetysupport.h"
#include "support/smtpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <unistd.h>

namespace cf::test {
namespace {

const QString kSuccessTo = QStringLiteral("music@station.example");
const QString kFailTo = QStringLiteral("engineer@station.example");
const QString kRetryTo = QStringLiteral("night@station.example");

// Declared ahead because MailCase holds a pointer to a member of MailTable, while MailTable takes
// MailCase as its parameter type.
class MailTable;

struct MailCase {
    // Also becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // Lays the scene and runs the checks; then checks what became of the file.
    void (MailTable::*scene)();
    // Who gets the one mail of the scene looked at (the status's recipient).
    QString recipient;
    // What its body must say, and what it must not.
    QString says;
    QStringList neverSays;
};

class MailTable : public RoadSafety, public ::testing::WithParamInterface<MailCase> {
public:
    // The server member is already constructed when this body runs, so its address can be handed
    // over here. A missing template is reported with EXPECT because ASSERT returns from its
    // function, which a constructor does not allow.
    MailTable() {
        importer->Start();
        Folders::setBesideProgram(home.file("Program"));
        for (const char* name : {"TVImportSuccess.eml", "TVImportFail.eml", "TVImportRetry.eml"}) {
            QFile shipped(SmtpTestServer::sourceFolder() + "/resources/Templates/" + name);
            EXPECT_TRUE(shipped.open(QIODevice::ReadOnly)) << name;
            writeFile(home.file(QStringLiteral("Program/Templates/") + name), shipped.readAll());
        }
        importer->setSMTPEmailEnabled(true);
        importer->setSMTPServerAddress(server.address());
    }
    // The folder is set through a static call and outlives the fixture, so it is reset for the
    // tests that follow.
    ~MailTable() override { Folders::setBesideProgram({}); }

    // A numbered folder group deleting what it imported, or a re-check group clearing carts whose audio has
    // gone; each status told to its own mailbox.
    int mailingGroup(bool recheck = false) {
        // The flag swaps two sets of options: without it files are deleted after import, with it
        // nothing is deleted and the carts are checked instead.
        return addGroup([&](cImporterGroup& g) {
            g.ImportNumberedFiles = true;
            g.DeleteAfterImport = !recheck;
            g.UseArchiveBit = false;
            g.CheckCurrent = recheck;
            g.RemoveIfDeleted = recheck;
            g.NotifyEmailSender = "Cartfeeder <cartfeeder@station.example>";
            g.NotifySuccessEmailRecipients = kSuccessTo;
            g.NotifyFailEmailRecipients = kFailTo;
            g.NotifyRetryEmailRecipients = kRetryTo;
        });
    }

    void imported() {
        mailingGroup();
        const QString file = watched("1 Good.wav");
        moveIn(file, version(440), lastWeek());
        checker->CheckGroups(true);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(cartAudio("1"), version(440));
    }
    void cartCleared() {
        mailingGroup(true);
        cartWithAudio("5", 1);
        // The audio goes behind the store's back while the cart stays, which is the state the
        // re-check has to find.
        ASSERT_TRUE(QFile::remove(store->GetAudioFilePath("5")));
        checker->CheckGroups(true);
        EXPECT_FALSE(store->GetCartItem("5")->AudioFileExists());
    }
    void movedToFailed() {
        mailingGroup();
        wave(watched("5 Deep.wav"), 1.0, 24);
        checker->CheckGroups(true);
        EXPECT_TRUE(QFile::exists(watched("Failed!/5 Deep.wav")));
    }
    void leftInPlace() {
        mailingGroup();
        wave(watched("5 Deep.wav"), 1.0, 24);
        // A plain file takes the name the folder needs, so the refused file cannot be moved. It
        // must be there before the check; otherwise this scene would end like movedToFailed.
        writeFile(watched("Failed!"), "in the way");
        checker->CheckGroups(true);
        EXPECT_TRUE(QFile::exists(watched("5 Deep.wav")));
    }
    void storeDamaged() {
        mailingGroup();
        moveIn(watched("5 Song.wav"), version(440), lastWeek());
        // A first, healthy check imports cart 5 before the database is cut to half its size. Its
        // Success mail goes to another mailbox, so the Fail mailbox still holds one mail.
        checker->CheckGroups(true);
        const QString database = store->DataFolder() + "/" + TrackvaultStore::kDatabaseFile;
        ASSERT_EQ(::truncate(QFile::encodeName(database).constData(), QFileInfo(database).size() / 2), 0);
        moveIn(watched("6 Song.wav"), version(660), lastWeek());
        checker->CheckGroups(true);
        EXPECT_TRUE(QFile::exists(watched("6 Song.wav")));
    }
    void retried() {
        mailingGroup();
        cartWithAudio("7", 1);
        moveIn(watched("7 Promo.wav"), version(770, 2.0), lastWeek());
        // Stays open until the scene returns, so the cart's audio is in use throughout the check.
        QFile playing(store->GetAudioFilePath("7"));
        ASSERT_TRUE(playing.open(QIODevice::ReadOnly));
        checker->CheckGroups(true);
        EXPECT_TRUE(QFile::exists(watched("7 Promo.wav")));
    }

protected:
    // Waits until every mail composed has been answered by the server.
    void delivered() {
        QElapsedTimer waited;
        waited.start();
        // Events are processed here so that sending can go on while the test waits; after 60
        // seconds the wait is given up and the assertion below fails.
        while (importer->MailsWaiting() > 0 && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(importer->MailsWaiting(), 0);
    }
    // The plain text of every mail the recipient was sent.
    QStringList bodiesTo(const QString& recipient) const {
        QStringList bodies;
        for (const ReceivedMail& mail : server.received()) {
            // The whole recipient list must match: a mail addressed to this mailbox and another
            // one is not counted.
            if (mail.rcptTo != QStringList{recipient})
                continue;
            const std::optional<MailMessage> message = MailMessage::fromBytes(mail.content);
            EXPECT_TRUE(message.has_value());
            // Line breaks and runs of spaces become single spaces, so a sentence wrapped in the
            // mail still matches the one-line text of the table.
            if (message)
                bodies << message->textBody().simplified();
        }
        return bodies;
    }

    SmtpTestServer server;
};

TEST_P(MailTable, EachMailSaysWhatBecameOfTheFile) {
    const MailCase& c = GetParam();
    (this->*c.scene)();
    // A failed ASSERT inside the scene or this wait leaves that function but not this test, so the
    // checks below still run.
    delivered();
    const QStringList bodies = bodiesTo(c.recipient);
    // No mail and a duplicate mail both fail here, and stopping keeps front() from being called on
    // an empty list.
    ASSERT_EQ(bodies.size(), 1) << qPrintable(bodies.join("\n---\n"));
    const QString& body = bodies.front();
    EXPECT_TRUE(body.contains(c.says)) << qPrintable(body);
    for (const QString& untrue : c.neverSays)
        EXPECT_FALSE(body.contains(untrue)) << qPrintable(untrue) << " in: " << qPrintable(body);
}

// Fragments shared by the rows, each matched case-sensitively anywhere in the body.
const QString kOnAir = QStringLiteral("ready for air");
const QString kInFailed = QStringLiteral("look for it in the 'Failed!' folder");
const QString kLeft = QStringLiteral("left where it is");

// Rows that are easily confused exclude each other's wording: movedToFailed and leftInPlace start
// from the same refused file and mailbox, but the first forbids kLeft and the second kInFailed.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, MailTable,
    ::testing::Values(
        MailCase{"imported",
                 &MailTable::imported,
                 kSuccessTo,
                 "The file was imported onto the cart and is ready for air.",
                 {"not imported", kInFailed, kLeft, "cleared"}},
        MailCase{"cartCleared",
                 &MailTable::cartCleared,
                 kSuccessTo,
                 "The cart's audio file could no longer be found, and the cart was cleared.",
                 {kOnAir, "imported onto", kInFailed}},
        MailCase{"movedToFailed",
                 &MailTable::movedToFailed,
                 kFailTo,
                 "The file was not imported; look for it in the 'Failed!' folder beside it.",
                 {kOnAir, kLeft}},
        MailCase{"leftInPlace",
                 &MailTable::leftInPlace,
                 kFailTo,
                 "The file was not imported and was left where it is.",
                 {kOnAir, kInFailed}},
        MailCase{"storeDamaged",
                 &MailTable::storeDamaged,
                 kFailTo,
                 "The file was not imported: the Trackvault is damaged. The file was left where it is.",
                 {kOnAir, kInFailed}},
        MailCase{"retried",
                 &MailTable::retried,
                 kRetryTo,
                 "The import is not finished: the file was left where it is and is tried again at the next "
                 "check.",
                 {kOnAir, kInFailed, "Nothing was changed"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cf::test
