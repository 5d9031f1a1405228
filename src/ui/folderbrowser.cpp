#include "ui/folderbrowser.h"

#include "platform/helpers/filefunctions.h"
#include "platform/prompt.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cf {

namespace {

constexpr qint32 kDefaultFlags = BIF_EDITBOX | BIF_NEWDIALOGSTYLE;

QString cleanFolder(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

qint32 NormaliseBrowseFlags(qint32 flags) {
    if (flags == -1)
        flags = kDefaultFlags;
    if (flags & BIF_EDITBOX)
        flags |= BIF_VALIDATE;
    return flags | BIF_RETURNONLYFSDIRS;
}

QString BrowseDefaults::InitialFolder() {
    return QDir::homePath();
}

FolderBrowseDialog::FolderBrowseDialog(QWidget* ownerWindow, const QString& title,
                                       const QString& initialFolder, qint32 flags)
    : QFileDialog(ownerWindow), mFlags(NormaliseBrowseFlags(flags)), lblStatus(new QLabel(this)),
      mEditBox(nullptr) {
    setObjectName(QStringLiteral("frmBrowseForFolder"));
    // Qt's own dialog on every platform: the creation offer and the status line live in it.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    setWindowTitle(title);

    // A folder that is not there opens the browser on its default place, as an empty one does.
    const QString wanted = initialFolder.isEmpty() ? BrowseDefaults::InitialFolder() : initialFolder;
    mStartFolder = cleanFolder(QFileInfo(wanted).isDir() ? wanted : BrowseDefaults::InitialFolder());
    setDirectory(mStartFolder);

    mEditBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!(mFlags & BIF_EDITBOX)) {
        if (mEditBox)
            mEditBox->hide();
        if (auto* label = findChild<QLabel*>(QStringLiteral("fileNameLabel")))
            label->hide();
    }
    if (!(mFlags & BIF_NEWDIALOGSTYLE)) {
        if (auto* newFolder = findChild<QAbstractButton*>(QStringLiteral("newFolderButton")))
            newFolder->hide();
    }

    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(lblStatus, grid->rowCount(), 0, 1, grid->columnCount());
    showStatus(mStartFolder);
    connect(this, &QFileDialog::currentChanged, this, &FolderBrowseDialog::showStatus);
    connect(this, &QFileDialog::directoryEntered, this, &FolderBrowseDialog::showStatus);

    // Qt's dialog greys its Choose button for a typed folder that is not there, which would leave the offer
    // to create it to the Enter key alone: while a path is typed, the button stays usable.
    if (QAbstractButton* button = chooseButton()) {
        button->installEventFilter(this);
        if (mEditBox)
            connect(mEditBox, &QLineEdit::textChanged, this, [this] { keepChooseUsable(); });
    }
}

QAbstractButton* FolderBrowseDialog::chooseButton() const {
    const auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
}

void FolderBrowseDialog::keepChooseUsable() {
    QAbstractButton* button = chooseButton();
    if (button && !button->isEnabled() && (mFlags & BIF_VALIDATE) && mEditBox && mEditBox->isVisible() &&
        !mEditBox->text().trimmed().isEmpty())
        button->setEnabled(true);
}

bool FolderBrowseDialog::eventFilter(QObject* watched, QEvent* event) {
    // The dialog greys the button again whenever it looks at the typed path; it is made usable once that
    // change is done.
    if (event->type() == QEvent::EnabledChange && watched == chooseButton())
        QMetaObject::invokeMethod(this, &FolderBrowseDialog::keepChooseUsable, Qt::QueuedConnection);
    return QFileDialog::eventFilter(watched, event);
}

void FolderBrowseDialog::showStatus(const QString& path) {
    if (!path.isEmpty() && QFileInfo(path).isDir())
        lblStatus->setText(cleanFolder(path));
}

void FolderBrowseDialog::accept() {
    const QStringList selected = selectedFiles();
    if (selected.isEmpty())
        return;
    const QString folder = cleanFolder(selected.first());
    if (QFileInfo(folder).isDir()) {
        choose(folder);
        return;
    }
    // Without the validate flag a path that is no folder is simply not taken.
    if (!(mFlags & BIF_VALIDATE))
        return;
    const QString typed = mEditBox ? mEditBox->text() : folder;
    if (offerToCreate(typed, folder))
        choose(folder);
}

bool FolderBrowseDialog::offerToCreate(const QString& typed, const QString& folder) {
    const QString question = QStringLiteral("The folder '") + typed + QStringLiteral("' cannot be found") +
                             QStringLiteral("\n\nDo you want it to be created for you?");
    if (askYesNo(question, PromptAnswer::Yes, PromptIcon::Question) != PromptAnswer::Yes)
        return false;
    // A folder the system refuses to make leaves the browser open for another choice, without a message.
    return FileFunctions::Instance().CreateFolder(folder);
}

void FolderBrowseDialog::choose(const QString& folder) {
    mChosenFolder = folder;
    QDialog::accept();
}

QString BrowseForFolder(QWidget* ownerWindow, const QString& title, const QString& initialFolder,
                        qint32 flags) {
    FolderBrowseDialog dialog(ownerWindow, title, initialFolder, flags);
    return dialog.exec() == QDialog::Accepted ? dialog.ChosenFolder() : QString();
}

} // namespace cf
