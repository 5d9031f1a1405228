// Months of drop-folder traffic in minutes: the real program, headless, checking two watched folders at every
// tick of its timer, is fed files without pause, and its resident memory is read as it goes. Memory that
// grows with the number of files shows as a rise from the figure after the warm-up to the one at the end.
//  - "Numbered": files named by their cart, 500 carts used over and over, each file deleted once imported;
//  - "Archive": files that fill the next empty cart and stay with their archive flag cleared, until the
//    station takes them away (here: once a hundred newer ones are there).
// Files are WAVE of varied length, written beside the folders and moved in whole, their time set back past
// the quiet time, so that the program takes them at its next check.
// Run: build/bench/bench_soak_bench [work folder] [files] [warm-up files]  (default: a temporary folder,
// 10000, 1000). To see what holds the memory: CF_SOAK_WRAPPER="heaptrack -o <file>" runs the program under
// heaptrack, and CF_SOAK_KILL=1 ends it with SIGKILL instead of SIGTERM, so that what it still held at the
// end shows among heaptrack's "leaks" (compare a short run with a long one).

#include "benchsupport.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "runtime/tools4common.h"
#include "support/linefollower.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

using namespace cf;
using cf::bench::workFolderArgument;

namespace {

constexpr int kWaitingPerFolder = 16;
constexpr int kNumberedCarts = 500;
constexpr int kArchivedKept = 100;
constexpr int kSampleEvery = 1000;
constexpr qint64 kStalledMs = 120000;

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail("cannot write " + path);
}

// A mono 16-bit 22.05 kHz WAVE of a sine; length and pitch vary with n, so sizes and contents differ.
QByteArray waveFor(int n) {
    constexpr int kRate = 22050;
    const double seconds = 0.1 + 0.9 * ((n * 37) % 100) / 100.0;
    const int frames = static_cast<int>(seconds * kRate);
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 2);
    qToLittleEndian<quint32>(kRate, fmt.data() + 4);
    qToLittleEndian<quint32>(kRate * 2, fmt.data() + 8);
    qToLittleEndian<quint16>(2, fmt.data() + 12);
    qToLittleEndian<quint16>(16, fmt.data() + 14);
    QByteArray data(frames * 2, '\0');
    const double pitch = 200.0 + n % 800;
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(static_cast<qint16>(12000 * std::sin(2 * M_PI * pitch * i / kRate)),
                                data.data() + 2 * i);
    const auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(body.size()), size.data());
        return QByteArray(id, 4) + size + body;
    };
    return chunk("RIFF", QByteArray("WAVE") + chunk("fmt ", fmt) + chunk("data", data));
}

// Puts the file into the folder whole, written a while ago as far as its time tells.
void drop(const QString& staging, const QString& target, const QByteArray& bytes) {
    writeBytes(staging, bytes);
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 10;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, QFile::encodeName(staging).constData(), times, 0) != 0 ||
        ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) != 0)
        fail("cannot move " + staging + " to " + target);
}

// What /proc tells of the program: resident memory (all, and the part that is its heap and other anonymous
// memory) in KiB, open descriptors and threads.
struct Usage {
    long residentKiB = 0;
    long anonymousKiB = 0;
    int descriptors = 0;
    int threads = 0;
};

Usage usageOf(qint64 pid) {
    Usage usage;
    QFile status(QString("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const auto number = [&](const char* key) {
                return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
            };
            if (line.startsWith("VmRSS:"))
                usage.residentKiB = number("VmRSS:");
            else if (line.startsWith("RssAnon:"))
                usage.anonymousKiB = number("RssAnon:");
            else if (line.startsWith("Threads:"))
                usage.threads = static_cast<int>(number("Threads:"));
        }
    }
    usage.descriptors = static_cast<int>(
        QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    return usage;
}

// The program itself, also when it runs under a wrapper (which may start it as its child).
qint64 programPid(qint64 started) {
    const QString binary = QFileInfo(CF_CARTFEEDER_BINARY).canonicalFilePath();
    QList<qint64> family{started};
    for (qsizetype i = 0; i < family.size(); ++i) {
        if (QFileInfo(QString("/proc/%1/exe").arg(family[i])).canonicalFilePath() == binary)
            return family[i];
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile stat("/proc/" + entry + "/stat");
            if (entry.toLongLong() > 0 && stat.open(QIODevice::ReadOnly)) {
                // "pid (name) state ppid ...": the name may hold blanks, so count from its closing ')'.
                const QByteArray text = stat.readAll();
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                if (fields.value(1).toLongLong() == family[i])
                    family << entry.toLongLong();
            }
        }
    }
    return started;
}

