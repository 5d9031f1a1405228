/*
 * Checks the splash window from its logo file and texts to its icon row, name fade and use by the
 * start-up. Each fixture test gets an empty temporary program folder, so the logo search sees only
 * the bitmaps that the test writes. The window's parts are found by object name and compared by
 * text, picture and position in pixels. Separate tests cover the plain functions that name a
 * system, cut a service pack text and step a colour. The last test installs the window for the
 * start-up, lets it run through its stages and then shuts the tool down.
 */
#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/systeminfo.h"
#include "platform/settings/folders.h"
#include "platform/ui/applicationicon.h"
#include "platform/versioninfo.h"
#include "runtime/tools4common.h"
#include "support/casename.h"
#include "support/temphome.h"
#include "ui/splashwindow.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

// 720 twips at 15 twips to the pixel, as on a screen of 96 dots per inch, are 48 pixels.
constexpr int kShorterWithoutIcons = 720 / 15;

// The program lies in <temp>/bin, so the folder above it is the temporary folder itself.
class SplashWindow : public ::testing::Test {
protected:
    // Has to run before a splash window is made, since the logo is looked for in the folder set
    // here.
    void SetUp() override {
        ASSERT_TRUE(mRoot.isValid());
        ASSERT_TRUE(QDir().mkpath(program()));
        Folders::setBesideProgram(program());
    }
    // The folder setting is shared by the whole process and would otherwise still point into a
    // temporary folder that is deleted along with this fixture.
    void TearDown() override { Folders::setBesideProgram({}); }

    QString program() const { return mRoot.filePath("bin"); }
    QString above() const { return mRoot.path(); }

    // Writes a real BMP in one colour. The tests look at the file's name and size, so the colour
    // seldom matters.
    static void writeBitmap(const QString& path, QSize size, QColor colour = Qt::red) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path, "BMP")) << path.toStdString();
    }

    // A missing label is reported with its name and comes back as null. EXPECT is needed because
    // ASSERT cannot be used in a function that returns a value.
    static QLabel* label(const frmSplash& splash, const QString& name) {
        auto* found = splash.findChild<QLabel*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Icons and captions are numbered from 1, and the number is part of the object name, as in
    // imgIcon1.
    static QLabel* iconOf(const frmSplash& splash, int index) {
        return label(splash, QStringLiteral("imgIcon%1").arg(index));
    }
    static QLabel* captionOf(const frmSplash& splash, int index) {
        return label(splash, QStringLiteral("lblIconDescription%1").arg(index));
    }
    // Turned into an image because images compare by content, which pixmaps do not offer.
    static QImage pictureOf(const frmSplash& splash, int index) {
        return iconOf(splash, index)->pixmap().toImage();
    }

    QTemporaryDir mRoot;
};

// --- Logo --------------------------------------------------------------------------------------------------

TEST_F(SplashWindow, WithoutALogoFileTheDesignLogoShows) {
    frmSplash splash;
    EXPECT_TRUE(splash.LogoFilename.isEmpty());
    QLabel* logo = label(splash, "imgLogo");
    EXPECT_FALSE(logo->pixmap().isNull());
    EXPECT_EQ(logo->size(), logo->pixmap().size());
}

TEST_F(SplashWindow, TheLogoFileIsTheFirstThatExists) {
    const QString exe = GeneralFunctions::Instance().App().EXEName;
    // From most to least preferred: the program's own name, then tools.bmp, then logo.bmp, and
    // after these the last two again in the folder above.
    const QStringList order{program() + "/" + exe + ".bmp", program() + "/tools.bmp", program() + "/logo.bmp",
                            above() + "/tools.bmp", above() + "/logo.bmp"};
    // Laid from the last to the first, each one must then be preferred to all laid before it.
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        writeBitmap(order[i], QSize(8, 8));
        EXPECT_EQ(FindSplashLogoFile(), order[i]);
    }
}

