/*
 * Exercises mail sending at three depths: parsing the server address, the plan built from the
 * settings (URL, TLS level, login, timeout), and complete sends through curl to an SmtpTestServer
 * run by the test itself. Sends that must be refused before connecting compare
 * smtpConversationsStarted() before and after the call, which tells a refusal from a connection
 * that failed. Sends that do connect take server.address() as their server, then check both the
 * returned result and what the server recorded. The later groups cover a login without TLS beyond
 * loopback and certificates that the settings name as trusted.
 */
#include "platform/mail/smtptransport.h"
#include "support/casename.h"
#include "support/smtpserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <functional>
#include <gtest/gtest.h>

namespace cf {
namespace {

using test::SmtpTestServer;

// Settings as a station gives them; the rest at their defaults.
SmtpSettings smtp(const QString& server, const QString& user, const QString& password, int timeout = 15,
                  SmtpTls tls = SmtpTls::Automatic) {
    SmtpSettings settings;
    settings.server = server;
    settings.userName = user;
    settings.password = password;
    settings.timeoutSeconds = timeout;
    settings.tls = tls;
    return settings;
}

// An address of the documentation range: no test ever connects to it, it only has to be non-loopback.
const QString documentationHost = QStringLiteral("192.0.2.1");

// The empty line separates headers from body. DeliversToEveryRecipient looks for the subject with
// its CR LF and for "hello", so a change here must be carried over there.
const QByteArray sampleMessage = "From: a@example.org\r\nTo: b@example.org\r\nSubject: test\r\n\r\nhello\r\n";

// For a text that must be refused, only `valid` is compared; the host, port and TLS values of such
// a row are fillers.
struct AddressCase {
    const char* text;
    bool valid;
    const char* host;
    quint16 port;
    bool implicitTls;
};

class ServerAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddress, ParsesHostAndPortOrRefuses) {
    const AddressCase& c = GetParam();
    const auto parsed = parseSmtpServerAddress(QString::fromUtf8(c.text));
    // An ASSERT, because the checks below dereference the optional, which must not happen when a
    // valid text was refused.
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid) {
        EXPECT_EQ(parsed->host, QString::fromUtf8(c.host));
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->implicitTls, c.implicitTls);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ServerAddress,
    ::testing::Values(
        AddressCase{"mail.example.org", true, "mail.example.org", 25, false},
        AddressCase{" mail.example.org:587 ", true, "mail.example.org", 587, false},
        AddressCase{"smtp://relay:2525", true, "relay", 2525, false},
        AddressCase{"SMTPS://mail.example.org", true, "mail.example.org", 465, true},
        AddressCase{"smtps://mail.example.org:4650", true, "mail.example.org", 4650, true},
        AddressCase{"[::1]:2525", true, "::1", 2525, false}, AddressCase{"::1", true, "::1", 25, false},
        AddressCase{"", false, "", 0, false}, AddressCase{"host:", false, "", 0, false},
        AddressCase{"host:0", false, "", 0, false}, AddressCase{"host:70000", false, "", 0, false},
        AddressCase{"host:25x", false, "", 0, false}, AddressCase{"user@host", false, "", 0, false},
        AddressCase{"host/path", false, "", 0, false}, AddressCase{"smtp://host/x", false, "", 0, false},
        AddressCase{"two words", false, "", 0, false}, AddressCase{"[::1", false, "", 0, false},
        AddressCase{"host\r\nRCPT TO:<x@y>", false, "", 0, false}),
    cf::test::NamedBy<AddressCase>([](const AddressCase& c) { return c.text; }));

