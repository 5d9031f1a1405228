// Cart store timings against plain baselines, printed as ratios:
//  1. GetCartItem of every cart of a 100,000-cart store, against one SQL query reading the same rows;
//  2. filling 1,000 empty carts one after another, each found by FindFirstEmptyCart from the first cart, in a
//     store of 1,000 carts and in one of 100,000 (the cost per cart should not grow with the store);
//  3. importing 200 ten-second WAVE files, each made durable on its own and, as a folder walk does, 32 at a
//     time, against `cp` of the same files followed by `sync`, and against a copy that flushes each file; and
//     with the flags that set the start, the extro and RMS normalisation from the audio's levels, against
//     without them;
//  4. the check of every page of the database of a 99,999-cart store, and of every row's values against their
//     ranges, that the store makes between group checks every few minutes (and when the file was written
//     behind its back), against GetCartItem of every cart, the least that a check of the store's carts does;
//     and the opening of that store, which makes it too.
// Run: build/bench/bench_store_bench [work folder]  (default: a temporary folder)

#include "benchsupport.h"
#include "platform/clock.h"
#include "platform/store/cartdatabase.h"
#include "platform/store/trackvaultstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <SQLiteCpp/Statement.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace cf;
using namespace cf::bench;

namespace {

// Fills carts first..last with information (and an audio extension, so GetCartItem looks for the file) in
// one transaction, the way a long-lived station library looks.
void fillCarts(const QString& folder, int first, int last) {
    { TrackvaultStore create(folder); }
    CartDatabase db(folder + "/" + TrackvaultStore::kDatabaseFile);
    db.transact([&] {
        for (int n = first; n <= last; ++n) {
            StoredCart c;
            c.item.Title = QString("Title of cart %1").arg(n);
            c.item.Artist(1) = "Some Artist";
            c.item.InfoText1 = "Notes";
            c.item.Length = 180.0f;
            c.item.EndMarker(1) = 180.0f;
            c.audioExtension = "wav";
            db.writeCart(n, c);
        }
    });
}

void benchGetCartItem(const QString& work) {
    const QString folder = work + "/items";
    constexpr int kCarts = 100000;
    fillCarts(folder, 1, kCarts);
    TrackvaultStore::Options options;
    options.maxCart = kCarts;
    TrackvaultStore store(folder, options);

    auto start = Clock::now();
    qint64 sink = 0;
    for (int n = 1; n <= kCarts; ++n) {
        const auto item = store.GetCartItem(QString::number(n), 3, true);
        sink += item ? item->Title.size() : 0;
    }
    const double each = secondsSince(start);

    CartDatabase db(folder + "/" + TrackvaultStore::kDatabaseFile);
    start = Clock::now();
    SQLite::Statement q(db.raw(), "SELECT * FROM carts ORDER BY number");
    const int columns = q.getColumnCount();
    while (q.executeStep()) {
        for (int i = 0; i < columns; ++i) {
            sink += q.getColumn(i).getBytes();
        }
    }
    const double one = secondsSince(start);
    printRatio("GetCartItem of 100,000 carts vs one SQL query", each, one, "within 10x");
    if (sink == 42) {
        std::puts("");
    }
}

// Seconds per cart spent finding the first empty cart, and for finding and saving it, when 1,000 empty carts
// after `occupied` filled carts are filled one by one.
std::pair<double, double> fillEmptyCarts(const QString& folder, int occupied) {
    constexpr int kFill = 1000;
    fillCarts(folder, 1, occupied);
    TrackvaultStore::Options options;
    options.maxCart = occupied + kFill;
    TrackvaultStore store(folder, options);
    double finding = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kFill; ++i) {
        const auto found = Clock::now();
        const QString cart = store.FindFirstEmptyCart("1", 0);
        finding += secondsSince(found);
        HDItem item = *store.GetCartItem(cart);
        item.Title = "Filled";
        if (cart.isEmpty() || store.SaveCart(cart, item) != 0) {
            std::fprintf(stderr, "filling failed at %d\n", i);
            std::exit(1);
        }
    }
    return {finding / kFill, secondsSince(start) / kFill};
}

void benchFindFirstEmpty(const QString& work) {
    const auto [smallFind, smallFill] = fillEmptyCarts(work + "/small", 1000);
    const auto [largeFind, largeFill] = fillEmptyCarts(work + "/large", 100000);
    std::printf("FindFirstEmptyCart per cart: %.2f us at 1,000 carts, %.2f us at 100,000\n", smallFind * 1e6,
                largeFind * 1e6);
    printRatio("FindFirstEmptyCart per cart, 100,000 vs 1,000 carts", largeFind, smallFind, "about 1");
    printRatio("Find + GetCartItem + SaveCart per cart, 100,000 vs 1,000", largeFill, smallFill, "about 1");
}