TEST_F(SplashWindow, ALogoFileIsShownAndPlacedTwoThirdsAcross) {
    writeBitmap(program() + "/logo.bmp", QSize(300, 100));
    frmSplash splash;
    EXPECT_EQ(splash.LogoFilename, program() + "/logo.bmp");
    QLabel* logo = label(splash, "imgLogo");
    EXPECT_EQ(logo->size(), QSize(300, 100));
    // Two thirds of the free width lie to the left of the logo. In a window 600 wide, a logo of
    // 300 would start at 2 * 300 / 3 = 200.
    EXPECT_EQ(logo->x(), 2 * (splash.width() - 300) / 3);

    QLabel* name = label(splash, "lblProductName");
    EXPECT_EQ(name->text(), "Cartfeeder");
    EXPECT_EQ(name->x(), 8);
    // The name stands on the same bottom line as the logo, whatever the logo's height.
    EXPECT_EQ(name->y() + name->height(), logo->y() + logo->height());
    // The name starts at 8 and ends 117 pixels short of the logo's right edge, so its width
    // follows the logo's place.
    EXPECT_EQ(name->width(), logo->x() + 300 - 117 - 8);
}

TEST_F(SplashWindow, ALogoFileThatCannotBeReadKeepsTheDesignLogo) {
    writeFile(program() + "/tools.bmp", "BM this is no picture");
    const QSize design = frmSplash().findChild<QLabel*>("imgLogo")->size();
    frmSplash splash;
    // The search goes by existence alone, so the unreadable file is still the one named; only the
    // picture falls back.
    EXPECT_EQ(splash.LogoFilename, program() + "/tools.bmp");
    EXPECT_EQ(label(splash, "imgLogo")->size(), design);
}

// --- Texts -------------------------------------------------------------------------------------------------

TEST_F(SplashWindow, ShowsTheVersionInformationAndTheSystem) {
    frmSplash splash;
    const ProgramVersionInfo& version = programVersionInfo();
    EXPECT_EQ(label(splash, "lblVersion")->text(),
              QStringLiteral("Version %1.%2.%3").arg(version.Major).arg(version.Minor).arg(version.Revision));
    QLabel* company = label(splash, "lblCompany");
    // The blank at the end belongs to the caption, and the panel around it ends 8 pixels after the
    // label.
    EXPECT_EQ(company->text(), version.CompanyName + " ");
    EXPECT_EQ(splash.findChild<QWidget*>("picCompany")->width(), company->x() + company->width() + 8);
    EXPECT_EQ(label(splash, "lblCopyright")->text(), version.LegalCopyright);

    const OSVersionInfo system = SystemInfo::Instance().OSVersionEx();
    // A system that does not give its product name leaves the caption at "Platform".
    const QString expected = system.ProductName.isEmpty() ? QStringLiteral("Platform") : system.ProductName;
    EXPECT_EQ(label(splash, "lblPlatform")->text(), expected);
    EXPECT_EQ(label(splash, "lblPlatformSP")->text(), "");
    EXPECT_EQ(label(splash, "lblStatus")->text(), "Loading");
}

TEST_F(SplashWindow, SetCurrentActionSetsTheStatusLine) {
    frmSplash splash;
    splash.Show();
    splash.SetCurrentAction("Creating Audio Settings Interface");
    EXPECT_EQ(label(splash, "lblStatus")->text(), "Creating Audio Settings Interface");
    // Names from outside are never read as markup.
    splash.SetCurrentAction("<b>Profile</b>");
    // With Qt's automatic format the label would take the tags for rich text and show the name in
    // bold. Plain text shows them as they are.
    EXPECT_EQ(label(splash, "lblStatus")->textFormat(), Qt::PlainText);
}

// The numbers a Windows system reports and the name expected for them; an empty name means the
// table has no entry.
struct VersionCase {
    int platform, major, minor, productType;
    const char* name;
};

// Lets GoogleTest print a case in readable form. It is found through the argument's namespace, so
// it has to stay beside VersionCase.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.platform << "/" << c.major << "." << c.minor << "/" << c.productType;
}

class WindowsVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(WindowsVersion, IsNamedByTheTable) {
    OSVersionInfo version;
    version.PlatformId = GetParam().platform;
    version.MajorVersion = GetParam().major;
    version.MinorVersion = GetParam().minor;
    version.ProductType = GetParam().productType;
    EXPECT_EQ(WindowsVersionName(version), QString::fromLatin1(GetParam().name));
}