QString iniText(const QString& numbered, const QString& archive) {
    return "[General]\nNumberGroups=2\nCheckInterval=0\n"
           "[Group1]\nName=Numbered\nEnabled=1\nDirectory=" +
           numbered + "\nStartHDRef=1\nEndHDRef=" + QString::number(kNumberedCarts) +
           "\nImportNumberedFiles=1\nDeleteAfterImport=1\nUseArchiveBit=0\n"
           "[Group2]\nName=Archive\nEnabled=1\nDirectory=" +
           archive +
           "\nStartHDRef=1001\nEndHDRef=99999\nImportNumberedFiles=0\nDeleteAfterImport=0\n"
           "UseArchiveBit=1\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work =
        workFolderArgument(argc, argv, temporary.path(),
                           "usage: build/bench/bench_soak_bench [work folder] [files] [warm-up files]");
    const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int warmUp = argc > 3 ? std::atoi(argv[3]) : 1000;
    const QString home = work + "/Home";
    if (QDir(home).exists())
        fail(home + " exists already: give a fresh work folder");
    QDir().mkpath(home);
    qputenv("CARTFEEDER_HOME", QFile::encodeName(home));
    if (EnsureEmbeddedDefault().outcome == EmbeddedDefaultResult::Failed)
        fail("cannot make the default profile");

    const QString numbered = work + "/In/Numbered";
    const QString archive = work + "/In/Archive";
    const QString staging = work + "/Staging";
    for (const QString& folder : {numbered, archive, staging})
        QDir().mkpath(folder);
    const QString tool = ToolProfileFolder("Cartfeeder", kEmbeddedDefaultName);
    QDir().mkpath(tool);
    writeBytes(tool + "/Importer.ini", iniText(numbered, archive).toUtf8());

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CARTFEEDER_HOME", home);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList command = qEnvironmentVariable("CF_SOAK_WRAPPER").split(' ', Qt::SkipEmptyParts);
    command << CF_CARTFEEDER_BINARY << "/SILENT"
            << "/Profile=Default";
    program.start(command.takeFirst(), command);
    if (!program.waitForStarted(10000))
        fail("the program did not start");

    cf::test::LineFollower log(SpinworkGeneral::defaultTrackvaultFolder(kEmbeddedDefaultName) +
                               "/Logs/Cartfeeder");
    QSet<QString> waiting[2];
    std::deque<QString> archived;
    int dropped = 0;
    int done = 0;
    int problems = 0;
    Usage afterWarmUp;
    QElapsedTimer clock;
    clock.start();
    qint64 pid = 0;
    std::printf("%8s %9s %12s %12s %6s %8s\n", "files", "seconds", "VmRSS KiB", "RssAnon KiB", "fds",
                "threads");
    const auto sample = [&] {
        if (pid == 0)
            pid = programPid(program.processId());
        const Usage now = usageOf(pid);
        std::printf("%8d %9.1f %12ld %12ld %6d %8d\n", done, clock.elapsed() / 1000.0, now.residentKiB,
                    now.anonymousKiB, now.descriptors, now.threads);
        std::fflush(stdout);
        return now;
    };

    QElapsedTimer sinceDone;
    sinceDone.start();
    while (done < files) {
        if (program.state() != QProcess::Running)
            fail("the program ended during the run");
        if (sinceDone.elapsed() > kStalledMs)
            fail(QString("no file was done for %1 s (after %2 files)").arg(kStalledMs / 1000).arg(done));
        for (int group = 0; group < 2; ++group) {
            while (waiting[group].size() < kWaitingPerFolder && dropped < files) {
                const int n = dropped++;
                const QString name = group == 0 ? QString("%1 News %2.wav").arg(1 + n % kNumberedCarts).arg(n)
                                                : QString("Take %1.wav").arg(n, 6, 10, QChar('0'));
                const QString target = (group == 0 ? numbered : archive) + "/" + name;
                drop(staging + "/" + name, target, waveFor(n));
                waiting[group].insert(target);
            }
        }
        QThread::msleep(100);
        for (const QString& line : log.newLines()) {
            static const QString deleted = "GRP:1:Successfully deleted '";
            static const QString cleared = "GRP:2:Successfully cleared Archive flag '";
            // Each line begins with its time.
            const qsizetype deletedAt = line.indexOf(deleted);
            const qsizetype clearedAt = line.indexOf(cleared);
            const int group = deletedAt >= 0 ? 0 : clearedAt >= 0 ? 1 : -1;
            if (group < 0) {
                if (line.contains("Fail", Qt::CaseInsensitive) || line.contains("Could") ||
                    line.contains("Error")) {
                    if (++problems <= 10)
                        std::printf("  problem: %s\n", qPrintable(line));
                }
                continue;
            }
            const QString path =
                line.mid(group == 0 ? deletedAt + deleted.size() : clearedAt + cleared.size()).chopped(1);
            if (!waiting[group].remove(path))
                continue;
            // The station takes archived files away after a while, as it would once they have gone on air.
            if (group == 1) {
                archived.push_back(path);
                if (archived.size() > kArchivedKept) {
                    QFile::remove(archived.front());
                    archived.pop_front();
                }
            }
            ++done;
            sinceDone.restart();
            if (done == warmUp)
                afterWarmUp = sample();
            else if (done % kSampleEvery == 0 && done < files)
                sample();
        }
    }
    const Usage atEnd = sample();
    const bool kill = qEnvironmentVariableIsSet("CF_SOAK_KILL");
    ::kill(static_cast<pid_t>(pid), kill ? SIGKILL : SIGTERM);
    if (!program.waitForFinished(120000) || (!kill && program.exitCode() != 0))
        fail("the program did not stop cleanly on SIGTERM");

    std::printf("Resident memory after the warm-up (%d files): %.1f MiB (anonymous %.1f MiB)\n", warmUp,
                afterWarmUp.residentKiB / 1024.0, afterWarmUp.anonymousKiB / 1024.0);
    std::printf("Resident memory at the end (%d files):      %.1f MiB (anonymous %.1f MiB)\n", files,
                atEnd.residentKiB / 1024.0, atEnd.anonymousKiB / 1024.0);
    std::printf("Growth over %d files: %+.1f MiB (target: within a few MB); %.1f files a second; "
                "%d problem lines\n",
                files - warmUp, (atEnd.residentKiB - afterWarmUp.residentKiB) / 1024.0,
                files / (clock.elapsed() / 1000.0), problems);
    return problems == 0 ? 0 : 1;
}
