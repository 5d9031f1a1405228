#include "platform/audio/audiotags.h"

#include "platform/audio/audioerror.h"
#include "platform/audio/audiotext.h"
#include "platform/audio/ffmpegaudio.h"
#include "platform/audio/wavefile.h"
#include "platform/files/readingopen.h"

#include <QFile>

namespace cf {
namespace {

// The first of `keys` present in the dictionary, trimmed.
QString lookUp(const AVDictionary* dictionary, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (const AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0)) {
            const QString value = QString::fromUtf8(entry->value).trimmed();
            if (!value.isEmpty())
                return value;
        }
    }
    return {};
}

// FFmpeg names the tags alike for every container ("title", "artist"); Ogg keeps its comments on the
// stream, the others on the file.
AudioTags ffmpegTags(const QString& path) {
    ffmpeg::AudioInput input(path, false);
    AudioTags tags;
    for (const AVDictionary* dictionary : {input.format()->metadata, input.stream()->metadata}) {
        if (tags.Title.isEmpty())
            tags.Title = lookUp(dictionary, {"title"});
        if (tags.Artist.isEmpty())
            tags.Artist = lookUp(dictionary, {"artist", "album_artist", "author"});
    }
    return tags;
}

// An ID3v1 tag: "TAG" and fixed-width 8-bit fields in the last 128 bytes. FFmpeg reads it only when the
// file has no other tags at all, and an ID3v2 tag holding just the encoder's name is common.
AudioTags id3v1Tags(const QString& path) {
    QFile file;
    if (!ReadingFile::openInto(file, path) || file.size() < 128 || !file.seek(file.size() - 128))
        return {};
    const QByteArray tag = file.read(128);
    if (tag.size() != 128 || !tag.startsWith("TAG"))
        return {};
    const auto field = [&](int offset) { return decodeTagText(tag.mid(offset, 30)); };
    return {field(3), field(33)};
}

void fillGaps(AudioTags& tags, const AudioTags& more) {
    if (tags.Title.isEmpty())
        tags.Title = more.Title;
    if (tags.Artist.isEmpty())
        tags.Artist = more.Artist;
}

bool complete(const AudioTags& tags) {
    return !tags.Title.isEmpty() && !tags.Artist.isEmpty();
}

} // namespace

AudioTags readAudioTags(const QString& path) {
    AudioTags tags;
    WaveHeader header;
    if (readWaveHeader(path, header) == kWaveHeaderRead) {
        tags = {header.Title, header.Artist};
        // Without an "id3 " chunk the INFO list is all a WAVE file can say; decoding the container again
        // would only cost time on every import.
        if (complete(tags) || !header.HasId3Chunk)
            return tags;
    }
    // WAVE files may carry an "id3 " chunk instead, which FFmpeg reads.
    try {
        fillGaps(tags, ffmpegTags(path));
    } catch (const AudioReadError&) {
        return tags;
    }
    if (!complete(tags))
        fillGaps(tags, id3v1Tags(path));
    return tags;
}

} // namespace cf
