/*
 * Turns the settings into a finished plan before anything touches the network, so a bad address, a
 * login barred by the TLS setting or an unusable certificate comes back as a refusal. The plan's
 * URL, TLS level, time-out and pinned digests then go into a curl handle made for one send. While
 * curl_easy_perform runs, curl calls back into this code to fetch message bytes, to ask whether to
 * stop and, when digests are pinned, to judge the server's certificate. The upload position and
 * the pinning belong to that one send, so two sends do not share them.
 */
#include "platform/mail/smtptransport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace cf {

namespace {

std::atomic<quint64> conversationsStarted{0};

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using StringList = std::unique_ptr<curl_slist, ListFree>;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Hashes the certificate's DER encoding, so the result is the same 32 bytes whether it came from a
// PEM file or from a handshake. Empty for a null certificate or a failed hash, which callers must
// not take for a match.
QByteArray sha256Of(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length));
}

// The digests of the certificates in a PEM file; none when it cannot be read or holds none.
QList<QByteArray> certificateFileFingerprints(const QString& path) {
    // A certificate file is a few kilobytes; a chain a few more.
    constexpr qint64 kLargestFile = 1 << 20;
    QFile file(path);
    // The size is checked before reading, so a wrong path to a huge file costs no memory; the
    // limit also keeps the cast to int below in range.
    if (!QFileInfo(path).isFile() || file.size() > kLargestFile || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // The BIO reads straight out of text without copying it, so text has to outlive it.
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.constData(), static_cast<int>(text.size())));
    QList<QByteArray> fingerprints;
    // Each round takes the next certificate and ends when none can be read. All the digests count
    // as trusted, so with a file of two certificates the server may present either one as its own.
    while (bio) {
        const std::unique_ptr<X509, X509Free> certificate(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate)
            break;
        fingerprints << sha256Of(certificate.get());
    }
    // OpenSSL's error queue belongs to the thread, and an entry left there could be taken for a
    // failure of a later TLS operation.
    ERR_clear_error(); // the end of the file is reported as an error
    return fingerprints;
}

// What the verification of one session holds the server's certificate against, and what it met.
struct Pinning {
    QList<QByteArray> trusted;
    QByteArray refused; // the digest of a certificate presented that is not a trusted one
};

// Where the verification below finds the session's pinning.
int pinningIndex() {
    // The index is reserved once per process, because pinCertificate and verifyPinnedCertificate
    // must use the same slot; a new index on each call would find nothing stored.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// The server's own certificate is accepted when its SHA-256 digest is a trusted one, whoever signed it and
// whatever names it holds; the certificates above it prove nothing either way. Anything else ends the
// handshake, and the certificate met is noted to be told.
int verifyPinnedCertificate(int, X509_STORE_CTX* store) {
    // Depth 0 is the server's own certificate. Errors higher up, such as an unknown issuer, are
    // cleared so that the walk goes on down to it.
    if (X509_STORE_CTX_get_error_depth(store) != 0) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    // OpenSSL passes the callback no user pointer, so the way to the pinning leads from the store
    // to the SSL session, then to its context and the slot filled by pinCertificate.
    const auto* ssl =
        static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* pinning =
        static_cast<Pinning*>(ssl ? SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), pinningIndex()) : nullptr);
    const QByteArray presented = sha256Of(X509_STORE_CTX_get_current_cert(store));
    // An empty digest means the hash failed. It is refused by itself, as it would otherwise match
    // an empty entry in the list.
    const bool trusted = pinning && !presented.isEmpty() && pinning->trusted.contains(presented);
    if (trusted) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
    } else {
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        if (pinning)
            pinning->refused = presented;
    }
    return trusted ? 1 : 0;
}

// Curl calls this with the new SSL context before the handshake. As sendSmtpMail turns curl's own
// peer check off, setting SSL_VERIFY_PEER here is what makes a refusal by the callback end the
// handshake.
CURLcode pinCertificate(CURL*, void* sslContext, void* pinning) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_ex_data(context, pinningIndex(), pinning);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verifyPinnedCertificate);
    return CURLE_OK;
}

// The bytes are written as fingerprints usually are: 0x0A and 0xB1 become "0A:B1". The cast to
// uchar matters where char is signed, since 0xB1 would otherwise be a negative number.
QString notTheTrustedCertificate(const QByteArray& presented) {
    QStringList pairs;
    for (const char byte : presented)
        pairs << QStringLiteral("%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("The mail server's certificate is not the one trusted (its SHA-256 fingerprint is "
                          "%1).")
        .arg(pairs.join(QLatin1Char(':')));
}

// A result other than 0 makes curl abort the transfer, so curl_easy_perform returns an error and
// the send is reported as not made. The flag is atomic because it may be set from another thread
// while the send blocks.
int breakOffWhenAsked(void* breakOff, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(breakOff)->load() ? 1 : 0;
}

