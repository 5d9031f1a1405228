/*
 * Builds the sender's details form and puts it behind PersonalDetails through a hook. The
 * constructor fills the boxes from the details given and ties OK to what they hold, and store()
 * copies the boxes back. The hook runs the dialog on the stack and calls store() only after OK, so
 * cancelling leaves the caller's details untouched.
 */
#include "platform/ui/personaldetailsdialog.h"

#include "platform/ui/controlfunctions.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace cf {

namespace {

// The length limit also cuts text already in the box, so a stored detail longer than 200
// characters is shown, and stored again, shortened to 200.
QLineEdit* field(const QString& name, const QString& text, QWidget* parent) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    box->setMaxLength(200);
    return box;
}

} // namespace

frmPersonalDetails::frmPersonalDetails(const PersonalDetails& details, quint32 backColour, QWidget* owner)
    : QDialog(owner) {
    setObjectName(QStringLiteral("frmPersonalDetails"));
    setWindowTitle(QStringLiteral("Personal Details"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ControlFunctions::Instance().ToQColor(backColour));
    setPalette(palette);
    setAutoFillBackground(true);

    txtName = field(QStringLiteral("txtName"), details.Name, this);
    txtCompany = field(QStringLiteral("txtCompany"), details.Company, this);
    txtEmail = field(QStringLiteral("txtEmail"), details.EmailAddress, this);
    txtTelephone = field(QStringLiteral("txtTelephone"), details.Telephone, this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Name:"), txtName);
    layout->addRow(QStringLiteral("Company:"), txtCompany);
    layout->addRow(QStringLiteral("E-mail address:"), txtEmail);
    layout->addRow(QStringLiteral("Telephone:"), txtTelephone);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // A name of spaces alone counts as empty here, while company and telephone may stay blank.
    const auto follow = [this, ok] {
        ok->setEnabled(!txtName->text().trimmed().isEmpty() &&
                       PersonalDetails::IsValidEmailAddress(txtEmail->text()));
    };
    connect(txtName, &QLineEdit::textChanged, this, follow);
    connect(txtEmail, &QLineEdit::textChanged, this, follow);
    // The boxes got their text before the signals were connected, so the check is run once by
    // hand; without it OK would be enabled for empty details until the first edit.
    follow();
}

// Text goes back exactly as typed: the trimming in the OK check is not applied to the stored name.
void frmPersonalDetails::store(PersonalDetails& details) const {
    details.Name = txtName->text();
    details.Company = txtCompany->text();
    details.EmailAddress = txtEmail->text();
    details.Telephone = txtTelephone->text();
}

void InstallPersonalDetailsDialog() {
    PersonalDetails::setEditHook(
        [](PersonalDetails& details, bool modal, quint32 backColour, QObject* owner) {
            // Over the window that asks, whichever window the desktop holds active at that moment.
            const auto* ownerWidget = qobject_cast<QWidget*>(owner);
            frmPersonalDetails dialog(details, backColour, ownerWidget ? ownerWidget->window() : nullptr);
            dialog.setModal(modal);
            if (dialog.exec() != QDialog::Accepted)
                return false;
            dialog.store(details);
            return true;
        });
}

} // namespace cf
