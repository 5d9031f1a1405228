/*
 * Generates audio files by running the ffmpeg and sox commands, and measures a file by decoding it
 * in full. Input is described as a filter expression per channel, joined with the caller's
 * encoding arguments, and every command ends in one runner. That runner reports a failure to gtest
 * without ending the test and returns false, so callers must check the result before using the
 * file. The streamed variants take the bytes from standard output and save them themselves.
 */
#include "support/ffmpegfixture.h"

#include "platform/audio/wavefile.h"
#include "support/temphome.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

QStringList sineInput(double seconds, int channels, int sampleRate, double amplitude) {
    // aevalsrc gives an exact number of samples at an exact amplitude, unlike the sine source's fixed level.
    const QString expression = QString("%1*sin(2*PI*440*t)").arg(amplitude, 0, 'g', 17);
    QStringList layout;
    // aevalsrc takes one expression per channel, parted by '|', so two channels at 0.5 become
    // 0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t).
    for (int c = 0; c < channels; ++c)
        layout << expression;
    // -nostdin keeps ffmpeg from waiting on the terminal, and -y replaces an existing file without
    // asking.
    return {"-nostdin", "-loglevel",
            "error",    "-y",
            "-f",       "lavfi",
            "-i",       QString("aevalsrc=%1:s=%2:d=%3").arg(layout.join('|')).arg(sampleRate).arg(seconds)};
}

// One channel of the programme as an aevalsrc expression; `variant` shifts its rhythm and its noise a little
// so that the channels of a stereo file differ, as real ones do.
QString programmeExpression(Programme programme, int variant) {
    const QString noise = QString("(random(%1)*2-1)").arg(variant);
    const double shift = 0.013 * variant;
    switch (programme) {
    case Programme::Speech: {
        const QString voiced =
            "(0.36*sin(2*PI*130*t)+0.2*sin(2*PI*260*t)+0.12*sin(2*PI*390*t)+0.08*sin(2*PI*910*t))";
        // Each 1.7 s holds 1.2 s of speech and 0.5 s of pause; variant 1 runs 13 ms ahead.
        const QString inPhrase = QString("lt(mod(t+%1,1.7),1.2)").arg(shift);
        // The squared sine falls to zero at both ends of each 0.21 s syllable, while the hiss
        // starts at full level for the first 25 ms, which gives the sharp onset.
        return QString("pow(sin(PI*mod(t,0.21)/0.21),2)*%1*%2+0.25*%3*lt(mod(t,0.21),0.025)*%2")
            .arg(voiced, inPhrase, noise);
    }
    case Programme::Music: {
        const QString chord =
            "0.18*(sin(2*PI*220*t)+sin(2*PI*277.18*t)+sin(2*PI*329.63*t))*(0.6+0.4*sin(2*PI*0.7*t))";
        const QString kick = "0.7*exp(-18*mod(t,0.5))*sin(2*PI*55*t)";
        // Kicks fall at 0, 0.5, 1 s and so on, snares halfway between them: at 0.25 s for variant
        // 0, at 0.237 s for variant 1.
        const QString snare = QString("0.4*exp(-30*mod(t+0.25+%1,0.5))*%2").arg(shift).arg(noise);
        // Between 1.2 and 2 s the mix is raised 2.2 times, and the clamp to 0.99 flattens its
        // peaks.
        return QString("max(-0.99,min(0.99,if(between(t,1.2,2),2.2,1)*(%1+%2+%3)))").arg(chord, kick, snare);
    }
    case Programme::ClicksInSilence:
        // Here n is the sample index: channel 0 clicks every 5003 samples and channel 1 every
        // 5013, so their clicks drift apart, while the negative click falls on samples 1, 7920 and
        // so on in both.
        return QString(
                   "if(eq(mod(n,%1),0),0.9,0)+if(eq(mod(n,7919),1),-0.7,0)+if(between(t,0.8,0.95),0.5*%2,0)")
            .arg(5003 + 10 * variant)
            .arg(noise);
    case Programme::NoiseBursts:
        return QString("%1*if(lt(mod(t+%2,0.6),0.1),0.9,0.02)").arg(noise).arg(shift);
    }
    // Reached only with a value outside the enum; the channel is then silent.
    return "0";
}

