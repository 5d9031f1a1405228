/*
 * Runs a modal tabbed editor for one import group: it builds the widgets, copies the group into
 * them, checks the entries on OK and writes them back. DisplayGroup leads the way through
 * Form_Load, loadGroup and the dialog loop, and calls storeGroup only if the editor was not
 * cancelled. Small rule methods keep enabled and visible states in step with the boxes, run by
 * signals and also called directly while loading. mCancelled carries the outcome, mStationDBName,
 * mBackColour and mTextColour hold choices that no input box holds, and mShownTimes keeps loaded
 * times exact.
 */
#include "ui/groupdetails.h"

#include "engine/importergroup.h"
#include "engine/storeoverlap.h"
#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/prompt.h"
#include "platform/stationdb/databasechooser.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/store/playoutaudio.h"
#include "platform/ui/controlfunctions.h"
#include "platform/ui/twips.h"
#include "runtime/localdates.h"
#include "ui/editboxhooks.h"
#include "ui/historylistview.h"
#include "ui/listsettings.h"
#include "ui/widgethelpers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace cf {

namespace {

// OLE colours with the high bit set name an entry of the desktop palette instead of an RGB value,
// so they have to be converted before they are painted or handed to a colour dialog. These two are
// also what a group stores while its colour override is off.
constexpr quint32 kColourButtonFaceOle = 0x8000000Fu;
constexpr quint32 kColourButtonTextOle = 0x80000012u;

// Positions in the order in which buildWindow adds the tabs. Moving a tab there without changing
// these makes refuse() open the wrong page; the tabs without a constant are not selected from
// code.
constexpr int kTabGeneral = 0;
constexpr int kTabLogging = 1;
constexpr int kTabDatabase = 3;

// The first two select the kind of category to read from the store or the station database, the
// next two are what a group keeps in DBImportType. The numbers coincide, but they are separate
// values with separate uses.
constexpr int kSongCategoryKind = 7;
constexpr int kLinkCategoryKind = 3;
constexpr int kDBImportSong = 7;
constexpr int kDBImportLink = 3;
// The highest category number that LoadStationDBCategories tries; numbers run from 1 up to and
// including this one.
constexpr int kMaxStationCategory = 64;

const QString kZeroTime = QStringLiteral("00:00:00.00");
// In a Qt input mask a 9 demands a digit, so a box with a blank position has no acceptable input.
// timeValid relies on this to refuse half-filled times.
const QString kTimeMask = QStringLiteral("99:99:99.99;_");
const QString kCouldNotOpen = QStringLiteral(" <Couldn't open Database>");
const QString kParagraph = QStringLiteral("\n\n");

// Returns the widget with its own type, so that creating, naming and assigning it fit into one
// expression.
template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLineEdit* timeBox(QWidget* parent, const char* name) {
    auto* box = named(new QLineEdit(parent), name);
    // The mask goes in before the text, so that the zero time is laid out under it and the box is
    // complete from the start.
    box->setInputMask(kTimeMask);
    box->setText(kZeroTime);
    return box;
}

// Rounds halves to the even number, as the family's whole-number conversions do.
double roundHalfEven(double value) {
    // nearbyint follows the current rounding mode, which by default takes halves to the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(value);
}

qint32 toLong(double value) {
    // std::clamp passes NaN through, because every comparison with it is false, and converting NaN
    // to an integer is undefined. It has to be caught before the clamp.
    if (std::isnan(value))
        return 0;
    // Clamped as a double before the cast, since casting a value outside the range is undefined:
    // 3000000000 becomes 2147483647. Infinities end at the same limits.
    const double bounded = std::clamp(roundHalfEven(value), double(std::numeric_limits<qint32>::min()),
                                      double(std::numeric_limits<qint32>::max()));
    return static_cast<qint32>(bounded);
}

// Narrows in two steps, first to 32 and then to 16 bits, and saturates instead of wrapping: 40000
// becomes 32767.
std::int16_t toInteger(double value) {
    return static_cast<std::int16_t>(std::clamp<qint32>(
        toLong(value), std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

qint64 wholeMilliseconds(double seconds) {
    // Rounds to the nearest millisecond, so a product that falls a hair below a whole number
    // because of binary fractions still counts as that millisecond. Cutting it off would lose one.
    return std::llround(seconds * 1000.0);
}

// The time box's hours:minutes:seconds.hundredths, the hundredths cut rather than rounded so that every
// time the box may hold stays below 100 hours.
QString timeText(double seconds) {
    // A negative time is shown as zero. From here on the work is in whole milliseconds, which
    // keeps the divisions below exact.
    const qint64 ms = std::max<qint64>(0, wholeMilliseconds(seconds));
    const auto twoDigits = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    const qint64 whole = ms / 1000;
    // For 3725.678 seconds ms is 3725678 and whole is 3725, which gives 01, 02 and 05, and 678 /
    // 10 gives 67: 01:02:05.67. For 359999.999 seconds the cut gives 99:59:59.99, where rounding
    // would need a third digit for the hours.
    return twoDigits(whole / 3600) + u':' + twoDigits(whole / 60 % 60) + u':' + twoDigits(whole % 60) + u'.' +
           twoDigits(ms % 1000 / 10);
}

// The swatch paints the colour as its background.
void paintSwatch(QLabel* swatch, quint32 oleColour) {
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, ControlFunctions::Instance().ToQColor(oleColour));
    swatch->setPalette(palette);
    // The palette holds only the resolved colour. The property keeps the OLE value behind it,
    // which may name a palette entry and could not be recovered from the paint.
    swatch->setProperty("oleColour", oleColour);
}

// Reads the number attached to the selected entry, not its position. Callers choose what no
// selection means: -1 for the category lists, the stored mode for the normalisation list.
int selectedData(const QComboBox* list, int whenNone) {
    return list->currentIndex() < 0 ? whenNone : list->currentData().toInt();
}

// "nan" and "inf" read as numbers too, but are no length of time: they would be stored as an extro of 0.
bool isNumeric(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

// The hourglass for as long as it lives.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each one set must be restored exactly once. The
    // destructor does that on every way out of the block, early returns included.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take off one that belongs to somebody
    // else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

frmGroupDetails::frmGroupDetails(GroupEditorServices services, QWidget* parent)
    : QDialog(parent), mServices(std::move(services)), mBackColour(kColourButtonFaceOle),
      mTextColour(kColourButtonTextOle) {
    setWindowTitle(QStringLiteral("Import Group Details"));
    // The window has to exist before connectRules, which uses the widgets at once to set their
    // first states. The two colours are already initialised by then, because the swatch rules may
    // paint them. The group itself comes later, through DisplayGroup.
    buildWindow();
    connectRules();
}

frmGroupDetails::~frmGroupDetails() = default;

// ---------------------------------------------------------------------------------------------- the window

void frmGroupDetails::buildWindow() {
    // The pages are created without a parent, and addTab hands them to the tab widget, which then
    // owns them. The order of the calls fixes the indexes named by the kTab constants.
    tbsGroupDetails = named(new QTabWidget(this), "tbsGroupDetails");
    tbsGroupDetails->addTab(buildGeneralTab(), QStringLiteral("General"));
    tbsGroupDetails->addTab(buildLoggingTab(), QStringLiteral("Logging"));
    tbsGroupDetails->addTab(buildOverridesTab(), QStringLiteral("Overrides"));
    tbsGroupDetails->addTab(buildDatabaseTab(), QStringLiteral("Database"));
    tbsGroupDetails->addTab(buildHistoryTab(), QStringLiteral("History"));

    cmdOK = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK");
    cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
    cmdOK->setDefault(true);

    // Sits hidden in the button row and is shown only while RunLastModifiedPass works through the
    // cart range.
    pnlProgress = named(new QFrame(this), "pnlProgress");
    pnlProgress->setFrameShape(QFrame::StyledPanel);
    pnlProgress->setAutoFillBackground(true);
    lblCurrentTask = named(new QLabel(pnlProgress), "lblCurrentTask");
    progOverallProcess = named(new QProgressBar(pnlProgress), "progOverallProcess");
    progOverallProcess->setRange(0, 100);
    auto* progressLayout = new QVBoxLayout(pnlProgress);
    progressLayout->addWidget(lblCurrentTask);
    progressLayout->addWidget(progOverallProcess);
    pnlProgress->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pnlProgress, 1);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tbsGroupDetails);
    layout->addLayout(buttons);
    resize(twipsToPixels(9000), twipsToPixels(7800));

    // Select-all on entering a box, and the digit-only boxes.
    for (QLineEdit* box : {txtGroupName, txtStartCart, txtEndCart, txtImportDirectory, txtEmailNotifyFrom,
                           txtNotifySuccessEmailTo, txtNotifyFailEmailTo, txtNotifyRetryEmailTo,
                           txtOverrideTitle, txtOverrideArtist, txtOverrideDescription, txtOverrideCommand,
                           txtOverrideNormalise, txtExtroRelative})
        SelectAllOnFocus(box);
    // The cart references and the relative extro take digits only when typed, so no sign or
    // decimal point gets in that way. The normalise level is not in this list; it is put right
    // when the box is left.
    for (QLineEdit* box : {txtStartCart, txtEndCart, txtExtroRelative})
        FilterTypedKeys(box, [](int code) {
            return GeneralFunctions::Instance().FilterKey(code, GeneralFunctions::ClassDigits);
        });
    // The level is corrected on leaving the box and not at each key, so a number that is still
    // being typed is not changed under the user's hands.
    OnFocusLost(txtOverrideNormalise, [this] { txtOverrideNormalise_LostFocus(); });
}

// Builds both option frames one below the other, although a group uses only one of them;
// comboImportType_Change shows the one that fits the type. Their titles are left empty here,
// because Form_Load takes them from the entries of the type list.
QWidget* frmGroupDetails::buildGeneralTab() {
    auto* page = new QWidget;
    fraGroupDetails = named(new QGroupBox(QStringLiteral("Group Details:"), page), "fraGroupDetails");
    comboImportType = named(new QComboBox(fraGroupDetails), "comboImportType");
    txtGroupName = named(new QLineEdit(fraGroupDetails), "txtGroupName");
    txtStartCart = named(new QLineEdit(fraGroupDetails), "txtStartCart");
    txtEndCart = named(new QLineEdit(fraGroupDetails), "txtEndCart");
    auto* details = new QGridLayout(fraGroupDetails);
    details->addWidget(new QLabel(QStringLiteral("Group Type:"), fraGroupDetails), 0, 0);
    details->addWidget(comboImportType, 0, 1, 1, 3);
    details->addWidget(new QLabel(QStringLiteral("Import Group Name:"), fraGroupDetails), 1, 0);
    details->addWidget(txtGroupName, 1, 1, 1, 3);
    details->addWidget(new QLabel(QStringLiteral("Cart Range - From:"), fraGroupDetails), 2, 0);
    details->addWidget(txtStartCart, 2, 1);
    details->addWidget(new QLabel(QStringLiteral("to:"), fraGroupDetails), 2, 2);
    details->addWidget(txtEndCart, 2, 3);

    fraScanExisting = named(new QGroupBox(page), "fraScanExisting");
    auto* scanLabel = new QLabel(QStringLiteral("Scan Options:"), fraScanExisting);
    chkRemoveIfDeleted =
        named(new QCheckBox(QStringLiteral("Remove the cart if the audio file is deleted"), fraScanExisting),
              "chkRemoveIfDeleted");
    chkCheckCurrentLastModified = named(
        new QCheckBox(QStringLiteral("Compare Cart's 'Last Modified' field against the file's date/time."),
                      fraScanExisting),
        "chkCheckCurrentLastModified");
    fraLengthChange = named(new QGroupBox(fraScanExisting), "fraLengthChange");
    lblLengthChange =
        named(new QLabel(QStringLiteral("If the length of the audio file for an existing cart changes:"),
                         fraLengthChange),
              "lblLengthChange");
    // Radio buttons with the same parent exclude each other by default, so this pair needs no
    // button group. For that reason both must stay children of fraLengthChange.
    optCheckLengthUpdateOnly = named(
        new QRadioButton(QStringLiteral("Just update the lengths and check Extros etc."), fraLengthChange),
        "optCheckLengthUpdateOnly");
    optCheckLengthReplace =
        named(new QRadioButton(QStringLiteral("Replace all the current cart information with new details"),
                               fraLengthChange),
              "optCheckLengthReplace");
    // They show the group's choice; nothing in the editor changes it.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lblLengthChange, optCheckLengthUpdateOnly, optCheckLengthReplace})
        widget->setEnabled(false);
    auto* lengthLayout = new QVBoxLayout(fraLengthChange);
    lengthLayout->addWidget(lblLengthChange);
    lengthLayout->addWidget(optCheckLengthUpdateOnly);
    lengthLayout->addWidget(optCheckLengthReplace);
    auto* scanLayout = new QVBoxLayout(fraScanExisting);
    scanLayout->addWidget(scanLabel);
    scanLayout->addWidget(chkRemoveIfDeleted);
    scanLayout->addWidget(chkCheckCurrentLastModified);
    scanLayout->addWidget(fraLengthChange);
    scanLayout->addStretch();

    fraImportNew = named(new QGroupBox(page), "fraImportNew");
    txtImportDirectory = named(new QLineEdit(fraImportNew), "txtImportDirectory");
    cmdBrowseImportDirectory =
        named(new QPushButton(QStringLiteral("..."), fraImportNew), "cmdBrowseImportDirectory");
    optFilenameStartWithCartNumber = named(
        new QRadioButton(
            QStringLiteral("Only import files that have a valid Cart Number at the start of the filename"),
            fraImportNew),
        "optFilenameStartWithCartNumber");
    optImportAllFiles =
        named(new QRadioButton(QStringLiteral("Import all audio files in the folder into the first "
                                              "available cart in the range above"),
                               fraImportNew),
              "optImportAllFiles");
    // The two filename options form a group of their own, so choosing one always releases the
    // other.
    grpFilenameOptions = new QButtonGroup(fraImportNew);
    grpFilenameOptions->addButton(optFilenameStartWithCartNumber);
    grpFilenameOptions->addButton(optImportAllFiles);
    chkImportDeleteAfter =
        named(new QCheckBox(QStringLiteral("Delete the original file after importing"), fraImportNew),
              "chkImportDeleteAfter");
    chkUseArchiveBit =
        named(new QCheckBox(QStringLiteral("Also Use File 'Archive' flag to check if a file needs importing"),
                            fraImportNew),
              "chkUseArchiveBit");
    chkImportPreserveInfo =
        named(new QCheckBox(QStringLiteral("Keep the current cart's Titles, Notes, etc. (excludes "
                                           "times)  if updating an existing cart"),
                            fraImportNew),
              "chkImportPreserveInfo");
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(txtImportDirectory);
    folderRow->addWidget(cmdBrowseImportDirectory);
    auto* importLayout = new QVBoxLayout(fraImportNew);
    importLayout->addWidget(
        new QLabel(QStringLiteral("Check the following directory for files:"), fraImportNew));
    importLayout->addLayout(folderRow);
    importLayout->addWidget(new QLabel(QStringLiteral("Import Filename Options:"), fraImportNew));
    importLayout->addWidget(optFilenameStartWithCartNumber);
    importLayout->addWidget(optImportAllFiles);
    importLayout->addWidget(new QLabel(QStringLiteral("Other Import Options:"), fraImportNew));
    importLayout->addWidget(chkImportDeleteAfter);
    importLayout->addWidget(chkUseArchiveBit);
    importLayout->addWidget(chkImportPreserveInfo);
    importLayout->addStretch();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(fraGroupDetails);
    layout->addWidget(fraScanExisting);
    layout->addWidget(fraImportNew);
    return page;
}

QWidget* frmGroupDetails::buildLoggingTab() {
    auto* page = new QWidget;
    fraLoggingOptions = named(new QGroupBox(QStringLiteral("Logging Options:"), page), "fraLoggingOptions");
    chkTakeSnapShotBeforeImport = named(
        new QCheckBox(QStringLiteral("Take a 'Snapshot' of new files before importing"), fraLoggingOptions),
        "chkTakeSnapShotBeforeImport");
    chkEmailNotify =
        named(new QCheckBox(QStringLiteral("Send e-mail notification after import:"), fraLoggingOptions),
              "chkEmailNotify");
    fraEmailNotification = named(new QGroupBox(fraLoggingOptions), "fraEmailNotification");
    lblEmailNotifyFromDesc =
        named(new QLabel(QStringLiteral("Send 'From' e-mail address:"), fraEmailNotification),
              "lblEmailNotifyFromDesc");
    txtEmailNotifyFrom = named(new QLineEdit(fraEmailNotification), "txtEmailNotifyFrom");
    auto* notifyLayout = new QVBoxLayout(fraEmailNotification);
    auto* fromRow = new QHBoxLayout;
    fromRow->addWidget(lblEmailNotifyFromDesc);
    fromRow->addWidget(txtEmailNotifyFrom);
    notifyLayout->addLayout(fromRow);
    const QString example = QStringLiteral("e.g. \"John Smith\" <john.smith@example.com>; jane@example.com");
    // Adds one kind of notice: a tick box, its address line and an example below. The last two
    // parameters are references to pointers, which is how the lambda fills the class members; it
    // captures locals by reference and must not be kept beyond this method.
    const auto pair = [&](const QString& caption, const char* boxName, const char* textName, QCheckBox*& box,
                          QLineEdit*& text) {
        box = named(new QCheckBox(caption, fraEmailNotification), boxName);
        text = named(new QLineEdit(fraEmailNotification), textName);
        notifyLayout->addWidget(box);
        notifyLayout->addWidget(text);
        notifyLayout->addWidget(new QLabel(example, fraEmailNotification));
    };
    pair(QStringLiteral("Send \"Success\" notices to e-mail address/addresses (; separated):"),
         "chkNotifySuccessEmailTo", "txtNotifySuccessEmailTo", chkNotifySuccessEmailTo,
         txtNotifySuccessEmailTo);
    pair(QStringLiteral("Send 'Failed' notices to e-mail address/addresses (; separated):"),
         "chkNotifyFailEmailTo", "txtNotifyFailEmailTo", chkNotifyFailEmailTo, txtNotifyFailEmailTo);
    pair(QStringLiteral("Send 'Retry' notices to e-mail address/addresses (; separated):"),
         "chkNotifyRetryEmailTo", "txtNotifyRetryEmailTo", chkNotifyRetryEmailTo, txtNotifyRetryEmailTo);

    auto* loggingLayout = new QVBoxLayout(fraLoggingOptions);
    loggingLayout->addWidget(chkTakeSnapShotBeforeImport);
    loggingLayout->addWidget(chkEmailNotify);
    loggingLayout->addWidget(fraEmailNotification);
    loggingLayout->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(fraLoggingOptions);
    return page;
}

QWidget* frmGroupDetails::buildOverridesTab() {
    auto* page = new QWidget;
    auto* fraOverrideAudio =
        named(new QGroupBox(QStringLiteral("Override Audio Information:"), page), "fraOverrideAudio");
    chkOverrideNormalise =
        named(new QCheckBox(QStringLiteral("'Normalise' the Audio level to :"), fraOverrideAudio),
              "chkOverrideNormalise");
    txtOverrideNormalise = named(new QLineEdit(fraOverrideAudio), "txtOverrideNormalise");
    // Three characters are enough for 100, the highest level that txtOverrideNormalise_LostFocus
    // lets stand.
    LimitTyping(txtOverrideNormalise, 3);
    comboNormalisationMode = named(new QComboBox(fraOverrideAudio), "comboNormalisationMode");
    chkAutoTop =
        named(new QCheckBox(QStringLiteral("Remove silence from the 'Top' of the audio"), fraOverrideAudio),
              "chkAutoTop");
    auto* audioLayout = new QGridLayout(fraOverrideAudio);
    audioLayout->addWidget(chkOverrideNormalise, 0, 0);
    audioLayout->addWidget(txtOverrideNormalise, 0, 1);
    audioLayout->addWidget(new QLabel(QStringLiteral("%, using:"), fraOverrideAudio), 0, 2);
    audioLayout->addWidget(comboNormalisationMode, 0, 3);
    audioLayout->addWidget(chkAutoTop, 1, 0, 1, 4);

    auto* fraOverrideTitles =
        named(new QGroupBox(QStringLiteral("Override Title Information:"), page), "fraOverrideTitles");
    auto* titles = new QGridLayout(fraOverrideTitles);
    // Shared by the two helper lambdas below. textPair moves on by itself after each pair, whereas
    // rows that hold several controls are counted on by hand.
    int row = 0;
    // Makes one line of tick box and text with a limit on typing, and assigns both members through
    // the pointer references. loadGroup fills these boxes with SetWholeText instead of a plain
    // setText.
    const auto textPair = [&](const QString& caption, const char* boxName, const char* textName,
                              int maxLength, QCheckBox*& box, QLineEdit*& text) {
        box = named(new QCheckBox(caption, fraOverrideTitles), boxName);
        text = named(new QLineEdit(fraOverrideTitles), textName);
        LimitTyping(text, maxLength);
        titles->addWidget(box, row, 0);
        titles->addWidget(text, row, 1, 1, 3);
        ++row;
    };
    textPair(QStringLiteral("Set the Item Title to:"), "chkOverrideTitle", "txtOverrideTitle", 50,
             chkOverrideTitle, txtOverrideTitle);
    textPair(QStringLiteral("Set the Artist to:"), "chkOverrideArtist", "txtOverrideArtist", 50,
             chkOverrideArtist, txtOverrideArtist);
    textPair(QStringLiteral("Set the Description to:"), "chkOverrideDescription", "txtOverrideDescription",
             50, chkOverrideDescription, txtOverrideDescription);
    textPair(QStringLiteral("Set the Command to:"), "chkOverrideCommand", "txtOverrideCommand", 12,
             chkOverrideCommand, txtOverrideCommand);
    chkOverrideContentType =
        named(new QCheckBox(QStringLiteral("Set the Content Type to:"), fraOverrideTitles),
              "chkOverrideContentType");
    cboOverrideContentType = named(new QComboBox(fraOverrideTitles), "cboOverrideContentType");
    chkOverrideCategory =
        named(new QCheckBox(QStringLiteral("Category:"), fraOverrideTitles), "chkOverrideCategory");
    cboOverrideCategory = named(new QComboBox(fraOverrideTitles), "cboOverrideCategory");
    titles->addWidget(chkOverrideContentType, row, 0);
    titles->addWidget(cboOverrideContentType, row, 1);
    titles->addWidget(chkOverrideCategory, row, 2);
    titles->addWidget(cboOverrideCategory, row, 3);
    ++row;
    // Does not advance the row, because the two colours share one: the first call takes columns 0
    // and 1, the second columns 2 and 3. The increment follows after both.
    const auto colourRow = [&](const QString& caption, const char* boxName, const char* swatchName,
                               const char* buttonName, QCheckBox*& box, QLabel*& swatch, QPushButton*& button,
                               int column) {
        box = named(new QCheckBox(caption, fraOverrideTitles), boxName);
        swatch = named(new QLabel(fraOverrideTitles), swatchName);
        // A label does not paint its own background by default; without this the colour that
        // paintSwatch puts into the palette would not be seen.
        swatch->setAutoFillBackground(true);
        swatch->setFrameShape(QFrame::Box);
        swatch->setMinimumSize(twipsToPixels(495), twipsToPixels(255));
        button = named(new QPushButton(QStringLiteral("..."), fraOverrideTitles), buttonName);
        auto* cell = new QHBoxLayout;
        cell->addWidget(box);
        cell->addWidget(swatch);
        cell->addWidget(button);
        titles->addLayout(cell, row, column, 1, 2);
    };
    colourRow(QStringLiteral("Set the Back Colour to:"), "chkOverrideBackcolour", "picOverrideBackColour",
              "cmdOverrideBackColour", chkOverrideBackcolour, picOverrideBackColour, cmdOverrideBackColour,
              0);
    colourRow(QStringLiteral("Text:"), "chkOverrideTextColour", "picOverrideTextColour",
              "cmdOverrideTextColour", chkOverrideTextColour, picOverrideTextColour, cmdOverrideTextColour,
              2);
    ++row;
    cmdOverrideHelp = named(new QPushButton(QStringLiteral("Tags..."), fraOverrideTitles), "cmdOverrideHelp");
    titles->addWidget(cmdOverrideHelp, row, 3);

    auto* fraOverrideTiming =
        named(new QGroupBox(QStringLiteral("Override Timing Information:"), page), "fraOverrideTiming");
    chkOverrideIntroStart = named(new QCheckBox(QStringLiteral("Set the Intro Start to:"), fraOverrideTiming),
                                  "chkOverrideIntroStart");
    mtxtIntroStart = timeBox(fraOverrideTiming, "mtxtIntroStart");
    chkOverrideIntroEnd = named(new QCheckBox(QStringLiteral("Set the Intro End to:"), fraOverrideTiming),
                                "chkOverrideIntroEnd");
    mtxtIntroEnd = timeBox(fraOverrideTiming, "mtxtIntroEnd");
    chkOverrideExtro =
        named(new QCheckBox(QStringLiteral("Set the Extro to:"), fraOverrideTiming), "chkOverrideExtro");
    optExtroAbsolute =
        named(new QRadioButton(QStringLiteral("Absolute:"), fraOverrideTiming), "optExtroAbsolute");
    mtxtExtro = timeBox(fraOverrideTiming, "mtxtExtro");
    optExtroRelative =
        named(new QRadioButton(QStringLiteral("Relative:"), fraOverrideTiming), "optExtroRelative");
    txtExtroRelative = named(new QLineEdit(fraOverrideTiming), "txtExtroRelative");
    // Five digits allow up to 99999 milliseconds to be typed, just under 100 seconds.
    LimitTyping(txtExtroRelative, 5);
    lblExtroRelative =
        named(new QLabel(QStringLiteral("milliseconds from the end"), fraOverrideTiming), "lblExtroRelative");
    optExtroAutoDetect = named(
        new QRadioButton(QStringLiteral("Auto-Detect using the Trackvault Threshold"), fraOverrideTiming),
        "optExtroAutoDetect");
    // Puts the three extro options into one exclusive group. cmdOK_Click still checks that one of
    // them is chosen while the override is ticked.
    grpExtroOptions = new QButtonGroup(fraOverrideTiming);
    for (QRadioButton* option : {optExtroAbsolute, optExtroRelative, optExtroAutoDetect})
        grpExtroOptions->addButton(option);
    auto* timing = new QGridLayout(fraOverrideTiming);
    timing->addWidget(chkOverrideIntroStart, 0, 0);
    timing->addWidget(mtxtIntroStart, 0, 1);
    timing->addWidget(chkOverrideIntroEnd, 1, 0);
    timing->addWidget(mtxtIntroEnd, 1, 1);
    timing->addWidget(chkOverrideExtro, 2, 0);
    timing->addWidget(optExtroAbsolute, 2, 1);
    timing->addWidget(mtxtExtro, 2, 2);
    timing->addWidget(optExtroRelative, 3, 1);
    timing->addWidget(txtExtroRelative, 3, 2);
    timing->addWidget(lblExtroRelative, 3, 3);
    timing->addWidget(optExtroAutoDetect, 4, 1, 1, 3);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(fraOverrideAudio);
    layout->addWidget(fraOverrideTitles);
    layout->addWidget(fraOverrideTiming);
    return page;
}

QWidget* frmGroupDetails::buildDatabaseTab() {
    auto* page = new QWidget;
    chkStationDatabase = named(
        new QCheckBox(QStringLiteral("Automatically add Imported content to a Station Database:"), page),
        "chkStationDatabase");
    fraStationDatabase = named(new QGroupBox(page), "fraStationDatabase");
    lblStationDBNameDesc =
        named(new QLabel(QStringLiteral("Station Database:"), fraStationDatabase), "lblStationDBNameDesc");
    lblStationDatabase = named(new QLabel(fraStationDatabase), "lblStationDatabase");
    lblStationDatabase->setTextFormat(Qt::PlainText); // a database's name is shown as it is
    cmdSelectStationDB =
        named(new QPushButton(QStringLiteral("..."), fraStationDatabase), "cmdSelectStationDB");
    optDBImportSong =
        named(new QRadioButton(QStringLiteral("Import items into a Song Category:"), fraStationDatabase),
              "optDBImportSong");
    comboDBSongsCategory = named(new QComboBox(fraStationDatabase), "comboDBSongsCategory");
    optDBImportLink =
        named(new QRadioButton(QStringLiteral("Import items into a Link Category:"), fraStationDatabase),
              "optDBImportLink");
    comboDBLinksCategory = named(new QComboBox(fraStationDatabase), "comboDBLinksCategory");
    grpDBImportOptions = new QButtonGroup(fraStationDatabase);
    grpDBImportOptions->addButton(optDBImportSong);
    grpDBImportOptions->addButton(optDBImportLink);
    // Left empty here; loadGroup clears and refills it for each group, and storeGroup reads the
    // settings back by their keys.
    ctlDBImportOptions = named(new ListSettings(fraStationDatabase), "ctlDBImportOptions");
    auto* grid = new QGridLayout(fraStationDatabase);
    grid->addWidget(lblStationDBNameDesc, 0, 0);
    grid->addWidget(lblStationDatabase, 0, 1);
    grid->addWidget(cmdSelectStationDB, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Import Options:"), fraStationDatabase), 1, 0, 1, 3);
    grid->addWidget(optDBImportSong, 2, 0);
    grid->addWidget(comboDBSongsCategory, 2, 1, 1, 2);
    grid->addWidget(optDBImportLink, 3, 0);
    grid->addWidget(comboDBLinksCategory, 3, 1, 1, 2);
    grid->addWidget(ctlDBImportOptions, 4, 0, 1, 3);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(chkStationDatabase);
    layout->addWidget(fraStationDatabase);
    return page;
}

QWidget* frmGroupDetails::buildHistoryTab() {
    auto* page = new QWidget;
    // Only the bare list is made here. Form_Load gives it its columns and widths, and loadGroup
    // has the entries filled in at its end.
    lvwHistory = named(new QTreeWidget(page), "lvwHistory");
    lvwHistory->setRootIsDecorated(false);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lvwHistory);
    return page;
}

void frmGroupDetails::connectRules() {
    // A box, option or list set from code runs its rule as a user's change does, when the value changes.
    const auto onToggle = [this](QAbstractButton* control, auto rule) {
        // toggled() is sent only when the state really changes. Setting a box to the state it
        // already has runs no rule, which is why loadGroup also calls the rules directly after
        // setting the boxes.
        connect(control, &QAbstractButton::toggled, this, rule);
    };
    const ControlFunctions& controls = ControlFunctions::Instance();
    for (auto [box, text] :
         {std::pair{chkOverrideTitle, txtOverrideTitle}, std::pair{chkOverrideArtist, txtOverrideArtist},
          std::pair{chkOverrideDescription, txtOverrideDescription},
          std::pair{chkOverrideCommand, txtOverrideCommand}}) {
        // The two pointers are captured by value, since the loop's variables are gone by the time
        // a signal arrives.
        const auto rule = [box, text, &controls] { controls.EnableTextControl(text, box->isChecked()); };
        onToggle(box, rule);
        rule(); // the designed state follows the unticked box
    }
    onToggle(chkOverrideNormalise, [this] { chkOverrideNormalise_Click(); });
    onToggle(chkOverrideIntroStart, [this] { chkOverrideIntroStart_Click(); });
    onToggle(chkOverrideIntroEnd, [this] { chkOverrideIntroEnd_Click(); });
    // Choosing another extro option toggles two buttons, so this rule runs twice. It derives
    // everything from the current states, and the last run settles the result.
    for (QAbstractButton* control : std::initializer_list<QAbstractButton*>{
             chkOverrideExtro, optExtroAbsolute, optExtroRelative, optExtroAutoDetect})
        onToggle(control, [this] { UpdateExtroControls(); });
    onToggle(chkOverrideContentType, [this] { chkOverrideContentType_Click(); });
    onToggle(chkOverrideCategory, [this] { chkOverrideCategory_Click(); });
    onToggle(chkOverrideBackcolour, [this] { chkOverrideBackcolour_Click(); });
    onToggle(chkOverrideTextColour, [this] { chkOverrideTextColour_Click(); });
    onToggle(chkEmailNotify, [this] { chkEmailNotify_Click(); });
    onToggle(chkNotifySuccessEmailTo,
             [this] { noticeBoxClicked(chkNotifySuccessEmailTo, txtNotifySuccessEmailTo); });
    onToggle(chkNotifyFailEmailTo, [this] { noticeBoxClicked(chkNotifyFailEmailTo, txtNotifyFailEmailTo); });
    onToggle(chkNotifyRetryEmailTo,
             [this] { noticeBoxClicked(chkNotifyRetryEmailTo, txtNotifyRetryEmailTo); });
    onToggle(chkStationDatabase, [this] { chkStationDatabase_Click(); });
    // Both options lead to the same rule, which looks at the two of them and enables the matching
    // list.
    onToggle(optDBImportSong, [this] { optDBImportSong_Click(); });
    onToggle(optDBImportLink, [this] { optDBImportSong_Click(); });
    // Clearing a list also changes its index, to -1, so the three list rules connected here start
    // by leaving when nothing is selected. Form_Load clears these lists each time it runs.
    connect(comboImportType, &QComboBox::currentIndexChanged, this, [this] { comboImportType_Change(); });
    connect(comboNormalisationMode, &QComboBox::currentIndexChanged, this,
            [this] { comboNormalisationMode_Click(); });
    connect(cboOverrideContentType, &QComboBox::currentIndexChanged, this,
            [this] { cboOverrideContentType_Change(); });

    // The member is passed by reference, so chooseOverrideColour writes the chosen colour straight
    // into it and then runs the rule that belongs to the box.
    connect(cmdOverrideBackColour, &QPushButton::clicked, this,
            [this] { chooseOverrideColour(mBackColour, chkOverrideBackcolour); });
    connect(cmdOverrideTextColour, &QPushButton::clicked, this,
            [this] { chooseOverrideColour(mTextColour, chkOverrideTextColour); });
    connect(cmdOverrideHelp, &QPushButton::clicked, this, [this] { cmdOverrideHelp_Click(); });
    connect(cmdBrowseImportDirectory, &QPushButton::clicked, this,
            [this] { cmdBrowseImportDirectory_Click(); });
    connect(cmdSelectStationDB, &QPushButton::clicked, this, [this] { cmdSelectStationDB_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    // The designed state of every rule-driven control is what its rule gives for an unticked box.
    chkOverrideCategory->setEnabled(false);
    // Set directly because no rule would do it: while the content type list is still empty,
    // cboOverrideContentType_Change returns before it touches the category controls.
    EnableComboBox(cboOverrideCategory, false);
    chkOverrideNormalise_Click();
    chkOverrideIntroStart_Click();
    chkOverrideIntroEnd_Click();
    UpdateExtroControls();
    chkOverrideContentType_Click();
    chkOverrideBackcolour_Click();
    chkOverrideTextColour_Click();
    chkEmailNotify_Click();
    chkStationDatabase_Click();
}

// ---------------------------------------------------------------------------------- loading and storing

ITrackvaultSettings* frmGroupDetails::storeSettings() const {
    // Null both without a store and with a store that has no settings object, so the callers have
    // to test the result.
    return mServices.store ? mServices.store->Settings() : nullptr;
}

bool frmGroupDetails::usesCategories() const {
    // A store without settings is treated as one without categories.
    const ITrackvaultSettings* settings = storeSettings();
    return settings && settings->UseCategories();
}

int frmGroupDetails::musicContentType() const {
    const ITrackvaultSettings* settings = storeSettings();
    // Without settings the answer is -1. No entry of the content type list carries that number, as
    // Form_Load counts them from 0, so the category override then stays greyed.
    return settings ? settings->FindContentType(QStringLiteral("Music"), true) : -1;
}

QString frmGroupDetails::TagListText() {
    QString text = QStringLiteral("Available Tags are:") + kParagraph;
    // The empty strings in the list give lines that hold only a tab, which separates the groups of
    // tags in the message.
    for (const char* tag :
         {"<CURRENTDATE>", "<CURRENTTIME>", "<CURRENTDATETIME>", "<CURRENTDATETIMEXML>", "", "<COMPUTERNAME>",
          "", "<FILEFULLNAME>", "<FILENAME>", "<FILETITLE>", "<FILEEXTENSION>", "<FILEPATH>"})
        text += QLatin1Char('\t') + QString::fromLatin1(tag) + QLatin1Char('\n');
    return text;
}

// Puts the lists and the history columns into their starting state. It has to run before
// loadGroup, which selects entries by their attached number and would find nothing in unfilled
// lists.
void frmGroupDetails::Form_Load() {
    comboImportType->clear();
    // The position of an entry is its meaning: 0 is a group that re-checks the store, 1 a group
    // that imports from a folder. The other methods test the index, so the order must not change.
    comboImportType->addItem(QStringLiteral("Check the Trackvault for new changes to audio files"));
    fraScanExisting->setTitle(comboImportType->itemText(0));
    comboImportType->addItem(QStringLiteral("Import new files from a directory"));
    fraImportNew->setTitle(comboImportType->itemText(1));
    comboImportType->setCurrentIndex(0);
    // Adding the first entry to an empty list already selects it, so setting index 0 above changes
    // nothing and sends no signal. The direct call makes sure that the frames match.
    comboImportType_Change();

    chkUseArchiveBit->setChecked(false);

    comboNormalisationMode->clear();
    // The attached number is what a group stores as NormaliseMode. It is one less than the
    // position in the list, so the mode must be looked up by data and not used as an index.
    comboNormalisationMode->addItem(QStringLiteral("The Trackvault default Normalisation"), -1);
    comboNormalisationMode->addItem(QStringLiteral("Peak Normalisation"), 0);
    comboNormalisationMode->addItem(QStringLiteral("RMS Normalisation"), 1);
    comboNormalisationMode->setCurrentIndex(0);

    const ITrackvaultSettings* settings = storeSettings();
    cboOverrideContentType->clear();
    if (settings) {
        for (int i = 0; i <= settings->MaxContentTypeIndex(); ++i)
            cboOverrideContentType->addItem(settings->ContentTypeName(i), i);
    }
    // A store without settings or content types leaves the list empty, and -1 is then the only
    // fitting index.
    cboOverrideContentType->setCurrentIndex(cboOverrideContentType->count() > 0 ? 0 : -1);

    cboOverrideCategory->clear();
    if (usesCategories()) {
        // usesCategories() is true only with a settings object, which is why settings is used here
        // without a test of its own.
        for (int i = 0; i <= settings->MaxCategoryIndex(kSongCategoryKind); ++i)
            cboOverrideCategory->addItem(settings->CategoryName(kSongCategoryKind, i), i);
        cboOverrideCategory->setCurrentIndex(cboOverrideCategory->count() > 0 ? 0 : -1);
    }

    // The starting choice. loadGroup changes it only for a group whose DBImportType is one of the
    // two known values, so any other value appears as a song import and is stored as one on OK.
    optDBImportSong->setChecked(true);
    tbsGroupDetails->setCurrentIndex(kTabGeneral);

    lvwHistory->clear();
    lvwHistory->setColumnCount(2);
    lvwHistory->setHeaderLabels({QStringLiteral("Date/Time"), QStringLiteral("Information")});
    // Each column carries a fixed key next to its caption, so that code can tell the columns apart
    // without relying on the visible text.
    lvwHistory->headerItem()->setData(0, Qt::UserRole, QStringLiteral("DATE"));
    lvwHistory->headerItem()->setData(1, Qt::UserRole, QStringLiteral("INFORMATION"));
    // Wide enough for the whole date and time in the font the editor has.
    const QString widestStamp = FormatShortDateTime(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)));
    const int stampWidth = lvwHistory->fontMetrics().horizontalAdvance(widestStamp) +
                           2 * lvwHistory->fontMetrics().averageCharWidth() + 8;
    lvwHistory->setColumnWidth(0, std::max(twipsToPixels(1800), stampWidth));
    // The second column gets what remains after the first one and a margin. A list that is still
    // narrow would give a negative width here, so the result is held at 0.
    lvwHistory->setColumnWidth(
        1, std::max(0, lvwHistory->width() - twipsToPixels(285) - lvwHistory->columnWidth(0)));
}

// Returns true only when the group has been written from the editor; null and a cancelled editor
// give false. The group is borrowed for the call, and it must stay alive while the dialog runs
// because storeGroup writes to it afterwards.
bool frmGroupDetails::DisplayGroup(cImporterGroup* group) {
    if (!group)
        return false;
    Form_Load();
    // Cleared for each run, since a cancel in an earlier run of the same dialog would otherwise
    // still count. After exec() this flag decides, not the dialog's result code.
    mCancelled = false;
    loadGroup(*group);
    // The keyboard starts in the first field, not on the tab bar.
    comboImportType->setFocus();
    exec();
    bool stored = false;
    if (!mCancelled) {
        storeGroup(*group);
        stored = true;
    }
    hide();
    return stored;
}

// Copies the group into the widgets. The rules are called directly after their boxes are set,
// because a box that keeps its state sends no signal, while the colours or lists behind it may
// have changed.
void frmGroupDetails::loadGroup(cImporterGroup& group) {
    txtGroupName->setText(group.GroupName);

    // The name goes into the member before LoadStationDBCategories, which opens the database by
    // it. The tick has to be set by then too, as an unticked box keeps the method from opening
    // anything. The lists must be filled before a category is selected further down.
    mStationDBName = group.StationDBName;
    chkStationDatabase->setChecked(!group.StationDBName.isEmpty());
    chkStationDatabase_Click();
    LoadStationDBCategories();

    txtStartCart->setText(group.StartHDRef);
    txtEndCart->setText(group.EndHDRef);

    if (group.CheckCurrent) {
        comboImportType->setCurrentIndex(0);
        // Remembers the state the group came with. OK asks for and runs the long pass over the
        // carts only if the option is newly ticked, and storeGroup refreshes the store's cart
        // lists in the same case.
        mOriginalCheckLastModified = group.CheckCurrentLastModified;
        chkCheckCurrentLastModified->setChecked(group.CheckCurrentLastModified);
        chkRemoveIfDeleted->setChecked(group.RemoveIfDeleted);
        (group.ReplaceChangedLengthCarts ? optCheckLengthReplace : optCheckLengthUpdateOnly)
            ->setChecked(true);
    } else {
        comboImportType->setCurrentIndex(1);
        // A folder group never re-checks: the flags are cleared in the group at once.
        group.CheckCurrentLastModified = false;
        // Unlike the other fields, these two are written while loading, so the change stands
        // whether the editor ends with OK or Cancel.
        group.RemoveIfDeleted = false;
        txtImportDirectory->setText(group.Path);
        (group.ImportNumberedFiles ? optFilenameStartWithCartNumber : optImportAllFiles)->setChecked(true);
        chkImportDeleteAfter->setChecked(group.DeleteAfterImport);
        chkUseArchiveBit->setChecked(group.UseArchiveBit);
        chkImportPreserveInfo->setChecked(group.ImportPreserveTitles);
        // A folder group is stored with ReplaceChangedLengthCarts false, whatever this option
        // shows. It counts if the user switches the type to re-checking: storeGroup then reads the
        // option and stores true.
        optCheckLengthReplace->setChecked(true);
    }

    // A sender address is what marks notification as switched on; storeGroup empties it when the
    // box is unticked.
    if (!group.NotifyEmailSender.isEmpty()) {
        chkEmailNotify->setChecked(true);
        txtEmailNotifyFrom->setText(group.NotifyEmailSender);
        for (auto [box, text, list] :
             {std::tuple{chkNotifySuccessEmailTo, txtNotifySuccessEmailTo,
                         &group.NotifySuccessEmailRecipients},
              std::tuple{chkNotifyFailEmailTo, txtNotifyFailEmailTo, &group.NotifyFailEmailRecipients},
              std::tuple{chkNotifyRetryEmailTo, txtNotifyRetryEmailTo, &group.NotifyRetryEmailRecipients}}) {
            // The addresses go in before the tick. Ticking runs noticeBoxClicked, which moves the
            // focus to an address line that is still empty, and loading must not trigger that.
            text->setText(*list);
            box->setChecked(!list->isEmpty());
        }
    }
    chkEmailNotify_Click();

    chkTakeSnapShotBeforeImport->setChecked(group.TakeSnapShotBeforeImport);

    for (auto [box, text, seconds] :
         {std::tuple{chkOverrideIntroStart, mtxtIntroStart, group.OverrideIntroStart},
          std::tuple{chkOverrideIntroEnd, mtxtIntroEnd, group.OverrideIntroEnd}}) {
        // A negative time means no override, which storeGroup writes as -1. Zero is a real
        // override, so the test has to include it.
        box->setChecked(seconds >= 0);
        if (seconds >= 0)
            showTime(text, seconds);
        else
            text->setText(kZeroTime);
    }
    chkOverrideIntroStart_Click();
    chkOverrideIntroEnd_Click();

    // Reset first, so that only an absolute extro shows a time of its own and the other types
    // leave zero in the greyed box.
    mtxtExtro->setText(kZeroTime);
    switch (group.OverrideExtroType) {
    case cImporterGroup::ExtroAbsolute:
        chkOverrideExtro->setChecked(true);
        optExtroAbsolute->setChecked(true);
        showTime(mtxtExtro, group.OverrideExtro);
        break;
    case cImporterGroup::ExtroRelative:
        chkOverrideExtro->setChecked(true);
        optExtroRelative->setChecked(true);
        // Stored in seconds but edited in milliseconds: 2.5 is shown as 2500, and storeGroup
        // divides by 1000 again.
        SetWholeText(txtExtroRelative, QString::number(wholeMilliseconds(group.OverrideExtro)));
        break;
    case cImporterGroup::ExtroAutomatic:
        chkOverrideExtro->setChecked(true);
        optExtroAutoDetect->setChecked(true);
        break;
    default:
        chkOverrideExtro->setChecked(false);
        // Auto-detection is chosen in advance, so ticking the override later starts with a valid
        // type.
        optExtroAutoDetect->setChecked(true);
        break;
    }
    UpdateExtroControls();

    // With no stored override the box is unticked but its text offers a ready pattern with tags.
    // The pattern is not stored unless the user ticks the box, because storeGroup writes an empty
    // text for an unticked one.
    const auto placeholder = [](QCheckBox* box, QLineEdit* text, const QString& value,
                                const QString& offered) {
        box->setChecked(!value.isEmpty());
        SetWholeText(text, value.isEmpty() ? offered : value);
    };
    placeholder(chkOverrideTitle, txtOverrideTitle, group.OverrideTitle, QStringLiteral("<FILENAME>"));
    placeholder(chkOverrideArtist, txtOverrideArtist, group.OverrideArtist,
                QStringLiteral("On <COMPUTERNAME>"));
    placeholder(chkOverrideDescription, txtOverrideDescription, group.OverrideDescription,
                QStringLiteral("Imported <CURRENTDATETIME>"));

    chkOverrideContentType->setChecked(false);
    chkOverrideCategory->setChecked(false);
    if (group.OverrideContentType >= 0) {
        const ControlFunctions& controls = ControlFunctions::Instance();
        // A stored type that is no longer in the list leaves nothing selected. The box is ticked
        // all the same, and storeGroup then keeps the stored number.
        cboOverrideContentType->setCurrentIndex(
            controls.FindComboItemData(cboOverrideContentType, group.OverrideContentType));
        chkOverrideContentType->setChecked(true);
        const bool categories = usesCategories();
        chkOverrideCategory->setVisible(categories);
        cboOverrideCategory->setVisible(categories);
        // A category is shown as overridden only with the Music content type, the same condition
        // under which cboOverrideContentType_Change lets the category box be used.
        if (categories && group.OverrideContentType == musicContentType() && group.OverrideCategory >= 0) {
            cboOverrideCategory->setCurrentIndex(
                controls.FindComboItemData(cboOverrideCategory, group.OverrideCategory));
            chkOverrideCategory->setChecked(true);
        }
    }
    chkOverrideContentType_Click();

    chkOverrideBackcolour->setChecked(group.OverrideBackColourEnabled);
    // With the override off the member goes back to the default, so a colour picked for the first
    // time starts from the button face and not from a leftover of another group.
    mBackColour = group.OverrideBackColourEnabled ? group.OverrideBackColour : kColourButtonFaceOle;
    chkOverrideBackcolour_Click();
    chkOverrideTextColour->setChecked(group.OverrideTextColourEnabled);
    mTextColour = group.OverrideTextColourEnabled ? group.OverrideTextColour : kColourButtonTextOle;
    chkOverrideTextColour_Click();

    chkOverrideCommand->setChecked(!group.OverrideCommand.isEmpty());
    SetWholeText(txtOverrideCommand, group.OverrideCommand);
    ControlFunctions::Instance().EnableTextControl(txtOverrideCommand, chkOverrideCommand->isChecked());

    // Zero stands for no override. The greyed box then offers the store's default level, which
    // becomes the starting value if the user ticks the box.
    if (group.OverrideNormalise != 0) {
        chkOverrideNormalise->setChecked(true);
        SetWholeText(txtOverrideNormalise, QString::number(group.OverrideNormalise));
    } else {
        chkOverrideNormalise->setChecked(false);
        const ITrackvaultSettings* settings = storeSettings();
        SetWholeText(txtOverrideNormalise,
                     settings ? QString::number(settings->DefaultNormaliseLevel()) : QString());
    }
    chkOverrideNormalise_Click();
    comboNormalisationMode->setCurrentIndex(
        ControlFunctions::Instance().FindComboItemData(comboNormalisationMode, group.NormaliseMode));

    chkAutoTop->setChecked(group.AutoTop);

    const auto selectCategory = [](QComboBox* list, int category) {
        // A category that is not in the list would give a negative index; std::max turns it into
        // 0, the entry that detects the category from the imported file.
        list->setCurrentIndex(std::max(0, ControlFunctions::Instance().FindComboItemData(list, category)));
    };
    if (group.DBImportType == kDBImportSong) {
        optDBImportSong->setChecked(true);
        selectCategory(comboDBSongsCategory, group.DBImportCategory);
    } else if (group.DBImportType == kDBImportLink) {
        optDBImportLink->setChecked(true);
        selectCategory(comboDBLinksCategory, group.DBImportCategory);
    }

    // Cleared first, since the dialog may be shown again for another group. The keys given here
    // are the ones storeGroup asks for, so a key has to be changed in both places.
    ctlDBImportOptions->Clear();
    QTreeWidgetItem* node = ctlDBImportOptions->AddGroup(
        QStringLiteral("DETECTION"), QStringLiteral("Transport File Category/Type/Gender/Era Mapping:"));
    ctlDBImportOptions->AddSetting(node, QStringLiteral("UseCategoryName"),
                                   QStringLiteral("Map the destination Category by name instead of number"),
                                   group.DBUseCategoryName);
    ctlDBImportOptions->AddSetting(node, QStringLiteral("UseTypeName"),
                                   QStringLiteral("Map the destination Type by name instead of number"),
                                   group.DBUseTypeName);
    ctlDBImportOptions->AddSetting(node, QStringLiteral("UseGenderName"),
                                   QStringLiteral("Map the destination Gender by name instead of number"),
                                   group.DBUseGenderName);
    ctlDBImportOptions->AddSetting(node, QStringLiteral("UseEraName"),
                                   QStringLiteral("Map the destination Era by name instead of number"),
                                   group.DBUseEraName);

    FillHistoryListView(group, lvwHistory);
}

// Writes the widgets back and counts on cmdOK_Click having checked them. An unticked override is
// written as its off value, such as -1, 0 or an empty text, so that loadGroup shows it unticked
// the next time.
void frmGroupDetails::storeGroup(cImporterGroup& group) {
    const GeneralFunctions& general = GeneralFunctions::Instance();
    group.StartHDRef = txtStartCart->text().trimmed();
    group.EndHDRef = txtEndCart->text().trimmed();
    group.GroupName = txtGroupName->text();
    // An empty name is how a group says that it feeds no station database, so unticking the box
    // drops the chosen name.
    group.StationDBName = chkStationDatabase->isChecked() ? mStationDBName : QString();

    if (comboImportType->currentIndex() == 0) {
        group.CheckCurrent = true;
        group.CheckCurrentLastModified = chkCheckCurrentLastModified->isChecked();
        group.RemoveIfDeleted = chkRemoveIfDeleted->isChecked();
        if (group.CheckCurrentLastModified && !mOriginalCheckLastModified && mServices.store) {
            // The pass changed stamps behind the store's lists: let it read them again.
            mServices.store->RefreshCartLists(true);
        }
        // The folder settings mean nothing to a re-checking group. They return to fixed values, so
        // that no old path or delete option lingers in it; the other branch clears the re-check
        // flags in the same way.
        group.Path.clear();
        group.ImportNumberedFiles = true;
        group.DeleteAfterImport = false;
        group.UseArchiveBit = false;
        group.ImportPreserveTitles = false;
        group.ReplaceChangedLengthCarts = optCheckLengthReplace->isChecked();
    } else {
        group.CheckCurrent = false;
        group.CheckCurrentLastModified = false;
        group.RemoveIfDeleted = false;
        group.Path = txtImportDirectory->text();
        group.ImportNumberedFiles = optFilenameStartWithCartNumber->isChecked();
        group.DeleteAfterImport = chkImportDeleteAfter->isChecked();
        group.UseArchiveBit = chkUseArchiveBit->isChecked();
        group.ImportPreserveTitles = chkImportPreserveInfo->isChecked();
        group.ReplaceChangedLengthCarts = false;
    }

    const bool notify = chkEmailNotify->isChecked();
    group.NotifyEmailSender = notify ? txtEmailNotifyFrom->text().trimmed() : QString();
    // Addresses are kept only if notification as a whole and this kind of notice are both ticked.
    // In any other case the list is emptied, and loadGroup takes an empty list as an unticked box.
    const auto recipients = [notify](const QCheckBox* box, const QLineEdit* text) {
        return notify && box->isChecked() ? text->text().trimmed() : QString();
    };
    group.NotifySuccessEmailRecipients = recipients(chkNotifySuccessEmailTo, txtNotifySuccessEmailTo);
    group.NotifyFailEmailRecipients = recipients(chkNotifyFailEmailTo, txtNotifyFailEmailTo);
    group.NotifyRetryEmailRecipients = recipients(chkNotifyRetryEmailTo, txtNotifyRetryEmailTo);

    group.TakeSnapShotBeforeImport = chkTakeSnapShotBeforeImport->isChecked();

    // timeSeconds gives back the exact loaded time if the text was not changed, so opening a group
    // and pressing OK does not cut it to hundredths.
    group.OverrideIntroStart = chkOverrideIntroStart->isChecked() ? timeSeconds(mtxtIntroStart) : -1.0;
    group.OverrideIntroEnd = chkOverrideIntroEnd->isChecked() ? timeSeconds(mtxtIntroEnd) : -1.0;
    if (!chkOverrideExtro->isChecked()) {
        group.OverrideExtroType = cImporterGroup::ExtroNone;
        group.OverrideExtro = -1;
    } else if (optExtroAbsolute->isChecked()) {
        group.OverrideExtroType = cImporterGroup::ExtroAbsolute;
        group.OverrideExtro = timeSeconds(mtxtExtro);
    } else if (optExtroRelative->isChecked()) {
        group.OverrideExtroType = cImporterGroup::ExtroRelative;
        // The relative extro returns from milliseconds to seconds: 2500 becomes 2.5. cmdOK_Click
        // has already refused a text that is not a number.
        group.OverrideExtro = general.Val(txtExtroRelative->text()) / 1000.0;
    } else if (optExtroAutoDetect->isChecked()) {
        group.OverrideExtroType = cImporterGroup::ExtroAutomatic; // the extro itself is kept
    }

    group.OverrideTitle = chkOverrideTitle->isChecked() ? txtOverrideTitle->text().trimmed() : QString();
    group.OverrideArtist = chkOverrideArtist->isChecked() ? txtOverrideArtist->text().trimmed() : QString();
    group.OverrideDescription =
        chkOverrideDescription->isChecked() ? txtOverrideDescription->text().trimmed() : QString();

    // A ticked list without a selection (its stored entry has gone) keeps the stored value.
    if (!chkOverrideContentType->isChecked())
        group.OverrideContentType = -1;
    else if (cboOverrideContentType->currentIndex() >= 0)
        group.OverrideContentType = static_cast<std::int16_t>(cboOverrideContentType->currentData().toInt());
    // A store without categories leaves the group's category as it is, because the editor had
    // nothing to offer for it.
    if (usesCategories()) {
        if (!chkOverrideCategory->isChecked())
            group.OverrideCategory = -1;
        else if (cboOverrideCategory->currentIndex() >= 0)
            group.OverrideCategory = static_cast<std::int16_t>(cboOverrideCategory->currentData().toInt());
    }

    group.OverrideBackColourEnabled = chkOverrideBackcolour->isChecked();
    group.OverrideBackColour = group.OverrideBackColourEnabled ? mBackColour : kColourButtonFaceOle;
    group.OverrideTextColourEnabled = chkOverrideTextColour->isChecked();
    group.OverrideTextColour = group.OverrideTextColourEnabled ? mTextColour : kColourButtonTextOle;

    group.OverrideCommand = chkOverrideCommand->isChecked() ? txtOverrideCommand->text() : QString();

    // The text is read as a number, rounded and held within 16 bits before it is stored. An
    // unticked box is stored as 0.
    group.OverrideNormalise = chkOverrideNormalise->isChecked()
                                  ? toInteger(general.Val(txtOverrideNormalise->text()))
                                  : std::int16_t{0};
    group.NormaliseMode = selectedData(comboNormalisationMode, group.NormaliseMode);
    group.AutoTop = chkAutoTop->isChecked();

    // An empty list gives -1, the number that the detecting entry carries too. If there are
    // entries but none is selected, the first one counts.
    const auto categoryOf = [](const QComboBox* list) {
        if (list->count() == 0)
            return -1;
        return list->currentIndex() < 0 ? list->itemData(0).toInt() : list->currentData().toInt();
    };
    if (optDBImportSong->isChecked()) {
        group.DBImportType = kDBImportSong;
        group.DBImportCategory = static_cast<std::int16_t>(categoryOf(comboDBSongsCategory));
    } else if (optDBImportLink->isChecked()) {
        group.DBImportType = kDBImportLink;
        group.DBImportCategory = static_cast<std::int16_t>(categoryOf(comboDBLinksCategory));
    }

    // Looked up by the keys under which loadGroup added the settings.
    group.DBUseCategoryName = ctlDBImportOptions->Value(QStringLiteral("UseCategoryName"));
    group.DBUseTypeName = ctlDBImportOptions->Value(QStringLiteral("UseTypeName"));
    group.DBUseGenderName = ctlDBImportOptions->Value(QStringLiteral("UseGenderName"));
    group.DBUseEraName = ctlDBImportOptions->Value(QStringLiteral("UseEraName"));
}

// ------------------------------------------------------------------------------------------ control rules

void frmGroupDetails::chkOverrideNormalise_Click() {
    const bool on = chkOverrideNormalise->isChecked();
    ControlFunctions::Instance().EnableTextControl(txtOverrideNormalise, on);
    EnableComboBox(comboNormalisationMode, on);
}

void frmGroupDetails::chkOverrideIntroStart_Click() {
    ControlFunctions::Instance().EnableTextControl(mtxtIntroStart, chkOverrideIntroStart->isChecked());
}

void frmGroupDetails::chkOverrideIntroEnd_Click() {
    ControlFunctions::Instance().EnableTextControl(mtxtIntroEnd, chkOverrideIntroEnd->isChecked());
}

void frmGroupDetails::UpdateExtroControls() {
    const bool on = chkOverrideExtro->isChecked();
    // Enabled "when the box is ticked and itself enabled": an option disabled by the box comes back with it.
    for (QRadioButton* option : {optExtroAbsolute, optExtroRelative, optExtroAutoDetect})
        option->setEnabled(on);
    const ControlFunctions& controls = ControlFunctions::Instance();
    // The options were enabled or greyed just above, and that has to come first because
    // isEnabled() is read here. It also reports false when a parent is disabled, so a time box
    // opens only if its option can really be used.
    controls.EnableTextControl(mtxtExtro,
                               on && optExtroAbsolute->isChecked() && optExtroAbsolute->isEnabled());
    const bool relative = on && optExtroRelative->isChecked() && optExtroRelative->isEnabled();
    controls.EnableTextControl(txtExtroRelative, relative);
    lblExtroRelative->setEnabled(relative);
}

// First link of a chain: this rule runs cboOverrideContentType_Change, which sets the category
// box, and that runs chkOverrideCategory_Click, which sets the category list. Each link reads the
// state left by the one before, so the order matters.
void frmGroupDetails::chkOverrideContentType_Click() {
    EnableComboBox(cboOverrideContentType, chkOverrideContentType->isChecked());
    cboOverrideContentType_Change();
}

void frmGroupDetails::cboOverrideContentType_Change() {
    // Without a selected type, or with a store that has no categories, the category controls keep
    // the state they have.
    if (cboOverrideContentType->currentIndex() < 0 || !usesCategories())
        return;
    chkOverrideCategory->setEnabled(chkOverrideContentType->isChecked() &&
                                    cboOverrideContentType->currentData().toInt() == musicContentType());
    chkOverrideCategory_Click();
}

void frmGroupDetails::chkOverrideCategory_Click() {
    // The list needs its own tick, the tick of the content type and an enabled category box. The
    // last condition brings in the Music test, so a tick left over from before does not open the
    // list for another type.
    EnableComboBox(cboOverrideCategory, chkOverrideCategory->isChecked() &&
                                            chkOverrideContentType->isChecked() &&
                                            chkOverrideCategory->isEnabled());
}

void frmGroupDetails::chkOverrideBackcolour_Click() {
    const bool on = chkOverrideBackcolour->isChecked();
    // Unticking only changes what is painted. The chosen colour stays in mBackColour, so ticking
    // the box again brings it back.
    paintSwatch(picOverrideBackColour, on ? mBackColour : kColourButtonFaceOle);
    cmdOverrideBackColour->setEnabled(on);
}

void frmGroupDetails::chkOverrideTextColour_Click() {
    const bool on = chkOverrideTextColour->isChecked();
    // The unticked state shows the button face here as well, not the default text colour, so the
    // swatch looks empty and not like a chosen dark colour.
    paintSwatch(picOverrideTextColour, on ? mTextColour : kColourButtonFaceOle);
    cmdOverrideTextColour->setEnabled(on);
}

void frmGroupDetails::chkEmailNotify_Click() {
    const bool on = chkEmailNotify->isChecked();
    fraEmailNotification->setEnabled(on);
    lblEmailNotifyFromDesc->setEnabled(on);
    for (QCheckBox* box : {chkNotifySuccessEmailTo, chkNotifyFailEmailTo, chkNotifyRetryEmailTo})
        box->setEnabled(on);
    const ControlFunctions& controls = ControlFunctions::Instance();
    controls.EnableTextControl(txtEmailNotifyFrom, on);
    // An address line opens only if notification and its own notice are both ticked. The method
    // looks at all three lines every time, so it also serves as the rule for each single notice
    // box.
    controls.EnableTextControl(txtNotifySuccessEmailTo, on && chkNotifySuccessEmailTo->isChecked());
    controls.EnableTextControl(txtNotifyFailEmailTo, on && chkNotifyFailEmailTo->isChecked());
    controls.EnableTextControl(txtNotifyRetryEmailTo, on && chkNotifyRetryEmailTo->isChecked());
}

void frmGroupDetails::noticeBoxClicked(QCheckBox* box, QLineEdit* addresses) {
    // Runs first because the test below asks whether the address line is enabled, and it is this
    // call that enables it after a tick.
    chkEmailNotify_Click();
    // A box that cannot take the focus (greyed, or its tab not shown) is left alone.
    if (box->isChecked() && addresses->text().isEmpty() && addresses->isEnabled() && addresses->isVisible())
        addresses->setFocus(Qt::OtherFocusReason);
}

void frmGroupDetails::chkStationDatabase_Click() {
    const bool on = chkStationDatabase->isChecked();
    // The list of import options is not named here, but it is a child of fraStationDatabase and
    // goes grey with it. The two category lists follow in the call at the end, as they also depend
    // on the chosen option.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{fraStationDatabase, lblStationDBNameDesc, lblStationDatabase,
                                         cmdSelectStationDB, optDBImportSong, optDBImportLink})
        widget->setEnabled(on);
    optDBImportSong_Click();
}

