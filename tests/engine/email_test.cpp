/*
 * Drives cEmail::SendEmail against a local SMTP test server and checks the returned flag, the
 * reason text and what the server received. A registry value, the mark, ties the sends together:
 * it holds the address of a server whose last send never returned, and a later send to that server
 * asks first unless it is silent. The fixture supplies a complete message, so each test spoils
 * just the part it is about. The last tests take the message through a file and back.
 */
#include "engine/email.h"
#include "platform/settings/registry.h"
#include "support/scriptedprompt.h"
#include "support/smtpserver.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

namespace cf::test {
namespace {

// A message ready to send to the test server.
class Email : public ::testing::Test {
protected:
    // The body runs once the members exist, so the server already has an address to give.
    Email() {
        email.MailServer = server.address();
        email.Message().setFrom("feeder@example.org");
        email.Message().setTo("ann@example.org");
        email.Message().setSubject("subject");
        email.Message().setTextBody("body");
    }

    // Plants the state an interrupted send would leave, so no test has to hang or kill a real one.
    static void setMark(const QString& server) {
        Registry::writeString(RegistryHive::CurrentUser, cEmail::kSendingMarkKey, cEmail::kSendingMarkValue,
                              server);
    }
    static bool markPresent() {
        return Registry::value(RegistryHive::CurrentUser, cEmail::kSendingMarkKey, cEmail::kSendingMarkValue)
            .has_value();
    }

    // Members are destroyed in reverse order, so the email goes before the server it points at,
    // and the home goes last.
    TempHome home;
    ScriptedPrompt prompt;
    SmtpTestServer server;
    cEmail email;
};

TEST_F(Email, SendsAndClearsTheMark) {
    QString reason;
    EXPECT_TRUE(email.SendEmail(reason, true)) << reason.toStdString();
    EXPECT_EQ(server.received().size(), 1u);
    EXPECT_FALSE(markPresent());
    EXPECT_EQ(email.SendTimeout, 15);
}

TEST_F(Email, RefusesAnIncompleteMessageOrNoServer) {
    QString reason;
    // Has a server but no message, so the refusal can only concern the message.
    cEmail empty;
    empty.MailServer = server.address();
    EXPECT_FALSE(empty.SendEmail(reason, true));
    EXPECT_EQ(reason, "Email not configured correctly.");

    cEmail noBodies;
    noBodies.MailServer = server.address();
    noBodies.Message().setFrom("a@example.org");
    noBodies.Message().setTo("b@example.org");
    EXPECT_FALSE(noBodies.SendEmail(reason, true));
    EXPECT_EQ(reason, "Email not configured correctly.");

    // Blanks alone count as no server. The message is complete here, which rules out the other
    // reason.
    email.MailServer = "  ";
    EXPECT_FALSE(email.SendEmail(reason, true));
    EXPECT_EQ(reason, "Mail Server not configured.");
    // Covers the two incomplete messages as well, since both named this server.
    EXPECT_TRUE(server.received().empty());
}

TEST_F(Email, AsksBeforeUsingAServerWhoseLastSendNeverReturned) {
    setMark(server.address());
    prompt.answerNext(PromptAnswer::No);
    QString reason;
    EXPECT_FALSE(email.SendEmail(reason, false));
    EXPECT_EQ(reason, "User decided not to use the previously failed mail server '" + server.address() + "'");
    ASSERT_EQ(prompt.shown().size(), 1);
    EXPECT_EQ(prompt.shown()[0].text, "The last time an email was being sent via the mail server '" +
                                          server.address() +
                                          "', it was not successfully sent.\n\n"
                                          "Are you sure you want to try and use this server again?");
    EXPECT_EQ(prompt.shown()[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompt.shown()[0].defaultAnswer, PromptAnswer::No);
    EXPECT_TRUE(server.received().empty());

    prompt.answerNext(PromptAnswer::Yes);
    EXPECT_TRUE(email.SendEmail(reason, false));
    EXPECT_FALSE(markPresent());
}

TEST_F(Email, MarkMatchesRegardlessOfCaseAndSilentModeNeverAsks) {
    // Differs from the mark in letter case only; the port is the same.
    email.MailServer = "LocalHost:" + QString::number(server.port());
    setMark("localhost:" + QString::number(server.port()));
    QString reason;
    // No answer is queued, and the send is refused after one prompt.
    EXPECT_FALSE(email.SendEmail(reason, false));
    EXPECT_EQ(prompt.shown().size(), 1);

    // The mark now equals the address exactly, so only the silent flag can account for no second
    // prompt.
    setMark(email.MailServer);
    EXPECT_TRUE(email.SendEmail(reason, true)) << reason.toStdString();
    // The list accumulates, so a count still at 1 means the silent send added nothing.
    EXPECT_EQ(prompt.shown().size(), 1);
}

TEST_F(Email, FailedSendLeavesNoMarkAndGivesCurlsReason) {
    SmtpTestServer refusing(SmtpTestServer::Mode::Refuse);
    email.MailServer = refusing.address();
    QString reason;
    EXPECT_FALSE(email.SendEmail(reason, true));
    EXPECT_TRUE(reason.contains("550")) << reason.toStdString();
    // A refusal is still a send that returned, so the next one has no reason to ask.
    EXPECT_FALSE(markPresent());
}

TEST_F(Email, PasswordIsNotUsedWithoutAUserName) {
    SmtpTestServer loginServer(SmtpTestServer::Mode::Accept, "u:p");
    email.MailServer = loginServer.address();
    email.Password = "p";
    QString reason;
    EXPECT_FALSE(email.SendEmail(reason, true)) << "the server wants a login that was not given";
    email.UserName = "u";
    EXPECT_TRUE(email.SendEmail(reason, true)) << reason.toStdString();
    // The first recorded message carries the login, so the rejected attempt left no entry ahead of
    // it.
    EXPECT_EQ(loginServer.received().at(0).login, "u");
}

TEST_F(Email, SavesAndLoadsTheMessage) {
    email.Message().setAutoGenerateTextBody(true);
    email.Message().setHtmlBody("<p>Hello</p>");
    // The test creates neither Saved nor Sub before saving.
    const QString file = home.file("Saved/Sub/message.eml");
    ASSERT_TRUE(email.SaveToFile(file));
    cEmail loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loaded.Message().subject(), "subject");
    EXPECT_EQ(loaded.Message().from(), "feeder@example.org");
    // Trimmed because white space around the body may change on the way through the file.
    EXPECT_EQ(loaded.Message().htmlBody().trimmed(), "<p>Hello</p>");
}

TEST_F(Email, MissingOrEmptyFileLeavesTheMessageAsItWas) {
    EXPECT_FALSE(email.LoadFromFile(home.file("none.eml")));
    writeFile(home.file("empty.eml"), "");
    EXPECT_FALSE(email.LoadFromFile(home.file("empty.eml")));
    // The subject set by the fixture must survive both failed loads.
    EXPECT_EQ(email.Message().subject(), "subject");
}

} // namespace
} // namespace cf::test
