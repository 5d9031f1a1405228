/*
 * Draws and runs the start-up window: logo, product name, version texts, status line and a row of
 * stage icons. The constructor builds the labels and ends in Form_Load, which takes a logo file if
 * there is one and lays the rest out around it. NumberIcons must make the row before SetIconInfo
 * can fill a place in it. The product name fades from white to dark grey on a timer, and
 * SetCurrentAction and Unload make up for rounds that the event loop did not deliver.
 */
#include "ui/splashwindow.h"

#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/settings/folders.h"
#include "platform/ui/applicationicon.h"
#include "platform/ui/twips.h"
#include "platform/ui/windowing.h"
#include "platform/versioninfo.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace cf {

namespace {

// Layout constants are in twips, as the window was designed.
constexpr int px(int twips) {
    return twipsToPixels(twips);
}

constexpr int kInnerWidth = 7800;
constexpr int kLogoTop = 240;
constexpr int kMargin = 120;
constexpr int kProductNameRightGap = 1755;
// The two heights differ by 720 twips, which is one icon (480) plus its caption (240).
constexpr int kHeightBelowLogoWithIcons = 1720;
constexpr int kHeightBelowLogoWithoutIcons = 1000;
constexpr int kIconSize = 480;
constexpr int kCaptionHeight = 240;
constexpr int kIconRowInset = 60;
constexpr int kCaptionBottomGap = 90;
constexpr int kLeftColumnWidth = 2160;

// Both fade colours are greys with three equal parts, so they read the same in whichever order
// red, green and blue are packed.
constexpr quint32 kWhite = 0xFFFFFF;
constexpr quint32 kFadeFloor = 0x2B2B2B;
// Each part falls from 255 to 43, a way of 212: 42 steps of 5 reach 45 and the 43rd is cut short
// at 43. One more round finds nothing to change and ends the fade, so it takes 44 rounds, or about
// 440 ms.
constexpr int kFadeStep = 5;
constexpr std::chrono::milliseconds kFadeRound{10};

const QString kFontFamily = QStringLiteral("Tahoma");

QFont tahoma(int points, bool bold = false) {
    QFont font(kFontFamily, points);
    font.setBold(bold);
    return font;
}

QLabel* plainLabel(QWidget* parent, const QString& name, const QString& caption = {}) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    // Captions come from version data and callers; as plain text, a character such as < is shown
    // and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(tahoma(8));
    return label;
}

QColor colourOf(quint32 ole) {
    const GeneralFunctions& general = GeneralFunctions::Instance();
    return QColor(general.RedOf(ole), general.GreenOf(ole), general.BlueOf(ole));
}

quint32 oleOf(const QColor& colour) {
    return GeneralFunctions::Instance().RGB(colour.red(), colour.green(), colour.blue());
}

// --- Pictures ----------------------------------------------------------------------------------------------

// The design-time logo: a cart with a feed arrow, drawn in the top right so that the product name can
// stand over the white lower left.
QPixmap designLogo() {
    QPixmap logo(280, 120);
    logo.fill(Qt::white);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);

    // The details of the cart are placed relative to this rectangle, so changing it moves them
    // along; the arrow further down has fixed coordinates and must be moved separately.
    const QRectF cart(166, 8, 106, 72);
    QLinearGradient body(cart.topLeft(), cart.bottomRight());
    body.setColorAt(0, QColor(0x1F, 0x4E, 0x8C));
    body.setColorAt(1, QColor(0x12, 0x8C, 0x8C));
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawRoundedRect(cart, 10, 10);

    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(cart.left() + 12, cart.top() + 9, cart.width() - 24, 20), 4, 4);
    painter.setBrush(QColor(0x0B, 0x2A, 0x4A));
    painter.drawRoundedRect(QRectF(cart.left() + 22, cart.top() + 38, cart.width() - 44, 24), 12, 12);
    painter.setBrush(Qt::white);
    // Both reels lie 36 in from the sides and 50 down, which is the middle of the dark slot: it
    // starts at 38 and is 24 high.
    painter.drawEllipse(QPointF(cart.left() + 36, cart.top() + 50), 7, 7);
    painter.drawEllipse(QPointF(cart.right() - 36, cart.top() + 50), 7, 7);

    QPen arrow(QColor(0xE0, 0x8A, 0x1E), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(arrow);
    painter.drawLine(QPointF(96, 44), QPointF(150, 44));
    // A polyline is left open and not filled, so the white brush that is still set does not show
    // in the arrow head.
    painter.drawPolyline(QPolygonF{QPointF(138, 32), QPointF(152, 44), QPointF(138, 56)});
    return logo;
}