void frmGroupDetails::optDBImportSong_Click() {
    const bool on = chkStationDatabase->isChecked();
    // At most one of the two lists is open, the one that belongs to the chosen option, and neither
    // while the database box is unticked.
    EnableComboBox(comboDBSongsCategory, on && optDBImportSong->isChecked());
    EnableComboBox(comboDBLinksCategory, on && optDBImportLink->isChecked());
}

void frmGroupDetails::comboImportType_Change() {
    if (comboImportType->currentIndex() < 0)
        return;
    const bool recheck = comboImportType->currentIndex() == 0;
    // Exactly one of the two frames is visible. The hidden one keeps its entries, so switching the
    // type back and forth loses nothing.
    fraScanExisting->setVisible(recheck);
    fraImportNew->setVisible(!recheck);
}

void frmGroupDetails::comboNormalisationMode_Click() {
    if (comboNormalisationMode->currentIndex() < 0)
        return;
    // The same loudness reads 37 on the store's scale and 63 on the peak scale.
    const bool peak = comboNormalisationMode->currentData().toInt() == 0;
    // Only these two values are exchanged. With 37 in the box, choosing peak gives 63 and going
    // back gives 37, while a level such as 50 stays as it was typed. The default and the RMS mode
    // both count as not peak and share the value 37.
    if (peak && txtOverrideNormalise->text() == QLatin1String("37"))
        txtOverrideNormalise->setText(QStringLiteral("63"));
    else if (!peak && txtOverrideNormalise->text() == QLatin1String("63"))
        txtOverrideNormalise->setText(QStringLiteral("37"));
}

