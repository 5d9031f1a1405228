/*
 * Collects the user's choices, hands them to a SupportFileGenerator and steers it through making,
 * uploading or saving the support file. cmdMakeFile_Click runs the whole path: passesChecks,
 * enterBusy, feedGenerator, buildSupportFile, SendSupportFile, then HideStatus and
 * restoreControls. The generator reports back through signals, whose slots drive the status panel
 * and return a stop request. mbBusy marks the run and keeps the window from closing under it;
 * mbStopRequested carries the Stop click to the progress slots. The constructor must create the
 * generator, then the controls, then load their first values.
 */
#include "dialogs/supportfile.h"

#include "dialogs/about.h"
#include "dialogs/goodinputbox.h"
#include "dialogs/supportcontacts.h"
#include "platform/clock.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/systeminfo.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/prompt.h"
#include "platform/settings/registry.h"
#include "platform/store/playoutaudio.h"
#include "platform/support/supportfilegenerator.h"
#include "platform/ui/controlfunctions.h"
#include "platform/ui/personaldetailsdialog.h"
#include "platform/ui/windowing.h"
#include "runtime/applog.h"
#include "runtime/debugtrace.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace cf {

namespace {

constexpr quint32 kButtonFace = 0x8000000Fu;
constexpr quint32 kWindowBackground = 0x80000005u;
// AddRegistryKey takes the hive as this number, while Registry::readString takes a RegistryHive,
// so both forms occur here.
constexpr quint32 kLocalMachineHive = 0x80000002u;
// The same text as kSupportSettingsKey in supportcontacts.h. The two must change together, or the
// owner's name and the key put in the file would come from another place than the support
// addresses.
const QString kSettingsKey = QStringLiteral("SOFTWARE\\Halvane");

// Day numbers as the logs count them: whole days since 30 December 1899.
int dayNumber(const QDate& date) {
    // 1 January 1900 is day 2 and 1 January 2000 is day 36526. ListAppLogFiles and GetPlayLogFiles
    // are both given days in this count.
    return static_cast<int>(QDate(1899, 12, 30).daysTo(date));
}

// The number a text starts with, as a number is read from text: blanks skipped, digits up to the first other
// character; 0 when there are none.
qint64 leadingNumber(const QString& text) {
    // "  0123-News" gives 123, so "0123" and "123" are equal when cmdAddCart_Click looks for
    // duplicates.
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed.at(end).isDigit())
        ++end;
    return trimmed.left(end).toLongLong();
}

// Takes the cart back out of a list entry: the text before the hyphen that cmdAddCart_Click puts
// between cart and title. Hyphens in the title do not matter, because the first field is asked
// for.
QString cartOfEntry(const QString& entry) {
    int position = 0;
    return GeneralFunctions::Instance().ExtractField(entry, 1, QStringLiteral("-"), position, true, true);
}

// The colour does not follow from the enabled state by itself here, so this is called wherever the
// list is enabled or disabled.
void setListBackground(QListWidget* list, bool enabled) {
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base,
                     ControlFunctions::Instance().ToQColor(enabled ? kWindowBackground : kButtonFace));
    list->setPalette(palette);
}

// autoDefault is off because a QDialog otherwise lets a focused push button take over Enter. Which
// button is the default is set by hand, with setDefault.
QPushButton* makeButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QToolButton* makePictureButton(const QString& name, QStyle::StandardPixmap picture, const QString& tip,
                               QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(picture));
    button->setToolTip(tip);
    return button;
}

// The plain text format stops Qt from reading a caption as markup; an '&' still marks the shortcut
// of a label that has a buddy.
QLabel* plainLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QDateEdit* datePicker(const QString& name, QWidget* parent) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    return picker;
}

QString askSaveFile(QWidget* parent, const QString& suggestedPath) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save the Support File"), suggestedPath,
                                        QStringLiteral("Support Files (*.zip);;All Files (*)"));
}

// Pasted or dropped text keeps only its digits, as typed keys do.
QString digitsOnly(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (GeneralFunctions::Instance().FilterKey(c.unicode(), GeneralFunctions::ClassDigits) != 0)
            digits += c;
    }
    return digits;
}

} // namespace

// Goes through three sources until one holds more than blanks: the registered owner, the USER
// variable, the computer's name.
QString SupportFileOwnerName() {
    QString owner =
        Registry::readString(RegistryHive::LocalMachine, kSettingsKey, QStringLiteral("RegisteredOwner"), {});
    if (owner.trimmed().isEmpty())
        owner = qEnvironmentVariable("USER");
    if (owner.trimmed().isEmpty())
        owner = SystemInfo::Instance().ComputerName();
    return owner.trimmed();
}

