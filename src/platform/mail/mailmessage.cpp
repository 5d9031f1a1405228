/*
 * Turns bytes, files or setter calls into a GMime message and writes it back as bytes, with the
 * plain and HTML bodies held beside it as strings. Reading walks the parsed parts once to fill
 * those strings; a body setter changes a string and then has rebuildBody() make the content anew.
 * Addresses and subject live in the GMime object itself, and setter input for them passes through
 * headerSafe() first. The envelope methods read the same address lists, so they work before and
 * after bytesForSending(), which puts the Bcc list back.
 */
#include "platform/mail/mailmessage.h"

#include "platform/mail/gmimehandles.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <mutex>

namespace cf {

namespace gmime {

// GMime has to be started before it is used. The constructor and fromBytes(), where messages come
// into being, both call this first, and call_once lets them do so from several threads.
void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace gmime

namespace {

using gmime::Ref;
using gmime::String;

// The character set of the tool's message templates, for header bytes and text parts that name none.
constexpr const char* templateCharset = "iso-8859-9";

QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Stations separate addresses with ";"; RFC 5322 lists use ",". A ";" inside a quoted display name stays.
QString listSeparatorsAsCommas(const QString& addresses) {
    QString out = addresses;
    bool quoted = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        // A quote after a backslash belongs to the name and does not end it. In "A; B" <a@b>; c@d
        // the first ";" is quoted and stays; the second becomes a comma, which gives two
        // addresses.
        if (out[i] == '"' && (i == 0 || out[i - 1] != '\\')) {
            quoted = !quoted;
        } else if (out[i] == ';' && !quoted) {
            out[i] = ',';
        }
    }
    return out;
}

QString addressListText(InternetAddressList* list) {
    if (!list || internet_address_list_length(list) == 0) {
        return {};
    }
    String text(internet_address_list_to_string(list, nullptr, FALSE));
    return fromUtf8(text.get());
}

// The list belongs to the message, so it is changed in place and not released here. It is emptied
// before the parsing: text that yields no address leaves the header without one instead of keeping
// the old ones.
void replaceAddresses(GMimeMessage* message, GMimeAddressType type, const QString& addresses) {
    InternetAddressList* list = g_mime_message_get_addresses(message, type);
    internet_address_list_clear(list);
    const QByteArray utf8 = listSeparatorsAsCommas(headerSafe(addresses)).toUtf8();
    Ref<InternetAddressList> parsed(internet_address_list_parse(nullptr, utf8.constData()));
    if (parsed) {
        internet_address_list_append(list, parsed.get());
    }
}

// An address that can stand between the angle brackets of MAIL FROM or RCPT TO without changing the command.
bool isSmtpPath(const QString& address) {
    if (!address.contains('@')) {
        return false;
    }
    for (const QChar c : address) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == '<' || c == '>' || c == '"' || c == '(' ||
            c == ')' || c == ',' || c == ';' || c == '\\') {
            return false;
        }
    }
    return true;
}

// Groups are entered recursively, so "Team: a@b, c@d;" adds both members, in their order, and an
// empty group adds nothing.
void collectMailboxes(InternetAddressList* list, QStringList& out) {
    if (!list) {
        return;
    }
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            collectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const QString bare =
                fromUtf8(internet_address_mailbox_get_idn_addr(INTERNET_ADDRESS_MAILBOX(address)));
            if (isSmtpPath(bare)) {
                out << bare;
            }
        }
    }
}

// Both parts are borrowed from the message that was walked: the pointers hold no reference and are
// good only while that message lives.
struct FoundBodies {
    GMimeTextPart* text = nullptr;
    GMimeTextPart* html = nullptr;
};

