/*
 * Times four per-file operations over a folder of 10,000 four-byte files: a stat, a query of the
 * archive attribute, a clearing of it and an exclusive-open test. The benchmarks share one folder,
 * built by whichever asks first and kept until the process ends. The two attribute benchmarks each
 * open their own database path in a temporary folder. Setup stays outside the timed loops.
 */
#include "platform/files/archiveattribute.h"
#include "platform/files/exclusiveopen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <sys/stat.h>

// A watched folder of files, all of them already imported (their archive attribute cleared), as the checker
// meets it at every check; the plain baseline is one stat per file.
namespace {

struct Folder {
    explicit Folder(int count) {
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QStringLiteral("%1 Jingle.wav").arg(i));
            // Closed by its destructor at the end of each pass, so no handle of ours is open when
            // the exclusive-open test runs.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("RIFF");
            paths.append(path);
        }
    }
    // Deletes the folder and its files when destroyed, so `paths` is good only while this object
    // lives.
    QTemporaryDir dir;
    QStringList paths;
};

Folder& folder(int count) {
    static std::map<int, std::unique_ptr<Folder>> folders;
    // A count not seen before gets a null entry here, which the test below fills.
    auto& made = folders[count];
    if (!made)
        made = std::make_unique<Folder>(count);
    return *made;
}

} // namespace

static void BM_StatEveryFile(benchmark::State& state) {
    Folder& files = folder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const QString& path : files.paths) {
            struct stat info {};
            benchmark::DoNotOptimize(::stat(QFile::encodeName(path).constData(), &info));
        }
    }
    // Counts files, not passes: 3 iterations over 10,000 files give 30,000 items.
    state.SetItemsProcessed(state.iterations() * files.paths.size());
}
BENCHMARK(BM_StatEveryFile)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_ArchiveAttributeOfEveryFile(benchmark::State& state) {
    Folder& files = folder(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    cf::ArchiveAttribute archive(dir.filePath("attributes.db"));
    // Cleared before timing starts, so the loop measures queries alone.
    for (const QString& path : files.paths)
        archive.Clear(path);
    for (auto _ : state) {
        for (const QString& path : files.paths)
            benchmark::DoNotOptimize(archive.IsSet(path));
    }
    state.SetItemsProcessed(state.iterations() * files.paths.size());
}
BENCHMARK(BM_ArchiveAttributeOfEveryFile)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_ClearArchiveAttribute(benchmark::State& state) {
    Folder& files = folder(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    cf::ArchiveAttribute archive(dir.filePath("attributes.db"));
    // From the second pass on, every file has already been cleared, so repeated clears dominate
    // longer runs.
    for (auto _ : state) {
        for (const QString& path : files.paths)
            archive.Clear(path);
    }
    state.SetItemsProcessed(state.iterations() * files.paths.size());
}
BENCHMARK(BM_ClearArchiveAttribute)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_ExclusiveOpenOfEveryFile(benchmark::State& state) {
    Folder& files = folder(static_cast<int>(state.range(0)));
    cf::ExclusiveOpenProbe probe;
    for (auto _ : state) {
        for (const QString& path : files.paths)
            benchmark::DoNotOptimize(probe.CanOpenExclusively(path));
    }
    state.SetItemsProcessed(state.iterations() * files.paths.size());
}
BENCHMARK(BM_ExclusiveOpenOfEveryFile)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
