#include "platform/audio/oggchain.h"

#include "platform/files/readingopen.h"

#include <QFile>
#include <QtEndian>
#include <vector>

namespace cf {

namespace {

struct Link {
    quint32 serial = 0;
    int rate = 0;       // samples per second of its granule positions
    qint64 preSkip = 0; // samples an Opus decoder drops at the start
    qint64 lastGranule = -1;
};

// The rate (and Opus pre-skip) from a link's first packet, its identification header; false for a codec
// whose granules are not read here.
bool readIdentification(const QByteArray& packet, Link& link) {
    const auto u8 = [&](int at) { return quint8(packet[at]); };
    if (packet.startsWith("\x01vorbis") && packet.size() >= 16) {
        link.rate = int(qFromLittleEndian<quint32>(packet.constData() + 12));
    } else if (packet.startsWith("OpusHead") && packet.size() >= 19) {
        // Opus granules count 48 kHz samples whatever rate the input had.
        link.rate = 48000;
        link.preSkip = qFromLittleEndian<quint16>(packet.constData() + 10);
    } else if (packet.startsWith("\x7F"
                                 "FLAC") &&
               packet.size() >= 30) {
        // The STREAMINFO block follows "fLaC" and its 4-byte block header; the rate is its 20 bits after
        // the block and frame sizes.
        link.rate = int((u8(27) << 12) | (u8(28) << 4) | (u8(29) >> 4));
    } else {
        return false;
    }
    return link.rate > 0;
}

} // namespace

std::optional<double> oggChainSeconds(const QString& path) {
    QFile file;
    if (!ReadingFile::openInto(file, path))
        return std::nullopt;
    std::vector<Link> links;
    QByteArray buffer;
    qsizetype at = 0;
    constexpr qint64 kChunk = 1 << 20;
    // Makes `bytes` bytes from `at` available in the buffer; false at the end of the file.
    const auto have = [&](qsizetype bytes) {
        while (buffer.size() - at < bytes) {
            const QByteArray more = file.read(kChunk);
            if (more.isEmpty())
                return false;
            buffer = buffer.mid(at) + more;
            at = 0;
        }
        return true;
    };
    while (have(27)) {
        const char* page = buffer.constData() + at;
        if (qstrncmp(page, "OggS", 4) != 0 || page[4] != 0)
            return std::nullopt;
        const bool first = page[5] & 0x02;
        const qint64 granule = qFromLittleEndian<qint64>(page + 6);
        const quint32 serial = qFromLittleEndian<quint32>(page + 14);
        const int segments = quint8(page[26]);
        if (!have(27 + segments))
            return std::nullopt;
        page = buffer.constData() + at;
        qsizetype bodySize = 0;
        for (int i = 0; i < segments; ++i)
            bodySize += quint8(page[27 + i]);
        if (!have(27 + segments + bodySize))
            return std::nullopt;
        page = buffer.constData() + at;
        const QByteArray body(page + 27 + segments, bodySize);
        if (first) {
            // Links that run side by side (several logical streams at once) are no chain.
            if (!links.empty() && links.back().lastGranule < 0)
                return std::nullopt;
            Link link;
            link.serial = serial;
            if (!readIdentification(body, link))
                return std::nullopt;
            links.push_back(link);
        } else if (links.empty() || links.back().serial != serial) {
            return std::nullopt;
        } else if (granule >= 0) {
            links.back().lastGranule = granule;
        }
        at += 27 + segments + bodySize;
    }
    if (links.size() < 2)
        return std::nullopt;
    double seconds = 0;
    for (const Link& link : links) {
        if (link.lastGranule < 0)
            return std::nullopt;
        seconds += double(std::max<qint64>(0, link.lastGranule - link.preSkip)) / link.rate;
    }
    return seconds;
}

} // namespace cf
