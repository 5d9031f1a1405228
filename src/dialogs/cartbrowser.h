#pragma once

#include "platform/store/hditem.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace cf {

class IDirectoryUser;
class IPlayoutAudio;
class ISoundPlayer;
enum class SoundStart;

// Every cart of a store, one row each from cart 1 to the store's last cart, read from the store only when a
// row is shown. Rows read are kept until Refresh, so a long scroll does not ask the store twice.
class CartListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColumnCart, ColumnTitle, ColumnArtist, ColumnLength, ColumnCount };

    explicit CartListModel(QObject* parent = nullptr);

    // The store shown (not owned), or null for none.
    void setStore(IPlayoutAudio* store);
    IPlayoutAudio* store() const { return mStore; }
    // Forgets what was read, so that carts changed meanwhile (by imports) are read again.
    void Refresh();

    // The cart reference of a row and the row of a reference (-1 when it is not a cart of the store).
    QString cartOfRow(int row) const;
    int rowOfCart(const QString& cart) const;
    // The cart, read (or taken from what was read); none outside the store.
    std::optional<HDItem> cartAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    IPlayoutAudio* mStore = nullptr;
    int mCartCount = 0;
    mutable std::map<int, std::optional<HDItem>> mRead;
};

// The cart browser control: lists the carts of a store, finds carts by their texts and lets the user choose
// one (double-click or Enter). It has three modes, chosen by the user in its View list:
//   1 "Details": the list and the chosen cart's details, at a fixed size;
//   2 "Compact": the list only, a fixed height;
//   3 "Full": the list only, any size.
// BrowserOption1 lets the user choose a cart (ItemChosen); BrowserOption2 shows the find bar. Its Play button
// auditions the selected cart as it goes on air: from its start marker to its end marker, at its gain. The
// audition stops when another cart is selected, when the browser is hidden and when it shuts down.
class uAudioBrowser : public QWidget {
    Q_OBJECT

public:
    explicit uAudioBrowser(QWidget* parent = nullptr);
    ~uAudioBrowser() override;

    short Mode() const { return mMode; }
    // Sets the mode and raises ModeChanged when it changes.
    void setMode(short mode);

    void setPlayoutAudio(IPlayoutAudio* store) { mStore = store; }
    IPlayoutAudio* PlayoutAudio() const { return mStore; }
    void setCurrentUser(std::shared_ptr<const IDirectoryUser> user);
    std::shared_ptr<const IDirectoryUser> CurrentUser() const { return mUser; }

    bool BrowserOption1() const { return mOption1; }
    void setBrowserOption1(bool on) { mOption1 = on; }
    bool BrowserOption2() const { return mOption2; }
    void setBrowserOption2(bool on);

    // The selected cart; empty when none.
    QString HDReference() const;
    // Selects the cart and brings it into view; a text that is no cart of the store selects nothing.
    void setHDReference(const QString& cart);

    // True while a find walks the store.
    bool Busy() const { return mFindNext > 0; }

    // Shows the store given in PlayoutAudio.
    void Start();
    // Reads the carts again, since imports may have changed them while the browser was away.
    void Activate();
    // Ends a find under way.
    void Stop();
    // Stops and lets go of the store and the user.
    void Shutdown();

    // Finds the next cart after the selected one whose title or artist holds the text (regardless of case),
    // a slice of carts at a time so that the window stays usable; Busy until found or at the last cart.
    void Find(const QString& text);

    // Plays the selected cart's audio, read afresh from the store, and returns at once. Without a sound
    // device, with one that does not answer, or with audio that cannot be decoded, the status beside the
    // button says so (as soon as the output knows) and nothing else changes.
    void Play();
    void StopPlaying();
    bool Playing() const;
    // The cart being played; empty when none.
    QString PlayingCart() const { return Playing() ? mPlayingCart : QString(); }

    QTableView* list() const { return mList; }
    QComboBox* modeList() const { return mModeList; }
    QLineEdit* findText() const { return mFindText; }
    QLabel* details() const { return mDetails; }
    QPushButton* playButton() const { return mPlayButton; }
    QLabel* playStatus() const { return mPlayStatus; }

Q_SIGNALS:
    void ModeChanged(short mode);
    // The user chose the cart.
    void ItemChosen(const QString& cart);
    // The selection moved to the cart.
    void ItemSelected(const QString& cart);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // While shown: reads the carts again when the store has changed since the last look (imports made while
    // the browser stays the active window), the selection kept.
    void followStore();
    QTimer* mFollowTimer = nullptr;
    std::uint64_t mSeenStamp = 0;
    void selectionMoved();
    void showStart(SoundStart answer);
    void playingEnded();
    void showPlayState();
    bool selectedCartHasAudio() const;
    void chooseCurrent();
    void findSlice();
    void showDetails();
    void selectRow(int row);
    void shareColumnWidths();

    CartListModel* mModel = nullptr;
    QTableView* mList = nullptr;
    QComboBox* mModeList = nullptr;
    QWidget* mFindBar = nullptr;
    QLineEdit* mFindText = nullptr;
    QPushButton* mFindButton = nullptr;
    QLabel* mDetails = nullptr;
    QPushButton* mPlayButton = nullptr;
    QLabel* mPlayStatus = nullptr;
    QTimer* mFindTimer = nullptr;
    std::unique_ptr<ISoundPlayer> mPlayer;
    QString mPlayingCart;
    // The status tells of the sound device (there is none, or it does not answer); it stays until a cart
    // plays.
    bool mToldDevice = false;

    IPlayoutAudio* mStore = nullptr;
    std::shared_ptr<const IDirectoryUser> mUser;
    short mMode = 2;
    bool mOption1 = false;
    bool mOption2 = false;
    QString mFindWanted;
    int mFindNext = 0; // the cart number a find looks at next; 0 when no find runs
};

} // namespace cf