QString SupportFileSaveFolder() {
    // The desktop names a documents folder even where none was made; the dialog would open elsewhere then.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

frmSupportFile::frmSupportFile(QWidget* owner, SupportFileServices services)
    : QDialog(owner), mServices(std::move(services)) {
    setObjectName(QStringLiteral("frmSupportFile"));
    setWindowTitle(QStringLiteral("Create Halvane Support File"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The rest of the dialog reads the owner and the mail address from mServices, so gaps are
    // filled once, here; a value handed in is kept.
    if (mServices.ownerName.isEmpty())
        mServices.ownerName = SupportFileOwnerName();
    if (mServices.supportEmail.isEmpty())
        mServices.supportEmail = SupportEmailAddress();

    // A hook set earlier is kept, so the personal details dialog is installed just where nothing
    // else would answer EditDetails.
    if (!PersonalDetails::hasEditHook())
        InstallPersonalDetailsDialog();
    SupportFileGenerator1 = new SupportFileGenerator(this);
    SupportFileGenerator1->setObjectName(QStringLiteral("SupportFileGenerator1"));
    SupportFileGenerator1->SetCfgFileSection(QStringLiteral("orvellv3"));
    if (!mServices.chooseSaveFile && canShowWindows())
        mServices.chooseSaveFile = askSaveFile;
    if (mServices.chooseSaveFile) {
        // A file that was not uploaded is the user's to keep: they choose where, from their documents.
        SupportFileGenerator1->SetSaveLocationChooser([this](const QString& fileName) {
            // The generator passes a file name, and the chooser is offered it as a full path
            // inside the save folder, so the dialog opens there.
            return mServices.chooseSaveFile(this, QDir(SupportFileSaveFolder()).filePath(fileName));
        });
    }
    auto* generator = SupportFileGenerator1;
    // Several of these signals carry a bool& that the slot sets to cancel the work. A direct
    // connection runs the slot before the emit returns, so the generator finds the answer in its
    // variable; a queued one would come too late for that. The slots also touch widgets, so the
    // signals must be emitted on the GUI thread.
    connect(generator, &SupportFileGenerator::CreateStarted, this,
            &frmSupportFile::SupportFileGenerator1_CreateStarted, Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::CreateProgress, this,
            &frmSupportFile::SupportFileGenerator1_CreateProgress, Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::CreateFinished, this,
            &frmSupportFile::SupportFileGenerator1_CreateFinished, Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::CreateError, this,
            &frmSupportFile::SupportFileGenerator1_CreateError, Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::UploadStarted, this,
            &frmSupportFile::SupportFileGenerator1_UploadStarted, Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::UploadProgress, this,
            &frmSupportFile::SupportFileGenerator1_UploadProgress, Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::UploadFinished, this,
            &frmSupportFile::SupportFileGenerator1_UploadFinished, Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::UploadError, this,
            &frmSupportFile::SupportFileGenerator1_UploadError, Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::Warning, this, &frmSupportFile::SupportFileGenerator1_Warning,
            Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::SaveFinished, this,
            &frmSupportFile::SupportFileGenerator1_SaveFinished, Qt::DirectConnection);
    connect(generator, &SupportFileGenerator::SaveError, this,
            &frmSupportFile::SupportFileGenerator1_SaveError, Qt::DirectConnection);

    buildControls();
    Form_Load();
}

frmSupportFile::~frmSupportFile() = default;

// Creates the widgets, lays them out and connects them, in that order. The tab order needs widgets
// that exist in one window, and the connections come last, so values set while building run no
// click handler.
void frmSupportFile::buildControls() {
    tbsOptions = new QTabWidget(this);
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    auto* page = new QWidget(tbsOptions);
    page->setAutoFillBackground(false);
    tbsOptions->addTab(page, QStringLiteral("Options"));

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    lblSupportIDDesc =
        plainLabel(QStringLiteral("lblSupportIDDesc"), QStringLiteral("Halvane Support &ID:"), page);
    lblSupportIDPrefix = plainLabel(QStringLiteral("lblSupportIDPrefix"), QStringLiteral("[HVN"), page);
    txtSupportID = new QLineEdit(page);
    txtSupportID->setObjectName(QStringLiteral("txtSupportID"));
    Label1 = plainLabel(QStringLiteral("Label1"), QStringLiteral("]"), page);
    for (QWidget* widget : {static_cast<QWidget*>(lblSupportIDPrefix), static_cast<QWidget*>(txtSupportID),
                            static_cast<QWidget*>(Label1)})
        widget->setFont(fixed);
    lblSupportIDDesc->setBuddy(txtSupportID);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(lblSupportIDDesc);
    idRow->addWidget(lblSupportIDPrefix);
    idRow->addWidget(txtSupportID, 1);
    idRow->addWidget(Label1);

    fraInformation = new QGroupBox(QStringLiteral("Information to include:"), page);
    fraInformation->setObjectName(QStringLiteral("fraInformation"));
    chkLogFiles = new QCheckBox(QStringLiteral("Send Log Files"), fraInformation);
    chkLogFiles->setObjectName(QStringLiteral("chkLogFiles"));
    lblLogsStartDateDesc =
        plainLabel(QStringLiteral("lblLogsStartDateDesc"), QStringLiteral("Start Date:"), fraInformation);
    dtpLogsStartDate = datePicker(QStringLiteral("dtpLogsStartDate"), fraInformation);
    lblLogsEndDateDesc =
        plainLabel(QStringLiteral("lblLogsEndDateDesc"), QStringLiteral("End Date:"), fraInformation);
    dtpLogsEndDate = datePicker(QStringLiteral("dtpLogsEndDate"), fraInformation);
    chkPlayLogFiles = new QCheckBox(QStringLiteral("Send Cart Play Log Files"), fraInformation);
    chkPlayLogFiles->setObjectName(QStringLiteral("chkPlayLogFiles"));
    lblPlayLogsStartDateDesc =
        plainLabel(QStringLiteral("lblPlayLogsStartDateDesc"), QStringLiteral("Start Date:"), fraInformation);
    dtpPlayLogsStartDate = datePicker(QStringLiteral("dtpPlayLogsStartDate"), fraInformation);
    lblPlayLogsEndDateDesc =
        plainLabel(QStringLiteral("lblPlayLogsEndDateDesc"), QStringLiteral("End Date:"), fraInformation);
    dtpPlayLogsEndDate = datePicker(QStringLiteral("dtpPlayLogsEndDate"), fraInformation);
    chkTrackvault = new QCheckBox(QStringLiteral("Send Trackvault Information"), fraInformation);
    chkTrackvault->setObjectName(QStringLiteral("chkTrackvault"));
    chkTrackvault->setChecked(true);
    chkSendCart = new QCheckBox(QStringLiteral("Include audio for carts:"), fraInformation);
    chkSendCart->setObjectName(QStringLiteral("chkSendCart"));
    listCarts = new QListWidget(fraInformation);
    listCarts->setObjectName(QStringLiteral("listCarts"));
    cmdAddCart = makePictureButton(QStringLiteral("cmdAddCart"), QStyle::SP_FileDialogNewFolder,
                                   QStringLiteral("Add a cart"), fraInformation);
    cmdRemoveCart = makePictureButton(QStringLiteral("cmdRemoveCart"), QStyle::SP_TrashIcon,
                                      QStringLiteral("Remove the selected cart"), fraInformation);

    auto* information = new QGridLayout(fraInformation);
    information->addWidget(chkLogFiles, 0, 0, 1, 4);
    information->addWidget(lblLogsStartDateDesc, 1, 0);
    information->addWidget(dtpLogsStartDate, 1, 1);
    information->addWidget(lblLogsEndDateDesc, 1, 2);
    information->addWidget(dtpLogsEndDate, 1, 3);
    information->addWidget(chkPlayLogFiles, 2, 0, 1, 4);
    information->addWidget(lblPlayLogsStartDateDesc, 3, 0);
    information->addWidget(dtpPlayLogsStartDate, 3, 1);
    information->addWidget(lblPlayLogsEndDateDesc, 3, 2);
    information->addWidget(dtpPlayLogsEndDate, 3, 3);
    information->addWidget(chkTrackvault, 4, 0, 1, 4);
    information->addWidget(chkSendCart, 5, 0, 1, 4);
    auto* cartButtons = new QVBoxLayout;
    cartButtons->addWidget(cmdAddCart);
    cartButtons->addWidget(cmdRemoveCart);
    cartButtons->addStretch();
    information->addWidget(listCarts, 6, 0, 1, 3);
    information->addLayout(cartButtons, 6, 3);

    fraReason = new QGroupBox(QStringLiteral("&Reason for sending Support File:"), page);
    fraReason->setObjectName(QStringLiteral("fraReason"));
    txtReason = new QPlainTextEdit(fraReason);
    txtReason->setObjectName(QStringLiteral("txtReason"));
    auto* reason = new QVBoxLayout(fraReason);
    reason->addWidget(txtReason);

    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addLayout(idRow);
    pageLayout->addWidget(fraInformation);
    pageLayout->addWidget(fraReason, 1);

    // The status panel lies over the page's controls while a file is made or sent.
    pnlStatus = new QFrame(page);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFrameShape(QFrame::StyledPanel);
    // Without a background of its own the covered controls would show through. The panel is in no
    // layout of the page, so ShowStatus sets its geometry, and it stands outside both group boxes,
    // so that cmdStop keeps working when enterBusy disables them.
    pnlStatus->setAutoFillBackground(true);
    lblStatus = plainLabel(QStringLiteral("lblStatus"), {}, pnlStatus);
    prgProgress = new QProgressBar(pnlStatus);
    prgProgress->setObjectName(QStringLiteral("prgProgress"));
    prgProgress->setRange(0, 100);
    cmdStop = makePictureButton(QStringLiteral("cmdStop"), QStyle::SP_BrowserStop, QStringLiteral("Stop"),
                                pnlStatus);
    auto* status = new QVBoxLayout(pnlStatus);
    status->addStretch();
    status->addWidget(lblStatus);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(prgProgress, 1);
    progressRow->addWidget(cmdStop);
    status->addLayout(progressRow);
    status->addStretch();
    pnlStatus->hide();

    cmdMakeFile = makeButton(QStringLiteral("cmdMakeFile"), QStringLiteral("Make File"), this);
    cmdMakeFile->setDefault(true);
    cmdEditPerson =
        makeButton(QStringLiteral("cmdEditPerson"), QStringLiteral("Edit Personal Details"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdEditPerson);
    buttons->addStretch();
    buttons->addWidget(cmdMakeFile);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tbsOptions, 1);
    layout->addLayout(buttons);
    resize(460, 560);

    // Tab follows the window from top to bottom, left to right, and leaves the reason box rather than typing
    // a tab into it.
    txtReason->setTabChangesFocus(true);
    QWidget* previous = nullptr;
    for (QWidget* next : std::initializer_list<QWidget*>{
             tbsOptions, txtSupportID, chkLogFiles, dtpLogsStartDate, dtpLogsEndDate, chkPlayLogFiles,
             dtpPlayLogsStartDate, dtpPlayLogsEndDate, chkTrackvault, chkSendCart, listCarts, cmdAddCart,
             cmdRemoveCart, txtReason, cmdStop, cmdEditPerson, cmdMakeFile}) {
        if (previous)
            setTabOrder(previous, next);
        previous = next;
    }

    connect(chkLogFiles, &QCheckBox::toggled, this, [this] { chkLogFiles_Click(); });
    connect(chkPlayLogFiles, &QCheckBox::toggled, this, [this] { chkPlayLogFiles_Click(); });
    connect(chkSendCart, &QCheckBox::toggled, this, [this] { chkSendCart_Click(); });
    // Both signals are needed: the selection can be cleared while the current row stays the same,
    // and listCarts_Click looks at both.
    connect(listCarts, &QListWidget::currentRowChanged, this, [this] { listCarts_Click(); });
    connect(listCarts, &QListWidget::itemSelectionChanged, this, [this] { listCarts_Click(); });
    connect(cmdAddCart, &QToolButton::clicked, this, [this] { cmdAddCart_Click(); });
    connect(cmdRemoveCart, &QToolButton::clicked, this, [this] { cmdRemoveCart_Click(); });
    connect(cmdMakeFile, &QPushButton::clicked, this, [this] { cmdMakeFile_Click(); });
    connect(cmdEditPerson, &QPushButton::clicked, this, [this] { cmdEditPerson_Click(); });
    connect(cmdStop, &QToolButton::clicked, this, [this] { cmdStop_Click(); });
    // Focus events reach the text box itself and mouse events its viewport, so eventFilter has to
    // watch both.
    txtReason->installEventFilter(this);
    txtReason->viewport()->installEventFilter(this);
    txtSupportID->installEventFilter(this);
    // textEdited is emitted for the user's edits but not for setText, so the correction below does
    // not call itself.
    connect(txtSupportID, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString digits = digitsOnly(text);
        if (digits == text)
            return;
        // Worked out before setText moves the cursor. The new position is the number of digits
        // left of the old one: in "1a2" with the cursor after the 'a', position 2 becomes 1.
        const int cursor = static_cast<int>(digitsOnly(text.left(txtSupportID->cursorPosition())).size());
        txtSupportID->setText(digits);
        txtSupportID->setCursorPosition(cursor);
    });
}

void frmSupportFile::Form_Load() {
    txtReason->setPlainText(kReasonPlaceholder);
    if (mServices.backColour.isValid()) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, mServices.backColour);
        setPalette(palette);
        setAutoFillBackground(true);
        // The tab page is painted apart from the dialog around it, so it needs the colour and the
        // filling as well.
        tbsOptions->widget(0)->setPalette(palette);
        tbsOptions->widget(0)->setAutoFillBackground(true);
    }
    // Both date ranges start as yesterday to today; addDays crosses month ends, so on 1 March 2024
    // they begin at 29 February.
    const QDate today = clock().now().date();
    chkLogFiles->setChecked(true);
    dtpLogsStartDate->setDate(today.addDays(-1));
    dtpLogsEndDate->setDate(today);
    chkPlayLogFiles->setChecked(true);
    dtpPlayLogsStartDate->setDate(today.addDays(-1));
    dtpPlayLogsEndDate->setDate(today);
    chkLogFiles_Click();
    chkPlayLogFiles_Click();
    // chkSendCart starts unticked and has emitted no toggled signal, so this direct call is what
    // disables the list and its buttons at first.
    chkSendCart_Click();
}

