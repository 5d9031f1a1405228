/*
 * Lets the user pick one profile from a list and hands the choice to the profile library. The
 * library's hook calls chooseProfile(), which runs the dialog modally and reads chosenProfile()
 * after OK. Each row shows a display name but carries the profile's own name, and that is what
 * travels back.
 */
#include "platform/ui/profilechooserdialog.h"

#include "platform/ui/windowing.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace cf {

ProfileChooserDialog::ProfileChooserDialog(const QList<ProfileEntry>& profiles, const QString& suggested,
                                           QWidget* parent)
    : QDialog(parent), mList(new QListWidget(this)) {
    setObjectName(QStringLiteral("frmChooseProfile"));
    setWindowTitle(tr("Choose Profile"));

    auto* prompt = new QLabel(tr("Choose the profile to work in:"), this);
    mList->setObjectName(QStringLiteral("lstProfiles"));
    mList->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const ProfileEntry& profile : profiles) {
        auto* item = new QListWidgetItem(profile.displayName, mList);
        item->setData(Qt::UserRole, profile.name);
        // Case is ignored, so a suggestion of "studio" selects "Studio". Should several names
        // match, the last one stays selected.
        if (profile.name.compare(suggested, Qt::CaseInsensitive) == 0)
            mList->setCurrentItem(item);
    }
    // With an empty list nothing is selected, and OK then gives an empty name, just as cancelling
    // does.
    if (!mList->currentItem() && mList->count() > 0)
        mList->setCurrentRow(0);
    connect(mList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(mList);
    layout->addWidget(buttons);
    // Comes last because the sizing reads the finished layout's margins and size hint.
    fitListToNames();
}

// The list is as wide as its longest name, so that no profile is shown cut; the chooser is kept on its screen
// as every dialog is, narrower where the screen is.
void ProfileChooserDialog::fitListToNames() {
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mList);
    // Room for the scroll bar is always added, so names are not cut when it appears. For example,
    // names 180 wide, a frame of 1 and a bar of 16 give 198; margins of 9 on each side make the
    // dialog at least 216 wide.
    const int listWidth = mList->sizeHintForColumn(0) + 2 * mList->frameWidth() + scrollBar;
    const QMargins margins = layout()->contentsMargins();
    const QSize natural = sizeHint();
    resize(std::max(natural.width(), listWidth + margins.left() + margins.right()), natural.height());
}

QString ProfileChooserDialog::chosenProfile() const {
    const QListWidgetItem* item = mList->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QString chooseProfile(const QList<ProfileEntry>& profiles, const QString& suggested, QWidget* parent) {
    ProfileChooserDialog dialog(profiles, suggested, parent);
    return dialog.exec() == QDialog::Accepted ? dialog.chosenProfile() : QString();
}

void installProfileChooser() {
    ProfileLibrary::setChooser([](const QList<ProfileEntry>& profiles, const QString& suggested,
                                  QObject* owner) -> std::optional<QString> {
        // No value means the chooser could not be shown, which the library can tell apart from the
        // empty string of a cancelled choice.
        if (!canShowWindows())
            return std::nullopt;
        return chooseProfile(profiles, suggested, qobject_cast<QWidget*>(owner));
    });
}

} // namespace cf
