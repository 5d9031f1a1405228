/*
 * Runs status mails from SendStatusEmail to the logged answer, with a real SMTP conversation on
 * the local machine. The call composes the mail and returns at once; the delivery runs beside the
 * caller and its answer comes back through the event loop, so a test must pump that loop before it
 * reads the log. Until it is settled a mail also lies in the outbox folder, which is how it
 * outlives an importer. The derived fixtures change how the server behaves: it refuses, stays
 * silent, asks for a login or shows its own certificate.
 */
#include "importertestsupport.h"
#include "platform/helpers/systeminfo.h"
#include "platform/mail/mailmessage.h"
#include "platform/settings/folders.h"
#include "platform/settings/registry.h"
#include "runtime/localdates.h"
#include "support/smtpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace cf::test {
namespace {

const QString kFile = QStringLiteral("/in/0042 Jingle.wav");

// An importer with one group whose people are told of every status, its mail going to a real SMTP server on
// 127.0.0.1, and a program folder of the test's own for the templates.
class StatusEmail : public ImporterTest {
protected:
    explicit StatusEmail(SmtpTestServer::Mode mode = SmtpTestServer::Mode::Accept, const QString& login = {})
        : server(mode, login) {
        Folders::setBesideProgram(home.file("Program"));
        importer->ReadSettings("Default");
        editors.okGroup([](cImporterGroup& g) {
            g.GroupName = "Jingles";
            g.StationDBName = "Music";
            g.NotifyEmailSender = "Cartfeeder <feeder@example.org>";
            // Two recipients parted by a semicolon, the second with a quoted display name, so both
            // the splitting and the name handling are exercised by an ordinary success mail.
            g.NotifySuccessEmailRecipients = "ann@example.org; \"Bo Berg\" <bo@example.org>";
            g.NotifyFailEmailRecipients = "fail@example.org";
            g.NotifyRetryEmailRecipients = "retry@example.org";
        });
        importer->AddGroup();
        importer->setSMTPEmailEnabled(true);
        importer->setSMTPServerAddress(server.address());
    }
    // The program folder is set for the whole process, so it is put back here; otherwise later
    // tests would look for templates in this test's temporary home.
    ~StatusEmail() override { Folders::setBesideProgram({}); }

    // Groups count from 1, so this is the single group the constructor added.
    cImporterGroup& group() { return *importer->ImporterGroup(1); }