// Asks whether the box is ticked and also whether it is enabled: enterBusy disables it and calls
// this to grey the dates, and restoreControls enables it and calls this again to bring them back.
void frmSupportFile::chkLogFiles_Click() {
    const bool on = chkLogFiles->isChecked() && chkLogFiles->isEnabled();
    for (QWidget* widget :
         {static_cast<QWidget*>(dtpLogsStartDate), static_cast<QWidget*>(dtpLogsEndDate),
          static_cast<QWidget*>(lblLogsStartDateDesc), static_cast<QWidget*>(lblLogsEndDateDesc)})
        widget->setEnabled(on);
}

void frmSupportFile::chkPlayLogFiles_Click() {
    const bool on = chkPlayLogFiles->isChecked() && chkPlayLogFiles->isEnabled();
    for (QWidget* widget :
         {static_cast<QWidget*>(dtpPlayLogsStartDate), static_cast<QWidget*>(dtpPlayLogsEndDate),
          static_cast<QWidget*>(lblPlayLogsStartDateDesc), static_cast<QWidget*>(lblPlayLogsEndDateDesc)})
        widget->setEnabled(on);
}

// listCarts->isEnabled() is also false while a parent is disabled, so the group box must be
// enabled before this runs, or both cart buttons stay grey although the box is ticked.
void frmSupportFile::chkSendCart_Click() {
    const bool on = chkSendCart->isChecked();
    listCarts->setEnabled(on);
    setListBackground(listCarts, on);
    cmdAddCart->setEnabled(listCarts->isEnabled());
    listCarts_Click();
}