// The icons: each stage's glyph in grey, and lit in its colour once the stage is done.
using GlyphPainter = void (*)(QPainter&);

// The glyph functions draw on a grid of 32 by 32 units and set neither pen nor brush; icon does
// both and scales the grid to the real size.
void paintLocal(QPainter& p) {
    p.drawRoundedRect(QRectF(4, 5, 24, 16), 2, 2);
    p.drawLine(QPointF(16, 21), QPointF(16, 26));
    p.drawLine(QPointF(10, 27), QPointF(22, 27));
}

void paintPlayout(QPainter& p) {
    p.drawPolygon(QPolygonF{QPointF(4, 12), QPointF(10, 12), QPointF(17, 6), QPointF(17, 26), QPointF(10, 20),
                            QPointF(4, 20)});
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: from -60
    // degrees over 120 degrees gives a sound wave that bulges to the right.
    p.drawArc(QRectF(15, 10, 8, 12), -60 * 16, 120 * 16);
    p.drawArc(QRectF(14, 6, 14, 20), -60 * 16, 120 * 16);
}

void paintSecurity(QPainter& p) {
    p.drawRoundedRect(QRectF(7, 14, 18, 13), 2, 2);
    // The upper half of an ellipse whose middle lies at y = 12; the two short lines carry its ends
    // down to the lock's body at 14.
    p.drawArc(QRectF(10, 4, 12, 16), 0, 180 * 16);
    p.drawLine(QPointF(10, 12), QPointF(10, 14));
    p.drawLine(QPointF(22, 12), QPointF(22, 14));
}

void paintValidate(QPainter& p) {
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.drawPolyline(QPolygonF{QPointF(10, 16), QPointF(14, 21), QPointF(22, 11)});
}

void paintOpenDatabase(QPainter& p) {
    p.drawEllipse(QRectF(6, 4, 20, 7));
    p.drawLine(QPointF(6, 7.5), QPointF(6, 24.5));
    p.drawLine(QPointF(26, 7.5), QPointF(26, 24.5));
    // The lower half of an ellipse. Its middle lies at 21 + 3.5 = 24.5, just where the side lines
    // end, so the outline closes.
    p.drawArc(QRectF(6, 21, 20, 7), 180 * 16, 180 * 16);
    p.drawArc(QRectF(6, 13, 20, 7), 180 * 16, 180 * 16);
}

QPixmap icon(GlyphPainter glyph, const QColor& colour, bool lit) {
    const int size = px(kIconSize);
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the coordinates are grid units, and the pen's width of 2.2 grows with the icon
    // as well.
    painter.scale(size / 32.0, size / 32.0);
    if (lit) {
        painter.setPen(Qt::NoPen);
        // A faint disc in the stage's own colour, with an opacity of 40 out of 255, lies behind
        // the glyph of a finished stage.
        painter.setBrush(QColor(colour.red(), colour.green(), colour.blue(), 40));
        painter.drawEllipse(QRectF(0, 0, 32, 32));
    }
    painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The brush must be taken away again, or the disc's colour would also fill the closed shapes
    // of a lit glyph.
    painter.setBrush(Qt::NoBrush);
    glyph(painter);
    return picture;
}

