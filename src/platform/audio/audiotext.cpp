/*
 * Decodes the bytes as UTF-8 first and, if the decoder reports an error, decodes all of them again
 * through the Windows-1252 table.
 */
#include "platform/audio/audiotext.h"

#include <QStringDecoder>

namespace cf {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five unassigned bytes keep their Latin-1 values.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString fromWindows1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Byte 0x93 takes entry 19 and becomes U+201C; 0xE9 lies outside the table and stays
        // U+00E9.
        text.append(byte >= 0x80 && byte < 0xA0 ? QChar(kCp1252High[byte - 0x80]) : QChar(byte));
    }
    return text;
}

} // namespace

QString decodeTagText(QByteArray bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    // Cut before decoding, so that stray bytes after the zero cannot force the fallback.
    if (nul >= 0)
        bytes.truncate(nul);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    return (utf8.hasError() ? fromWindows1252(bytes) : text).trimmed();
}

} // namespace cf