// A current row can exist without a selected item, so both are asked; cmdRemoveCart_Click makes
// the same test before it deletes.
void frmSupportFile::listCarts_Click() {
    cmdRemoveCart->setEnabled(listCarts->isEnabled() && listCarts->currentRow() >= 0 &&
                              !listCarts->selectedItems().isEmpty());
}

void frmSupportFile::cmdEditPerson_Click() {
    SupportFileGenerator1->PersonalDetails().EditDetails(true, kButtonFace, this);
}

// Tests one thing after another and stops at the first that fails, so the user gets a single
// message: the cart must be valid, not listed yet, readable from the store and not empty. Without
// a store nothing happens.
void frmSupportFile::cmdAddCart_Click() {
    IPlayoutAudio* store = mServices.playoutAudio;
    if (!store)
        return;
    QString typed;
    // The trimmed length of the store's largest cart reference limits the typing: a reference of
    // five characters allows five.
    const int maxLength = static_cast<int>(store->MaxCartReference(0).trimmed().size());
    // An answer of true ends the adding without a message; on false the cart is in typed.
    if (GoodInputBox(QStringLiteral("Enter the Cart number that you want to include in the Support File"),
                     QStringLiteral("Add Cart"), {}, maxLength, typed, this, {}, true, QVariant(kButtonFace),
                     windowIcon()))
        return;
    if (!store->IsValidCart(typed)) {
        showMessage(QStringLiteral("You must enter a valid Cart to include in the Support File"),
                    PromptIcon::Exclamation);
        return;
    }
    const QString trimmed = typed.trimmed();
    const qint64 number = leadingNumber(typed);
    for (int row = 0; row < listCarts->count(); ++row) {
        // Compared as numbers, so "12" is refused when "0012" is in the list already.
        if (leadingNumber(cartOfEntry(listCarts->item(row)->text())) == number) {
            showMessage(QStringLiteral("Cart ") + trimmed + QStringLiteral(" is already added to the list"),
                        PromptIcon::Exclamation);
            return;
        }
    }
    const std::optional<HDItem> item = store->GetCartItem(typed, 3);
    if (!item) {
        showMessage(QStringLiteral("Cart ") + trimmed +
                        QStringLiteral(" could not be read from the Trackvault"),
                    PromptIcon::Exclamation);
        return;
    }
    if (item->Length < 0) {
        showMessage(QStringLiteral("Cart ") + trimmed +
                        QStringLiteral(" is empty so it cannot be included in the Support File"),
                    PromptIcon::Exclamation);
        return;
    }
    // The cart goes in as typed, not trimmed: the text before this hyphen is what feedGenerator
    // later passes to the store.
    listCarts->addItem(typed + QLatin1Char('-') + item->Title);
    QListWidgetItem* added = listCarts->item(listCarts->count() - 1);
    listCarts->scrollToItem(added, QAbstractItemView::PositionAtTop);
    listCarts->setCurrentItem(added);
    listCarts_Click();
}