// The whole 127.x.x.x block counts as loopback, and so does its IPv4-mapped IPv6 form. The second
// list holds near misses: "::2" is one off from "::1", and "localhost.example.org" would pass a
// check that compared only the beginning of the name.
TEST(SmtpLoopback, KnowsLoopbackWithoutLookingNamesUp) {
    for (const char* host :
         {"localhost", "LocalHost", "127.0.0.1", "127.8.9.10", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(isLoopbackHost(QString::fromLatin1(host))) << host;
    }
    for (const char* host : {"192.0.2.1", "10.0.0.1", "::2", "mail.example.org", "localhost.example.org"}) {
        EXPECT_FALSE(isLoopbackHost(QString::fromLatin1(host))) << host;
    }
}

TEST(SmtpPlan, RequiresStartTlsForALoginToAnotherMachine) {
    const auto result = planSmtpSession(smtp(documentationHost, "user", "secret", 15, SmtpTls::Automatic));
    ASSERT_TRUE(result.plan);
    // CURLUSESSL_ALL makes curl give up when the server offers no STARTTLS, so the password does
    // not go out unencrypted.
    EXPECT_EQ(result.plan->useSsl, CURLUSESSL_ALL);
    EXPECT_TRUE(result.plan->login);
    // The slash after the port matters: a prefix ending in ":25" would also match port 2525.
    EXPECT_TRUE(result.plan->url.startsWith("smtp://192.0.2.1:25/"));
}

// The TLS level follows from host, login and scheme together. A login to loopback tries TLS and
// goes on without it if the server has none; another host without a login plans no TLS; smtps
// requires it in any case and moves the default port to 465.
TEST(SmtpPlan, TlsAsTheServerOffersItOtherwise) {
    EXPECT_EQ(planSmtpSession(smtp("127.0.0.1", "user", "secret")).plan->useSsl, CURLUSESSL_TRY);
    EXPECT_EQ(planSmtpSession(smtp(documentationHost, "", "")).plan->useSsl, CURLUSESSL_NONE);
    const auto implicit = planSmtpSession(smtp("smtps://" + documentationHost, "user", "secret"));
    EXPECT_EQ(implicit.plan->useSsl, CURLUSESSL_ALL);
    EXPECT_TRUE(implicit.plan->url.startsWith("smtps://192.0.2.1:465/"));
    // The address parser strips the brackets from an IPv6 host ("[::1]:2525" gives "::1"), so the
    // URL has to get them back, or the port could not be told from the address.
    EXPECT_TRUE(planSmtpSession(smtp("[::1]:2525", "", "")).plan->url.startsWith("smtp://[::1]:2525/"));
}

// curl reads a transfer timeout of 0 as no limit at all, so a setting of 0 is raised to 1 second.
// A value of 7 passes unchanged.
TEST(SmtpPlan, TimeoutOfAtLeastOneSecond) {
    EXPECT_EQ(planSmtpSession(smtp("127.0.0.1", "", "", 0)).plan->timeoutSeconds, 1);
    EXPECT_EQ(planSmtpSession(smtp("127.0.0.1", "", "", 7)).plan->timeoutSeconds, 7);
}

TEST(SmtpSend, LoginInClearToAnotherMachineIsRefusedWithoutConnecting) {
    // The counter is compared with its earlier value rather than with zero, since other tests in
    // the same process may already have raised it.
    const quint64 before = smtpConversationsStarted();
    const auto result = sendSmtpMail(smtp(documentationHost, "user", "secret", 15, SmtpTls::Off),
                                     "a@example.org", {"b@example.org"}, sampleMessage);
    EXPECT_FALSE(result.sent);
    // The error has to name TLS as the cause, and must not repeat the password, as an error text
    // can end up on a screen or in a log.
    EXPECT_TRUE(result.error.contains("TLS")) << result.error.toStdString();
    EXPECT_FALSE(result.error.contains("secret"));
    EXPECT_EQ(smtpConversationsStarted(), before);
}

TEST(SmtpSend, InvalidServerOrEnvelopeIsRefusedWithoutConnecting) {
    const quint64 before = smtpConversationsStarted();
    EXPECT_FALSE(
        sendSmtpMail(smtp("bad host", "", ""), "a@example.org", {"b@example.org"}, sampleMessage).sent);
    EXPECT_FALSE(sendSmtpMail(smtp("127.0.0.1:1", "", ""), "a@example.org",
                              {"b@example.org>\r\nRCPT TO:<c@example.org"}, sampleMessage)
                     .sent);
    EXPECT_FALSE(sendSmtpMail(smtp("127.0.0.1:1", "", ""), "a@example.org", {}, sampleMessage).sent);
    EXPECT_EQ(smtpConversationsStarted(), before);
}

// Two recipients still make one conversation: the server records a single mail with both addresses
// in the order given. No user name is set, so no login may be recorded either.
TEST(SmtpSend, DeliversToEveryRecipient) {
    SmtpTestServer server;
    const auto result = sendSmtpMail(smtp(server.address(), "", ""), "a@example.org",
                                     {"b@example.org", "c@example.org"}, sampleMessage);
    ASSERT_TRUE(result.sent) << result.error.toStdString();
    const auto mails = server.received();
    // Stops the test before mails[0] is read from an empty list.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].mailFrom, "a@example.org");
    EXPECT_EQ(mails[0].rcptTo, QStringList({"b@example.org", "c@example.org"}));
    EXPECT_TRUE(mails[0].content.contains("Subject: test\r\n"));
    EXPECT_TRUE(mails[0].content.contains("hello"));
    EXPECT_TRUE(mails[0].login.isEmpty());
}

// Shows the loopback exception end to end: the server has no certificate, yet the login goes
// through because the host is 127.0.0.1.
TEST(SmtpSend, LogsInToALoopbackServerWithoutTls) {
    SmtpTestServer server(SmtpTestServer::Mode::Accept, "user:secret");
    const auto result = sendSmtpMail(smtp(server.address(), "user", "secret"), "a@example.org",
                                     {"b@example.org"}, sampleMessage);
    ASSERT_TRUE(result.sent) << result.error.toStdString();
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].login, "user");

    // "wrong" is the password here, not a description, so the check on the error text below proves
    // that a rejected password is not quoted back.
    const auto wrong = sendSmtpMail(smtp(server.address(), "user", "wrong", 3), "a@example.org",
                                    {"b@example.org"}, sampleMessage);
    EXPECT_FALSE(wrong.sent);
    EXPECT_FALSE(wrong.error.contains("wrong")) << wrong.error.toStdString();
}

