/*
 * Tests the folder where mails wait for a server's answer, first alone and then under the
 * MailSender that fills and empties it. A later run of the program is played by a new object on
 * the same folder, so what it finds comes from the files. The sender tests talk to an SMTP test
 * server that accepts, refuses or stays silent, and wait by running the Qt event loop. They also
 * follow the mark that names the server during a conversation.
 */
#include "platform/mail/mailoutbox.h"
#include "platform/mail/mailsender.h"
#include "platform/mail/sendingmark.h"
#include "platform/settings/registry.h"
#include "support/smtpserver.h"
#include "support/temphome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace cf {
namespace {

using test::SmtpTestServer;

// Sender and recipients are fixed and the rest follows from the subject, so two calls with the
// same subject give equal entries. Tests rely on this to compare a loaded mail with a freshly
// built one.
MailOutbox::Entry entry(const QString& subject) {
    return {"feeder@example.org",
            {"a@example.org", "b@example.org"},
            "Subject: " + subject.toUtf8() + "\r\n\r\nbody of " + subject.toUtf8() + "\r\n",
            QJsonObject{{"subject", subject}}};
}

// Takes the subjects from the about object, not from the message bytes, and keeps the order of the
// list, so one comparison checks both content and order.
QStringList subjects(const std::vector<MailOutbox::Kept>& kept) {
    QStringList found;
    for (const MailOutbox::Kept& mail : kept)
        found << mail.entry.about.value("subject").toString();
    return found;
}

class Outbox : public ::testing::Test {
protected:
    QString folder() const { return home.file("Outbox"); }
    QString keep(MailOutbox& outbox, const QString& subject) {
        QString why;
        const QString name = outbox.keep(entry(subject), &why);
        // The fatal ASSERT macros need a function that returns void, so a failure here is only
        // recorded and the empty name goes back to the test.
        EXPECT_FALSE(name.isEmpty()) << why.toStdString();
        return name;
    }
    std::vector<MailOutbox::Kept> load(std::vector<MailOutbox::SetAside>* setAside = nullptr) {
        std::vector<MailOutbox::SetAside> ignored;
        // A new MailOutbox reads the folder afresh, so the result shows what is on disk and not
        // what the object that kept the mails remembers.
        return MailOutbox(folder()).load(setAside ? setAside : &ignored);
    }

