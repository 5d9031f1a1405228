#include "importertestsupport.h"
#include "platform/helpers/systeminfo.h"
#include "platform/mail/mailmessage.h"
#include "platform/settings/folders.h"
#include "platform/settings/registry.h"
#include "runtime/localdates.h"
#include "support/smtpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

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
            g.NotifySuccessEmailRecipients = "ann@example.org; \"Bo Berg\" <bo@example.org>";
            g.NotifyFailEmailRecipients = "fail@example.org";
            g.NotifyRetryEmailRecipients = "retry@example.org";
        });
        importer->AddGroup();
        importer->setSMTPEmailEnabled(true);
        importer->setSMTPServerAddress(server.address());
    }
    ~StatusEmail() override { Folders::setBesideProgram({}); }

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
        while (importer->MailsWaiting() > 0 && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(importer->MailsWaiting(), 0);
    }

    void writeTemplate(const QString& name, const QByteArray& bytes) {
        writeFile(home.file("Program/Templates/" + name), bytes);
    }
    void installShippedTemplates() {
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
        if (mails.empty())
            return MailMessage();
        auto message = MailMessage::fromBytes(mails[0].content);
        EXPECT_TRUE(message);
        return message ? std::move(*message) : MailMessage();
    }

    QStringList notificationLines() const { return appLogLines().filter("Notification Email"); }

    bool sendingMarkPresent() const {
        return Registry::value(RegistryHive::CurrentUser, "SOFTWARE\\Halvane\\Utils", "SendingToSMTPServer")
            .has_value();
    }

    QString now() const { return FormatGeneralDate(clock.now()); }

    SmtpTestServer server;
};

struct StatusCase {
    int status;
    const char* text;
    const char* phrase;
    const char* recipient;
};

const StatusCase kStatuses[] = {
    {0, "Success", " was successfully imported ", "ann@example.org"},
    {1, "Fail", " FAILED TO import ", "fail@example.org"},
    {2, "Retry", " did not import (will retry) ", "retry@example.org"},
};

TEST_F(StatusEmail, BuiltInTextsForEveryStatusWithoutATemplate) {
    for (const StatusCase& c : kStatuses) {
        SCOPED_TRACE(c.text);
        const size_t before = server.received().size();
        send(c.status, 1, kFile, "42", "the notes");
        const auto mails = server.received();
        ASSERT_EQ(mails.size(), before + 1);
        const ReceivedMail& mail = mails.back();
        EXPECT_EQ(mail.mailFrom, "feeder@example.org");
        EXPECT_TRUE(mail.rcptTo.contains(c.recipient));
        auto message = MailMessage::fromBytes(mail.content);
        ASSERT_TRUE(message);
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
        EXPECT_FALSE(message->to().contains("notifications@localhost"));
        EXPECT_TRUE(mails.back().rcptTo.contains(c.recipient));
        EXPECT_FALSE(mails.back().rcptTo.contains("notifications@localhost"));
        const QString html = message->htmlBody();
        EXPECT_FALSE(html.contains("CARTFEED_", Qt::CaseInsensitive)) << html.toStdString();
        for (const QString& value :
             {QString("Jingles"), QString("Music"), QString("0042 Jingle"), QString("/in/0042 Jingle.wav"),
              now(), QString("the notes"), SystemInfo::Instance().ComputerName()})
            EXPECT_TRUE(html.contains(value)) << value.toStdString();
        EXPECT_TRUE(message->textBody().contains("the notes")) << "the text body is made from the HTML body";
        EXPECT_EQ(appLogLines().back(), QString("GRP:1:") + c.text + " Notification Email Sent OK");
    }
}

const QByteArray kHtmlTemplate =
    "From: someone@example.org\r\n"
    "To: someone@example.org\r\n"
    "Subject: <cartfeed_hdref> <CARTFEED_FILENAME> &lt;CARTFEED_GROUPNAME&gt;\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/html; charset=us-ascii\r\n"
    "\r\n"
    "<p>&lt;CARTFEED_NOTES&gt; | <CARTFEED_FileTitle> | a &lt; b</p>\r\n";

TEST_F(StatusEmail, TagsMatchInAnyCaseAndAsEntitiesAndAreReplacedOnce) {
    writeTemplate("TVImportSuccess.eml", kHtmlTemplate);
    send(0, 1, "/in/<CARTFEED_HDREF>.wav", "42", "see <CARTFEED_GROUPNAME>");
    const MailMessage message = onlyMessage();
    EXPECT_EQ(message.subject(), "42 <CARTFEED_HDREF>.wav Jingles");
    EXPECT_EQ(message.htmlBody().trimmed(),
              "<p>see &lt;CARTFEED_GROUPNAME&gt; | &lt;CARTFEED_HDREF&gt; | a &lt; b</p>");
}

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
    EXPECT_FALSE(mails[0].content.contains("text/html"));
    const auto message = MailMessage::fromBytes(mails[0].content);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->subject(), "Retry 42");
    EXPECT_EQ(message->textBody().trimmed(), "File 0042 Jingle.wav waits: a & b\n.\nlast line");
    EXPECT_EQ(appLogLines().back(), "GRP:1:Retry Notification Email Sent OK");
}

