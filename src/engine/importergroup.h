#pragma once

#include "platform/store/hditem.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <deque>

namespace cf {

class ITrackvaultSettings;

// One line of a group's history.
struct HistoryEntry {
    QDateTime EventDate;
    QString EventInfo;
};

// One import group: one watched folder, or one range of carts to re-check, with everything that decides how
// its files become carts, the overrides applied to each imported cart, the station-database entry and who is
// told by e-mail. The settings are plain fields; the group editor and the settings file fill them. The
// history lives only in memory and keeps the newest kMaxHistory lines.
class cImporterGroup {
public:
    static constexpr std::size_t kMaxHistory = 300;

    // The longest override time, in milliseconds: the editor's time boxes show hours in two digits.
    static constexpr qint64 kLongestOverrideMs = 100LL * 3600 * 1000 - 1;

    // Extro override kinds (OverrideExtroType).
    enum ExtroType : std::int32_t { ExtroNone = 0, ExtroAbsolute = 1, ExtroRelative = 2, ExtroAutomatic = 3 };

    QString GroupName;
    QString Path;
    QString StationDBName;
    bool TakeSnapShotBeforeImport = false;
    QString StartHDRef;
    QString EndHDRef;
    bool Enabled = true;
    bool CheckCurrent = false;
    bool CheckCurrentLastModified = false;
    bool RemoveIfDeleted = false;
    bool ReplaceChangedLengthCarts = false;
    bool ImportNumberedFiles = false;
    bool DeleteAfterImport = false;
    bool UseArchiveBit = true;
    bool ImportPreserveTitles = false;
    // Seconds; below 0 means no override (the extro counts only above 0). They are whole milliseconds in the
    // settings file and the editor, and double precision holds each of those exactly, however long.
    double OverrideIntroStart = -1;
    double OverrideIntroEnd = -1;
    double OverrideExtro = -1;
    std::int32_t OverrideExtroType = ExtroNone;
    QString OverrideTitle;
    QString OverrideArtist;
    QString OverrideDescription;
    std::int16_t OverrideContentType = -1;
    std::int16_t OverrideCategory = -1;
    std::uint32_t OverrideBackColour = kColourButtonFace;
    bool OverrideBackColourEnabled = false;
    std::uint32_t OverrideTextColour = kColourButtonText;
    bool OverrideTextColourEnabled = false;
    QString OverrideCommand;
    std::int16_t OverrideNormalise = 0;
    std::int32_t NormaliseMode = -1;
    bool AutoTop = false;
    std::int32_t DBImportType = 7;
    std::int16_t DBImportCategory = -1;
    bool DBUseCategoryName = false;
    bool DBUseTypeName = false;
    bool DBUseGenderName = false;
    bool DBUseEraName = false;
    QString NotifySuccessEmailRecipients;
    QString NotifyFailEmailRecipients;
    QString NotifyRetryEmailRecipients;
    QString NotifyEmailSender;

    // Applies the overrides to the cart item in memory (the caller saves the cart) and answers how many were
    // applied; 0 without an item. storeSettings decides whether a content-type override to the music type
    // also sets the category; without them no category is set.
    std::int16_t PerformOverrides(HDItem* hdItem, const ITrackvaultSettings* storeSettings) const;

    // Appends one line, dropping the oldest once kMaxHistory are held.
    void AddToHistory(const QDateTime& EventDate, const QString& EventInfo);
    // Oldest first.
    const std::deque<HistoryEntry>& History() const { return mHistory; }

private:
    // The text with every override tag replaced; the file tags only when an item is given.
    QString ReplaceTags(QString text, const HDItem* hdItem) const;

    std::deque<HistoryEntry> mHistory;
};

} // namespace cf
