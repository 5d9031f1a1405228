#pragma once

#include "platform/playout/playoutgeneral.h"

#include <QDialog>

class QLineEdit;

namespace cf {

// Shows and changes where the profile keeps its cart store and finds its station databases.
class FileLocationsDialog : public QDialog {
    Q_OBJECT
public:
    explicit FileLocationsDialog(const FileLocations& locations, QWidget* parent = nullptr);

    FileLocations locations() const;

private:
    void browse(QLineEdit* field, const QString& caption);

    QLineEdit* mTrackvaultFolder;
    QLineEdit* mDatabaseFolder;
};

// Shows the dialog modally; True with the locations changed when the user confirmed.
bool editFileLocations(FileLocations& locations, QWidget* parent = nullptr);

// Makes SpinworkGeneral show this window where windows can be shown.
void installFileLocationsDialog();

} // namespace cf
