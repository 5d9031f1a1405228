#pragma once

#include "platform/stationdb/databasechooser.h"

#include <QDialog>

class QListWidget;

namespace cf {

// Lists the station databases by their display names; OK or a double-click takes the selected one.
class DatabaseChooserDialog : public QDialog {
    Q_OBJECT
public:
    explicit DatabaseChooserDialog(const QList<DatabaseEntry>& databases, QWidget* parent = nullptr);

    // The selected database's name; empty when none is selected.
    QString chosenDatabase() const;

private:
    QListWidget* mList;
};

// Shows the chooser modally: the chosen database, or empty when cancelled.
QString chooseDatabase(const QList<DatabaseEntry>& databases, QWidget* parent = nullptr);

// Makes DatabaseChooser show this window where windows can be shown.
void installDatabaseChooser();

} // namespace cf