    // Composes and queues the mail, then lets the sender deliver it and its answer be logged.
    void send(int status, int groupIndex, const QString& file, const QString& ref, const QString& notes) {
        importer->SendStatusEmail(status, groupIndex, file, ref, notes);
        delivered();
    }
    // Waits until every queued mail has been answered (the answers come through the event loop).
    void delivered() {
        QElapsedTimer waited;
        waited.start();
        // The limit turns a lost answer into a failed expectation instead of a hang. It has to
        // stay longer than the sender's own timeout, because the silent-server test waits that
        // timeout out here.
        while (importer->MailsWaiting() > 0 && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(importer->MailsWaiting(), 0);
    }

    // Writing empty bytes over an earlier template brings the built-in texts back, which the
    // line-break test uses to cover both ways of composing in one run.
    void writeTemplate(const QString& name, const QByteArray& bytes) {
        writeFile(home.file("Program/Templates/" + name), bytes);
    }
    void installShippedTemplates() {
        // The templates are read from the source tree, so the test checks the very files that are
        // shipped. A failed ASSERT leaves only this helper; the calling test goes on.
        for (const char* name : {"TVImportSuccess.eml", "TVImportFail.eml", "TVImportRetry.eml"}) {
            QFile shipped(SmtpTestServer::sourceFolder() + "/resources/Templates/" + name);
            ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << name;
            writeTemplate(name, shipped.readAll());
        }
    }

    // The one message the server received, parsed.
    MailMessage onlyMessage() {
        const auto mails = server.received();
        EXPECT_EQ(mails.size(), 1u);
        // The count has already been reported as wrong by then; returning an empty message keeps
        // the test from indexing into an empty list.
        if (mails.empty())
            return MailMessage();
        auto message = MailMessage::fromBytes(mails[0].content);
        EXPECT_TRUE(message);
        return message ? std::move(*message) : MailMessage();
    }

    QStringList notificationLines() const { return appLogLines().filter("Notification Email"); }

    // Asks whether the value exists, whatever it holds. sendingMark() cannot tell that, since it
    // gives its default for a missing value.
    bool sendingMarkPresent() const {
        return Registry::value(RegistryHive::CurrentUser, "SOFTWARE\\Halvane\\Utils", "SendingToSMTPServer")
            .has_value();
    }
    QString sendingMark() const {
        return Registry::readString(RegistryHive::CurrentUser, "SOFTWARE\\Halvane\\Utils",
                                    "SendingToSMTPServer", QString());
    }
    // The mails kept in the profile's outbox, by file name.
    QStringList outbox() const {
        // Sorted by name, which the tests rely on as the order of composing. Subfolders are not
        // searched, so a mail moved to Outbox/Unreadable no longer counts.
        return QDir(toolFolder() + "/Outbox").entryList({"*.mail"}, QDir::Files, QDir::Name);
    }

    // Reads the fixture's clock rather than the system's, so the expected time can be compared
    // with the mail's text exactly.
    QString now() const { return FormatGeneralDate(clock.now()); }

    SmtpTestServer server;
};

// One status with the word used for it in subjects, log and trace. The phrase carries its own
// spaces at both ends, because it is joined directly to the quoted path before it and to "into
// Cart" after it.
struct StatusCase {
    int status;
    const char* text;
    const char* phrase;
    const char* recipient;
};

// The order of the rows matters: the outbox tests queue one mail for each row and then expect
// position 0 to be Success, 1 Fail and 2 Retry.
const StatusCase kStatuses[] = {
    {0, "Success", " was successfully imported ", "ann@example.org"},
    {1, "Fail", " FAILED TO import ", "fail@example.org"},
    {2, "Retry", " did not import (will retry) ", "retry@example.org"},
};

TEST_F(StatusEmail, BuiltInTextsForEveryStatusWithoutATemplate) {
    for (const StatusCase& c : kStatuses) {
        SCOPED_TRACE(c.text);
        // The server keeps the mails of earlier rounds, so each round checks that exactly one was
        // added and then looks at the last.
        const size_t before = server.received().size();
        send(c.status, 1, kFile, "42", "the notes");
        const auto mails = server.received();
        ASSERT_EQ(mails.size(), before + 1);
        const ReceivedMail& mail = mails.back();
        EXPECT_EQ(mail.mailFrom, "feeder@example.org");
        EXPECT_TRUE(mail.rcptTo.contains(c.recipient));
        auto message = MailMessage::fromBytes(mail.content);
        ASSERT_TRUE(message);
        // The built-in subject has no space after the colon, while the shipped templates have one.
        // That difference tells which of the two composed a mail.
        EXPECT_EQ(message->subject(), QString("Cartfeed ") + c.text + ":0042 Jingle.wav -> Cart 42");
        EXPECT_EQ(message->htmlBody().trimmed(), "<html><font face='Arial'>The file \"/in/0042 Jingle.wav\"" +
                                                     QString(c.phrase) + "into Cart 42 at " + now() +
                                                     "<br><br>Additional Information: the notes<br><br>"
                                                     "This is an automatic email from Cartfeed running on " +
                                                     SystemInfo::Instance().ComputerName() +
                                                     "</font></html>");
        EXPECT_TRUE(message->textBody().startsWith("The file \"/in/0042 Jingle.wav\"" + QString(c.phrase)));
        EXPECT_EQ(appLogLines().back(), QString("GRP:1:") + c.text + " Notification Email Sent OK");
        EXPECT_TRUE(traceText().contains(QString("SendStatusEmail (") + c.text +
                                         ") 1,/in/0042 Jingle.wav,42,the notes"));
    }
    // Checked once the last answer is in: the registry mark may exist only while a conversation is
    // under way.
    EXPECT_FALSE(sendingMarkPresent());
}

TEST_F(StatusEmail, ShippedTemplatesForEveryStatus) {
    installShippedTemplates();
    for (const StatusCase& c : kStatuses) {
        SCOPED_TRACE(c.text);
        const size_t before = server.received().size();
        send(c.status, 1, kFile, "42", "the notes");
        const auto mails = server.received();
        ASSERT_EQ(mails.size(), before + 1);
        auto message = MailMessage::fromBytes(mails.back().content);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->subject(), QString("Cartfeed ") + c.text + ": 0042 Jingle.wav -> Cart 42");
        EXPECT_EQ(message->from(), "Cartfeeder <feeder@example.org>");
        // The To header and the envelope are checked separately, since the address written in a
        // template could survive in either one.
        EXPECT_FALSE(message->to().contains("notifications@localhost"));
        EXPECT_TRUE(mails.back().rcptTo.contains(c.recipient));
        EXPECT_FALSE(mails.back().rcptTo.contains("notifications@localhost"));
        const QString html = message->htmlBody();
        // The tags share this prefix, so a single search finds a tag that was left unreplaced, in
        // whatever case it was written.
        EXPECT_FALSE(html.contains("CARTFEED_", Qt::CaseInsensitive)) << html.toStdString();
        for (const QString& value :
             {QString("Jingles"), QString("Music"), QString("0042 Jingle"), QString("/in/0042 Jingle.wav"),
              now(), QString("the notes"), SystemInfo::Instance().ComputerName()})
            EXPECT_TRUE(html.contains(value)) << value.toStdString();
        EXPECT_TRUE(message->textBody().contains("the notes")) << "the text body is made from the HTML body";
        EXPECT_EQ(appLogLines().back(), QString("GRP:1:") + c.text + " Notification Email Sent OK");
    }
}

// Holds tags in three spellings: in angle brackets, as entities and in mixed case. The closing "a
// &lt; b" is an ordinary entity that belongs to no tag and must come through unchanged.
const QByteArray kHtmlTemplate =
    "From: someone@example.org\r\n"
    "To: someone@example.org\r\n"
    "Subject: <cartfeed_hdref> <CARTFEED_FILENAME> &lt;CARTFEED_GROUPNAME&gt;\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/html; charset=us-ascii\r\n"
    "\r\n"
    "<p>&lt;CARTFEED_NOTES&gt; | <CARTFEED_FileTitle> | a &lt; b</p>\r\n";

// The values themselves look like tags here. The file name "<CARTFEED_HDREF>.wav" goes into the
// subject after the cart, giving "42 <CARTFEED_HDREF>.wav Jingles"; a second pass over the result
// would turn it into "42 42.wav Jingles".
TEST_F(StatusEmail, TagsMatchInAnyCaseAndAsEntitiesAndAreReplacedOnce) {
    writeTemplate("TVImportSuccess.eml", kHtmlTemplate);
    send(0, 1, "/in/<CARTFEED_HDREF>.wav", "42", "see <CARTFEED_GROUPNAME>");
    const MailMessage message = onlyMessage();
    EXPECT_EQ(message.subject(), "42 <CARTFEED_HDREF>.wav Jingles");
    EXPECT_EQ(message.htmlBody().trimmed(),
              "<p>see &lt;CARTFEED_GROUPNAME&gt; | &lt;CARTFEED_HDREF&gt; | a &lt; b</p>");
}

// The same notes are wanted in two forms: with entities in the HTML body, where they must not
// become markup, and as typed in the plain text. The title of "a&b.wav" becomes "a&amp;b" for the
// same reason.
TEST_F(StatusEmail, ValuesInAnHtmlBodyAreEscaped) {
    writeTemplate("TVImportFail.eml", kHtmlTemplate);
    send(1, 1, "/in/a&b.wav", "7", "<script>alert(1)</script> & \"more\"");
    const MailMessage message = onlyMessage();
    EXPECT_TRUE(message.htmlBody().contains(
        "<p>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;more&quot; | a&amp;b | "));
    EXPECT_FALSE(message.htmlBody().contains("<script>"));
    EXPECT_TRUE(message.textBody().contains("<script>alert(1)</script> & \"more\""))
        << "the plain text shows the notes as they are";
}

// Path, cart and notes each carry markup, so a value that skips the escaping shows up. The line
// breaks of the built-in text itself must stay real tags.
TEST_F(StatusEmail, BuiltInBodyEscapesValuesToo) {
    send(2, 1, "/in/<b>.wav", "<i>9</i>", "<u>n</u>");
    const QString html = onlyMessage().htmlBody();
    EXPECT_TRUE(html.contains("The file \"/in/&lt;b&gt;.wav\" did not import (will retry) into Cart "
                              "&lt;i&gt;9&lt;/i&gt; at "));
    EXPECT_TRUE(html.contains("Additional Information: &lt;u&gt;n&lt;/u&gt;<br><br>"));
}

TEST_F(StatusEmail, PlainTextTemplateKeepsItsTextWithTheTagsReplaced) {
    writeTemplate("TVImportRetry.eml",
                  "From: x@example.org\r\nTo: x@example.org\r\nSubject: Retry <CARTFEED_HDREF>\r\n"
                  "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
                  "File <CARTFEED_FILENAME> waits: <CARTFEED_NOTES>\r\n");
    // A line holding only a dot would end the SMTP data early unless the transport escapes it.
    send(2, 1, kFile, "42", "a & b\n.\nlast line");
    const auto mails = server.received();
    ASSERT_EQ(mails.size(), 1u);
    // The template's content type decides the form of the mail: a plain text template gets no HTML
    // part, and its values go in unescaped, so "a & b" stays as it is.
    EXPECT_FALSE(mails[0].content.contains("text/html"));
    const auto message = MailMessage::fromBytes(mails[0].content);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->subject(), "Retry 42");
    EXPECT_EQ(message->textBody().trimmed(), "File 0042 Jingle.wav waits: a & b\n.\nlast line");
    EXPECT_EQ(appLogLines().back(), "GRP:1:Retry Notification Email Sent OK");
}

