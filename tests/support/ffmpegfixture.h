#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace cf::test {

// Makes an audio file with the ffmpeg command from a generated sine: `seconds` long, `channels` at
// `sampleRate`, peak `amplitude` of full scale, encoded with `encodeArgs` (e.g. {"-c:a", "libmp3lame",
// "-b:a", "128k"}) into `path` (the extension picks the container unless the args name one). Fails the test
// when ffmpeg fails; answers false then.
bool makeAudioWithFfmpeg(const QString& path, double seconds, const QStringList& encodeArgs, int channels = 2,
                         int sampleRate = 44100, double amplitude = 0.5, const QStringList& metadata = {});

// The same sine, but ffmpeg writes it into a pipe (so it can never go back to fill in its header, as a
// recorder or a network stream writing into a drop folder cannot) and the bytes are then saved at `path`.
// `encodeArgs` must name the container ("-f", "wav").
bool makeStreamedAudioWithFfmpeg(const QString& path, double seconds, const QStringList& encodeArgs,
                                 int channels = 2, int sampleRate = 44100, double amplitude = 0.5);

// A 16-bit WAVE of the sine made by sox writing into a pipe, as a recorder streaming into a drop folder does,
// saved at `path`. Fails the test when sox fails; answers false then.
bool makeStreamedWaveWithSox(const QString& path, double seconds, int channels = 2, int sampleRate = 44100);

// Content with the character of programme material rather than a steady tone: what makes encoders change
// their frame or block sizes (a Vorbis encoder switches to short blocks only on sharp attacks) and so
// exercises every way a length can be worked out.
enum class Programme {
    // Syllables of a voiced buzz with hiss at their onsets, in phrases parted by pauses.
    Speech,
    // A chord swelling and fading over kick and snare hits, with a loud, clipped passage in the middle.
    Music,
    // Digital silence broken by sharp clicks and one short burst of noise.
    ClicksInSilence,
    // Loud noise bursts over a quiet noise floor.
    NoiseBursts,
};

// Makes an audio file of that programme with the ffmpeg command, as makeAudioWithFfmpeg does for a sine. The
// programme is multiplied by `envelope`, an ffmpeg expression of t in seconds (for three seconds of silence
// first: "gte(t,3)").
bool makeProgrammeWithFfmpeg(const QString& path, Programme programme, double seconds,
                             const QStringList& encodeArgs, int channels = 2, int sampleRate = 44100,
                             const QString& envelope = "1");

// Makes `path` from the audio of `source` with the ffmpeg command, encoded with `encodeArgs`, as a station's
// own tools convert files. Fails the test when ffmpeg fails; answers false then.
bool transcodeWithFfmpeg(const QString& source, const QString& path, const QStringList& encodeArgs);

// What a full decode of the file's audio by the ffmpeg command gives, read from the float WAVE it is
// decoded into at `decodedPath`: sample frames and rate. Fails the test and answers frames -1 when ffmpeg
// fails. With `fromSeconds`, ffmpeg decodes from there, and the frames before it are counted in.
struct FullDecode {
    qint64 frames = -1;
    int sampleRate = 0;
    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : -1.0; }
};
FullDecode decodeWithFfmpeg(const QString& path, const QString& decodedPath, double fromSeconds = 0.0);

} // namespace cf::test