TEST(SmtpSend, RefusalCarriesCurlsReason) {
    SmtpTestServer server(SmtpTestServer::Mode::Refuse);
    const auto result =
        sendSmtpMail(smtp(server.address(), "", ""), "a@example.org", {"b@example.org"}, sampleMessage);
    EXPECT_FALSE(result.sent);
    // 550 is the SMTP reply code of a permanent refusal. Finding it in the error shows that the
    // server's answer reaches the caller instead of a general failure text.
    EXPECT_TRUE(result.error.contains("550")) << result.error.toStdString();
    EXPECT_TRUE(server.received().empty());
}

// The server takes the connection but stays silent, so only the 2 second timeout can end the send.
// Both spellings are accepted because the wording comes from curl.
TEST(SmtpSend, ServerThatNeverAnswersGivesUpAfterTheTimeout) {
    SmtpTestServer server(SmtpTestServer::Mode::Silent);
    QElapsedTimer clock;
    clock.start();
    const auto result =
        sendSmtpMail(smtp(server.address(), "", "", 2), "a@example.org", {"b@example.org"}, sampleMessage);
    EXPECT_FALSE(result.sent);
    EXPECT_TRUE(result.error.contains("timed out", Qt::CaseInsensitive) ||
                result.error.contains("timeout", Qt::CaseInsensitive))
        << result.error.toStdString();
    // Not a measurement: only proof that the send did not wait for the server indefinitely.
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST(SmtpSend, NothingListeningFailsWithCurlsReason) {
    quint16 closedPort = 0;
    {
        SmtpTestServer server;
        // The port is used only after the block has destroyed the server that held it, so the send
        // meets a closed port instead of a server that answers.
        closedPort = server.port();
    }
    const auto result = sendSmtpMail(smtp(QStringLiteral("127.0.0.1:%1").arg(closedPort), "", "", 2),
                                     "a@example.org", {"b@example.org"}, sampleMessage);
    EXPECT_FALSE(result.sent);
    EXPECT_FALSE(result.error.isEmpty());
}

// ---- a station's own relay ----

// A relay on the station's network that takes a login without TLS: refused unless the station allows it, and
// then the login goes through.
TEST(SmtpStationRelay, ALoginWithoutEncryptionToAnotherMachineOnlyWhenAllowed) {
    // The two empty values are the certificate and its key, so this server has no TLS to offer;
    // the final true asks for an address other than loopback.
    SmtpTestServer server(SmtpTestServer::Options{SmtpTestServer::Mode::Accept, "user:secret", {}, {}, true});
    // On loopback the login would be allowed without TLS, so the refusal below could not be shown
    // there.
    if (server.lanAddressMissing())
        GTEST_SKIP() << "this machine has no address but the loopback one";
    SmtpSettings settings = smtp(server.address(), "user", "secret", 5);
    EXPECT_FALSE(sendSmtpMail(settings, "a@example.org", {"b@example.org"}, sampleMessage).sent);
    EXPECT_TRUE(server.received().empty());

    // The switch is the sole change between the two sends, so it alone explains the different
    // outcome. One received mail at the end also confirms that the first attempt left nothing
    // behind.
    settings.allowPlainLogin = true;
    const auto result = sendSmtpMail(settings, "a@example.org", {"b@example.org"}, sampleMessage);
    ASSERT_TRUE(result.sent) << result.error.toStdString();
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].login, "user");
}