QMap<QString, QPixmap> makeImageList() {
    struct Stage {
        const char* key;
        GlyphPainter glyph;
        QColor lit;
    };
    const Stage stages[] = {
        {"local", paintLocal, QColor(0x1F, 0x6F, 0xC8)},
        {"playout", paintPlayout, QColor(0x12, 0x8C, 0x5A)},
        {"security", paintSecurity, QColor(0xC8, 0x7A, 0x12)},
        {"validate", paintValidate, QColor(0x2E, 0x9D, 0x3A)},
        {"opendatabase", paintOpenDatabase, QColor(0x7A, 0x3D, 0xB8)},
    };
    const QColor plain(0x9A, 0x9A, 0x9A);
    QMap<QString, QPixmap> list;
    for (const Stage& stage : stages) {
        const QString key = QString::fromLatin1(stage.key);
        list.insert(key, icon(stage.glyph, plain, false));
        // The lit picture has the plain key with "on" added, so "local" becomes "localon".
        // ImageKeys lists these names by hand, so a new stage has to be entered there too.
        list.insert(key + QStringLiteral("on"), icon(stage.glyph, stage.lit, true));
    }
    return list;
}

} // namespace

// --- Free helpers ------------------------------------------------------------------------------------------

QString FindSplashLogoFile() {
    const FileFunctions& files = FileFunctions::Instance();
    const QString program = Folders::besideProgram();
    const QString above = files.ParentFolder(program);
    const QStringList candidates{
        program + QLatin1Char('/') + GeneralFunctions::Instance().App().EXEName + QStringLiteral(".bmp"),
        program + QStringLiteral("/tools.bmp"),
        program + QStringLiteral("/logo.bmp"),
        above + QStringLiteral("/tools.bmp"),
        above + QStringLiteral("/logo.bmp"),
    };
    // The first file that exists wins: the program's own name comes before the general names, and
    // the program's folder before the one above. With none found the result is empty and Form_Load
    // keeps the drawn logo.
    for (const QString& candidate : candidates) {
        if (files.FileExists(candidate))
            return candidate;
    }
    return {};
}

QString WindowsVersionName(const OSVersionInfo& version) {
    constexpr int kWindows95Family = 1;
    constexpr int kNtFamily = 2;
    constexpr int kWorkstation = 1;
    const bool workstation = version.ProductType == kWorkstation;
    // In this family only the minor number is looked at: 0 and 10 have names, and any other gives
    // an empty text.
    if (version.PlatformId == kWindows95Family) {
        if (version.MinorVersion == 0)
            return QStringLiteral("Windows 95");
        if (version.MinorVersion == 10)
            return QStringLiteral("Windows 98");
        return {};
    }
    if (version.PlatformId != kNtFamily)
        return {};
    switch (version.MajorVersion) {
    case 3:
        // The minor number is appended as it stands, so 3 and 51 give "Windows NT v3.51".
        return QStringLiteral("Windows NT v3.") + QString::number(version.MinorVersion);
    case 4:
        return QStringLiteral("Windows NT v4");
    case 5:
        return version.MinorVersion == 0 ? QStringLiteral("Windows 2000") : QStringLiteral("Windows XP/2003");
    case 6:
        // Versions 6.0 to 6.2 have one name for a workstation and another for any other product
        // type. Later ones, such as 6.3 or 10.0, get an empty text here, and PlatformCaption then
        // shows the system's own product name.
        switch (version.MinorVersion) {
        case 0:
            return workstation ? QStringLiteral("Windows Vista") : QStringLiteral("Windows Server 2008");
        case 1:
            return workstation ? QStringLiteral("Windows 7") : QStringLiteral("Windows Server 2008 R2");
        case 2:
            return workstation ? QStringLiteral("Windows 8") : QStringLiteral("Windows Server 8");
        default:
            return {};
        }
    default:
        return {};
    }
}

QString PlatformCaption(const OSVersionInfo& version) {
    const QString windows = WindowsVersionName(version);
    return windows.isEmpty() ? version.ProductName : windows;
}

QString ServicePackCaption(const QString& servicePack) {
    // The text counts only up to its first NUL; one that has no NUL or begins with it gives an
    // empty caption. What follows a comma is dropped too, so "Service Pack 1, v.178" with its
    // closing NUL becomes "Service Pack 1".
    const qsizetype nul = servicePack.indexOf(QChar(0));
    if (nul <= 0)
        return {};
    const QString text = servicePack.left(nul);
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    return comma < 0 ? text : text.left(comma);
}

