// Gaps in a cart browser's audition while imports keep the window's thread busy. A private PulseAudio with a
// null sink stands in for the sound card; parec records the sink's monitor, so what was heard is what was
// recorded. The cart browser plays a steady tone; once it plays, the window's thread imports a long WAVE file
// into the store again and again for a few seconds, as a check would, letting waiting events run between
// files. Any stretch of silence inside the tone is a gap the listener heard. A gap delays the rest of the
// tone rather than dropping it, so the tone also lasts longer than it should. The monitor records only once
// the sink runs, which takes the tone's first tenth of a second or so away from every recording alike. Run:
// build/bench/bench_audition_bench [work folder] [seconds of each imported file]  (default: a temporary
// folder, 180). Needs the pulseaudio and parec programs (Debian packages pulseaudio, pulseaudio-utils).

#include "benchsupport.h"
#include "dialogs/audiobrowser.h"
#include "dialogs/cartbrowser.h"
#include "platform/store/trackvaultstore.h"
#include "platform/ui/multimediasound.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace cf;
using cf::bench::workFolderArgument;

namespace {

constexpr int kRate = 44100;
constexpr double kToneSeconds = 12.0;
constexpr double kToneAmplitude = 0.5;
// How long the imports keep the window's thread busy, from a second after the tone began.
constexpr double kBusySeconds = 6.0;
// Quieter than this, within the tone, is silence; a 440 Hz sine at half scale passes through it for less
// than a sample at each zero crossing.
constexpr int kSilence = 32767 / 50;
// The shortest run of silence counted as a gap.
constexpr int kGapFrames = kRate / 200;
const QString kSink = QStringLiteral("cartfeeder_bench");

// The programs started, ended on a failure too, so that none outlives the benchmark.
std::vector<QProcess*> gStarted;

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    for (QProcess* process : gStarted)
        process->kill();
    std::exit(1);
}

// A 16-bit stereo WAVE of a sine at 440 Hz.
QByteArray toneWave(double seconds, double amplitude) {
    const int frames = static_cast<int>(seconds * kRate);
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(2, fmt.data() + 2);
    qToLittleEndian<quint32>(kRate, fmt.data() + 4);
    qToLittleEndian<quint32>(kRate * 4, fmt.data() + 8);
    qToLittleEndian<quint16>(4, fmt.data() + 12);
    qToLittleEndian<quint16>(16, fmt.data() + 14);
    QByteArray data(qsizetype(frames) * 4, '\0');
    for (int i = 0; i < frames; ++i) {
        const auto sample = static_cast<qint16>(32767 * amplitude * std::sin(2 * M_PI * 440.0 * i / kRate));
        qToLittleEndian<qint16>(sample, data.data() + 4 * i);
        qToLittleEndian<qint16>(sample, data.data() + 4 * i + 2);
    }
    const auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(body.size()), size.data());
        return QByteArray(id, 4) + size + body;
    };
    const QByteArray body = QByteArray("WAVE") + chunk("fmt ", fmt) + chunk("data", data);
    return chunk("RIFF", body);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail("cannot write " + path);
}

// Runs the event loop until the condition holds; false when `ms` passed first.
bool waitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void finishProcess(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// A PulseAudio of the benchmark's own, everything it keeps in the work folder.
void startSoundServer(QProcess& server, const QString& folder, const QString& socket) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PULSE_SERVER"));
    for (const char* variable :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"}) {
        const QString place = folder + QLatin1Char('/') + QString::fromLatin1(variable).toLower();
        QDir().mkpath(place);
        QFile::setPermissions(place, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(variable), place);
    }
    server.setProcessEnvironment(environment);
    gStarted.push_back(&server);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
         QStringLiteral("--load=module-null-sink sink_name=%1 rate=%2").arg(kSink).arg(kRate),
         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socket)});
    const bool up = waitFor(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(100);
        },
        20000);
    if (!up)
        fail("the pulseaudio program did not start");
}

struct Gaps {
    int count = 0;
    double totalSeconds = 0;
    double longestSeconds = 0;
    double toneSeconds = 0;
};