// The product type matters only from version 6 on: 6.1 is Windows 7 for type 1 but Windows Server
// 2008 R2 for type 2, while 5.2 with type 3 is still Windows XP/2003. Versions between or beyond
// the entries, such as 4.90, 6.3 and 10.0, get no name.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsVersion,
    ::testing::Values(VersionCase{1, 4, 0, 1, "Windows 95"}, VersionCase{1, 4, 10, 1, "Windows 98"},
                      VersionCase{1, 4, 90, 1, ""}, VersionCase{2, 3, 51, 1, "Windows NT v3.51"},
                      VersionCase{2, 4, 0, 2, "Windows NT v4"}, VersionCase{2, 5, 0, 1, "Windows 2000"},
                      VersionCase{2, 5, 1, 1, "Windows XP/2003"}, VersionCase{2, 5, 2, 3, "Windows XP/2003"},
                      VersionCase{2, 6, 0, 1, "Windows Vista"},
                      VersionCase{2, 6, 0, 3, "Windows Server 2008"}, VersionCase{2, 6, 1, 1, "Windows 7"},
                      VersionCase{2, 6, 1, 2, "Windows Server 2008 R2"}, VersionCase{2, 6, 2, 1, "Windows 8"},
                      VersionCase{2, 6, 2, 3, "Windows Server 8"}, VersionCase{2, 6, 3, 1, ""},
                      VersionCase{2, 10, 0, 1, ""}, VersionCase{2, 0, 0, 1, ""}, VersionCase{3, 5, 0, 1, ""}),
    cf::test::PrintedName());

TEST(PlatformCaption, NamesWindowsElseTheSystemsProduct) {
    OSVersionInfo linux;
    linux.ProductName = "Debian GNU/Linux 12 (bookworm)";
    EXPECT_EQ(PlatformCaption(linux), "Debian GNU/Linux 12 (bookworm)");
    // The copy still carries the Linux product name, so the result shows that a version found in
    // the Windows table wins over it.
    OSVersionInfo windows = linux;
    windows.MajorVersion = 6;
    windows.MinorVersion = 1;
    EXPECT_EQ(PlatformCaption(windows), "Windows 7");
    EXPECT_EQ(PlatformCaption(OSVersionInfo{}), "");
}

TEST(ServicePackCaption, CutsAtTheNulThenAtTheComma) {
    // Added as a character of its own, because a QString built from a C string ends at the first
    // NUL.
    const QChar nul(0);
    // Cutting at the NUL leaves "Service Pack 3, v.5512", and cutting at the comma leaves "Service
    // Pack 3".
    EXPECT_EQ(ServicePackCaption(QString("Service Pack 3, v.5512") + nul + "junk"), "Service Pack 3");
    EXPECT_EQ(ServicePackCaption(QString("Service Pack 2") + nul + nul), "Service Pack 2");
    EXPECT_EQ(ServicePackCaption(QString(nul) + "Service Pack 1"), "");
    EXPECT_EQ(ServicePackCaption(""), "");
    // A text without a NUL gives nothing at all, not the whole text.
    EXPECT_EQ(ServicePackCaption("Service Pack 1"), "");
}

// --- Icons -------------------------------------------------------------------------------------------------

