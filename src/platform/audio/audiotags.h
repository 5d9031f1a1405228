#pragma once

#include <QString>

namespace cf {

struct AudioTags {
    QString Title;
    QString Artist;
};

// Title and artist from the file's tags: ID3 (v1 and v2), Vorbis comments, Windows Media (ASF) attributes,
// MP4 atoms, and for RIFF WAVE the LIST "INFO" chunk ("INAM", "IART"). Blanks around a value are removed.
// Never throws: an unreadable file or one without tags answers empty texts.
AudioTags readAudioTags(const QString& path);

} // namespace cf
