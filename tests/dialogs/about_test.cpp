/*
 * Drives the real about box with simulated clicks and keys, and checks its texts, support links,
 * logo, system information and logo sound. A temporary home holds a small program file with a
 * fixed date, and the services give the box that path and a recorder in place of a browser. The
 * sound tests add a wave file beside the program, and recorders for sound output and prompts.
 * Files and settings are put in place before a box is made, since the box takes them up from
 * there.
 */
#include "dialogs/about.h"
#include "dialogs/supportcontacts.h"
#include "dialogtestsupport.h"
#include "platform/helpers/systeminfo.h"
#include "platform/settings/registry.h"
#include "platform/versioninfo.h"
#include "support/recordingsound.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// The test framework makes a new fixture object for each test, so each starts with its own home
// folder and an empty list of opened addresses. The members outlive the boxes, which are locals of
// the test bodies.
class AboutBox : public ::testing::Test {
protected:
    void SetUp() override {
        // The content does not matter here: the tests use the file's path and its modification
        // time, which the box shows as the build date.
        writeFile(program(), "#!/bin/sh\n");
        // QFile can set a file time only while the file is open, hence the opening without any
        // reading or writing.
        QFile file(program());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // A QDateTime without a zone is local time, so the box should show 5:06:07 on 4 March 2026
        // whatever zone the test machine is in.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)),
                                     QFileDevice::FileModificationTime));
    }

    QString program() const { return home.file("bin/cartfeeder"); }
    // The box is told only the program's path, so finding this file shows that it looks beside the
    // program.
    QString logoSound() const { return home.file("bin/cartfeeder.abt"); }

    AboutServices services() {
        AboutServices s;
        s.programFile = program();
        // Records the address instead of opening it, so a click in a test starts no browser or
        // mail program; the order of the list is the order of the clicks.
        s.openUrl = [this](const QUrl& url) { opened << url; };
        return s;
    }

    TempHome home;
    QList<QUrl> opened;
};

TEST_F(AboutBox, ShowsProductVersionWithBuildDateAndLegalTexts) {
    frmAbout about(nullptr, services());
    EXPECT_EQ(about.windowTitle(), "About Cartfeeder");
    EXPECT_EQ(about.lblProductNameDesc->text(), "Cartfeeder");
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(ProductInfo::VersionNumber()).hasMatch());
    const QString version = about.lblVersion->text();
    EXPECT_TRUE(version.startsWith("Version " + ProductInfo::VersionNumber() + " (Build Date: "))
        << version.toStdString();
    EXPECT_TRUE(version.endsWith(")")) << version.toStdString();
    // The locale's short date and its time of day, without a time zone.
    EXPECT_TRUE(version.contains(QLocale().toString(QDate(2026, 3, 4), QLocale::ShortFormat) + " "))
        << version.toStdString();
    // Searched for without a leading zero, so that both 5:06:07 and 05:06:07 pass, with or without
    // an AM mark, as the locale may write any of these.
    EXPECT_TRUE(version.contains("5:06:07")) << version.toStdString();
    EXPECT_FALSE(version.contains("UTC") || version.contains("GMT")) << version.toStdString();
    EXPECT_EQ(about.lblCopyright->text(), ProductInfo::LegalCopyright());
    EXPECT_FALSE(about.lblDisclaimer->text().isEmpty());
    EXPECT_EQ(about.lblSupportDesc->text(), "Support Website:");
    EXPECT_EQ(about.lblSupportEmailDesc->text(), "Support e-mail:");
    EXPECT_EQ(about.lblSupportWeb->text(), ProductInfo::SupportWebsite());
    EXPECT_EQ(about.lblSupportEmail->text(), ProductInfo::SupportEmail());
    // Left to its default, a QLabel guesses from the content whether a text is rich text. Plain
    // text makes configured addresses and legal texts appear exactly as written. The logo label is
    // left out because it holds a picture.
    for (const QLabel* label : about.findChildren<QLabel*>()) {
        if (label != about.picLogo) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
}

