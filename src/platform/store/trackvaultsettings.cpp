/*
 * Answers questions about the store's settings from one set of values held in memory, filled from
 * the database once, at construction. A change passes through apply, which brings the numbers into
 * range, writes the whole set and only then replaces the values in memory, so the getters never
 * touch the database. The dialog is a hook shared by every instance; it edits a copy that reaches
 * apply only when confirmed.
 */
#include "platform/store/trackvaultsettings.h"

#include "platform/store/cartdatabase.h"

#include <algorithm>

namespace cf {

namespace {

// Being local to the function, the hook is built on first use, so it can be set even while other
// static objects are still being constructed.
TrackvaultSettings::DialogHook& dialogHook() {
    static TrackvaultSettings::DialogHook hook;
    return hook;
}

// Values are found again only under these exact texts: with a key changed, a stored value would go
// unread and its default would apply.
const QString kContentTypesKey = QStringLiteral("ContentTypes");
const QString kUseCategoriesKey = QStringLiteral("UseCategories");
const QString kSongCategoriesKey = QStringLiteral("SongCategories");
const QString kNormaliseLevelKey = QStringLiteral("DefaultNormaliseLevel");
const QString kSilenceThresholdKey = QStringLiteral("SilenceThreshold");
const QString kExtroThresholdKey = QStringLiteral("ExtroThreshold");

TrackvaultSettingsValues defaults() {
    TrackvaultSettingsValues v;
    v.contentTypes = {"Music", "Jingle", "Advert", "Speech", "Sweeper", "Other"};
    v.songCategories = {"Current", "Recurrent", "Gold", "New", "Power", "Specialist"};
    return v;
}

// The values as the store keeps them: each number within its range.
TrackvaultSettingsValues bounded(TrackvaultSettingsValues v) {
    // A level of 0 becomes 1 and 250 becomes 100, so the -1 with which an import asks for the
    // default can never be the default itself.
    v.defaultNormaliseLevel = std::clamp(v.defaultNormaliseLevel, 1, 100);
    v.silenceThresholdDb = std::clamp(v.silenceThresholdDb, TrackvaultSettings::kSilenceThresholdMin,
                                      TrackvaultSettings::kSilenceThresholdMax);
    v.extroThresholdDb = std::clamp(v.extroThresholdDb, TrackvaultSettings::kExtroThresholdMin,
                                    TrackvaultSettings::kExtroThresholdMax);
    return v;
}

QString at(const QStringList& list, int index) {
    return index >= 0 && index < list.size() ? list.at(index) : QString();
}

} // namespace

TrackvaultSettings::TrackvaultSettings(CartDatabase& db) : mDb(db), mValues(defaults()) {
    // Only a missing key keeps the default names. A stored empty text gives an empty list, since
    // the split drops empty parts.
    if (auto v = mDb.setting(kContentTypesKey)) {
        mValues.contentTypes = v->split('\n', Qt::SkipEmptyParts);
    }
    if (auto v = mDb.setting(kUseCategoriesKey)) {
        mValues.useCategories = *v == "1";
    }
    if (auto v = mDb.setting(kSongCategoriesKey)) {
        mValues.songCategories = v->split('\n', Qt::SkipEmptyParts);
    }
    // A number that cannot be read leaves its default.
    const auto readNumber = [this](const QString& key, int& into) {
        if (auto v = mDb.setting(key)) {
            bool ok = false;
            const int number = v->toInt(&ok);
            // A text such as "abc" keeps the default, while "250" is taken here and brought into
            // range by bounded once all numbers are read.
            if (ok) {
                into = number;
            }
        }
    };
    readNumber(kNormaliseLevelKey, mValues.defaultNormaliseLevel);
    readNumber(kSilenceThresholdKey, mValues.silenceThresholdDb);
    readNumber(kExtroThresholdKey, mValues.extroThresholdDb);
    mValues = bounded(mValues);
}

void TrackvaultSettings::setDialogHook(DialogHook hook) {
    dialogHook() = std::move(hook);
}

bool TrackvaultSettings::ShowSettingsDialog() {
    if (!dialogHook()) {
        return false;
    }
    TrackvaultSettingsValues edited = mValues;
    if (!dialogHook()(edited)) {
        return false;
    }
    apply(edited);
    return true;
}

void TrackvaultSettings::apply(const TrackvaultSettingsValues& values) {
    const TrackvaultSettingsValues v = bounded(values);
    // If a write throws, the assignment after this block is not reached and the getters go on
    // answering the previous values.
    mDb.transact([&] {
        // The line break is the separator the constructor splits at, so a name must not contain
        // one.
        mDb.setSetting(kContentTypesKey, v.contentTypes.join('\n'));
        mDb.setSetting(kUseCategoriesKey, v.useCategories ? "1" : "0");
        mDb.setSetting(kSongCategoriesKey, v.songCategories.join('\n'));
        mDb.setSetting(kNormaliseLevelKey, QString::number(v.defaultNormaliseLevel));
        mDb.setSetting(kSilenceThresholdKey, QString::number(v.silenceThresholdDb));
        mDb.setSetting(kExtroThresholdKey, QString::number(v.extroThresholdDb));
    });
    mValues = v;
}

int TrackvaultSettings::MaxContentTypeIndex() const {
    // The last valid index, not a count: 5 for the six default names, -1 for an empty list.
    return static_cast<int>(mValues.contentTypes.size()) - 1;
}

QString TrackvaultSettings::ContentTypeName(int index) const {
    return at(mValues.contentTypes, index);
}

int TrackvaultSettings::FindContentType(const QString& name, bool ignoreCase) const {
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (qsizetype i = 0; i < mValues.contentTypes.size(); ++i) {
        // With duplicate names the lowest index wins.
        if (mValues.contentTypes.at(i).compare(name, cs) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool TrackvaultSettings::UseCategories() const {
    return mValues.useCategories;
}

int TrackvaultSettings::MaxCategoryIndex(int kind) const {
    return kind == kSongKind ? static_cast<int>(mValues.songCategories.size()) - 1 : -1;
}

QString TrackvaultSettings::CategoryName(int kind, int index) const {
    return kind == kSongKind ? at(mValues.songCategories, index) : QString();
}

int TrackvaultSettings::DefaultNormaliseLevel() const {
    return mValues.defaultNormaliseLevel;
}

AudioFormat TrackvaultSettings::StoreFormat(int) const {
    // Audio is kept as imported; this is the format the playout side records new audio in.
    AudioFormat f;
    f.FileType = kAudioTypeWave;
    f.SampleRate = 44100;
    f.Channels = 2;
    f.BitsPerSample = 16;
    f.FormatTag = 1;
    // In kbit/s, following from the fields above: 44100 x 2 x 16 = 1411200 bits per second. It has
    // to change along with them.
    f.BitRate = 1411;
    f.FormatName = QStringLiteral("PCM");
    f.FormatText = QStringLiteral("PCM 44.100 kHz, 16 Bit, Stereo");
    return f;
}

} // namespace cf