// Runs a command; its standard output, when it was not merged with the errors, lands in `output`.
bool runTool(const QString& tool, const QStringList& args, QByteArray* output = nullptr) {
    QProcess process;
    // When the output is audio, error messages must stay out of its bytes; otherwise both are
    // merged so that the failure report shows everything.
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::MergedChannels);
    process.start(tool, args);
    // False when the command cannot start or runs over 60 seconds; a process still running is
    // killed as `process` goes out of scope.
    const bool finished = process.waitForFinished(60000);
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QByteArray said = output ? process.readAllStandardError() : process.readAll();
    EXPECT_TRUE(ok) << tool.toStdString() << " " << args.join(' ').toStdString() << "\n"
                    << said.toStdString();
    // Filled after a failure too, perhaps with only part of the data.
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

bool runFfmpeg(const QStringList& args, QByteArray* output = nullptr) {
    return runTool("ffmpeg", args, output);
}

} // namespace

bool makeAudioWithFfmpeg(const QString& path, double seconds, const QStringList& encodeArgs, int channels,
                         int sampleRate, double amplitude, const QStringList& metadata) {
    QStringList args = sineInput(seconds, channels, sampleRate, amplitude);
    // ffmpeg applies options to the file named after them, so these must stand between the input
    // and the output path.
    for (const QString& entry : metadata)
        args << "-metadata" << entry;
    args << encodeArgs << path;
    return runFfmpeg(args);
}

bool makeProgrammeWithFfmpeg(const QString& path, Programme programme, double seconds,
                             const QStringList& encodeArgs, int channels, int sampleRate,
                             const QString& envelope) {
    QStringList layout;
    for (int c = 0; c < channels; ++c)
        layout << QString("(%1)*(%2)").arg(envelope, programmeExpression(programme, c));
    // Quoted, the expressions' commas belong to them and not to the filter graph.
    const QString source =
        QString("aevalsrc='%1':s=%2:d=%3").arg(layout.join('|')).arg(sampleRate).arg(seconds);
    return runFfmpeg(QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source}
                     << encodeArgs << path);
}

bool transcodeWithFfmpeg(const QString& source, const QString& path, const QStringList& encodeArgs) {
    return runFfmpeg(QStringList{"-nostdin", "-loglevel", "error", "-y", "-i", source, "-map", "0:a:0"}
                     << encodeArgs << path);
}

FullDecode decodeWithFfmpeg(const QString& path, const QString& decodedPath, double fromSeconds) {
    FullDecode decoded;
    QStringList args{"-nostdin", "-loglevel", "error", "-y"};
    // Before -i, -ss seeks in the input instead of decoding and discarding the start.
    if (fromSeconds > 0)
        args << "-ss" << QString::number(fromSeconds, 'f', 6);
    if (!runFfmpeg(args << "-i" << path << "-map"
                        << "0:a:0"
                        << "-c:a"
                        << "pcm_f32le" << decodedPath))
        return decoded;
    WaveHeader header;
    EXPECT_EQ(readWaveHeader(decodedPath, header), kWaveHeaderRead) << decodedPath.toStdString();
    // Without a block size there is nothing to divide by, so frames stays -1.
    if (header.Format.BlockAlign == 0)
        return decoded;
    decoded.sampleRate = static_cast<int>(header.Format.SamplesPerSec);
    // For stereo float at 44100 a frame is 8 bytes: 352800 bytes decoded from 2.0 s give 44100 +
    // 88200 = 132300 frames.
    decoded.frames = header.DataSize / header.Format.BlockAlign + qRound64(fromSeconds * decoded.sampleRate);
    return decoded;
}

bool makeStreamedAudioWithFfmpeg(const QString& path, double seconds, const QStringList& encodeArgs,
                                 int channels, int sampleRate, double amplitude) {
    QByteArray bytes;
    if (!runFfmpeg(sineInput(seconds, channels, sampleRate, amplitude) << encodeArgs << "pipe:1", &bytes))
        return false;
    writeFile(path, bytes);
    return true;
}

bool makeStreamedWaveWithSox(const QString& path, double seconds, int channels, int sampleRate) {
    QByteArray bytes;
    // -n means no input file, and the type must be named because "-", standard output, has no
    // extension to tell it.
    if (!runTool("sox",
                 {"-n", "-t", "wav", "-b", "16", "-c", QString::number(channels), "-r",
                  QString::number(sampleRate), "-", "synth", QString::number(seconds, 'g', 17), "sine", "440",
                  "vol", "0.5"},
                 &bytes))
        return false;
    writeFile(path, bytes);
    return true;
}

} // namespace cf::test