// A template file with nothing in it counts as no template; the subject without a space after the
// colon shows that the built-in text was used.
TEST_F(StatusEmail, EmptyOrUnreadableTemplateFallsBackToTheBuiltInTexts) {
    writeTemplate("TVImportSuccess.eml", "");
    send(0, 1, kFile, "42", "n");
    EXPECT_EQ(onlyMessage().subject(), "Cartfeed Success:0042 Jingle.wav -> Cart 42");
}

// One mail goes out with two envelope recipients, not one mail for each. The envelope takes the
// bare addresses, while the display name stays in the To header.
TEST_F(StatusEmail, EverySuccessRecipientGetsTheMessage) {
    send(0, 1, kFile, "42", "n");
    const auto mails = server.received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].rcptTo, QStringList({"ann@example.org", "bo@example.org"}));
    const auto message = MailMessage::fromBytes(mails[0].content);
    EXPECT_TRUE(message->to().contains("Bo Berg"));
}

// An importer dropped without its orderly shut-down while the answer to a delivered mail waits for the
// event loop: the answer is logged or dropped, never given to what is already gone.
TEST_F(StatusEmail, AnImporterDroppedWhileAnAnswerWaitsGoesQuietly) {
    importer->SendStatusEmail(0, 1, kFile, "42", "n");
    QElapsedTimer waited;
    waited.start();
    // Sleeps instead of running the event loop, so the answer cannot be handled yet. Both
    // conditions are needed: the server has the mail, and the sender has already taken it out of
    // the outbox.
    while ((server.received().empty() || !outbox().isEmpty()) && waited.elapsed() < 60'000)
        QThread::msleep(20);
    ASSERT_EQ(server.received().size(), 1u);
    importer.reset();
    // Exactly one line is expected, so the answer is neither lost nor logged twice when the
    // importer goes.
    EXPECT_EQ(appLogLines().filter("Notification Email").size(), 1);
}

// Each of the four calls misses for another reason: an emptied list, group 0, group 2 where there
// is only one, and status 3, which is outside 0 to 2. The trace line is still written for the
// first, so tracing does not depend on there being recipients.
TEST_F(StatusEmail, NoRecipientsForTheStatusSendsAndLogsNothing) {
    group().NotifyFailEmailRecipients.clear();
    send(1, 1, kFile, "42", "n");
    send(0, 0, kFile, "42", "n");
    send(0, 2, kFile, "42", "n");
    send(3, 1, kFile, "42", "n");
    EXPECT_TRUE(server.received().empty());
    EXPECT_TRUE(notificationLines().isEmpty());
    EXPECT_TRUE(traceText().contains("SendStatusEmail (Fail) 1,/in/0042 Jingle.wav,42,n"));
}

// Being switched off is a choice and not a failure, so it leaves its reason in the trace and
// nothing in the application log.
TEST_F(StatusEmail, SwitchedOffSendsAndLogsNothing) {
    importer->setSMTPEmailEnabled(false);
    send(0, 1, kFile, "42", "n");
    EXPECT_TRUE(server.received().empty());
    EXPECT_TRUE(notificationLines().isEmpty());
    EXPECT_TRUE(traceText().contains("SendStatusEmail:Exit - E-mail notifications are switched off"));
}

TEST_F(StatusEmail, LineBreakInAFileNameCannotAddAHeaderOrARecipient) {
    installShippedTemplates();
    const QString evil = "/in/x\r\nBcc: spy@example.org\r\nX-Evil: 1\r\n.wav";
    send(0, 1, evil, "42", "n");
    // The first mail was composed from the shipped template; emptying the template sends the
    // second through the built-in texts, so both ways are tried with the same file name.
    group().NotifySuccessEmailRecipients = "ann@example.org";
    writeTemplate("TVImportSuccess.eml", "");
    send(0, 1, evil, "42", "n");
    const auto mails = server.received();
    ASSERT_EQ(mails.size(), 2u);
    for (const ReceivedMail& mail : mails) {
        EXPECT_FALSE(mail.rcptTo.contains("spy@example.org"));
        // Cut at the first blank line, where the headers end, because the body may rightly show
        // the file name's text.
        const QByteArray head = mail.content.left(mail.content.indexOf("\r\n\r\n"));
        EXPECT_FALSE(head.contains("\nBcc:"));
        EXPECT_FALSE(head.contains("\nX-Evil:"));
        const auto message = MailMessage::fromBytes(mail.content);
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->subject().contains("x??Bcc: spy@example.org??X-Evil: 1??.wav"))
            << message->subject().toStdString();
    }
    EXPECT_EQ(notificationLines().size(), 2);
}

