#pragma once

#include "platform/playout/profilelibrary.h"

#include <QDialog>

class QListWidget;

namespace cf {

// Lists the profiles by their display names with the suggested one selected (else the first); OK or a
// double-click takes the selected profile.
class ProfileChooserDialog : public QDialog {
    Q_OBJECT
public:
    ProfileChooserDialog(const QList<ProfileEntry>& profiles, const QString& suggested,
                         QWidget* parent = nullptr);

    // The selected profile's name; empty when none is selected.
    QString chosenProfile() const;

private:
    void fitListToNames();

    QListWidget* mList;
};

// Shows the chooser modally: the chosen profile, or empty when cancelled.
QString chooseProfile(const QList<ProfileEntry>& profiles, const QString& suggested,
                      QWidget* parent = nullptr);

// Makes the profile library show this chooser where windows can be shown.
void installProfileChooser();

} // namespace cf
