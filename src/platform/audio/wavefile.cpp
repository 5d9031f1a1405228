#include "platform/audio/wavefile.h"

#include "platform/audio/audiotext.h"
#include "platform/files/readingopen.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cf {
namespace {

using FourCC = std::array<char, 4>;

constexpr FourCC kRiff{'R', 'I', 'F', 'F'};
// The same form with 64-bit sizes, as recorders write WAVE of more than 4 GiB: its first chunk "ds64" holds
// the sizes that its 32-bit fields cannot.
constexpr FourCC kRf64{'R', 'F', '6', '4'};
constexpr FourCC kDs64{'d', 's', '6', '4'};
constexpr FourCC kWave{'W', 'A', 'V', 'E'};
constexpr FourCC kFmt{'f', 'm', 't', ' '};
constexpr FourCC kData{'d', 'a', 't', 'a'};
constexpr FourCC kList{'L', 'I', 'S', 'T'};
constexpr FourCC kInfo{'I', 'N', 'F', 'O'};
constexpr FourCC kInam{'I', 'N', 'A', 'M'};
constexpr FourCC kIart{'I', 'A', 'R', 'T'};
constexpr FourCC kId3Lower{'i', 'd', '3', ' '};
constexpr FourCC kId3Upper{'I', 'D', '3', ' '};

constexpr qint64 kChunkHeaderSize = 8;
// In RF64, the 32-bit size that sends the reader to the "ds64" chunk for the real one.
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;
// "ds64": the form's size, the data chunk's size and the sample count (8 bytes each), then the number of
// entries in a table of the other chunks larger than 4 GiB (4 bytes), each its id and size (12 bytes).
constexpr qint64 kDs64FixedSize = 28;
constexpr qint64 kDs64EntrySize = 12;
// Entries beyond this many are not looked at: no real file has more than one or two.
constexpr qint64 kMaxDs64Entries = 64;
// A 64-bit size is held below this, so that offsets added to it never overflow; no file comes near it.
constexpr quint64 kMaxChunkSize = quint64(1) << 60;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// WAVEFORMATEXTENSIBLE: the classic record, valid bits per sample (2), channel mask (4), sub-format GUID
// (16).
constexpr qint64 kExtensibleRecordSize = 40;
constexpr qint64 kValidBitsOffset = 18;
constexpr qint64 kSubFormatOffset = 24;
using Guid = std::array<unsigned char, 16>;
// The twelve bytes after the first four that the sub-format GUIDs of the classic format tags share (the tag
// is in the first four), as they lie in the file; and those of the Ambisonic B-format sub-formats, whose
// samples are PCM or float all the same.
constexpr std::array<unsigned char, 12> kTagGuidTail{0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                     0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::array<unsigned char, 12> kAmbisonicGuidTail{0x21, 0x07, 0xD3, 0x11, 0x86, 0x44,
                                                           0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
// Tags longer than this are cut; a title or artist never needs more, and a hostile size must not allocate.
constexpr qint64 kMaxTagBytes = 4096;

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

quint64 le64(const unsigned char* p) {
    return quint64(le32(p)) | (quint64(le32(p + 4)) << 32);
}

// What WAVE_FORMAT_EXTENSIBLE adds to the classic record.
struct Extension {
    // Bytes of the "fmt " chunk; the fields below are read only when it holds them all.
    qint64 recordSize = 0;
    std::uint16_t validBits = 0;
    Guid subFormat{};
};

// The classic format tag that a sub-format GUID stands for; nothing for a GUID of another kind.
std::optional<std::uint16_t> tagOfSubFormat(const Guid& guid) {
    const auto tailIs = [&](const std::array<unsigned char, 12>& tail) {
        return std::equal(tail.begin(), tail.end(), guid.begin() + 4);
    };
    const std::uint32_t tag = le32(guid.data());
    if (tag > 0xFFFF || !(tailIs(kTagGuidTail) || tailIs(kAmbisonicGuidTail)))
        return std::nullopt;
    return static_cast<std::uint16_t>(tag);
}

// A GUID as it is usually written, from its bytes in the file (the first three fields little-endian).
QString guidText(const Guid& g) {
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", le32(g.data()),
                             le16(g.data() + 4), le16(g.data() + 6), g[8], g[9], g[10], g[11], g[12], g[13],
                             g[14], g[15]);
}

// One chunk as found: where its data starts and how long it says it is (in RF64, as its "ds64" says).
struct Chunk {
    FourCC id{};
    qint64 dataOffset = 0;
    qint64 size = 0;
};

// The sizes an RF64 file's "ds64" chunk gives; 0 where it gives none (a writer that could not go back to
// its header leaves them so).
struct Ds64Sizes {
    quint64 form = 0;
    quint64 data = 0;
    std::vector<std::pair<FourCC, quint64>> others;
};

// A read of nothing may come with an empty array's data, which can be null, and memcpy is never to be
// given a null pointer, not even to copy no bytes.
void copyBytes(void* into, const char* from, qint64 count) {
    if (count > 0)
        std::memcpy(into, from, static_cast<std::size_t>(count));
}

// Where the walk reads its bytes from: a file, or the first bytes of one.
class RiffBytes {
public:
    virtual ~RiffBytes() = default;
    virtual bool readAt(qint64 offset, void* into, qint64 count) = 0;
    virtual QByteArray readUpTo(qint64 offset, qint64 count) = 0;
};

// The bytes of one file as a walk reads them: its first bytes at once, in one read, and further bytes only
// where a chunk lies beyond them. Nearly every header lies within the first bytes, so a walk costs an open,
// a stat and one read, however many chunks it steps through.
class WaveBytes final : public RiffBytes {
public:
    static constexpr qint64 kHeadBytes = 64 * 1024;

    explicit WaveBytes(const QString& path) : mFile(ReadingFile::open(path)) {
        if (!mFile.isOpen())
            return;
        mSize = mFile.size();
        mHead.resize(std::min(kHeadBytes, mSize));
        mHead.truncate(std::max<qint64>(0, readFile(0, mHead.data(), mHead.size())));
    }
    // Bytes already read from the file's start: the file is opened only for bytes beyond them.
    WaveBytes(const QString& path, QByteArray head, qint64 size)
        : mPath(QFile::encodeName(path)), mSize(size), mHead(std::move(head)) {}
    WaveBytes(const WaveBytes&) = delete;
    WaveBytes& operator=(const WaveBytes&) = delete;

    // The file's size when it was opened; -1 when it could not be.
    qint64 size() const { return mSize; }

    bool readAt(qint64 offset, void* into, qint64 count) override {
        if (offset < 0 || count < 0)
            return false;
        if (offset + count <= mHead.size()) {
            copyBytes(into, mHead.constData() + offset, count);
            return true;
        }
        return readFile(offset, into, count) == count;
    }

    // Up to count bytes from offset, fewer where the file ends.
    QByteArray readUpTo(qint64 offset, qint64 count) override {
        QByteArray bytes(std::clamp<qint64>(mSize - offset, 0, count), Qt::Uninitialized);
        if (!readAt(offset, bytes.data(), bytes.size()))
            return {};
        return bytes;
    }

private:
    qint64 readFile(qint64 offset, void* into, qint64 count) {
        // Opened late, when the head read elsewhere does not hold the bytes: by then the path may hold
        // something that is no file at all, which must not be waited on.
        if (!mFile.isOpen() && !mPath.isEmpty())
            mFile = ReadingFile::open(std::exchange(mPath, {}));
        if (!mFile.isOpen())
            return -1;
        qint64 done = 0;
        while (done < count) {
            const ssize_t n =
                ::pread(mFile.fd(), static_cast<char*>(into) + done, static_cast<std::size_t>(count - done),
                        static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        return done;
    }

    // Where to open the file when bytes beyond the head are wanted; empty once opened.
    QByteArray mPath;
    ReadingFile mFile;
    qint64 mSize = -1;
    QByteArray mHead;
};

// The first bytes of a file of fileSize bytes. A read that needs a byte of the file beyond them fails and is
// remembered: the walk then cannot tell what the whole file would have answered.
class HeadBytes final : public RiffBytes {
public:
    HeadBytes(QByteArrayView head, qint64 fileSize) : mHead(head), mFileSize(fileSize) {}
    bool readAt(qint64 offset, void* into, qint64 count) override {
        if (offset < 0 || count < 0)
            return false;
        if (offset + count > mHead.size()) {
            // A read that the file itself could not answer either fails alike.
            mBeyondHead = mBeyondHead || offset + count <= mFileSize;
            return false;
        }
        copyBytes(into, mHead.data() + offset, count);
        return true;
    }
    QByteArray readUpTo(qint64 offset, qint64 count) override {
        if (offset < 0 || count < 0)
            return {};
        if (std::min(offset + count, mFileSize) > mHead.size()) {
            mBeyondHead = true;
            return {};
        }
        const qint64 from = std::min<qint64>(offset, mHead.size());
        return QByteArray(mHead.data() + from, std::min<qint64>(count, mHead.size() - from));
    }
    bool beyondHead() const { return mBeyondHead; }

private:
    QByteArrayView mHead;
    qint64 mFileSize;
    bool mBeyondHead = false;
};

// Reads chunks without ever looking outside [begin, end) of the enclosing chunk.
class RiffWalker {
public:
    explicit RiffWalker(RiffBytes& bytes) : mBytes(bytes) {}

    std::optional<Chunk> chunkAt(qint64 offset, qint64 end) {
        if (offset < 0 || offset + kChunkHeaderSize > end)
            return std::nullopt;
        unsigned char head[kChunkHeaderSize];
        if (!readAt(offset, head, kChunkHeaderSize))
            return std::nullopt;
        Chunk chunk;
        std::memcpy(chunk.id.data(), head, 4);
        chunk.dataOffset = offset + kChunkHeaderSize;
        chunk.size = le32(head + 4);
        if (mDs64 && chunk.size == kSizeInDs64) {
            if (const quint64 size = ds64SizeOf(chunk.id))
                chunk.size = static_cast<qint64>(std::min(size, kMaxChunkSize));
        }
        return chunk;
    }

    // From now on, a chunk whose size says "see ds64" has the size the "ds64" chunk gives it, where it gives
    // one.
    void useDs64(Ds64Sizes sizes) { mDs64 = std::move(sizes); }

    // The next chunk after `chunk`: its data padded to an even length. 64-bit arithmetic keeps a size of
    // 0xFFFFFFFF from wrapping round into an endless walk.
    static qint64 nextOffset(const Chunk& chunk) {
        const qint64 size = chunk.size;
        return chunk.dataOffset + size + (size & 1);
    }

    // The first chunk called `id` in [begin, end).
    std::optional<Chunk> find(const FourCC& id, qint64 begin, qint64 end) {
        for (qint64 at = begin; at < end;) {
            const auto chunk = chunkAt(at, end);
            if (!chunk)
                return std::nullopt;
            if (chunk->id == id)
                return chunk;
            at = nextOffset(*chunk);
        }
        return std::nullopt;
    }

    bool readAt(qint64 offset, void* into, qint64 count) { return mBytes.readAt(offset, into, count); }

    QByteArray readUpTo(qint64 offset, qint64 count) { return mBytes.readUpTo(offset, count); }

private:
    quint64 ds64SizeOf(const FourCC& id) const {
        if (id == kData)
            return mDs64->data;
        for (const auto& [other, size] : mDs64->others)
            if (other == id)
                return size;
        return 0;
    }

    RiffBytes& mBytes;
    std::optional<Ds64Sizes> mDs64;
};

// The sizes of an RF64 form's "ds64" chunk, its first; none when it has no such chunk.
std::optional<Ds64Sizes> readDs64(RiffWalker& walker, qint64 formBegin, qint64 fileSize) {
    const auto chunk = walker.chunkAt(formBegin, fileSize);
    if (!chunk || chunk->id != kDs64 || chunk->size < kDs64FixedSize)
        return std::nullopt;
    const qint64 wanted = std::min(chunk->size, kDs64FixedSize + kMaxDs64Entries * kDs64EntrySize);
    const QByteArray bytes = walker.readUpTo(chunk->dataOffset, wanted);
    if (bytes.size() < kDs64FixedSize)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    Ds64Sizes sizes;
    sizes.form = le64(b);
    sizes.data = le64(b + 8);
    const qint64 entries = std::min<qint64>(le32(b + 24), (bytes.size() - kDs64FixedSize) / kDs64EntrySize);
    for (qint64 i = 0; i < entries; ++i) {
        const unsigned char* entry = b + kDs64FixedSize + i * kDs64EntrySize;
        FourCC id{};
        std::memcpy(id.data(), entry, 4);
        sizes.others.emplace_back(id, le64(entry + 4));
    }
    return sizes;
}

WaveFormatRecord parseFormat(const unsigned char* b) {
    WaveFormatRecord f;
    f.FormatTag = le16(b);
    f.Channels = le16(b + 2);
    f.SamplesPerSec = le32(b + 4);
    f.AvgBytesPerSec = le32(b + 8);
    f.BlockAlign = le16(b + 12);
    f.BitsPerSample = le16(b + 14);
    f.ExtraSize = le16(b + 16);
    return f;
}

// Format tags whose every block is one sample frame of whole samples: the block align and the byte rate
// follow from the other fields.
bool isFrameFormat(std::uint16_t tag) {
    return tag == 1 || tag == 3 || tag == 6 || tag == 7;
}

QString headerField(const char* field) {
    return QStringLiteral("the WAVE header's ") + QLatin1String(field);
}

// Why the format record cannot describe real audio; empty when it can. `extension` is read for
// WAVE_FORMAT_EXTENSIBLE only.
QString formatProblem(const WaveHeader& header, const Extension& extension) {
    const WaveFormatRecord& f = header.Format;
    if (f.Channels < 1 || f.Channels > kWaveMaxChannels)
        return headerField("channel count ") + QString::number(f.Channels) + " is outside 1 to " +
               QString::number(kWaveMaxChannels);
    if (f.SamplesPerSec < kWaveMinSampleRate || f.SamplesPerSec > kWaveMaxSampleRate)
        return headerField("sample rate ") + QString::number(f.SamplesPerSec) + " Hz is outside " +
               QString::number(kWaveMinSampleRate) + " to " + QString::number(kWaveMaxSampleRate) + " Hz";
    if (f.BlockAlign == 0)
        return headerField("block align is 0");
    // A coding of variable rate (VBR MP3) has no byte rate to tell; it lasts what it decodes to all the same.
    if (f.AvgBytesPerSec == 0 && isFrameFormat(header.SampleFormatTag))
        return headerField("byte rate is 0");
    const bool extensible = f.FormatTag == kFormatExtensible;
    // Without a sub-format that says what the samples are, any reading of them would be a guess.
    if (extensible && extension.recordSize < kExtensibleRecordSize)
        return headerField("extensible format record is cut short (") +
               QString::number(extension.recordSize) + " of " + QString::number(kExtensibleRecordSize) +
               " bytes)";
    if (extensible && !tagOfSubFormat(extension.subFormat))
        return headerField("sub-format ") + guidText(extension.subFormat) + " is not a known one";
    if (!isFrameFormat(header.SampleFormatTag))
        return {};
    const int sampleBytes = (f.BitsPerSample + 7) / 8;
    if (f.BlockAlign != f.Channels * sampleBytes)
        return headerField("block align ") + QString::number(f.BlockAlign) + " does not match " +
               QString::number(f.Channels) + " channels x " + QString::number(f.BitsPerSample) + " bits";
    if (f.AvgBytesPerSec != std::uint64_t(f.SamplesPerSec) * f.BlockAlign)
        return headerField("byte rate ") + QString::number(f.AvgBytesPerSec) + " does not match " +
               QString::number(f.SamplesPerSec) + " Hz x " + QString::number(f.BlockAlign) + " bytes";
    // Valid bits beyond the samples that should hold them leave no telling where the audio lies in them.
    if (extensible && extension.validBits > f.BitsPerSample)
        return QStringLiteral("the WAVE header's ") + QString::number(extension.validBits) +
               " valid bits do not fit in its " + QString::number(f.BitsPerSample) + "-bit samples";
    return {};
}

void readInfoTags(RiffWalker& walker, qint64 begin, qint64 end, WaveHeader& header) {
    for (qint64 at = begin; at < end;) {
        const auto list = walker.find(kList, at, end);
        if (!list)
            return;
        const qint64 listEnd = std::min(end, list->dataOffset + list->size);
        FourCC form{};
        if (walker.readAt(list->dataOffset, form.data(), 4) && form == kInfo) {
            for (qint64 sub = list->dataOffset + 4; sub < listEnd;) {
                const auto tag = walker.chunkAt(sub, listEnd);
                if (!tag)
                    break;
                const qint64 len = std::min<qint64>({tag->size, kMaxTagBytes, listEnd - tag->dataOffset});
                if (tag->id == kInam && header.Title.isEmpty())
                    header.Title = decodeTagText(walker.readUpTo(tag->dataOffset, len));
                else if (tag->id == kIart && header.Artist.isEmpty())
                    header.Artist = decodeTagText(walker.readUpTo(tag->dataOffset, len));
                sub = RiffWalker::nextOffset(*tag);
            }
        }
        at = RiffWalker::nextOffset(*list);
    }
}

// The bounds of the RIFF form "WAVE": its first chunk and its end.
struct Form {
    qint64 begin = 0;
    qint64 end = 0;
};

// The walk over a file of fileSize bytes as far as the audio goes: the form, its format record and its data
// chunk. Fields of `header` that it does not reach keep what they held; formatRead tells whether it
// reached the format record (a "fmt " chunk of size 0 leaves it untouched). `form` is set when the walk got
// as far as the tags.
int walkWaveLayout(RiffWalker& walker, qint64 fileSize, WaveHeader& header, std::optional<Form>& form,
                   bool& formatRead) {
    if (fileSize <= 0)
        return kWaveHeaderUnreadable;

    // The RIFF (or RF64) form "WAVE", searched from the start of the file.
    std::optional<Chunk> riff;
    for (qint64 at = 0; at < fileSize;) {
        const auto chunk = walker.chunkAt(at, fileSize);
        if (!chunk)
            break;
        FourCC formType{};
        if ((chunk->id == kRiff || chunk->id == kRf64) &&
            walker.readAt(chunk->dataOffset, formType.data(), 4) && formType == kWave) {
            riff = chunk;
            break;
        }
        at = RiffWalker::nextOffset(*chunk);
    }
    if (!riff)
        return kWaveHeaderChunkNotFound;
    const qint64 formBegin = riff->dataOffset + 4;
    qint64 formSize = riff->size;
    if (riff->id == kRf64) {
        // Without a "ds64" chunk, or with its sizes left at 0, a size of 0xFFFFFFFF is the same placeholder
        // as a streaming writer leaves in a RIFF: the form and its data run to the end of the file.
        if (std::optional<Ds64Sizes> sizes = readDs64(walker, formBegin, fileSize)) {
            if (riff->size == kSizeInDs64 && sizes->form > 0)
                formSize = static_cast<qint64>(std::min(sizes->form, kMaxChunkSize));
            walker.useDs64(std::move(*sizes));
        }
    }
    // A form size that claims more than the file holds is read as far as the file goes.
    const qint64 formEnd = std::min(fileSize, riff->dataOffset + formSize);

    const auto fmt = walker.find(kFmt, formBegin, formEnd);
    if (!fmt)
        return kWaveHeaderChunkNotFound;
    if (fmt->size == 0)
        return kWaveHeaderRead;

    unsigned char record[18] = {};
    const qint64 wanted = std::min<qint64>(fmt->size, sizeof record);
    if (!walker.readAt(fmt->dataOffset, record, wanted))
        return kWaveHeaderUnreadable;
    header.Format = parseFormat(record);
    formatRead = true;
    header.SampleFormatTag = header.Format.FormatTag;
    Extension extension;
    extension.recordSize = fmt->size;
    if (header.Format.FormatTag == kFormatExtensible && fmt->size >= kExtensibleRecordSize) {
        unsigned char bits[2];
        if (!walker.readAt(fmt->dataOffset + kValidBitsOffset, bits, 2) ||
            !walker.readAt(fmt->dataOffset + kSubFormatOffset, extension.subFormat.data(), 16))
            return kWaveHeaderUnreadable;
        extension.validBits = le16(bits);
        if (const auto tag = tagOfSubFormat(extension.subFormat))
            header.SampleFormatTag = *tag;
    }
    // A length or a sample read through a record that lies would be wrong (a 400 KB file lasting 111
    // hours), so nothing further is read from such a file.
    header.Problem = formatProblem(header, extension);
    if (!header.Problem.isEmpty())
        return kWaveHeaderInconsistent;

    // Back to the first chunk inside the form, so that "data" is found before or after "fmt ".
    if (const auto data = walker.find(kData, formBegin, formEnd)) {
        header.DeclaredDataSize = data->size;
        const qint64 present = std::max<qint64>(0, fileSize - data->dataOffset);
        // A recorder that streams its WAVE leaves a placeholder of some gigabytes in the size; taken at its
        // word it would cut a longer recording short, or hold a shorter one back as still arriving.
        header.DataSize = waveDataSizeIsUnknown(data->size) ? present : std::min(data->size, present);
        header.DataOffset = data->dataOffset;
    }
    form = Form{formBegin, formEnd};
    return kWaveHeaderRead;
}

// The whole walk; fields of `header` that it does not reach keep what they held.
int walkWaveFile(WaveBytes& bytes, WaveHeader& header, bool& formatRead) {
    const qint64 fileSize = bytes.size();
    RiffWalker walker(bytes);
    std::optional<Form> form;
    const int code = walkWaveLayout(walker, fileSize, header, form, formatRead);
    if (code != kWaveHeaderRead || !form)
        return code;
    readInfoTags(walker, form->begin, form->end, header);
    header.HasId3Chunk =
        walker.find(kId3Lower, form->begin, form->end) || walker.find(kId3Upper, form->begin, form->end);
    return kWaveHeaderRead;
}

// The memo in force on this thread; the innermost one when they nest.
thread_local WaveHeaderMemo* tMemo = nullptr;

} // namespace

struct WaveHeaderMemo::Walk {
    int code = kWaveHeaderUnreadable;
    WaveHeader header;
    // The walk reached the format record (a "fmt " chunk of size 0 leaves it untouched).
    bool formatRead = false;
};

WaveHeaderMemo::WaveHeaderMemo(QString path) : mPath(std::move(path)), mOuter(tMemo) {
    tMemo = this;
}

WaveHeaderMemo::WaveHeaderMemo(QString path, QByteArray head, qint64 size)
    : mPath(std::move(path)), mHead(std::move(head)), mSize(size), mOuter(tMemo) {
    tMemo = this;
}

WaveHeaderMemo::~WaveHeaderMemo() {
    tMemo = mOuter;
}

const WaveHeaderMemo::Walk* WaveHeaderMemo::walkOf(const QString& path) {
    for (WaveHeaderMemo* memo = tMemo; memo; memo = memo->mOuter) {
        if (memo->mPath != path)
            continue;
        if (!memo->mWalk) {
            auto walk = std::make_unique<Walk>();
            const auto walkOn = [&](WaveBytes& bytes) {
                walk->code = walkWaveFile(bytes, walk->header, walk->formatRead);
            };
            if (memo->mSize >= 0) {
                WaveBytes bytes(path, std::exchange(memo->mHead, {}), memo->mSize);
                walkOn(bytes);
            } else {
                WaveBytes bytes(path);
                walkOn(bytes);
            }
            memo->mWalk = std::move(walk);
        }
        return memo->mWalk.get();
    }
    return nullptr;
}

int readWaveHeader(const QString& path, WaveHeader& header) {
    if (const WaveHeaderMemo::Walk* walk = WaveHeaderMemo::walkOf(path)) {
        header = walk->header;
        return walk->code;
    }
    header = WaveHeader{};
    WaveBytes bytes(path);
    bool formatRead = false;
    return walkWaveFile(bytes, header, formatRead);
}

int readWaveHeader(const QString& path, WaveFormatRecord& format, qint64& dataSize) {
    if (const WaveHeaderMemo::Walk* walk = WaveHeaderMemo::walkOf(path)) {
        dataSize = walk->header.DataSize;
        if (walk->code == kWaveHeaderRead && walk->formatRead)
            format = walk->header.Format;
        return walk->code;
    }
    WaveHeader header;
    header.Format = format;
    WaveBytes bytes(path);
    bool formatRead = false;
    const int code = walkWaveFile(bytes, header, formatRead);
    dataSize = header.DataSize;
    if (code == kWaveHeaderRead)
        format = header.Format;
    return code;
}

std::optional<int> readWaveLayout(QByteArrayView head, qint64 fileSize, WaveHeader& header) {
    header = WaveHeader{};
    HeadBytes bytes(head, fileSize);
    RiffWalker walker(bytes);
    std::optional<Form> form;
    bool formatRead = false;
    const int code = walkWaveLayout(walker, fileSize, header, form, formatRead);
    if (bytes.beyondHead())
        return std::nullopt;
    return code;
}

float waveHeaderSeconds(const WaveHeader& header) {
    if (header.Format.AvgBytesPerSec == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(header.DataSize) / header.Format.AvgBytesPerSec);
}

float waveDurationSeconds(const QString& path) {
    WaveHeader header;
    if (readWaveHeader(path, header) != kWaveHeaderRead)
        return 0.0f;
    return waveHeaderSeconds(header);
}

bool waveHoldsSampleFrames(const WaveHeader& header) {
    // A-law and mu-law samples are a byte each whatever the header says: a header that gives them another
    // size gets its byte rate wrong with it, and only a decoding tells how long they last.
    const bool companded = header.SampleFormatTag == 6 || header.SampleFormatTag == 7;
    return isFrameFormat(header.SampleFormatTag) && (!companded || header.Format.BitsPerSample == 8);
}

bool waveLengthNeedsDecoding(const WaveHeader& header) {
    return header.DataSize > 0 && !waveHoldsSampleFrames(header);
}

bool waveDataSizeIsUnknown(std::uint64_t declaredSize) {
    return declaredSize == 0xFFFFFFFF || declaredSize == 0x7FFFF000 || declaredSize == 0x80000000 ||
           declaredSize == 0x7FFFFF00;
}

bool waveDataIsShort(const WaveHeader& header) {
    if (header.DataOffset < 0 || header.DeclaredDataSize == 0 ||
        waveDataSizeIsUnknown(header.DeclaredDataSize))
        return false;
    return std::uint64_t(header.DataSize) < header.DeclaredDataSize;
}

bool waveDataIsShort(const QString& path) {
    WaveHeader header;
    return readWaveHeader(path, header) == kWaveHeaderRead && waveDataIsShort(header);
}

} // namespace cf
