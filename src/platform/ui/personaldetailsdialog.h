#pragma once

#include "platform/support/personaldetails.h"

#include <QDialog>

class QLineEdit;

namespace cf {

// The support-file sender's details: name, company, e-mail address and telephone. OK is offered only with a
// name and a well-formed e-mail address, which is what a support file needs of its sender.
class frmPersonalDetails : public QDialog {
    Q_OBJECT

public:
    frmPersonalDetails(const PersonalDetails& details, quint32 backColour, QWidget* owner = nullptr);

    QLineEdit* txtName = nullptr;
    QLineEdit* txtCompany = nullptr;
    QLineEdit* txtEmail = nullptr;
    QLineEdit* txtTelephone = nullptr;

    // The typed details into details.
    void store(PersonalDetails& details) const;
};

// Makes PersonalDetails::EditDetails show frmPersonalDetails over the window of the owner it is given.
void InstallPersonalDetailsDialog();

} // namespace cf
