#pragma once

#include <QString>
#include <optional>

namespace cf {

// Seconds that an Ogg file of two or more links joined end to end (a chained stream) plays, each link
// counted at its own sample rate from its final granule position, as an Ogg player counts it: FFmpeg keeps
// the first link's rate and time base for the whole chain and does not trim the links it joins. Nothing
// for a file of one link, a link of a codec whose granules this does not read (Vorbis, Opus and FLAC are
// read), or a file that is no clean run of Ogg pages.
std::optional<double> oggChainSeconds(const QString& path);

} // namespace cf
