/*
 * Computes SHA-256 digests with OpenSSL, either from pieces a caller adds or over a whole file.
 * Each object owns one context, which is ready for bytes from construction on and is restarted
 * whenever a result is taken, so one object can digest several contents in turn. The whole-file
 * path feeds a local digest chunk by chunk and gives up its partial state when a read fails.
 */
#include "platform/files/contentdigest.h"

#include "platform/files/readingopen.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <openssl/evp.h>
#include <stdexcept>
#include <unistd.h>

namespace cf {

namespace {

// Small enough that what was read is still in the processor's cache when it is digested.
constexpr qint64 kChunk = 256 << 10;

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

void ContentDigest::Free::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

ContentDigest::ContentDigest() : mContext(EVP_MD_CTX_new()) {
    if (!mContext)
        throw std::bad_alloc();
    restart();
}

ContentDigest::~ContentDigest() = default;

// Initialising a used context drops its state but keeps the allocation.
void ContentDigest::restart() {
    if (EVP_DigestInit_ex(mContext.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

void ContentDigest::add(const char* data, qint64 size) {
    if (size > 0)
        EVP_DigestUpdate(mContext.get(), data, static_cast<size_t>(size));
}

QByteArray ContentDigest::result() {
    // Room for OpenSSL's longest digest, 64 bytes; SHA-256 sets length to 32 and the rest is cut
    // off.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(mContext.get(), reinterpret_cast<unsigned char*>(digest.data()), &length);
    digest.truncate(static_cast<qsizetype>(length));
    // A finalised context must be initialised again before it takes more bytes.
    restart();
    return digest;
}

std::optional<QByteArray> ContentDigest::ofFile(const QString& path, QString* error) {
    ReadingFile file = ReadingFile::open(path, false);
    if (!file.isOpen()) {
        if (error)
            *error = file.error();
        return std::nullopt;
    }
    const int fd = file.fd();
    ContentDigest digest;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
        // A signal came before any byte was read, so repeating the read loses nothing.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const int code = errno;
            // Zero means end of file; an empty file gets here at once and yields the digest of no
            // bytes.
            if (got == 0)
                return digest.result();
            if (error)
                *error = systemError(code);
            return std::nullopt;
        }
        // A read may return less than a full buffer, so only the got bytes count.
        digest.add(buffer.constData(), got);
    }
}

} // namespace cf
