#pragma once

#include "platform/store/trackvaultsettings.h"

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QSpinBox;

namespace cf {

// The cart store's settings dialog: content types, song categories, the default normalisation level and the
// thresholds an import detects the start and the extro of the audio by.
class TrackvaultSettingsDialog : public QDialog {
public:
    explicit TrackvaultSettingsDialog(const TrackvaultSettingsValues& values, QWidget* parent = nullptr);

    // The values as the controls hold them.
    TrackvaultSettingsValues values() const;

    void accept() override;

private:
    QPlainTextEdit* txtContentTypes;
    QCheckBox* chkUseCategories;
    QPlainTextEdit* txtCategories;
    QSpinBox* txtNormaliseLevel;
    QSpinBox* txtSilenceThreshold;
    QSpinBox* txtExtroThreshold;
};

// Lets ITrackvaultSettings::ShowSettingsDialog show this dialog (modally, over parent).
void installTrackvaultSettingsDialog(QWidget* parent = nullptr);

} // namespace cf
