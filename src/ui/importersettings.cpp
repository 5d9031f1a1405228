/*
 * Builds the settings dialog in code and moves values between its controls and a cImporter.
 * DisplayImporter runs one session: loadImporter fills the controls, exec shows the window, and
 * storeImporter writes the values back unless mCancelled was set meanwhile. OK and Cancel both
 * leave through done, and Escape and the close box take the Cancel road. The two e-mail check
 * boxes decide which of the other e-mail controls are enabled; their handlers run on the user's
 * click and also while values are being loaded.
 */
#include "ui/importersettings.h"

#include "engine/importer.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/prompt.h"
#include "platform/ui/controlfunctions.h"
#include "ui/editboxhooks.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace cf {

namespace {

// The longest interval kept, some 31 years, either way: a single-precision number cannot hold what may be
// typed (1e39 would become infinite), and an infinite interval stops every check and reads back as 0.
constexpr double kLongestCheckInterval = 1e9;

// Hands the same pointer back, so that a control can be created, named and assigned to its member
// in one expression.
template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

frmImporterSettings::frmImporterSettings(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Importer Settings"));
    buildWindow();
}

void frmImporterSettings::buildWindow() {
    // Each control gets the window or one of the two group boxes as its parent and is deleted by
    // Qt together with it; the member pointers own nothing.
    fraOtherOptions = named(new QGroupBox(QStringLiteral("Other Options:"), this), "fraOtherOptions");
    txtCheckInterval = named(new QLineEdit(fraOtherOptions), "txtCheckInterval");
    chkMinimiseToSysTray =
        named(new QCheckBox(QStringLiteral("Minimise to the System Tray"), fraOtherOptions),
              "chkMinimiseToSysTray");
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(new QLabel(QStringLiteral("Check the groups every:"), fraOtherOptions));
    intervalRow->addWidget(txtCheckInterval);
    intervalRow->addWidget(new QLabel(QStringLiteral("seconds."), fraOtherOptions));
    intervalRow->addStretch();
    auto* otherLayout = new QVBoxLayout(fraOtherOptions);
    otherLayout->addLayout(intervalRow);
    otherLayout->addWidget(chkMinimiseToSysTray);

    // This box is a child of the window and not of fraEmail: a disabled group box disables its
    // children too, so inside the frame the box could not be ticked to enable it.
    chkEnableEmail = named(new QCheckBox(QStringLiteral("Allow e-mails to be sent as notifications:"), this),
                           "chkEnableEmail");
    fraEmail = named(new QGroupBox(this), "fraEmail");
    lblemailserverDesc =
        named(new QLabel(QStringLiteral("E-Mail Server address:"), fraEmail), "lblemailserverDesc");
    txtEmailServer = named(new QLineEdit(fraEmail), "txtEmailServer");
    chkEmailLogin =
        named(new QCheckBox(QStringLiteral("E-Mail server  requires Username and Password:"), fraEmail),
              "chkEmailLogin");
    lblEmailUserNameDesc = named(new QLabel(QStringLiteral("Username:"), fraEmail), "lblEmailUserNameDesc");
    txtEmailUsername = named(new QLineEdit(fraEmail), "txtEmailUsername");
    lblEmailPasswordDesc = named(new QLabel(QStringLiteral("Password:"), fraEmail), "lblEmailPasswordDesc");
    txtEmailPassword = named(new QLineEdit(fraEmail), "txtEmailPassword");
    txtEmailPassword->setEchoMode(QLineEdit::Password);
    chkEmailPlainLogin =
        named(new QCheckBox(
                  QStringLiteral("Allow a login without encryption (a server on the station's own network)"),
                  fraEmail),
              "chkEmailPlainLogin");
    lblEmailCertificateDesc = named(
        new QLabel(QStringLiteral("Trust this certificate (PEM file or SHA-256 fingerprint):"), fraEmail),
        "lblEmailCertificateDesc");
    txtEmailCertificate = named(new QLineEdit(fraEmail), "txtEmailCertificate");
    auto* emailLayout = new QGridLayout(fraEmail);
    emailLayout->addWidget(lblemailserverDesc, 0, 0);
    emailLayout->addWidget(txtEmailServer, 0, 1);
    emailLayout->addWidget(chkEmailLogin, 1, 0, 1, 2);
    emailLayout->addWidget(lblEmailUserNameDesc, 2, 0);
    emailLayout->addWidget(txtEmailUsername, 2, 1);
    emailLayout->addWidget(lblEmailPasswordDesc, 3, 0);
    emailLayout->addWidget(txtEmailPassword, 3, 1);
    emailLayout->addWidget(chkEmailPlainLogin, 4, 0, 1, 2);
    emailLayout->addWidget(lblEmailCertificateDesc, 5, 0, 1, 2);
    emailLayout->addWidget(txtEmailCertificate, 6, 0, 1, 2);

    cmdOK = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK");
    cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
    cmdOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fraOtherOptions);
    layout->addWidget(chkEnableEmail);
    layout->addWidget(fraEmail);
    layout->addLayout(buttons);

