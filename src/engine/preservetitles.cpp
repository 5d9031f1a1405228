// Keeping a cart's texts when new audio is imported over it: the texts belong to the cart, the times and
// markers to the audio.

#include "engine/importer.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"

namespace cf {

namespace {

// A command record that the station filled in; an empty record of type 0 is what every cart has.
bool holdsCommand(const ItemCommand& record) {
    return !record.CommandText.isEmpty() || record.CommandType != 0;
}

} // namespace

bool cImporter::PreserveOriginalTitles(const HDItem* OriginalItem, HDItem* NewItem) {
    if (!OriginalItem || !NewItem)
        return false;
    const HDItem& previous = *OriginalItem;
    HDItem& item = *NewItem;
    WriteDebug(QStringLiteral("Preserving Original Titles from '") + OneLineText(previous.Title) +
                   QLatin1Char('\''),
               dbmMax);
    // A cart that never held audio has nothing of its own to keep.
    if (previous.Length < 0)
        return false;

    bool changed = false;
    const auto keepText = [&](const QString& from, QString& to) {
        if (!from.isEmpty()) {
            to = from;
            changed = true;
        }
    };
    const auto keepNumber = [&](auto from, auto& to) {
        if (from != 0) {
            to = from;
            changed = true;
        }
    };
    const auto keepColour = [&](std::uint32_t from, std::uint32_t unset, std::uint32_t& to) {
        if (from != unset) {
            to = from;
            changed = true;
        }
    };

    keepText(previous.Title, item.Title);
    keepText(previous.Artist(1), item.Artist(1));
    keepText(previous.Description(1), item.Description(1));
    keepNumber(previous.InfoNumber2, item.InfoNumber2);
    // The order in which the station's tools have always copied the info texts.
    for (const int number : {1, 2, 3, 10, 13, 9, 6, 4, 11, 5, 12, 8, 7})
        keepText(previous.infoText(number), item.infoText(number));
    keepNumber(previous.InfoNumber1, item.InfoNumber1);
    keepColour(previous.TextColour, kColourButtonText, item.TextColour);
    keepColour(previous.BackColour, kColourButtonFace, item.BackColour);

    // The command and the six extra records go over whole: in the family's carts a record's data carries its
    // type and text with it, and here they are kept beside it, so copying the data alone would lose them.
    for (int record = 0; record < HDItem::kRecordCount; ++record) {
        if (holdsCommand(previous.records()[record])) {
            item.records()[record] = previous.records()[record];
            changed = true;
        }
    }
    return changed;
}

} // namespace cf
