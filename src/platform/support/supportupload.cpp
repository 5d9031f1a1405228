// The upload of a built support file: one multipart HTTP POST to the support server, whose reply names the
// outcome in its first line (the answer number), followed by a message for the trace.

#include "platform/support/supportfilegenerator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace cf {

namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct MimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using MimeHandle = std::unique_ptr<curl_mime, MimeFree>;

// libcurl's global setup has to precede the first easy handle; the once flag keeps later or
// concurrent uploads from running it again.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Judges the host by its text and looks nothing up: a name other than localhost fails both address
// parsers and counts as remote, even if it would resolve to this machine.
bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray latin = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, latin.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, latin.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Support files hold logs and the sender's details: they travel encrypted, except to a server on this very
// machine.
bool isAcceptableAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

// Lives on UploadSupportFile's stack while curl_easy_perform runs and reaches reportUploadProgress
// as a plain pointer. A last of -1 means that nothing has been reported yet, and cancel, once set,
// stays set.
struct UploadState {
    SupportFileGenerator* generator = nullptr;
    int last = -1;
    QElapsedTimer sinceReport;
    bool cancel = false;
};

// Reported at the first call, whenever the share sent moves, and at least every quarter second while it
// does not, so that a stop asked for earlier is handed over at once and the window keeps answering.
int reportUploadProgress(void* state, curl_off_t, curl_off_t, curl_off_t total, curl_off_t sent) {
    auto* upload = static_cast<UploadState*>(state);
    // total is 0 while libcurl does not know the size, which reads as 0 per cent and avoids a
    // division by zero. 512 of 2048 bytes give 25.
    const int percent = total > 0 ? static_cast<int>(std::clamp<curl_off_t>(sent * 100 / total, 0, 100)) : 0;
    if (upload->last < 0 || percent != upload->last || upload->sinceReport.elapsed() >= 250) {
        upload->last = percent;
        upload->sinceReport.restart();
        // Handlers get a copy that is merged back with or, so one that clears the flag cannot undo
        // an earlier cancel.
        bool cancel = upload->cancel;
        Q_EMIT upload->generator->UploadProgress(percent, cancel);
        upload->cancel = upload->cancel || cancel;
    }
    // A 1 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which UploadSupportFile
    // answers as UploadCancelled.
    return upload->cancel ? 1 : 0;
}

size_t collectReply(char* data, size_t size, size_t count, void* reply) {
    static_cast<QByteArray*>(reply)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// curl_mime_data copies the bytes, so the local UTF-8 array may go when this returns. An empty
// value still becomes a part, with an empty body.
bool addPart(curl_mime* mime, const char* name, const QString& value) {
    curl_mimepart* part = curl_mime_addpart(mime);
    const QByteArray bytes = value.toUtf8();
    return part && curl_mime_name(part, name) == CURLE_OK &&
           curl_mime_data(part, bytes.constData(), static_cast<size_t>(bytes.size())) == CURLE_OK;
}

// The time-out code also stands for a transfer ended by the low-speed limit, so a stall midway is
// answered as UploadNoConnection too.
bool isConnectionFailure(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
           code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT;
}

} // namespace

