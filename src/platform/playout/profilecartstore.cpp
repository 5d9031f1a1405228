/*
 * Stands in front of a replaceable TrackvaultStore: each call goes to mStore when there is one and
 * otherwise gets a neutral answer, such as false, an empty string or 0. What must outlive a single
 * store is kept here, namely the audio settings, the callbacks and the undone imports not yet
 * told. load passes the first two to the new store and collects the last from the old one, and
 * FlushImports hands them to the caller.
 */
#include "platform/playout/profilecartstore.h"

#include "platform/store/trackvaultstore.h"

#include <algorithm>
#include <utility>

namespace cf {

ProfileCartStore::ProfileCartStore() = default;

// Defined here because the header only declares TrackvaultStore, and the unique_ptr needs the full
// class to destroy it.
ProfileCartStore::~ProfileCartStore() = default;

void ProfileCartStore::load(std::unique_ptr<TrackvaultStore> store) {
    // The store let go of makes its deferred imports durable first; the ones it cannot are told later.
    if (mStore) {
        // This has to come before the assignment below, which destroys the old store together with
        // any imports it still holds back.
        for (UndoneImport& undone : mStore->FlushImports())
            mUndone.push_back(std::move(undone));
    }
    mStore = std::move(store);
    if (!mStore)
        return;
    // A new store knows nothing of what its predecessor was given, so the settings and every
    // registered callback are handed over again. Settings never given are passed on as null.
    mStore->setAudioSettings(mAudioSettings);
    for (IAudioCallback* callback : mCallbacks)
        mStore->AddCallback(callback);
}

// Only the pointer is kept, and load gives it to later stores too, so the settings must live until
// they are replaced here.
void ProfileCartStore::setAudioSettings(IAudioSettings* settings) {
    mAudioSettings = settings;
    if (mStore)
        mStore->setAudioSettings(settings);
}

ITrackvaultSettings* ProfileCartStore::Settings() {
    return mStore ? mStore->Settings() : nullptr;
}

QString ProfileCartStore::DataFolder() const {
    return mStore ? mStore->DataFolder() : QString();
}

bool ProfileCartStore::IsValidCart(const QString& text) const {
    return mStore && mStore->IsValidCart(text);
}

bool ProfileCartStore::IsCartInRange(const QString& cart, const QString& firstCart,
                                     const QString& lastCart) const {
    return mStore && mStore->IsCartInRange(cart, firstCart, lastCart);
}

float ProfileCartStore::RangeProgress(const QString& cart, const QString& firstCart,
                                      const QString& lastCart) const {
    return mStore ? mStore->RangeProgress(cart, firstCart, lastCart) : 0.f;
}

QString ProfileCartStore::NormaliseCartReference(const QString& text) const {
    return mStore ? mStore->NormaliseCartReference(text) : QString();
}

QString ProfileCartStore::NextCartReference(const QString& cart) const {
    return mStore ? mStore->NextCartReference(cart) : QString();
}

QString ProfileCartStore::MaxCartReference(int kind) const {
    return mStore ? mStore->MaxCartReference(kind) : QString();
}

QString ProfileCartStore::FindFirstEmptyCart(const QString& firstCart, int kind) {
    return mStore ? mStore->FindFirstEmptyCart(firstCart, kind) : QString();
}

std::optional<HDItem> ProfileCartStore::GetCartItem(const QString& cart, int mode, bool option) {
    return mStore ? mStore->GetCartItem(cart, mode, option) : std::nullopt;
}

int ProfileCartStore::SaveCart(const QString& cart, const HDItem& item, int mode, bool option1,
                               bool option2) {
    // Without a store nothing is saved and the answer is -1.
    return mStore ? mStore->SaveCart(cart, item, mode, option1, option2) : -1;
}

QString ProfileCartStore::GetAudioFilePath(const QString& cart, int mode) {
    return mStore ? mStore->GetAudioFilePath(cart, mode) : QString();
}

bool ProfileCartStore::ClearCart(const QString& cart, int flags, QString* message) {
    return mStore ? mStore->ClearCart(cart, flags, message) : refuse(message);
}

bool ProfileCartStore::IsCartAudioGone(const QString& cart) const {
    return mStore && mStore->IsCartAudioGone(cart);
}

std::uint64_t ProfileCartStore::CartChangeStamp(const QString& cart) const {
    return mStore ? mStore->CartChangeStamp(cart) : 0;
}

bool ProfileCartStore::KeepSourceDigest(const QString& cart, const QByteArray& digest, qint64 size) {
    return mStore && mStore->KeepSourceDigest(cart, digest, size);
}

// The shared answer of the calls that can explain a refusal. Both pointers may be null. It returns
// false so that a caller can use it directly as the other branch of its conditional, and ClearCart
// and ExportCartToZip, which have no refusal kind to report, leave the second argument out.
bool ProfileCartStore::refuse(QString* message, ImportRefusal* refusal) const {
    if (message)
        *message = QStringLiteral("No profile's cart store is loaded");
    if (refusal)
        *refusal = ImportRefusal::Store;
    return false;
}

bool ProfileCartStore::ImportAudioFile(quintptr parentWindow, const QString& cart, const QString& file,
                                       int importFlags, int normaliseLevel, QString* message,
                                       ImportRefusal* refusal) {
    return mStore ? mStore->ImportAudioFile(parentWindow, cart, file, importFlags, normaliseLevel, message,
                                            refusal)
                  : refuse(message, refusal);
}

bool ProfileCartStore::ImportTransportFile(quintptr parentWindow, const QString& cart, const QString& file,
                                           QString* message, ImportRefusal* refusal) {
    return mStore ? mStore->ImportTransportFile(parentWindow, cart, file, message, refusal)
                  : refuse(message, refusal);
}

bool ProfileCartStore::IsIntact(QString* why) const {
    // A loaded store judges itself; with none loaded the answer is false with a reason, not a
    // vacuous true.
    if (mStore)
        return mStore->IsIntact(why);
    if (why)
        *why = QStringLiteral("No profile's cart store is loaded");
    return false;
}

bool ProfileCartStore::ExportCartToZip(quintptr parentWindow, const QString& cart, const QString& zipPath,
                                       QString* message) {
    return mStore ? mStore->ExportCartToZip(parentWindow, cart, zipPath, message) : refuse(message);
}

void ProfileCartStore::NoticeChangesElsewhere() {
    if (mStore)
        mStore->NoticeChangesElsewhere();
}

void ProfileCartStore::SetImportsDeferred(bool deferred) {
    // The flag reaches only the store loaded now. Unlike the audio settings it is not remembered
    // here, so load does not carry it over to the next store.
    if (mStore)
        mStore->SetImportsDeferred(deferred);
}

bool ProfileCartStore::HasDeferredImports() const {
    return mStore && mStore->HasDeferredImports();
}

std::uint64_t ProfileCartStore::LastChangeStamp() const {
    return mStore ? mStore->LastChangeStamp() : 0;
}

QString ProfileCartStore::AudioFolder() const {
    return mStore ? mStore->AudioFolder() : QString();
}

QStringList ProfileCartStore::OwnFileNames() const {
    return mStore ? mStore->OwnFileNames() : QStringList();
}

bool ProfileCartStore::IsImportDeferred(const QString& cart) const {
    return mStore && mStore->IsImportDeferred(cart);
}

std::vector<UndoneImport> ProfileCartStore::FlushImports() {
    // Taking the list and emptying it in one step makes sure each undone import is told once. With
    // two left by an earlier store and one from the current store, the caller gets three, the
    // older two first, and the next call starts from an empty list.
    std::vector<UndoneImport> undone = std::exchange(mUndone, {});
    if (mStore) {
        for (UndoneImport& more : mStore->FlushImports())
            undone.push_back(std::move(more));
    }
    return undone;
}

void ProfileCartStore::RefreshCartLists(bool wait) {
    if (mStore)
        mStore->RefreshCartLists(wait);
}

void ProfileCartStore::AddCallback(IAudioCallback* callback) {
    // A callback is kept once however often it is added, so load does not register it twice with
    // the next store. Null is ignored.
    if (!callback || std::find(mCallbacks.begin(), mCallbacks.end(), callback) != mCallbacks.end())
        return;
    mCallbacks.push_back(callback);
    if (mStore)
        mStore->AddCallback(callback);
}

void ProfileCartStore::RemoveCallback(IAudioCallback* callback) {
    // The list holds plain pointers that load passes on, so a callback must be removed before it
    // is destroyed. Removing one that was never added changes nothing in the list.
    std::erase(mCallbacks, callback);
    if (mStore)
        mStore->RemoveCallback(callback);
}

} // namespace cf
