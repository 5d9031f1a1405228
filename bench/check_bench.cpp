// Whole checks against plain baselines over the same tree, printed as ratios, and the peak memory:
//  1. a watched folder of 10,000 files that are all passed over (each imported before onto its cart, its
//     archive attribute cleared), against listing the tree and stat-ing every file;
//  2. a re-check of 100,000 unchanged carts, against stat-ing their audio files;
//  3. the decision on one unchanged cart: what it reads from disk, and its time against one stat.
// Each timing is the best of a few runs, after one warm-up check (the first look at a file measures it).
// Run: build/bench/bench_check_bench [work folder] [carts]  (default: a temporary folder, 100000 carts)

#include "benchsupport.h"
#include "engine/checkresources.h"
#include "engine/groupchecker.h"
#include "engine/importer.h"
#include "platform/directory/hvdirectory.h"
#include "platform/files/contentdigest.h"
#include "platform/store/cartdatabase.h"
#include "platform/store/trackvaultstore.h"
#include "runtime/applog.h"
#include "runtime/generalhelpers.h"
#include "runtime/tools4common.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace cf;
using namespace cf::bench;

namespace {

double bestOf(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// rchar (bytes asked of read calls, cached or not) and syscr (read calls) of this process.
std::pair<qint64, qint64> readCounters() {
    QFile io("/proc/self/io");
    qint64 rchar = 0, syscr = 0;
    if (io.open(QIODevice::ReadOnly))
        for (const QByteArray& line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:"))
                rchar = line.mid(6).trimmed().toLongLong();
            else if (line.startsWith("syscr:"))
                syscr = line.mid(6).trimmed().toLongLong();
        }
    return {rchar, syscr};
}

// A mono 16-bit 8 kHz WAVE of the given samples of silence.
QByteArray tinyWave(int samples) {
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 2);
    qToLittleEndian<quint32>(8000, fmt.data() + 4);
    qToLittleEndian<quint32>(16000, fmt.data() + 8);
    qToLittleEndian<quint16>(2, fmt.data() + 12);
    qToLittleEndian<quint16>(16, fmt.data() + 14);
    const QByteArray data(samples * 2, '\0');
    const auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray out(id, 4);
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(body.size()), size.data());
        return out + size + body;
    };
    const QByteArray body = QByteArray("WAVE") + chunk("fmt ", fmt) + chunk("data", data);
    return chunk("RIFF", body);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// An importer over the store whose user may edit every cart.
struct Run {
    Run(const QString& toolFolder, TrackvaultStore& store)
        : importer(&store, toolFolder), checker(importer, store, host) {
        importer.ReadSettings("Default");
        // The files are written the moment before they are checked; the wait for them to settle is not
        // what is measured.
        importer.Checks().probe.setQuietMs(0);
    }
    void addGroup(const std::function<void(cImporterGroup&)>& edit) { bench::addGroup(importer, edit); }
    NullHost host;
    cImporter importer;
    GroupChecker checker;
};

