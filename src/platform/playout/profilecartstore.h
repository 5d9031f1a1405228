#pragma once

#include "platform/store/playoutaudio.h"

#include <memory>
#include <vector>

namespace cf {

class TrackvaultStore;

// The cart store as the playout general object hands it out. The family gives the store its audio settings
// and callbacks before a profile is loaded, and keeps the object across a change of the store's folder, so
// this object stays and forwards to the store of the loaded profile. Until a store is loaded it behaves as a
// store without carts: nothing is valid, nothing can be read or imported, and it has no settings.
class ProfileCartStore : public IPlayoutAudio {
public:
    ProfileCartStore();
    ~ProfileCartStore() override;
    ProfileCartStore(const ProfileCartStore&) = delete;
    ProfileCartStore& operator=(const ProfileCartStore&) = delete;

    // Puts the store in use (none to unload), handing it the audio settings and callbacks given so far.
    void load(std::unique_ptr<TrackvaultStore> store);
    bool isLoaded() const { return mStore != nullptr; }

    void setAudioSettings(IAudioSettings* settings) override;
    IAudioSettings* AudioSettings() const override { return mAudioSettings; }
    ITrackvaultSettings* Settings() override;
    QString DataFolder() const override;

    bool IsValidCart(const QString& text) const override;
    bool IsCartInRange(const QString& cart, const QString& firstCart, const QString& lastCart) const override;
    float RangeProgress(const QString& cart, const QString& firstCart,
                        const QString& lastCart) const override;
    QString NormaliseCartReference(const QString& text) const override;
    QString NextCartReference(const QString& cart) const override;
    QString MaxCartReference(int kind = 0) const override;
    QString FindFirstEmptyCart(const QString& firstCart, int kind = 0) override;

    std::optional<HDItem> GetCartItem(const QString& cart, int mode = 3, bool option = false) override;
    int SaveCart(const QString& cart, const HDItem& item, int mode = 3, bool option1 = false,
                 bool option2 = false) override;
    QString GetAudioFilePath(const QString& cart, int mode = 0) override;
    bool ClearCart(const QString& cart, int flags = -32767, QString* message = nullptr) override;
    bool IsCartAudioGone(const QString& cart) const override;
    std::uint64_t CartChangeStamp(const QString& cart) const override;
    bool KeepSourceDigest(const QString& cart, const QByteArray& digest, qint64 size) override;

    bool ImportAudioFile(quintptr parentWindow, const QString& cart, const QString& file, int importFlags,
                         int normaliseLevel, QString* message = nullptr,
                         ImportRefusal* refusal = nullptr) override;
    bool ImportTransportFile(quintptr parentWindow, const QString& cart, const QString& file,
                             QString* message = nullptr, ImportRefusal* refusal = nullptr) override;
    bool IsIntact(QString* why = nullptr) const override;
    bool ExportCartToZip(quintptr parentWindow, const QString& cart, const QString& zipPath,
                         QString* message = nullptr) override;
    void RefreshCartLists(bool wait = true) override;
    void NoticeChangesElsewhere() override;
    void SetImportsDeferred(bool deferred) override;
    bool HasDeferredImports() const override;
    bool IsImportDeferred(const QString& cart) const override;
    QString AudioFolder() const override;
    QStringList OwnFileNames() const override;
    std::uint64_t LastChangeStamp() const override;
    std::vector<UndoneImport> FlushImports() override;

    void AddCallback(IAudioCallback* callback) override;
    void RemoveCallback(IAudioCallback* callback) override;

private:
    bool refuse(QString* message, ImportRefusal* refusal = nullptr) const;

    std::unique_ptr<TrackvaultStore> mStore;
    // Imports a store let go of undid as it went: told by the next FlushImports.
    std::vector<UndoneImport> mUndone;
    IAudioSettings* mAudioSettings = nullptr;
    std::vector<IAudioCallback*> mCallbacks;
};

} // namespace cf
