// The first check after a restart over a station's archive folder: an archive-flag group whose every file is
// already on its cart with its archive attribute cleared. What the check reads and how long it takes, against
// a plain listing of the folder with a stat of each file. The target: no file is read in full.
//
// The folder holds WAVE files whose audio is declared and present as holes (silence that takes no disk
// space), so that gigabytes cost nothing to make; each starts with a little audio of its own, so that no two
// are alike. They go through the real import road first, as a station's files would (the store's copies are
// real bytes). Then, in the same process: a second check of the run that imported them, the "restart" (the
// importer and its checker made afresh over the same store and the same data folder), and two checks after
// it. Bytes read are rchar of /proc/self/io: every byte a read call returned (holes read as zeros count too).
//
// Run: build/bench/bench_restart_bench [work folder] [GiB]  (default: a temporary folder, 5 GiB)
// The files, the store and the tool's data live in a fresh folder inside the work folder, removed at the end.

#include "benchsupport.h"
#include "engine/checkresources.h"
#include "engine/groupchecker.h"
#include "engine/importer.h"
#include "platform/directory/hvdirectory.h"
#include "platform/store/trackvaultstore.h"
#include "runtime/applog.h"
#include "runtime/tools4common.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

using namespace cf;
using namespace cf::bench;

namespace {

constexpr qint64 kFileBytes = 128LL << 20; // 128 MiB: about 11 minutes of 48 kHz 16-bit stereo
constexpr int kSampleRate = 48000;
constexpr int kChannels = 2;
constexpr int kHeaderBytes = 44;
constexpr int kAudioOfItsOwn = 64 * 1024; // real samples at the start of each file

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
    qToLittleEndian<quint32>(kSampleRate * kChannels * 2, h + 28);
    qToLittleEndian<quint16>(kChannels * 2, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(dataBytes), h + 40);
    return header;
}

// A WAVE of kFileBytes: a header, a little audio that tells it from the others, and holes up to its end.
void writeSparseWave(const QString& path, int number) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write", path);
    QByteArray start = waveHeader(kFileBytes - kHeaderBytes);
    QByteArray samples(kAudioOfItsOwn, '\0');
    for (int i = 0; i + 1 < samples.size(); i += 2)
        qToLittleEndian<qint16>(qint16((i * (number + 3)) % 20000 - 10000), samples.data() + i);
    start += samples;
    if (file.write(start) != start.size() || !file.resize(kFileBytes))
        fail("cannot write", path);
}

qint64 allocatedBytes(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_blocks) * 512 : 0;
}

// An importer and its checker, as one run of the program has them.
struct Run {
    Run(const QString& toolFolder, TrackvaultStore& store, const QString& watched)
        : importer(&store, toolFolder), checker(importer, store, host) {
        importer.ReadSettings("Default");
        // The files were written the moment before the first check; waiting for them to settle is not what is
        // measured.
        importer.Checks().probe.setQuietMs(0);
        // A restart finds the group in the settings the first run wrote.
        if (importer.NumberGroups() == 0)
            addGroup(importer, [&](cImporterGroup& g) {
                g.GroupName = "Archive";
                g.Path = watched;
                g.StartHDRef = "1";
                g.EndHDRef = "99999";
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
};

Measured check(Run& run) {
    const qint64 before = bytesRead();
    const std::uint64_t readings = run.importer.Checks().audioFacts.Readings();
    const auto start = Clock::now();
    run.checker.CheckGroups(true);
    return {secondsSince(start), bytesRead() - before,
            run.importer.Checks().audioFacts.Readings() - readings};
}

Measured listing(const QString& watched) {
    const qint64 before = bytesRead();
    const auto start = Clock::now();
    listAndStat(watched);
    return {secondsSince(start), bytesRead() - before, 0};
}

void print(const char* what, const Measured& m, const Measured& baseline) {
    std::printf(
        "%-48s %9.3f s  %10.1f MiB read  %4llu audio readings  (listing: %.4f s, %.2f MiB; ratio %.1f)\n",
        what, m.seconds, m.bytes / 1048576.0, static_cast<unsigned long long>(m.readings), baseline.seconds,
        baseline.bytes / 1048576.0, m.seconds / baseline.seconds);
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
    const int files = std::max(1, int(gib * (1LL << 30) / kFileBytes + 0.999));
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
    QDir().mkpath(watched);
    qint64 allocated = 0;
    for (int i = 0; i < files; ++i) {
        const QString path = watched + QString("/Show %1.wav").arg(i + 1, 3, 10, QChar('0'));
        writeSparseWave(path, i);
        allocated += allocatedBytes(path);
    }
    std::printf("%d WAVE files of %lld MiB: %.2f GB (%.2f GiB) declared, %.1f MiB on the disk\n", files,
                kFileBytes >> 20, files * double(kFileBytes) / 1e9, files * double(kFileBytes) / (1LL << 30),
                allocated / 1048576.0);

    TrackvaultStore store(work + "/Store");
    const QString toolFolder = work + "/Tool";
    const Measured baseline = listing(watched);
    {
        Run first(toolFolder, store, watched);
        const Measured imported = check(first);
        const int onCarts = cartsWithAudio(store, files + 1);
        int cleared = 0;
        for (QDirIterator it(watched, QDir::Files); it.hasNext();)
            cleared += first.importer.Checks().archive.IsSet(it.next()) == std::optional<bool>(false) ? 1 : 0;
        std::printf(
            "Import road: %d of %d files on carts, %d archive attributes cleared, cart 1 lasts %.1f s "
            "(declared %.1f s)\n",
            onCarts, files, cleared, store.GetCartItem("1")->Length,
            double(kFileBytes - kHeaderBytes) / (kSampleRate * kChannels * 2));
        if (onCarts != files || cleared != files)
            fail("the import road did not take every file");
        print("Check that imported them", imported, baseline);
        print("Next check of the same run", check(first), baseline);
    }
    Run restarted(toolFolder, store, watched);
    print("First check after the restart", check(restarted), baseline);
    print("Second check after the restart", check(restarted), baseline);
    std::printf("Peak memory (resident): %.1f MiB\n", peakKiB() / 1024.0);
    gDirectory.reset();
    return 0;
}