void frmGroupDetails::txtOverrideNormalise_LostFocus() {
    // Brings what was typed into the range from 0 to 100 and writes it back as a plain whole
    // number: 250 becomes 100.
    const qint32 level = toLong(GeneralFunctions::Instance().Val(txtOverrideNormalise->text()));
    txtOverrideNormalise->setText(QString::number(GeneralFunctions::Instance().ClampLong(level, 0, 100)));
}

void frmGroupDetails::chooseOverrideColour(quint32& colour, QCheckBox* box) {
    // The current colour may name a palette entry, so it is turned into plain RGB before a dialog
    // gets it.
    const quint32 rgb = GeneralFunctions::Instance().OleColourToRGB(colour);
    // An empty optional means that the user cancelled. Black has the value 0, so a plain number
    // could not tell the two apart.
    std::optional<quint32> chosen;
    if (mServices.chooseColour) {
        chosen = mServices.chooseColour(this, rgb);
    } else {
        // Red sits in the lowest byte of the number, followed by green and blue, so the parts are
        // taken out in that order.
        const QColor picked = QColorDialog::getColor(
            QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)), this);
        // Packs the choice the same way: red 255, green 128 and blue 0 give 0x80FF. A cancelled
        // dialog returns an invalid colour and leaves the optional empty.
        if (picked.isValid())
            chosen = quint32(picked.red()) | (quint32(picked.green()) << 8) | (quint32(picked.blue()) << 16);
    }
    if (!chosen)
        return;
    colour = *chosen;
    // The member is already changed at this point; the rule of the matching box repaints the
    // swatch from it.
    if (box == chkOverrideBackcolour)
        chkOverrideBackcolour_Click();
    else
        chkOverrideTextColour_Click();
}

