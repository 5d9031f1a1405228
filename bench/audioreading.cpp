// How long the audio readers take on a minute of audio: the packet scan that gives lengths at every check,
// against the full decode that peak normalisation needs once per import.

#include "platform/audio/audiofilereader.h"
#include "platform/audio/audiopeak.h"
#include "platform/audio/wavefile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// A minute of stereo sine in the given coding, made once.
QString fixture(const QString& name, const QStringList& encodeArgs) {
    const QString path = folder().filePath(name);
    if (QFile::exists(path))
        return path;
    QStringList args{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=60:r=44100",
                     "-ac",      "2"};
    args << encodeArgs << path;
    if (QProcess::execute("ffmpeg", args) != 0)
        std::fprintf(stderr, "ffmpeg could not make %s\n", qPrintable(name));
    return path;
}

void scanLength(benchmark::State& state, const QString& name, const QStringList& encodeArgs) {
    const QString path = fixture(name, encodeArgs);
    for (auto _ : state) {
        cf::AudioFileReader reader;
        reader.Open(path, 0, 1);
        benchmark::DoNotOptimize(reader.LengthMs());
    }
}

void decodePeak(benchmark::State& state, const QString& name, const QStringList& encodeArgs) {
    const QString path = fixture(name, encodeArgs);
    for (auto _ : state)
        benchmark::DoNotOptimize(cf::measureAudioPeak(path).Peak);
}

void waveHeader(benchmark::State& state) {
    const QString path = fixture("a.wav", {"-c:a", "pcm_s16le"});
    for (auto _ : state)
        benchmark::DoNotOptimize(cf::waveDurationSeconds(path));
}

const QStringList kMp3{"-c:a", "libmp3lame", "-b:a", "192k"};
const QStringList kOgg{"-c:a", "libvorbis"};
const QStringList kWave{"-c:a", "pcm_s16le"};

} // namespace

BENCHMARK_CAPTURE(scanLength, mp3_60s, QString("a.mp3"), kMp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scanLength, ogg_60s, QString("a.ogg"), kOgg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePeak, mp3_60s, QString("a.mp3"), kMp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodePeak, wave_60s, QString("a.wav"), kWave)->Unit(benchmark::kMillisecond);
BENCHMARK(waveHeader)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