// `trusted` is a function and not a string because the certificate's file and fingerprint exist
// only once the running test has constructed it, long after this table is built. `name` becomes
// the end of the test's name, so it must be unique and free of blanks.
struct TrustCase {
    const char* name;
    // What the station names as the certificate to trust: nothing, its file, its fingerprint, another.
    std::function<QString(const test::SelfSignedCertificate&)> trusted;
    bool sent;
};

class SmtpOwnCertificate : public ::testing::TestWithParam<TrustCase> {};

// A relay offering STARTTLS with its own certificate: refused by the system's authorities, taken once the
// station trusts that very certificate.
TEST_P(SmtpOwnCertificate, IsUsedOnlyWhenTrusted) {
    // Constructed before the server, and therefore destroyed after it, so the certificate and key
    // handed to the server last as long as it does.
    const test::SelfSignedCertificate own;
    SmtpTestServer server(SmtpTestServer::Options{SmtpTestServer::Mode::Accept, "user:secret",
                                                  own.certificate, own.key, false});
    SmtpSettings settings = smtp(server.address(), "user", "secret", 10);
    settings.trustedCertificate = GetParam().trusted(own);
    const auto result = sendSmtpMail(settings, "a@example.org", {"b@example.org"}, sampleMessage);
    EXPECT_EQ(result.sent, GetParam().sent) << result.error.toStdString();
    // Checked on the server's side too: a certificate that is not trusted must stop the send
    // before any mail is handed over.
    EXPECT_EQ(server.received().size(), GetParam().sent ? 1u : 0u);
    if (GetParam().sent) {
        EXPECT_EQ(server.received()[0].login, "user");
    }
}