void frmGroupDetails::cmdOverrideHelp_Click() {
    showMessage(TagListText(), PromptIcon::Information);
}

void frmGroupDetails::cmdBrowseImportDirectory_Click() {
    if (!mServices.browseForFolder)
        return;
    const QString folder = mServices.browseForFolder(
        this, QStringLiteral("Choose the directory to check for new files:"), txtImportDirectory->text());
    // An empty answer means that no folder was chosen, and the text in the box stays.
    if (!folder.isEmpty())
        txtImportDirectory->setText(folder);
}

void frmGroupDetails::cmdSelectStationDB_Click() {
    if (!mServices.playoutGeneral)
        return;
    // Uses the chooser that the services supply, if there is one, and the standard dialog
    // otherwise.
    std::unique_ptr<IDatabaseChooser> chooser =
        mServices.makeDatabaseChooser ? mServices.makeDatabaseChooser() : std::make_unique<DatabaseChooser>();
    const QString name = chooser->ChooseDatabase(22, mServices.playoutGeneral->GetSetting(6),
                                                 mServices.playoutGeneral->GetSetting(8), 0, nullptr, 0);
    if (name.isEmpty())
        return;
    // The name is set before the lists are rebuilt, because LoadStationDBCategories opens the
    // database by this member. It also refreshes the label. An empty answer leaves above and keeps
    // the earlier choice.
    mStationDBName = name;
    LoadStationDBCategories();
}