// Checks address, sender, file and size in that order before libcurl is touched, then blocks until
// the transfer ends. UploadError goes with each UploadFailed decided here; a missing destination,
// an invalid e-mail address, a failed connection and a cancel are told by the answer and message
// alone.
int SupportFileGenerator::UploadSupportFile(const QString& path, QString& message) {
    message.clear();
    const QUrl url(mUploadAddress.trimmed());
    if (mUploadAddress.trimmed().isEmpty()) {
        message = QStringLiteral("No upload address is configured");
        return UploadNoDestination;
    }
    if (!isAcceptableAddress(url)) {
        message = QStringLiteral("The upload address is not an https address");
        return UploadNoDestination;
    }
    if (!cf::PersonalDetails::IsValidEmailAddress(mDetails.EmailAddress)) {
        message = QStringLiteral("The sender's e-mail address is not valid");
        return UploadInvalidEmail;
    }
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile()) {
        message = QStringLiteral("There is no Support File to send");
        Q_EMIT UploadError(UploadFailed, message);
        return UploadFailed;
    }
    // A file of exactly the limit, 10485760 bytes by default, goes without asking.
    if (file.size() > mLargeFileBytes) {
        bool cancel = false;
        Q_EMIT Warning(kWarningLargeFile, cancel);
        if (cancel) {
            message = QStringLiteral("Cancelled");
            return UploadCancelled;
        }
    }

    initialiseCurl();
    EasyHandle curl(curl_easy_init());
    MimeHandle mime(curl ? curl_mime_init(curl.get()) : nullptr);
    if (!curl || !mime) {
        message = QStringLiteral("The upload could not be prepared");
        Q_EMIT UploadError(UploadFailed, message);
        return UploadFailed;
    }
    const bool partsAdded =
        addPart(mime.get(), "supportid", SupportID) && addPart(mime.get(), "title", Title) &&
        addPart(mime.get(), "hvnuid", mDetails.UserID()) && addPart(mime.get(), "name", mDetails.Name) &&
        addPart(mime.get(), "company", mDetails.Company) &&
        addPart(mime.get(), "email", mDetails.EmailAddress) &&
        addPart(mime.get(), "telephone", mDetails.Telephone);
    curl_mimepart* filePart = curl_mime_addpart(mime.get());
    const QByteArray nativePath = QFile::encodeName(path);
    const QByteArray fileName = file.fileName().toUtf8();
    // curl_mime_filedata does not load the file; it is read during the transfer and must stay in
    // place until then. The call also sets the name sent to the server, which is why
    // curl_mime_filename comes after it.
    if (!partsAdded || !filePart || curl_mime_name(filePart, "file") != CURLE_OK ||
        curl_mime_filedata(filePart, nativePath.constData()) != CURLE_OK ||
        curl_mime_filename(filePart, fileName.constData()) != CURLE_OK ||
        curl_mime_type(filePart, "application/zip") != CURLE_OK) {
        message = QStringLiteral("The upload could not be prepared");
        Q_EMIT UploadError(UploadFailed, message);
        return UploadFailed;
    }

    const QByteArray address = url.toEncoded();
    CURL* h = curl.get();
    UploadState state;
    state.generator = this;
    state.sinceReport.start();
    QByteArray reply;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl follows no redirect unless told to, and it is not told here, so a 302 ends below as
    // UploadFailed with its status in the message.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer ends instead of holding the window: under 1 byte/s for a minute.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, reportUploadProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectReply);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    Q_EMIT UploadStarted();
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_ABORTED_BY_CALLBACK || state.cancel) {
        message = QStringLiteral("Cancelled");
        return UploadCancelled;
    }
    if (code != CURLE_OK) {
        message = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(code));
        if (isConnectionFailure(code))
            return UploadNoConnection;
        Q_EMIT UploadError(UploadFailed, message);
        return UploadFailed;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const QString text = QString::fromUtf8(reply).trimmed();
    bool isNumber = false;
    // A reply of 0, a line break and Stored gives the answer 0 and the message Stored. An empty or
    // non-numeric first line leaves isNumber false.
    const int answer = text.section(QLatin1Char('\n'), 0, 0).trimmed().toInt(&isNumber);
    message = text.section(QLatin1Char('\n'), 1).trimmed();
    if (status != 200 || !isNumber) {
        message = QStringLiteral("The support server answered %1").arg(status);
        Q_EMIT UploadError(UploadFailed, message);
        return UploadFailed;
    }
    // Other answers of the server go back as they are, with no event, so the caller has to act on
    // the returned number.
    if (answer == UploadDone)
        Q_EMIT UploadFinished();
    return answer;
}

} // namespace cf