TEST_F(StatusEmail, EmptySenderOrServerIsLoggedWithItsReason) {
    group().NotifyEmailSender.clear();
    send(0, 1, kFile, "42", "n");
    EXPECT_EQ(appLogLines().back(),
              "GRP:1:Failed to send Success Notification Email - Reason: Email not configured correctly.");
    // The sender is put back before the server address is cleared, so the second failure can only
    // come from the missing server. Unlike the switched-off case, both are logged as failures.
    group().NotifyEmailSender = "feeder@example.org";
    importer->setSMTPServerAddress({});
    send(1, 1, kFile, "42", "n");
    EXPECT_EQ(appLogLines().back(),
              "GRP:1:Failed to send Fail Notification Email - Reason: Mail Server not configured.");
    EXPECT_TRUE(server.received().empty());
}

class StatusEmailRefused : public StatusEmail {
protected:
    StatusEmailRefused() : StatusEmail(SmtpTestServer::Mode::Refuse) {}
};

TEST_F(StatusEmailRefused, RefusalIsLoggedWithTheServersReasonAndTheMarkIsCleared) {
    send(1, 1, kFile, "42", "n");
    const QString line = appLogLines().back();
    EXPECT_TRUE(line.startsWith("GRP:1:Failed to send Fail Notification Email - Reason: "))
        << line.toStdString();
    // 550 is the SMTP reply code for a refused request; finding it here shows that the server's
    // own answer reaches the log.
    EXPECT_TRUE(line.contains("550")) << line.toStdString();
    // "GRP:1:" is six characters long, so mid(6) leaves the text without its group prefix, which
    // is how the group's history keeps it.
    EXPECT_EQ(group().History().back().EventInfo, line.mid(6));
    EXPECT_FALSE(sendingMarkPresent());
}

