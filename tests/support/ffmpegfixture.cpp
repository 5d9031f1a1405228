#include "support/ffmpegfixture.h"

#include "support/temphome.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

QStringList sineInput(double seconds, int channels, int sampleRate, double amplitude) {
    // aevalsrc gives an exact number of samples at an exact amplitude, unlike the sine source's fixed level.
    const QString expression = QString("%1*sin(2*PI*440*t)").arg(amplitude, 0, 'g', 17);
    QStringList layout;
    for (int c = 0; c < channels; ++c)
        layout << expression;
    return {"-nostdin", "-loglevel",
            "error",    "-y",
            "-f",       "lavfi",
            "-i",       QString("aevalsrc=%1:s=%2:d=%3").arg(layout.join('|')).arg(sampleRate).arg(seconds)};
}

// Runs ffmpeg; its standard output, when it was not merged with the errors, lands in `output`.
bool runFfmpeg(const QStringList& args, QByteArray* output = nullptr) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", args);
    const bool finished = ffmpeg.waitForFinished(60000);
    const bool ok = finished && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    const QByteArray said = output ? ffmpeg.readAllStandardError() : ffmpeg.readAll();
    EXPECT_TRUE(ok) << "ffmpeg " << args.join(' ').toStdString() << "\n" << said.toStdString();
    if (output)
        *output = ffmpeg.readAllStandardOutput();
    return ok;
}

} // namespace

bool makeAudioWithFfmpeg(const QString& path, double seconds, const QStringList& encodeArgs, int channels,
                         int sampleRate, double amplitude, const QStringList& metadata) {
    QStringList args = sineInput(seconds, channels, sampleRate, amplitude);
    for (const QString& entry : metadata)
        args << "-metadata" << entry;
    args << encodeArgs << path;
    return runFfmpeg(args);
}

bool makeStreamedAudioWithFfmpeg(const QString& path, double seconds, const QStringList& encodeArgs,
                                 int channels, int sampleRate, double amplitude) {
    QByteArray bytes;
    if (!runFfmpeg(sineInput(seconds, channels, sampleRate, amplitude) << encodeArgs << "pipe:1", &bytes))
        return false;
    writeFile(path, bytes);
    return true;
}

} // namespace cf::test
