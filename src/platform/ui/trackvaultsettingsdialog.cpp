/*
 * Shows the cart store's settings for editing and returns them through a hook on
 * TrackvaultSettings. The constructor loads the controls from a set of values, values() builds a
 * new set from them, and accept() holds the dialog open while no content type is entered. The hook
 * overwrites the caller's values only after OK.
 */
#include "platform/ui/trackvaultsettingsdialog.h"

#include "platform/prompt.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

namespace cf {

namespace {

// Turns the one-per-line text into a list, trimming each line and dropping blank ones: " Song ",
// an empty line and "Jingle" give "Song" and "Jingle". Duplicates are kept, as is the order.
QStringList lines(const QPlainTextEdit* edit) {
    QStringList result;
    for (const QString& line : edit->toPlainText().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            result << line.trimmed();
        }
    }
    return result;
}

} // namespace

TrackvaultSettingsDialog::TrackvaultSettingsDialog(const TrackvaultSettingsValues& values, QWidget* parent)
    : QDialog(parent), txtContentTypes(new QPlainTextEdit(this)),
      chkUseCategories(new QCheckBox(tr("Use song categories"), this)),
      txtCategories(new QPlainTextEdit(this)), txtNormaliseLevel(new QSpinBox(this)),
      txtSilenceThreshold(new QSpinBox(this)), txtExtroThreshold(new QSpinBox(this)) {
    setWindowTitle(tr("Trackvault Settings"));
    txtContentTypes->setObjectName("txtContentTypes");
    chkUseCategories->setObjectName("chkUseCategories");
    txtCategories->setObjectName("txtCategories");
    txtNormaliseLevel->setObjectName("txtNormaliseLevel");
    txtSilenceThreshold->setObjectName("txtSilenceThreshold");
    txtExtroThreshold->setObjectName("txtExtroThreshold");

    txtContentTypes->setPlainText(values.contentTypes.join('\n'));
    chkUseCategories->setChecked(values.useCategories);
    txtCategories->setPlainText(values.songCategories.join('\n'));
    // Set by hand because the toggled signal is connected further down and would not fire for an
    // unchanged box anyway.
    txtCategories->setEnabled(values.useCategories);
    // Each range is set before its value, since a spin box clamps to the range it has: with the
    // default of 0 to 99, a level of 100 would become 99 and a negative threshold 0.
    txtNormaliseLevel->setRange(1, 100);
    txtNormaliseLevel->setSuffix(" %");
    txtNormaliseLevel->setValue(values.defaultNormaliseLevel);
    txtSilenceThreshold->setRange(TrackvaultSettings::kSilenceThresholdMin,
                                  TrackvaultSettings::kSilenceThresholdMax);
    txtSilenceThreshold->setSuffix(" dBFS");
    txtSilenceThreshold->setValue(values.silenceThresholdDb);
    txtExtroThreshold->setRange(TrackvaultSettings::kExtroThresholdMin,
                                TrackvaultSettings::kExtroThresholdMax);
    txtExtroThreshold->setSuffix(tr(" dB below the peak"));
    txtExtroThreshold->setValue(values.extroThresholdDb);
    connect(chkUseCategories, &QCheckBox::toggled, txtCategories, &QWidget::setEnabled);

    auto* form = new QFormLayout;
    form->addRow(tr("Content types (one per line):"), txtContentTypes);
    form->addRow(QString(), chkUseCategories);
    form->addRow(tr("Song categories (one per line):"), txtCategories);
    form->addRow(tr("Default normalisation level:"), txtNormaliseLevel);
    form->addRow(tr("Silence threshold (start of the audio):"), txtSilenceThreshold);
    form->addRow(tr("Automatic extro threshold:"), txtExtroThreshold);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The call is virtual, so OK reaches this class's accept() and its check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

TrackvaultSettingsValues TrackvaultSettingsDialog::values() const {
    TrackvaultSettingsValues v;
    v.contentTypes = lines(txtContentTypes);
    v.useCategories = chkUseCategories->isChecked();
    // Read even while the box is disabled, so switching categories off does not lose the list.
    v.songCategories = lines(txtCategories);
    v.defaultNormaliseLevel = txtNormaliseLevel->value();
    v.silenceThresholdDb = txtSilenceThreshold->value();
    v.extroThresholdDb = txtExtroThreshold->value();
    return v;
}

void TrackvaultSettingsDialog::accept() {
    // Uses the same reading as values(), so text of blank lines alone counts as none. Returning
    // without the base call keeps the dialog open with the other edits intact.
    if (lines(txtContentTypes).isEmpty()) {
        showMessage(tr("You must enter at least one content type"), PromptIcon::Exclamation);
        txtContentTypes->setFocus();
        return;
    }
    QDialog::accept();
}

void installTrackvaultSettingsDialog(QWidget* parent) {
    // The hook may outlive the parent; the guarded pointer then turns null and the dialog opens
    // without an owner.
    QPointer<QWidget> owner(parent);
    TrackvaultSettings::setDialogHook([owner](TrackvaultSettingsValues& values) {
        TrackvaultSettingsDialog dialog(values, owner.data());
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        values = dialog.values();
        return true;
    });
}

} // namespace cf
