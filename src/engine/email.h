#pragma once

#include "platform/mail/mailmessage.h"
#include "platform/mail/mailsender.h"
#include "platform/mail/sendingmark.h"

#include <QString>
#include <optional>

namespace cf {

// One notification e-mail and its sending over SMTP. The message is read from a template file or built by
// the caller through Message(), then handed to the server with SendEmail.
//
// While a send is under way the registry's SendingMark names the server; it is removed when the attempt
// returns, so a mark still there at the next send means that an earlier attempt never came back.
class cEmail {
public:
    static constexpr const char* kSendingMarkKey = SendingMark::kKey;
    static constexpr const char* kSendingMarkValue = SendingMark::kValue;

    // The SMTP server: "host", "host:port" or "smtps://host[:port]".
    QString MailServer;
    // The SMTP log-in; empty means none. The password is used only with a user name and is sent only over
    // TLS, except to a server on this machine's loopback address.
    QString UserName;
    QString Password;
    // Seconds that the whole conversation with the server may take.
    qint16 SendTimeout = 15;
    // A login may go to another machine without encryption (a relay of the station's own network).
    bool AllowPlainLogin = false;
    // The server's own certificate to trust: a PEM file or its SHA-256 fingerprint.
    QString TrustedCertificate;

    MailMessage& Message() { return mMessage; }
    const MailMessage& Message() const { return mMessage; }

    // True when the server took the message. Otherwise ReturnFailReason says why. Unless SilentMode, a
    // server on which the last send never finished is used again only when the user agrees.
    bool SendEmail(QString& ReturnFailReason, bool SilentMode);
    // How the server is reached and logged in to, from the fields above.
    SmtpSettings Settings() const;
    // The message as it would be sent now, with where to: for a sender that delivers it later. None, and
    // ReturnFailReason says why, when it cannot be sent as it stands.
    std::optional<MailSender::Mail> PrepareForSending(QString& ReturnFailReason);
    // Replaces the message by the one in the file. False, and the message left as it was, for a missing or
    // empty file; False, and an empty message, for a file that holds no message.
    bool LoadFromFile(const QString& Filename);
    // Writes the message to the file, replacing it and creating its folder. True when written.
    bool SaveToFile(const QString& Filename);

private:
    MailMessage mMessage;
};

} // namespace cf