// Called for one part after another. The first inline part of each kind wins; a later one, or a
// text file marked as an attachment, does not replace it.
void findBody(GMimeObject*, GMimeObject* part, gpointer data) {
    auto* found = static_cast<FoundBodies*>(data);
    if (!GMIME_IS_TEXT_PART(part) || g_mime_part_is_attachment(GMIME_PART(part))) {
        return;
    }
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (!found->html && g_mime_content_type_is_type(type, "text", "html")) {
        found->html = GMIME_TEXT_PART(part);
    } else if (!found->text && g_mime_content_type_is_type(type, "text", "plain")) {
        found->text = GMIME_TEXT_PART(part);
    }
}

QString partText(GMimeTextPart* part) {
    if (!part) {
        return {};
    }
    // The charset has to be there before the text is fetched, since decoding goes by it. It is set
    // on the message's own part, so toBytes() writes it too.
    if (!g_mime_text_part_get_charset(part)) {
        g_mime_text_part_set_charset(part, templateCharset);
    }
    String text(g_mime_text_part_get_text(part));
    return fromUtf8(text.get()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

Ref<GMimeTextPart> makeTextPart(const char* subtype, const QString& text) {
    Ref<GMimeTextPart> part(g_mime_text_part_new_with_subtype(subtype));
    QString content = text;
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The text goes in before the encoding is chosen, because the best encoding depends on the
    // content: short ASCII lines can stay as they are, an "ı" cannot pass in 7 bits.
    g_mime_text_part_set_text(part.get(), content.toUtf8().constData());
    // Quoted-printable or base64 where needed, so that long lines and 8-bit text pass every relay.
    g_mime_part_set_content_encoding(
        GMIME_PART(part.get()),
        g_mime_part_get_best_content_encoding(GMIME_PART(part.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
    return part;
}

QByteArray serialise(GMimeMessage* message) {
    Ref<GMimeStream> stream(g_mime_stream_mem_new());
    gmime::FormatOptions options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    g_mime_object_write_to_stream(GMIME_OBJECT(message), options.get(), stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    // The byte array belongs to the stream, which goes when this function returns, so the bytes
    // are copied out.
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

} // namespace

// Whoever changes text or html has to call rebuildBody() afterwards, or the message written still
// carries the old body.
struct MailMessage::Impl {
    Ref<GMimeMessage> message;
    QString text;
    QString html;
    bool autoText = false;

    // Replaces the content by the bodies held, in the simplest structure that carries them.
    void rebuildBody() {
        Ref<GMimeObject> body;
        if (!html.isEmpty() && !text.isEmpty()) {
            // Readers of multipart/alternative prefer the last part they can show, so the HTML
            // goes after the plain text.
            Ref<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
            g_mime_multipart_add(alternative.get(), GMIME_OBJECT(makeTextPart("plain", text).get()));
            g_mime_multipart_add(alternative.get(), GMIME_OBJECT(makeTextPart("html", html).get()));
            body.reset(GMIME_OBJECT(alternative.release()));
        } else if (!html.isEmpty()) {
            body.reset(GMIME_OBJECT(makeTextPart("html", html).release()));
        } else {
            // Taken as well when both bodies are empty: the message then has an empty text part
            // rather than no content.
            body.reset(GMIME_OBJECT(makeTextPart("plain", text).release()));
        }
        // All earlier content is replaced, attachments of a loaded message included. The message
        // takes its own reference, so body may go out of scope.
        g_mime_message_set_mime_part(message.get(), body.get());
    }
};

MailMessage::MailMessage() : d(std::make_unique<Impl>()) {
    gmime::ensureInitialised();
    d->message.reset(g_mime_message_new(FALSE));
    g_mime_object_set_header(GMIME_OBJECT(d->message.get()), "MIME-Version", "1.0", nullptr);
    d->rebuildBody();
}

// The Impl comes filled, and the body is not rebuilt: that would throw away the structure just
// parsed.
MailMessage::MailMessage(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
MailMessage::~MailMessage() = default;
// A message moved from has no Impl. It may be destroyed or assigned to, but its other methods
// would go through a null pointer.
MailMessage::MailMessage(MailMessage&&) noexcept = default;
MailMessage& MailMessage::operator=(MailMessage&&) noexcept = default;

std::optional<MailMessage> MailMessage::fromBytes(const QByteArray& bytes) {
    gmime::ensureInitialised();
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), bytes.size()));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    gmime::ParserOptions options(g_mime_parser_options_new());
    // UTF-8 comes first because it refuses wrong sequences, while ISO-8859-9 has a character for
    // every byte and would leave nothing to a later one. A lone 0xFD is not UTF-8 and is read as
    // "ı".
    const char* fallback[] = {"utf-8", templateCharset, nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
    if (!message || !g_mime_message_get_mime_part(message.get())) {
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    FoundBodies found;
    g_mime_message_foreach(message.get(), findBody, &found);
    impl->text = partText(found.text);
    impl->html = partText(found.html);
    impl->message = std::move(message);
    return MailMessage(std::move(impl));
}

std::optional<MailMessage> MailMessage::fromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return fromBytes(file.readAll());
}

QString MailMessage::from() const {
    return addressListText(g_mime_message_get_addresses(d->message.get(), GMIME_ADDRESS_TYPE_FROM));
}

void MailMessage::setFrom(const QString& addresses) {
    replaceAddresses(d->message.get(), GMIME_ADDRESS_TYPE_FROM, addresses);
}

QString MailMessage::to() const {
    return addressListText(g_mime_message_get_addresses(d->message.get(), GMIME_ADDRESS_TYPE_TO));
}

void MailMessage::setTo(const QString& addresses) {
    replaceAddresses(d->message.get(), GMIME_ADDRESS_TYPE_TO, addresses);
}

QString MailMessage::subject() const {
    return fromUtf8(g_mime_message_get_subject(d->message.get()));
}

void MailMessage::setSubject(const QString& subject) {
    g_mime_message_set_subject(d->message.get(), headerSafe(subject).toUtf8().constData(), nullptr);
}

QString MailMessage::textBody() const {
    return d->text;
}

void MailMessage::setTextBody(const QString& text) {
    d->text = text;
    d->rebuildBody();
}

QString MailMessage::htmlBody() const {
    return d->html;
}

void MailMessage::setHtmlBody(const QString& html) {
    d->html = html;
    // This overwrites a text set by hand, so a text of one's own has to be set after the HTML
    // body.
    if (d->autoText) {
        d->text = htmlToPlainText(html);
    }
    d->rebuildBody();
}

bool MailMessage::autoGenerateTextBody() const {
    return d->autoText;
}

void MailMessage::setAutoGenerateTextBody(bool on) {
    // An HTML body already held is not converted; the switch takes effect at the next
    // setHtmlBody().
    d->autoText = on;
}

QString MailMessage::envelopeSender() const {
    QStringList senders;
    collectMailboxes(g_mime_message_get_addresses(d->message.get(), GMIME_ADDRESS_TYPE_FROM), senders);
    return senders.value(0);
}

QStringList MailMessage::envelopeRecipients() const {
    QStringList recipients;
    for (const auto type : {GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC, GMIME_ADDRESS_TYPE_BCC}) {
        collectMailboxes(g_mime_message_get_addresses(d->message.get(), type), recipients);
    }
    // An address in both To and Cc stays once, at its first place. The comparison is
    // case-sensitive, so A@b and a@b both remain.
    recipients.removeDuplicates();
    return recipients;
}

QByteArray MailMessage::toBytes() const {
    return serialise(d->message.get());
}

QByteArray MailMessage::bytesForSending() {
    GMimeMessage* message = d->message.get();
    GDateTime* now = g_date_time_new_now_local();
    // The new date and id stay in the message, so a later toBytes() shows those of the last call.
    g_mime_message_set_date(message, now);
    g_date_time_unref(now);
    const QByteArray domain = QSysInfo::machineHostName().toUtf8();
    String id(g_mime_utils_generate_message_id(domain.isEmpty() ? "localhost" : domain.constData()));
    g_mime_message_set_message_id(message, id.get());

    // The Bcc list leaves the header while the bytes are written and comes back afterwards.
    InternetAddressList* bcc = g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_BCC);
    Ref<InternetAddressList> kept(internet_address_list_new());
    internet_address_list_append(kept.get(), bcc);
    internet_address_list_clear(bcc);
    g_mime_object_remove_header(GMIME_OBJECT(message), "Bcc");
    QByteArray bytes = serialise(message);
    // The message's own list is refilled from the second one, which kept the addresses alive, so
    // envelopeRecipients() still finds the Bcc addresses afterwards.
    internet_address_list_append(bcc, kept.get());
    return bytes;
}

QString headerSafe(const QString& value) {
    QString out = value;
    for (QChar& c : out) {
        // U+2028 and U+2029 are not in the control category, so they are tested by name.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = '?';
        }
    }
    return out;
}

QString htmlToPlainText(const QString& html) {
    using RE = QRegularExpression;
    constexpr auto options = RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption;
    QString text = html;
    // The \b keeps a "header" element from being taken for "head", and \1 asks for the end tag of
    // the same element.
    static const RE hidden(QStringLiteral("<(head|style|script)\\b.*?</\\1\\s*>"), options);
    static const RE space(QStringLiteral("\\s+"));
    static const RE lineBreak(QStringLiteral("<br\\s*/?>"), options);
    static const RE blockEnd(QStringLiteral("</?(p|div|tr|li|h[1-6]|table|blockquote)\\b[^>]*>"), options);
    // Cells of a row are kept apart, so that "Group:" and its value do not run together.
    static const RE cellGap(QStringLiteral("</t[dh]\\s*>\\s*(?=<t[dh]\\b)"), options);
    // and rows follow one another line by line, as a table shows them.
    static const RE rowGap(QStringLiteral("</tr\\s*>\\s*<tr\\b[^>]*>"), options);
    static const RE tag(QStringLiteral("<[^>]*>"));
    static const RE numeric(QStringLiteral("&#(x[0-9a-f]+|[0-9]+);"), RE::CaseInsensitiveOption);
    static const RE blankAroundBreak(QStringLiteral("[ \\t]*\\n[ \\t]*"));
    static const RE manyBreaks(QStringLiteral("\\n{3,}"));

    text.remove(hidden);
    // The line ends of the source go before breaks are put in, so that a "\n" found from here on
    // stands for a tag.
    text.replace(space, QStringLiteral(" "));
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(cellGap, QStringLiteral("\t"));
    // This has to run before blockEnd, which matches row tags too and would turn the end of one
    // row and the start of the next into two breaks, a blank line in the table.
    text.replace(rowGap, QStringLiteral("\n"));
    text.replace(blockEnd, QStringLiteral("\n"));
    text.remove(tag);
    // Blanks around breaks go first, so that breaks parted by blanks count as one run below:
    // break, blank, break, blank, break shrinks to three breaks and then to two.
    text.replace(blankAroundBreak, QStringLiteral("\n"));
    text.replace(manyBreaks, QStringLiteral("\n\n"));

    // Entities last, so that an escaped "<" in the text is not taken for a tag.
    QString out;
    qsizetype at = 0;
    auto it = numeric.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += text.mid(at, match.capturedStart() - at);
        const QString digits = match.captured(1);
        bool ok = false;
        const uint code = digits.startsWith('x', Qt::CaseInsensitive) ? digits.mid(1).toUInt(&ok, 16)
                                                                      : digits.toUInt(&ok, 10);
        const char32_t character = static_cast<char32_t>(code);
        // "&#x41;" and "&#65;" both give "A". Zero, a number above 0x10FFFF or one too large for
        // uint stays as it was written.
        out += ok && code > 0 && code <= 0x10FFFF ? QString::fromUcs4(&character, 1) : match.captured(0);
        at = match.capturedEnd();
    }
    out += text.mid(at);
    out.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand comes last, so that "&amp;lt;" ends as the text "&lt;" and is not decoded a
    // second time to "<".
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out.trimmed();
}

} // namespace cf
