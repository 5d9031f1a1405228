/*
 * Builds a fixed-width dialog that asks for one value, and wraps it in a call that waits for the
 * answer. All the inputs exist from construction and share one place below the prompt; the mode
 * flags decide which one is shown, measured for the layout and read on OK. The buttons store the
 * answer and the cancelled mark, then hide the form instead of destroying it, so the caller can
 * still read both. GoodInputBox sets up the text mode, waits modally or in its own event loop
 * until the form hides, and then collects the answer.
 */
#include "dialogs/goodinputbox.h"

#include "platform/ui/controlfunctions.h"
#include "platform/ui/twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace cf {

namespace {

// The form's design: 120 twips between controls, a fixed width, lists a few lines high.
const int kGap = twipsToPixels(120);
const int kFormWidth = twipsToPixels(5400);
const int kListHeight = twipsToPixels(1800);
const int kButtonWidth = twipsToPixels(1215);
// A line edit's own ceiling: the length that means "no limit".
constexpr int kUnlimited = 32767;

// Positions count from 1 and follow the list from top to bottom, not the order of clicking: with
// the first and third rows selected the result is "1" and "3", which modeValue joins to "1,3".
QStringList selectedPositions(const QListWidget* list) {
    QStringList positions;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected())
            positions << QString::number(row + 1);
    }
    return positions;
}

// Returns the number stored with each selected item, not its row, because sorting moves rows away
// from the order in which they were added. An item without a number in Qt::UserRole counts as 0.
QStringList selectedItemValues(const QListWidget* list) {
    QStringList values;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        if (item->isSelected())
            values << QString::number(item->data(Qt::UserRole).toLongLong());
    }
    return values;
}

QColor colourOf(const QVariant& value) {
    // The exact type is checked as well because canConvert also accepts strings; a string goes on
    // to be tried as a number instead.
    if (value.canConvert<QColor>() && value.metaType().id() == QMetaType::QColor)
        return value.value<QColor>();
    bool isNumber = false;
    // An empty or non-numeric value leaves isNumber false and gives an invalid colour, which the
    // caller takes as "keep the usual background". The cast keeps the low 32 bits, so a colour
    // number held as a negative int keeps its bit pattern.
    const qulonglong number = value.toULongLong(&isNumber);
    if (isNumber)
        return ControlFunctions::Instance().ToQColor(static_cast<quint32>(number));
    return {};
}

} // namespace

