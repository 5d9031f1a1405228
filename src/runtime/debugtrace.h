#pragma once

#include <QString>

// The debug trace and the problem report of the general module hvGeneral. Every subsystem writes its trace
// through WriteDebug; the configured level and folder are held by GeneralFunctions, the indentation here.

namespace cf {

// Debug levels, as the configured level and as the level of a message. Any other configured number filters
// the same way (a message is written when its level is not above it); -1 writes everything.
enum DebugLevel : qint32 {
    dbmOff = 0,
    dbmNormal = 5,
    dbmMax = 10,
};

// What a trace line does to the indentation shared by every caller.
enum IndentAction : qint32 {
    hvNone = 0,
    hvIndent = 1,      // one level deeper, after the line
    hvOutdent = 2,     // one level shallower (never below 0), before the line
    hvResetIndent = 3, // back to level 0, before the line
};

// Hands the application to the general library and sets the configured level, once, before any trace line:
// from "/DEBUG" on the program's command line, else from the registry value "DebugMode". A level that is
// already configured is kept.
void InitialiseDebugMode();
// The same with the command line given (the arguments only, in the form ProgramCommandLine gives).
void InitialiseDebugMode(const QString& commandLine);

// Writes one line to the day's trace file, or nothing when the level is filtered out. Never fails towards
// the caller: a line that cannot be written is lost.
void WriteDebug(const QString& text, qint32 level = dbmNormal, qint32 indentAction = hvNone);

// The program's memory counters in bytes: the resident set stands for the working set, and the private
// (anonymous) memory, resident or swapped out, for the pagefile usage, since that is the memory the system
// must back with RAM or swap. Both 0 when the counters cannot be read.
void GetProcessMemoryUsage(quint64& workingSet, quint64& pagefileUsage);

// The error a caller is handling when it reports a problem: its number and its own description.
struct HandledError {
    qint32 number = 0;
    QString description;
};

// Builds "There was a problem " + action, with the description of the error number (a system error
// number; 0 for none), traces it, shows it unless silent and returns it. A number without a standard text
// is described by the handled error when that carries the same number.
QString ReportError(const QString& action, qint32 errorNumber, bool silent, const HandledError& handled = {});
// Builds, traces, shows (unless silent) and returns the problem message for an action and a description.
QString ShowProblemMessage(const QString& action, const QString& description, bool silent);

// The trace's state lives for the run; each test starts from a fresh run with this.
void ResetDebugTraceForTests();

} // namespace cf
