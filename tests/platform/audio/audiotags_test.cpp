/*
 * Checks that readAudioTags finds title and artist wherever a format keeps them and returns them
 * as clean Unicode text. Files from ffmpeg cover the usual containers; hand-built RIFF chunks and
 * an appended ID3v1 block cover layouts and encodings that need exact bytes. A file that has no
 * tags, cannot be parsed or does not exist gives empty texts, not an exception.
 */
#include "platform/audio/audiotags.h"
#include "support/ffmpegfixture.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <gtest/gtest.h>

using namespace cf;
using namespace cf::test;

TEST(AudioTags, ReadsTitleAndArtistOfEveryTaggedKind) {
    TempHome home;
    // The ë lies outside ASCII, so a wrong text encoding in one of the formats shows up as a
    // different title.
    const QStringList metadata{"title=Zoë's Jingle", "artist=The Morning Crew"};
    const struct {
        const char* file;
        QStringList encodeArgs;
    } kinds[] = {
        {"id3v2.mp3", {"-c:a", "libmp3lame"}},
        {"vorbis.ogg", {"-c:a", "libvorbis"}},
        {"asf.wma", {"-c:a", "wmav2"}},
        {"atoms.m4a", {"-c:a", "aac"}},
        {"id3chunk.wav", {"-c:a", "pcm_s16le", "-write_id3v2", "1"}},
    };
    for (const auto& kind : kinds) {
        const QString path = home.file(kind.file);
        ASSERT_TRUE(makeAudioWithFfmpeg(path, 0.5, kind.encodeArgs, 2, 44100, 0.5, metadata));
        const AudioTags tags = readAudioTags(path);
        EXPECT_EQ(tags.Title, "Zoë's Jingle") << kind.file;
        EXPECT_EQ(tags.Artist, "The Morning Crew") << kind.file;
    }
}

TEST(AudioTags, ReadsWaveInfoChunk) {
    TempHome home;
    const QString path = home.file("a.wav");
    // The INFO list comes after the audio data, so the reader has to go past that chunk. The
    // spaces around the title must be trimmed.
    writeFile(path, riffWave({riffChunk("fmt ", fmtBody(1, 1, 8000, 16)),
                              riffChunk("data", QByteArray(16, '\0')), infoList("  News Bed ", "Studio B")}));
    const AudioTags tags = readAudioTags(path);
    EXPECT_EQ(tags.Title, "News Bed");
    EXPECT_EQ(tags.Artist, "Studio B");
}

TEST(AudioTags, UntaggedOrUnreadableFilesGiveEmptyTexts) {
    TempHome home;
    const QString wave = home.file("plain.wav");
    writeWave(wave, {});
    const QString mp3 = home.file("plain.mp3");
    // Dropping the metadata is not enough, as ffmpeg adds an encoder tag of its own; bitexact
    // suppresses that.
    ASSERT_TRUE(
        makeAudioWithFfmpeg(mp3, 0.5, {"-c:a", "libmp3lame", "-map_metadata", "-1", "-fflags", "+bitexact"}));
    writeFile(home.file("junk.mp3"), QByteArray(5000, 'x'));
    writeFile(home.file("empty.ogg"), {});
    for (const QString& path :
         {wave, mp3, home.file("junk.mp3"), home.file("empty.ogg"), home.file("none.wma")}) {
        const AudioTags tags = readAudioTags(path);
        EXPECT_TRUE(tags.Title.isEmpty()) << path.toStdString() << ": " << tags.Title.toStdString();
        EXPECT_TRUE(tags.Artist.isEmpty()) << path.toStdString();
    }
}

// An ID3v1 tag: the last 128 bytes, fixed-width Latin-1 fields.
TEST(AudioTags, ReadsId3v1AtTheEnd) {
    TempHome home;
    const QString path = home.file("v1.mp3");
    ASSERT_TRUE(
        makeAudioWithFfmpeg(path, 0.5, {"-c:a", "libmp3lame", "-map_metadata", "-1", "-write_xing", "0"}));
    QByteArray tag("TAG");
    // Fields shorter than 30 bytes are filled with zeros, which must not end up in the text. The
    // byte EB is ë in Latin-1.
    tag += QByteArray("Zo\xeb Jingle").leftJustified(30, '\0');
    tag += QByteArray("Crew").leftJustified(30, '\0');
    // Album, year and comment stay blank, and 255 means no genre. The sum 3 + 30 + 30 + 64 + 1
    // gives the required 128 bytes.
    tag += QByteArray(30 + 4 + 30, '\0') + QByteArray(1, char(255));
    writeFile(path, readFile(path) + tag);
    const AudioTags tags = readAudioTags(path);
    EXPECT_EQ(tags.Title, "Zo\u00eb Jingle");
    EXPECT_EQ(tags.Artist, "Crew");
}

// Tools on Windows wrote INFO texts in Windows-1252; UTF-8 texts are read as UTF-8.
TEST(AudioTags, EightBitInfoTextIsUtf8ElseWindows1252) {
    TempHome home;
    const QString path = home.file("w.wav");
    // E9 followed by a space is not valid UTF-8, so the title falls back to Windows-1252, where 93
    // and 94 are curly quotes. The length 12 includes the closing zero byte. The artist is valid
    // UTF-8, so the encoding is chosen for each text, not once per file.
    const QByteArray info = "INFO" + riffChunk("INAM", QByteArray("Caf\xe9 \x93Live\x94\0", 12)) +
                            riffChunk("IART", QByteArray("Caf\xc3\xa9 Crew"));
    writeFile(path, riffWave({riffChunk("fmt ", fmtBody(1, 1, 8000, 16)), riffChunk("LIST", info),
                              riffChunk("data", QByteArray(16, '\0'))}));
    const AudioTags tags = readAudioTags(path);
    EXPECT_EQ(tags.Title, QString::fromUtf8("Café “Live”"));
    EXPECT_EQ(tags.Artist, QString::fromUtf8("Café Crew"));
}
