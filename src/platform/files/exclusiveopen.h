#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

struct stat;

namespace cf {

// Answers the question Windows answers by opening a file while denying every other reader and writer: is the
// file still being copied in, or held open by another program?
//
// The answer comes from a write lease (fcntl F_SETLEASE), taken and dropped at once on a read-only
// descriptor: the kernel grants one only while no other descriptor anywhere has the file open. The file is
// open for a few system calls and never longer.
//
// Leases are not to be had everywhere: on network shares (the writer may be on another machine, where a local
// lease sees nothing), on file systems without them, and for files of another owner unless the process may
// take leases on any file (root). There the probe judges by stability instead: the file must show the same
// size and modification time as at the previous look, unchanged for at least 2 s. The probe therefore keeps
// its previous look per path, in memory; time comes from the monotonic clock of cf::clock(), so that a clock
// on a server that runs ahead or behind does not matter. Keep one probe for as long as files are watched: a
// probe made anew for each check would never have a previous look.
//
// No program holding a file does not mean its writer is done: some writers open and close the file for each
// piece they append. A watched file is therefore taken only once it has not changed for 2 s as well: by its
// modification time against the real clock (the clock that stamped it), or, when that time lies ahead (a
// server whose clock runs fast), by this probe's own looks.
//
// A descriptor this program itself holds on the file counts like another program's: close files before
// asking about them.
class ExclusiveOpenProbe {
public:
    enum class Leases { Use, Never };
    static constexpr qint64 kSettleMs = 2000;

    // The first bytes of a file found free, read on the probe's own descriptor before it is closed, so that a
    // reader of the file's header need not open it once more; and the file's size at that moment.
    struct Head {
        static constexpr qint64 kBytes = 64 * 1024;
        QByteArray bytes;
        qint64 size = -1;
    };

    explicit ExclusiveOpenProbe(Leases leases = Leases::Use);

    // For a file met in a watched folder: True when no other program has it open (or, without leases, when it
    // has settled). Without leases the first look at a file is always False, since nothing is known yet about
    // whether it is still growing; it is taken at a later look. On False, error says why, and quietInMs (when
    // given) how long until the file can have been quiet, when that is all that holds it back (no program has
    // it open, it has only changed too recently), else -1.
    // With head given, a file found free has its first bytes read into it.
    bool CanOpenExclusively(const QString& path, QString* error = nullptr, qint64* quietInMs = nullptr,
                            Head* head = nullptr);
    // The same for a path as the file system holds it (a name that is not valid UTF-8 has no text).
    bool CanOpenExclusivelyRaw(const QByteArray& path, QString* error = nullptr, qint64* quietInMs = nullptr,
                               Head* head = nullptr);

    // For a cart's audio file, which the store wrote whole under its final name: True when another program
    // holds it open, or when it cannot be opened for reading at all (as the open would fail on Windows).
    // Without leases nothing can tell whether another program holds a file, so the answer is then False: a
    // cart is never refused on a guess. On True, error says why.
    bool IsHeldByAnotherProgram(const QString& path, QString* error = nullptr);

    // How long the file has shown the same size and modification time at this probe's looks, on the monotonic
    // clock; 0 at the first look and after every change.
    qint64 UnchangedForMs(const QString& path);

    // How long a file must have been unchanged before it is taken (2 s unless a test says otherwise: tests
    // write their files the moment before they check them).
    void setQuietMs(qint64 ms) { mQuietMs = ms; }

    // Looks remembered; for tests.
    qsizetype RememberedLooks() const { return mLooks.size(); }

private:
    enum class Lease { Granted, Refused, Unavailable };
    struct Look {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 sinceMs = 0; // monotonic time at which the file was first seen so
    };
    Lease tryLease(int fd, QString* error) const;
    static void readHead(int fd, qint64 size, Head& head);
    // Records this look at the file and answers whether it matches the previous one (and since when).
    bool remember(const QByteArray& path, const Look& now, qint64& unchangedSinceMs);
    // True when the file has not changed for the quiet time, by its modification time or by these looks; on
    // False, quietInMs is how long until it can have.
    bool isQuiet(const QByteArray& path, const struct stat& info, QString* error, qint64& quietInMs);
    void forgetGoneFiles();

    Leases mLeases;
    qint64 mQuietMs = kSettleMs;
    QHash<QByteArray, Look> mLooks;
    qsizetype mSweepAt = 1024;
};

} // namespace cf
