/*
 * Lets the user pick one station database from a list and answers with its name.
 * installDatabaseChooser registers a function with DatabaseChooser that opens the dialog through
 * chooseDatabase. An empty text means that the user cancelled, while no value at all means that
 * windows cannot be shown.
 */
#include "platform/ui/databasechooserdialog.h"

#include "platform/ui/windowing.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace cf {

DatabaseChooserDialog::DatabaseChooserDialog(const QList<DatabaseEntry>& databases, QWidget* parent)
    : QDialog(parent), mList(new QListWidget(this)) {
    setObjectName(QStringLiteral("frmChooseDatabase"));
    setWindowTitle(tr("Choose Station Database"));

    auto* prompt = new QLabel(databases.isEmpty() ? tr("There are no station databases to choose from.")
                                                  : tr("Choose the station database:"),
                              this);
    prompt->setTextFormat(Qt::PlainText);
    mList->setObjectName(QStringLiteral("lstDatabases"));
    mList->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const DatabaseEntry& database : databases) {
        // Names come from files and the databases themselves: shown as plain text, as list items are.
        auto* item = new QListWidgetItem(database.displayName, mList);
        // The list shows displayName but chosenDatabase reads this stored name back, so two
        // entries that look alike still give different answers.
        item->setData(Qt::UserRole, database.name);
        if (database.displayName != database.name)
            item->setToolTip(database.name);
    }
    if (mList->count() > 0)
        mList->setCurrentRow(0);
    connect(mList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    // With no databases only Cancel is left. Otherwise the first row is already current, so
    // pressing OK at once answers that entry.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(mList->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(mList);
    layout->addWidget(buttons);
}

QString DatabaseChooserDialog::chosenDatabase() const {
    const QListWidgetItem* item = mList->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QString chooseDatabase(const QList<DatabaseEntry>& databases, QWidget* parent) {
    DatabaseChooserDialog dialog(databases, parent);
    return dialog.exec() == QDialog::Accepted ? dialog.chosenDatabase() : QString();
}

void installDatabaseChooser() {
    DatabaseChooser::setChooser(
        [](const QList<DatabaseEntry>& databases, QObject* owner) -> std::optional<QString> {
            // Tested before any widget is made, so that the caller can tell this case from a
            // cancelled dialog.
            if (!canShowWindows())
                return std::nullopt;
            // The cast gives null for a missing owner or one that is not a widget, and the active
            // window then becomes the parent.
            QWidget* parent = qobject_cast<QWidget*>(owner);
            return chooseDatabase(databases, parent ? parent : QApplication::activeWindow());
        });
}

} // namespace cf
