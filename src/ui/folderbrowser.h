#pragma once

#include <QFileDialog>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace cf {

// The browse flags of a folder browser.
enum BrowseFlag : qint32 {
    BIF_RETURNONLYFSDIRS = 0x1, // only folders of the file system (always set)
    BIF_EDITBOX = 0x10,         // a box to type a path in
    BIF_VALIDATE = 0x20,        // a typed path that is no folder brings the offer to create it
    BIF_NEWDIALOGSTYLE = 0x40,  // the new style, with its button to make a folder
};

// The flags the browser is shown with: -1 stands for the new style with an edit box; an edit box always
// validates what is typed in it. -1 thus gives 0x71.
qint32 NormaliseBrowseFlags(qint32 flags);

// The folder preselected when the caller gives none.
struct BrowseDefaults {
    static QString InitialFolder();
};

// The folder browser: folders only, opened on the initial folder, showing the path of the folder under the
// cursor as its status line. A typed path that is no folder is offered for creation (with the validate
// flag); the browser stays open after No, and after a creation that failed.
class FolderBrowseDialog : public QFileDialog {
    Q_OBJECT
public:
    FolderBrowseDialog(QWidget* ownerWindow, const QString& title, const QString& initialFolder,
                       qint32 flags);

    // The chosen folder after OK; empty otherwise.
    QString ChosenFolder() const { return mChosenFolder; }
    // The folder the browser opened on.
    QString StartFolder() const { return mStartFolder; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* chooseButton() const;
    void keepChooseUsable();
    void showStatus(const QString& path);
    bool offerToCreate(const QString& typed, const QString& folder);
    void choose(const QString& folder);

    qint32 mFlags;
    QString mStartFolder;
    QString mChosenFolder;
    QLabel* lblStatus;
    QLineEdit* mEditBox;
};

// Shows the folder browser modally over the owner: the chosen folder's path (no trailing '/', the root
// folder "/"), or empty when the user cancels.
QString BrowseForFolder(QWidget* ownerWindow, const QString& title, const QString& initialFolder,
                        qint32 flags = -1);

} // namespace cf
