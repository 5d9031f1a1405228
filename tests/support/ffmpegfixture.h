#pragma once

#include <QString>
#include <QStringList>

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

} // namespace cf::test
