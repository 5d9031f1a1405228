/*
 * Shows the carts of a store as a table and lets the user search, audition and choose them.
 * CartListModel turns rows into cart numbers and reads a cart only when its texts are needed,
 * keeping a limited number of them. uAudioBrowser puts the controls around it; a move of the
 * current row stops the sound and renews the details, the play button and the ItemSelected signal.
 * Searching runs in slices on a timer, and a second timer watches the store's change stamp while
 * the browser is shown. Start must hand the store to the model before carts appear, and Shutdown
 * takes it away again.
 */
#include "dialogs/cartbrowser.h"

#include "platform/directory/idirectory.h"
#include "platform/soundoutput.h"
#include "platform/store/playoutaudio.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace cf {

namespace {

// Carts a find looks at between two turns of the event loop.
constexpr int kFindSlice = 200;
// Rows kept once read; beyond this the lowest row kept is dropped, and read again when shown.
constexpr std::size_t kKeptRows = 4000;

// Rounds to tenths before splitting, so that the carry reaches the minutes: 59.96 seconds become
// 600 tenths and "1:00.0", never "0:60.0". 83.46 gives 835 tenths and "1:23.5". A negative length
// gives an empty text.
QString lengthText(float seconds) {
    if (seconds < 0)
        return {};
    const int tenths = static_cast<int>(seconds * 10.0f + 0.5f);
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

bool holdsText(const HDItem& item, const QString& wanted) {
    return item.Title.contains(wanted, Qt::CaseInsensitive) ||
           item.Artist(1).contains(wanted, Qt::CaseInsensitive);
}

} // namespace

CartListModel::CartListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The row count is the store's highest cart number, so unused numbers have rows too. A null store,
// or a reference that is no number, leaves the table empty. The reset also makes the view forget
// its current row, without a selection signal; callers have to restore or redraw what depends on
// it.
void CartListModel::setStore(IPlayoutAudio* store) {
    beginResetModel();
    mStore = store;
    mRead.clear();
    mCartCount = store ? qMax(0, store->MaxCartReference().toInt()) : 0;
    endResetModel();
}

// Forgets the carts read but keeps the rows, so the selection and the scroll position survive. The
// view then asks only for the rows it shows. With no rows there is no valid last index to report,
// hence the test.
void CartListModel::Refresh() {
    mRead.clear();
    if (mCartCount > 0)
        Q_EMIT dataChanged(index(0, 0), index(mCartCount - 1, ColumnCount - 1));
}

QString CartListModel::cartOfRow(int row) const {
    if (row < 0 || row >= mCartCount)
        return {};
    return QString::number(row + 1);
}

// The reverse of cartOfRow: cart 12 is row 11. An empty or invalid reference, or a number beyond
// the rows, gives -1, which selectRow takes as "select nothing".
int CartListModel::rowOfCart(const QString& cart) const {
    if (!mStore || cart.trimmed().isEmpty() || !mStore->IsValidCart(cart))
        return -1;
    const int number = mStore->NormaliseCartReference(cart).toInt();
    return number >= 1 && number <= mCartCount ? number - 1 : -1;
}

std::optional<HDItem> CartListModel::cartAt(int row) const {
    if (!mStore || row < 0 || row >= mCartCount)
        return std::nullopt;
    if (const auto found = mRead.find(row); found != mRead.end())
        return found->second;
    // Makes room before adding, so the number kept never exceeds the limit. The caller gets a copy
    // and is not affected when the row is dropped later.
    if (mRead.size() >= kKeptRows)
        mRead.erase(mRead.begin());
    return mRead.emplace(row, mStore->GetCartItem(cartOfRow(row))).first->second;
}

int CartListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : mCartCount;
}

int CartListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CartListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole && (index.column() == ColumnCart || index.column() == ColumnLength))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // Answered from the row alone, so the number column costs no read of the store.
    if (index.column() == ColumnCart)
        return cartOfRow(index.row());
    const std::optional<HDItem> item = cartAt(index.row());
    if (!item)
        return {};
    switch (index.column()) {
    case ColumnTitle:
        return item->Title;
    case ColumnArtist:
        return item->Artist(1);
    case ColumnLength:
        return lengthText(item->Length);
    default:
        return {};
    }
}

