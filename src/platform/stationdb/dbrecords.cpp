#include "platform/stationdb/dbrecords.h"

#include "platform/store/hditem.h"

namespace cf {

namespace {

void take(QString& field, const QString& value, bool replace) {
    if (replace || field.isEmpty())
        field = value;
}

void take(double& field, double value, double unset, bool replace) {
    if (replace || field == unset)
        field = value;
}

} // namespace

bool DBItemRecord::FillFromItem(const HDItem& item, bool replace) {
    if (item.HDReference().isEmpty() || item.Length < 0)
        return false;
    HDReference = item.HDReference();
    take(Title, item.Title.trimmed(), replace);
    take(Artist, item.Artist(1).trimmed(), replace);
    take(Description, item.Description(1).trimmed(), replace);
    take(SourceFile, item.SourceFile(), replace);
    take(Length, item.PlayLength(1), -1, replace);
    take(IntroStart, item.IntroStart(1), 0, replace);
    take(IntroEnd, item.IntroEnd(1), 0, replace);
    take(Extro, item.Extro(1), 0, replace);
    if (replace || ContentType == 0)
        ContentType = item.ContentType;
    // The store numbers its own categories; only a number the database could hold is carried over, and a
    // cart without one does not take away the category a found record has.
    if ((replace || Category == kDBNoCategory) && item.Category >= 1 && item.Category <= kDBMaxCategory)
        Category = item.Category;
    return true;
}

} // namespace cf
