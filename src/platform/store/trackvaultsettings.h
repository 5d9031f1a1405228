#pragma once

#include "platform/store/playoutaudio.h"

#include <QStringList>
#include <functional>

namespace cf {

class CartDatabase;

// The values the settings dialog shows and changes.
struct TrackvaultSettingsValues {
    QStringList contentTypes;
    bool useCategories = true;
    QStringList songCategories;
    int defaultNormaliseLevel = 100;
    // Where an import that removes the silence at the top starts the audio: at its first sample above this
    // level, in dB of full scale. -50 dBFS lies above the hiss of analogue sources and dithered digital
    // silence, and below the quietest start of programme worth hearing.
    int silenceThresholdDb = -50;
    // Where an import that detects the extro puts it: where the audio falls for good to this level, in dB
    // below its own peak. At -30 dB a fading song is a faint background to what follows; a loud track's
    // quiet bars stay well above it.
    int extroThresholdDb = -30;

    bool operator==(const TrackvaultSettingsValues&) const = default;
};

// The store's settings, kept in the store's database. The dialog that edits them has widgets, so it lives
// with the GUI, which installs it here; without it (headless runs, tests) ShowSettingsDialog answers False.
class TrackvaultSettings : public ITrackvaultSettings {
public:
    // The kind of item whose categories the store keeps (songs).
    static constexpr int kSongKind = 7;
    // Shows the dialog over the values; True and the values changed when the user confirmed.
    using DialogHook = std::function<bool(TrackvaultSettingsValues& values)>;

    explicit TrackvaultSettings(CartDatabase& db);

    static void setDialogHook(DialogHook hook);

    bool ShowSettingsDialog() override;
    int MaxContentTypeIndex() const override;
    QString ContentTypeName(int index) const override;
    int FindContentType(const QString& name, bool ignoreCase) const override;
    bool UseCategories() const override;
    int MaxCategoryIndex(int kind) const override;
    QString CategoryName(int kind, int index) const override;
    int DefaultNormaliseLevel() const override;
    AudioFormat StoreFormat(int index) const override;
    int SilenceThresholdDb() const { return mValues.silenceThresholdDb; }
    int ExtroThresholdDb() const { return mValues.extroThresholdDb; }

    // The ranges the thresholds are held within.
    static constexpr int kSilenceThresholdMin = -100;
    static constexpr int kSilenceThresholdMax = -20;
    static constexpr int kExtroThresholdMin = -80;
    static constexpr int kExtroThresholdMax = -3;

    const TrackvaultSettingsValues& values() const { return mValues; }
    // Writes the values into the store in one transaction. Throws when they cannot be written.
    void apply(const TrackvaultSettingsValues& values);

private:
    CartDatabase& mDb;
    TrackvaultSettingsValues mValues;
};

} // namespace cf