void frmGroupDetails::LoadStationDBCategories() {
    WaitCursor hourglass;
    // The choices are remembered by category number, because clearing the lists loses them and
    // positions may differ in another database. No selection is remembered as -1, the number of
    // the detecting entry.
    const int rememberedSong = selectedData(comboDBSongsCategory, -1);
    const int rememberedLink = selectedData(comboDBLinksCategory, -1);
    for (QComboBox* list : {comboDBSongsCategory, comboDBLinksCategory}) {
        list->clear();
        // These two entries are there even without a database. Their numbers, -1 and 0, lie
        // outside the range from 1 upwards that is read from the database below.
        list->addItem(QStringLiteral("<Detect from Imported File>"), -1);
        list->addItem(QStringLiteral("<Held>"), 0);
    }

    if (chkStationDatabase->isChecked()) {
        IPlayoutGeneral* general = mServices.playoutGeneral;
        std::unique_ptr<IStationDatabase> database = general ? general->StationDatabase() : nullptr;
        // A database object exists only if general does, so general can be used after the first
        // test has failed. A failed open shows the notice in the label and leaves the lists with
        // their two fixed entries.
        if (!database ||
            database->Open(general->GetSetting(6), general->GetSetting(8), mStationDBName, 3) != 0) {
            lblStationDatabase->setText(kCouldNotOpen);
        } else {
            lblStationDatabase->setText(QLatin1Char(' ') + database->Info().Name());
            const IDBCategories& categories = database->Categories();
            for (int n = 1; n <= kMaxStationCategory; ++n) {
                DBCategoryRecord song;
                // Numbers without a category or without a name are left out, so the position in
                // the list says nothing about the number; it is attached to the entry as data
                // instead.
                if (categories.GetCategory(kSongCategoryKind, n, song) && !song.Name.isEmpty())
                    comboDBSongsCategory->addItem(song.Name, n);
                DBCategoryRecord link;
                if (categories.GetCategory(kLinkCategoryKind, n, link) && !link.Name.isEmpty())
                    comboDBLinksCategory->addItem(link.Name, n);
            }
            // Only a database that was opened gets here; after a failed open there is nothing to
            // close.
            database->Close();
        }
    }

    const ControlFunctions& controls = ControlFunctions::Instance();
    // A remembered number that the new database lacks falls back to the first entry. If 12 was
    // selected and no category 12 is found, std::max turns the negative index into 0.
    comboDBSongsCategory->setCurrentIndex(
        std::max(0, controls.FindComboItemData(comboDBSongsCategory, rememberedSong)));
    comboDBLinksCategory->setCurrentIndex(
        std::max(0, controls.FindComboItemData(comboDBLinksCategory, rememberedLink)));
}

