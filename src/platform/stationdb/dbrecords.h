#pragma once

#include <QString>

namespace cf {

class HDItem;

// The two kinds of item a station database holds, numbered as the family numbers them.
enum DBItemKind : int {
    kDBKindLink = 3,
    kDBKindSong = 7,
};

// Category numbers of an item: -1 none, 0 held (kept out of rotation), 1 to 64 one of the database's
// categories of the item's kind.
inline constexpr int kDBNoCategory = -1;
inline constexpr int kDBHeldCategory = 0;
inline constexpr int kDBMaxCategory = 64;

inline bool isDBItemKind(int kind) {
    return kind == kDBKindSong || kind == kDBKindLink;
}
inline bool isDBItemCategory(int category) {
    return category >= kDBNoCategory && category <= kDBMaxCategory;
}

// One item of the station database's library: the cart that plays it and what the schedulers need to know
// of it. A cart holds one piece of audio, so the library holds at most one item per cart, of one kind.
//
// The values of either kind; DBSongRecord and DBLinkRecord say which kind a record is.
class DBItemRecord {
public:
    // Fills the record from a cart. With replace, every value comes from the cart; without, only values the
    // record does not have yet. False (the record unchanged) for a cart that is no cart of the store or holds
    // no audio: such an item could never be played.
    bool FillFromItem(const HDItem& item, bool replace);

    QString HDReference;
    QString Title;
    QString Artist;
    QString Description;
    // Seconds from the start to the end marker; -1 unknown.
    double Length = -1;
    double IntroStart = 0;
    double IntroEnd = 0;
    double Extro = 0;
    int ContentType = 0;
    int Category = kDBNoCategory;
    // The address of the file the cart's audio came from.
    QString SourceFile;
    // Set by the database when the record is added: who added it, and when (local time, ISO 8601).
    QString AddedBy;
    QString AddedAt;
};

class DBSongRecord : public DBItemRecord {
public:
    static constexpr int kKind = kDBKindSong;
    int Kind() const { return kKind; }
};

class DBLinkRecord : public DBItemRecord {
public:
    static constexpr int kKind = kDBKindLink;
    int Kind() const { return kKind; }
};

using IDBSongRecord = DBSongRecord;
using IDBLinkRecord = DBLinkRecord;

} // namespace cf