    test::TempHome home;
};

// Kept whole and private, read back as kept, the oldest first; a later run numbers its mails after those
// left.
TEST_F(Outbox, KeepsMailsInOrderAcrossRuns) {
    {
        MailOutbox outbox(folder());
        const QString first = keep(outbox, "one");
        keep(outbox, "two");
        outbox.remove(first);
        EXPECT_EQ(QFile::permissions(folder() + "/" + first) & (QFile::ReadOther | QFile::ReadGroup), 0);
    }
    MailOutbox next(folder());
    std::vector<MailOutbox::SetAside> setAside;
    const std::vector<MailOutbox::Kept> left = next.load(&setAside);
    ASSERT_EQ(subjects(left), QStringList{"two"});
    EXPECT_TRUE(setAside.empty());
    const MailOutbox::Entry two = entry("two");
    EXPECT_EQ(left[0].entry.sender, two.sender);
    EXPECT_EQ(left[0].entry.recipients, two.recipients);
    EXPECT_EQ(left[0].entry.bytes, two.bytes);
    EXPECT_EQ(QFile::permissions(folder() + "/" + left[0].name) & (QFile::ReadOther | QFile::ReadGroup), 0);

    // If numbering began again for each run, "three" could sort before "two", which is left from
    // the run before.
    keep(next, "three");
    EXPECT_EQ(subjects(load()), QStringList({"two", "three"}));
}

// A mail written whole whose rename a crash cut off is a mail like any other.
TEST_F(Outbox, AWholeMailLeftBeforeItsRenameIsRead) {
    MailOutbox outbox(folder());
    const QString name = keep(outbox, "one");
    ASSERT_TRUE(QFile::rename(folder() + "/" + name, folder() + "/" + name + ".part"));
    keep(outbox, "two");
    // "one" still comes first: the .part suffix does not change its place in the order.
    EXPECT_EQ(subjects(load()), QStringList({"one", "two"}));
}

// The damage function gets the full path of a kept mail and changes that file in place; the name
// becomes the name of the test case.
struct DamageCase {
    const char* name;
    std::function<void(const QString& path)> damage;
};

// The parameter comes from WithParamInterface because Outbox already derives from Test;
// TestWithParam would bring in a second Test base.
class OutboxDamage : public Outbox, public ::testing::WithParamInterface<DamageCase> {};

// However a mail in the outbox is damaged, it is told and moved aside once, and the others are read, in
// order.
TEST_P(OutboxDamage, IsMovedAsideAndNeverHoldsUpTheOthers) {
    {
        MailOutbox outbox(folder());
        keep(outbox, "one");
        // The middle mail is the damaged one, so the test sees both a neighbour read before it and
        // one read after it.
        const QString damaged = keep(outbox, "two");
        keep(outbox, "three");
        GetParam().damage(folder() + "/" + damaged);
    }
    std::vector<MailOutbox::SetAside> setAside;
    EXPECT_EQ(subjects(load(&setAside)), QStringList({"one", "three"}));
    ASSERT_EQ(setAside.size(), 1u);
    EXPECT_FALSE(setAside[0].why.isEmpty());
    EXPECT_EQ(setAside[0].movedTo, folder() + "/Unreadable/" + setAside[0].name);
    EXPECT_TRUE(QFile::exists(setAside[0].movedTo));

    // By now the file lies in the Unreadable folder, so a second load must not report it again.
    setAside.clear();
    EXPECT_EQ(subjects(load(&setAside)), QStringList({"one", "three"}));
    EXPECT_TRUE(setAside.empty());
}

void replaceWith(const QString& path, const QByteArray& bytes) {
    test::writeFile(path, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, OutboxDamage,
    ::testing::Values(DamageCase{"empty", [](const QString& path) { replaceWith(path, {}); }},
                      DamageCase{"cutShort",
                                 [](const QString& path) {
                                     const QByteArray whole = test::readFile(path);
                                     replaceWith(path, whole.left(whole.size() / 2));
                                 }},
                      DamageCase{"garbage",
                                 [](const QString& path) { replaceWith(path, "\x01\x02 not json"); }},
                      DamageCase{"noRecipients",
                                 [](const QString& path) {
                                     // The comma goes with the first address, so the list becomes
                                     // empty while the JSON stays well formed, and the mail is
                                     // rejected for its missing recipients and not for its syntax.
                                     replaceWith(path, QByteArray(test::readFile(path))
                                                           .replace("\"b@example.org\"", "")
                                                           .replace("\"a@example.org\",", ""));
                                 }},
                      DamageCase{"messageNotBase64",
                                 [](const QString& path) {
                                     QByteArray text = test::readFile(path);
                                     // The text searched for is 11 characters long, so the
                                     // position is the first character of the message value. The
                                     // percent sign is not in the Base64 alphabet.
                                     const qsizetype at = text.indexOf("\"message\":\"") + 11;
                                     replaceWith(path, text.insert(at, "%%%"));
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the sender's outbox and mark ----

class SenderOutbox : public Outbox {
protected:
    static MailSender::Mail mail(const SmtpTestServer& server, const QString& subject) {
        const MailOutbox::Entry e = entry(subject);
        SmtpSettings settings;
        settings.server = server.address();
        settings.timeoutSeconds = 30;
        return {settings, e.sender, e.recipients, e.bytes, e.about};
    }
    // Waits for the answers, through the event loop as in the program.
    static void answered(MailSender& sender) {
        QElapsedTimer waited;
        waited.start();
        while (sender.waiting() > 0 && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_EQ(sender.waiting(), 0);
    }
    // Runs the event loop until the mark names the given server, and gives up with false after 20
    // seconds.
    static bool waitForMark(const QString& server) {
        QElapsedTimer waited;
        waited.start();
        while (SendingMark::server() != server) {
            if (waited.elapsed() > 20'000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
};

// A mail the server answered, taken or refused, leaves the outbox with its answer.
TEST_F(SenderOutbox, AMailAnsweredLeavesTheOutbox) {
    for (const auto mode : {SmtpTestServer::Mode::Accept, SmtpTestServer::Mode::Refuse}) {
        SmtpTestServer server(mode);
        MailSender sender(folder());
        std::vector<bool> sent;
        sender.send(mail(server, "one"), [&](quint64, bool ok, const QString&) { sent.push_back(ok); });
        answered(sender);
        // Comparing whole vectors also proves that the callback ran exactly once: true for Accept,
        // false for Refuse.
        EXPECT_EQ(sent, std::vector<bool>{mode == SmtpTestServer::Mode::Accept});
        EXPECT_TRUE(load().empty());
    }
}

// A server that stalls: the mark names it while the conversation lasts; at the finish the mails not sent stay
// in the outbox, the mark goes, and the next run sends them, in order, as they were kept.
TEST_F(SenderOutbox, MailsNotSentAtTheFinishWaitForTheNextRunAndTheMarkGoes) {
    SmtpTestServer stalled(SmtpTestServer::Mode::Silent);
    {
        MailSender sender(folder());
        const quint64 first = sender.send(mail(stalled, "one"), {});
        const quint64 second = sender.send(mail(stalled, "two"), {});
        // The conversation must have begun before the finish, or the check that the mark is gone
        // would pass without there ever having been one.
        ASSERT_TRUE(waitForMark(stalled.address()));
        // With a wait of zero both mails must come back as unsent, in the order they were sent,
        // though the server never answers.
        const std::vector<MailSender::Unsent> unsent = sender.finish(std::chrono::milliseconds(0));
        ASSERT_EQ(unsent.size(), 2u);
        EXPECT_EQ(unsent[0].id, first);
        EXPECT_EQ(unsent[1].id, second);
        EXPECT_TRUE(unsent[0].kept && unsent[1].kept);
        EXPECT_TRUE(SendingMark::server().isEmpty());
        // An empty server name could also come from a value left empty; this checks that the
        // registry value itself is gone.
        EXPECT_FALSE(Registry::value(RegistryHive::CurrentUser, SendingMark::kKey, SendingMark::kValue));
    }

    SmtpTestServer working;
    MailSender next(folder());
    std::vector<MailOutbox::SetAside> setAside;
    const std::vector<MailOutbox::Kept> left = next.leftInOutbox(&setAside);
    ASSERT_EQ(subjects(left), QStringList({"one", "two"}));
    // The server is chosen anew when a kept mail is sent, so mails first meant for the stalled
    // server can go to the working one.
    SmtpSettings settings;
    settings.server = working.address();
    for (const MailOutbox::Kept& kept : left)
        next.sendKept(kept, settings, {});
    answered(next);
    const auto received = working.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].content, entry("one").bytes);
    EXPECT_EQ(received[1].content, entry("two").bytes);
    EXPECT_EQ(received[0].rcptTo, entry("one").recipients);
    EXPECT_TRUE(load().empty());
}

} // namespace
} // namespace cf