bool FadeColourStep(quint32& colour) {
    const GeneralFunctions& general = GeneralFunctions::Instance();
    int parts[3];
    general.SplitRGB(colour, parts[0], parts[1], parts[2]);
    const int floors[3] = {general.RedOf(kFadeFloor), general.GreenOf(kFadeFloor),
                           general.BlueOf(kFadeFloor)};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        if (parts[i] > floors[i]) {
            // A part never goes below its floor: 48 becomes 43, and so does 45, although 45 - 5 is
            // 40.
            parts[i] = general.Max(floors[i], parts[i] - kFadeStep);
            changed = true;
        }
    }
    if (changed)
        colour = general.RGB(parts[0], parts[1], parts[2]);
    // False means that all three parts had already reached the floor and colour was left alone;
    // FadeRound takes this as the end of the fade.
    return changed;
}

void installSplashWindow() {
    // Only a factory is handed over: each call of it makes a new window that belongs to the
    // caller.
    setSplashFactory([] { return std::make_unique<frmSplash>(); });
}

// --- The window --------------------------------------------------------------------------------------------

frmSplash::frmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), LogoFilename(FindSplashLogoFile()),
      imgLogo(new QLabel(this)), lblProductName(plainLabel(this, QStringLiteral("lblProductName"))),
      lblVersion(plainLabel(this, QStringLiteral("lblVersion"))), picCompany(new QWidget(this)),
      lblCompany(plainLabel(picCompany, QStringLiteral("lblCompany"))),
      lblCopyright(plainLabel(this, QStringLiteral("lblCopyright"))),
      lblPlatform(plainLabel(this, QStringLiteral("lblPlatform"), QStringLiteral("Platform"))),
      lblPlatformSP(plainLabel(this, QStringLiteral("lblPlatformSP"), QStringLiteral("Service Pack"))),
      lblStatus(plainLabel(this, QStringLiteral("lblStatus"), QStringLiteral("Loading"))),
      imgIconList(makeImageList()) {
    setObjectName(QStringLiteral("frmSplash"));
    mFadeTimer.setInterval(kFadeRound);
    connect(&mFadeTimer, &QTimer::timeout, this, &frmSplash::FadeRound);
    setWindowTitle(programVersionInfo().ProductName);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    background.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(background);
    setAutoFillBackground(true);

    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(designLogo());
    imgLogo->resize(imgLogo->pixmap().size());
    lblProductName->setFont(tahoma(22, true));
    lblProductName->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // The height is fixed here because layOutHeader reads it to set the name's lower edge level
    // with the logo's.
    lblProductName->resize(lblProductName->width(), QFontMetrics(lblProductName->font()).height());

    lblVersion->setGeometry(px(kMargin), px(kLogoTop), px(kLeftColumnWidth), px(kCaptionHeight));
    picCompany->setObjectName(QStringLiteral("picCompany"));
    picCompany->setAutoFillBackground(true);
    QPalette band = picCompany->palette();
    band.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    // lblCompany is a child of this band and takes its white text colour from the band's palette.
    band.setColor(QPalette::WindowText, Qt::white);
    picCompany->setPalette(band);
    lblCompany->setFont(tahoma(8, true));
    lblCompany->move(px(60), px(30));
    picCompany->setGeometry(px(kMargin), px(kLogoTop + 360), px(kLeftColumnWidth), px(300));
    lblCopyright->setWordWrap(true);
    lblCopyright->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblCopyright->setGeometry(px(kMargin), px(kLogoTop + 780), px(kLeftColumnWidth), px(480));

    // Place 0 of both lists holds a hidden template from which ensureIcon copies size and
    // alignment. The visible places therefore start at 1, which is also how SetIconInfo counts
    // them.
    auto* iconTemplate = new QLabel(this);
    iconTemplate->setObjectName(QStringLiteral("imgIcon0"));
    iconTemplate->setAlignment(Qt::AlignCenter);
    iconTemplate->resize(px(kIconSize), px(kIconSize));
    iconTemplate->hide();
    imgIcon << iconTemplate;
    QLabel* captionTemplate = plainLabel(this, QStringLiteral("lblIconDescription0"));
    captionTemplate->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    captionTemplate->resize(px(kIconSize), px(kCaptionHeight));
    captionTemplate->hide();
    lblIconDescription << captionTemplate;

    // Must stay last: it lays out and fills the labels and uses the templates made above.
    Form_Load();
}

