#include "dialogs/about.h"
#include "dialogs/supportcontacts.h"
#include "dialogtestsupport.h"
#include "platform/helpers/systeminfo.h"
#include "platform/settings/registry.h"
#include "platform/versioninfo.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"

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

class AboutBox : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(program(), "#!/bin/sh\n");
        QFile file(program());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)),
                                     QFileDevice::FileModificationTime));
    }

    QString program() const { return home.file("bin/cartfeeder"); }

    AboutServices services() {
        AboutServices s;
        s.programFile = program();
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
    EXPECT_TRUE(version.contains("5:06:07")) << version.toStdString();
    EXPECT_FALSE(version.contains("UTC") || version.contains("GMT")) << version.toStdString();
    EXPECT_EQ(about.lblCopyright->text(), ProductInfo::LegalCopyright());
    EXPECT_FALSE(about.lblDisclaimer->text().isEmpty());
    EXPECT_EQ(about.lblSupportDesc->text(), "Support Website:");
    EXPECT_EQ(about.lblSupportEmailDesc->text(), "Support e-mail:");
    EXPECT_EQ(about.lblSupportWeb->text(), ProductInfo::SupportWebsite());
    EXPECT_EQ(about.lblSupportEmail->text(), ProductInfo::SupportEmail());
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
    QTest::mouseClick(about.lblSupportWeb, Qt::LeftButton);
    QTest::mouseClick(about.lblSupportEmail, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.first(), QUrl("https://help.station.example/desk"));
    EXPECT_EQ(opened.last().path(), "desk@station.example");

    // A setting that is no web page is not shown.
    Registry::writeString(RegistryHive::LocalMachine, kSupportSettingsKey, "SupportWebsite",
                          "file:///bin/sh");
    frmAbout second(nullptr, services());
    EXPECT_EQ(second.lblSupportWeb->text(), ProductInfo::SupportWebsite());
}

TEST_F(AboutBox, VersionHasNoBuildDateWithoutTheProgramFile) {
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
    EXPECT_EQ(QUrlQuery(mail).queryItemValue("subject", QUrl::FullyDecoded),
              "Cartfeeder " + about.lblVersion->text());
    EXPECT_TRUE(about.lblVersion->text().contains("Build Date"));

    QTest::mouseClick(about.lblSupportWeb, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last(), QUrl(ProductInfo::SupportWebsite()));
}

TEST_F(AboutBox, TakesTheLogoBesideTheProgramElseKeepsItsOwn) {
    {
        frmAbout about(nullptr, services());
        EXPECT_EQ(about.LogoFilename, "");
        EXPECT_FALSE(about.picLogo->pixmap().isNull());
    }
    QImage logo(120, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(home.file("bin/about.bmp"), "BMP"));
    {
        frmAbout about(nullptr, services());
        EXPECT_EQ(about.LogoFilename, home.file("bin/about.bmp"));
        EXPECT_EQ(about.picLogo->pixmap().size(), QSize(120, 40));
    }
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
    EXPECT_TRUE(shown.text.contains("Computer: " + SystemInfo::Instance().ComputerName()));
    EXPECT_TRUE(shown.text.contains("Kernel: " + SystemInfo::Instance().OSVersionEx().KernelVersion));
}

TEST_F(AboutBox, OkCloses) {
    frmAbout about(nullptr, services());
    whenShown<frmAbout>([](frmAbout* shown) {
        ASSERT_NE(shown, nullptr);
        QTest::mouseClick(shown->cmdOK, Qt::LeftButton);
    });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

} // namespace
} // namespace cf::test
