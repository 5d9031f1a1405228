/*
 * Tests the trackvault settings dialog on its own and behind a store's settings. The first two
 * tests never show it: they fill its widgets by object name, then read values() or call accept()
 * directly. The last one installs it as the static dialog hook, so that ShowSettingsDialog opens
 * it modally, and checks that confirmed values reach the settings while a closed dialog changes
 * nothing.
 */
#include "platform/store/trackvaultstore.h"
#include "platform/ui/trackvaultsettingsdialog.h"
#include "support/scriptedprompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// Categories are switched off but not empty, so the round trip also shows that a disabled list
// keeps its content.
TrackvaultSettingsValues sample() {
    TrackvaultSettingsValues v;
    v.contentTypes = {"Music", "Jingle"};
    v.useCategories = false;
    v.songCategories = {"Gold"};
    v.defaultNormaliseLevel = 90;
    v.silenceThresholdDb = -60;
    v.extroThresholdDb = -20;
    return v;
}

TEST(TrackvaultSettingsDialogTest, ShowsAndReturnsTheValues) {
    TrackvaultSettingsDialog dialog(sample());
    EXPECT_EQ(dialog.values(), sample());
    EXPECT_FALSE(dialog.findChild<QPlainTextEdit*>("txtCategories")->isEnabled());

    // One type a line: blank lines are skipped and spaces trimmed, which leaves "Music" and
    // "Advert".
    dialog.findChild<QPlainTextEdit*>("txtContentTypes")->setPlainText("Music\n\n  Advert \n");
    dialog.findChild<QCheckBox*>("chkUseCategories")->setChecked(true);
    dialog.findChild<QSpinBox*>("txtNormaliseLevel")->setValue(75);
    dialog.findChild<QSpinBox*>("txtSilenceThreshold")->setValue(-45);
    dialog.findChild<QSpinBox*>("txtExtroThreshold")->setValue(-300); // held within its range
    const TrackvaultSettingsValues v = dialog.values();
    EXPECT_EQ(v.contentTypes, QStringList({"Music", "Advert"}));
    EXPECT_TRUE(v.useCategories);
    // Ticking the box has enabled the list that was disabled above.
    EXPECT_TRUE(dialog.findChild<QPlainTextEdit*>("txtCategories")->isEnabled());
    EXPECT_EQ(v.defaultNormaliseLevel, 75);
    EXPECT_EQ(v.silenceThresholdDb, -45);
    EXPECT_EQ(v.extroThresholdDb, TrackvaultSettings::kExtroThresholdMin);
}

TEST(TrackvaultSettingsDialogTest, RefusesAnEmptyListOfContentTypes) {
    ScriptedPrompt prompt;
    TrackvaultSettingsDialog dialog(sample());
    dialog.findChild<QPlainTextEdit*>("txtContentTypes")->setPlainText("  \n");
    // With only white space entered there is no type left, so accept() shows the message and does
    // not finish the dialog. Its result then stays at Rejected, the value a QDialog starts with.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(prompt.shown().size(), 1);
    EXPECT_EQ(prompt.shown().front().text, "You must enter at least one content type");
}

TEST(TrackvaultSettingsDialogTest, StoreSettingsShowTheInstalledDialogAndKeepWhatWasConfirmed) {
    QTemporaryDir folder;
    TrackvaultStore store(folder.path());
    ITrackvaultSettings& settings = *store.Settings();
    EXPECT_FALSE(settings.ShowSettingsDialog()); // nothing installed: headless

    installTrackvaultSettingsDialog();
    // Has to be queued before ShowSettingsDialog, which blocks until this step accepts.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QSpinBox*>("txtNormaliseLevel")->setValue(60);
        dialog->findChild<QSpinBox*>("txtSilenceThreshold")->setValue(-70);
        dialog->findChild<QPlainTextEdit*>("txtContentTypes")->setPlainText("Speech\nMusic");
        dialog->accept();
    });
    EXPECT_TRUE(settings.ShowSettingsDialog());
    EXPECT_EQ(settings.DefaultNormaliseLevel(), 60);
    EXPECT_EQ(static_cast<TrackvaultSettings&>(settings).SilenceThresholdDb(), -70);
    // The list is now "Speech", "Music". The search ignores case, and positions count from 0, so
    // "music" is found at 1.
    EXPECT_EQ(settings.FindContentType("music", true), 1);

    // Closing a QDialog's window counts as rejecting it, so the call answers false and the level
    // of 60 confirmed before must remain.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(settings.ShowSettingsDialog());
    // The hook is shared by all settings objects, so it is taken out again before the test ends.
    TrackvaultSettings::setDialogHook(nullptr);
    EXPECT_EQ(settings.DefaultNormaliseLevel(), 60);
}

} // namespace
} // namespace cf::test