TEST_F(StatusEmail, EmptyOrUnreadableTemplateFallsBackToTheBuiltInTexts) {
    writeTemplate("TVImportSuccess.eml", "");
    send(0, 1, kFile, "42", "n");
    EXPECT_EQ(onlyMessage().subject(), "Cartfeed Success:0042 Jingle.wav -> Cart 42");
}

TEST_F(StatusEmail, EverySuccessRecipientGetsTheMessage) {
    send(0, 1, kFile, "42", "n");
    const auto mails = server.received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].rcptTo, QStringList({"ann@example.org", "bo@example.org"}));
    const auto message = MailMessage::fromBytes(mails[0].content);
    EXPECT_TRUE(message->to().contains("Bo Berg"));
}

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
    group().NotifySuccessEmailRecipients = "ann@example.org";
    writeTemplate("TVImportSuccess.eml", "");
    send(0, 1, evil, "42", "n");
    const auto mails = server.received();
    ASSERT_EQ(mails.size(), 2u);
    for (const ReceivedMail& mail : mails) {
        EXPECT_FALSE(mail.rcptTo.contains("spy@example.org"));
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
    EXPECT_TRUE(line.contains("550")) << line.toStdString();
    EXPECT_EQ(group().History().back().EventInfo, line.mid(6));
    EXPECT_FALSE(sendingMarkPresent());
}

class StatusEmailSilentServer : public StatusEmail {
protected:
    StatusEmailSilentServer() : StatusEmail(SmtpTestServer::Mode::Silent) {}
};

TEST_F(StatusEmailSilentServer, ServerThatNeverAnswersIsGivenUpAndTheCallerGoesOn) {
    send(0, 1, kFile, "42", "n");
    const QString line = appLogLines().back();
    EXPECT_TRUE(line.startsWith("GRP:1:Failed to send Success Notification Email - Reason: "));
    EXPECT_TRUE(line.contains("timed out", Qt::CaseInsensitive) ||
                line.contains("timeout", Qt::CaseInsensitive))
        << line.toStdString();
    EXPECT_FALSE(sendingMarkPresent());
}

// Mails to a server that stalls wait beside the caller, in order; at the close they get a few seconds, then
// each one left is logged as not sent, with its subject.
TEST_F(StatusEmailSilentServer, MailsWaitingAtTheCloseAreLoggedAsNotSentInOrder) {
    for (const StatusCase& c : kStatuses)
        importer->SendStatusEmail(c.status, 1, kFile, "42", "n");
    importer->AddToLog(1, "next file");
    EXPECT_EQ(importer->MailsWaiting(), 3);
    EXPECT_EQ(appLogLines().back(), "GRP:1:next file");

    importer->ShutDown();
    QStringList unsent;
    for (const StatusCase& c : kStatuses)
        unsent << QString("GRP:1:") + c.text +
                      " Notification Email not sent: the Cartfeeder closed before the mail server took it - "
                      "Subject: 'Cartfeed " +
                      c.text + ":0042 Jingle.wav -> Cart 42'";
    EXPECT_EQ(notificationLines(), unsent);
    EXPECT_EQ(appLogLines().back(), "Importer Closing");
    EXPECT_EQ(importer->MailsWaiting(), 0);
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
    EXPECT_TRUE(GeneralFunctions::Instance().LastStep().contains("feeder"));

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
    StatusEmailOwnRelay() {
        importer->setSMTPServerAddress(relay.address());
        importer->setSMTPLoginName("feeder");
        importer->setSMTPPassword("pw");
    }
    SelfSignedCertificate own;
    SmtpTestServer relay{
        SmtpTestServer::Options{SmtpTestServer::Mode::Accept, "feeder:pw", own.certificate, own.key, false}};
};

TEST_F(StatusEmailOwnRelay, GoesOnlyOnceItsCertificateIsTrusted) {
    send(0, 1, kFile, "42", "n");
    EXPECT_TRUE(notificationLines().back().contains("Failed to send Success Notification Email"));
    EXPECT_TRUE(relay.received().empty());

    importer->setSMTPTrustedCertificate(own.fingerprint);
    send(0, 1, kFile, "42", "n");
    EXPECT_EQ(notificationLines().back(), "GRP:1:Success Notification Email Sent OK");
    ASSERT_EQ(relay.received().size(), 1u);
    EXPECT_EQ(relay.received()[0].login, "feeder");
}

} // namespace
} // namespace cf::test