QByteArray tenSecondWave() {
    constexpr int kRate = 44100;
    constexpr int kFrames = kRate * 10;
    QByteArray data(kFrames * 4, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(data.data());
    for (int i = 0; i < kFrames; ++i) {
        const auto v =
            static_cast<qint16>(std::lround(12000 * std::sin(2 * std::numbers::pi * 440 * i / kRate)));
        samples[2 * i] = qToLittleEndian(v);
        samples[2 * i + 1] = qToLittleEndian(v);
    }
    QByteArray header;
    auto put = [&](quint32 value, int bytes) {
        for (int b = 0; b < bytes; ++b) {
            header.append(static_cast<char>((value >> (8 * b)) & 0xFF));
        }
    };
    header += "RIFF";
    put(36 + static_cast<quint32>(data.size()), 4);
    header += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(kRate, 4);
    put(kRate * 4, 4);
    put(4, 2);
    put(16, 2);
    header += "data";
    put(static_cast<quint32>(data.size()), 4);
    return header + data;
}

void benchImport(const QString& work) {
    constexpr int kFiles = 200;
    const QString sources = work + "/sources";
    QDir().mkpath(sources);
    const QByteArray wave = tenSecondWave();
    QStringList files;
    for (int i = 1; i <= kFiles; ++i) {
        QFile f(QString("%1/Song %2.wav").arg(sources).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(wave) != wave.size()) {
            std::fprintf(stderr, "cannot write the sources\n");
            std::exit(1);
        }
        files << f.fileName();
    }
    QProcess::execute("sync", {});

    // Imports every file onto carts 1, 2, ... of a new store in folder, with the flags given; as a folder
    // walk imports when batchOf > 0: deferred, flushed together every batchOf files. Answers the seconds
    // taken.
    const auto timeImports = [&](const QString& folder, int flags, int batchOf) {
        TrackvaultStore store(folder);
        const auto flushed = [&] {
            if (!store.FlushImports().empty()) {
                std::fprintf(stderr, "a flush failed\n");
                std::exit(1);
            }
        };
        const auto began = Clock::now();
        for (int i = 0; i < kFiles; ++i) {
            store.SetImportsDeferred(batchOf > 0);
            QString message;
            if (!store.ImportAudioFile(0, QString::number(i + 1), files[i], flags, -1, &message)) {
                std::fprintf(stderr, "import failed: %s\n", qPrintable(message));
                std::exit(1);
            }
            if (batchOf > 0 && (i + 1) % batchOf == 0)
                flushed();
        }
        flushed();
        return secondsSince(began);
    };
    const double imports = timeImports(work + "/imports", 0x64, 0);
    // The same with every flag that looks at the levels (start, extro, RMS): they come from the pass that
    // reads the audio for its peak anyway.
    const double levelImports = timeImports(work + "/levels", 0x5E4, 0);
    // As a folder walk imports: deferred, flushed together every 32 files.
    const double batched = timeImports(work + "/batched", 0x64, 32);

    const QString copies = work + "/copies";
    QDir().mkpath(copies);
    auto start = Clock::now();
    QProcess::execute("cp", QStringList(files) << copies);
    QProcess::execute("sync", {});
    const double copying = secondsSince(start);
    printRatio("Import of 200 ten-second WAVE files vs cp + sync", imports, copying, "within 2x");

    // The import makes each file durable on its own (file, folder and database flushed before it answers);
    // cp + sync flushes once for all. This baseline copies and flushes file by file as the import must.
    const QString durable = work + "/durable";
    QDir().mkpath(durable);
    start = Clock::now();
    for (const QString& f : files) {
        QFile in(f);
        if (!in.open(QIODevice::ReadOnly)) {
            std::exit(1);
        }
        writeDurably(in, durable + "/" + QFileInfo(f).fileName(), -1, {});
        syncFolder(durable);
    }
    const double flushedEach = secondsSince(start);
    printRatio("Import of 200 WAVE files vs copy + flush of each file and its folder", imports, flushedEach,
               "within 1.2x");
    printRatio("The same, flushed 32 at a time as a folder walk does", batched, flushedEach, "within 1.2x");
    printRatio("Import of 200 WAVE files with flags &H5E4 vs &H64", levelImports, imports, "about 1");
}

void benchPageCheck(const QString& work) {
    const QString folder = work + "/pages";
    constexpr int kCarts = 99999;
    fillCarts(folder, 1, kCarts);
    // The store's schedule runs on its clock: a fake one moves it on without waiting.
    FakeClock fake(QDateTime::currentDateTimeUtc());
    setClock(&fake);
    TrackvaultStore::Options options;
    options.maxCart = kCarts;
    auto start = Clock::now();
    TrackvaultStore store(folder, options);
    const double opening = secondsSince(start);

    constexpr int kNotDue = 10000;
    start = Clock::now();
    for (int i = 0; i < kNotDue; ++i) {
        store.NoticeChangesElsewhere();
    }
    const double notDue = secondsSince(start) / kNotDue;
    double due = 1e300;
    for (int i = 0; i < 5; ++i) {
        fake.advanceMs(CartDatabase::kPageCheckIntervalMs);
        start = Clock::now();
        store.NoticeChangesElsewhere();
        due = std::min(due, secondsSince(start));
    }
    setClock(nullptr);
    if (!store.IsIntact()) {
        std::fprintf(stderr, "the store was found damaged\n");
        std::exit(1);
    }

    qint64 sink = 0;
    start = Clock::now();
    for (int n = 1; n <= kCarts; ++n) {
        const auto item = store.GetCartItem(QString::number(n), 3, true);
        sink += item ? item->Title.size() : 0;
    }
    const double sweep = secondsSince(start);
    const qint64 bytes = QFileInfo(folder + "/" + TrackvaultStore::kDatabaseFile).size();
    std::printf("Database of 99,999 carts: %.1f MiB; opening the store (one page check in it): %.4f s\n",
                bytes / 1048576.0, opening);
    std::printf("NoticeChangesElsewhere with no page check due: %.2f us\n", notDue * 1e6);
    printRatio("Page check of 99,999 carts vs GetCartItem of every cart", due, sweep, "under 0.05");
    std::printf("  spread over the %lld s between page checks: %.4f%% of the time\n",
                CartDatabase::kPageCheckIntervalMs / 1000,
                100.0 * due * 1000 / CartDatabase::kPageCheckIntervalMs);
    if (sink == 42) {
        std::puts("");
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work = workFolderArgument(argc, argv, temporary.path(),
                                            "usage: build/bench/bench_store_bench [work folder]");
    QDir().mkpath(work);
    benchGetCartItem(work);
    benchFindFirstEmpty(work);
    benchImport(work);
    benchPageCheck(work);
    return 0;
}