// The silences inside the tone of a recording (16-bit stereo), from its first loud frame to its last.
Gaps gapsIn(const QByteArray& pcm) {
    const qsizetype frames = pcm.size() / 4;
    const auto loud = [&pcm](qsizetype frame) {
        return std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + 4 * frame))) > kSilence;
    };
    qsizetype first = 0;
    while (first < frames && !loud(first))
        ++first;
    qsizetype last = frames - 1;
    while (last > first && !loud(last))
        --last;
    Gaps gaps;
    if (first >= frames)
        return gaps;
    gaps.toneSeconds = double(last - first + 1) / kRate;
    qsizetype quiet = 0;
    for (qsizetype frame = first; frame <= last + 1; ++frame) {
        if (frame <= last && !loud(frame)) {
            ++quiet;
            continue;
        }
        if (quiet >= kGapFrames) {
            ++gaps.count;
            gaps.totalSeconds += double(quiet) / kRate;
            gaps.longestSeconds = std::max(gaps.longestSeconds, double(quiet) / kRate);
        }
        quiet = 0;
    }
    return gaps;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir temporary;
    const QString work = workFolderArgument(argc, argv, temporary.path(),
                                            "bench_audition_bench [work folder] [seconds of each imported "
                                            "file]  (default: a temporary folder, 180)");
    if (work.isEmpty())
        fail("the work folder must be named");
    const double importSeconds = argc > 2 ? std::atof(argv[2]) : 180.0;
    QDir().mkpath(work);
    const QString socket = work + QStringLiteral("/native");
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
    qputenv("CARTFEEDER_HOME", QFile::encodeName(work + QStringLiteral("/home")));
    QApplication app(argc, argv);

    QProcess server;
    startSoundServer(server, work, socket);
    writeBytes(work + QStringLiteral("/tone.wav"), toneWave(kToneSeconds, kToneAmplitude));
    writeBytes(work + QStringLiteral("/traffic.wav"), toneWave(importSeconds, 0.25));
    TrackvaultStore::Options options;
    options.maxCart = 99;
    TrackvaultStore store(work + QStringLiteral("/store"), std::move(options));
    if (!store.ImportAudioFile(0, QStringLiteral("1"), work + QStringLiteral("/tone.wav"), 0, -1))
        fail("cannot import the tone");

    MultimediaSoundOutput sound;
    setSoundOutput(&sound);
    std::vector<double> importTimes;
    {
        frmAudioBrowser window(&store, nullptr);
        window.show();
        window.setHDReference(QStringLiteral("1"));
        QProcess recorder;
        gStarted.push_back(&recorder);
        recorder.setStandardOutputFile(work + QStringLiteral("/heard.raw"));
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=%1.monitor").arg(kSink), QStringLiteral("--format=s16le"),
                        QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=2"),
                        QStringLiteral("--raw")});
        if (!recorder.waitForStarted(10000))
            fail("the parec program did not start");
        waitFor([] { return false; }, 500);

        window.ctlBrowser->Play();
        if (!waitFor([&window] { return window.ctlBrowser->Playing(); }, 10000))
            fail("the tone did not start: " + window.ctlBrowser->playStatus()->text());
        waitFor([] { return false; }, 1000);
        const bench::Clock::time_point busy = bench::Clock::now();
        for (int cart = 2; bench::secondsSince(busy) < kBusySeconds; cart = cart % 98 + 2) {
            const bench::Clock::time_point start = bench::Clock::now();
            if (!store.ImportAudioFile(0, QString::number(cart), work + QStringLiteral("/traffic.wav"), 0,
                                       50))
                fail("cannot import the traffic");
            importTimes.push_back(bench::secondsSince(start));
            QCoreApplication::processEvents();
        }
        if (!waitFor([&window] { return !window.ctlBrowser->Playing(); }, 60000))
            fail("the tone did not end");
        waitFor([] { return false; }, 500);
        finishProcess(recorder);
        gStarted.pop_back();
    }
    setSoundOutput(nullptr);
    finishProcess(server);

    QFile heard(work + QStringLiteral("/heard.raw"));
    if (!heard.open(QIODevice::ReadOnly))
        fail("nothing was recorded");
    const Gaps gaps = gapsIn(heard.readAll());
    std::sort(importTimes.begin(), importTimes.end());
    std::printf("imports on the window's thread: %zu in %.1f s, each %.3f s to %.3f s (median %.3f s)\n",
                importTimes.size(), kBusySeconds, importTimes.empty() ? 0 : importTimes.front(),
                importTimes.empty() ? 0 : importTimes.back(),
                importTimes.empty() ? 0 : importTimes[importTimes.size() / 2]);
    std::printf(
        "tone recorded for %.3f s of %.3f s; gaps of at least %d ms: %d, %.3f s in all, the longest %.3f s\n",
        gaps.toneSeconds, kToneSeconds, 1000 * kGapFrames / kRate, gaps.count, gaps.totalSeconds,
        gaps.longestSeconds);
    return 0;
}
