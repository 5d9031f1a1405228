/*
 * Tests mail messages from parsing to sending: raw bytes are read into headers and bodies,
 * messages built with setters are serialised, and several results are parsed again to show that
 * the content survives. The SMTP envelope, the sender and recipients told to the server, is
 * checked apart from the headers, since Bcc addresses belong in the first but must not appear in
 * the bytes sent. A table of HTML snippets at the end covers the conversion to plain text.
 */
#include "platform/mail/mailmessage.h"
#include "support/casename.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

namespace cf {
namespace {

// The header block of a serialised message, unfolded, one header a line.
QStringList headerLines(const QByteArray& bytes) {
    const QByteArray head = bytes.left(bytes.indexOf("\r\n\r\n"));
    QString unfolded = QString::fromUtf8(head);
    // A line break followed by a space or tab continues the header above it. Joining these before
    // the split keeps a folded value from passing for a header of its own.
    unfolded.replace(QLatin1String("\r\n "), QLatin1String(" ")).replace(QLatin1String("\r\n\t"), " ");
    return unfolded.split(QLatin1String("\r\n"));
}

QStringList headerNames(const QByteArray& bytes) {
    QStringList names;
    for (const QString& line : headerLines(bytes)) {
        // Header names ignore case, so they are lowered here and the tests can look for "bcc"
        // however it was spelt.
        names << line.section(':', 0, 0).toLower();
    }
    return names;
}

// The HTML part is quoted-printable ISO-8859-1: =E9 is é, and the equals sign at the end of a line
// is a soft break, so the two lines join to "été".
const QByteArray alternativeTemplate = "From: Old Sender <old@example.org>\r\n"
                                       "To: old@example.org\r\n"
                                       "Subject: Import of <CARTFEED_FILENAME>\r\n"
                                       "MIME-Version: 1.0\r\n"
                                       "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
                                       "\r\n"
                                       "--b1\r\n"
                                       "Content-Type: text/plain; charset=us-ascii\r\n"
                                       "\r\n"
                                       "Plain <CARTFEED_NOTES>\r\n"
                                       "--b1\r\n"
                                       "Content-Type: text/html; charset=iso-8859-1\r\n"
                                       "Content-Transfer-Encoding: quoted-printable\r\n"
                                       "\r\n"
                                       "<p>Notes: &lt;CARTFEED_NOTES&gt; =E9t=\r\n"
                                       "=E9</p>\r\n"
                                       "--b1--\r\n";

TEST(MailMessage, ReadsTheBodiesAndHeadersOfATemplate) {
    auto message = MailMessage::fromBytes(alternativeTemplate);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->subject(), "Import of <CARTFEED_FILENAME>");
    EXPECT_EQ(message->from(), "Old Sender <old@example.org>");
    EXPECT_EQ(message->to(), "old@example.org");
    EXPECT_EQ(message->textBody().trimmed(), "Plain <CARTFEED_NOTES>");
    // Only the transfer encoding and the charset are undone; the HTML entities must stay as they
    // are.
    EXPECT_EQ(message->htmlBody().trimmed(), QString::fromUtf8("<p>Notes: &lt;CARTFEED_NOTES&gt; été</p>"));
}

// No charset is declared, so the fallback decides how 0xDD reads. The hex escapes in the literal
// end at the t and the s; a letter from a to f in that place would be taken into the escape.
TEST(MailMessage, ReadsUnlabelledEightBitTextAsTheTemplateCharset) {
    // 0xDD is the dotted capital I in ISO-8859-9.
    const QByteArray bytes = "Subject: \xDDthalat\r\nContent-Type: text/plain\r\n\r\n\xDDstanbul\r\n";
    auto message = MailMessage::fromBytes(bytes);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->subject(), QString::fromUtf8("İthalat"));
    EXPECT_EQ(message->textBody().trimmed(), QString::fromUtf8("İstanbul"));
}

TEST(MailMessage, HtmlWithGeneratedTextBecomesMultipartAlternative) {
    MailMessage message;
    message.setAutoGenerateTextBody(true);
    message.setHtmlBody("<html><b>Cart</b> 42<br>next &amp; last</html>");
    // No text body was set: this one is derived from the HTML, with the tags dropped, the br
    // turned into a line break and the entity decoded.
    EXPECT_EQ(message.textBody(), "Cart 42\nnext & last");
    const QByteArray bytes = message.toBytes();
    EXPECT_TRUE(bytes.contains("multipart/alternative"));
    EXPECT_TRUE(bytes.contains("text/plain"));
    EXPECT_TRUE(bytes.contains("text/html"));

    auto back = MailMessage::fromBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->htmlBody().trimmed(), message.htmlBody());
    EXPECT_EQ(back->textBody().trimmed(), message.textBody());
}

TEST(MailMessage, TextAloneStaysPlainText) {
    MailMessage message;
    message.setTextBody("only text");
    const QByteArray bytes = message.toBytes();
    EXPECT_FALSE(bytes.contains("multipart"));
    EXPECT_FALSE(bytes.contains("text/html"));
    EXPECT_EQ(MailMessage::fromBytes(bytes)->textBody().trimmed(), "only text");
}