    // The designed state: the e-mail part disabled until its box is ticked.
    const ControlFunctions& controls = ControlFunctions::Instance();
    // This state has to agree with two unticked boxes. The handlers run only when a tick changes,
    // so loading an importer with e-mail off and no login name into a new window calls neither of
    // them, and the controls stay as they are set here.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{fraEmail, lblemailserverDesc, chkEmailLogin, lblEmailUserNameDesc,
                                         lblEmailPasswordDesc, chkEmailPlainLogin, lblEmailCertificateDesc})
        widget->setEnabled(false);
    for (QLineEdit* box : {txtEmailServer, txtEmailUsername, txtEmailPassword, txtEmailCertificate})
        controls.EnableTextControl(box, false);

    for (QLineEdit* box :
         {txtCheckInterval, txtEmailServer, txtEmailUsername, txtEmailPassword, txtEmailCertificate})
        SelectAllOnFocus(box);
    // A server address never holds a blank.
    FilterTypedKeys(txtEmailServer, [](int code) { return code == ' ' ? 0 : code; });

    // The boxes are followed by toggled and not by clicked, because toggled is also sent when
    // loadImporter sets a tick from code. With clicked, the e-mail controls would stay disabled
    // after loading an importer that has e-mail on.
    connect(chkEnableEmail, &QCheckBox::toggled, this, [this] { chkEnableEmail_Click(); });
    connect(chkEmailLogin, &QCheckBox::toggled, this, [this] { chkEmailLogin_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// loadImporter shows this text and storeImporter reads it back through IntervalSeconds, so the two
// must agree on how a number is written.
QString frmImporterSettings::IntervalText(float seconds) {
    return SingleText(seconds);
}

float frmImporterSettings::IntervalSeconds(const QString& text) {
    const double typed = GeneralFunctions::Instance().Val(text);
    // A NaN would come out of std::clamp unchanged, since its comparisons with the limits are
    // false, so it is turned into 0 first.
    if (std::isnan(typed))
        return 0.0f;
    // The limit is applied while the number is still a double: 1e39 becomes 1e9, which a float
    // holds exactly, and only then is it narrowed. A negative number is kept, so -5 stays -5.
    return static_cast<float>(std::clamp(typed, -kLongestCheckInterval, kLongestCheckInterval));
}

// The importer is not written to until exec has returned, so a cancelled session leaves it as it
// was. The outcome travels in mCancelled; the result of exec is not used.
bool frmImporterSettings::DisplayImporter(cImporter* clsImporter) {
    if (!clsImporter)
        return false;
    // The flag may still be set from an earlier, cancelled session of the same window.
    mCancelled = false;
    loadImporter(*clsImporter);
    txtCheckInterval->setFocus();
    exec();
    bool stored = false;
    if (!mCancelled) {
        storeImporter(*clsImporter);
        stored = true;
    }
    hide();
    return stored;
}

void frmImporterSettings::loadImporter(const cImporter& importer) {
    txtCheckInterval->setText(IntervalText(importer.CheckInterval));
    chkMinimiseToSysTray->setChecked(importer.MinimiseToSysTray);
    // A change of this tick runs chkEnableEmail_Click, which looks at the login box while that
    // still holds its earlier tick. Setting the login box below then brings the login controls
    // into line.
    chkEnableEmail->setChecked(importer.SMTPEmailEnabled());
    txtEmailServer->setText(importer.SMTPServerAddress());
    // The login tick is derived from the login name, which is why storeImporter must empty the
    // name when the box is unticked.
    chkEmailLogin->setChecked(!importer.SMTPLoginName().isEmpty());
    txtEmailUsername->setText(importer.SMTPLoginName());
    txtEmailPassword->setText(importer.SMTPPassword());
    chkEmailPlainLogin->setChecked(importer.SMTPAllowPlainLogin());
    txtEmailCertificate->setText(importer.SMTPTrustedCertificate());
}

void frmImporterSettings::storeImporter(cImporter& importer) const {
    importer.setSMTPEmailEnabled(chkEnableEmail->isChecked());
    importer.setSMTPServerAddress(txtEmailServer->text().trimmed());
    // The tick alone counts, not whether the box is enabled: with e-mail switched off, a ticked
    // login still has its name and password stored, ready for when e-mail is allowed again. An
    // unticked box empties both and also withdraws the permission for an unencrypted login.
    const bool login = chkEmailLogin->isChecked();
    importer.setSMTPLoginName(login ? txtEmailUsername->text().trimmed() : QString());
    importer.setSMTPPassword(login ? txtEmailPassword->text().trimmed() : QString());
    importer.setSMTPAllowPlainLogin(login && chkEmailPlainLogin->isChecked());
    importer.setSMTPTrustedCertificate(txtEmailCertificate->text().trimmed());
    importer.CheckInterval = IntervalSeconds(txtCheckInterval->text());
    importer.MinimiseToSysTray = chkMinimiseToSysTray->isChecked();
}

void frmImporterSettings::chkEnableEmail_Click() {
    const bool on = chkEnableEmail->isChecked();
    fraEmail->setEnabled(on);
    lblemailserverDesc->setEnabled(on);
    ControlFunctions::Instance().EnableTextControl(txtEmailServer, on);
    chkEmailLogin->setEnabled(on);
    lblEmailCertificateDesc->setEnabled(on);
    ControlFunctions::Instance().EnableTextControl(txtEmailCertificate, on);
    // Comes last because it reads whether chkEmailLogin is enabled, which depends on the frame and
    // the box set above. Switching e-mail off thus disables the login controls too, while the
    // login tick itself is kept.
    chkEmailLogin_Click();
}

void frmImporterSettings::chkEmailLogin_Click() {
    const bool login = chkEmailLogin->isEnabled() && chkEmailLogin->isChecked();
    lblEmailUserNameDesc->setEnabled(login);
    lblEmailPasswordDesc->setEnabled(login);
    ControlFunctions::Instance().EnableTextControl(txtEmailUsername, login);
    ControlFunctions::Instance().EnableTextControl(txtEmailPassword, login);
    chkEmailPlainLogin->setEnabled(login);
}

void frmImporterSettings::cmdOK_Click() {
    // With e-mail off nothing is checked. The texts are trimmed as in storeImporter, so a user
    // name of blanks alone is refused here instead of being stored as empty and read back as no
    // login. An empty password is accepted.
    if (chkEnableEmail->isChecked()) {
        QString refusal;
        if (txtEmailServer->text().trimmed().isEmpty())
            refusal = QStringLiteral("You must enter the name or IP address of an SMTP e-mail server");
        else if (chkEmailLogin->isChecked() && txtEmailUsername->text().trimmed().isEmpty())
            refusal = QStringLiteral("You must enter the Username required by your e-mail server");
        if (!refusal.isEmpty()) {
            showMessage(refusal, PromptIcon::Exclamation);
            // Returning without done keeps the window open with everything the user typed.
            return;
        }
    }
    mCancelled = false;
    done(Accepted);
}

void frmImporterSettings::cmdCancel_Click() {
    // Set before done, since DisplayImporter reads the flag as soon as exec returns.
    mCancelled = true;
    done(Rejected);
}

void frmImporterSettings::reject() {
    // Escape ends the editor as Cancel does.
    cmdCancel_Click();
}

void frmImporterSettings::closeEvent(QCloseEvent* event) {
    // The close box is a Cancel.
    event->ignore();
    // This hides the window and ends exec, so the ignored close event has nothing left to do.
    cmdCancel_Click();
}

} // namespace cf
