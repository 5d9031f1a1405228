#include "platform/audio/audiopeak.h"

namespace cf {

AudioPeak measureAudioPeak(const QString& path, const AudioDecodeProgress&) {
    throw AudioReadError("Cannot decode " + path + " yet");
}

} // namespace cf
