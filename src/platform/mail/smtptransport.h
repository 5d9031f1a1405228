#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

namespace cf {

// Hands one message to an SMTP server through libcurl.
//
// The server is given as "host", "host:port" ("[v6address]:port" for an IPv6 address with a port), or
// "smtps://host[:port]" for a server that speaks TLS from the first byte. Port 25 (465 for smtps) when none
// is given.
//
// A password never crosses the network in clear: whenever a login is sent to a server that is not on this
// machine's loopback address, the session must switch to TLS with STARTTLS (or be smtps), and curl gives up
// rather than log in without it. With TLS switched off, a login is allowed to a loopback server only, and
// anything else is refused before a connection is made.
//
// The time-out bounds the whole conversation, connection included, so a server that accepts the connection
// and never answers costs at most that long.

struct SmtpServerAddress {
    QString host; // a name or an IP address, without brackets
    quint16 port = 25;
    bool implicitTls = false;
};

// The address parsed from what a station typed (blanks around it ignored); nothing when it is not a valid
// address, such as one holding a path, a user or characters no host name has.
std::optional<SmtpServerAddress> parseSmtpServerAddress(const QString& text);

// True for "localhost" and the loopback addresses 127.0.0.0/8 and ::1. No name is looked up.
bool isLoopbackHost(const QString& host);

enum class SmtpTls {
    Automatic, // STARTTLS required whenever a login goes to a server that is not on the loopback address
    Off,       // never TLS: for a relay on this machine whose STARTTLS is broken
};

struct SmtpSettings {
    QString server;
    QString userName; // empty: no login
    QString password;
    int timeoutSeconds = 15;
    SmtpTls tls = SmtpTls::Automatic;
    // A relay on the station's own network that takes a login without TLS: the session then uses STARTTLS
    // when the server offers it, and goes on in clear when it does not.
    bool allowPlainLogin = false;
    // A relay with a certificate of the station's own making: the path of its certificate (a PEM file) or
    // the SHA-256 fingerprint of its certificate (64 hexadecimal digits, colons allowed). The relay must then
    // present that very certificate, which alone proves it, whoever signed it and whatever names it holds (a
    // relay reached by its address). Empty: the system's authorities.
    QString trustedCertificate;
};

// The SHA-256 fingerprint's 32 bytes when the text is one (64 hexadecimal digits, colons or blanks allowed
// between them); empty otherwise.
QByteArray certificateFingerprint(const QString& text);

// How a send would be made, decided before any connection.
struct SmtpSessionPlan {
    QByteArray url;  // "smtp://host:port/helo-name" or "smtps://..."
    long useSsl = 0; // CURLUSESSL_NONE, _TRY or _ALL
    bool login = false;
    long timeoutSeconds = 15;
    // The server's certificate must have one of these SHA-256 digests (none: the system's authorities).
    QList<QByteArray> pinnedFingerprints;
};

struct SmtpPlanResult {
    std::optional<SmtpSessionPlan> plan;
    QString refusal; // why no session may be made, when there is no plan
};

SmtpPlanResult planSmtpSession(const SmtpSettings& settings);

struct SmtpSendResult {
    bool sent = false;
    QString error; // curl's own description of what went wrong
};

// Sends the message bytes (CRLF line ends) from sender to every recipient (bare addresses). A conversation
// is broken off within about a second once breakOff (when given) becomes true.
SmtpSendResult sendSmtpMail(const SmtpSettings& settings, const QString& sender,
                            const QStringList& recipients, const QByteArray& message,
                            const std::atomic<bool>* breakOff = nullptr);

// How many conversations with a server have been started in this process; lets tests see that a refused
// send never reached the network.
quint64 smtpConversationsStarted();

} // namespace cf
