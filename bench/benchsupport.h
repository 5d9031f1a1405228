#pragma once

// What the whole-scenario benchmarks share: wall-clock timing, the ratio line they print, the peak memory,
// and a check host that stands in for the main window.

#include "engine/groupchecker.h"
#include "engine/importer.h"
#include "engine/importereditors.h"
#include "engine/importergroup.h"

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>

namespace cf::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The work folder named as the first argument, or `fallback`. An option ("--help", "-h") is not a folder: the
// benchmark prints how it is run and stops rather than filling a folder of that name.
inline QString workFolderArgument(int argc, char** argv, const QString& fallback, const char* usage) {
    if (argc < 2)
        return fallback;
    if (argv[1][0] == '-') {
        std::printf("%s\n", usage);
        std::exit(argv[1] == std::string_view("--help") || argv[1] == std::string_view("-h") ? 0 : 2);
    }
    return QString::fromLocal8Bit(argv[1]);
}

// One line: what was timed, its time against the baseline's, their ratio and the target.
inline void printRatio(const char* what, double measured, double baseline, const char* target) {
    std::printf("%-62s %9.4f s vs %9.4f s  ratio %6.2f  (target %s)\n", what, measured, baseline,
                measured / baseline, target);
}

// What a check of a folder is measured against: a listing of every file below it with a stat of each.
inline void listAndStat(const QString& folder) {
    qint64 sink = 0;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat info {};
        ::stat(QFile::encodeName(it.next()).constData(), &info);
        sink += info.st_size;
    }
    // Keeps the stats from being optimised away.
    if (sink == 42)
        std::puts("");
}

// The largest resident size this process has had, in KiB.
inline long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The main window's part in a check, reduced to the busy flag.
class NullHost : public ICheckHost {
public:
    bool IsBusy() const override { return busy; }
    void SetBusy(bool value) override { busy = value; }
    void SetCheckInProgress(bool) override {}
    bool UnloadRequested() const override { return false; }
    void Unload() override {}
    void SetStatus(const QString&) override {}
    void SetProgress(int) override {}
    void SelectGroup(int) override {}
    void LetMessagesRun() override {}
    void BeginCheckDisplay() override {}
    void EndCheckDisplay() override {}
    DateTimeRecord LastCheck() const override { return {}; }
    void SetLastCheck(const DateTimeRecord&) override {}
    quintptr WindowHandle() const override { return 0; }
    bool busy = false;
};

// Adds a group to the importer as its editor would, with the fields that `fill` sets.
inline void addGroup(cImporter& importer, const std::function<void(cImporterGroup&)>& fill) {
    struct Editors : IImporterEditors {
        std::function<void(cImporterGroup&)> fill;
        bool editGroup(cImporterGroup& group, bool) override {
            fill(group);
            return true;
        }
        bool editSettings(cImporter&) override { return false; }
    } editors;
    editors.fill = fill;
    importer.setEditors(&editors);
    importer.AddGroup();
    importer.setEditors(nullptr);
}

} // namespace cf::bench
