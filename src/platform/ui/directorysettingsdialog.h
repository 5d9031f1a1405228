#pragma once

#include "platform/directory/directorydatabase.h"

#include <QDialog>

class QTableWidget;
class QPushButton;

namespace cf {

class HVDirectory;

// The directory's settings: who may use the tools, and which carts each user may edit. Users are the
// operating system's login names; carts are typed as "1-999, 2000".
class DirectorySettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit DirectorySettingsDialog(const QList<DirectoryUserEntry>& users, QWidget* parent = nullptr);

    // The users as edited; complete once the dialog was accepted.
    QList<DirectoryUserEntry> users() const { return mUsers; }

    void accept() override;

private:
    void addUser();
    void removeUser();
    void addRow(const QString& name, const QString& carts);
    bool readRows();
    void refuse(int row, int column, const QString& text);

    QTableWidget* mTable;
    QPushButton* mRemove;
    QList<DirectoryUserEntry> mUsers;
};

// Shows the dialog over the directory's users and saves them when confirmed; True when saved.
bool editDirectorySettings(HVDirectory& directory, QWidget* parent = nullptr);

// Makes the directory's ShowSettingsDialog show this dialog where windows can be shown.
void installDirectorySettingsDialog();

} // namespace cf
