#pragma once

#include "platform/playout/audioformat.h"
#include "platform/store/audiocallback.h"
#include "platform/store/hditem.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <vector>

namespace cf {

class IAudioSettings;

// Why an import answered False.
enum class ImportRefusal {
    None,
    // The file itself cannot go onto a cart (no audio in it, not a usable transport file): trying it again
    // would fail again.
    File,
    // The store could not take it now (no space, no permission, a read-only or unreachable folder, an I/O
    // error, its database busy): it may pass.
    Store,
    // The store's database was damaged or replaced while the tool ran: nothing it writes can be trusted until
    // it is opened again.
    Damaged,
};

// An import that was made while imports were deferred and then did not take place: its cart is as it was
// before, and the file it came from was not touched.
struct UndoneImport {
    QString cart;
    QString file;
    QString why;
    // Store when the store could not take it now, Damaged when its database was damaged meanwhile.
    ImportRefusal refusal = ImportRefusal::Store;
    // True when the commit of the whole flush failed (the database busy, full or damaged), not only this
    // cart's rename: the imports after it would fail the same way.
    bool commitFailed = false;
};

// The cart store's settings: content types, categories, the normalisation level and the audio format new
// audio is kept in.
class ITrackvaultSettings {
public:
    virtual ~ITrackvaultSettings() = default;

    // Shows the settings dialog; True when the user confirmed it. Without a screen it answers False.
    virtual bool ShowSettingsDialog() = 0;
    virtual int MaxContentTypeIndex() const = 0;
    // Name of the content type at index (from 0); empty outside the list.
    virtual QString ContentTypeName(int index) const = 0;
    // Index of the content type of that name, -1 when none; compared regardless of case when asked.
    virtual int FindContentType(const QString& name, bool ignoreCase) const = 0;
    virtual bool UseCategories() const = 0;
    // Categories of one kind of item (7 = songs); -1 when that kind has none.
    virtual int MaxCategoryIndex(int kind) const = 0;
    virtual QString CategoryName(int kind, int index) const = 0;
    // Peak level, in per cent of full scale, that an import normalises to when it asks for the default (-1).
    virtual int DefaultNormaliseLevel() const = 0;
    virtual AudioFormat StoreFormat(int index) const = 0;
};

// The import flags the store acts on; every flag is also kept with the cart (HDItem::ImportFlags). What they
// do is worked out from the audio as the import reads it for its peak, and lands in the cart's information
// (markers, extro, gain): the audio file itself is kept as it came.
// The extro goes where the audio falls for good to the store's extro threshold below its peak.
inline constexpr int kStoreImportAutoExtro = 0x80;
// The start marker goes to the first sample above the store's silence threshold.
inline constexpr int kStoreImportRemoveSilence = 0x100;
// The gain brings the peak to the normalisation level (as it does when neither of these is given).
inline constexpr int kStoreImportPeakNormalise = 0x200;
// The gain brings the RMS level to the normalisation level, held down so that the peak does not clip.
inline constexpr int kStoreImportRmsNormalise = 0x400;

// The cart store. Carts are addressed by references: whole numbers from 1 to the store's maximum, as text
// without leading zeros. Every member runs on the caller's thread; long ones report through the registered
// callbacks before they return.
//
// Several members take arguments that callers pass for historical reasons (modes, option flags, a parent
// window); this store accepts them and needs none of them, except where a member says otherwise.
class IPlayoutAudio {
public:
    virtual ~IPlayoutAudio() = default;

    // The audio settings of the profile (not owned); kept for the store's users, not read by the store.
    virtual void setAudioSettings(IAudioSettings* settings) = 0;
    virtual IAudioSettings* AudioSettings() const = 0;
    virtual ITrackvaultSettings* Settings() = 0;
    virtual QString DataFolder() const = 0;
    // The folder that holds the carts' audio; empty when no store is loaded.
    virtual QString AudioFolder() const { return {}; }
    // Names of files that only a store's own folders hold (its database, the mark of its audio folder): a
    // folder holding one is a store's, whatever path reaches it.
    virtual QStringList OwnFileNames() const { return {}; }

    virtual bool IsValidCart(const QString& text) const = 0;
    virtual bool IsCartInRange(const QString& cart, const QString& firstCart,
                               const QString& lastCart) const = 0;
    // Per cent of the range lying before cart (0 at the first cart).
    virtual float RangeProgress(const QString& cart, const QString& firstCart,
                                const QString& lastCart) const = 0;
    // The canonical form of a reference; an empty text gives the first cart, anything invalid an empty text.
    virtual QString NormaliseCartReference(const QString& text) const = 0;
    // The following cart; empty after the last cart or for an invalid one.
    virtual QString NextCartReference(const QString& cart) const = 0;
    virtual QString MaxCartReference(int kind = 0) const = 0;
    // The first cart from firstCart on that holds nothing; empty when there is none.
    virtual QString FindFirstEmptyCart(const QString& firstCart, int kind = 0) = 0;