class StatusEmailSilentServer : public StatusEmail {
protected:
    StatusEmailSilentServer() : StatusEmail(SmtpTestServer::Mode::Silent) {}
    // The next start, with a mail server that works: the mails left in the outbox go first.
    void restartWith(const SmtpTestServer& working) {
        // The new importer works in the same home and so finds the same outbox. The server address
        // is set before SendKeptMails, because kept mails go to the server configured now and not
        // to the one they were composed for.
        importer = newImporter();
        ASSERT_TRUE(importer->ReadSettings("Default"));
        importer->setSMTPEmailEnabled(true);
        importer->setSMTPServerAddress(working.address());
        importer->SendKeptMails();
    }
};

// While the conversation stalls, the registry's mark names the server; it is gone once the send gave up.
TEST_F(StatusEmailSilentServer, ServerThatNeverAnswersIsGivenUpAndTheCallerGoesOn) {
    // Called directly, since send() would wait until the mail had been given up and the mark was
    // gone again.
    importer->SendStatusEmail(0, 1, kFile, "42", "n");
    QElapsedTimer waited;
    waited.start();
    while (sendingMark() != server.address() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sendingMark(), server.address());
    // A mail still counts as waiting while its conversation is under way, not only while it is
    // queued.
    EXPECT_EQ(importer->MailsWaiting(), 1);
    delivered();
    const QString line = appLogLines().back();
    EXPECT_TRUE(line.startsWith("GRP:1:Failed to send Success Notification Email - Reason: "));
    // The wording of the timeout comes from below the importer, so two spellings are accepted.
    EXPECT_TRUE(line.contains("timed out", Qt::CaseInsensitive) ||
                line.contains("timeout", Qt::CaseInsensitive))
        << line.toStdString();
    EXPECT_FALSE(sendingMarkPresent());
}

