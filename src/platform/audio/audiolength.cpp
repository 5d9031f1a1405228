#include "platform/audio/audiolength.h"

#include "platform/audio/audiofilereader.h"
#include "platform/audio/wavefile.h"

#include <QFileInfo>
#include <QStringList>
#include <cmath>

namespace cf {

bool audioExtensionNeedsConversion(const QString& path) {
    static const QStringList kExtensions{"3g2", "3gp", "3gp2", "3gpp", "aac", "adts",
                                         "m4a", "m4v", "mp4",  "sami", "smi"};
    return kExtensions.contains(QFileInfo(path).suffix().toLower());
}

double audioFileLengthSeconds(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == "wav")
        return waveDurationSeconds(path);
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
