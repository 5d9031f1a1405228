// The checks after a restart over a station's archive folder: an archive-flag group whose every file is
// already on its cart with its archive attribute cleared. What each check reads and how long it takes,
// against a plain listing of the folder with a stat of each file. The target: no file is read in full,
// whether the program stopped right after the imports or after a further check.
//
// The folder holds real files of a station's sizes, made here: WAVE files of songs and shows (44.1 kHz 16-bit
// stereo; noise that swells and falls under tones that glide, each file its own) and MP3 files at 256 kbit/s
// (a few recordings of the same kind of sound encoded by the ffmpeg command, each copied to several names).
// They go through the real import road first, as a station's files would. Then, in the same process:
//  - the check that imported them, and the next check of the same run;
//  - a restart after that further check (the importer and its checker made afresh over the same store and
//    the same data folder), and two checks after it;
//  - a restart right after the imports: the tool's tables on the disk put back as they were when the imports
//    ended, then the same two checks.
// Before each check the folder's files are dropped from the page cache, as after a reboot. Bytes read are
// rchar of /proc/self/io: every byte a read call returned. A check that read a file in full read at least
// the smallest file's size.
//
// Run: build/bench/bench_restart_bench [work folder] [GiB]  (default: a temporary folder, 5 GiB)
// The files, the store and the tool's data live in a fresh folder inside the work folder, removed at the end.

#include "benchsupport.h"
#include "engine/checkresources.h"
#include "engine/groupchecker.h"
#include "engine/importer.h"
#include "platform/directory/hvdirectory.h"
#include "platform/files/archiveattribute.h"
#include "platform/files/keptdigests.h"
#include "platform/store/trackvaultstore.h"
#include "runtime/applog.h"
#include "runtime/tools4common.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <SQLiteCpp/Database.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace cf;
using namespace cf::bench;

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 2;
constexpr int kHeaderBytes = 44;
// A song, a long song, a half-hour segment, an hour's show: minutes of 44.1 kHz 16-bit stereo.
constexpr std::array<double, 4> kWaveMinutes = {4.0, 8.0, 30.0, 60.0};
// MP3 recordings encoded, each copied to several names; their length and rate.
constexpr int kMp3Recordings = 3;
constexpr int kMp3Seconds = 360;
// MP3 files per GiB of the folder.
constexpr double kMp3FilesPerGiB = 6.0;

[[noreturn]] void fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, qPrintable(detail));
    std::exit(1);
}

qint64 bytesRead() {
    QFile io("/proc/self/io");
    if (io.open(QIODevice::ReadOnly))
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
    return 0;
}

double mib(qint64 bytes) {
    return double(bytes) / 1048576.0;
}

QByteArray waveHeader(qint64 dataBytes) {
    QByteArray header(kHeaderBytes, '\0');
    char* h = header.data();
    std::memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(dataBytes + kHeaderBytes - 8), h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(kChannels, h + 22);
    qToLittleEndian<quint32>(kSampleRate, h + 24);
    qToLittleEndian<quint32>(kSampleRate * kFrameBytes, h + 28);
    qToLittleEndian<quint16>(kFrameBytes, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(dataBytes), h + 40);
    return header;
}

// Programme-like sound, cheap to make by the gigabyte: low-passed noise whose level swells and falls, under
// two tones per channel that glide slowly. The seed makes each file its own.
class Programme {
public:
    explicit Programme(int seed) : mNoise(0x9E3779B9u * std::uint32_t(seed + 1)) {
        for (std::size_t i = 0; i < mSine.size(); ++i)
            mSine[i] = float(std::sin(2.0 * M_PI * double(i) / double(mSine.size())));
        for (int c = 0; c < kChannels; ++c) {
            mBase[c][0] = 110.0 + 37.0 * ((seed * 7 + c * 3) % 11);
            mBase[c][1] = 440.0 + 53.0 * ((seed * 5 + c * 2) % 13);
        }
    }