// A fingerprint is accepted with or without colons and in either case: "AB:CD" and "abcd" would
// mean the same. The last row uses 64 valid hex digits, as many as a SHA-256 digest has, so it is
// refused for not matching and not for its form.
INSTANTIATE_TEST_SUITE_P(
    Trust, SmtpOwnCertificate,
    ::testing::Values(
        TrustCase{"nothing", [](const test::SelfSignedCertificate&) { return QString(); }, false},
        TrustCase{"itsFile", [](const test::SelfSignedCertificate& own) { return own.certificate; }, true},
        TrustCase{"itsFingerprint", [](const test::SelfSignedCertificate& own) { return own.fingerprint; },
                  true},
        TrustCase{"itsFingerprintPlain",
                  [](const test::SelfSignedCertificate& own) {
                      return QString(own.fingerprint).remove(':').toLower();
                  },
                  true},
        TrustCase{"anotherFingerprint",
                  [](const test::SelfSignedCertificate&) { return QString(64, QLatin1Char('a')); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Like TrustCase, but the function also receives a second real certificate, so that a wrong choice
// can be a well-formed file or fingerprint.
struct ByAddressCase {
    const char* name;
    // What the station names as the certificate to trust, given the relay's own and another one.
    std::function<QString(const test::SelfSignedCertificate& own, const test::SelfSignedCertificate& other)>
        trusted;
    bool sent;
};

class SmtpRelayByAddress : public ::testing::TestWithParam<ByAddressCase> {};

// The usual relay of a station's network: reached by its address, with a certificate of the station's making
// that names the relay's host name only. The certificate given, as its file or its fingerprint, is the one
// the relay must present, and proves it whatever names it holds; another one is told as not the trusted one.
TEST_P(SmtpRelayByAddress, IsProvenByTheTrustedCertificateAlone) {
    // Both certificates carry the same host name, so the name cannot tell them apart; a send that
    // succeeds with the other one would mean that only names are compared.
    const test::SelfSignedCertificate own("relay.station.lan");
    const test::SelfSignedCertificate other("relay.station.lan");
    SmtpTestServer server(SmtpTestServer::Options{SmtpTestServer::Mode::Accept, "user:secret",
                                                  own.certificate, own.key, false});
    SmtpSettings settings = smtp(server.address(), "user", "secret", 10);
    // Guards the premise of the test: the relay is reached by its address, which does not match
    // the name in the certificate.
    ASSERT_TRUE(settings.server.startsWith("127.0.0.1:"));
    settings.trustedCertificate = GetParam().trusted(own, other);
    const auto result = sendSmtpMail(settings, "a@example.org", {"b@example.org"}, sampleMessage);
    EXPECT_EQ(result.sent, GetParam().sent) << result.error.toStdString();
    EXPECT_EQ(server.received().size(), GetParam().sent ? 1u : 0u);
    // With nothing trusted there is no certificate to compare with, so that row's error text is
    // left open. In the other refused rows the error must point to the mismatch and not to the
    // certificate being self-signed, which is just as true of the trusted one.
    if (!GetParam().sent && !settings.trustedCertificate.isEmpty()) {
        EXPECT_TRUE(result.error.contains("not the one trusted")) << result.error.toStdString();
        EXPECT_FALSE(result.error.contains("self-signed", Qt::CaseInsensitive)) << result.error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trust, SmtpRelayByAddress,
    ::testing::Values(
        ByAddressCase{"nothing", [](const auto&, const auto&) { return QString(); }, false},
        ByAddressCase{"itsFile", [](const auto& own, const auto&) { return own.certificate; }, true},
        ByAddressCase{"itsFingerprint", [](const auto& own, const auto&) { return own.fingerprint; }, true},
        ByAddressCase{"anotherFile", [](const auto&, const auto& other) { return other.certificate; }, false},
        ByAddressCase{"anotherFingerprint", [](const auto&, const auto& other) { return other.fingerprint; },
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpOwnCertificateSetting, NeitherAFingerprintNorACertificateFileIsRefusedWithoutConnecting) {
    QTemporaryDir folder;
    const QString notACertificate = folder.filePath("relay.pem");
    QFile text(notACertificate);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a certificate\n");
    // QFile buffers its writes; closing puts the text on disk before the send reads the file.
    text.close();
    // One path leads nowhere and the other to a readable file that holds no certificate. Both must
    // fail before a connection is tried, with the given path in the error so that the wrong
    // setting can be found.
    for (const QString& trusted : {QString("/nonexistent/relay.pem"), notACertificate}) {
        const quint64 before = smtpConversationsStarted();
        SmtpSettings settings = smtp("127.0.0.1:1", "", "");
        settings.trustedCertificate = trusted;
        const auto result = sendSmtpMail(settings, "a@example.org", {"b@example.org"}, sampleMessage);
        EXPECT_FALSE(result.sent);
        EXPECT_TRUE(result.error.contains(trusted)) << result.error.toStdString();
        EXPECT_EQ(smtpConversationsStarted(), before);
    }
}

} // namespace
} // namespace cf
