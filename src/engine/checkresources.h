#pragma once

#include "engine/filetroubles.h"
#include "platform/files/archiveattribute.h"
#include "platform/files/exclusiveopen.h"
#include "platform/files/filelook.h"
#include "platform/files/keptdigests.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace cf {

class AudioFormat;

// What the import decision needs to know of a file's format.
struct AudioFormatFacts {
    // Bits per sample of the file's format; nothing when the format cannot be told.
    std::optional<int> bits;
    // For a RIFF WAVE (by its content, whatever its name) whose header contradicts itself: why, in the
    // WAVE reader's words; empty otherwise.
    QString waveProblem;
    // A RIFF WAVE whose data chunk holds fewer bytes than its header declares.
    bool waveShort = false;
    // A RIFF WAVE of a coding other than sample frames (MPEG, ADPCM, ...) whose data decodes to no audio at
    // all.
    bool undecodable = false;
};

// Audio facts measured once per file identity. Measuring a compressed file's exact length reads the whole
// file, and a check measures every file and cart it meets, so an unchanged file is never read again.
//
// Facts are kept only while their file is there as it was measured: every file that passes through a folder
// leaves facts behind, so once the memory has doubled since it was last tidied, the facts of files that have
// gone or changed since are let go. It then holds at most about twice as many files as are present.
//
// Digests are kept on the disk as well (KeptDigests): a folder whose files stay where they are is proven on
// its carts at the first check after a restart without reading its files again.
class AudioFactsCache {
public:
    // Seconds of audio as the readers give them (WAVE of sample frames by its header, the rest, a WAVE of
    // another coding too, by the compressed-audio readers): 0 or below when unknown. Measured only when the
    // look is new.
    double Length(const QString& path, const FileLook& look);
    // Seconds as the store keeps them when it imports the file: for a file read through, what decodes (the
    // store decodes it anyway, for its peak), which falls short of what the packets promise where some do
    // not decode; otherwise Length. Costs a decoding: asked only where Length disagrees with a cart, and
    // read only when the look is new.
    double StoredLength(const QString& path, const FileLook& look);
    // What the decision's format check needs; a format that could not be told is asked again next time.
    AudioFormatFacts Format(const QString& path, const FileLook& look);
    // SHA-256 of the file's bytes; nothing when it cannot be read, or when the file changed while it was read
    // (what was read then belongs to no look). Read only when neither the memory nor the disk holds it for
    // the look.
    std::optional<QByteArray> Digest(const QString& path, const FileLook& look);
    // Keeps a digest learnt while the file was read elsewhere (the store learns it while copying the file
    // in), in the memory and on the disk, for the file as looked at before its reading began at readStartNs
    // and found unchanged after it.
    void KeepDigest(const QString& path, const FileLook& look, const QByteArray& digest, qint64 readStartNs);
    KeptDigests& keptDigests() { return mKept; }

    std::size_t size() const { return mFacts.size(); }
    // Readings taken (not answered from memory); for tests and the benchmark.
    std::uint64_t Readings() const { return mReadings; }
    // Of those, the files read in full for their digest.
    std::uint64_t DigestReadings() const { return mDigestReadings; }

private:
    // The fewest files held before the memory is tidied at all.
    static constexpr std::size_t kSweepFloor = 1024;
    struct Facts {
        QString path; // where the file was met, to tell whether it is still there
        std::optional<double> length;
        std::optional<double> storedLength;
        std::optional<AudioFormatFacts> format;
        std::optional<QByteArray> digest;
    };
    struct Measured {
        double length = -1.0;
        AudioFormatFacts format;
    };
    Facts* factsFor(const QString& path, const FileLook& look);
    void forgetGoneFiles();
    Measured measureBoth(const QString& path, Facts& facts);
    static void keepLength(Facts* facts, double length);
    static void keepFormat(Facts* facts, const AudioFormatFacts& format);
    static AudioFormatFacts formatFactsOf(const QString& path, const AudioFormat* read, std::int64_t samples);

    std::unordered_map<FileIdentity, Facts, FileIdentityHash> mFacts;
    KeptDigests mKept;
    std::size_t mSweepAt = kSweepFloor;
    std::uint64_t mReadings = 0;
    std::uint64_t mDigestReadings = 0;
};

// Files and carts that a check found needing nothing, each with what that finding rested on: the file as it
// was looked at, the cart it was judged against and that cart's change stamp in the store. Met again with all
// of it unchanged, under the same settings of the group, the decision would come out the same, so the walk
// passes them over without asking the kernel whether the file is free and without deciding again: a check of
// thousands of unchanged files or carts then costs little more than looking at them. Any change sends the
// file or cart down the whole road again.
class SettledMemo {
public:
    struct Finding {
        FileIdentity file; // zeros when the file was missing
        QString cart;
        std::uint64_t cartStamp = 0;
    };

    // Starts a walk of the group. What was remembered under other settings of the group is forgotten.
    void beginWalk(int group, const QByteArray& settings);
    // Ends a walk that went through the whole group: what it did not meet (files gone from the folder, carts
    // no longer in the range) is forgotten.
    void endWalk(int group);
    // True when the key was last found needing nothing on exactly what is found now (cartStamp 0 never
    // holds). The key counts as met by this walk when its file is unchanged.
    bool holds(int group, const QString& key, const Finding& now);
    // The finding remembered for the key on the file as it is now (whatever its cart), valid until the memo
    // is next changed; none when there is none. The key counts as met by this walk.
    const Finding* recall(int group, const QString& key, const FileIdentity& now);
    void remember(int group, const QString& key, Finding finding);
    void forget(int group, const QString& key);

    std::size_t size() const;

private:
    struct Entry {
        Finding finding;
        std::uint64_t metInWalk = 0;
    };
    struct Group {
        QByteArray settings;
        std::uint64_t walk = 0;
        std::unordered_map<QString, Entry> entries;
    };
    Group& group(int index);
    std::unordered_map<int, Group> mGroups;
};

// What checks keep from one file to the next for the life of the importer: the exclusive-open probe (which
// needs its previous look at a file where leases are not available), the archive attribute table, the
// measured audio facts and what was found settled.
struct CheckResources {
    ExclusiveOpenProbe probe;
    ArchiveAttribute archive;
    AudioFactsCache audioFacts;
    SettledMemo settled;
    // What was told of the troubles that keep files where they are.
    FileTroubles troubles;
    // Set by a decision that found nothing to do for reasons that stay true until the file, the cart or the
    // group changes; the walk clears it before each decision.
    bool decisionSettled = false;
    // The cart audio file that a re-check walk has just found free, for the one decision that follows: the
    // decision need not ask the kernel a second time within the same microseconds.
    QString justFoundFree;
};

} // namespace cf