TEST(MailMessage, LineBreaksInHeaderValuesCannotAddHeaders) {
    MailMessage message;
    message.setFrom("sender@example.org");
    message.setTo("to@example.org\r\nBcc: spy@example.org");
    message.setSubject("file.wav\r\nBcc: spy@example.org\nX-Injected: 1");
    message.setTextBody("body");
    const QByteArray bytes = message.bytesForSending();
    const QStringList names = headerNames(bytes);
    // An injected line would appear in the serialised block as a header of its own, so its name
    // would be in this list.
    EXPECT_FALSE(names.contains("bcc"));
    EXPECT_FALSE(names.contains("x-injected"));
    // Each CR and each LF is replaced by one question mark: the CR LF pair gives two, the lone LF
    // one.
    EXPECT_EQ(message.subject(), "file.wav??Bcc: spy@example.org?X-Injected: 1");
}

TEST(MailMessage, NonAsciiHeadersAreEncodedWords) {
    MailMessage message;
    message.setSubject(QString::fromUtf8("Şarkı <1> ok"));
    message.setTextBody("x");
    const QByteArray bytes = message.toBytes();
    const QByteArray head = bytes.left(bytes.indexOf("\r\n\r\n"));
    for (const char c : head) {
        // Where char is signed, a byte from 0x80 up is negative and would pass the comparison
        // without the cast.
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    }
    EXPECT_TRUE(head.contains("=?"));
    EXPECT_EQ(MailMessage::fromBytes(bytes)->subject(), QString::fromUtf8("Şarkı <1> ok"));
}

TEST(MailMessage, EnvelopeTakesSemicolonListsDisplayNamesAndBcc) {
    // Cc and Bcc come from the parsed bytes, From and To from the setters below, so the envelope
    // has to join both sources.
    auto message = MailMessage::fromBytes("Cc: cc@example.org\r\nBcc: hidden@example.org\r\n\r\nx\r\n");
    ASSERT_TRUE(message);
    message->setFrom("\"Studio; A\" <studio@example.org>");
    // A semicolon inside a quoted display name, as in the From above, does not separate addresses;
    // the one that ends this list adds no empty recipient.
    message->setTo("\"Jane Doe\" <jane@example.org>; bob@example.org;");
    EXPECT_EQ(message->envelopeSender(), "studio@example.org");
    // The order is To, then Cc, then Bcc, with the display names stripped.
    EXPECT_EQ(message->envelopeRecipients(),
              QStringList({"jane@example.org", "bob@example.org", "cc@example.org", "hidden@example.org"}));
    const QByteArray sent = message->bytesForSending();
    EXPECT_FALSE(headerNames(sent).contains("bcc"));
    // Nobody set these two headers; they have to be added for sending.
    EXPECT_TRUE(headerNames(sent).contains("date"));
    EXPECT_TRUE(headerNames(sent).contains("message-id"));
    EXPECT_EQ(message->envelopeRecipients().size(), 4) << "the Bcc list survives the send";
}

TEST(MailMessage, EnvelopeLeavesOutAddressesNoSmtpPathCanCarry) {
    MailMessage message;
    message.setTo("no-at-sign; good@example.org");
    EXPECT_EQ(message.envelopeRecipients(), QStringList({"good@example.org"}));
}

TEST(MailMessage, NoMessageInBytesOrFile) {
    EXPECT_FALSE(MailMessage::fromFile("/nonexistent/template.eml"));
}

struct HtmlCase {
    const char* html;
    const char* text;
};

class HtmlToText : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlToText, KeepsTheReadableText) {
    EXPECT_EQ(htmlToPlainText(QString::fromUtf8(GetParam().html)), QString::fromUtf8(GetParam().text));
}

// Entities are decoded once only, so "&amp;lt;" ends as "&lt;" and not as "<". Line breaks in the
// source shrink to one space, the contents of title and style vanish, and in tables a tab parts
// the cells and a line break the rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToText,
    ::testing::Values(HtmlCase{"<html><font face='Arial'>The file \"a.wav\"<br><br>Notes</font></html>",
                               "The file \"a.wav\"\n\nNotes"},
                      HtmlCase{"<head><title>t</title><style>p{}</style></head><p>one</p><p>two</p>",
                               "one\n\ntwo"},
                      HtmlCase{"a &lt;b&gt; &amp;lt; &#233;&#xE9; &nbsp;z", "a <b> &lt; éé  z"},
                      HtmlCase{"line\n   wrapped\n source", "line wrapped source"},
                      HtmlCase{"<table><tr><td>Group:</td> <td>Numbered Group</td></tr>\n"
                               "<tr><th>Cart:</th><td>1</td><td>(x)</td></tr></table>",
                               "Group:\tNumbered Group\nCart:\t1\t(x)"}),
    cf::test::NamedBy<HtmlCase>([](const HtmlCase& c) { return c.text; }));

} // namespace
} // namespace cf