// The about box says what the splash says, and names the support addresses the installation configured,
// the same that the Help menu and the support-file dialog use.
TEST_F(AboutBox, TakesTheVersionInformationAndTheConfiguredSupportAddresses) {
    Registry::writeString(RegistryHive::LocalMachine, kSupportSettingsKey, "SupportWebsite",
                          "https://help.station.example/desk");
    Registry::writeString(RegistryHive::LocalMachine, kSupportSettingsKey, "SupportEmail",
                          "desk@station.example");
    frmAbout about(nullptr, services());
    about.show();
    EXPECT_EQ(about.lblCopyright->text(), programVersionInfo().LegalCopyright);
    EXPECT_EQ(about.lblProductNameDesc->text(), programVersionInfo().ProductName);
    EXPECT_EQ(about.lblSupportWeb->text(), "https://help.station.example/desk");
    EXPECT_EQ(about.lblSupportEmail->text(), "desk@station.example");
    EXPECT_EQ(SupportPageAddress(), "https://help.station.example/desk");
    // The web link is clicked first and the mail link second, which is why first() and last()
    // below tell them apart.
    QTest::mouseClick(about.lblSupportWeb, Qt::LeftButton);
    QTest::mouseClick(about.lblSupportEmail, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.first(), QUrl("https://help.station.example/desk"));
    // In a mailto address the path is the recipient alone; the subject is in the query and does
    // not disturb this comparison.
    EXPECT_EQ(opened.last().path(), "desk@station.example");

    // A setting that is no web page is not shown.
    Registry::writeString(RegistryHive::LocalMachine, kSupportSettingsKey, "SupportWebsite",
                          "file:///bin/sh");
    // This box is never shown, so the label must be filled while the box is made. The file address
    // has to give way to the product's own website, not to an empty label.
    frmAbout second(nullptr, services());
    EXPECT_EQ(second.lblSupportWeb->text(), ProductInfo::SupportWebsite());
}

TEST_F(AboutBox, VersionHasNoBuildDateWithoutTheProgramFile) {
    // An exact comparison: with no file to take a date from, the whole bracketed build date is
    // left out, not just the date inside it.
    EXPECT_EQ(frmAbout::VersionText(home.file("bin/missing")), "Version " + ProductInfo::VersionNumber());
}

TEST_F(AboutBox, MailSubjectHoldsProductAndTheFullVersionText) {
    frmAbout about(nullptr, services());
    about.show();
    QTest::mouseClick(about.lblSupportEmail, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    const QUrl mail = opened.first();
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), ProductInfo::SupportEmail());
    // The subject travels percent-encoded, as the version text has spaces and brackets in it, so
    // it is fully decoded before it is compared with the label.
    EXPECT_EQ(QUrlQuery(mail).queryItemValue("subject", QUrl::FullyDecoded),
              "Cartfeeder " + about.lblVersion->text());
    // Guards the comparison above, which would also hold if label and subject both lacked the
    // build date.
    EXPECT_TRUE(about.lblVersion->text().contains("Build Date"));

    QTest::mouseClick(about.lblSupportWeb, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last(), QUrl(ProductInfo::SupportWebsite()));
}