// Must run before the first easy handle is made. The once_flag lets several threads send their
// first mail together with a single global initialisation.
void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isIpv6Literal(const QString& host) {
    in6_addr address{};
    return inet_pton(AF_INET6, host.toLatin1().constData(), &address) == 1;
}

// Only ASCII characters pass, and the name goes into the URL as it stands: a slash, "@" or colon
// would change which part of the URL is the host. Dotted IPv4 addresses pass too, being digits and
// dots.
bool isHostName(const QString& host) {
    if (host.isEmpty() || host.size() > 253) {
        return false;
    }
    for (const QChar c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::optional<quint16> parsePort(const QString& text) {
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    // toUInt takes a leading plus sign, so that is ruled out separately. Port 0 and anything above
    // 65535, which the cast would wrap (65537 to 1), are refused.
    if (!ok || port == 0 || port > 65535 || text.startsWith('+')) {
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

// The name this machine greets the server with: the host name when it is a plain DNS name.
QString heloName() {
    const QString name = QSysInfo::machineHostName();
    return isHostName(name) ? name : QStringLiteral("localhost");
}

// An address that can stand between the angle brackets of MAIL FROM or RCPT TO without adding a command.
bool isEnvelopeAddress(const QString& address) {
    for (const QChar c : address) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == '<' || c == '>') {
            return false;
        }
    }
    return true;
}

// Holds a reference, not a copy: the message must stay alive and unchanged until the transfer
// ends.
struct Upload {
    const QByteArray& bytes;
    qsizetype sent = 0;
};

// Hands out the message piece by piece, and 0 tells curl that it is complete. With 150000 bytes
// and a buffer of 65536, the calls return 65536, 65536, 18928 and then 0.
size_t readUpload(char* buffer, size_t size, size_t count, void* data) {
    auto* upload = static_cast<Upload*>(data);
    const size_t left = static_cast<size_t>(upload->bytes.size() - upload->sent);
    const size_t chunk = std::min(left, size * count);
    // The last call finds nothing left, and an empty array's data may be null: memcpy is never given that.
    if (chunk == 0)
        return 0;
    std::memcpy(buffer, upload->bytes.constData() + upload->sent, chunk);
    upload->sent += static_cast<qsizetype>(chunk);
    return chunk;
}

} // namespace

std::optional<SmtpServerAddress> parseSmtpServerAddress(const QString& text) {
    QString rest = text.trimmed();
    SmtpServerAddress address;
    if (rest.startsWith(QLatin1String("smtps://"), Qt::CaseInsensitive)) {
        address.implicitTls = true;
        address.port = 465;
        rest = rest.mid(8);
    } else if (rest.startsWith(QLatin1String("smtp://"), Qt::CaseInsensitive)) {
        rest = rest.mid(7);
    }
    QString portText;
    if (rest.startsWith('[')) {
        const qsizetype close = rest.indexOf(']');
        if (close < 0) {
            return std::nullopt;
        }
        address.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(':')) {
                return std::nullopt;
            }
            portText = after.mid(1);
        }
        if (!isIpv6Literal(address.host)) {
            return std::nullopt;
        }
    } else if (rest.count(':') > 1) {
        address.host = rest; // a bare IPv6 address carries no port
        if (!isIpv6Literal(address.host)) {
            return std::nullopt;
        }
    } else {
        address.host = rest.section(':', 0, 0);
        if (rest.contains(':')) {
            portText = rest.section(':', 1);
            if (portText.isEmpty()) {
                return std::nullopt;
            }
        }
        if (!isHostName(address.host)) {
            return std::nullopt;
        }
    }
    // A closing colon with no port, as in "[::1]:", is sent to parsePort as well, which refuses
    // the empty text instead of letting the default port stand.
    if (!portText.isEmpty() || rest.endsWith(':')) {
        const auto port = parsePort(portText);
        if (!port) {
            return std::nullopt;
        }
        address.port = *port;
    }
    return address;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QByteArray latin = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, latin.constData(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, latin.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) {
            return true;
        }
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

QByteArray certificateFingerprint(const QString& text) {
    QString digits = text.trimmed();
    digits.remove(QLatin1Char(':'));
    digits.remove(QLatin1Char(' '));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return hex.match(digits).hasMatch() ? QByteArray::fromHex(digits.toLatin1()) : QByteArray();
}

