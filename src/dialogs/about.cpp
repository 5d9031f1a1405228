/*
 * Builds the about box and answers its clicks. The constructor settles the program file first,
 * because the build date, the logo picture and the logo sound are all found from its path. The
 * logo and the two support lines are ordinary labels without a click signal, so one event filter
 * catches the mouse and passes it to the click methods. Those methods go out through the URL
 * service, the caller's or the desktop's, or through a sound player that is created only when a
 * click first needs it.
 */
#include "dialogs/about.h"

#include "dialogs/supportcontacts.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/systeminfo.h"
#include "platform/prompt.h"
#include "platform/soundoutput.h"
#include "platform/ui/applicationicon.h"
#include "platform/versioninfo.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace cf {

namespace {

// The locale's short date and long time, as Windows writes a "General Date"; the long time of Qt also names
// the time zone, which that form does not carry.
QString generalDate(const QDateTime& stamp) {
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // In a time format the letter t stands for the zone. The pattern takes a whole word of them
    // with the blanks before it, so "h:mm:ss AP t" becomes "h:mm:ss AP"; the trim further down
    // removes the blank left over when a locale puts the zone first.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return locale.toString(stamp,
                           locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + timeFormat.trimmed());
}

QString runningProgramFile() {
    const ApplicationInfo& app = GeneralFunctions::Instance().App();
    return app.Path + QLatin1Char('/') + app.EXEName;
}

// Plain text mode keeps Qt from guessing that a text with tags in it is rich text, so the product
// facts and the support addresses appear letter for letter.
QLabel* plainLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Only looks like a link: pointing hand, underline and the palette's link colour, with no markup.
// The text stays the bare address, which the click methods read back from the label.
QLabel* linkLabel(const QString& name, const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(name, text, parent);
    label->setCursor(Qt::PointingHandCursor);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    label->setPalette(palette);
    return label;
}

} // namespace

QString ProductInfo::ProductName() {
    return programVersionInfo().ProductName;
}

QString ProductInfo::LegalCopyright() {
    return programVersionInfo().LegalCopyright;
}

QString ProductInfo::SupportWebsite() {
    return QStringLiteral("https://www.halvane.example/support");
}

QString ProductInfo::SupportEmail() {
    return QStringLiteral("support@halvane.example");
}

// Joins three numbers of the version information: major 2, minor 4 and revision 17 give "2.4.17".
QString ProductInfo::VersionNumber() {
    const ProgramVersionInfo& version = programVersionInfo();
    return QStringLiteral("%1.%2.%3").arg(version.Major).arg(version.Minor).arg(version.Revision);
}

QString frmAbout::VersionText(const QString& programFile) {
    QString text = QStringLiteral("Version ") + ProductInfo::VersionNumber();
    const FileFunctions& files = FileFunctions::Instance();
    if (files.FileExists(programFile)) {
        // The build date is simply the file's last change, so anything that alters that time
        // alters the date shown. A missing file leaves the version alone, without brackets.
        text += QStringLiteral(" (Build Date: ") + generalDate(files.FileDateTime(programFile).LastModified) +
                QLatin1Char(')');
    }
    return text;
}

frmAbout::frmAbout(QWidget* owner, AboutServices services) : QDialog(owner), mServices(std::move(services)) {
    // Both services are filled in before anything below uses them. From here on openUrl can be
    // called without a test; calling an empty std::function would throw.
    if (!mServices.openUrl)
        mServices.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (mServices.programFile.isEmpty())
        mServices.programFile = runningProgramFile();
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    const FileFunctions& files = FileFunctions::Instance();
    // LogoFilename is set only when the picture exists, and stays set even if the picture then
    // fails to load.
    const QString logo = files.FilePath(mServices.programFile) + QStringLiteral("/about.bmp");
    if (files.FileExists(logo))
        LogoFilename = logo;
    // The sound takes the program's own name with another ending, so a program file "cartfeeder"
    // looks for "cartfeeder.abt" in the same directory.
    mLogoSound = files.PathWithoutExtension(mServices.programFile) + QStringLiteral(".abt");

    picLogo = new QLabel(this);
    picLogo->setObjectName(QStringLiteral("picLogo"));
    picLogo->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The design's logo is the tool's own icon.
    picLogo->setPixmap(ApplicationIcon().pixmap(64, 64));
    // The icon set above is replaced only by a picture that really loads; a damaged file therefore
    // leaves the icon rather than an empty space.
    QPixmap picture;
    if (!LogoFilename.isEmpty() && picture.load(LogoFilename))
        picLogo->setPixmap(picture);
    // The pointer is decided once, here, whereas a click looks for the sound again.
    if (hasLogoSound())
        picLogo->setCursor(Qt::PointingHandCursor);
    picLogo->installEventFilter(this);

    const QString product = ProductInfo::ProductName();
    setWindowTitle(QStringLiteral("About ") + product);
    lblProductNameDesc = plainLabel(QStringLiteral("lblProductNameDesc"), product, this);
    QFont big = lblProductNameDesc->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lblProductNameDesc->setFont(big);
    lblVersion = plainLabel(QStringLiteral("lblVersion"), VersionText(mServices.programFile), this);
    lblCopyright = plainLabel(QStringLiteral("lblCopyright"), ProductInfo::LegalCopyright(), this);
    lblDisclaimer = plainLabel(
        QStringLiteral("lblDisclaimer"),
        QStringLiteral(
            "Warning: this program is protected by copyright law and international treaties. Copying "
            "or distributing it, or any part of it, without permission may be an offence."),
        this);
    lblSupportDesc = plainLabel(QStringLiteral("lblSupportDesc"), QStringLiteral("Support Website:"), this);
    lblSupportWeb = linkLabel(QStringLiteral("lblSupportWeb"), SupportPageAddress(), this);
    lblSupportEmailDesc =
        plainLabel(QStringLiteral("lblSupportEmailDesc"), QStringLiteral("Support e-mail:"), this);
    lblSupportEmail = linkLabel(QStringLiteral("lblSupportEmail"), SupportEmailAddress(), this);
    lblSupportWeb->installEventFilter(this);
    lblSupportEmail->installEventFilter(this);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    // Without this the button would become the default as soon as it had the focus, and Enter
    // would open the system information instead of closing the box.
    cmdSysInfo->setAutoDefault(false);
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblProductNameDesc);
    texts->addWidget(lblVersion);
    texts->addWidget(lblCopyright);
    texts->addSpacing(8);
    auto* support = new QGridLayout;
    support->addWidget(lblSupportDesc, 0, 0);
    support->addWidget(lblSupportWeb, 0, 1);
    support->addWidget(lblSupportEmailDesc, 1, 0);
    support->addWidget(lblSupportEmail, 1, 1);
    support->setColumnStretch(1, 1);
    texts->addLayout(support);
    texts->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addWidget(picLogo);
    top->addLayout(texts, 1);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblDisclaimer, 1);
    bottom->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
    setMinimumWidth(480);
}