// ---------------------------------------------------------------------------------------------- OK, Cancel

void frmGroupDetails::refuse(const QString& text, int tab) {
    // A negative tab leaves the current page in front. The method returns nothing, which lets
    // cmdOK_Click write return refuse(...) to show the message and end the handler with the editor
    // still open.
    if (tab >= 0)
        tbsGroupDetails->setCurrentIndex(tab);
    showMessage(text, PromptIcon::Exclamation);
}

bool frmGroupDetails::rangeEditable() const {
    // Without a rights service every range counts as editable. With one, only the two ends of the
    // range are asked about, not the carts between them.
    if (!mServices.canEditCart)
        return true;
    return mServices.canEditCart(txtEndCart->text()) && mServices.canEditCart(txtStartCart->text());
}

// True means go on, either because the rights are there or because the user accepts the warning.
// Any answer other than Yes keeps the editor open.
bool frmGroupDetails::askToGoOnDespiteRights() {
    if (rangeEditable())
        return true;
    tbsGroupDetails->setCurrentIndex(kTabGeneral);
    return askYesNo(QStringLiteral(
                        "Warning: Cartfeeder does not have permission to edit some of the carts in that "
                        "range, so it will not be able to correctly check the Trackvault") +
                    kParagraph + QStringLiteral("Do you want to continue?")) == PromptAnswer::Yes;
}

