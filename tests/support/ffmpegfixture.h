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

} // namespace cf::test
