#include "platform/audio/audiotags.h"

#include "platform/audio/audioerror.h"
#include "platform/audio/ffmpegaudio.h"
#include "platform/audio/wavefile.h"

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

} // namespace

AudioTags readAudioTags(const QString& path) {
    AudioTags tags;
    WaveHeader header;
    if (readWaveHeader(path, header) == kWaveHeaderRead) {
        tags = {header.Title, header.Artist};
        if (!tags.Title.isEmpty() && !tags.Artist.isEmpty())
            return tags;
    }
    // WAVE files may carry an "id3 " chunk instead, which FFmpeg reads.
    try {
        const AudioTags found = ffmpegTags(path);
        if (tags.Title.isEmpty())
            tags.Title = found.Title;
        if (tags.Artist.isEmpty())
            tags.Artist = found.Artist;
    } catch (const AudioReadError&) {
    }
    return tags;
}

} // namespace cf