SmtpPlanResult planSmtpSession(const SmtpSettings& settings) {
    const auto address = parseSmtpServerAddress(settings.server);
    if (!address) {
        return {std::nullopt,
                QStringLiteral("The mail server address '%1' is not valid.").arg(settings.server)};
    }
    SmtpSessionPlan plan;
    plan.login = !settings.userName.isEmpty();
    // Curl reads a time-out of 0 as no limit at all, so zero and negative settings become one
    // second.
    plan.timeoutSeconds = std::max(1, settings.timeoutSeconds);
    const bool loopback = isLoopbackHost(address->host);
    if (address->implicitTls) {
        plan.useSsl = CURLUSESSL_ALL;
    } else if (settings.tls == SmtpTls::Off) {
        if (plan.login && !loopback && !settings.allowPlainLogin) {
            return {std::nullopt,
                    QStringLiteral("The login for the mail server '%1' is sent over TLS only, and "
                                   "TLS is switched off.")
                        .arg(address->host)};
        }
        plan.useSsl = CURLUSESSL_NONE;
    } else if (plan.login) {
        plan.useSsl = loopback || settings.allowPlainLogin ? CURLUSESSL_TRY : CURLUSESSL_ALL;
    } else {
        plan.useSsl = CURLUSESSL_NONE;
    }
    const QString trusted = settings.trustedCertificate.trimmed();
    if (!trusted.isEmpty()) {
        const QByteArray fingerprint = certificateFingerprint(trusted);
        // A text that reads as a fingerprint is never looked up as a file. A setting that yields
        // no digest refuses the send, since an empty list would mean falling back to the system's
        // authorities.
        plan.pinnedFingerprints =
            fingerprint.isEmpty() ? certificateFileFingerprints(trusted) : QList<QByteArray>{fingerprint};
        if (plan.pinnedFingerprints.isEmpty()) {
            return {std::nullopt,
                    QStringLiteral("The certificate to trust, '%1', is neither a SHA-256 fingerprint nor a "
                                   "readable certificate file (PEM).")
                        .arg(trusted)};
        }
    }
    const QString host = address->host.contains(':') ? '[' + address->host + ']' : address->host;
    plan.url = QStringLiteral("%1://%2:%3/%4")
                   .arg(address->implicitTls ? QLatin1String("smtps") : QLatin1String("smtp"), host)
                   .arg(address->port)
                   .arg(heloName())
                   .toLatin1();
    return {plan, {}};
}

SmtpSendResult sendSmtpMail(const SmtpSettings& settings, const QString& sender,
                            const QStringList& recipients, const QByteArray& message,
                            const std::atomic<bool>* breakOff) {
    const SmtpPlanResult planned = planSmtpSession(settings);
    if (!planned.plan) {
        return {false, planned.refusal};
    }
    const SmtpSessionPlan& plan = *planned.plan;
    if (recipients.isEmpty()) {
        return {false, QStringLiteral("There is no recipient address to send to.")};
    }
    QStringList envelope = recipients;
    envelope << sender;
    // The sender is checked along with the recipients, and one unusable address refuses the whole
    // send before any recipient gets the message.
    for (const QString& address : envelope) {
        if (!isEnvelopeAddress(address)) {
            return {false, QStringLiteral("The address '%1' cannot be used to send mail.").arg(address)};
        }
    }

    ensureCurlInitialised();
    EasyHandle curl(curl_easy_init());
    if (!curl) {
        return {false, QStringLiteral("The mail connection could not be set up.")};
    }
    StringList recipientList;
    // A failed append returns null and leaves the old list with its owner, which frees it. On
    // success the head is usually the same pointer, so it is released before the reset; resetting
    // alone would free the list just extended.
    for (const QString& address : recipients) {
        curl_slist* grown =
            curl_slist_append(recipientList.get(), ('<' + address + '>').toUtf8().constData());
        if (!grown) {
            return {false, QStringLiteral("The mail connection could not be set up.")};
        }
        (void)recipientList.release();
        recipientList.reset(grown);
    }
    const QByteArray from = ('<' + sender + '>').toUtf8();
    const QByteArray user = settings.userName.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    Upload upload{message};
    char errorText[CURL_ERROR_SIZE] = {};

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, plan.url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h, CURLOPT_PROXY, "");    // never through a proxy named by the environment
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // time-outs without SIGALRM
    curl_easy_setopt(h, CURLOPT_TIMEOUT, plan.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, plan.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_USE_SSL, plan.useSsl);
    Pinning pinning{plan.pinnedFingerprints, {}};
    if (!pinning.trusted.isEmpty()) {
        // The certificate alone proves the server: it need be signed by no authority and name no host.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, pinCertificate);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &pinning);
    }
    if (plan.login) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipientList.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    if (breakOff) {
        // Called at least about once a second, also while the server keeps silent.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, breakOffWhenAsked);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, breakOff);
    }

    // Counted just before the attempt, so refusals above leave the number alone, while a
    // connection that fails still counts.
    ++conversationsStarted;
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK) {
        return {true, {}};
    }
    // Comes before curl's own text, which would report only a failed handshake and not which
    // certificate was met.
    if (!pinning.refused.isEmpty()) {
        return {false, notTheTrustedCertificate(pinning.refused)};
    }
    const QString detail = QString::fromUtf8(errorText).trimmed();
    return {false, detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail};
}

quint64 smtpConversationsStarted() {
    return conversationsStarted.load();
}

} // namespace cf