frmGoodInputBox::frmGoodInputBox(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmGoodInputBox"));
    // Topmost, so that a box asked for from a busy window is never lost behind it.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setWordWrap(true);
    // The prompt may name files or carts: it is shown as it is, never read as markup.
    lblCaption->setTextFormat(Qt::PlainText);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    // textChanged also fires for setText, so the limit follows text set by code as well as text
    // typed.
    connect(Text1, &QLineEdit::textChanged, this, [this] { keepLengthLimit(); });

    comboCombo = new QComboBox(this);
    comboCombo->setObjectName(QStringLiteral("comboCombo"));
    comboCombo->setEditable(true);
    comboList = new QComboBox(this);
    comboList->setObjectName(QStringLiteral("comboList"));
    comboSortedList = new QComboBox(this);
    comboSortedList->setObjectName(QStringLiteral("comboSortedList"));
    comboSortedList->setInsertPolicy(QComboBox::InsertAlphabetically);

    listMulti = new QListWidget(this);
    listMulti->setObjectName(QStringLiteral("listMulti"));
    listMulti->setSelectionMode(QAbstractItemView::MultiSelection);
    listMultiSorted = new QListWidget(this);
    listMultiSorted->setObjectName(QStringLiteral("listMultiSorted"));
    listMultiSorted->setSelectionMode(QAbstractItemView::MultiSelection);
    listMultiSorted->setSortingEnabled(true);
    listMultiNonSel = new QListWidget(this);
    listMultiNonSel->setObjectName(QStringLiteral("listMultiNonSel"));
    listMultiNonSel->setSelectionMode(QAbstractItemView::SingleSelection);
    // The first press of the double-click has already selected the entry, so OK finds it as the
    // chosen one.
    connect(listMultiNonSel, &QListWidget::itemDoubleClicked, this, [this] { cmdOk_Click(); });

    cmdCancel = new QPushButton(tr("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Dialog buttons are auto-default unless told otherwise; with this off, Enter still goes to OK
    // while Cancel has the focus.
    cmdCancel->setAutoDefault(false);
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    cmdOk = new QPushButton(tr("OK"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    connect(cmdOk, &QPushButton::clicked, this, [this] { cmdOk_Click(); });

    // The inner width leaves one gap on each side: 5400 less 2 x 120 is 5160 twips. Form_Activate
    // works out the same width again when it measures the prompt.
    lblCaption->setGeometry(kGap, kGap, kFormWidth - 2 * kGap, lblCaption->sizeHint().height());
    for (QWidget* list : {static_cast<QWidget*>(listMulti), static_cast<QWidget*>(listMultiSorted),
                          static_cast<QWidget*>(listMultiNonSel)})
        list->resize(kFormWidth - 2 * kGap, kListHeight);
    for (QWidget* input : {static_cast<QWidget*>(Text1), static_cast<QWidget*>(comboCombo),
                           static_cast<QWidget*>(comboList), static_cast<QWidget*>(comboSortedList)})
        input->resize(kFormWidth - 2 * kGap, input->sizeHint().height());
    cmdCancel->resize(kButtonWidth, cmdCancel->sizeHint().height());
    cmdOk->resize(kButtonWidth, cmdOk->sizeHint().height());
    setFixedWidth(kFormWidth);

    // Must come last: it touches every input and lays out the buttons, so these need to exist and
    // have their sizes.
    ResetToTextMode();
}

void frmGoodInputBox::SetMaxLength(int maxLength) {
    mMaxLength = qMax(0, maxLength);
    keepLengthLimit();
}

// The limit holds against typing and pasting but never cuts what is already in the box: the line edit's own
// limit is kept at the larger of the wanted limit and the present length.
void frmGoodInputBox::keepLengthLimit() {
    // With a limit of 5 and 8 characters present, the line edit allows 8. Deleting down to 6
    // lowers that to 6, and from 5 characters downwards it stays at 5, so long text can shrink but
    // not grow back.
    const int limit = mMaxLength == 0 ? kUnlimited : qMax(mMaxLength, static_cast<int>(Text1->text().size()));
    if (Text1->maxLength() != limit)
        Text1->setMaxLength(limit);
}

void frmGoodInputBox::SetPasswordChar(QChar mask) {
    mPasswordChar = mask;
    if (mask.isNull()) {
        Text1->setEchoMode(QLineEdit::Normal);
        Text1->setStyleSheet({});
        return;
    }
    Text1->setEchoMode(QLineEdit::Password);
    // The style property takes the character as its Unicode number, so "*" is written as 42.
    Text1->setStyleSheet(
        QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(mask.unicode()));
}

// Layout, visibility and focus all go by this choice. modeValue tests the flags in the same order;
// if the two differed, OK would read an input the user never saw.
QWidget* frmGoodInputBox::modeInput() const {
    if (ReturnCombo)
        return comboCombo;
    if (ReturnList)
        return comboList;
    if (ReturnSortedList)
        return comboSortedList;
    if (ReturnMultiList)
        return listMulti;
    if (ReturnSortedMultiList)
        return listMultiSorted;
    if (ReturnMultiListNonSel)
        return listMultiNonSel;
    return Text1;
}

QString frmGoodInputBox::modeValue() const {
    if (ReturnCombo)
        return comboCombo->currentText();
    if (ReturnList)
        return comboList->currentText();
    if (ReturnSortedList)
        return comboSortedList->currentText();
    if (ReturnMultiList)
        return selectedPositions(listMulti).join(QLatin1Char(','));
    if (ReturnSortedMultiList)
        return selectedItemValues(listMultiSorted).join(QLatin1Char(','));
    if (ReturnMultiListNonSel) {
        // The chosen entry is the selected one: a view gives itself a current entry on taking the focus,
        // which the user never chose.
        const QList<QListWidgetItem*> chosen = listMultiNonSel->selectedItems();
        // The position counts from 1, so that "0" can mean that nothing was chosen; the third row
        // gives "3".
        return QString::number(chosen.isEmpty() ? 0 : listMultiNonSel->row(chosen.first()) + 1);
    }
    return Text1->text();
}

void frmGoodInputBox::cmdOk_Click() {
    mCancelL = QStringLiteral("0");
    // The mark and the value are stored before hiding, since hiding emits hidden() and ends the
    // wait, after which the caller reads them.
    mTag = modeValue();
    hide();
}

void frmGoodInputBox::cmdCancel_Click() {
    mCancelL = QStringLiteral("1");
    mTag.clear();
    hide();
}

void frmGoodInputBox::reject() {
    cmdCancel_Click();
}

void frmGoodInputBox::fitHeightBelow(const QWidget* control) {
    // QRect::bottom() is top + height - 1, so 1 is added to reach the first free pixel: a control
    // at 8 with height 20 has bottom 27, and the gap starts at 28.
    const int buttonsTop = control->geometry().bottom() + 1 + kGap;
    cmdCancel->move(kGap, buttonsTop);
    cmdOk->move(kFormWidth - kGap - cmdOk->width(), buttonsTop);
    setFixedHeight(cmdOk->geometry().bottom() + 1 + kGap);
}

void frmGoodInputBox::Form_Activate() {
    const int labelWidth = kFormWidth - 2 * kGap;
    // heightForWidth can return -1 when a widget has no height that depends on its width; qMax
    // turns that into 0.
    lblCaption->resize(labelWidth, qMax(lblCaption->heightForWidth(labelWidth), 0));
    const int inputTop = lblCaption->geometry().bottom() + 1 + kGap;
    // Only direct children are moved. A deeper search would also shift the inner parts of the
    // combo boxes and lists within their own parents.
    for (QWidget* input : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (input != lblCaption && input != cmdOk && input != cmdCancel)
            input->move(kGap, inputTop);
    }
    QWidget* input = modeInput();
    // The text box and the combo boxes share the text box's lower edge, so the form is equally
    // high for these; only the lists make it taller.
    fitHeightBelow(input == Text1 || qobject_cast<QComboBox*>(input) ? Text1 : input);
    if (input == Text1)
        keepLengthLimit();
    // The constructor gets here through ResetToTextMode before the form is shown, when there is
    // nothing to focus yet.
    if (input->isVisible())
        input->setFocus();
}

void frmGoodInputBox::ResetToTextMode() {
    for (QComboBox* combo : {comboCombo, comboList, comboSortedList}) {
        combo->clear();
        combo->hide();
    }
    for (QListWidget* list : {listMulti, listMultiSorted, listMultiNonSel})
        list->hide();
    Text1->show();
    // The flags are cleared before Form_Activate, which asks modeInput for the control to lay out.
    ReturnCombo = ReturnList = ReturnSortedList = false;
    ReturnMultiList = ReturnSortedMultiList = ReturnMultiListNonSel = false;
    ReturnText = true;
    Form_Activate();
}

void frmGoodInputBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Shown the form's own way: the input chosen by the mode, the others hidden.
    for (QWidget* input :
         {static_cast<QWidget*>(Text1), static_cast<QWidget*>(comboCombo), static_cast<QWidget*>(comboList),
          static_cast<QWidget*>(comboSortedList), static_cast<QWidget*>(listMulti),
          static_cast<QWidget*>(listMultiSorted), static_cast<QWidget*>(listMultiNonSel)})
        input->setVisible(input == modeInput());
    // Runs after the visibility is settled, because Form_Activate gives the focus only to a
    // visible input.
    Form_Activate();
    // The preset text is selected whole, so that typing replaces it.
    if (modeInput() == Text1)
        Text1->selectAll();
    else if (modeInput() == comboCombo && comboCombo->lineEdit())
        comboCombo->lineEdit()->selectAll();
}

void frmGoodInputBox::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    Q_EMIT hidden();
}

// The close box only hides the form and leaves the cancelled mark as it is, so a box never confirmed reads
// as cancelled.
void frmGoodInputBox::closeEvent(QCloseEvent* event) {
    // The base handler is not called, as it would go through reject() and so set the mark and
    // clear the value.
    event->ignore();
    hide();
}

bool GoodInputBox(const QString& prompt, const QString& title, const QString& defaultText, int maxLength,
                  QString& result, QWidget* owner, const QString& passwordChar, bool modal,
                  const QVariant& backColour, const QIcon& icon) {
    QPointer<QWidget> ownerWindow(owner);
    frmGoodInputBox box(owner);
    if (!icon.isNull())
        box.setWindowIcon(icon);
    else if (owner && !owner->windowIcon().isNull())
        box.setWindowIcon(owner->windowIcon());

    const QColor background = colourOf(backColour);
    if (background.isValid()) {
        QPalette palette = box.palette();
        palette.setColor(QPalette::Window, background);
        box.setPalette(palette);
        box.setAutoFillBackground(true);
    }
    box.setWindowTitle(title.trimmed());
    box.lblCaption->setText(prompt.trimmed());

    // The default text goes in whole; the limit applies only to what the user types afterwards.
    box.SetMaxLength(0);
    box.Text1->setText(defaultText);
    box.SetMaxLength(maxLength);
    // An empty string is tested first because it has no character 0; the null character then shows
    // the text unmasked.
    box.SetPasswordChar(passwordChar.isEmpty() ? QChar() : passwordChar.at(0));

    if (modal) {
        box.setWindowModality(Qt::ApplicationModal);
        // The return value of exec() says nothing here, since OK too only hides the form without
        // accepting it; the answer comes from Cancelled().
        box.exec();
    } else {
        QEventLoop waiting;
        QObject::connect(&box, &frmGoodInputBox::hidden, &waiting, &QEventLoop::quit);
        box.setWindowModality(Qt::NonModal);
        box.show();
        // A quit that arrives before exec() is lost. If the box were already hidden again when
        // show() returns, the loop would have nothing left to end it.
        if (box.isVisible())
            waiting.exec();
    }

    const bool cancelled = box.Cancelled();
    // OK on an empty box also gives an empty result, so only the return value tells it from a
    // cancel. The default text is not handed back on cancel.
    result = cancelled ? QString() : box.Tag();

    if (ownerWindow) {
        ownerWindow->show();
        ownerWindow->raise();
        ownerWindow->activateWindow();
    }
    return cancelled;
}

} // namespace cf
