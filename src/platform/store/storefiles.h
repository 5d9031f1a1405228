#pragma once

#include "platform/files/filelook.h"

#include <QFile>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

namespace cf {

// A store operation that failed; the text is for the caller's message and log line.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// A file the store cannot take for what it is (no audio in it, not a usable transport file): trying it again
// would fail again. Every other StoreError is the store's own trouble, which may pass.
class FileRefused : public StoreError {
public:
    using StoreError::StoreError;
};

// The bytes to be copied could not be read: where they come from decides whose fault that is.
class SourceUnreadable : public StoreError {
public:
    using StoreError::StoreError;
};

// The store's database is no longer the file it opened, or has shrunk, while the tool ran: nothing the store
// writes can be trusted until it is opened again.
class StoreDamaged : public StoreError {
public:
    using StoreError::StoreError;
};

// The store's database is held by another program beyond the wait for it: it may be free a moment later.
class StoreBusy : public StoreError {
public:
    using StoreError::StoreError;
};

class ContentDigest;

// The names the store gives the files of its audio folder. A name read from the store's database is taken
// only when it is one of these: it becomes a path, and another would reach a file elsewhere (a row naming
// "../x" or "/x") or another cart's file.
// A cart's audio extension: lower-case letters and digits, at most 8.
bool isAudioExtension(const QString& extension);
// Audio for a cart waits under a hidden name of this prefix until its cart is committed.
inline const QString kIncomingAudioPrefix = QStringLiteral(".incoming-");
// A new name for audio coming in for the cart: ".incoming-<cart>-<token>.<extension>".
QString incomingAudioName(int number, const QString& extension);
// True when name is one that incomingAudioName gives for that cart and extension.
bool isIncomingAudioName(const QString& name, int number, const QString& extension);

struct CopyHooks {
    // Bytes written so far of total; answer false to cancel.
    std::function<bool(qint64 done, qint64 total)> progress;
    // Lets tests make a write fail part-way: answer true to fail the write that would follow done bytes.
    std::function<bool(qint64 done)> failWrite;
    // Fed with every byte copied, so that what was kept can be told apart later without reading it again.
    ContentDigest* digest = nullptr;
    // Handed every byte copied, in order, once it is written: what else is to be learnt from the bytes is
    // learnt on the way, from the one read of the source.
    std::function<void(const char* bytes, qint64 size)> alsoRead;
    // When set, the copy is written but not flushed to the disk: the open file is handed over here, for the
    // caller to flush (with others) before anything that depends on it is committed.
    std::unique_ptr<QFile>* unflushed = nullptr;
};

// Writes everything source holds into a new file at target and flushes it to the disk before returning
// (unless the hooks take the flush over), so that a rename that follows never publishes a file whose bytes
// are not yet stored. On any failure the partial target is removed and StoreError is thrown. expectedSize >=
// 0 makes a different length an error. Answers the number of bytes written.
qint64 writeDurably(QIODevice& source, const QString& target, qint64 expectedSize, const CopyHooks& hooks);

// Flushes what was written to file (at path, for the message) to the disk; throws StoreError when it cannot.
void flushFile(QFile& file, const QString& path);
// Throws the StoreError of a flush of the file at path that failed with the system's error.
[[noreturn]] void flushFailed(const QString& path, int error);

// Renames from over to (same folder) and flushes the folder, so the new name survives a crash.
void renameDurably(const QString& from, const QString& to);
// Renames from over to without flushing the folder.
void renameInto(const QString& from, const QString& to);

// A file another program wrote where the store was about to put its own: the store's file gave way.
class ChangedMeanwhile : public StoreError {
public:
    using StoreError::StoreError;
};

// Renames from over to, but only while `to` still holds what `expected` saw there (the same file, unchanged,
// or nothing): a file saved there meanwhile, by rename or in place, is never replaced. Throws
// ChangedMeanwhile then, with `to` left as the other program made it and `from` removed; StoreError when the
// rename fails.
void replaceIfUnchanged(const QString& from, const QString& to, const FileLook& expected);

// Flushes a folder's entries to the disk.
void syncFolder(const QString& folder);

} // namespace cf
