#include "platform/audio/audiotags.h"

namespace cf {

AudioTags readAudioTags(const QString&) {
    return {};
}

} // namespace cf
