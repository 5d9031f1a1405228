/*
 * Turns bytes of uncertain encoding into text. Strict UTF-8 is tried first and Windows-1252 is the
 * fallback, which cannot fail because every byte has a character there. decodeText makes that
 * choice once for a whole text, after looking for byte-order marks, while shownPath makes it
 * separately for each part of a path.
 */
#include "platform/textcodec.h"

#include <QStringDecoder>
#include <QStringList>
#include <array>

namespace cf {

namespace {

// 0x80 to 0x9F of Windows-1252; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> mark) {
    if (bytes.size() < static_cast<qsizetype>(mark.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char byte : mark)
        if (static_cast<unsigned char>(bytes[i++]) != byte)
            return false;
    return true;
}

} // namespace

QString decodeWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text[i] = (byte >= 0x80 && byte <= 0x9F) ? QChar(kHighControls[byte - 0x80]) : QChar(byte);
    }
    return text;
}

QString shownPath(const QByteArray& path) {
    QStringList parts;
    for (const QByteArray& part : path.split('/')) {
        // A new decoder for each part keeps one part's error from counting against the next.
        // ConvertInitialBom keeps a leading byte-order mark as a character, since in a name it is
        // part of the name.
        QStringDecoder utf8(QStringConverter::Utf8,
                            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString text = utf8(part);
        parts << (utf8.hasError() ? decodeWindows1252(part) : text);
    }
    return parts.join(QLatin1Char('/'));
}

QString decodeText(const QByteArray& bytes) {
    if (startsWith(bytes, {0xFF, 0xFE}))
        return QStringDecoder(QStringConverter::Utf16LE)(bytes.mid(2));
    if (startsWith(bytes, {0xFE, 0xFF}))
        return QStringDecoder(QStringConverter::Utf16BE)(bytes.mid(2));
    const QByteArray body = startsWith(bytes, {0xEF, 0xBB, 0xBF}) ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder converts only when its result is assigned to a QString, so hasError means
    // something only after this line. Being stateless, it also counts a sequence cut off at the
    // end as an error.
    QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    return decodeWindows1252(body);
}

} // namespace cf