TEST_F(AboutBox, TakesTheLogoBesideTheProgramElseKeepsItsOwn) {
    {
        // SetUp makes only the program file, so there is no logo to find yet and the box must show
        // a picture of its own.
        frmAbout about(nullptr, services());
        EXPECT_EQ(about.LogoFilename, "");
        EXPECT_FALSE(about.picLogo->pixmap().isNull());
    }
    QImage logo(120, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    // QImage::save makes no folders; bin exists because SetUp has already written the program into
    // it.
    ASSERT_TRUE(logo.save(home.file("bin/about.bmp"), "BMP"));
    {
        frmAbout about(nullptr, services());
        EXPECT_EQ(about.LogoFilename, home.file("bin/about.bmp"));
        // The unusual size of 120 by 40 identifies the picture as the one from the file.
        EXPECT_EQ(about.picLogo->pixmap().size(), QSize(120, 40));
    }
    // Overwrites the good logo, so the file is still found but cannot be read as a picture. The
    // box must then show its own picture, and the differing size proves that it does.
    writeFile(home.file("bin/about.bmp"), "not a picture");
    frmAbout about(nullptr, services());
    EXPECT_FALSE(about.picLogo->pixmap().isNull());
    EXPECT_NE(about.picLogo->pixmap().size(), QSize(120, 40));
}

TEST_F(AboutBox, SystemInfoShowsWhatTheToolKnowsOfTheComputer) {
    ScriptedPrompt prompt;
    frmAbout about(nullptr, services());
    about.show();
    QTest::mouseClick(about.cmdSysInfo, Qt::LeftButton);
    ASSERT_EQ(prompt.shown().size(), 1);
    const PromptRequest& shown = prompt.shown().first();
    EXPECT_EQ(shown.caption, "System Information");
    // The expected values come from SystemInfo itself, so the test holds on any computer.
    EXPECT_TRUE(shown.text.contains("Computer: " + SystemInfo::Instance().ComputerName()));
    EXPECT_TRUE(shown.text.contains("Kernel: " + SystemInfo::Instance().OSVersionEx().KernelVersion));
}

TEST_F(AboutBox, OkCloses) {
    frmAbout about(nullptr, services());
    // Set up before exec(), because exec() runs its own event loop and returns only after the box
    // has closed; the click has to come from inside that loop.
    whenShown<frmAbout>([](frmAbout* shown) {
        ASSERT_NE(shown, nullptr);
        QTest::mouseClick(shown->cmdOK, Qt::LeftButton);
    });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

} // namespace
} // namespace cf::test

namespace cf::test {
namespace {

// Adds a playable half-second sound beside the program. The recorders are members, so they are
// still there when a test's box is destroyed.
class AboutBoxSound : public AboutBox {
protected:
    void SetUp() override {
        // This override replaces the base SetUp, so it must be called by hand; without it there
        // would be no program file with a fixed date.
        AboutBox::SetUp();
        WaveSpec shape;
        shape.seconds = 0.5;
        writeWave(logoSound(), shape);
    }

