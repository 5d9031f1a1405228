#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace cf {

class ISoundPlayer;

// The product facts the about box shows: name, legal notice and version from the program's version
// information (as the splash shows them), and the maker's built-in support addresses, which an installation
// may replace (dialogs/supportcontacts.h).
struct ProductInfo {
    static QString ProductName();
    static QString LegalCopyright();
    static QString SupportWebsite();
    static QString SupportEmail();
    // major.minor.revision of this build.
    static QString VersionNumber();
};

// The outside services of the about box; an empty one means the desktop's own.
struct AboutServices {
    // Opens a web page or a new mail message; the answer is not needed (a failure is not reported).
    std::function<void(const QUrl& url)> openUrl;
    // The program file, whose date is the build date and beside which the logo is looked for; empty means
    // the running program.
    QString programFile;
};

// The about box: logo, product name, version with the build date of the program file, legal notice,
// copyright warning, and the support web page and e-mail address, which open the browser or a new mail
// when clicked. System Info shows what the tool knows of the computer. A sound file beside the program
// ("<program>.abt", a WAVE) gives the logo a pointing hand, and a click on the logo plays it.
class frmAbout : public QDialog {
    Q_OBJECT

public:
    explicit frmAbout(QWidget* owner = nullptr, AboutServices services = {});
    ~frmAbout() override;

    // The logo picture beside the program ("about.bmp"), empty when there is none.
    QString LogoFilename;

    QLabel* picLogo = nullptr;
    QLabel* lblProductNameDesc = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QLabel* lblSupportDesc = nullptr;
    QLabel* lblSupportWeb = nullptr;
    QLabel* lblSupportEmailDesc = nullptr;
    QLabel* lblSupportEmail = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

    // Shows the system information, or "System Information Is Unavailable At This Time".
    void StartSysInfo();
    void lblSupportEmail_Click();
    void lblSupportWeb_Click();
    // Plays the logo's sound without waiting for it, when there is one; a sound that cannot be played stays
    // silent.
    void picLogo_Click();

    // The logo's sound file beside the program, whether or not it exists.
    QString LogoSoundFilename() const { return mLogoSound; }

    // "Version " and the version, with " (Build Date: ...)" when the program file is found.
    static QString VersionText(const QString& programFile);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // However the box is left, its sound stops with it.
    void hideEvent(QHideEvent* event) override;

private:
    void openWithBusyPointer(const QUrl& url);
    bool hasLogoSound() const;

    AboutServices mServices;
    QString mLogoSound;
    std::unique_ptr<ISoundPlayer> mLogoPlayer;
};

} // namespace cf