void frmSupportFile::cmdRemoveCart_Click() {
    const int row = listCarts->currentRow();
    if (row < 0 || listCarts->selectedItems().isEmpty())
        return;
    // takeItem removes the entry from the list's ownership, so it has to be deleted here.
    delete listCarts->takeItem(row);
    // After the removal the same row holds the entry that followed. Removing row 2 of three leaves
    // a count of 2, so 2 is cut to 1, the new last row; removing the sole entry gives -1, which
    // means no current row.
    const int next = GeneralFunctions::Instance().ClampLong(row, -1, listCarts->count() - 1);
    listCarts->setCurrentRow(next);
    if (next < 0)
        listCarts->clearSelection();
    listCarts_Click();
}

// Only raises a flag. The progress slots copy it into the generator's cancel variable, so the work
// goes on until the next progress signal; the caption and the greyed button show that the click
// was taken.
void frmSupportFile::cmdStop_Click() {
    cmdStop->setEnabled(false);
    mbStopRequested = true;
    lblStatus->setText(QStringLiteral("Stopping..."));
}

// Starts a phase with the bar at 0 and Stop usable again. The panel takes the page's present size
// each time, as the window may have been resized since it was last shown.
void frmSupportFile::ShowStatus(const QString& caption) {
    lblStatus->setText(caption);
    prgProgress->setValue(0);
    cmdStop->setEnabled(true);
    pnlStatus->setGeometry(tbsOptions->widget(0)->rect());
    pnlStatus->show();
    pnlStatus->raise();
}

void frmSupportFile::HideStatus() {
    pnlStatus->hide();
    lblStatus->clear();
    prgProgress->setValue(0);
    cmdStop->setEnabled(true);
}

// Stops at the first check that fails and puts the focus where the user can mend it. It has to run
// before enterBusy, because a disabled control cannot take the focus.
bool frmSupportFile::passesChecks() {
    const QString reason = txtReason->toPlainText();
    // The text is searched for the placeholder rather than compared with it, so a reason typed
    // around a placeholder left in place is refused as well.
    if (reason.trimmed().isEmpty() || reason.contains(kReasonPlaceholder, Qt::CaseInsensitive)) {
        showMessage(QStringLiteral("You must give a reason for this sending this Support File"),
                    PromptIcon::Exclamation);
        txtReason->setFocus();
        return false;
    }
    if (chkSendCart->isChecked() && listCarts->count() == 0) {
        showMessage(QStringLiteral("You must add at least one cart that you want to send, or de-select the "
                                   "'Include Audio...' option"),
                    PromptIcon::Exclamation);
        cmdAddCart->setFocus();
        return false;
    }
    if (txtSupportID->text().trimmed().isEmpty()) {
        const QString question =
            QStringLiteral(
                "You should enter a Support ID from Halvane Technical Support before you create this "
                "Support File.\nIf you do not have one, you should email ") +
            mServices.supportEmail +
            QStringLiteral(" and you will recieve a code by automated reply.\n\nDo you want to continue?");
        // A missing ID is a question and not a refusal; anything but Yes leads back to the ID box.
        if (askYesNo(question, PromptAnswer::No) != PromptAnswer::Yes) {
            txtSupportID->setFocus();
            return false;
        }
    }
    return true;
}

