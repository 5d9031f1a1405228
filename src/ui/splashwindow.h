#pragma once

#include "platform/helpers/systeminfo.h"
#include "runtime/tools4common.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace cf {

// The window shown while the tool starts: the logo, the product name (which fades in from white to dark
// grey once), the version, company and legal notice, the system's name, a row of component icons with
// captions, and the status line. It has no buttons and takes no input.
class frmSplash : public QWidget, public ISplashWindow {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);
    ~frmSplash() override;

    // The logo picture file found beside the program when the window was made; empty when none.
    QString LogoFilename;

    // The number of component icons; setting it lays that many out in a row of equal slots.
    qint16 NumberIcons() const { return mNumberIcons; }
    void NumberIcons(qint16 count) override;
    // Gives icon iconIndex (from 1) the picture of the image key and the caption. An unknown key keeps the
    // picture; an index outside the icons does nothing.
    void SetIconInfo(qint16 iconIndex, const QString& iconReference, const QString& iconDescription) override;
    // The status line, painted at once.
    void SetCurrentAction(const QString& action) override;
    // Shows the window, not modal; the product name fades in once.
    void Show() override;
    // Resets the icons and hides the window; harmless when done twice.
    void Unload();

    qint16 LastIconChangedIndex() const { return mLastIconChangedIndex; }
    void SetLastIconChangedIndex(qint16 index) { mLastIconChangedIndex = index; }
    bool ProductNameFaded() const { return mProductNameFaded; }

    // The image list's keys: each stage's plain picture and, with "on", its lit picture.
    static QStringList ImageKeys();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Form_Load();
    void Form_Activate();
    void FadeProductName();
    void FadeRound();
    void catchUpFade();
    void finishFade();
    void layOutHeader();
    void showVersionInformation();
    void ensureIcon(qint16 index);
    void clearIcon(qint16 index, bool emptyCaption);
    int logoBottom() const;

    QLabel* imgLogo;
    QLabel* lblProductName;
    QLabel* lblVersion;
    QWidget* picCompany;
    QLabel* lblCompany;
    QLabel* lblCopyright;
    QLabel* lblPlatform;
    QLabel* lblPlatformSP;
    QLabel* lblStatus;
    // Element 0 of both is the hidden template; elements from 1 are the component icons.
    QList<QLabel*> imgIcon;
    QList<QLabel*> lblIconDescription;
    QMap<QString, QPixmap> imgIconList;

    qint16 mNumberIcons = 0;
    qint16 mLastIconChangedIndex = 0;
    bool mProductNameFaded = false;
    QTimer mFadeTimer;
    QElapsedTimer mFadeClock;
    qint64 mFadeRoundsDone = 0;
};

// The first logo file beside the program: <program>.bmp, tools.bmp, logo.bmp, then tools.bmp and logo.bmp
// in the folder above; empty when none exists.
QString FindSplashLogoFile();

// The name of a Windows version record; empty for a record that names none.
QString WindowsVersionName(const OSVersionInfo& version);
// The platform line: the Windows name, else the system's product name, else empty (the design caption stays).
QString PlatformCaption(const OSVersionInfo& version);
// The service-pack line of the record's text: up to its first NUL, then up to its first comma; empty when
// the text has no NUL or starts with it.
QString ServicePackCaption(const QString& servicePack);

// One round of the product name's fade: each part of the OLE colour above 43 is lowered by 5, but not
// below 43. False when no part changed, which ends the fade.
bool FadeColourStep(quint32& colour);

// Makes the start-up load this splash window.
void installSplashWindow();

} // namespace cf