    // Fills frames of interleaved 16-bit samples.
    void fill(char* out, qint64 frames) {
        constexpr qint64 kBlock = 1024; // frames between changes of the glide and the swell
        for (qint64 done = 0; done < frames; done += kBlock) {
            const qint64 n = std::min(kBlock, frames - done);
            const double t = double(mFrame) / kSampleRate;
            const float swell = float(0.35 + 0.3 * std::sin(2.0 * M_PI * 0.13 * t));
            std::array<std::array<std::uint32_t, 2>, kChannels> step{};
            for (int c = 0; c < kChannels; ++c)
                for (int k = 0; k < 2; ++k) {
                    const double f =
                        mBase[c][k] * (1.0 + 0.25 * std::sin(2.0 * M_PI * (0.021 + 0.007 * k) * t));
                    step[c][k] = std::uint32_t(f / kSampleRate * 4294967296.0);
                }
            for (qint64 i = 0; i < n; ++i) {
                for (int c = 0; c < kChannels; ++c) {
                    mNoise ^= mNoise << 13;
                    mNoise ^= mNoise >> 17;
                    mNoise ^= mNoise << 5;
                    const float white = float(std::int32_t(mNoise)) / 2147483648.0f;
                    mLow[c] += 0.08f * (white - mLow[c]);
                    float sample = swell * mLow[c] * 2.5f;
                    for (int k = 0; k < 2; ++k) {
                        mPhase[c][k] += step[c][k];
                        sample += 0.18f * mSine[mPhase[c][k] >> 20];
                    }
                    qToLittleEndian<qint16>(qint16(std::clamp(sample, -1.0f, 1.0f) * 32000.0f), out);
                    out += 2;
                }
            }
            mFrame += n;
        }
    }

private:
    std::array<float, 4096> mSine{};
    std::uint32_t mNoise;
    std::array<float, kChannels> mLow{};
    std::array<std::array<double, 2>, kChannels> mBase{};
    std::array<std::array<std::uint32_t, 2>, kChannels> mPhase{};
    qint64 mFrame = 0;
};

void writeWave(const QString& path, qint64 frames, int seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write", path);
    const QByteArray header = waveHeader(frames * kFrameBytes);
    if (file.write(header) != header.size())
        fail("cannot write", path);
    Programme programme(seed);
    constexpr qint64 kChunkFrames = 1 << 18;
    QByteArray chunk(kChunkFrames * kFrameBytes, Qt::Uninitialized);
    for (qint64 done = 0; done < frames; done += kChunkFrames) {
        const qint64 n = std::min(kChunkFrames, frames - done);
        programme.fill(chunk.data(), n);
        if (file.write(chunk.constData(), n * kFrameBytes) != n * kFrameBytes)
            fail("cannot write", path);
    }
}

// The recordings encoded at once, each on a process of its own: noise that swells and falls under two tones
// that glide, a different seed and pitch for each.
std::vector<QString> encodeMp3Recordings(const QString& folder) {
    std::vector<std::unique_ptr<QProcess>> running;
    std::vector<QString> made;
    for (int r = 0; r < kMp3Recordings; ++r) {
        const QString path = folder + QString("/recording %1.mp3").arg(r);
        const QString tones = QString("0.25*sin(2*PI*(%1+60*sin(2*PI*0.05*t))*t)*(0.6+0.4*sin(2*PI*0.3*t))|"
                                      "0.25*sin(2*PI*(%2+45*sin(2*PI*0.07*t))*t)*(0.6+0.4*sin(2*PI*0.2*t))")
                                  .arg(180 + 40 * r)
                                  .arg(300 + 55 * r);
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(
            "ffmpeg",
            {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
             QString("anoisesrc=d=%1:c=pink:r=%2:a=0.3:seed=%3").arg(kMp3Seconds).arg(kSampleRate).arg(r + 1),
             "-f", "lavfi", "-i",
             QString("aevalsrc=%1:s=%2:d=%3").arg(tones).arg(kSampleRate).arg(kMp3Seconds), "-filter_complex",
             "[0]volume='0.4+0.6*abs(sin(2*PI*0.4*t))':eval=frame[n];[n][1]amix=inputs=2,"
             "aformat=channel_layouts=stereo",
             "-c:a", "libmp3lame", "-b:a", "256k", path});
        running.push_back(std::move(process));
        made.push_back(path);
    }
    for (const auto& process : running)
        if (!process->waitForFinished(-1) || process->exitCode() != 0)
            fail("ffmpeg could not make the MP3 recordings");
    return made;
}

void copyFile(const QString& from, const QString& to) {
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        fail("cannot copy", from);
    const QByteArray bytes = source.readAll();
    if (target.write(bytes) != bytes.size())
        fail("cannot copy", from);
}

struct Folder {
    int waves = 0;
    int mp3s = 0;
    qint64 waveBytes = 0;
    qint64 mp3Bytes = 0;
    qint64 smallest = std::numeric_limits<qint64>::max();
    qint64 largest = 0;
    int files() const { return waves + mp3s; }
};