TEST_F(SplashWindow, IconsStandInARowOfEqualSlotsWithCaptionsBelow) {
    frmSplash splash;
    splash.NumberIcons(3);
    ASSERT_EQ(splash.NumberIcons(), 3);
    // The row leaves 4 pixels free at the left edge, and the rest of the width is shared out in
    // rounded slots.
    const int slot = qRound((splash.width() - 8) / 3.0);
    for (int i = 1; i <= 3; ++i) {
        QLabel* icon = iconOf(splash, i);
        QLabel* caption = captionOf(splash, i);
        EXPECT_FALSE(icon->isHidden());
        EXPECT_FALSE(caption->isHidden());
        // Each icon is centred in its slot. With slots of 100 and an icon 32 wide, the second
        // would start at 100 + 4 + 34 = 138.
        EXPECT_EQ(icon->x(), (i - 1) * slot + 4 + (slot - icon->width()) / 2) << i;
        EXPECT_EQ(caption->width(), slot - 4);
        // Captions are centred under their icons, 90 twips off the bottom, 480 twips below the icon's top.
        EXPECT_LE(std::abs((caption->x() + caption->width() / 2) - (icon->x() + icon->width() / 2)), 1);
        // In pixels, the 90 twips are 6 and the 480 twips are 32. The centres above may differ by
        // 1 because halving odd widths rounds.
        EXPECT_EQ(caption->y() + caption->height(), splash.height() - 6);
        EXPECT_EQ(caption->y() - icon->y(), 32);
    }
    EXPECT_EQ(splash.findChild<QLabel*>("imgIcon4"), nullptr);
}

TEST_F(SplashWindow, FewerIconsHideTheRestWithoutDestroyingThem) {
    frmSplash splash;
    splash.NumberIcons(3);
    for (int i = 1; i <= 3; ++i)
        splash.SetIconInfo(i, "security", QStringLiteral("Stage %1").arg(i));
    // Kept to show that the third icon returns to the same place when it is shown again.
    const int thirdX = iconOf(splash, 3)->x();

    splash.NumberIcons(2);
    // The label must still exist, since a later, larger number shows it again. Its picture is
    // gone, however, and has to be set anew.
    ASSERT_NE(splash.findChild<QLabel*>("imgIcon3"), nullptr);
    EXPECT_TRUE(iconOf(splash, 3)->isHidden());
    EXPECT_TRUE(captionOf(splash, 3)->isHidden());
    EXPECT_TRUE(iconOf(splash, 3)->pixmap().isNull());
    EXPECT_FALSE(iconOf(splash, 2)->pixmap().isNull());

    splash.NumberIcons(3);
    EXPECT_FALSE(iconOf(splash, 3)->isHidden());
    EXPECT_TRUE(iconOf(splash, 3)->pixmap().isNull());
    EXPECT_EQ(iconOf(splash, 3)->x(), thirdX);
    splash.SetIconInfo(3, "securityon", "User Security");
    EXPECT_FALSE(iconOf(splash, 3)->pixmap().isNull());
}

TEST_F(SplashWindow, NoIconsMakeTheWindow720TwipsShorter) {
    frmSplash splash;
    // A new window has no icons yet, so this is the shorter height, and both ways of changing the
    // number are measured against it.
    const int without = splash.height();
    splash.NumberIcons(2);
    EXPECT_EQ(splash.height() - without, kShorterWithoutIcons);
    splash.NumberIcons(0);
    EXPECT_EQ(splash.height(), without);
    EXPECT_EQ(splash.NumberIcons(), 0);
}

TEST_F(SplashWindow, NoIconsClearPicturesAndCaptions) {
    frmSplash splash;
    splash.NumberIcons(2);
    splash.SetIconInfo(1, "local", "Local Settings");
    splash.NumberIcons(0);
    // The label can still be found after the icons are taken away, so the test can look at what it
    // holds: no picture and no caption text.
    EXPECT_TRUE(iconOf(splash, 1)->isHidden());
    EXPECT_TRUE(iconOf(splash, 1)->pixmap().isNull());
    EXPECT_EQ(captionOf(splash, 1)->text(), "");
}

TEST_F(SplashWindow, SetIconInfoGivesThePictureOfTheKeyAndTheCaption) {
    frmSplash splash;
    splash.NumberIcons(3);
    splash.SetIconInfo(1, "local", "Local Settings");
    splash.SetIconInfo(2, "playout", "Audio Systems");
    splash.SetIconInfo(3, "security", "User Security");
    EXPECT_EQ(captionOf(splash, 2)->text(), "Audio Systems");
    EXPECT_EQ(splash.LastIconChangedIndex(), 3);
    // Kept for comparison with the same slot after its key changes from "local" to "localon".
    const QImage plain = pictureOf(splash, 1);
    EXPECT_FALSE(plain.isNull());

    // The lit picture differs from the plain one.
    splash.SetIconInfo(1, "localon", "Local Settings");
    EXPECT_NE(pictureOf(splash, 1), plain);
    EXPECT_EQ(splash.LastIconChangedIndex(), 1);
}

