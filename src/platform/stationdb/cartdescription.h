#pragma once

#include "platform/stationdb/dbrecords.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace cf {

// The XML description of a cart that the station database reads. It is the cart store's own description,
// the "cart.xml" of its transport files, so a description taken out of a transport file, or written beside
// an audio file by whoever sends it, reads the same way; the database adds one optional element of its own:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <TrackvaultCart version="1">
//     <Audio entry="audio.wav" length="12.5"/>   length in seconds; used when the markers give none
//     <Title>..</Title> <Artist>..</Artist> <Description>..</Description>
//     <ContentType>0</ContentType>
//     <StartMarker>0</StartMarker> <EndMarker>12.5</EndMarker>   seconds; the item's length is their distance
//     <IntroStart>0</IntroStart> <IntroEnd>3</IntroEnd> <Extro>11</Extro>   seconds
//     <StationDatabase kind="song" category="5" categoryName="Pop"/>
//   </TrackvaultCart>
//
// StationDatabase: kind "song" or "link" (or the family's numbers 7 and 3); category a number from -1 (none)
// through 0 (held) to 64; categoryName the name of one of the database's categories of that kind. Every part
// may be left out. The store's other elements (info texts, colours, records, import flags) mean nothing to
// the database and are passed over.
//
// A description is refused whole, before anything is written, when it is not well-formed XML, its root is
// not TrackvaultCart version 1, a number is not a number, or the kind or category is not one of the above.
struct DBCartDescription {
    DBItemRecord values; // title, artist, description, times and content type; no cart, no category
    bool hasEntry = false;
    int kind = kDBKindSong;
    int category = kDBNoCategory;
    QString categoryName;
};

// The description, or none with the reason in error.
std::optional<DBCartDescription> parseDBCartDescription(const QByteArray& xml, QString* error);

// The description inside a transport file, as bytes; empty with the reason in error when the archive holds
// none that can be read.
QByteArray readTransportDescription(const QString& zipFile, QString* error);

} // namespace cf