frmSplash::~frmSplash() {
    finishFade();
}

QStringList frmSplash::ImageKeys() {
    return {QStringLiteral("local"),         QStringLiteral("localon"),    QStringLiteral("playout"),
            QStringLiteral("playouton"),     QStringLiteral("security"),   QStringLiteral("securityon"),
            QStringLiteral("validate"),      QStringLiteral("validateon"), QStringLiteral("opendatabase"),
            QStringLiteral("opendatabaseon")};
}

// What stands below the logo, and the window's height as well, is measured from here, so a taller
// logo file pushes everything down instead of covering it.
int frmSplash::logoBottom() const {
    return imgLogo->y() + imgLogo->height();
}

void frmSplash::Form_Load() {
    if (!LogoFilename.isEmpty() && FileFunctions::Instance().FileExists(LogoFilename)) {
        const QPixmap logo(LogoFilename);
        // A file that exists but cannot be read as a picture gives a null pixmap; the drawn logo
        // then stays.
        if (!logo.isNull()) {
            imgLogo->setPixmap(logo);
            imgLogo->resize(logo.size());
        }
    }
    // The width comes before layOutHeader, which works out the logo's place from it.
    setFixedWidth(px(kInnerWidth));
    layOutHeader();
    if (!mProductNameFaded) {
        QPalette name = lblProductName->palette();
        // The name starts white on the white window, which is where the fade begins. Once it has
        // faded, its dark colour is left alone.
        name.setColor(QPalette::WindowText, colourOf(kWhite));
        lblProductName->setPalette(name);
    }
    lblProductName->setText(QStringLiteral("Cartfeeder"));
    NumberIcons(mNumberIcons);
    showVersionInformation();
    // The window starts without an icon row and so with the smaller height.
    NumberIcons(0);
}

void frmSplash::layOutHeader() {
    // Two thirds of the free width go to the left of the logo: a window of 520 pixels and a logo
    // of 280 leave 240, so the logo starts at 160.
    imgLogo->move(2 * (width() - imgLogo->width()) / 3, px(kLogoTop));
    const int nameHeight = lblProductName->height();
    // The label ends at the logo's lower edge and runs from the left margin to
    // kProductNameRightGap before the logo's right edge, so it partly covers the logo.
    lblProductName->setGeometry(px(kMargin), logoBottom() - nameHeight,
                                imgLogo->x() + imgLogo->width() - px(kProductNameRightGap) - px(kMargin),
                                nameHeight);
    // In twips the platform runs from 120 to 3720 and the service pack from 3840 to 7680, which
    // leaves the margin of 120 between them and at the right edge.
    lblPlatform->setGeometry(px(kMargin), logoBottom() + px(kMargin), px(3600), px(kCaptionHeight));
    lblPlatformSP->setGeometry(px(kMargin + 3720), logoBottom() + px(kMargin), px(kInnerWidth - 3960),
                               px(kCaptionHeight));
    lblStatus->setGeometry(px(kMargin), logoBottom() + px(480), px(kInnerWidth - 2 * kMargin),
                           px(kCaptionHeight));
}