    // A copy of the cart, empty carts included; none when the reference is invalid or the cart unreadable.
    virtual std::optional<HDItem> GetCartItem(const QString& cart, int mode = 3, bool option = false) = 0;
    // Writes the item's changeable members onto the cart and stamps it with now (unless the caller set the
    // stamp itself). 0 when saved.
    virtual int SaveCart(const QString& cart, const HDItem& item, int mode = 3, bool option1 = false,
                         bool option2 = false) = 0;
    // Where the cart's audio file is, also when there is none yet.
    virtual QString GetAudioFilePath(const QString& cart, int mode = 0) = 0;
    // Removes the cart's information and audio; True when the cart is empty afterwards. A cart with audio is
    // not cleared while the store's audio folder cannot be reached; on False, message (when given) says why.
    virtual bool ClearCart(const QString& cart, int flags = -32767, QString* message = nullptr) = 0;
    // True only when the cart's audio file has really gone: the store's own audio folder is there, and the
    // file is not in it. False while the audio folder cannot be reached (a share that is not connected, or
    // the empty folder its mount point leaves behind), since an absence seen there proves nothing.
    virtual bool IsCartAudioGone(const QString& cart) const = 0;
    // A number that moves whenever the cart's information is changed through the store, for callers that
    // remember what they found on a cart. A number once given out never stands for another state of the
    // cart, also after the store is swapped for another. 0 for an invalid cart or when no store is loaded:
    // nothing remembered about the cart may then be trusted.
    virtual std::uint64_t CartChangeStamp(const QString& cart) const = 0;
    // A number that moves whenever any cart's information changes through the store, or another program's
    // writes are noticed (NoticeChangesElsewhere): a window showing carts reads them again when it moved.
    virtual std::uint64_t LastChangeStamp() const { return 0; }
    // For a cart imported before the store recorded its source's digest: records the digest and size of the
    // cart's audio in their place (the audio is its source's bytes as they were copied in), without touching
    // the cart's last-modified stamp. False, changing nothing, for a cart that has a digest, has no audio or
    // is held by a deferred import, and when the store cannot write.
    virtual bool KeepSourceDigest(const QString& cart, const QByteArray& digest, qint64 size) {
        (void)cart;
        (void)digest;
        (void)size;
        return false;
    }

    // Puts an audio file onto the cart, byte for byte, normalised to level per cent (-1: the store's
    // default), with what the kStoreImport flags ask for; the flags are kept with the cart. On False, message
    // (when given) says why, refusal (when given) whose fault it was, and the cart is unchanged. Refused
    // while the store's audio folder cannot be reached, as is the import of a transport file: the audio must
    // never land in a folder that stands in for it.
    virtual bool ImportAudioFile(quintptr parentWindow, const QString& cart, const QString& file,
                                 int importFlags, int normaliseLevel, QString* message = nullptr,
                                 ImportRefusal* refusal = nullptr) = 0;
    // Puts a transport file (a ZIP holding one cart) onto the cart. The flags it carries act as on an audio
    // import, except that a start marker or an extro it carries is kept rather than detected.
    virtual bool ImportTransportFile(quintptr parentWindow, const QString& cart, const QString& file,
                                     QString* message = nullptr, ImportRefusal* refusal = nullptr) = 0;
    // True while the store's database is still the file it opened, whole: what it says it holds is on the
    // disk. False for good, with the reason, once it was removed, replaced, cut short or written over behind
    // the store's back, or SQLite found it corrupt.
    virtual bool IsIntact(QString* why = nullptr) const = 0;
    // Writes the cart as a transport file.
    virtual bool ExportCartToZip(quintptr parentWindow, const QString& cart, const QString& zipPath,
                                 QString* message = nullptr) = 0;
    // While deferred, each ImportAudioFile leaves the flushes that make it durable to FlushImports, so that
    // many files imported one after another are flushed together: the cart reads back through this store at
    // once (its audio still under the incoming name GetCartItem gives) and can be saved, but nothing of it is
    // on the disk for good, nor seen by another program, until FlushImports. Whatever else changes the store
    // flushes the deferred imports first. The files imported must stay where they are until then.
    virtual void SetImportsDeferred(bool deferred) { (void)deferred; }
    virtual bool HasDeferredImports() const { return false; }
    // True while the cart holds a deferred import: its audio is this store's incoming file, held open by it.
    virtual bool IsImportDeferred(const QString& cart) const {
        (void)cart;
        return false;
    }
    // Makes every deferred import durable. Answers the imports that did not take place since the last call
    // (a flush that failed undoes every import it held), each with the reason.
    virtual std::vector<UndoneImport> FlushImports() { return {}; }

    // Re-reads what the store keeps in memory about its carts.
    virtual void RefreshCartLists(bool wait = true) = 0;
    // Re-reads what the store keeps in memory only when another program has written its database since the
    // last look (every cart's change stamp then moves); costs next to nothing otherwise, but for a check of
    // the database's pages every few minutes. For the moments between checks of the groups.
    virtual void NoticeChangesElsewhere() = 0;

    // Callbacks are not owned; one registered twice is called once.
    virtual void AddCallback(IAudioCallback* callback) = 0;
    virtual void RemoveCallback(IAudioCallback* callback) = 0;
};

} // namespace cf