// Asks two questions, and both need a Yes: the first warns about a backup, the second explains
// that existing stamps will be brought up to date. Any other answer returns false, and cmdOK_Click
// then stops before a cart is touched.
bool frmGroupDetails::confirmLastModifiedPass() {
    tbsGroupDetails->setCurrentIndex(kTabGeneral);
    const QString caution =
        QStringLiteral("CAUTION! Before activating the '") + chkCheckCurrentLastModified->text() +
        QStringLiteral(
            "' option, a full backup must be taken as this process may cause many carts to be reimported "
            "and in some cases this may remove some Metadata, particularly of Carts from previous "
            "versions of Orvell.") +
        kParagraph +
        QStringLiteral(
            "Are you absolutely sure you want to continue - if you are unsure, click 'NO' and contact "
            "Halvane for more information?");
    if (askYesNo(caution) != PromptAnswer::Yes)
        return false;
    tbsGroupDetails->setCurrentIndex(kTabGeneral);
    const QString update =
        QStringLiteral(
            "Cartfeeder must update the stored 'Last Modified' information in the Cart Lists before it "
            "can continue.") +
        kParagraph +
        QStringLiteral(
            "Only Carts altered after this check has completed will be detected and imported using this "
            "option.") +
        kParagraph +
        QStringLiteral(
            "Are you sure you want to continue - if you are unsure, click 'NO' and contact Halvane for "
            "more information?");
    return askYesNo(update) == PromptAnswer::Yes;
}

