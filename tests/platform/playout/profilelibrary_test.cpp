/*
 * Exercises how ProfileLibrary settles on one profile from the registry keys under kProfilesKey. A
 * test adds keys, hands over a suggestion with SuggestedProfile and then calls ChooseProfile,
 * while a recording chooser notes whether it was asked and with which entries. With no usable
 * profile, or just one, the chooser is passed over. With several, its answer is matched against
 * the list, and the suggestion decides when no chooser can answer.
 */
#include "platform/playout/profilelibrary.h"
#include "platform/settings/registry.h"
#include "support/temphome.h"

#include <gtest/gtest.h>

using cf::ProfileEntry;
using cf::ProfileLibrary;

namespace {

// A fresh registry; each test adds the profiles it needs. A chooser installed by a test is removed after it.
class ProfileLibraryTest : public ::testing::Test {
protected:
    // The installed lambda holds the fixture's this pointer, so leaving it in the static slot
    // would let a later test call into a destroyed object.
    void TearDown() override { ProfileLibrary::setChooser({}); }

    // A failing ASSERT_TRUE leaves only this helper, so the calling test carries on after it.
    static void addProfile(const QString& name, const QString& displayName = {}) {
        const QString key = ProfileLibrary::kProfilesKey + "\\" + name;
        ASSERT_TRUE(cf::Registry::createKey(cf::RegistryHive::CurrentUser, key));
        // Without a display name the value is not written at all, which gives a profile that has
        // to fall back to its key name.
        if (!displayName.isEmpty()) {
            ASSERT_TRUE(
                cf::Registry::writeString(cf::RegistryHive::CurrentUser, key, "DisplayName", displayName));
        }
    }

    // Records what the chooser was offered and answers as told.
    void installChooser(std::optional<QString> answer) {
        // The two empty answers differ: an empty string is a cancelled choice, while std::nullopt
        // means the chooser could not ask and the suggestion may decide.
        ProfileLibrary::setChooser([this, answer](const QList<ProfileEntry>& profiles,
                                                  const QString& suggested,
                                                  QObject*) -> std::optional<QString> {
            ++chooserShown;
            offered = profiles;
            offeredSuggestion = suggested;
            return answer;
        });
    }

    // Declared before library, so the temporary home exists when the library is constructed and
    // outlives it.
    cf::test::TempHome home;
    ProfileLibrary library;
    int chooserShown = 0;
    QList<ProfileEntry> offered;
    QString offeredSuggestion;
};

} // namespace

TEST_F(ProfileLibraryTest, WithNoProfileNoneIsChosen) {
    installChooser(QString("Anything"));
    library.SuggestedProfile("Profile1");
    EXPECT_EQ(library.ProfileCount(), 0);
    EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "");
    EXPECT_EQ(chooserShown, 0);
}

TEST_F(ProfileLibraryTest, TheOnlyProfileIsChosenAtOnceWithoutAWindow) {
    addProfile("Default");
    // This chooser would cancel, so getting "Default" below shows that it was not consulted. The
    // suggestion names no existing profile and does not matter either.
    installChooser(QString());
    library.SuggestedProfile("Profile1");
    EXPECT_EQ(library.ProfileCount(), 1);
    EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "Default");
    EXPECT_EQ(chooserShown, 0);
}

TEST_F(ProfileLibraryTest, SeveralProfilesAreOfferedWithTheSuggestion) {
    // Added before "Studio A", so the offered list shows sorting rather than the order of
    // creation.
    addProfile("Studio B");
    addProfile("Studio A", "Studio A (on air)");
    library.SuggestedProfile("Studio B");
    EXPECT_EQ(library.ProfileCount(), 2);

    installChooser(QString("studio a"));
    EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "Studio A")
        << "answered in the registry's spelling";
    EXPECT_EQ(chooserShown, 1);
    // "Studio B" has no DisplayName, so its entry carries the key name twice.
    EXPECT_EQ(offered, (QList<ProfileEntry>{{"Studio A", "Studio A (on air)"}, {"Studio B", "Studio B"}}));
    EXPECT_EQ(offeredSuggestion, "Studio B");

    // The suggestion is still "Studio B", so the empty result shows that a cancel does not fall
    // back to it.
    installChooser(QString());
    EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "") << "cancelled";
    installChooser(QString("Studio Z"));
    EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "") << "not a profile";
}

TEST_F(ProfileLibraryTest, HeadlessWithSeveralProfilesTakesTheSuggestionOnlyWhenItExists) {
    addProfile("Studio A");
    addProfile("Studio B");
    // Both rounds must agree: having no chooser and having one that answers std::nullopt count as
    // the same case.
    for (const bool chooserInstalled : {false, true}) {
        if (chooserInstalled)
            installChooser(std::nullopt); // a chooser that cannot show a window
        library.SuggestedProfile("STUDIO B");
        EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "Studio B");
        library.SuggestedProfile("Profile1");
        EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "");
        library.SuggestedProfile("");
        EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "");
    }
}

TEST_F(ProfileLibraryTest, DisplayNameFallsBackToTheProfileName) {
    addProfile("Studio A", "  Morning studio ");
    addProfile("Studio B");
    EXPECT_EQ(library.ProfileDisplayName("Studio A"), "Morning studio");
    EXPECT_EQ(library.ProfileDisplayName("Studio B"), "Studio B");
    EXPECT_EQ(library.ProfileDisplayName("Unknown"), "Unknown");
}

TEST_F(ProfileLibraryTest, NamesThatCannotBeFoldersAreNotOffered) {
    addProfile("Default");
    addProfile("..");
    addProfile("a/b");
    // Three keys exist but two are dropped, so the remaining one is chosen as an only profile,
    // without any question.
    EXPECT_EQ(library.ProfileCount(), 1);
    EXPECT_EQ(library.ChooseProfile(ProfileLibrary::kProfilesKey, nullptr), "Default");
}
