#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace cf {

// One e-mail message, read from and written as MIME (RFC 5322 / 2045) through GMime: what a mail program
// saves as an .eml file and what the SMTP transport sends.
//
// Header values come from outside (group names, file names, notes), so every setter removes line breaks and
// other control characters (they become "?") before the value reaches a header, and GMime encodes non-ASCII
// text as RFC 2047 words: a value can never start a header of its own.
//
// The bodies: a message has a plain-text body, an HTML body or both. Setting a body rebuilds the message's
// content as text/plain, text/html or multipart/alternative of the two; a message loaded from a file and
// left alone keeps the structure it was read with.
class MailMessage {
public:
    MailMessage();
    ~MailMessage();
    MailMessage(MailMessage&&) noexcept;
    MailMessage& operator=(MailMessage&&) noexcept;
    MailMessage(const MailMessage&) = delete;
    MailMessage& operator=(const MailMessage&) = delete;

    // A message parsed from MIME text; nothing when the bytes hold no message. Header bytes that are neither
    // encoded words nor UTF-8, and text parts without a charset, are read as ISO-8859-9, the character set
    // the tool's message templates are written in.
    static std::optional<MailMessage> fromBytes(const QByteArray& bytes);
    static std::optional<MailMessage> fromFile(const QString& path);

    // The address lists as display text ("Name <a@b>, c@d"); setting one replaces the list. Addresses may be
    // separated by ";" (as stations type them) or ",".
    QString from() const;
    void setFrom(const QString& addresses);
    QString to() const;
    void setTo(const QString& addresses);

    QString subject() const;
    void setSubject(const QString& subject);

    QString textBody() const;
    void setTextBody(const QString& text);
    QString htmlBody() const;
    // With autoGenerateTextBody on, the plain-text body is made from the HTML body whenever it is set.
    void setHtmlBody(const QString& html);
    bool autoGenerateTextBody() const;
    void setAutoGenerateTextBody(bool on);

    // The bare addresses for the SMTP envelope: the first sender, and every recipient of To, Cc and Bcc.
    // Addresses that could not carry a valid SMTP path (no "@", blanks, angle brackets, control characters)
    // are left out.
    QString envelopeSender() const;
    QStringList envelopeRecipients() const;

    // The message as it is saved: CRLF line ends.
    QByteArray toBytes() const;
    // The message as it is sent now: a fresh Date and Message-ID, and no Bcc header (the Bcc recipients are
    // in the envelope only).
    QByteArray bytesForSending();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    explicit MailMessage(std::unique_ptr<Impl> impl);
};

// The readable text of an HTML body: tags dropped, line and paragraph breaks kept, entities decoded.
QString htmlToPlainText(const QString& html);

// Line breaks and other control characters become "?", so that a value stays on its one header line.
QString headerSafe(const QString& value);

} // namespace cf