void benchFolder(const QString& work) {
    constexpr int kFiles = 10000;
    const QString watched = work + "/Watch";
    QStringList files;
    for (int i = 0; i < kFiles; ++i) {
        const QString folder = watched + QString("/Sub%1").arg(i % 10);
        if (i < 10)
            QDir().mkpath(folder);
        files << folder + QString("/Jingle %1.wav").arg(i);
        writeBytes(files.last(), tinyWave(400));
    }
    // Each file already on its cart, as an import leaves it: the cart names the file as its source and holds
    // a copy of its audio made after it.
    const QString storeFolder = work + "/FolderStore";
    {
        TrackvaultStore create(storeFolder);
        QDir().mkpath(create.audioFolder());
        for (int n = 1; n <= kFiles; ++n)
            writeBytes(create.audioFolder() + QString("/%1.wav").arg(n), tinyWave(400));
    }
    {
        CartDatabase db(storeFolder + "/" + TrackvaultStore::kDatabaseFile);
        db.transact([&] {
            for (int n = 1; n <= kFiles; ++n) {
                StoredCart c;
                HDItem::StoreFacts facts;
                facts.sourceFile = "file://" + files.at(n - 1);
                facts.sourceDigest = *ContentDigest::ofFile(files.at(n - 1));
                facts.sourceSize = QFileInfo(files.at(n - 1)).size();
                c.item = HDItem(std::move(facts));
                c.item.Title = QString("Jingle %1").arg(n - 1);
                c.item.Length = 0.05f;
                c.item.EndMarker(1) = 0.05f;
                c.audioExtension = "wav";
                db.writeCart(n, c);
            }
        });
    }
    TrackvaultStore store(storeFolder);
    Run run(work + "/FolderProfile", store);
    run.addGroup([&](cImporterGroup& g) {
        g.GroupName = "Folder";
        g.Path = watched;
        g.StartHDRef = "1";
        g.EndHDRef = "99999";
        g.UseArchiveBit = true;
    });
    for (const QString& file : files)
        run.importer.Checks().archive.Clear(file);

    run.checker.CheckGroups(true); // warm-up: the first look measures each file once
    const auto readings = run.importer.Checks().audioFacts.Readings();
    const double check = bestOf(3, [&] { run.checker.CheckGroups(true); });
    const double baseline = bestOf(3, [&] { listAndStat(watched); });
    printRatio("Folder of 10,000 passed-over files vs listing + stat", check, baseline, "within 3x");
    // Where a passed-over file's time goes: the parts of its walk, each once per file, and what a file that
    // is not passed over costs beyond them (the exclusive-open test and the decision).
    const auto part = [&](const char* what, const std::function<void(const QString&)>& one) {
        const double seconds = bestOf(1, [&] {
            for (const QString& file : files)
                one(file);
        });
        std::printf("    %-40s %6.2f us per file, %5.2f of the baseline\n", what, seconds * 1e6 / kFiles,
                    seconds / baseline);
    };
    CheckResources& checks = run.importer.Checks();
    part("CanOpenExclusively", [&](const QString& file) { checks.probe.CanOpenExclusively(file); });
    {
        const double seconds = bestOf(3, [&] { GetFolderTree(watched, "*.*", false); });
        std::printf("    %-40s %6.2f us per file, %5.2f of the baseline\n", "GetFolderTree",
                    seconds * 1e6 / kFiles, seconds / baseline);
    }
    part("FileLook + FindCartOfSourceFile(look)", [&](const QString& file) {
        const FileLook look = FileLook::at(file);
        run.importer.FindCartOfSourceFile(1, file, &look);
    });
    part("CanEditCart", [&](const QString&) { CanEditCart("77"); });
    part("SettledMemo::recall",
         [&](const QString& file) { run.importer.Checks().settled.recall(1, file, FileIdentity{}); });
    part("GetCartItem", [&](const QString&) { store.GetCartItem("1", 3, true); });
    part("ArchiveAttribute::IsSet", [&](const QString& file) { checks.archive.IsSet(file); });
    part("FileLook (lstat)", [&](const QString& file) { FileLook::at(file); });
    part("CheckFileAgainstHD",
         [&](const QString& file) { run.importer.CheckFileAgainstHD(1, 0, file, "1"); });
    std::printf(
        "  audio readings during the timed checks: %llu; group log lines: %zu; first empty cart: %s\n",
        static_cast<unsigned long long>(run.importer.Checks().audioFacts.Readings() - readings),
        run.importer.ImporterGroup(1)->History().size(), qPrintable(store.FindFirstEmptyCart("1")));
}