// Locks the form for one make, and restoreControls undoes it. The stop flag is cleared so that a
// Stop from an earlier make does not end this one. The two log boxes are disabled before their
// click handlers run, because those read isEnabled() to grey the dates.
void frmSupportFile::enterBusy() {
    mbBusy = true;
    mbStopRequested = false;
    setCursor(Qt::WaitCursor);
    ShowStatus(QStringLiteral("Preparing..."));
    cmdMakeFile->setEnabled(false);
    cmdEditPerson->setEnabled(false);
    listCarts->setEnabled(false);
    setListBackground(listCarts, false);
    chkLogFiles->setEnabled(false);
    chkPlayLogFiles->setEnabled(false);
    chkLogFiles_Click();
    chkPlayLogFiles_Click();
    ControlFunctions::Instance().EnableTextControl(txtSupportID, false);
    ControlFunctions::Instance().EnableTextControl(txtReason, false);
    fraReason->setEnabled(false);
    fraInformation->setEnabled(false);
}

QString frmSupportFile::supportFileTitle() const {
    return ProductInfo::ProductName() + QStringLiteral(" v") + ProductInfo::VersionNumber() +
           QStringLiteral(" Support File for ") + mServices.ownerName;
}

// Copies the form into the generator. False means that a cart could not be exported, and the
// caller then builds nothing. zipPaths tells the caller which ZIPs were made here, so that they
// can be deleted once the generator is done with them.
bool frmSupportFile::feedGenerator(QStringList& zipPaths) {
    SupportFileGenerator& generator = *SupportFileGenerator1;
    generator.LineBreak = QStringLiteral("\r\n");
    generator.SetCfgFileSection(QStringLiteral("orvellv3"));
    // The generator lives as long as the dialog, so files and keys from an earlier make would be
    // packed again without this.
    generator.ClearFiles();
    generator.ClearRegistryKeys();
    generator.SupportID.clear();
    // With 123 typed the ID becomes "[HVN123]", as the labels around the box show it; an empty box
    // leaves the ID empty rather than "[HVN]".
    if (!txtSupportID->text().trimmed().isEmpty())
        generator.SupportID = QStringLiteral("[HVN") + txtSupportID->text() + QLatin1Char(']');
    generator.Title = supportFileTitle();
    generator.Reason = txtReason->toPlainText();
    generator.AddRegistryKey(kLocalMachineHive, kSettingsKey);

    if (chkLogFiles->isChecked()) {
        for (const QString& path :
             ListAppLogFiles(dayNumber(dtpLogsStartDate->date()), dayNumber(dtpLogsEndDate->date())))
            generator.AddFile(path);
    }
    // May be null. Each block that uses it tests it first, so a support file can still be made
    // without the playout information.
    IPlayoutGeneral* general = mServices.playoutGeneral;
    if (chkPlayLogFiles->isChecked() && general) {
        for (const QString& path : general->PlayLogs().GetPlayLogFiles(
                 dayNumber(dtpPlayLogsStartDate->date()), dayNumber(dtpPlayLogsEndDate->date())))
            generator.AddFile(path);
    }
    const FileFunctions& files = FileFunctions::Instance();
    const QString orvellIni = SystemInfo::Instance().OrvellIniFolder() + QStringLiteral("/ORVELL.INI");
    // Leaves out a missing file, whose length is negative, as well as an empty one.
    if (files.FileLength(orvellIni) > 0)
        generator.AddFile(orvellIni);
    if (general && !general->GetSetting(IPlayoutGeneral::kSettingProfileFolder).isEmpty()) {
        for (const QString& path : general->GetFileList(IPlayoutGeneral::kFileListProfileSettings))
            generator.AddFile(path);
    }
    if (chkTrackvault->isChecked() && general) {
        for (const QString& path : general->GetFileList(IPlayoutGeneral::kFileListStoreInformation))
            generator.AddFile(path);
    }
    if (!chkSendCart->isChecked() || !mServices.playoutAudio)
        return true;
    IPlayoutAudio& store = *mServices.playoutAudio;
    for (int row = 0; row < listCarts->count(); ++row) {
        const QString cart = cartOfEntry(listCarts->item(row)->text());
        // The ZIP takes the name of the audio file: for "0012.wav" it is "0012.zip" in the same
        // folder.
        QString zipPath =
            files.PathWithoutExtension(store.GetAudioFilePath(cart, 1)) + QStringLiteral(".zip");
        // A file of that name beside the audio belongs to the cart (a sibling kept with it): it is neither
        // overwritten nor deleted afterwards; the ZIP is written among the generator's own files instead.
        if (files.FileLength(zipPath) >= 0)
            zipPath = generator.WorkFolder() + QLatin1Char('/') + QFileInfo(zipPath).fileName();
        FileFunctions::Instance().CreateFolder(QFileInfo(zipPath).absolutePath());
        QString message;
        if (!store.ExportCartToZip(winId(), cart, zipPath, &message)) {
            WriteDebug(QStringLiteral("frmSupportFile: cart ") + cart +
                           QStringLiteral(" was not exported: ") + message,
                       dbmNormal);
            // ZIPs left beside a cart's audio would be taken for the cart's own files: all that this make
            // wrote goes, a partly written one too (its name was free before).
            zipPaths << zipPath;
            deleteZipFiles(zipPaths);
            zipPaths.clear();
            showMessage(QStringLiteral("Cart ") + cart.trimmed() + QStringLiteral(" could not be included"),
                        PromptIcon::Exclamation);
            return false;
        }
        zipPaths.append(zipPath);
        generator.AddFile(zipPath);
    }
    return true;
}

