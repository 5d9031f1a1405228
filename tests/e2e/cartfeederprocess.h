#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

namespace cf::test {

// How long a wait for the program gives it by default. Generous: a wait ends as soon as the program has done
// what it waits for, and the program built with the sanitizers, on a machine that other builds load, takes
// many times as long as the release build on a quiet one.
inline constexpr std::chrono::milliseconds kProgramDeadline = std::chrono::seconds(60);

// One line of the debug trace as the e2e tests read it: the indentation level and the text.
struct TraceLine {
    int indent = 0;
    QString text;
};

// The real cartfeeder program, started headless on a CARTFEEDER_HOME of the test's, with the arguments as a
// station would pass them (each one argument, no shell).
class CartfeederProcess {
public:
    // launcher: a program and its arguments that start the real one, given as their last arguments (a
    // private mount namespace, say); empty to start it directly.
    CartfeederProcess(const QString& home, const QStringList& arguments, const QStringList& launcher = {});
    ~CartfeederProcess();
    CartfeederProcess(const CartfeederProcess&) = delete;
    CartfeederProcess& operator=(const CartfeederProcess&) = delete;

    bool started() const { return mStarted; }
    qint64 pid() const { return mProcess.processId(); }
    // Sends the signal to the program.
    void signal(int signalNumber);
    // Waits for the program to end; its exit code, or -1 when it did not end in time or crashed.
    int waitForExit(std::chrono::milliseconds deadline = kProgramDeadline);
    QString standardError();

private:
    QProcess mProcess;
    bool mStarted = false;
};

// The trace files of the home (normally one, the day's), read in order. memoryColumns: the level is 10 or
// more, so each line carries the two memory counters after the time.
QStringList traceFileLines(const QString& home);
QList<TraceLine> traceLines(const QString& home, bool memoryColumns = false);
QStringList traceTexts(const QString& home, bool memoryColumns = false);
// Waits until the trace holds count lines with the text (at the indentation, when one is given).
bool waitForTrace(const QString& home, const QString& text, int count = 1, int indent = -1,
                  std::chrono::milliseconds deadline = kProgramDeadline);
// The lines of the application logs under the home, in file order.
QStringList appLogLines(const QString& home);

// The program's own trace marks: InitialiseTool's last line, once the start-up has gone through.
inline const QString kStarted = QStringLiteral("Started InitialiseTool");
inline const QString kFinishedOK = QStringLiteral("Finished OK");

} // namespace cf::test