void frmSplash::showVersionInformation() {
    const ProgramVersionInfo& version = programVersionInfo();
    lblVersion->setText(QStringLiteral("Version ") + QString::number(version.Major) + QLatin1Char('.') +
                        QString::number(version.Minor) + QLatin1Char('.') +
                        QString::number(version.Revision));
    lblCompany->setText(version.CompanyName + QLatin1Char(' '));
    lblCompany->adjustSize();
    // The band follows the company name's length, so this has to come after adjustSize.
    picCompany->resize(lblCompany->x() + lblCompany->width() + px(kMargin), picCompany->height());
    lblCopyright->setText(version.LegalCopyright);

    const OSVersionInfo system = SystemInfo::Instance().OSVersionEx();
    // Without a platform name the label keeps the caption "Platform" from the constructor. The
    // service pack's label is set in any case, so it becomes empty when there is none.
    if (const QString platform = PlatformCaption(system); !platform.isEmpty())
        lblPlatform->setText(platform);
    lblPlatformSP->setText(ServicePackCaption(system.CSDVersion));
}

void frmSplash::ensureIcon(qint16 index) {
    // Adds places until the index exists. Pictures and captions are added in pairs, so one index
    // fits both lists; places are not removed again, only hidden by clearIcon and used anew.
    while (imgIcon.size() <= index) {
        const QString number = QString::number(imgIcon.size());
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("imgIcon") + number);
        picture->setAlignment(imgIcon.first()->alignment());
        picture->resize(imgIcon.first()->size());
        QLabel* caption = plainLabel(this, QStringLiteral("lblIconDescription") + number);
        caption->setAlignment(lblIconDescription.first()->alignment());
        caption->resize(lblIconDescription.first()->size());
        imgIcon << picture;
        lblIconDescription << caption;
    }
}

void frmSplash::clearIcon(qint16 index, bool emptyCaption) {
    imgIcon[index]->clear();
    imgIcon[index]->hide();
    if (emptyCaption)
        lblIconDescription[index]->clear();
    lblIconDescription[index]->hide();
}

void frmSplash::NumberIcons(qint16 count) {
    if (count <= 0) {
        // Starts at 1 to leave the templates alone.
        for (qint16 i = 1; i < imgIcon.size(); ++i)
            clearIcon(i, true);
        setFixedHeight(logoBottom() + px(kHeightBelowLogoWithoutIcons));
        mNumberIcons = 0;
        return;
    }
    // Comes before the loop, because the icons are placed upwards from the window's lower edge.
    setFixedHeight(logoBottom() + px(kHeightBelowLogoWithIcons));
    // Each icon gets an equal share of the width. At 15 twips to the pixel, a width of 520 less a
    // margin of 8 gives four icons 128 pixels each; the first picture stands at 4 + (128 - 32) / 2
    // = 52 and the second at 180.
    const int slot = qRound(static_cast<double>(width() - px(kMargin)) / count);
    for (qint16 i = 1; i <= count; ++i) {
        ensureIcon(i);
        QLabel* picture = imgIcon[i];
        QLabel* caption = lblIconDescription[i];
        picture->move((i - 1) * slot + px(kIconRowInset) + (slot - picture->width()) / 2,
                      height() - px(kCaptionBottomGap) - px(kIconSize) - caption->height());
        picture->show();
        // Captions are a little narrower than their share, so that neighbouring texts do not
        // touch; each is centred under its picture.
        caption->resize(slot - px(kIconRowInset), caption->height());
        caption->move(picture->x() + (picture->width() - caption->width()) / 2,
                      height() - px(kCaptionBottomGap) - caption->height());
        caption->show();
    }
    // Places left over from a larger count lose their picture and are hidden, but their caption
    // text is kept, unlike with a count of 0.
    for (qint16 i = count + 1; i < imgIcon.size(); ++i)
        clearIcon(i, false);
    mNumberIcons = count;
}

void frmSplash::SetIconInfo(qint16 iconIndex, const QString& iconReference, const QString& iconDescription) {
    // Place 0 is the template, and places above the current count are hidden or do not exist, so
    // both are ignored.
    if (iconIndex < 1 || iconIndex > mNumberIcons)
        return;
    // A known reference replaces the picture. An unknown one leaves the picture that the place
    // already has and falls back to the program's icon only when there is none; the caption
    // changes in each case.
    if (const auto picture = imgIconList.constFind(iconReference); picture != imgIconList.constEnd()) {
        imgIcon[iconIndex]->setPixmap(*picture);
        imgIcon[iconIndex]->repaint();
    } else if (imgIcon[iconIndex]->pixmap().isNull()) {
        // A stage without a picture of its own still shows something above its caption: the tool's icon.
        imgIcon[iconIndex]->setPixmap(ApplicationIcon().pixmap(imgIcon[iconIndex]->size()));
        imgIcon[iconIndex]->repaint();
    }
    lblIconDescription[iconIndex]->setText(iconDescription);
    mLastIconChangedIndex = iconIndex;
}