Folder makeFolder(const QString& watched, const QString& staging, double gib) {
    Folder made;
    const qint64 target = qint64(gib * double(1LL << 30));
    const int mp3Files = std::max(kMp3Recordings, int(std::lround(gib * kMp3FilesPerGiB)));
    const std::vector<QString> recordings = encodeMp3Recordings(staging);
    for (int i = 0; i < mp3Files; ++i) {
        const QString path = watched + QString("/Song %1.mp3").arg(i + 1, 3, 10, QChar('0'));
        copyFile(recordings[std::size_t(i) % recordings.size()], path);
        const qint64 size = QFileInfo(path).size();
        made.mp3Bytes += size;
        made.smallest = std::min(made.smallest, size);
        made.largest = std::max(made.largest, size);
        ++made.mp3s;
    }
    while (made.mp3Bytes + made.waveBytes < target) {
        const double minutes = kWaveMinutes[std::size_t(made.waves) % kWaveMinutes.size()];
        const qint64 frames = qint64(minutes * 60 * kSampleRate);
        const QString path = watched + QString("/Show %1.wav").arg(made.waves + 1, 3, 10, QChar('0'));
        writeWave(path, frames, made.waves);
        const qint64 size = kHeaderBytes + frames * kFrameBytes;
        made.waveBytes += size;
        made.smallest = std::min(made.smallest, size);
        made.largest = std::max(made.largest, size);
        ++made.waves;
    }
    return made;
}

// Drops the folder's files from the page cache (written back first), as a reboot would.
void dropFromCache(const QString& folder) {
    for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The tables the tool keeps on the disk beside its data (archive attributes, digests of files left in place),
// copied as they are now, and put back later in place of what they became.
class TablesSnapshot {
public:
    explicit TablesSnapshot(const QString& folder) : mFolder(folder) {
        QDir().mkpath(folder);
        for (const QString& table : tables()) {
            const QString copy = copyOf(table);
            QFile::remove(copy);
            if (!QFile::exists(table))
                continue;
            // Consistent whatever the tool's own connection holds in its write-ahead log.
            SQLite::Database db(table.toStdString(), SQLite::OPEN_READONLY);
            db.exec("VACUUM INTO '" + copy.toStdString() + "'");
        }
    }
    // Only while no connection of the tool is open.
    void restore() const {
        for (const QString& table : tables()) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(table + suffix);
            if (QFile::exists(copyOf(table)) && !QFile::copy(copyOf(table), table))
                fail("cannot put back", table);
        }
    }

private:
    static std::array<QString, 2> tables() {
        return {ArchiveAttribute::defaultDatabasePath(), KeptDigests::defaultDatabasePath()};
    }
    QString copyOf(const QString& table) const { return mFolder + "/" + QFileInfo(table).fileName(); }
    QString mFolder;
};

// An importer and its checker, as one run of the program has them.
struct Run {
    Run(const QString& toolFolder, TrackvaultStore& store, const QString& watched)
        : importer(&store, toolFolder), checker(importer, store, host) {
        importer.ReadSettings("Default");
        // The files stood unchanged for the walk's quiet time before the first check (see main); the probe
        // need not watch them for it again.
        importer.Checks().probe.setQuietMs(0);
        // A restart finds the group in the settings the first run wrote.
        if (importer.NumberGroups() == 0)
            addGroup(importer, [&](cImporterGroup& g) {
                g.GroupName = "Archive";
                g.Path = watched;
                g.StartHDRef = "1";
                g.EndHDRef = "99999";
                g.ImportNumberedFiles = false;
                g.DeleteAfterImport = false;
                g.UseArchiveBit = true;
            });
    }
    NullHost host;
    cImporter importer;
    GroupChecker checker;
};

struct Measured {
    double seconds = 0;
    qint64 bytes = 0;
    std::uint64_t readings = 0;
    std::uint64_t digests = 0;
};

Measured check(Run& run, const QString& watched) {
    dropFromCache(watched);
    const AudioFactsCache& facts = run.importer.Checks().audioFacts;
    const qint64 before = bytesRead();
    const std::uint64_t readings = facts.Readings();
    const std::uint64_t digests = facts.DigestReadings();
    const auto start = Clock::now();
    run.checker.CheckGroups(true);
    return {secondsSince(start), bytesRead() - before, facts.Readings() - readings,
            facts.DigestReadings() - digests};
}

Measured listing(const QString& watched) {
    dropFromCache(watched);
    const qint64 before = bytesRead();
    const auto start = Clock::now();
    listAndStat(watched);
    return {secondsSince(start), bytesRead() - before, 0, 0};
}

void print(const char* what, const Measured& m, const Measured& baseline) {
    std::printf("  %-34s %8.3f s (%7.1fx the listing)  %9.1f MiB read  %3llu audio readings, %3llu of them "
                "digests\n",
                what, m.seconds, m.seconds / baseline.seconds, mib(m.bytes),
                static_cast<unsigned long long>(m.readings), static_cast<unsigned long long>(m.digests));
}

// The target, for a check after a restart: read less than any one file holds.
bool printRestart(const char* what, Run& run, const QString& watched, const Measured& baseline,
                  const Folder& folder) {
    std::printf("%s\n", what);
    const Measured first = check(run, watched);
    print("First check after the restart", first, baseline);
    print("Second check after the restart", check(run, watched), baseline);
    const bool met = first.bytes < folder.smallest;
    std::printf("  Target (no file read in full: less than %.1f MiB read): %s\n", mib(folder.smallest),
                met ? "met" : "NOT met");
    return met;
}