// Asks for the personal details as long as the generator wants them. If the user gives up, the
// answer is still CreateNeedsPersonalDetails, which cmdMakeFile_Click treats like any result other
// than CreateBuilt: nothing is sent or saved.
int frmSupportFile::buildSupportFile() {
    int answer = SupportFileGenerator1->CreateSupportFile(true);
    while (answer == SupportFileGenerator::CreateNeedsPersonalDetails) {
        if (!SupportFileGenerator1->PersonalDetails().EditDetails(true, kButtonFace, this))
            break;
        answer = SupportFileGenerator1->CreateSupportFile(true);
    }
    return answer;
}

void frmSupportFile::cmdMakeFile_Click() {
    // The busy flag is tested as well, because prompts and the upload handle events while a make
    // is still running further up the call stack.
    if (!cmdMakeFile->isEnabled() || mbBusy)
        return;
    if (!passesChecks())
        return;
    enterBusy();
    QStringList zipPaths;
    try {
        if (feedGenerator(zipPaths)) {
            const int answer = buildSupportFile();
            // The wait cursor goes before the upload question is asked; SendSupportFile sets it
            // again for the upload itself.
            unsetCursor();
            if (answer == SupportFileGenerator::CreateBuilt)
                SendSupportFile();
            // Must come after SendSupportFile, which still uploads or saves the built file. The
            // cart ZIPs are deleted last. chkSendCart cannot have been changed by the user
            // meanwhile, because its group box is disabled.
            SupportFileGenerator1->Finish();
            if (chkSendCart->isChecked())
                deleteZipFiles(zipPaths);
        }
    } catch (const std::exception& error) {
        ShowProblemMessage(QStringLiteral("making the Support File"), QString::fromLocal8Bit(error.what()),
                           false);
    }
    // Also reached after a failed export or a caught exception, so the form becomes usable again
    // in those cases too.
    HideStatus();
    restoreControls();
}

// Paths without a file are passed over, so the list may hold a ZIP whose export failed before
// anything was written.
void frmSupportFile::deleteZipFiles(const QStringList& zipPaths) {
    for (const QString& path : zipPaths) {
        if (FileFunctions::Instance().FileLength(path) >= 0)
            QFile::remove(path);
    }
}

// The group boxes are enabled before the click handlers run, since isEnabled() is false for a
// child of a disabled parent. chkSendCart_Click decides from the tick whether the list comes back,
// so a list that was off stays off.
void frmSupportFile::restoreControls() {
    mbBusy = false;
    cmdMakeFile->setEnabled(true);
    cmdEditPerson->setEnabled(true);
    ControlFunctions::Instance().EnableTextControl(txtSupportID, true);
    ControlFunctions::Instance().EnableTextControl(txtReason, true);
    fraReason->setEnabled(true);
    fraInformation->setEnabled(true);
    chkLogFiles->setEnabled(true);
    chkPlayLogFiles->setEnabled(true);
    chkSendCart_Click();
    chkLogFiles_Click();
    chkPlayLogFiles_Click();
    unsetCursor();
}

// Called once the file is built. The user chooses between upload and saving, and an upload that
// does not go through ends in saving too, so the built file is still offered to the user.
void frmSupportFile::SendSupportFile() {
    const QString question =
        QStringLiteral("Do you want to automatically upload this Support File to Halvane?\n\n"
                       "Note that you must be connected to the internet before clicking 'Yes'");
    if (askYesNo(question, PromptAnswer::Yes) != PromptAnswer::Yes) {
        SupportFileGenerator1->SaveSupportFile();
        return;
    }
    setCursor(Qt::WaitCursor);
    int answer = 0;
    // Goes round again for just the two answers about the email address, which new personal
    // details can change, and then only when the user completes the edit. Any other answer leaves
    // the loop at once.
    for (;;) {
        QString message;
        answer = SupportFileGenerator1->UploadSupportFile(SupportFileGenerator1->SupportFilePath(), message);
        if (!message.isEmpty())
            WriteDebug(QStringLiteral("frmSupportFile.SendSupportFile: upload answered %1: ").arg(answer) +
                           message,
                       dbmNormal);
        QString sentence;
        // These four answers share the same closing words, so the switch supplies only the first
        // sentence. For any other answer it stays empty and this message is not shown.
        switch (answer) {
        case SupportFileGenerator::UploadNoConnection:
            sentence =
                QStringLiteral("You can not upload a support file because a connection to the Internet could "
                               "not be found.");
            break;
        case SupportFileGenerator::UploadNoDestination:
            sentence =
                QStringLiteral("You can not upload a support file because the information could not be read "
                               "to determine where to upload the Support File to.");
            break;
        case SupportFileGenerator::UploadEmailBlocked:
            sentence = QStringLiteral(
                "You can not upload a support file because your email address has been blocked.");
            break;
        case SupportFileGenerator::UploadUserBlocked:
            sentence =
                QStringLiteral("You can not upload a support file because your HVNUID has been blocked.");
            break;
        default:
            break;
        }
        if (!sentence.isEmpty())
            showMessage(sentence +
                            QStringLiteral("\n\nFor more information, please contact Halvane Technical "
                                           "Support\n\nYou will now be able to save the file to your local "
                                           "system"),
                        PromptIcon::Exclamation);
        if (answer == SupportFileGenerator::UploadInvalidEmail)
            showMessage(
                QStringLiteral("You must enter a valid email address to send the support file to Halvane"),
                PromptIcon::Exclamation);
        if (answer != SupportFileGenerator::UploadInvalidEmail &&
            answer != SupportFileGenerator::UploadEmailBlocked)
            break;
        if (!SupportFileGenerator1->PersonalDetails().EditDetails(true, kButtonFace, this))
            break;
    }
    unsetCursor();
    // UploadNoFurtherAction counts as settled, like UploadDone. Any other answer, also one left
    // over from a declined edit, leads to saving the file.
    if (answer != SupportFileGenerator::UploadDone && answer != SupportFileGenerator::UploadNoFurtherAction)
        SupportFileGenerator1->SaveSupportFile();
}

