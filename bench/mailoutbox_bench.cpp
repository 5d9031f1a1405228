// What keeping a status mail in the outbox costs the check that composes it (the disk's flush runs beside
// it), against the plain floor of writing the same bytes to a new file.
// Run: build/bench/bench_mailoutbox_bench

#include "platform/mail/mailoutbox.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A status mail as the shipped templates make it: a few kilobytes.
cf::MailOutbox::Entry statusMail() {
    return {
        "cartfeeder@station.example",
        {"music@station.example"},
        QByteArray(3000, 'x'),
        QJsonObject{{"group", 1}, {"groupName", "Bench"}, {"status", "Success"}, {"subject", "A subject"}}};
}

} // namespace

static void BM_KeepAStatusMail(benchmark::State& state) {
    QTemporaryDir folder;
    cf::MailOutbox outbox(folder.filePath("Outbox"));
    const cf::MailOutbox::Entry mail = statusMail();
    QStringList kept;
    for (auto _ : state) {
        QString why;
        kept << outbox.keep(mail, &why);
        if (kept.size() == 1000) {
            state.PauseTiming();
            for (const QString& name : kept)
                outbox.remove(name);
            kept.clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_KeepAStatusMail)->Unit(benchmark::kMicrosecond);

static void BM_WriteANewFileOfTheSameSize(benchmark::State& state) {
    QTemporaryDir folder;
    const QByteArray bytes(4200, 'x');
    int n = 0;
    for (auto _ : state) {
        QFile file(folder.filePath(QString::number(++n)));
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        file.write(bytes);
        file.close();
        if (n % 1000 == 0) {
            state.PauseTiming();
            for (int i = n - 999; i <= n; ++i)
                QFile::remove(folder.filePath(QString::number(i)));
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_WriteANewFileOfTheSameSize)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
