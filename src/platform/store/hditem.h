#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace cf {

// One command-like record of a cart (its command and the six extra records).
struct ItemCommand {
    int CommandType = 0;
    QString CommandText;
    QString CommandData;

    bool holdsSomething() const {
        return CommandType != 0 || !CommandText.isEmpty() || !CommandData.isEmpty();
    }
    bool operator==(const ItemCommand&) const = default;
};

using IItemCommand = ItemCommand;

// OLE system colours: the colours a cart has when none was chosen.
inline constexpr std::uint32_t kColourButtonText = 0x80000012u;
inline constexpr std::uint32_t kColourButtonFace = 0x8000000Fu;

// A copy of one cart as the store held it when it was read. Changing it changes nothing in the store until it
// is handed to SaveCart. An empty cart is an item too: no audio, empty texts and a length of -1.
//
// The members that the callers reach with an index (Artist(1), StartMarker(1), ...) belong to the cart's one
// play segment; this store keeps a single segment per cart, so every index but 1 is refused with
// std::out_of_range.
class HDItem {
public:
    // Read-only facts that the store fills in.
    struct StoreFacts {
        QString hdReference;
        QString audioFileName;
        bool audioFileExists = false;
        QString sourceFile;
        double gain = 1.0;
        int importFlags = 0;
        // SHA-256 of the source's bytes as they were copied in, and their count; empty and -1 when not known.
        QByteArray sourceDigest;
        qint64 sourceSize = -1;
    };

    HDItem() = default;
    explicit HDItem(StoreFacts facts) : mFacts(std::move(facts)) {}

    const StoreFacts& storeFacts() const { return mFacts; }
    // The same item with other store facts; only the store has a use for this.
    HDItem withStoreFacts(StoreFacts facts) const {
        HDItem copy = *this;
        copy.mFacts = std::move(facts);
        return copy;
    }

    const QString& HDReference() const { return mFacts.hdReference; }
    const QString& AudioFileName() const { return mFacts.audioFileName; }
    bool AudioFileExists() const { return mFacts.audioFileExists; }
    // "file://" followed by the plain path of the file the audio came from; empty when it came from no file.
    const QString& SourceFile() const { return mFacts.sourceFile; }
    // What the source held when it was imported: the only proof that a file found later is that same file. A
    // cart imported before the store recorded it gets its audio's digest and size here once a file that may
    // be its source is met (the audio is the source's bytes as they were copied in).
    const QByteArray& SourceDigest() const { return mFacts.sourceDigest; }
    qint64 SourceSize() const { return mFacts.sourceSize; }
    // Linear gain that brings the audio's peak to the normalisation level asked for at import.
    double NormaliseGain() const { return mFacts.gain; }
    // The import flags the audio was imported with, kept for the record.
    int ImportFlags() const { return mFacts.importFlags; }

    QString Title;
    std::int32_t InfoNumber1 = 0;
    std::int32_t InfoNumber2 = 0;
    QString InfoText1, InfoText2, InfoText3, InfoText4, InfoText5, InfoText6, InfoText7, InfoText8, InfoText9,
        InfoText10, InfoText11, InfoText12, InfoText13;
    // Last-modified stamp in universal time: whole days since 30 Dec 1899 (0 = no stamp) and seconds since
    // midnight.
    std::int32_t LastModifiedDate = 0;
    float LastModifiedTime = 0;
    int ContentType = 0;
    int Category = -1;
    std::uint32_t BackColour = kColourButtonFace;
    std::uint32_t TextColour = kColourButtonText;
    // Seconds of audio; below 0 for a cart without audio.
    float Length = -1;

    QString& Artist(int index) { return segment(index).artist; }
    const QString& Artist(int index) const { return segment(index).artist; }
    QString& Description(int index) { return segment(index).description; }
    const QString& Description(int index) const { return segment(index).description; }
    float& StartMarker(int index) { return segment(index).startMarker; }
    float StartMarker(int index) const { return segment(index).startMarker; }
    float& EndMarker(int index) { return segment(index).endMarker; }
    float EndMarker(int index) const { return segment(index).endMarker; }
    float& IntroStart(int index) { return segment(index).introStart; }
    float IntroStart(int index) const { return segment(index).introStart; }
    float& IntroEnd(int index) { return segment(index).introEnd; }
    float IntroEnd(int index) const { return segment(index).introEnd; }
    float& Extro(int index) { return segment(index).extro; }
    float Extro(int index) const { return segment(index).extro; }
    // Seconds from the start marker to the end marker.
    float PlayLength(int index) const;

    ItemCommand& Command(int index) { return segment(index).records[0]; }
    const ItemCommand& Command(int index) const { return segment(index).records[0]; }
    ItemCommand& ExtraRecord1(int index) { return segment(index).records[1]; }
    const ItemCommand& ExtraRecord1(int index) const { return segment(index).records[1]; }
    ItemCommand& ExtraRecord2(int index) { return segment(index).records[2]; }
    const ItemCommand& ExtraRecord2(int index) const { return segment(index).records[2]; }
    ItemCommand& ExtraRecord3(int index) { return segment(index).records[3]; }
    const ItemCommand& ExtraRecord3(int index) const { return segment(index).records[3]; }
    ItemCommand& ExtraRecord4(int index) { return segment(index).records[4]; }
    const ItemCommand& ExtraRecord4(int index) const { return segment(index).records[4]; }
    ItemCommand& ExtraRecord5(int index) { return segment(index).records[5]; }
    const ItemCommand& ExtraRecord5(int index) const { return segment(index).records[5]; }
    ItemCommand& ExtraRecord6(int index) { return segment(index).records[6]; }
    const ItemCommand& ExtraRecord6(int index) const { return segment(index).records[6]; }

    // The command record and the six extra records in one array (0 = Command), for storage.
    static constexpr int kRecordCount = 7;
    std::array<ItemCommand, kRecordCount>& records() { return mSegment.records; }
    const std::array<ItemCommand, kRecordCount>& records() const { return mSegment.records; }

    // The thirteen info texts by number (1..13), for storage.
    QString& infoText(int number);
    const QString& infoText(int number) const;

private:
    struct Segment {
        QString artist;
        QString description;
        float startMarker = 0;
        float endMarker = 0;
        float introStart = 0;
        float introEnd = 0;
        float extro = 0;
        std::array<ItemCommand, kRecordCount> records;
    };

    Segment& segment(int index);
    const Segment& segment(int index) const;

    StoreFacts mFacts;
    Segment mSegment;
};

using IHDItem = HDItem;

} // namespace cf
