// The opening of a cart store by what the run before it left on the carts' rows:
//  1. a 99,999-cart store whose every cart holds the incoming name of its import (what a store that kept the
//     name until the next opening was left with), against the same store holding none;
//  2. 640 imports in rounds of 64, as a folder walk makes them: the incoming names on the rows while the
//  store
//     runs (what a kill -9 leaves), after its clean stop, and the opening after that stop.
// Each opening is timed, with the rise of the process's peak resident memory it caused.
// Run: build/bench/bench_storeopening_bench [work folder]  (default: a temporary folder)

#include "benchsupport.h"
#include "platform/store/cartdatabase.h"
#include "platform/store/trackvaultstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <SQLiteCpp/Database.h>
#include <cstdio>
#include <memory>

using namespace cf;
using namespace cf::bench;

namespace {

constexpr int kCarts = 99999;

// The process's peak resident size in KiB, as /proc tells it; -1 when it cannot be read.
long highWaterKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Lets the peak start again from what the process holds now.
void resetHighWater() {
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

std::unique_ptr<TrackvaultStore> timedOpening(const QString& folder, const char* what) {
    TrackvaultStore::Options options;
    options.maxCart = kCarts;
    resetHighWater();
    const long before = highWaterKiB();
    const auto start = Clock::now();
    auto store = std::make_unique<TrackvaultStore>(folder, options);
    const double seconds = secondsSince(start);
    std::printf("Opening %-58s %8.4f s, peak memory +%.1f MiB\n", what, seconds,
                (highWaterKiB() - before) / 1024.0);
    return store;
}

int incomingNames(const QString& folder) {
    SQLite::Database db((folder + "/" + TrackvaultStore::kDatabaseFile).toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT count(*) FROM carts WHERE pending_audio <> ''").getInt();
}

void benchIncomingNamesOfEveryCart(const QString& work) {
    const QString folder = work + "/names";
    {
        TrackvaultStore::Options options;
        options.maxCart = kCarts;
        TrackvaultStore create(folder, options);
    }
    {
        CartDatabase db(folder + "/" + TrackvaultStore::kDatabaseFile);
        db.transact([&] {
            for (int n = 1; n <= kCarts; ++n) {
                StoredCart c;
                c.item.Title = QString("Title of cart %1").arg(n);
                c.item.Artist(1) = "Some Artist";
                c.item.Length = 180.0f;
                c.item.EndMarker(1) = 180.0f;
                c.audioExtension = "wav";
                // Renamed into place long ago: the name is all that is left of it.
                c.pendingAudio = QString(".incoming-%1-k3x9q2.wav").arg(n);
                db.writeCart(n, c);
            }
        });
    }
    std::printf("Rows holding an incoming name: %d\n", incomingNames(folder));
    timedOpening(folder, "with every cart's incoming name on its row").reset();
    std::printf("Rows holding an incoming name after that opening: %d\n", incomingNames(folder));
    timedOpening(folder, "with none").reset();
}

QByteArray shortWave() {
    constexpr int kSamples = 800; // 0.1 s of 8 kHz mono
    QByteArray bytes("RIFF....WAVEfmt ");
    QByteArray fmt(20, '\0');
    qToLittleEndian<quint32>(16, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 4);
    qToLittleEndian<quint16>(1, fmt.data() + 6);
    qToLittleEndian<quint32>(8000, fmt.data() + 8);
    qToLittleEndian<quint32>(16000, fmt.data() + 12);
    qToLittleEndian<quint16>(2, fmt.data() + 16);
    qToLittleEndian<quint16>(16, fmt.data() + 18);
    bytes += fmt + "data";
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(kSamples * 2, size.data());
    bytes += size;
    QByteArray samples(kSamples * 2, '\0');
    for (int i = 0; i < kSamples; ++i)
        qToLittleEndian<qint16>(static_cast<qint16>((i % 40 - 20) * 800), samples.data() + 2 * i);
    bytes += samples;
    qToLittleEndian<quint32>(static_cast<quint32>(bytes.size() - 8), bytes.data() + 4);
    return bytes;
}

void benchRoundsOfImports(const QString& work) {
    constexpr int kRounds = 10;
    constexpr int kRound = 64;
    const QString folder = work + "/rounds";
    const QString sources = work + "/sources";
    QDir().mkpath(sources);
    const QByteArray wave = shortWave();
    {
        auto store = timedOpening(folder, "a new store");
        for (int round = 0; round < kRounds; ++round) {
            store->SetImportsDeferred(true);
            for (int i = 1; i <= kRound; ++i) {
                const int cart = round * kRound + i;
                const QString file = sources + QString("/%1.wav").arg(cart);
                QFile out(file);
                if (!out.open(QIODevice::WriteOnly) || out.write(wave) != wave.size())
                    std::exit(1);
                out.close();
                if (!store->ImportAudioFile(0, QString::number(cart), file, 0x64, -1))
                    std::exit(1);
            }
            store->SetImportsDeferred(false);
            if (!store->FlushImports().empty())
                std::exit(1);
        }
        std::printf("%d imports in rounds of %d: rows holding an incoming name while the store runs: %d\n",
                    kRounds * kRound, kRound, incomingNames(folder));
    }
    std::printf("Rows holding an incoming name after the clean stop: %d\n", incomingNames(folder));
    timedOpening(folder, "after that stop").reset();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work = workFolderArgument(argc, argv, temporary.path(),
                                            "usage: build/bench/bench_storeopening_bench [work folder]");
    QDir().mkpath(work);
    benchIncomingNamesOfEveryCart(work);
    benchRoundsOfImports(work);
    return 0;
}
