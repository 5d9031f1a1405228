/*
 * Stamps a group's override settings onto a cart item in memory and keeps the group's short event
 * log. PerformOverrides runs through the settings in a fixed order, since each marker is limited
 * by those set before it, and passes the title, artist and description through ReplaceTags to fill
 * in date, computer and file tags. The override pass is const and changes only the item it is
 * given; AddToHistory changes only the log.
 */
#include "engine/importergroup.h"

#include "platform/clock.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/systeminfo.h"
#include "platform/store/playoutaudio.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"
#include "runtime/localdates.h"

namespace cf {

namespace {

const QString kFilePrefix = QStringLiteral("file://");

// The limits are applied in double precision and only the result is narrowed to float.
float clamped(double value, double least, double greatest) {
    return static_cast<float>(GeneralFunctions::Instance().Clamp(value, least, greatest));
}

QString withoutFilePrefix(QString path) {
    return path.remove(kFilePrefix, Qt::CaseInsensitive);
}

void replaceTag(QString& text, const char* tag, const QString& value) {
    text.replace(QLatin1String(tag), value, Qt::CaseInsensitive);
}

} // namespace

std::int16_t cImporterGroup::PerformOverrides(HDItem* hdItem,
                                              const ITrackvaultSettings* storeSettings) const {
    if (!hdItem)
        return 0;
    HDItem& item = *hdItem;
    WriteDebug(QStringLiteral("Performing Overrides on '") + OneLineText(item.Title) + QLatin1Char('\''),
               dbmMax);
    std::int16_t count = 0;

    // The extro goes first because both intro markers are limited by it. With an end marker of 180
    // s, an absolute 200 becomes 180 and a relative 5 becomes 175; the other types leave the
    // marker alone here.
    if (OverrideExtro > 0) {
        const double end = item.EndMarker(1);
        if (OverrideExtroType == ExtroAbsolute)
            item.Extro(1) = clamped(OverrideExtro, 0.1, end);
        else if (OverrideExtroType == ExtroRelative)
            item.Extro(1) = clamped(end - OverrideExtro, 0.1, end);
        count = 1;
    }
    // Zero is a real override here, putting the intro start at the very beginning; only negative
    // values mean none.
    if (OverrideIntroStart >= 0) {
        item.IntroStart(1) = clamped(OverrideIntroStart, 0, item.Extro(1));
        ++count;
    }
    // Needs the final intro start and extro: with a start of 10 s and an extro of 175 s, an
    // override of 5 becomes 10 and one of 200 becomes 174.99.
    if (OverrideIntroEnd >= 0) {
        item.IntroEnd(1) = clamped(OverrideIntroEnd, item.IntroStart(1), double(item.Extro(1)) - 0.01);
        ++count;
    }
    if (!OverrideTitle.isEmpty()) {
        item.Title = ReplaceTags(OverrideTitle, &item);
        ++count;
    }
    if (!OverrideArtist.isEmpty()) {
        item.Artist(1) = ReplaceTags(OverrideArtist, &item);
        ++count;
    }
    if (!OverrideDescription.isEmpty()) {
        item.Description(1) = ReplaceTags(OverrideDescription, &item);
        ++count;
    }
    if (OverrideContentType >= 0) {
        item.ContentType = OverrideContentType;
        ++count;
        // Categories belong to music only, so the category goes with a content type of music, -1 included.
        if (storeSettings && storeSettings->UseCategories() &&
            item.ContentType == storeSettings->FindContentType(QStringLiteral("Music"), true))
            item.Category = OverrideCategory;
    }
    // The colour is unsigned, so no negative value can mean "no override" as it does for the
    // content type; the separate flag decides.
    if (OverrideBackColourEnabled) {
        item.BackColour = OverrideBackColour;
        ++count;
    }
    if (OverrideTextColourEnabled) {
        item.TextColour = OverrideTextColour;
        ++count;
    }
    // The command is copied as it stands, so tags in it are not replaced.
    if (!OverrideCommand.isEmpty()) {
        item.Command(1).CommandText = OverrideCommand;
        ++count;
    }
    return count;
}

QString cImporterGroup::ReplaceTags(QString text, const HDItem* hdItem) const {
    const DateTimeFunctions& dates = DateTimeFunctions::Instance();
    // The closing bracket is part of each tag, so "<CURRENTDATE>" cannot match inside
    // "<CURRENTDATETIME>" and the order of these lines is free.
    replaceTag(text, "<CURRENTDATE>", FormatShortDate(cf::clock().now().date()));
    replaceTag(text, "<CURRENTTIME>", cf::clock().now().time().toString(QStringLiteral("hh:mm:ss")));
    replaceTag(text, "<CURRENTDATETIME>", FormatGeneralDate(cf::clock().now()));
    replaceTag(text, "<CURRENTDATETIMEXML>", FormatDateTimeXML(dates.NowRecord()));
    replaceTag(text, "<COMPUTERNAME>", SystemInfo::Instance().ComputerName());
    // Without an item the file tags stay in the text as typed.
    if (hdItem) {
        const FileFunctions& files = FileFunctions::Instance();
        const QString source = hdItem->SourceFile();
        replaceTag(text, "<FILEFULLNAME>", withoutFilePrefix(source));
        replaceTag(text, "<FILENAME>", files.FileName(source));
        replaceTag(text, "<FILETITLE>", files.FileTitle(source));
        replaceTag(text, "<FILEEXTENSION>", files.FileExtension(source));
        // A folder in a cart's text is of no use as a URL, so the prefix goes here too.
        replaceTag(text, "<FILEPATH>", files.FilePath(withoutFilePrefix(source), 0));
    }
    return text;
}

void cImporterGroup::AddToHistory(const QDateTime& EventDate, const QString& EventInfo) {
    // Makes room before adding: at 300 lines one is dropped, and the new line brings the log back
    // to 300.
    while (mHistory.size() >= kMaxHistory)
        mHistory.pop_front();
    mHistory.push_back({EventDate, EventInfo});
}

} // namespace cf