// Mails to a server that stalls wait beside the caller, in order; at the close they get a few seconds, then
// each one left is logged as left for the next start, with its subject, and stays in the outbox. The next
// start sends them first, in the order they were composed, each once, with the mail server it has then.
TEST_F(StatusEmailSilentServer, MailsWaitingAtTheCloseAreLeftForTheNextStartWhichSendsThemFirst) {
    for (const StatusCase& c : kStatuses)
        importer->SendStatusEmail(c.status, 1, kFile, "42", "n");
    // Shows that the caller is not held up: its own line is already the last in the log while
    // three mails still wait.
    importer->AddToLog(1, "next file");
    EXPECT_EQ(importer->MailsWaiting(), 3);
    EXPECT_EQ(appLogLines().back(), "GRP:1:next file");

    importer->ShutDown();
    QStringList left;
    QStringList subjects;
    for (const StatusCase& c : kStatuses) {
        subjects << QString("Cartfeed ") + c.text + ":0042 Jingle.wav -> Cart 42";
        left << QString("GRP:1:") + c.text +
                    " Notification Email left for the next start: the Cartfeeder closed before the mail "
                    "server "
                    "took it - Subject: '" +
                    subjects.back() + "'";
    }
    EXPECT_EQ(notificationLines().join('\n'), left.join('\n'));
    EXPECT_EQ(appLogLines().back(), "Importer Closing");
    // After the close nothing waits in memory, yet the three files remain; the outbox alone
    // carries the mails over to the next start.
    EXPECT_EQ(importer->MailsWaiting(), 0);
    EXPECT_EQ(outbox().size(), 3);

    SmtpTestServer working;
    ASSERT_NO_FATAL_FAILURE(restartWith(working));
    // Queued after the kept mails, so it must arrive fourth, even though its status is the same as
    // that of the first kept one.
    importer->SendStatusEmail(0, 1, "/in/7 New.wav", "7", "n");
    delivered();
    QStringList received;
    for (const ReceivedMail& mail : working.received())
        received << MailMessage::fromBytes(mail.content)->subject() + " to " + mail.rcptTo.join(',');
    // Joined into one string so that a wrong order, a missing mail or a duplicate shows in a
    // single failure message.
    EXPECT_EQ(received.join('\n'),
              QStringList({subjects[0] + " to ann@example.org,bo@example.org",
                           subjects[1] + " to fail@example.org", subjects[2] + " to retry@example.org",
                           "Cartfeed Success:7 New.wav -> Cart 7 to ann@example.org,"
                           "bo@example.org"})
                  .join('\n'));
    EXPECT_TRUE(
        appLogLines().contains("Notification Emails left in the outbox by the last run, sent first: 3"));
    // Three kept mails and the new one make 4. The kept ones are logged under group 1 too, so a
    // mail's group survives the restart with it.
    EXPECT_EQ(
        notificationLines().filter(QRegularExpression("^GRP:1:\\w+ Notification Email Sent OK$")).size(), 4);
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(server.received().empty());
}

