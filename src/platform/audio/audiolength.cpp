#include "platform/audio/audiolength.h"

#include "platform/audio/audiofilereader.h"
#include "platform/audio/audioinspect.h"
#include "platform/audio/wavefile.h"

#include <QFileInfo>
#include <QStringList>
#include <cmath>

namespace cf {

bool audioExtensionNeedsConversion(const QString& path) {
    // The suffix as QFileInfo gives it (after the name's last point), looked at in place: watched folders
    // ask this of every file at every check.
    const QStringView name = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView suffix = name.mid(dot + 1);
    for (const char* extension :
         {"3g2", "3gp", "3gp2", "3gpp", "aac", "adts", "m4a", "m4v", "mp4", "sami", "smi"})
        if (suffix.compare(QLatin1String(extension), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

double pcmOutsideWaveSeconds(const QString& path) {
    const std::optional<AudioStreamFacts> facts = inspectPcmOutsideWave(path);
    return facts && facts->sampleRate > 0 ? double(facts->frames) / facts->sampleRate : 0.0;
}

double waveFileLengthSeconds(const QString& path) {
    WaveHeader header;
    const int code = readWaveHeader(path, header);
    if (code == kWaveHeaderChunkNotFound)
        return pcmOutsideWaveSeconds(path);
    if (code != kWaveHeaderRead)
        return 0.0;
    if (waveLengthNeedsDecoding(header)) {
        // The byte rate of an MPEG or ADPCM header is only the encoder's average: a variable rate, padding or
        // a last block short of its frames each put it far off what plays.
        try {
            AudioFileReader reader;
            reader.Open(path, 0, 1);
            return reader.LengthMs() / 1000.0;
        } catch (const AudioReadError&) {
            return 0.0;
        }
    }
    return waveHeaderSeconds(header);
}

double audioFileLengthSeconds(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == "wav")
        return waveFileLengthSeconds(path);
    if (QFileInfo(path).size() <= 0)
        return -1;
    if (audioExtensionNeedsConversion(path)) {
        float seconds = 0;
        return readConvertibleAudioLength(path, seconds) == 0 ? seconds : -1.0;
    }
    try {
        AudioFileReader reader;
        reader.WMAMode = extension == "wma";
        reader.Open(path, 0, 1);
        return reader.LengthMs() / 1000.0;
    } catch (const AudioReadError&) {
        return -1;
    }
}

} // namespace cf