int cartsWithAudio(TrackvaultStore& store, int upTo) {
    int count = 0;
    for (int n = 1; n <= upTo; ++n)
        if (const std::optional<HDItem> item = store.GetCartItem(QString::number(n)))
            count += item->AudioFileExists() ? 1 : 0;
    return count;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString parent = workFolderArgument(argc, argv, temporary.path(),
                                              "usage: build/bench/bench_restart_bench [work folder] [GiB]");
    const double gib = argc > 2 ? std::atof(argv[2]) : 5.0;
    QDir().mkpath(parent);
    QTemporaryDir workDir(parent + "/restart-bench-XXXXXX");
    if (!workDir.isValid())
        fail("cannot make a folder in", parent);
    const QString work = workDir.path();
    qputenv("CARTFEEDER_HOME", QFile::encodeName(work + "/Home"));

    auto directory = std::make_unique<HVDirectory>();
    if (directory->OpenDefaultDirectory(false) ||
        !directory->SaveUsers({{HVDirectory::osLoginName(), {{1, 99999}}}}) ||
        directory->LoginTool("Cartfeeder3", "Software\\Bench", 2, "Cartfeeder", 0) != kLoginAllowed)
        fail("cannot set up the directory");
    gDirectory = std::move(directory);
    OpenAppLog(work + "/Logs/Cartfeeder", kCartfeederAppLogOptions);

    const QString watched = work + "/Archive";
    const QString staging = work + "/Staging";
    QDir().mkpath(watched);
    QDir().mkpath(staging);
    const auto makingStart = Clock::now();
    const Folder folder = makeFolder(watched, staging, gib);
    // As the walk's quiet rule has them: unchanged for its quiet time before a check takes them.
    QThread::msleep(ExclusiveOpenProbe::kSettleMs + 100);
    std::printf(
        "%d files, %.2f GiB, made in %.0f s: %d WAVE (%.2f GiB, 44.1 kHz 16-bit stereo of 4 to 60 min), "
        "%d MP3 (%.2f GiB, %d recordings of %d min at 256 kbit/s); %.1f to %.1f MiB each\n",
        folder.files(), double(folder.waveBytes + folder.mp3Bytes) / double(1LL << 30),
        secondsSince(makingStart), folder.waves, double(folder.waveBytes) / double(1LL << 30), folder.mp3s,
        double(folder.mp3Bytes) / double(1LL << 30), kMp3Recordings, kMp3Seconds / 60, mib(folder.smallest),
        mib(folder.largest));

    TrackvaultStore store(work + "/Store");
    const QString toolFolder = work + "/Tool";
    const Measured baseline = listing(watched);
    std::printf("Listing of the folder with a stat of each file: %.4f s, %.2f MiB read\n", baseline.seconds,
                mib(baseline.bytes));
    std::unique_ptr<TablesSnapshot> rightAfterTheImports;
    {
        std::printf("The run that imports them\n");
        Run first(toolFolder, store, watched);
        const Measured imported = check(first, watched);
        rightAfterTheImports = std::make_unique<TablesSnapshot>(work + "/Snapshot");
        const int onCarts = cartsWithAudio(store, folder.files() + 1);
        int cleared = 0;
        for (QDirIterator it(watched, QDir::Files); it.hasNext();)
            cleared += first.importer.Checks().archive.IsSet(it.next()) == std::optional<bool>(false) ? 1 : 0;
        if (onCarts != folder.files() || cleared != folder.files())
            fail("the import road did not take every file", QString("(%1 on carts, %2 flags cleared of %3)")
                                                                .arg(onCarts)
                                                                .arg(cleared)
                                                                .arg(folder.files()));
        print("Check that imported them", imported, baseline);
        print("Next check of the same run", check(first, watched), baseline);
    }
    bool met = true;
    {
        Run restarted(toolFolder, store, watched);
        met =
            printRestart("Stopped after a further check, restarted", restarted, watched, baseline, folder) &&
            met;
    }
    rightAfterTheImports->restore();
    {
        Run restarted(toolFolder, store, watched);
        met = printRestart("Stopped right after the imports, restarted", restarted, watched, baseline,
                           folder) &&
              met;
    }
    if (cartsWithAudio(store, folder.files() + 1) != folder.files())
        fail("a check after a restart imported a file again");
    std::printf("Peak memory (resident): %.1f MiB\n", peakKiB() / 1024.0);
    std::printf("Target over both restarts: %s\n", met ? "met" : "NOT met");
    gDirectory.reset();
    return 0;
}
