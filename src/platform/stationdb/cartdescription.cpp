/*
 * Fetches a cart's XML description out of a transport zip and turns such XML into a
 * DBCartDescription. The two public functions are separate steps: one yields raw bytes, the other
 * interprets bytes from whatever source. Inside the parser, the helpers refuse a bad value by
 * throwing Malformed, which the public entry catches and turns into an error text and an empty
 * result, so no half-filled description gets out.
 */
#include "platform/stationdb/cartdescription.h"

#include "platform/files/zipreading.h"

#include <QFile>
#include <cmath>
#include <memory>
#include <pugixml.hpp>
#include <zip.h>

namespace cf {

namespace {

// The cart store refuses larger descriptions in its transport files too.
constexpr zip_uint64_t kMaxDescriptionBytes = 1 << 20;
const char* const kDescriptionEntry = "cart.xml";

// Carries the reason for a refusal up to parseDBCartDescription. It does not derive from
// std::exception, so a handler for that type would let it pass.
class Malformed {
public:
    explicit Malformed(QString why) : mWhy(std::move(why)) {}
    const QString& why() const { return mWhy; }

private:
    QString mWhy;
};

QString textOf(pugi::xml_node node) {
    return QString::fromUtf8(node.text().as_string()).trimmed();
}

// A number, or the default when the element or attribute is absent; a value that is no number is refused.
double numberOf(const QString& value, const char* name, double absent) {
    // A blank value counts as absent: an empty Extro element gives the default, not a refusal.
    if (value.trimmed().isEmpty())
        return absent;
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        throw Malformed(QStringLiteral("'%1' is not a number in %2").arg(value, QLatin1String(name)));
    return number;
}

double elementNumber(pugi::xml_node root, const char* name, double absent) {
    return numberOf(textOf(root.child(name)), name, absent);
}

int wholeNumber(double value, int lowest, int highest, const char* what) {
    // The range is tested before the cast, which would be undefined for a value no int can hold. A
    // fraction is refused: 5.0 passes as 5, but 5.5 differs from its floor, 5.
    if (!(value >= lowest && value <= highest) || value != std::floor(value))
        throw Malformed(QStringLiteral("the %1 must be a whole number from %2 to %3")
                            .arg(QLatin1String(what))
                            .arg(lowest)
                            .arg(highest));
    return static_cast<int>(value);
}

int kindOf(const QString& kind) {
    if (kind.isEmpty() || kind.compare(QLatin1String("song"), Qt::CaseInsensitive) == 0 || kind == "7")
        return kDBKindSong;
    if (kind.compare(QLatin1String("link"), Qt::CaseInsensitive) == 0 || kind == "3")
        return kDBKindLink;
    throw Malformed(QStringLiteral("'%1' is not a kind of item (song or link)").arg(kind));
}

void readEntry(pugi::xml_node entry, DBCartDescription& d) {
    // Without the element, hasEntry stays false and the kind and category keep their defaults,
    // which is how a caller tells "no entry asked for" from an entry without a category.
    if (!entry)
        return;
    d.hasEntry = true;
    d.kind = kindOf(QString::fromUtf8(entry.attribute("kind").as_string()).trimmed());
    const double category =
        numberOf(QString::fromUtf8(entry.attribute("category").as_string()), "category", kDBNoCategory);
    d.category = wholeNumber(category, kDBNoCategory, kDBMaxCategory, "category");
    d.categoryName = QString::fromUtf8(entry.attribute("categoryName").as_string()).trimmed();
}

DBCartDescription read(const QByteArray& xml) {
    pugi::xml_document doc;
    // pugixml reads no DTD and expands no entities beyond the predefined ones, so a description cannot
    // reach other files or grow without bound.
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                                                          pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
        throw Malformed(QStringLiteral("it is not well-formed XML (%1 at byte %2)")
                            .arg(QString::fromUtf8(parsed.description()))
                            .arg(parsed.offset));
    const pugi::xml_node root = doc.document_element();
    // A missing version attribute reads as 0 and is therefore refused too.
    if (QLatin1String(root.name()) != QLatin1String("TrackvaultCart") ||
        root.attribute("version").as_int(0) != 1)
        throw Malformed(QStringLiteral("it is not a cart description of version 1"));

    DBCartDescription d;
    DBItemRecord& v = d.values;
    v.Title = textOf(root.child("Title"));
    v.Artist = textOf(root.child("Artist"));
    v.Description = textOf(root.child("Description"));
    v.ContentType = wholeNumber(elementNumber(root, "ContentType", 0), 0, 32767, "content type");
    const double start = elementNumber(root, "StartMarker", 0);
    const double end = elementNumber(root, "EndMarker", 0);
    const double audioLength =
        numberOf(QString::fromUtf8(root.child("Audio").attribute("length").as_string()), "length", -1);
    // The markers count only when the end lies after the start: 2 and 12.5 give 10.5. With both
    // left out, 0 is not greater than 0, so the Audio length is used, or -1 (unknown) when that is
    // missing as well.
    v.Length = end > start ? end - start : audioLength;
    v.IntroStart = elementNumber(root, "IntroStart", 0);
    v.IntroEnd = elementNumber(root, "IntroEnd", 0);
    v.Extro = elementNumber(root, "Extro", 0);
    readEntry(root.child("StationDatabase"), d);
    return d;
}

// Discarding closes the archive without writing anything back, which suits one that is only read.
struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

std::optional<DBCartDescription> parseDBCartDescription(const QByteArray& xml, QString* error) {
    try {
        return read(xml);
    } catch (const Malformed& malformed) {
        if (error)
            *error = QStringLiteral("The cart description was refused: ") + malformed.why();
        return std::nullopt;
    }
}

QByteArray readTransportDescription(const QString& zipFile, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(OpenZipForReading(zipFile, &code));
    if (!zip)
        return fail(QStringLiteral("The transport file cannot be read"));
    zip_stat_t st;
    zip_stat_init(&st);
    const zip_int64_t index = zip_name_locate(zip.get(), kDescriptionEntry, 0);
    // The size must be marked as valid because both the limit below and the buffer's length rest
    // on it.
    if (index < 0 || zip_stat_index(zip.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return fail(QStringLiteral("The transport file holds no cart description"));
    // Checked before the buffer is allocated, so the stated size cannot ask for more than 1 << 20
    // = 1048576 bytes; exactly that many still pass.
    if (st.size > kMaxDescriptionBytes)
        return fail(QStringLiteral("The transport file's cart description is too large"));
    // Declared after the archive so that it is destroyed first: the entry is closed while its
    // archive is still open.
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(zip.get(), st.index, 0));
    if (!entry)
        return fail(QStringLiteral("The transport file's cart description cannot be read"));
    QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    qsizetype done = 0;
    // One read may deliver fewer bytes than asked for, so reading goes on from where the last one
    // ended. An error or an early end before the stated size counts as damage, which also keeps
    // uninitialized bytes from being returned.
    while (done < bytes.size()) {
        const zip_int64_t got =
            zip_fread(entry.get(), bytes.data() + done, static_cast<zip_uint64_t>(bytes.size() - done));
        if (got <= 0)
            return fail(QStringLiteral("The transport file's cart description is damaged"));
        done += static_cast<qsizetype>(got);
    }
    return bytes;
}

} // namespace cf
