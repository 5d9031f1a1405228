#include "engine/multimediaapi.h"

#include "platform/audio/audiolength.h"
#include "platform/helpers/filefunctions.h"
#include "platform/playout/audioformat.h"

namespace cf {

std::int32_t GetAudioFileType(const QString& Filename) {
    // The extension as FileExtension gives it, looked at in place: asked of every watched file at every
    // check.
    const QStringView name = QStringView(Filename).mid(Filename.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QStringView extension = dot > 0 ? name.mid(dot + 1) : QStringView();
    const auto is = [&](const char* known) {
        return extension.compare(QLatin1String(known), Qt::CaseInsensitive) == 0;
    };
    if (is("wma"))
        return kAudioTypeWMA;
    if (is("wav"))
        return kAudioTypeWave;
    if (is("ogg"))
        return kAudioTypeOgg;
    if (is("mp2"))
        return kAudioTypeMP2;
    if (is("mp3"))
        return kAudioTypeMP3;
    if (RequiresMFConversion(Filename))
        return kAudioTypeNeedsConversion;
    return kAudioTypeNone;
}

bool RequiresMFConversion(const QString& Filename) {
    return audioExtensionNeedsConversion(Filename);
}

std::int32_t ReadWaveHeader(const QString& Filename, WaveFormatRecord& Format, std::int64_t& DataSize) {
    DataSize = 0;
    if (FileFunctions::Instance().FileLength(Filename) <= 0)
        return kWaveHeaderUnreadable;
    qint64 size = 0;
    const int code = readWaveHeader(Filename, Format, size);
    DataSize = size;
    return code;
}

float GetWaveDuration(const QString& Filename) {
    // An AIFF (say) under a WAVE name holds PCM all the same, and an MPEG WAVE lasts what decodes: answering
    // by the header alone would leave the one unmeasured and put the other seconds off.
    return static_cast<float>(waveFileLengthSeconds(Filename));
}

} // namespace cf