QVariant CartListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColumnCart:
        return tr("Cart");
    case ColumnTitle:
        return tr("Title");
    case ColumnArtist:
        return tr("Artist");
    case ColumnLength:
        return tr("Length");
    default:
        return {};
    }
}

uAudioBrowser::uAudioBrowser(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("uAudioBrowser"));
    mModel = new CartListModel(this);

    mModeList = new QComboBox(this);
    mModeList->setObjectName(QStringLiteral("comboMode"));
    mModeList->addItem(tr("Details"), 1);
    mModeList->addItem(tr("Compact"), 2);
    mModeList->addItem(tr("Full"), 3);
    // Matches the entry for mode 2. The entries carry the mode number as their data, so their
    // order in the list is free.
    mModeList->setCurrentIndex(1);
    // activated comes only from the user's choice, not from setCurrentIndex, so setMode can move
    // the list without calling itself again.
    connect(mModeList, &QComboBox::activated, this,
            [this](int index) { setMode(static_cast<short>(mModeList->itemData(index).toInt())); });

    mFindBar = new QWidget(this);
    mFindText = new QLineEdit(mFindBar);
    mFindText->setObjectName(QStringLiteral("txtFind"));
    mFindText->setPlaceholderText(tr("Find title or artist"));
    mFindButton = new QPushButton(tr("Find"), mFindBar);
    mFindButton->setObjectName(QStringLiteral("cmdFind"));
    connect(mFindButton, &QPushButton::clicked, this, [this] {
        if (Busy())
            Stop();
        else
            Find(mFindText->text());
    });
    // Return always begins a new search, where the button would stop a running one.
    connect(mFindText, &QLineEdit::returnPressed, this, [this] { Find(mFindText->text()); });
    auto* findLayout = new QHBoxLayout(mFindBar);
    findLayout->setContentsMargins(0, 0, 0, 0);
    findLayout->addWidget(mFindText, 1);
    findLayout->addWidget(mFindButton);
    // Stays hidden until setBrowserOption2 switches it on.
    mFindBar->hide();

    mList = new QTableView(this);
    mList->setObjectName(QStringLiteral("lvwCarts"));
    mList->setModel(mModel);
    mList->setSelectionBehavior(QAbstractItemView::SelectRows);
    mList->setSelectionMode(QAbstractItemView::SingleSelection);
    mList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrow keys walk the carts; Tab goes on to the next control (Play), not through every cell.
    mList->setTabKeyNavigation(false);
    mList->verticalHeader()->hide();
    // Rows of one height let the view place any of the store's rows without measuring the others.
    mList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The number and the length take what their texts need; the title, the text that tells carts apart, takes
    // two thirds of the rest and the artist one third, at any width of the window.
    QHeaderView* header = mList->horizontalHeader();
    const QFontMetrics metrics(mList->font());
    const int padding = 2 * metrics.averageCharWidth() + 8;
    header->resizeSection(CartListModel::ColumnCart,
                          qMax(metrics.horizontalAdvance(QStringLiteral("99999")),
                               QFontMetrics(header->font()).horizontalAdvance(tr("Cart"))) +
                              padding);
    header->resizeSection(CartListModel::ColumnLength,
                          qMax(metrics.horizontalAdvance(QStringLiteral("000:00.0")),
                               QFontMetrics(header->font()).horizontalAdvance(tr("Length"))) +
                              padding);
    header->setSectionResizeMode(CartListModel::ColumnTitle, QHeaderView::Stretch);
    mList->setWordWrap(false);
    // The table itself receives the keys and its viewport the resizes, so the filter has to sit on
    // both.
    mList->installEventFilter(this);
    mList->viewport()->installEventFilter(this);
    connect(mList, &QTableView::doubleClicked, this, [this] { chooseCurrent(); });
    // The selection model exists only once the model is set, so this connection must come after
    // setModel.
    connect(mList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { selectionMoved(); });

    mDetails = new QLabel(this);
    mDetails->setObjectName(QStringLiteral("lblDetails"));
    // Cart texts come from imported files: shown as they are, never read as markup.
    mDetails->setTextFormat(Qt::PlainText);
    mDetails->setWordWrap(true);
    mDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mDetails->hide();

    mPlayButton = new QPushButton(tr("Play"), this);
    mPlayButton->setObjectName(QStringLiteral("cmdPlay"));
    mPlayButton->setAutoDefault(false);
    connect(mPlayButton, &QPushButton::clicked, this, [this] {
        if (Playing())
            StopPlaying();
        else
            Play();
    });
    mPlayStatus = new QLabel(this);
    mPlayStatus->setObjectName(QStringLiteral("lblPlayStatus"));
    mPlayStatus->setTextFormat(Qt::PlainText);

    mFindTimer = new QTimer(this);
    // A timer without interval fires whenever the event loop has dealt with what is waiting, so
    // the window stays usable during a search.
    mFindTimer->setInterval(0);
    connect(mFindTimer, &QTimer::timeout, this, [this] { findSlice(); });
    // A look costs next to nothing while the store is unchanged, and runs only while the browser is shown.
    mFollowTimer = new QTimer(this);
    mFollowTimer->setInterval(1000);
    connect(mFollowTimer, &QTimer::timeout, this, [this] { followStore(); });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("View:"), this));
    top->addWidget(mModeList);
    top->addWidget(mFindBar, 1);
    auto* playRow = new QHBoxLayout;
    playRow->addWidget(mPlayButton);
    playRow->addWidget(mPlayStatus, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(mList, 1);
    layout->addWidget(mDetails);
    layout->addLayout(playRow);
    // Needs the list and the button, so it comes at the end; with no cart selected it leaves Play
    // disabled.
    showPlayState();
}