void frmSupportFile::SupportFileGenerator1_CreateStarted() {
    ShowStatus(QStringLiteral("Creating..."));
}

// cancel refers to a variable of the emitting side; writing the flag into it is how the Stop click
// reaches the work.
void frmSupportFile::SupportFileGenerator1_CreateProgress(int value, bool& cancel) {
    prgProgress->setValue(value);
    cancel = mbStopRequested;
}

void frmSupportFile::SupportFileGenerator1_CreateFinished(const QString&) {
    HideStatus();
}

void frmSupportFile::SupportFileGenerator1_CreateError(int, const QString& description) {
    ReportError(QStringLiteral("creating the Support File - ") + description, 0, false);
    HideStatus();
}

void frmSupportFile::SupportFileGenerator1_UploadStarted() {
    ShowStatus(QStringLiteral("Sending..."));
}

void frmSupportFile::SupportFileGenerator1_UploadProgress(int value, bool& cancel) {
    // Handling events first lets a waiting Stop click set the flag before it is copied to cancel
    // below, so it counts in this call and not in the next.
    QCoreApplication::processEvents();
    prgProgress->setValue(value);
    cancel = mbStopRequested;
}

void frmSupportFile::SupportFileGenerator1_UploadFinished() {
    // Hidden before the message opens, so the panel does not still say "Sending..." while the user
    // reads it.
    HideStatus();
    showMessage(QStringLiteral("Your Support File has been successfully sent to Halvane"),
                PromptIcon::Information);
}

void frmSupportFile::SupportFileGenerator1_UploadError(int, const QString& description) {
    ReportError(QStringLiteral("uploading the Support File - ") + description, 0, false);
    HideStatus();
}

// Other codes leave cancel as it came, and for a large file it is changed by a No alone.
void frmSupportFile::SupportFileGenerator1_Warning(qint32 code, bool& cancel) {
    if (code != SupportFileGenerator::kWarningLargeFile)
        return;
    const QString question =
        QStringLiteral("Caution - this Support File is quite large and may take some time to "
                       "send.\n\nAre you sure you want to continue?");
    if (askYesNo(question, PromptAnswer::Yes) == PromptAnswer::No)
        cancel = true;
}

void frmSupportFile::SupportFileGenerator1_SaveFinished(const QString& path) {
    showMessage(QStringLiteral("Your Support File has been successfully saved to ") + path,
                PromptIcon::Information);
}

void frmSupportFile::SupportFileGenerator1_SaveError(const QString& path, const QString& description) {
    showMessage(QStringLiteral("There was a problem saving the Support File to ") + path +
                    QStringLiteral(" and the Description of the error was:\n\n") + description,
                PromptIcon::Information);
}

// Escape calls reject() directly, so the busy state is checked here as well as in closeEvent. Here
// the key is ignored without a message.
void frmSupportFile::reject() {
    if (mbBusy)
        return;
    QDialog::reject();
}

void frmSupportFile::closeEvent(QCloseEvent* event) {
    // The prompts and the upload run inside cmdMakeFile_Click, so a close now could take the
    // dialog away from code that is still using it.
    if (mbBusy) {
        showMessage(
            QStringLiteral("You cannot close this window while a support file is being generated/uploaded"),
            PromptIcon::Exclamation);
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool frmSupportFile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtReason) {
        if (event->type() == QEvent::FocusIn) {
            // Selecting the placeholder lets the first key replace it; a reason the user has
            // written is left alone.
            if (txtReason->toPlainText().compare(kReasonPlaceholder, Qt::CaseInsensitive) == 0)
                txtReason->selectAll();
            // Make File is not the default while the reason is being typed, so Enter there cannot
            // start a make.
            cmdMakeFile->setDefault(false);
        } else if (event->type() == QEvent::FocusOut) {
            cmdMakeFile->setDefault(true);
        }
    } else if (watched == txtReason->viewport()) {
        // A click lands after the focus and moves the caret, which would drop the selection made on entry:
        // the placeholder is selected again, so that typing replaces it as it does after Tab.
        if (event->type() == QEvent::MouseButtonRelease) {
            // The filter sees the release before the box does, so the selecting waits until the
            // click has been handled. With the box as context, the call is dropped if the box is
            // destroyed first. A selection made by dragging is kept.
            QTimer::singleShot(0, txtReason, [box = txtReason] {
                if (!box->textCursor().hasSelection() &&
                    box->toPlainText().compare(kReasonPlaceholder, Qt::CaseInsensitive) == 0)
                    box->selectAll();
            });
        }
    } else if (watched == txtSupportID) {
        if (event->type() == QEvent::FocusIn) {
            // Delayed because the line edit handles the focus and the click after this filter and
            // would undo a selection made now.
            QTimer::singleShot(0, txtSupportID,
                               [box = txtSupportID] { ControlFunctions::Instance().SelectAllText(box); });
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            // Returning true swallows the key. Keys that give no text, such as the arrows, have
            // size 0 and pass; pasted text is left to the textEdited handler.
            if (text.size() == 1 && GeneralFunctions::Instance().FilterKey(
                                        text.at(0).unicode(), GeneralFunctions::ClassDigits) == 0)
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace cf