TEST_F(SplashWindow, EveryImageKeyHasItsOwnPicture) {
    frmSplash splash;
    const QStringList keys = frmSplash::ImageKeys();
    ASSERT_EQ(keys.size(), 10);
    // All keys go through one slot in turn. A key without a picture would leave the previous one
    // standing, and the comparison with those already seen would catch it.
    splash.NumberIcons(1);
    QList<QImage> seen;
    for (const QString& key : keys) {
        splash.SetIconInfo(1, key, key);
        const QImage picture = pictureOf(splash, 1);
        EXPECT_FALSE(picture.isNull()) << key.toStdString();
        EXPECT_FALSE(seen.contains(picture)) << key.toStdString();
        seen << picture;
    }
}

TEST_F(SplashWindow, AnUnknownKeyKeepsThePictureButSetsTheCaption) {
    frmSplash splash;
    splash.NumberIcons(2);
    splash.SetIconInfo(2, "playout", "Audio Systems");
    const QImage before = pictureOf(splash, 2);
    // Moves the last changed number to 1, so that the 2 found at the end must come from the call
    // with the unknown key.
    splash.SetIconInfo(1, "local", "Local Settings");
    splash.SetIconInfo(2, "no such key", "Something Else");
    EXPECT_EQ(pictureOf(splash, 2), before);
    EXPECT_EQ(captionOf(splash, 2)->text(), "Something Else");
    EXPECT_EQ(splash.LastIconChangedIndex(), 2);
}

// A stage whose picture is missing still shows a picture above its caption: the tool's own icon.
TEST_F(SplashWindow, AStageWithoutAPictureShowsTheToolsIcon) {
    frmSplash splash;
    splash.NumberIcons(3);
    splash.SetIconInfo(3, "no such key", "Extras");
    // Unlike a slot that already has a picture, this one is empty, so the unknown key brings up
    // the application's icon at the label's size.
    const QImage shown = pictureOf(splash, 3);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown, ApplicationIcon().pixmap(iconOf(splash, 3)->size()).toImage());
    EXPECT_EQ(captionOf(splash, 3)->text(), "Extras");
}

// The name is never left white on the white window: closing finishes the fade.
TEST_F(SplashWindow, TheNameHasItsFinalColourWhenTheSplashCloses) {
    frmSplash splash;
    splash.Show();
    // The test does not run the event loop itself between showing and closing, so Unload must
    // finish a fade that is still under way.
    splash.SetCurrentAction("Loading Settings...");
    splash.Unload();
    EXPECT_TRUE(splash.ProductNameFaded());
    EXPECT_EQ(label(splash, "lblProductName")->palette().color(QPalette::WindowText),
              QColor(0x2B, 0x2B, 0x2B));
}

TEST_F(SplashWindow, AnIconNumberOutsideTheIconsIsIgnored) {
    frmSplash splash;
    splash.NumberIcons(2);
    splash.SetIconInfo(1, "local", "Local Settings");
    // With two icons the valid numbers are 1 and 2, so these lie just below, just above and under
    // zero. None may change the last number or create a label.
    for (qint16 index : {qint16(0), qint16(3), qint16(-1)}) {
        splash.SetIconInfo(index, "security", "User Security");
        EXPECT_EQ(splash.LastIconChangedIndex(), 1) << index;
    }
    EXPECT_EQ(splash.findChild<QLabel*>("imgIcon3"), nullptr);
}

TEST_F(SplashWindow, UnloadClearsTheIconsAndHides) {
    frmSplash splash;
    splash.NumberIcons(3);
    splash.SetIconInfo(2, "playout", "Audio Systems");
    splash.Show();
    EXPECT_TRUE(splash.isVisible());
    splash.Unload();
    EXPECT_FALSE(splash.isVisible());
    // Unload also resets the count and the last changed number, so a window shown again starts
    // without icons.
    EXPECT_EQ(splash.NumberIcons(), 0);
    EXPECT_EQ(splash.LastIconChangedIndex(), 0);
    EXPECT_TRUE(iconOf(splash, 2)->pixmap().isNull());
    // Unloading a window that is already hidden has to leave it hidden.
    splash.Unload();
    EXPECT_FALSE(splash.isVisible());
}

