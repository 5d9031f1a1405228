/*
 * Measures and describes audio files by opening them with the audio readers and filling an
 * AudioFormat from what they answer. The public functions first sort out empty files and those
 * that need a conversion, then open a reader. formatOf takes the opened reader and chooses between
 * the plain WAVE header and kitPath, which goes by the codec kind and probes the file when that
 * kind is not one it handles. Property reads there run through orDefault, so a failed one costs
 * that property alone. A file that cannot be opened is answered with -1 or no format instead of an
 * exception.
 */
#include "engine/multimedianctadditions.h"

#include "engine/multimediaapi.h"
#include "platform/audio/audiofilereader.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "runtime/debugtrace.h"

#include <functional>

namespace cf {

namespace {

bool isWmaExtension(const QString& path) {
    return FileFunctions::Instance().FileExtension(path).toUpper() == QLatin1String("WMA");
}

// Bits per second to whole kbit/s, halves to the even neighbour.
int kbitPerSecond(std::int32_t bitsPerSecond) {
    // Dividing by 1000.0 keeps the fraction for the rounding: 128500 becomes 128.5 and then 128,
    // 129500 becomes 129.5 and then 130.
    return static_cast<int>(GeneralFunctions::Instance().RoundHalfEven(bitsPerSecond / 1000.0));
}

// Runs one step of the kit path; a reader that fails on it leaves that step out, as the kit's errors are
// passed over once the file is open.
template <typename T>
T orDefault(const std::function<T()>& read, T fallback = T{}) {
    // Only exceptions derived from std::exception are turned into the fallback; anything else goes
    // on to the caller. Callers name T themselves, since it cannot be deduced from a lambda.
    try {
        return read();
    } catch (const std::exception&) {
        return fallback;
    }
}

// The present bit rate is the fallback, so a failed read leaves the field as it was.
void setBitRate(AudioFormat& format, const AudioInfoReader& info) {
    format.BitRate = orDefault<int>([&] { return kbitPerSecond(info.BitRate()); }, format.BitRate);
}

// The detailed way leaves FileType to SetWMAFormat, and formatOf drops a format whose type is
// still kAudioTypeNone. Reads that fail there are passed on as 0.
void windowsMediaStep(AudioFormat& format, const AudioInfoReader& info, bool detailedWma) {
    if (!detailedWma) {
        format.WMAFlag = true;
        format.FileType = kAudioTypeWMA;
        setBitRate(format, info);
        return;
    }
    format.SetWMAFormat(orDefault<int>([&] { return kbitPerSecond(info.BitRate()); }),
                        orDefault<int>([&] { return info.SampleRate(); }),
                        orDefault<int>([&] { return info.Channels(); }), 0);
}

// Fills the format from the codec kind where that is known and from probing the file otherwise.
// When nothing matches, FileType stays as formatOf set it, kAudioTypeNone, and the caller gets no
// format.
void kitPath(AudioFormat& format, const AudioInfoReader& info, int codecKind, const QString& path,
             bool detailedWma) {
    format.Channels = orDefault<int>([&] { return info.Channels(); });
    format.SampleRate = orDefault<int>([&] { return info.SampleRate(); });
    switch (codecKind) {
    case kCodecPCM:
        format.FileType = kAudioTypeWave;
        format.FormatTag = orDefault<int>([&] { return info.FormatTag(); });
        // PCM in another container (AIFF, CAF, ...) reports its real sample size as a WAVE does, so that the
        // 16-bit rule refuses a 24-bit file whatever it is called.
        if (const int bits = orDefault<int>([&] { return info.BitsPerSample(); }); bits > 0)
            format.BitsPerSample = bits;
        return;
    case kCodecMPEG: {
        // For MPEG audio the extension decides the layer before the content is asked: a file named
        // ".mp2" is taken as layer 2 unprobed, and only names other than mp2, mp3 and mpc reach
        // the tests. A file that passes none of them keeps kAudioTypeNone, whatever its bit rate.
        const QString extension = FileFunctions::Instance().FileExtension(path).toLower();
        if (extension == QLatin1String("mp2"))
            format.FileType = kAudioTypeMP2;
        else if (extension == QLatin1String("mp3") || extension == QLatin1String("mpc"))
            format.FileType = kAudioTypeMP3;
        else if (info.IsMP3File(path))
            format.FileType = kAudioTypeMP3;
        else if (info.IsMP2File(path))
            format.FileType = kAudioTypeMP2;
        else if (info.IsMPEGFile(path))
            format.FileType = kAudioTypeMP3;
        setBitRate(format, info);
        return;
    }
    case kCodecOgg:
        format.FileType = kAudioTypeOgg;
        setBitRate(format, info);
        return;
    case kCodecMP3:
        format.FileType = kAudioTypeMP3;
        setBitRate(format, info);
        return;
    case kCodecWMA:
        windowsMediaStep(format, info, detailedWma);
        return;
    // Every case above returns, so only a kind not listed there goes on to the probes below.
    default:
        break;
    }
    // The first probe that succeeds settles the type, so their order counts. The general
    // IsMPEGFile comes after both layer tests, as it would otherwise claim layer 2 files for MP3.
    if (info.IsWMAFile(path)) {
        windowsMediaStep(format, info, detailedWma);
    } else if (info.IsMP2File(path)) {
        format.FileType = kAudioTypeMP2;
        setBitRate(format, info);
    } else if (info.IsMP3File(path) || info.IsMPEGFile(path)) {
        format.FileType = kAudioTypeMP3;
        setBitRate(format, info);
    } else if (info.IsOggFile(path)) {
        format.FileType = kAudioTypeOgg;
        setBitRate(format, info);
    } else if (info.IsPCMFile(path)) {
        format.FileType = kAudioTypeWave;
        // A RIFF WAVE under another extension still reports its real sample size, so that the 16-bit rule
        // cannot be passed by renaming a 24-bit file.
        WaveFormatRecord record;
        std::int64_t dataSize = 0;
        // A size of 0 in the header tells nothing and must not replace the value the format
        // already has.
        if (ReadWaveHeader(path, record, dataSize) == kWaveHeaderRead && record.BitsPerSample != 0)
            format.BitsPerSample = record.BitsPerSample;
    }
}

} // namespace

double GetAudioLengthNCT(const QString& Filename) {
    if (FileFunctions::Instance().FileLength(Filename) <= 0)
        return -1.0;
    if (RequiresMFConversion(Filename)) {
        float seconds = 0.0f;
        // The reader answers 0 for success; any other code makes the length unknown.
        return readConvertibleAudioLength(Filename, seconds) == 0 ? seconds : -1.0;
    }
    try {
        AudioFileReader reader;
        reader.WMAMode = isWmaExtension(Filename);
        reader.Open(Filename, 0, 1);
        // LengthMs counts milliseconds: 2345 gives 2.345 seconds.
        const double seconds = reader.LengthMs() / 1000.0;
        reader.Close();
        return seconds;
    } catch (const std::exception&) {
        return -1.0;
    }
}

namespace {

// The format of a file already opened for information.
std::unique_ptr<AudioFormat> formatOf(const QString& Filename, const AudioInfoReader& info,
                                      std::int64_t& SampleCount, bool DetailedWMA) {
    auto format = std::make_unique<AudioFormat>();
    format->FileType = kAudioTypeNone;
    const int codecKind = orDefault<int>([&] { return info.CodecKind(); });
    // A ".wav" whose codec the reader cannot name is judged by its header alone. If that cannot be
    // read either, the type stays kAudioTypeNone and no probe is tried.
    if (codecKind == kCodecUnknown && GetAudioFileType(Filename) == kAudioTypeWave) {
        WaveFormatRecord record;
        std::int64_t dataSize = 0;
        if (ReadWaveHeader(Filename, record, dataSize) == kWaveHeaderRead) {
            format->FileType = kAudioTypeWave;
            format->Channels = record.Channels;
            format->SampleRate = static_cast<int>(record.SamplesPerSec);
            format->FormatTag = record.FormatTag;
            format->BitsPerSample = record.BitsPerSample;
        }
    } else {
        kitPath(*format, info, codecKind, Filename, DetailedWMA);
        format->FormatName = orDefault<QString>([&] { return info.FormatName(); });
    }

    std::unique_ptr<AudioFormat> answer;
    // SampleCount is written only together with an answer; without a format the caller's value
    // stays.
    if (format->FileType != kAudioTypeNone) {
        SampleCount = orDefault<std::int64_t>([&] { return info.SampleCount(); });
        answer = std::move(format);
    }
    return answer;
}

} // namespace

// Each way out writes a "Finish" line with hvOutdent to match the hvIndent of the first; a new
// return needs one too, or the trace stays indented. SampleCount is set to 0 only after the two
// early checks, so for an empty file or one that needs conversion it keeps the caller's value.
std::unique_ptr<AudioFormat> GetAudioFileFormatNCT(const QString& Filename, std::int64_t& SampleCount,
                                                   bool DetailedWMA) {
    WriteDebug("Started GetAudioFileFormatNCT " + Filename, dbmNormal, hvIndent);
    if (FileFunctions::Instance().FileLength(Filename) <= 0) {
        WriteDebug("Finish GetAudioFileFormatNCT (Filelength <=0)", dbmNormal, hvOutdent);
        return nullptr;
    }
    if (RequiresMFConversion(Filename)) {
        WriteDebug("Finish GetAudioFileFormatNCT (Requires MF Conversion first)", dbmNormal, hvOutdent);
        return nullptr;
    }
    SampleCount = 0;
    AudioInfoReader info;
    info.WMAMode = isWmaExtension(Filename);
    try {
        info.Open(Filename);
    } catch (const std::exception& error) {
        WriteDebug("Finish GetAudioFileFormatNCT (err: " + QString::fromUtf8(error.what()) + ")", dbmNormal,
                   hvOutdent);
        return nullptr;
    }
    std::unique_ptr<AudioFormat> answer = formatOf(Filename, info, SampleCount, DetailedWMA);
    WriteDebug("Finish GetAudioFileFormatNCT Samples:" + QString::number(SampleCount), dbmNormal, hvOutdent);
    return answer;
}

AudioLengthAndFormatNCT GetAudioLengthAndFormatNCT(const QString& Filename) {
    AudioLengthAndFormatNCT answer;
    // Neither is read of an empty file, and a file that needs a conversion has a length of its own reader
    // and no format.
    if (FileFunctions::Instance().FileLength(Filename) <= 0 || RequiresMFConversion(Filename)) {
        // Gives -1 for the empty file and the conversion reader's length for the other.
        answer.Length = GetAudioLengthNCT(Filename);
        return answer;
    }
    AudioInfoReader info;
    info.WMAMode = isWmaExtension(Filename);
    try {
        info.Open(Filename);
    } catch (const std::exception&) {
        // The untouched answer already says unknown: length -1, no format, 0 samples.
        return answer;
    }
    // Goes by way of whole milliseconds because GetAudioLengthNCT divides a millisecond count; the
    // raw seconds could differ from its answer in the later decimals.
    answer.Length = wholeMilliseconds(info.LengthSeconds()) / 1000.0;
    // The reader opened above serves again here, which spares a second opening; false keeps the
    // result equal to GetAudioFileFormatNCT without DetailedWMA.
    answer.Format = formatOf(Filename, info, answer.SampleCount, false);
    return answer;
}

} // namespace cf
