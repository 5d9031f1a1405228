#pragma once

#include "platform/playout/audioformat.h"

#include <QString>

namespace cf {

// The audio settings of a profile: how many players the playout runs and the audio format it plays and
// records in.
class IAudioSettings {
public:
    virtual ~IAudioSettings() = default;
    virtual void DebugMode(int level) = 0;
    // Loads the profile's settings; the options and parts the family passes (0, 12) select nothing here, as
    // one file holds all of a profile's audio settings. False when the profile's settings could not be read;
    // the defaults then stay.
    virtual bool LoadProfile(const QString& profileName, int options, int parts) = 0;
    virtual int NumberPlayers() const = 0;
    // Values below 1 are ignored: a playout needs at least one player.
    virtual void NumberPlayers(int players) = 0;
    // True when the audio format follows the cart store's own format.
    virtual bool UseStoreFormat() const = 0;
    virtual AudioFormat& Format() = 0;
};

// Audio settings kept per profile in "AudioSettings.ini" in the profile's data folder:
//
//   [AudioSettings]
//   NumberPlayers=2      ; players of the playout, 1 or more
//   UseStoreFormat=1     ; 1: take the cart store's format, 0: use Format below
//   Format=              ; the format's text
//
// A missing file or key gives the default shown. Settings changed while running (the /PLAYERS switch) are
// not written back: they hold for this run only.
class AudioSettings : public IAudioSettings {
public:
    static constexpr int kDefaultNumberPlayers = 2;

    // The settings file of a profile, or empty for a name that is not a plain folder name (separators, "."
    // or "..", control characters), which could reach outside the profiles folder.
    static QString settingsFile(const QString& profileName);

    void DebugMode(int level) override { mDebugMode = level; }
    bool LoadProfile(const QString& profileName, int options, int parts) override;
    int NumberPlayers() const override { return mNumberPlayers; }
    void NumberPlayers(int players) override;
    bool UseStoreFormat() const override { return mUseStoreFormat; }
    AudioFormat& Format() override { return mFormat; }

    int DebugMode() const { return mDebugMode; }
    const QString& ProfileName() const { return mProfileName; }

private:
    int mDebugMode = 0;
    QString mProfileName;
    int mNumberPlayers = kDefaultNumberPlayers;
    bool mUseStoreFormat = true;
    AudioFormat mFormat;
};

} // namespace cf