// --- Fade --------------------------------------------------------------------------------------------------

TEST(FadeColourStep, FromWhiteTakes43RoundsDownTo2B2B2B) {
    quint32 colour = 0xFFFFFF;
    int rounds = 0;
    // The step returns true as long as it changed something, so the call that finds the final
    // colour is not counted.
    while (FadeColourStep(colour))
        ++rounds;
    // From 255 down to 43 there are 212 to go, which fits steps of 5: 42 rounds take 210 and the
    // last takes the remaining 2.
    EXPECT_EQ(rounds, 43);
    EXPECT_EQ(colour, 0x2B2B2Bu);
}

TEST(FadeColourStep, PartsAtOrBelowTheFloorStay) {
    quint32 colour = 0x2E0010; // blue 46, green 0, red 16
    EXPECT_TRUE(FadeColourStep(colour));
    // Blue stops at the floor of 43 instead of passing it, while green and red, already below, are
    // not raised to it.
    EXPECT_EQ(colour, 0x2B0010u);
    EXPECT_FALSE(FadeColourStep(colour));
    EXPECT_EQ(colour, 0x2B0010u);
}

TEST_F(SplashWindow, TheProductNameFadesInOnceWhenShown) {
    frmSplash splash;
    QLabel* name = label(splash, "lblProductName");
    // The name starts white, the same as the window behind it, so it cannot be seen before the
    // fade.
    EXPECT_EQ(name->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_FALSE(splash.ProductNameFaded());

    splash.Show();
    // Gives the window a turn of the event loop, so that what Show set going can run before the
    // colour is read.
    QApplication::processEvents();
    EXPECT_TRUE(splash.ProductNameFaded());
    EXPECT_EQ(name->palette().color(QPalette::WindowText), QColor(0x2B, 0x2B, 0x2B));

    // Activated again, the name keeps whatever colour it has.
    QPalette white = name->palette();
    // White is put back by hand, because a second fade from the final colour would change nothing
    // and could not be noticed.
    white.setColor(QPalette::WindowText, Qt::white);
    name->setPalette(white);
    splash.Unload();
    splash.Show();
    QApplication::processEvents();
    EXPECT_EQ(name->palette().color(QPalette::WindowText), QColor(Qt::white));
}

// --- Loading through the start-up's interface --------------------------------------------------------------

// The start-up loads the installed splash window and drives it through its stages.
TEST_F(SplashWindow, TheStartUpDrivesTheInstalledWindow) {
    TempHome home;
    // Has to come before InitialiseTool, which creates its splash window through what is installed
    // here.
    installSplashWindow();
    ASSERT_TRUE(InitialiseTool("Cartfeeder", ToolOptionDirectory | ToolOptionProfile, true, "Default", true));
    // The factory is shared by the whole process, so it is taken out again and later tests start
    // without a splash window.
    setSplashFactory({});

    // The start-up knows the window only through its interface; the cast gives access to its
    // labels and also proves that it is the installed kind.
    auto* window = dynamic_cast<frmSplash*>(cf::Splash());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->ProductNameFaded());
    EXPECT_EQ(window->NumberIcons(), 3);
    EXPECT_EQ(captionOf(*window, 1)->text(), "Local Settings");
    EXPECT_EQ(captionOf(*window, 2)->text(), "Audio Systems");
    EXPECT_EQ(captionOf(*window, 3)->text(), "User Security");
    for (int i = 1; i <= 3; ++i)
        EXPECT_FALSE(pictureOf(*window, i).isNull()) << i;
    EXPECT_EQ(label(*window, "lblStatus")->text(), "Finished Initialising Tool");

    // Ends the splash window as well, so the pointer above must not be used from here on.
    TerminateTool();
    EXPECT_EQ(Splash(), nullptr);
    ResetToolForTests();
}

} // namespace
} // namespace cf::test