// Checks the entries one after the other and stops at the first that fails, leaving the editor
// open. Only the last lines close the dialog; the group itself is written afterwards, by
// DisplayGroup.
void frmGroupDetails::cmdOK_Click() {
    IPlayoutAudio* store = mServices.store;
    if (txtGroupName->text().isEmpty())
        return refuse(QStringLiteral("You must enter a Group Name"));
    const QString maxCart = store ? store->MaxCartReference(0) : QString();
    // Without a store no cart can be checked, so OK is refused here. Everything below, including
    // RunLastModifiedPass, counts on the store being there.
    if (!store || !store->IsValidCart(txtStartCart->text()))
        return refuse(QStringLiteral("You must enter a Start cart between 1 and ") + maxCart, kTabGeneral);
    if (!store->IsValidCart(txtEndCart->text()))
        return refuse(QStringLiteral("You must enter an End cart between 1 and ") + maxCart, kTabGeneral);
    if (!store->IsCartInRange(txtStartCart->text(), store->NormaliseCartReference(QString()),
                              txtEndCart->text()))
        return refuse(QStringLiteral("Your Start cart cannot be higher than your End Cart"), kTabGeneral);

    const bool recheck = comboImportType->currentIndex() == 0;
    if (recheck) {
        if (!askToGoOnDespiteRights())
            return;
        // The pass is due only when the option is newly ticked. A group that was loaded with it
        // has its stamps already and goes on without a question.
        if (chkCheckCurrentLastModified->isChecked() && !mOriginalCheckLastModified) {
            if (!confirmLastModifiedPass())
                return;
            RunLastModifiedPass();
        }
    } else {
        const QString folder = txtImportDirectory->text();
        if (folder.isEmpty())
            return refuse(QStringLiteral("You must enter a directory"), kTabGeneral);
        // Its files would be the store's own: a numbered group would delete every cart's audio.
        if (const StoreOverlap overlap = StoreFolderWatchedBy(folder, *store))
            return refuse(QStringLiteral("You must enter a directory outside the Trackvault: '") + folder +
                              (overlap.kind == StoreOverlap::Kind::ByPath
                                   ? QStringLiteral("' is, holds or lies inside its folder '") +
                                         overlap.storeFolder + QLatin1Char('\'')
                                   : QStringLiteral("' ") + overlap.described(QLatin1Char('\''))),
                          kTabGeneral);
        if (!askToGoOnDespiteRights())
            return;
        const FileFunctions& files = FileFunctions::Instance();
        // A missing folder is created only with the user's consent. A refusal goes back to the
        // editor, so the path can be corrected.
        if (!files.FolderExists(folder)) {
            if (askYesNo(QStringLiteral("Do you want the directory '") + folder +
                             QStringLiteral("' created?"),
                         PromptAnswer::Yes) != PromptAnswer::Yes)
                return;
            files.CreateFolder(folder, 0); // a failure shows at the first check of the group
        }
    }

    if (chkEmailNotify->isChecked()) {
        if (!txtEmailNotifyFrom->text().contains(QLatin1Char('@')))
            return refuse(QStringLiteral("You must enter a valid 'From' e-mail address for notifications"),
                          kTabLogging);
        // Notification without any kind of notice would never send anything, so at least one of
        // the three boxes has to be ticked.
        if (!chkNotifySuccessEmailTo->isChecked() && !chkNotifyFailEmailTo->isChecked() &&
            !chkNotifyRetryEmailTo->isChecked())
            return refuse(
                QStringLiteral("You have selected to send e-mail nofifcations, but you have not chosen to "
                               "send either 'Success' or 'Fail' notifications"),
                kTabLogging);
        if (chkNotifySuccessEmailTo->isChecked() && txtNotifySuccessEmailTo->text().trimmed().isEmpty())
            return refuse(
                QStringLiteral("You must enter at least one e-mail address to send 'Success' notifications "
                               "'To'"),
                kTabLogging);
        if (chkNotifyFailEmailTo->isChecked() && txtNotifyFailEmailTo->text().trimmed().isEmpty())
            return refuse(QStringLiteral(
                              "You must enter at least one e-mail address to send 'Fail' notifications 'To'"),
                          kTabLogging);
        for (auto [text, kind] : {std::pair{txtNotifySuccessEmailTo, QStringLiteral("Success")},
                                  std::pair{txtNotifyFailEmailTo, QStringLiteral("Fail")}}) {
            if (text->text().isEmpty())
                continue;
            // split() keeps empty pieces, so a list that ends with a semicolon yields a last piece
            // without an @ sign and is refused.
            for (const QString& piece : text->text().split(QLatin1Char(';'))) {
                if (!piece.contains(QLatin1Char('@')))
                    return refuse(QLatin1Char('"') + piece +
                                      QStringLiteral("\" is not a valid e-mail address to send '") + kind +
                                      QStringLiteral("' notifications 'To'"),
                                  kTabLogging);
            }
        }
        // Only a warning: the group can be saved now and the mail server entered later. Without
        // this service no warning is given.
        if (mServices.smtpEmailEnabled && !mServices.smtpEmailEnabled())
            showMessage(
                QStringLiteral("Warning: To allow emails to be sent, you must specify the e-mail server "
                               "details in 'Importer Settings'"),
                PromptIcon::Information);
    }

    const auto incomplete = [this](const QLineEdit* box) { return !timeValid(box); };
    if (chkOverrideIntroStart->isChecked() && incomplete(mtxtIntroStart))
        return refuse(QStringLiteral("You must enter a valid 'Intro Start' Override"));
    if (chkOverrideIntroEnd->isChecked() && incomplete(mtxtIntroEnd))
        return refuse(QStringLiteral("You must enter a valid 'Intro End' Override"));
    if (chkOverrideExtro->isChecked()) {
        if (!optExtroAbsolute->isChecked() && !optExtroRelative->isChecked() &&
            !optExtroAutoDetect->isChecked())
            return refuse(
                QStringLiteral("You must select a valid Extro Override Type (Absolute/relative or Auto)"));
        if (optExtroAbsolute->isChecked() && incomplete(mtxtExtro))
            return refuse(QStringLiteral("You must enter a valid Extro Override absolute value"));
        // Checked because storeGroup turns the text into a number without a further test.
        if (optExtroRelative->isChecked() && !isNumeric(txtExtroRelative->text()))
            return refuse(QStringLiteral("You must enter a valid Extro Override relative value"));
    }
    for (auto [box, text, name] : {std::tuple{chkOverrideTitle, txtOverrideTitle, "Title"},
                                   std::tuple{chkOverrideArtist, txtOverrideArtist, "Artist"},
                                   std::tuple{chkOverrideDescription, txtOverrideDescription, "Description"},
                                   std::tuple{chkOverrideCommand, txtOverrideCommand, "Command"}}) {
        // An empty text is how a group stores that there is no override, so a ticked box has to
        // hold more than blanks or the tick would be lost.
        if (box->isChecked() && text->text().trimmed().isEmpty())
            return refuse(QStringLiteral("You must enter a valid '") + QString::fromLatin1(name) +
                          QStringLiteral("' Override"));
    }

    if (chkStationDatabase->isChecked()) {
        if (recheck)
            return refuse(
                QStringLiteral("You cannot Import Items into the Database when using the option to '") +
                    comboImportType->currentText() + QLatin1Char('\''),
                kTabDatabase);
        if (mStationDBName.isEmpty())
            return refuse(QStringLiteral("You must select the database to import items into!"), kTabDatabase);
        if (optDBImportSong->isChecked()) {
            if (comboDBSongsCategory->currentIndex() < 0)
                return refuse(QStringLiteral("You must select the Song Category to import items into!"),
                              kTabDatabase);
        } else if (optDBImportLink->isChecked()) {
            if (comboDBLinksCategory->currentIndex() < 0)
                return refuse(QStringLiteral("You must select the Link Category to import items into!"),
                              kTabDatabase);
        } else {
            return refuse(
                QStringLiteral("You must select whether to import items into either a Song or a Link "
                               "Category!"),
                kTabDatabase);
        }
    }

    // loadGroup may have found no entry for the stored mode. The first entry, the store's default,
    // then takes its place before the group is written.
    if (comboNormalisationMode->currentIndex() < 0)
        comboNormalisationMode->setCurrentIndex(0);
    mCancelled = false;
    done(Accepted);
}

// ------------------------------------------------------------------------------------------ override times

void frmGroupDetails::showTime(QLineEdit* box, double seconds) {
    box->setText(timeText(seconds));
    // Keeps the text as the box holds it under its mask, together with the exact seconds, so that
    // timeSeconds can tell an untouched box from an edited one.
    mShownTimes[box] = {box->text(), seconds};
}

// The box shows hundredths only, so reading its text would lose the rest. A loaded 12.345 is shown
// as 00:00:12.34; as long as that text stands, 12.345 is returned, and an edited text is read for
// what it says.
double frmGroupDetails::timeSeconds(const QLineEdit* box) const {
    const auto shown = mShownTimes.find(box);
    if (shown != mShownTimes.end() && shown->second.text == box->text())
        return shown->second.seconds;
    return GeneralFunctions::Instance().TimeTextToSeconds(box->text(), 11);
}

// Complete, and within the 100 hours that the box can show again: minutes and seconds may be typed
// beyond 59 and count as such.
bool frmGroupDetails::timeValid(const QLineEdit* box) const {
    // The mask check comes first, so a box with blank positions is refused before its text is read
    // as a time. 99:99:99.99 fills the mask but counts 362439.99 seconds, more than the 360000 of
    // 100 hours, and is refused by the second test.
    return box->hasAcceptableInput() &&
           wholeMilliseconds(timeSeconds(box)) <= cImporterGroup::kLongestOverrideMs;
}

// Walks the cart range and brings stored stamps up to the audio files' own, so that the new option
// does not take old differences for changes. It needs a store, which cmdOK_Click has checked, and
// it holds the editor until the last cart is done.
void frmGroupDetails::RunLastModifiedPass() {
    IPlayoutAudio& store = *mServices.store;
    const DateTimeFunctions& dates = DateTimeFunctions::Instance();
    WaitCursor hourglass;
    progOverallProcess->setValue(0);
    lblCurrentTask->setText(QStringLiteral("Initialising..."));
    pnlProgress->show();
    pnlProgress->raise();
    // The loop below does not return to the event loop, so the panel has to be painted at once; an
    // ordinary update would wait until the pass is over.
    repaint();

    const QString startText = txtStartCart->text();
    const QString endText = txtEndCart->text();
    QString cart = store.NormaliseCartReference(startText);
    // Two things end the walk: a reference beyond the end cart, or an empty one, which stands for
    // no further cart.
    while (!cart.isEmpty() && store.IsCartInRange(cart, startText, endText)) {
        lblCurrentTask->setText(QStringLiteral("Checking/Updating: ") + cart);
        lblCurrentTask->repaint();
        const int progress = static_cast<int>(roundHalfEven(store.RangeProgress(cart, startText, endText)));
        // The bar is touched only when the whole number changes, which saves many needless updates
        // over a long range.
        if (progress != progOverallProcess->value())
            progOverallProcess->setValue(progress);

        std::optional<HDItem> item = store.GetCartItem(cart, 3);
        // Empty cart numbers and carts without an audio file have no file time to compare and are
        // passed over.
        if (item && item->AudioFileExists()) {
            // The file's time is converted to UTC before the comparison, and the same converted
            // value is stored below.
            const DateTimeRecord fileStamp = dates.ToUTC(
                dates.FromDate(FileFunctions::Instance().FileDateTime(item->AudioFileName()).LastModified));
            const DateTimeRecord storedStamp =
                dates.MakeRecord(item->LastModifiedDate, item->LastModifiedTime);
            // Up to two seconds are let pass as equal: a difference of 1.5 leaves the cart alone,
            // one of 3 rewrites its stamp. Day and seconds are both replaced, so the stamp stays
            // one consistent moment.
            if (dates.DifferenceSeconds(fileStamp, storedStamp) > 2.0) {
                item->LastModifiedDate = fileStamp.Day;
                item->LastModifiedTime = fileStamp.Seconds;
                store.SaveCart(cart, *item, 3, false, false); // a cart that cannot be saved is passed over
            }
        }
        cart = store.NextCartReference(cart);
    }
    pnlProgress->hide();
}

void frmGroupDetails::cmdCancel_Click() {
    // Set before the dialog ends, because DisplayGroup reads this flag after exec() to decide
    // whether to store.
    mCancelled = true;
    // done() is used and not reject(), since reject() is overridden to call this method and the
    // two would call each other without end.
    done(Rejected);
}

void frmGroupDetails::reject() {
    // Escape ends the editor as Cancel does.
    cmdCancel_Click();
}

void frmGroupDetails::closeEvent(QCloseEvent* event) {
    // The close box is a Cancel.
    event->ignore();
    // The event was ignored above because this call ends the dialog itself, through done(), and
    // sets mCancelled on the way. Letting the window simply close would skip the flag.
    cmdCancel_Click();
}

} // namespace cf
