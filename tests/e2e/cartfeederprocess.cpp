/*
 * Runs the real program as a child process and reads back the files it leaves on disk. The
 * constructor starts the child, the signal and exit calls steer it, and the destructor kills
 * whatever still runs. The reading functions share no state with the process: they take only the
 * home folder and read its files afresh at each call, so they work both while the program runs and
 * after it has ended. Trace lines go from raw lines to parsed ones to bare texts, and waitForTrace
 * polls the parsed ones.
 */
#include "cartfeederprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <csignal>

namespace cf::test {

namespace {

constexpr int kPollMs = 20;

// A file that cannot be opened reads as empty, so a wait may begin before the program has made its
// files.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

CartfeederProcess::CartfeederProcess(const QString& home, const QStringList& arguments,
                                     const QStringList& launcher) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CARTFEEDER_HOME"), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    mProcess.setProcessEnvironment(environment);
    mProcess.setWorkingDirectory(home);
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    const QString binary = qEnvironmentVariable("CARTFEEDER_BINARY");
    if (launcher.isEmpty())
        mProcess.start(binary, arguments);
    else
        mProcess.start(launcher.first(), launcher.mid(1) + QStringList{binary} + arguments);
    // A failed start does not throw; the caller has to ask started().
    mStarted = mProcess.waitForStarted(5000);
}

CartfeederProcess::~CartfeederProcess() {
    if (mProcess.state() != QProcess::NotRunning) {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
}

void CartfeederProcess::signal(int signalNumber) {
    // Without a running child processId() is 0, and kill() with 0 would signal the test's own
    // process group.
    if (mProcess.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(mProcess.processId()), signalNumber);
}

int CartfeederProcess::waitForExit(std::chrono::milliseconds deadline) {
    // waitForFinished() also answers false for a process that had already ended, so only the state
    // tells a timeout apart.
    if (!mProcess.waitForFinished(static_cast<int>(deadline.count())) &&
        mProcess.state() != QProcess::NotRunning)
        return -1;
    return mProcess.exitStatus() == QProcess::NormalExit ? mProcess.exitCode() : -1;
}

QString CartfeederProcess::standardError() {
    // Reading drains the channel: a second call gives only what came since the first.
    return QString::fromUtf8(mProcess.readAllStandardError());
}

QStringList traceFileLines(const QString& home) {
    QDir folder(home + QStringLiteral("/DebugFiles"));
    QStringList lines;
    for (const QString& name :
         folder.entryList({QStringLiteral("cartfeeder*.log")}, QDir::Files, QDir::Name)) {
        QString text = QString::fromUtf8(readAll(folder.filePath(name)));
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines << line;
    }
    return lines;
}

QList<TraceLine> traceLines(const QString& home, bool memoryColumns) {
    // "hh:mm:ss.hh", the counters at level 10, then four blanks per level and one blank before the text.
    static const QRegularExpression plain(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d((?:    )*) (.*)$)"));
    static const QRegularExpression counted(
        QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d [ \d]{10} [ \d]{10}((?:    )*) (.*)$)"));
    QList<TraceLine> parsed;
    for (const QString& line : traceFileLines(home)) {
        // Nine blanks after the time make two levels: the group takes eight, 8 / 4 = 2, and the
        // ninth separates the text. A line of another form is kept whole at level -1.
        const QRegularExpressionMatch match = (memoryColumns ? counted : plain).match(line);
        if (match.hasMatch())
            parsed.append({static_cast<int>(match.capturedLength(1) / 4), match.captured(2)});
        else
            parsed.append({-1, line});
    }
    return parsed;
}

QStringList traceTexts(const QString& home, bool memoryColumns) {
    QStringList texts;
    for (const TraceLine& line : traceLines(home, memoryColumns))
        texts << line.text;
    return texts;
}

bool waitForTrace(const QString& home, const QString& text, int count, int indent,
                  std::chrono::milliseconds deadline) {
    QElapsedTimer timer;
    timer.start();
    // Each pass counts over the whole trace, older lines included, so a caller waiting for new
    // ones must add those already there. The trace is looked at once even with a deadline of zero.
    while (true) {
        int found = 0;
        for (const TraceLine& line : traceLines(home)) {
            if (line.text == text && (indent < 0 || line.indent == indent))
                ++found;
        }
        if (found >= count)
            return true;
        if (timer.elapsed() > deadline.count())
            return false;
        QThread::msleep(kPollMs);
    }
}

QStringList appLogLines(const QString& home) {
    QStringList files;
    QDirIterator it(home, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/Logs/Cartfeeder/")))
            files << path;
    }
    // The iterator promises no order, so the paths are sorted to give the same lines at each call.
    files.sort();
    QStringList lines;
    for (const QString& file : files) {
        const QString text = QString::fromUtf8(readAll(file));
        for (const QString& line :
             text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts))
            lines << line;
    }
    return lines;
}

} // namespace cf::test