uAudioBrowser::~uAudioBrowser() = default;

// Details are visible in mode 1 only. The list and the details are brought into line even when the
// mode is unchanged, but ModeChanged is sent only on a real change, so the window does not resize
// for nothing.
void uAudioBrowser::setMode(short mode) {
    const int index = mModeList->findData(static_cast<int>(mode));
    if (index >= 0)
        mModeList->setCurrentIndex(index);
    mDetails->setVisible(mode == 1);
    if (mode == mMode)
        return;
    mMode = mode;
    Q_EMIT ModeChanged(mode);
}

// The details name the user and the right to edit, so they are written again; without a user that
// line is left out.
void uAudioBrowser::setCurrentUser(std::shared_ptr<const IDirectoryUser> user) {
    mUser = std::move(user);
    showDetails();
}

void uAudioBrowser::setBrowserOption2(bool on) {
    mOption2 = on;
    mFindBar->setVisible(on);
}

QString uAudioBrowser::HDReference() const {
    const QModelIndex current = mList->currentIndex();
    return current.isValid() ? mModel->cartOfRow(current.row()) : QString();
}

void uAudioBrowser::setHDReference(const QString& cart) {
    selectRow(mModel->rowOfCart(cart));
}

void uAudioBrowser::selectRow(int row) {
    if (row < 0) {
        mList->selectionModel()->clearSelection();
        mList->setCurrentIndex({});
        return;
    }
    // Clearing and selecting the whole row in one step keeps the current row and the highlighted
    // row the same. If the row was current already, no change is signalled.
    const QModelIndex index = mModel->index(row, CartListModel::ColumnCart);
    mList->selectionModel()->setCurrentIndex(index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mList->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void uAudioBrowser::Start() {
    // Read before the model is reset, as the reset loses the current row. If nothing was selected,
    // the store's normalised form of an empty reference decides the first cart; if that has no
    // row, nothing is selected.
    const QString wanted = HDReference();
    mModel->setStore(mStore);
    selectRow(mModel->rowOfCart(wanted.isEmpty() && mStore ? mStore->NormaliseCartReference({}) : wanted));
}

// A store changed since the last Start needs a full start. Otherwise the rows are refreshed in
// place, and the details and the button are renewed by hand because they do not follow the model's
// signals.
void uAudioBrowser::Activate() {
    if (mModel->store() != mStore) {
        Start();
        return;
    }
    mModel->Refresh();
    showDetails();
    showPlayState();
}

// Ends a search and leaves the selection alone. It may be called when none runs.
void uAudioBrowser::Stop() {
    mFindTimer->stop();
    mFindNext = 0;
    mFindButton->setText(tr("Find"));
}

// Sound stops before its player goes, and the player goes before the store is taken from the
// model. The reset sends no selection signal, so the details and the button are cleared
// explicitly.
void uAudioBrowser::Shutdown() {
    Stop();
    StopPlaying();
    mPlayer.reset();
    mModel->setStore(nullptr);
    showDetails();
    showPlayState();
}

bool uAudioBrowser::Playing() const {
    return mPlayer && mPlayer->isPlaying();
}

void uAudioBrowser::Play() {
    // The old sound ends even if the new cart turns out to have nothing to play.
    StopPlaying();
    const QString cart = HDReference();
    IPlayoutAudio* store = mModel->store();
    // Read afresh: an import may have replaced the audio, its markers or its gain since the row was read.
    const std::optional<HDItem> item = store && !cart.isEmpty() ? store->GetCartItem(cart) : std::nullopt;
    if (!item || !item->AudioFileExists()) {
        showPlayState();
        return;
    }
    // Its play would begin after its audio has ended: nothing would be heard, and nothing said.
    if (item->StartMarker(1) >= item->Length) {
        mToldDevice = false;
        mPlayStatus->setText(tr("The start marker of cart %1 lies beyond its audio").arg(cart));
        showPlayState();
        return;
    }
    if (!mPlayer) {
        // One player serves all auditions until Shutdown drops it; the next Play then makes
        // another. The device may answer later than play() returns, so the handlers lead back to
        // the same methods.
        mPlayer = soundOutput().createPlayer();
        mPlayer->setStartHandler([this](SoundStart outcome) { showStart(outcome); });
        mPlayer->setFinishedHandler([this] { playingEnded(); });
    }
    SoundRequest sound;
    sound.file = item->AudioFileName();
    sound.startSeconds = item->StartMarker(1);
    sound.endSeconds = item->EndMarker(1);
    sound.gain = item->NormaliseGain();
    // Set before play(), because showStart names this cart when the audio cannot be played.
    mPlayingCart = cart;
    showStart(mPlayer->play(sound));
}

// Takes both the immediate answer of play() and the later one of the start handler. mToldDevice
// separates messages about the device, which remain true for the next cart and survive a change of
// selection, from messages about one cart, which do not.
void uAudioBrowser::showStart(SoundStart answer) {
    switch (answer) {
    case SoundStart::Starting:
        // What the status says stays until the device answers.
        break;
    case SoundStart::Playing:
        mToldDevice = false;
        mPlayStatus->clear();
        break;
    case SoundStart::NoDevice:
        mToldDevice = true;
        mPlayStatus->setText(tr("No audio device"));
        break;
    case SoundStart::NoAnswer:
        mToldDevice = true;
        mPlayStatus->setText(tr("The sound device does not answer"));
        break;
    case SoundStart::Unplayable:
        mToldDevice = false;
        mPlayStatus->setText(tr("The audio of cart %1 cannot be played").arg(mPlayingCart));
        break;
    }
    showPlayState();
}

// Leaves the status text as it is, so a message about the device is not lost by stopping.
void uAudioBrowser::StopPlaying() {
    if (mPlayer)
        mPlayer->stop();
    mPlayingCart.clear();
    showPlayState();
}

void uAudioBrowser::playingEnded() {
    mPlayingCart.clear();
    showPlayState();
}

// The new row is already current when this runs, so stopping the sound also sets the Play button
// for the new cart. ItemSelected carries an empty reference when nothing is selected.
void uAudioBrowser::selectionMoved() {
    StopPlaying();
    if (!mToldDevice)
        mPlayStatus->clear();
    showDetails();
    Q_EMIT ItemSelected(HDReference());
}

bool uAudioBrowser::selectedCartHasAudio() const {
    const QModelIndex current = mList->currentIndex();
    const std::optional<HDItem> item = current.isValid() ? mModel->cartAt(current.row()) : std::nullopt;
    return item && item->AudioFileExists();
}

void uAudioBrowser::showPlayState() {
    const bool playing = Playing();
    mPlayButton->setText(playing ? tr("Stop") : tr("Play"));
    // While sound plays the button must remain usable as Stop, even if the selected cart has no
    // audio any more.
    mPlayButton->setEnabled(playing || selectedCartHasAudio());
}

void uAudioBrowser::showEvent(QShowEvent* event) {
    // Takes the stamp as the starting point; followStore then reacts only to changes after this
    // one.
    if (mStore)
        mSeenStamp = mStore->LastChangeStamp();
    mFollowTimer->start();
    QWidget::showEvent(event);
}

void uAudioBrowser::followStore() {
    IPlayoutAudio* store = mModel->store();
    // A search is left undisturbed. The stamp is not recorded on this way out, so a change made
    // meanwhile is still found at the first look after the search ends.
    if (!store || Busy())
        return;
    // Asked before the stamp is read, so that what it notices can count in the comparison below.
    store->NoticeChangesElsewhere();
    const std::uint64_t stamp = store->LastChangeStamp();
    if (stamp == mSeenStamp)
        return;
    mSeenStamp = stamp;
    Activate();
}

// Only a hide of the window's own (the close box, Escape, a chosen cart, the program's unload) ends the
// audition; the desktop minimising the window does not.
void uAudioBrowser::hideEvent(QHideEvent* event) {
    mFollowTimer->stop();
    if (!event->spontaneous())
        StopPlaying();
    QWidget::hideEvent(event);
}

void uAudioBrowser::Find(const QString& text) {
    // A search still running is dropped first, even when the new text is empty and nothing
    // follows.
    Stop();
    mFindWanted = text.trimmed();
    if (mFindWanted.isEmpty() || mModel->rowCount() == 0)
        return;
    const QModelIndex current = mList->currentIndex();
    // Counts in cart numbers, one more than the row, and begins after the current cart: with row
    // 4, cart 5, current it starts at cart 6. Repeating a search thus goes on to the next match.
    // It ends at the last cart and does not begin again at the top.
    mFindNext = current.isValid() ? current.row() + 2 : 1;
    mFindButton->setText(tr("Stop"));
    mFindTimer->start();
}

void uAudioBrowser::findSlice() {
    // Looks at 200 carts at most: from 301 it goes to 500, or to the last cart if that comes
    // sooner. When the search begins beyond the last cart the loop does nothing and the search
    // stops below.
    const int last = qMin(mFindNext + kFindSlice - 1, mModel->rowCount());
    for (int number = mFindNext; number <= last; ++number) {
        const std::optional<HDItem> item = mModel->cartAt(number - 1);
        if (item && holdsText(*item, mFindWanted)) {
            // Stopped before the row is selected, so whoever receives the selection signal finds
            // the search already over.
            Stop();
            selectRow(number - 1);
            return;
        }
    }
    mFindNext = last + 1;
    if (mFindNext > mModel->rowCount())
        Stop();
}

// Reached by double click and by Enter. Nothing is reported unless the first option is on and a
// cart is selected.
void uAudioBrowser::chooseCurrent() {
    const QString cart = HDReference();
    if (mOption1 && !cart.isEmpty())
        Q_EMIT ItemChosen(cart);
}

// Runs in every mode, though the label is visible only in the first, so that switching to the
// details finds the text already right.
void uAudioBrowser::showDetails() {
    const QModelIndex current = mList->currentIndex();
    const std::optional<HDItem> item = current.isValid() ? mModel->cartAt(current.row()) : std::nullopt;
    if (!item) {
        mDetails->clear();
        return;
    }
    QStringList lines;
    lines << tr("Cart %1").arg(item->HDReference());
    lines << tr("Title: %1").arg(item->Title);
    lines << tr("Artist: %1").arg(item->Artist(1));
    // A negative length means there is no audio; lengthText would give an empty text for it.
    lines << tr("Length: %1").arg(item->Length < 0 ? tr("no audio") : lengthText(item->Length));
    if (mUser) {
        const bool mayEdit = mUser->Rights().CanEditCart(item->HDReference().toInt());
        lines << (mayEdit ? tr("%1 may edit this cart") : tr("%1 may not edit this cart")).arg(mUser->Name());
    }
    mDetails->setText(lines.join(QLatin1Char('\n')));
}

// Only the artist is set here, as the title stretches over what remains. With a viewport of 700, a
// number column of 60 and a length column of 70, the rest is 570: the artist gets 190 and the
// title 380. In a narrow window the artist keeps the header's minimum width.
void uAudioBrowser::shareColumnWidths() {
    QHeaderView* header = mList->horizontalHeader();
    const int rest = mList->viewport()->width() - header->sectionSize(CartListModel::ColumnCart) -
                     header->sectionSize(CartListModel::ColumnLength);
    header->resizeSection(CartListModel::ColumnArtist, qMax(header->minimumSectionSize(), rest / 3));
}

bool uAudioBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mList->viewport() && event->type() == QEvent::Resize)
        shareColumnWidths();
    if (watched == mList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter are two keys in Qt. The event is consumed, so the table
        // does nothing more with it; a resize, by contrast, is passed on after the widths are
        // shared.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            chooseCurrent();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace cf
