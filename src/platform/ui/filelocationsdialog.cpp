/*
 * Lets the user type or browse for two folders and returns them as one FileLocations value. The
 * fields themselves hold the state: browse writes into them, and locations() reads them back.
 * editFileLocations copies the result to its caller only after OK, and installFileLocationsDialog
 * registers that function as the handler SpinworkGeneral calls.
 */
#include "platform/ui/filelocationsdialog.h"

#include "platform/ui/windowing.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cf {

namespace {

QLineEdit* folderField(const QString& objectName, const QString& folder, QWidget* parent) {
    auto* field = new QLineEdit(folder, parent);
    field->setObjectName(objectName);
    field->setMinimumWidth(360);
    return field;
}

} // namespace

FileLocationsDialog::FileLocationsDialog(const FileLocations& locations, QWidget* parent)
    : QDialog(parent),
      mTrackvaultFolder(folderField(QStringLiteral("txtTrackvaultFolder"), locations.trackvaultFolder, this)),
      mDatabaseFolder(
          folderField(QStringLiteral("txtStationDatabaseFolder"), locations.stationDatabaseFolder, this)) {
    setObjectName(QStringLiteral("frmFileLocations"));
    setWindowTitle(tr("File Locations"));

    auto* form = new QFormLayout;
    auto addRow = [&](const QString& label, QLineEdit* field, const QString& buttonName,
                      const QString& caption) {
        auto* browseButton = new QPushButton(tr("Browse..."), this);
        browseButton->setObjectName(buttonName);
        // The field pointer and the caption are captured by value, because the click comes after
        // the constructor's locals are gone. The outer lambda may capture by reference, as it runs
        // only inside the constructor.
        connect(browseButton, &QPushButton::clicked, this,
                [this, field, caption] { browse(field, caption); });
        auto* row = new QHBoxLayout;
        row->addWidget(field);
        row->addWidget(browseButton);
        form->addRow(label, row);
    };
    addRow(tr("Trackvault folder:"), mTrackvaultFolder, QStringLiteral("cmdBrowseTrackvaultFolder"),
           tr("Trackvault folder"));
    addRow(tr("Station databases folder:"), mDatabaseFolder, QStringLiteral("cmdBrowseStationDatabaseFolder"),
           tr("Station databases folder"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Only outer spaces are removed; whether the folders exist is not checked here, and a cleared
// field gives an empty path.
FileLocations FileLocationsDialog::locations() const {
    return {mTrackvaultFolder->text().trimmed(), mDatabaseFolder->text().trimmed()};
}

void FileLocationsDialog::browse(QLineEdit* field, const QString& caption) {
    // The picker starts at the folder now in the field and returns an empty string when cancelled,
    // so the field then keeps its text.
    const QString chosen = QFileDialog::getExistingDirectory(this, caption, field->text());
    if (!chosen.isEmpty())
        field->setText(chosen);
}

bool editFileLocations(FileLocations& locations, QWidget* parent) {
    FileLocationsDialog dialog(locations, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    locations = dialog.locations();
    return true;
}

void installFileLocationsDialog() {
    SpinworkGeneral::setFileLocationsDialog(
        [](FileLocations& locations, QObject* owner) -> std::optional<bool> {
            // No value means that the question could not be put, unlike False, which means that
            // the user cancelled.
            if (!canShowWindows())
                return std::nullopt;
            // The cast gives null for an owner that is null or no widget; the active window then
            // serves as parent.
            QWidget* parent = qobject_cast<QWidget*>(owner);
            return editFileLocations(locations, parent ? parent : QApplication::activeWindow());
        });
}

} // namespace cf