frmAbout::~frmAbout() = default;

// The busy pointer covers only the queries and is taken back before either message appears, so the
// user never answers a box under a wait pointer.
void frmAbout::StartSysInfo() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const SystemInfo& system = SystemInfo::Instance();
    const OSVersionInfo os = system.OSVersionEx();
    const QString computer = system.ComputerName();
    QApplication::restoreOverrideCursor();
    // Only when all three facts are empty is the information called unavailable. If just one is
    // known the list is still shown, and the others stand as a caption with nothing after it.
    if (os.ProductName.isEmpty() && os.KernelVersion.isEmpty() && computer.isEmpty()) {
        showMessage(QStringLiteral("System Information Is Unavailable At This Time"), PromptIcon::None);
        return;
    }
    const ProcessMemory memory = system.ProcessMemoryUsage();
    QStringList lines;
    lines << QStringLiteral("Computer: ") + computer;
    lines << QStringLiteral("Operating system: ") + os.ProductName;
    lines << QStringLiteral("Kernel: ") + os.KernelVersion;
    lines << QStringLiteral("Qt: ") + QString::fromLatin1(qVersion());
    // Whole kilobytes, with the remainder dropped: 52,429,000 bytes show as 51200 KB.
    lines << QStringLiteral("Memory in use: %1 KB").arg(memory.WorkingSet / 1024);
    showMessage(lines.join(QLatin1Char('\n')), PromptIcon::Information, QStringLiteral("System Information"));
}

// Override pointers form a stack in Qt, so each set needs its own restore; both belong here,
// around the call, and not in the click methods.
void frmAbout::openWithBusyPointer(const QUrl& url) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    mServices.openUrl(url);
    QApplication::restoreOverrideCursor();
}

// The subject is the product name and the whole version line as displayed, build date included, so
// the mail tells which build it is about. QUrl's default tolerant parsing accepts the blanks in
// it.
void frmAbout::lblSupportEmail_Click() {
    openWithBusyPointer(QUrl(QStringLiteral("mailto:") + lblSupportEmail->text() +
                             QStringLiteral("?subject=") + ProductInfo::ProductName() + QLatin1Char(' ') +
                             lblVersion->text()));
}

void frmAbout::lblSupportWeb_Click() {
    openWithBusyPointer(QUrl(lblSupportWeb->text()));
}

// Asks the disk at each call and counts an empty file as no sound.
bool frmAbout::hasLogoSound() const {
    return FileFunctions::Instance().FileLength(mLogoSound) > 0;
}

void frmAbout::picLogo_Click() {
    if (!hasLogoSound())
        return;
    // The player is made on the first click and kept for later ones, so a box whose logo is never
    // clicked creates none. The answer of play() is dropped, which is why a failure stays silent.
    if (!mLogoPlayer)
        mLogoPlayer = soundOutput().createPlayer();
    SoundRequest sound;
    sound.file = mLogoSound;
    mLogoPlayer->play(sound);
}

// OK, Escape and the close box all hide the dialog, so stopping here covers every one of them. The
// player is null when the logo was never played.
void frmAbout::hideEvent(QHideEvent* event) {
    if (mLogoPlayer)
        mLogoPlayer->stop();
    QDialog::hideEvent(event);
}

// Acts on the release of the left button only. The type is tested before the cast, since other
// events are not mouse events. Returning true ends the handling of a click that was used;
// everything else goes on to QDialog.
bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == picLogo) {
            picLogo_Click();
            return true;
        }
        if (watched == lblSupportEmail) {
            lblSupportEmail_Click();
            return true;
        }
        if (watched == lblSupportWeb) {
            lblSupportWeb_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace cf
