#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

struct evp_md_ctx_st;

namespace cf {

// The SHA-256 digest of a file's bytes: what proves that a file is the very one imported earlier, where a
// name, a size and a time stamp prove nothing (copies keep times; equal-length WAVE files have equal sizes).
// Fed while a file is copied, it costs no read of its own.
class ContentDigest {
public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    void add(const char* data, qint64 size);
    // The 32-byte digest of everything added; the digest starts afresh afterwards.
    QByteArray result();

    // The digest of the whole file at path; none when it cannot be read, with the reason in error.
    static std::optional<QByteArray> ofFile(const QString& path, QString* error = nullptr);

private:
    void restart();

    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> mContext;
};

} // namespace cf
