// The whole import road against plain copies of the same files, printed as ratios, and the peak memory:
//  1. WAVE files of 10 s dropped into a watched folder and imported by one forced check (checker, decision,
//     store, delete), against "cp" of the same files and "sync";
//  2. MP3 files of 3 min the same way, against decoding each with the ffmpeg command to null output (the
//     floor of the store's peak scan) plus "cp" and "sync".
// A small round of each kind runs first: the peak memory after it and after the full rounds shows whether
// memory grows with the number of files.
// Run: build/bench/bench_importroad_bench [work folder] [files per kind]  (default: a temporary folder, 200)
// With CF_BENCH_MAIL_SERVER=host:port, every import is told by a Success mail to that mail server (the tests'
// tests/support/smtpserver.py, say), so that what the mails cost the road is measured too.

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
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

using namespace cf;
using namespace cf::bench;

namespace {

double timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return secondsSince(start);
}

void fail(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        fail(program + " failed: " + QString::fromLocal8Bit(process.readAllStandardError()));
}

void shell(const QString& command) {
    run("sh", {"-c", command});
}

QString quoted(const QString& path) {
    return "'" + QString(path).replace("'", "'\\''") + "'";
}

// A stereo 16-bit 44.1 kHz WAVE of a sine at half scale.
QByteArray sineWave(double seconds) {
    const int frames = static_cast<int>(seconds * 44100);
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(2, fmt.data() + 2);
    qToLittleEndian<quint32>(44100, fmt.data() + 4);
    qToLittleEndian<quint32>(44100 * 4, fmt.data() + 8);
    qToLittleEndian<quint16>(4, fmt.data() + 12);
    qToLittleEndian<quint16>(16, fmt.data() + 14);
    QByteArray data(frames * 4, '\0');
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<qint16>(16383 * std::sin(2 * M_PI * 440 * i / 44100.0));
        qToLittleEndian<qint16>(sample, data.data() + 4 * i);
        qToLittleEndian<qint16>(sample, data.data() + 4 * i + 2);
    }
    const auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(body.size()), size.data());
        return QByteArray(id, 4) + size + body;
    };
    return chunk("RIFF", QByteArray("WAVE") + chunk("fmt ", fmt) + chunk("data", data));
}