    RecordingSoundOutput sound;
    ScriptedPrompt prompt;
};

// The click returns while the sound still plays: it is started, not waited for.
TEST_F(AboutBoxSound, LogoWithASoundShowsThePointerAndAClickPlaysIt) {
    frmAbout about(nullptr, services());
    about.show();
    EXPECT_EQ(about.LogoSoundFilename(), logoSound());
    EXPECT_EQ(about.picLogo->cursor().shape(), Qt::PointingHandCursor);
    // Showing the box must not play anything by itself; only the click below does.
    EXPECT_TRUE(sound.events().isEmpty());

    QTest::mouseClick(about.picLogo, Qt::LeftButton);
    ASSERT_EQ(sound.played().size(), 1);
    const RecordingSoundOutput::Event played = sound.played().first();
    EXPECT_EQ(played.request.file, logoSound());
    EXPECT_EQ(played.request.startSeconds, 0.0);
    EXPECT_EQ(played.request.gain, 1.0);
    // 88200 for half a second, which is what 22050 frames of 4 bytes come to, so the whole sound
    // was handed over and not just its beginning.
    EXPECT_EQ(played.pcm.size(), 22050 * 4);
    ASSERT_TRUE(sound.playing());
    EXPECT_EQ(sound.playing()->file, logoSound());

    // A second click starts it again from its beginning.
    QTest::mouseClick(about.picLogo, Qt::LeftButton);
    // The events are played, stopped, played: the running sound is stopped before the new start,
    // so the two never overlap.
    ASSERT_EQ(sound.events().size(), 3);
    EXPECT_EQ(sound.events()[1].kind, RecordingSoundOutput::Kind::Stopped);
    EXPECT_EQ(sound.events()[2].kind, RecordingSoundOutput::Kind::Played);
    EXPECT_TRUE(prompt.shown().isEmpty());
}

TEST_F(AboutBoxSound, NoSoundFileOrAnEmptyOneGivesNeitherPointerNorSound) {
    // The first round leaves a file of no length and the second removes it; the box must treat
    // both as having no sound.
    for (const bool empty : {true, false}) {
        if (empty)
            writeFile(logoSound(), {});
        else
            QFile::remove(logoSound());
        frmAbout about(nullptr, services());
        about.show();
        EXPECT_NE(about.picLogo->cursor().shape(), Qt::PointingHandCursor) << empty;
        QTest::mouseClick(about.picLogo, Qt::LeftButton);
        EXPECT_TRUE(sound.events().isEmpty()) << empty;
    }
}

// No default sound and no message: the box goes on as if the logo had no sound.
TEST_F(AboutBoxSound, ASoundThatCannotBePlayedIsSilent) {
    struct Case {
        const char* name;
        bool garbled;
        bool device;
    };
    // One cause at a time: a bad file with a device present, then a good file without a device, so
    // each expected answer has a single reason.
    for (const Case& c : {Case{"garbled file", true, true}, Case{"no sound device", false, false}}) {
        if (c.garbled)
            writeFile(logoSound(), "RIFF and then nothing a sound could be made of");
        else
            writeWave(logoSound(), WaveSpec{});
        sound.setDevicePresent(c.device);
        sound.clear();
        frmAbout about(nullptr, services());
        about.show();
        // The pointer depends on there being a file with content, not on whether it can be played,
        // so it shows in both cases.
        EXPECT_EQ(about.picLogo->cursor().shape(), Qt::PointingHandCursor) << c.name;
        QTest::mouseClick(about.picLogo, Qt::LeftButton);
        // The recorder notes a failed start as an event too. Exactly one means that the box
        // neither tried again nor played something else instead.
        ASSERT_EQ(sound.events().size(), 1) << c.name;
        EXPECT_EQ(sound.events().first().answer, c.garbled ? SoundStart::Unplayable : SoundStart::NoDevice)
            << c.name;
        EXPECT_FALSE(sound.playing()) << c.name;
        EXPECT_TRUE(prompt.shown().isEmpty()) << c.name;
        EXPECT_TRUE(about.isVisible()) << c.name;
    }
}

TEST_F(AboutBoxSound, ClosingTheBoxByAnyMeansStopsItsSound) {
    struct Way {
        const char* name;
        std::function<void(frmAbout&)> leave;
    };
    // Each way out gets a box of its own. If only the OK button stopped the sound, the first round
    // would pass and the others fail.
    const Way ways[] = {
        {"OK", [](frmAbout& about) { QTest::mouseClick(about.cmdOK, Qt::LeftButton); }},
        {"Escape", [](frmAbout& about) { QTest::keyClick(&about, Qt::Key_Escape); }},
        {"close box", [](frmAbout& about) { about.close(); }},
    };
    for (const Way& way : ways) {
        // The recorder is shared by the rounds, so it is emptied to let the count of events below
        // start from nothing.
        sound.clear();
        frmAbout about(nullptr, services());
        about.show();
        QTest::mouseClick(about.picLogo, Qt::LeftButton);
        // Without this, a click that played nothing would make the check for silence after closing
        // pass for the wrong reason.
        ASSERT_TRUE(sound.playing()) << way.name;
        way.leave(about);
        EXPECT_FALSE(about.isVisible()) << way.name;
        EXPECT_FALSE(sound.playing()) << way.name;
        // Played and then stopped: closing stops the sound once, with no second stop.
        ASSERT_EQ(sound.events().size(), 2) << way.name;
        EXPECT_EQ(sound.events().last().kind, RecordingSoundOutput::Kind::Stopped) << way.name;
    }

    // Shown modally, as the menu shows it, and closed while the sound plays.
    sound.clear();
    frmAbout about(nullptr, services());
    whenShown<frmAbout>([this](frmAbout* shown) {
        ASSERT_NE(shown, nullptr);
        QTest::mouseClick(shown->picLogo, Qt::LeftButton);
        // Checked inside the modal loop, while the box is still open, so that the silence after
        // exec() can only come from the closing.
        EXPECT_TRUE(sound.playing());
        shown->close();
    });
    about.exec();
    EXPECT_FALSE(sound.playing());
    ASSERT_EQ(sound.events().size(), 2);
    EXPECT_EQ(sound.events().last().kind, RecordingSoundOutput::Kind::Stopped);
}

} // namespace
} // namespace cf::test