void benchRecheck(const QString& work, int carts) {
    const QString folder = work + "/RecheckStore";
    const QByteArray audio = tinyWave(400); // 0.05 s
    {
        TrackvaultStore create(folder);
        QDir().mkpath(create.audioFolder());
        for (int n = 1; n <= carts; ++n)
            writeBytes(create.audioFolder() + QString("/%1.wav").arg(n), audio);
    }
    {
        CartDatabase db(folder + "/" + TrackvaultStore::kDatabaseFile);
        db.transact([&] {
            for (int n = 1; n <= carts; ++n) {
                StoredCart c;
                c.item.Title = QString("Title of cart %1").arg(n);
                c.item.Length = 0.05f;
                c.item.EndMarker(1) = 0.05f;
                c.audioExtension = "wav";
                db.writeCart(n, c);
            }
        });
    }
    TrackvaultStore::Options options;
    options.maxCart = carts;
    TrackvaultStore store(folder, options);
    Run run(work + "/RecheckProfile", store);
    run.addGroup([&](cImporterGroup& g) {
        g.GroupName = "Recheck";
        g.CheckCurrent = true;
        g.UseArchiveBit = false;
        g.RemoveIfDeleted = true;
        g.StartHDRef = "1";
        g.EndHDRef = QString::number(carts);
    });
    QStringList paths;
    for (int n = 1; n <= carts; ++n)
        paths << store.GetAudioFilePath(QString::number(n));

    run.checker.CheckGroups(true);
    const auto readings = run.importer.Checks().audioFacts.Readings();
    const double check = bestOf(3, [&] { run.checker.CheckGroups(true); });
    const double baseline = bestOf(3, [&] {
        qint64 sink = 0;
        for (const QString& path : paths) {
            struct stat info {};
            ::stat(QFile::encodeName(path).constData(), &info);
            sink += info.st_size;
        }
        if (sink == 42)
            std::puts("");
    });
    char what[96];
    std::snprintf(what, sizeof what, "Re-check of %d unchanged carts vs stat of their audio", carts);
    printRatio(what, check, baseline, "within 3x");
    for (const auto& entry : run.importer.ImporterGroup(1)->History())
        if (std::getenv("CF_BENCH_SHOW_LOG"))
            std::printf("    %s\n", qPrintable(entry.EventInfo));
    std::printf("  audio readings during the timed checks: %llu; group log lines: %zu\n",
                static_cast<unsigned long long>(run.importer.Checks().audioFacts.Readings() - readings),
                run.importer.ImporterGroup(1)->History().size());

    // One unchanged cart, decided again and again: what each decision reads.
    const QString path = paths.at(carts / 2);
    const QString ref = QString::number(carts / 2 + 1);
    constexpr int kDecisions = 10000;
    run.importer.CheckFileAgainstHD(1, 0, path, ref);
    const auto before = readCounters();
    const auto readingsBefore = run.importer.Checks().audioFacts.Readings();
    const double decisions = bestOf(1, [&] {
        for (int i = 0; i < kDecisions; ++i)
            run.importer.CheckFileAgainstHD(1, 0, path, ref);
    });
    const auto after = readCounters();
    const double stats = bestOf(1, [&] {
        for (int i = 0; i < kDecisions; ++i) {
            struct stat info {};
            ::stat(QFile::encodeName(path).constData(), &info);
        }
    });
    printRatio("Decision on one unchanged cart (x10,000) vs stat of its audio", decisions, stats, "-");
    // Where a decision's time goes: its parts, each as often, against the same stat.
    const auto part = [&](const char* what, const std::function<void()>& one) {
        const double seconds = bestOf(1, [&] {
            for (int i = 0; i < kDecisions; ++i)
                one();
        });
        std::printf("    %-40s %6.2f us each, %5.1f stats\n", what, seconds * 1e6 / kDecisions,
                    seconds / stats);
    };
    part("GetCartItem", [&] { store.GetCartItem(ref, 3, true); });
    part("GetAudioFilePath", [&] { store.GetAudioFilePath(ref, 0); });
    part("IsHeldByAnotherProgram", [&] { run.importer.Checks().probe.IsHeldByAnotherProgram(path); });
    part("FileLook (lstat)", [&] { FileLook::at(path); });
    part("CanEditCart", [&] { CanEditCart(ref); });
    std::printf(
        "  per decision: %.1f bytes in %.2f read calls (database pages; no audio: %llu audio "
        "readings)\n",
        double(after.first - before.first) / kDecisions, double(after.second - before.second) / kDecisions,
        static_cast<unsigned long long>(run.importer.Checks().audioFacts.Readings() - readingsBefore));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work = workFolderArgument(argc, argv, temporary.path(),
                                            "usage: build/bench/bench_check_bench [work folder] [carts]");
    const int carts = argc > 2 ? std::atoi(argv[2]) : 100000;
    QDir().mkpath(work);
    qputenv("CARTFEEDER_HOME", QFile::encodeName(work));

    auto directory = std::make_unique<HVDirectory>();
    if (directory->OpenDefaultDirectory(false) ||
        !directory->SaveUsers({{HVDirectory::osLoginName(), {{1, carts}}}}) ||
        directory->LoginTool("Cartfeeder3", "Software\\Bench", 2, "Cartfeeder", 0) != kLoginAllowed) {
        std::fprintf(stderr, "cannot set up the directory\n");
        return 1;
    }
    gDirectory = std::move(directory);
    OpenAppLog(work + "/Logs/Cartfeeder", kCartfeederAppLogOptions);

    benchFolder(work);
    std::printf("  peak memory so far: %.1f MiB\n", peakKiB() / 1024.0);
    benchRecheck(work, carts);
    std::printf("Peak memory (resident): %.1f MiB\n", peakKiB() / 1024.0);
    gDirectory.reset();
    return 0;
}
