/*
 * Edits the directory's users in a two-column table and gives the list back only once all of it
 * reads correctly. editDirectorySettings fills the dialog from the directory; OK runs accept,
 * which has readRows check the rows from the top. The first bad row is shown through refuse and
 * the dialog stays open. When all rows pass, mUsers takes the new list, the dialog closes and the
 * list goes to SaveUsers, so Cancel has nothing to undo.
 */
#include "platform/ui/directorysettingsdialog.h"

#include "platform/directory/hvdirectory.h"
#include "platform/prompt.h"
#include "platform/ui/windowing.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace cf {

namespace {

// The values index the table's columns: they must match the order of the header labels, and they
// set the order in which Tab edits a row.
enum Column { kUserColumn = 0, kCartsColumn = 1 };

// A table that Tab leaves: the arrow keys move from cell to cell, Tab and Shift+Tab to the next and previous
// control of the window. In a cell being edited, Tab keeps what was typed and goes on to the next cell of the
// row to be edited (a user's carts after their name), or out of the table from the row's last cell.
class UsersTable : public QTableWidget {
public:
    UsersTable(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent) {
        setTabKeyNavigation(false);
    }

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        const bool forward = hint == QAbstractItemDelegate::EditNextItem;
        if (!forward && hint != QAbstractItemDelegate::EditPreviousItem) {
            QTableWidget::closeEditor(editor, hint);
            return;
        }
        // NoHint closes the editor without letting the base class choose the next cell, which
        // could lie in another row; the choice is made below.
        QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
        const int row = currentRow();
        // Tab in the user column gives 0 + 1 = 1, the carts. Tab there gives 2, equal to
        // columnCount(), and Shift+Tab in the user column gives -1: both leave the table.
        const int column = currentColumn() + (forward ? 1 : -1);
        if (column < 0 || column >= columnCount()) {
            focusNextPrevChild(forward);
            return;
        }
        setCurrentCell(row, column);
        editItem(item(row, column));
    }
};

// A cell without an item reads as empty, and outer spaces are dropped, so a name made of spaces
// counts as missing.
QString cellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

} // namespace

DirectorySettingsDialog::DirectorySettingsDialog(const QList<DirectoryUserEntry>& users, QWidget* parent)
    : QDialog(parent), mTable(new UsersTable(0, 2, this)),
      mRemove(new QPushButton(tr("&Remove User"), this)) {
    setObjectName(QStringLiteral("frmDirectorySettings"));
    setWindowTitle(tr("Halvane Directory Settings"));

    auto* intro = new QLabel(tr("Users are log-in names of this computer. Type the carts each user may edit "
                                "as numbers and ranges, such as 1-999, 2000."),
                             this);
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);

    mTable->setObjectName(QStringLiteral("tblUsers"));
    mTable->setHorizontalHeaderLabels({tr("User"), tr("Carts")});
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->verticalHeader()->hide();
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const DirectoryUserEntry& user : users)
        addRow(user.name, formatCartRanges(user.ranges));

    auto* add = new QPushButton(tr("&Add User"), this);
    add->setObjectName(QStringLiteral("cmdAddUser"));
    mRemove->setObjectName(QStringLiteral("cmdRemoveUser"));
    connect(add, &QPushButton::clicked, this, &DirectorySettingsDialog::addUser);
    connect(mRemove, &QPushButton::clicked, this, &DirectorySettingsDialog::removeUser);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &DirectorySettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DirectorySettingsDialog::reject);

    auto* userButtons = new QHBoxLayout;
    userButtons->addWidget(add);
    userButtons->addWidget(mRemove);
    userButtons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(mTable);
    layout->addLayout(userButtons);
    layout->addWidget(buttons);
    resize(480, 320);

    // Remove User is made first but stands second: Tab follows the window from top to bottom, left to right.
    setTabOrder(mTable, add);
    setTabOrder(add, mRemove);
    setTabOrder(mRemove, buttons);
}

// Both cells get an item, owned by the table, because editItem needs one to open an editor on. The
// table is not sorted, so the new row stays last, which addUser relies on.
void DirectorySettingsDialog::addRow(const QString& name, const QString& carts) {
    const int row = mTable->rowCount();
    mTable->insertRow(row);
    mTable->setItem(row, kUserColumn, new QTableWidgetItem(name));
    mTable->setItem(row, kCartsColumn, new QTableWidgetItem(carts));
}

void DirectorySettingsDialog::addUser() {
    addRow({}, {});
    const int row = mTable->rowCount() - 1;
    mTable->setCurrentCell(row, kUserColumn);
    mTable->editItem(mTable->item(row, kUserColumn));
}

void DirectorySettingsDialog::removeUser() {
    // The current row is -1 when no cell is current, as in an empty table; nothing is removed
    // then.
    const int row = mTable->currentRow();
    if (row >= 0)
        mTable->removeRow(row);
}

// Makes the cell current before the message, so that it is marked while the user reads, and
// returns the keyboard to the table afterwards for the correction.
void DirectorySettingsDialog::refuse(int row, int column, const QString& text) {
    mTable->setCurrentCell(row, column);
    showMessage(text, PromptIcon::Exclamation);
    mTable->setFocus();
}

// Stops at the first bad row. The rows are gathered in a local list, so a refused OK leaves mUsers
// as it was.
bool DirectorySettingsDialog::readRows() {
    QList<DirectoryUserEntry> users;
    QSet<QString> seen;
    for (int row = 0; row < mTable->rowCount(); ++row) {
        const QString name = cellText(mTable, row, kUserColumn);
        if (name.isEmpty()) {
            refuse(row, kUserColumn, tr("You must enter the log-in name of each user."));
            return false;
        }
        // Names are compared after trimming and with their case: "anna " repeats "anna", but
        // "Anna" is another user.
        if (seen.contains(name)) {
            refuse(row, kUserColumn,
                   tr("You must list each user once only: '%1' is listed twice.").arg(name));
            return false;
        }
        seen.insert(name);
        const auto ranges = parseCartRanges(cellText(mTable, row, kCartsColumn));
        if (!ranges) {
            refuse(row, kCartsColumn,
                   tr("You must enter the carts of '%1' as numbers and ranges from 1, such as 1-999, 2000.")
                       .arg(name));
            return false;
        }
        users.append({name, *ranges});
    }
    mUsers = users;
    return true;
}

void DirectorySettingsDialog::accept() {
    if (readRows())
        QDialog::accept();
}

bool editDirectorySettings(HVDirectory& directory, QWidget* parent) {
    DirectorySettingsDialog dialog(directory.Users(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The dialog has closed by now, so a failed save gets its own message. The result is False as
    // for Cancel; a caller cannot tell the two apart by it.
    if (!directory.SaveUsers(dialog.users())) {
        showMessage(QObject::tr("There was a problem saving the Halvane Directory settings."),
                    PromptIcon::Exclamation);
        return false;
    }
    return true;
}

void installDirectorySettingsDialog() {
    HVDirectory::setSettingsDialog([](HVDirectory& directory) {
        if (canShowWindows())
            editDirectorySettings(directory, QApplication::activeWindow());
    });
}

} // namespace cf
