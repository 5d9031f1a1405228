/*
 * Times filling and saving one settings file in a temporary folder, with a rate in keys per second
 * that lets the three sizes be compared.
 */
#include "platform/settings/inifile.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Rewriting a whole settings file the way the importer does: every key of every group, then one save.
static void BM_RewriteSettingsFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Importer.ini");
    const int groups = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Made anew inside the timed loop, so its construction is measured along with the writes
        // and the save.
        cf::IniFile ini(path);
        for (int group = 1; group <= groups; ++group) {
            const QString section = QStringLiteral("Group%1").arg(group);
            for (int key = 0; key < 42; ++key)
                ini.writeString(section, QStringLiteral("Key%1").arg(key),
                                QString::number(key + state.iterations()));
        }
        if (!ini.save())
            state.SkipWithError("save failed");
    }
    // An item is one key, so 10 groups count 420 a pass; the 42 must match the inner loop's bound.
    state.SetItemsProcessed(state.iterations() * groups * 42);
}
BENCHMARK(BM_RewriteSettingsFile)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
