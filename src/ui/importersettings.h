#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cf {

class cImporter;

// The importer-wide settings: the check interval, the tray option and the SMTP server for status e-mails.
// The window edits the importer directly and only after OK; it writes no file.
class frmImporterSettings : public QDialog {
    Q_OBJECT
public:
    explicit frmImporterSettings(QWidget* parent = nullptr);

    // Shows the editor modally over the importer; True when confirmed with OK and the values were stored,
    // False when cancelled or without an importer.
    bool DisplayImporter(cImporter* clsImporter);

    // The text the check interval is shown as: a whole number without a decimal point, any other number in
    // its shortest form that reads back unchanged.
    static QString IntervalText(float seconds);
    // The seconds between checks that a text stands for: the number it starts with, held within a billion
    // seconds either way.
    static float IntervalSeconds(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildWindow();
    void loadImporter(const cImporter& importer);
    void storeImporter(cImporter& importer) const;

    void chkEnableEmail_Click();
    void chkEmailLogin_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    bool mCancelled = false;

    QGroupBox* fraOtherOptions;
    QLineEdit* txtCheckInterval;
    QCheckBox* chkMinimiseToSysTray;
    QCheckBox* chkEnableEmail;
    QGroupBox* fraEmail;
    QLabel* lblemailserverDesc;
    QLineEdit* txtEmailServer;
    QCheckBox* chkEmailLogin;
    QLabel* lblEmailUserNameDesc;
    QLineEdit* txtEmailUsername;
    QLabel* lblEmailPasswordDesc;
    QLineEdit* txtEmailPassword;
    QCheckBox* chkEmailPlainLogin;
    QLabel* lblEmailCertificateDesc;
    QLineEdit* txtEmailCertificate;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

} // namespace cf
