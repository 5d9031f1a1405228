#include "support/ffmpegfixture.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace cf::test {

bool makeAudioWithFfmpeg(const QString& path, double seconds, const QStringList& encodeArgs, int channels,
                         int sampleRate, double amplitude, const QStringList& metadata) {
    // aevalsrc gives an exact number of samples at an exact amplitude, unlike the sine source's fixed level.
    const QString expression = QString("%1*sin(2*PI*440*t)").arg(amplitude, 0, 'g', 17);
    QStringList layout;
    for (int c = 0; c < channels; ++c)
        layout << expression;
    QStringList args{
        "-nostdin", "-loglevel",
        "error",    "-y",
        "-f",       "lavfi",
        "-i",       QString("aevalsrc=%1:s=%2:d=%3").arg(layout.join('|')).arg(sampleRate).arg(seconds)};
    for (const QString& entry : metadata)
        args << "-metadata" << entry;
    args << encodeArgs << path;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", args);
    const bool finished = ffmpeg.waitForFinished(60000);
    const bool ok = finished && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    EXPECT_TRUE(ok) << "ffmpeg " << args.join(' ').toStdString() << "\n" << ffmpeg.readAll().toStdString();
    return ok;
}

} // namespace cf::test