void frmSplash::SetCurrentAction(const QString& action) {
    lblStatus->setText(action);
    catchUpFade();
    // The start-up runs without returning to the event loop, so the line must be painted now to be seen.
    lblStatus->repaint();
}

void frmSplash::Show() {
    // The available area leaves out the taskbar, so the window is centred in what remains. Without
    // a screen it is shown where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    // Window managers often give a splash window no focus, so the fade also starts once it is shown.
    Form_Activate();
}

void frmSplash::Unload() {
    // The start-up seldom returns to the event loop that drives the fade: whatever it missed is done now,
    // so the name never leaves in white on white.
    finishFade();
    // Empties the icon row, so that a later Show does not begin with the stages of the last run.
    NumberIcons(0);
    mLastIconChangedIndex = 0;
    hide();
}

void frmSplash::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // A frameless white window needs an edge of its own to stand out from a light desktop.
    QPainter painter(this);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // A line one pixel wide is drawn just beyond a rectangle's right and lower edge, so without
    // the -1 these two sides would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void frmSplash::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This event comes when the window gains the focus and when it loses it; only the gain may
    // start the fade.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmSplash::Form_Activate() {
    FadeProductName();
}

// The fade runs on a timer rather than in a loop of waits inside the activation: no window message is then
// handled inside an event of this window, and the window may be unloaded at any time during the fade.
void frmSplash::FadeProductName() {
    // Show and changeEvent can both get here for the same appearance. A second start would set
    // clock and round count back in the middle of the fade.
    if (mProductNameFaded || mFadeTimer.isActive())
        return;
    // Nobody sees a headless run: the fade then ends at once.
    if (!canShowWindows()) {
        // Ends because FadeRound sets mProductNameFaded once the floor colour is reached.
        while (!mProductNameFaded)
            FadeRound();
        return;
    }
    // Clock and round count start together, as catchUpFade compares one with the other.
    mFadeClock.start();
    mFadeRoundsDone = 0;
    mFadeTimer.start();
}

// The start-up runs its steps without returning to the event loop, so the timer's rounds wait; each painted
// status line brings the name to where the fade should be by now.
void frmSplash::catchUpFade() {
    if (!mFadeTimer.isActive())
        return;
    // One round is due for every 10 ms: after 120 ms with three rounds done, nine more are run
    // here. When the timer has kept up, the loop does nothing.
    const qint64 due = mFadeClock.elapsed() / kFadeRound.count();
    while (!mProductNameFaded && mFadeRoundsDone < due)
        FadeRound();
    lblProductName->repaint();
}

void frmSplash::finishFade() {
    // Only a fade that is under way is completed; one that was not started stays as it is.
    if (mProductNameFaded || !mFadeTimer.isActive())
        return;
    while (!mProductNameFaded)
        FadeRound();
    lblProductName->repaint();
}

void frmSplash::FadeRound() {
    ++mFadeRoundsDone;
    // The label's palette itself holds the state of the fade, so rounds from the timer,
    // catchUpFade and finishFade can follow one another in any mixture.
    quint32 colour = oleOf(lblProductName->palette().color(QPalette::WindowText));
    if (!FadeColourStep(colour)) {
        // The last round changes no colour. It stops the timer and sets the flag on which the
        // loops in the other fade methods end.
        mFadeTimer.stop();
        mProductNameFaded = true;
        return;
    }
    QPalette name = lblProductName->palette();
    name.setColor(QPalette::WindowText, colourOf(colour));
    lblProductName->setPalette(name);
}

} // namespace cf
