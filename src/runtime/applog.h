#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The application log: the lasting record of what the importer did, one text file per day (by default) in a
// folder of the cart store's data area, one line per log event. The importer's AddToLog is its one writer.
// Its state lives for the run, like the debug trace's.

namespace cf {

// Option bits of OpenAppLog.
enum AppLogOption : qint32 {
    AppLogSequenceNumber = 1, // "-" and a three-digit number, the first whose file does not exist yet
    AppLogNewFileEachDay = 2, // the first line of a later day starts that day's file
    AppLogComputerName = 4,   // "-" and the computer's name
};

// The options the Cartfeeder opens its log with: a file per day, named after the computer.
inline constexpr qint32 kCartfeederAppLogOptions = AppLogNewFileEachDay | AppLogComputerName;

// Opens the log in folder (created with its parents); False, and nothing changes, for an empty folder. A
// folder that cannot be created is reported once (trace, and one message per run); lines are then lost.
bool OpenAppLog(const QString& folder, qint32 options);
// Makes the current file's name for today (also on a day roll-over).
void MakeAppLogFileName();
// Appends "category:text" (or the text alone without a category) as one line to the current day's file.
// Before the log is opened it shows the internal-problem message instead. A folder that has gone is made
// again. A line that still cannot be written is traced and handed to the notice once, until a line succeeds
// again: lines are written from inside the checks, which must never wait for anyone.
void WriteAppLog(const QString& category, const QString& text);
// Where a line that could not be written is told without stopping anything (the main window's status line);
// none by default.
void SetAppLogNotice(std::function<void(const QString& message)> notice);
// The existing log files of the days firstDay to lastDay (OLE date numbers, rounded to whole days), oldest
// first.
QStringList ListAppLogFiles(double firstDay, double lastDay);

// The current log file; empty until the log is opened.
QString AppLogFile();
// The folder given to OpenAppLog.
QString AppLogFolder();

// The log's state lives for the run; each test starts from a fresh run with this.
void ResetAppLogForTests();

} // namespace cf
