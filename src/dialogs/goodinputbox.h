#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QVariant>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace cf {

// The input box form. It asks for one value: by default a line of text, or, when one of the Return* flags
// is set before it is shown, the text of a combo box or the choice made in a list. OK leaves the value in
// Tag() and clears the cancelled mark; Cancel, Escape and the close box leave it set.
class frmGoodInputBox : public QDialog {
    Q_OBJECT

public:
    explicit frmGoodInputBox(QWidget* owner = nullptr);

    // The first flag set, in this order, decides the input shown; with none of the first six, text.
    bool ReturnCombo = false;
    bool ReturnList = false;
    bool ReturnSortedList = false;
    bool ReturnMultiList = false;
    bool ReturnSortedMultiList = false;
    bool ReturnMultiListNonSel = false;
    bool ReturnText = false;

    QLabel* lblCaption = nullptr;
    QLineEdit* Text1 = nullptr;
    QComboBox* comboCombo = nullptr;
    QComboBox* comboList = nullptr;
    QComboBox* comboSortedList = nullptr;
    QListWidget* listMulti = nullptr;
    QListWidget* listMultiSorted = nullptr;
    QListWidget* listMultiNonSel = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdOk = nullptr;

    // The value that OK left, empty after Cancel.
    QString Tag() const { return mTag; }
    // The cancelled mark: "1" from creation until OK, "0" after OK, "1" again after Cancel.
    QString CancelL() const { return mCancelL; }
    bool Cancelled() const { return mCancelL.toInt() > 0; }

    // The most characters the user may type into Text1; 0 for no limit. Text already in the box stays whole.
    void SetMaxLength(int maxLength);
    int MaxLength() const { return mMaxLength; }
    // Masks what is typed with the character; a null character shows the text.
    void SetPasswordChar(QChar mask);
    QChar PasswordChar() const { return mPasswordChar; }

    void cmdOk_Click();
    void cmdCancel_Click();

    // Lays the form out below the prompt for the current mode and focuses the input.
    void Form_Activate();
    // Back to text mode with the other inputs emptied and hidden.
    void ResetToTextMode();

    // Escape cancels, as the Cancel button does.
    void reject() override;

Q_SIGNALS:
    void hidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString modeValue() const;
    QWidget* modeInput() const;
    void fitHeightBelow(const QWidget* control);
    void keepLengthLimit();

    QString mTag;
    QString mCancelL = QStringLiteral("1");
    int mMaxLength = 0;
    QChar mPasswordChar;
};

// Asks for a line of text. Returns True when the user cancelled (Cancel, Escape or the close box), with
// result emptied; False after OK, with result the typed text. The box is owned by owner, takes its icon
// when no icon is given, and is shown modally or modeless; modeless, the call still waits, letting the
// program's other windows run, until the box is hidden. backColour holds a QColor or an OLE colour number;
// an empty value keeps the usual background. Only the first character of passwordChar is used.
bool GoodInputBox(const QString& prompt, const QString& title, const QString& defaultText, int maxLength,
                  QString& result, QWidget* owner = nullptr, const QString& passwordChar = {},
                  bool modal = true, const QVariant& backColour = {}, const QIcon& icon = {});

} // namespace cf