// A mail left in the outbox that cannot be read (cut short) is told and moved aside; the others go, in order.
TEST_F(StatusEmailSilentServer, AnUnreadableMailLeftInTheOutboxIsToldAndMovedAside) {
    for (const StatusCase& c : kStatuses)
        importer->SendStatusEmail(c.status, 1, kFile, "42", "n");
    importer->ShutDown();
    const QStringList kept = outbox();
    ASSERT_EQ(kept.size(), 3);
    const QString damaged = toolFolder() + "/Outbox/" + kept[1];
    // The second file is the Fail mail. Cut to its first 40 bytes it still exists under its name
    // but can no longer be read back.
    writeFile(damaged, readFile(damaged).left(40));

    SmtpTestServer working;
    ASSERT_NO_FATAL_FAILURE(restartWith(working));
    delivered();
    ASSERT_EQ(working.received().size(), 2u);
    // The first and third mails still go, in their old order, so one damaged file does not hold up
    // those behind it.
    EXPECT_EQ(working.received()[0].rcptTo, QStringList({"ann@example.org", "bo@example.org"}));
    EXPECT_EQ(working.received()[1].rcptTo, QStringList{"retry@example.org"});
    const QString movedTo = toolFolder() + "/Outbox/Unreadable/" + kept[1];
    EXPECT_EQ(appLogLines()
                  .filter("A Notification Email kept in the outbox could not be read (")
                  .filter("and was moved to '" + movedTo + "'")
                  .size(),
              1)
        << qPrintable(appLogLines().join('\n'));
    EXPECT_TRUE(QFile::exists(movedTo));
    EXPECT_TRUE(outbox().isEmpty());
}

class StatusEmailLogin : public StatusEmail {
protected:
    StatusEmailLogin() : StatusEmail(SmtpTestServer::Mode::Accept, "feeder:s3cret-pass") {}
};

TEST_F(StatusEmailLogin, LogsInAndNeverWritesThePassword) {
    importer->setSMTPLoginName("feeder");
    importer->setSMTPPassword("s3cret-pass");
    send(0, 1, kFile, "42", "n");
    const auto mails = server.received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].login, "feeder");
    EXPECT_EQ(appLogLines().back(), "GRP:1:Success Notification Email Sent OK");
    // The last step does name the login, so the check below looks at a text that was really filled
    // during the login.
    EXPECT_TRUE(GeneralFunctions::Instance().LastStep().contains("feeder"));

    // The second attempt is refused, which brings the error texts under the same check as the
    // successful one.
    importer->setSMTPPassword("wrong-pass");
    send(0, 1, kFile, "42", "n");
    EXPECT_TRUE(appLogLines().back().startsWith("GRP:1:Failed to send Success Notification Email"));
    for (const QString& secret : {QString("s3cret-pass"), QString("wrong-pass")}) {
        EXPECT_FALSE(traceText().contains(secret));
        EXPECT_FALSE(appLogLines().join('\n').contains(secret));
        EXPECT_FALSE(GeneralFunctions::Instance().LastStep().contains(secret));
    }
}

// A relay with a certificate of the station's own making that asks for a login: its mail goes once the
// station trusts that certificate by its fingerprint, and not before.
class StatusEmailOwnRelay : public StatusEmail {
protected:
    // The members are built before this body runs, so the relay already listens when its address
    // is read. These settings replace the plain server that the base constructor had entered.
    StatusEmailOwnRelay() {
        importer->setSMTPServerAddress(relay.address());
        importer->setSMTPLoginName("feeder");
        importer->setSMTPPassword("pw");
    }
    // Must be declared before the relay, whose initialiser takes the certificate and the key from
    // it.
    SelfSignedCertificate own;
    SmtpTestServer relay{
        SmtpTestServer::Options{SmtpTestServer::Mode::Accept, "feeder:pw", own.certificate, own.key, false}};
};

TEST_F(StatusEmailOwnRelay, GoesOnlyOnceItsCertificateIsTrusted) {
    send(0, 1, kFile, "42", "n");
    EXPECT_TRUE(notificationLines().back().contains("Failed to send Success Notification Email"));
    // Without the trust the mail is held back altogether, not merely logged as failed after it was
    // handed over.
    EXPECT_TRUE(relay.received().empty());

    // The fingerprint takes effect on the running importer; no restart is needed before the next
    // mail.
    importer->setSMTPTrustedCertificate(own.fingerprint);
    send(0, 1, kFile, "42", "n");
    EXPECT_EQ(notificationLines().back(), "GRP:1:Success Notification Email Sent OK");
    ASSERT_EQ(relay.received().size(), 1u);
    EXPECT_EQ(relay.received()[0].login, "feeder");
}

} // namespace
} // namespace cf::test