// One forced check of a folder group that fills empty carts and deletes each imported file, on a new store.
double importRound(const QString& work, const QString& name, const QString& source) {
    const QString watched = work + "/" + name + "/Watch";
    QDir().mkpath(watched);
    shell("cp " + quoted(source) + "/* " + quoted(watched) + "/ && sync");
    TrackvaultStore store(work + "/" + name + "/Store");
    cImporter importer(&store, work + "/" + name + "/Profile");
    importer.ReadSettings("Default");
    // The files are copied in the moment before the check; the wait for them to settle is not measured.
    importer.Checks().probe.setQuietMs(0);
    addGroup(importer, [&](cImporterGroup& g) {
        g.GroupName = "Bench";
        g.Path = watched;
        g.StartHDRef = "1";
        g.EndHDRef = "99999";
        g.ImportNumberedFiles = false;
        g.DeleteAfterImport = true;
        g.UseArchiveBit = false;
        g.NotifyEmailSender = "Cartfeeder <cartfeeder@station.example>";
        g.NotifySuccessEmailRecipients = "music@station.example";
    });
    const QString mailServer = qEnvironmentVariable("CF_BENCH_MAIL_SERVER");
    importer.setSMTPEmailEnabled(!mailServer.isEmpty());
    importer.setSMTPServerAddress(mailServer);
    NullHost host;
    GroupChecker checker(importer, store, host);
    const double seconds = timed([&] { checker.CheckGroups(true); });
    // The mails are answered before the next round is measured, outside the time.
    while (importer.MailsWaiting() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const int left = static_cast<int>(QDir(watched).entryList(QDir::Files).size());
    const int expected = static_cast<int>(QDir(source).entryList(QDir::Files).size());
    const QString next = store.FindFirstEmptyCart("1");
    if (left != 0 || next.toInt() != expected + 1)
        fail(QString("%1: %2 files left, first empty cart %3").arg(name).arg(left).arg(next));
    return seconds;
}

double copyRound(const QString& work, const QString& name, const QString& source) {
    const QString target = work + "/" + name;
    QDir().mkpath(target);
    return timed([&] { shell("cp " + quoted(source) + "/* " + quoted(target) + "/ && sync"); });
}

double decodeRound(const QString& source) {
    return timed([&] {
        for (const QString& file : QDir(source).entryList(QDir::Files))
            run("ffmpeg", {"-loglevel", "error", "-i", source + "/" + file, "-f", "null", "-"});
    });
}

QString makeSources(const QString& folder, int count, const QString& extension, const QByteArray& bytes) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QString("/Take %1.%2").arg(i, 4, 10, QChar('0')).arg(extension));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fail("cannot write " + file.fileName());
    }
    return folder;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work =
        workFolderArgument(argc, argv, temporary.path(),
                           "usage: build/bench/bench_importroad_bench [work folder] [files per kind]");
    const int files = argc > 2 ? std::atoi(argv[2]) : 200;
    const int few = std::max(1, files / 10);
    QDir().mkpath(work);
    qputenv("CARTFEEDER_HOME", QFile::encodeName(work));
    auto directory = std::make_unique<HVDirectory>();
    if (directory->OpenDefaultDirectory(false) ||
        !directory->SaveUsers({{HVDirectory::osLoginName(), {{1, 99999}}}}) ||
        directory->LoginTool("Cartfeeder3", "Software\\Bench", 2, "Cartfeeder", 0) != kLoginAllowed)
        fail("cannot set up the directory");
    gDirectory = std::move(directory);
    OpenAppLog(work + "/Logs/Cartfeeder", kCartfeederAppLogOptions);

    const QByteArray wave = sineWave(10.0);
    run("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=180", "-ac", "2", "-c:a",
                   "libmp3lame", "-b:a", "128k", work + "/take.mp3"});
    QFile mp3File(work + "/take.mp3");
    if (!mp3File.open(QIODevice::ReadOnly))
        fail("no MP3 made");
    const QByteArray mp3 = mp3File.readAll();

    const QString fewWaves = makeSources(work + "/Sources/FewWave", few, "wav", wave);
    const QString fewMp3s = makeSources(work + "/Sources/FewMp3", few, "mp3", mp3);
    importRound(work, "FewWave", fewWaves);
    importRound(work, "FewMp3", fewMp3s);
    const long fewPeak = peakKiB();
    std::printf("Peak memory after %d WAVE + %d MP3 files: %.1f MiB\n", few, few, fewPeak / 1024.0);

    const QString waves = makeSources(work + "/Sources/Wave", files, "wav", wave);
    const QString mp3s = makeSources(work + "/Sources/Mp3", files, "mp3", mp3);
    shell("sync");

    const double waveRoad = importRound(work, "Wave", waves);
    const double waveCopy = copyRound(work, "WaveCopy", waves);
    printRatio(qPrintable(QString("%1 WAVE of 10 s: road vs cp + sync").arg(files)), waveRoad, waveCopy,
               "within 3x");

    const double mp3Road = importRound(work, "Mp3", mp3s);
    const double mp3Copy = copyRound(work, "Mp3Copy", mp3s);
    const double mp3Decode = decodeRound(mp3s);
    printRatio(qPrintable(QString("%1 MP3 of 3 min: road vs cp + sync").arg(files)), mp3Road, mp3Copy, "-");
    printRatio(qPrintable(QString("%1 MP3 of 3 min: road vs ffmpeg decode + cp + sync").arg(files)), mp3Road,
               mp3Decode + mp3Copy, "within 1.5x");
    std::printf("Peak memory after %d WAVE + %d MP3 files: %.1f MiB (after %d of each: %.1f MiB)\n", files,
                files, peakKiB() / 1024.0, few, fewPeak / 1024.0);
    gDirectory.reset();
    return 0;
}
