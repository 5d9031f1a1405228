/*
 * Keeps one log state for the whole process and appends single lines to the file it names.
 * OpenAppLog comes first: it stores folder and options, from which MakeAppLogFileName builds the
 * name. WriteAppLog renews that name when the day changes, if the options ask for it, and then
 * appends. Flags in the state hold back repeated failure reports. The listing builds its names
 * with the same function as the writer, so it searches the folder and options set at that moment.
 */
#include "runtime/applog.h"

#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/systeminfo.h"
#include "platform/prompt.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"

namespace cf {

namespace {

struct AppLogState {
    QString folder;
    qint32 options = 0;
    // Stays 0 until the log is opened, which MakeAppLogFileName takes as a reason to read the
    // date.
    qint32 day = 0;
    qint16 sequence = 0;
    QString file;
    // A folder that cannot be written would otherwise report itself on every line.
    bool failureTraced = false;
    // Unlike failureTraced, this is not cleared by a successful line, so the box comes up once per
    // run.
    bool failureShown = false;
    std::function<void(const QString&)> notice;
};

AppLogState& state() {
    static AppLogState value;
    return value;
}

bool hasOption(qint32 option) {
    return (state().options & option) != 0;
}

qint32 today() {
    return DateTimeFunctions::Instance().NowRecord().Day;
}

QDate dateOfDay(qint32 day) {
    const DateTimeFunctions& dates = DateTimeFunctions::Instance();
    return dates.ToDate(dates.MakeRecord(day, 0)).date();
}

// The file name of a day; sequenceText stands where "-" and the sequence number go when that option is set.
QString fileNameFor(qint32 day, const QString& sequenceText) {
    // With every option set the parts follow in the order date, computer, number, as in
    // 2026-03-05-PC-001.log.
    QString name = state().folder + QLatin1Char('/') + dateOfDay(day).toString(QStringLiteral("yyyy-MM-dd"));
    if (hasOption(AppLogComputerName))
        name += QLatin1Char('-') + SystemInfo::Instance().ComputerName();
    if (hasOption(AppLogSequenceNumber))
        name += sequenceText;
    return name + QStringLiteral(".log");
}

void reportFailure(const QString& trace, const QString& message) {
    AppLogState& s = state();
    if (!s.failureTraced) {
        s.failureTraced = true;
        WriteDebug(trace, dbmNormal, hvNone);
    }
    if (!s.failureShown) {
        s.failureShown = true;
        showMessage(message, PromptIcon::Exclamation);
    }
}

// A line lost: said once until lines are written again, where it stops nothing.
void reportLostLine() {
    AppLogState& s = state();
    // The flag is shared with reportFailure: after a folder failure at opening, lost lines stay
    // quiet until one has been written.
    if (s.failureTraced)
        return;
    s.failureTraced = true;
    WriteDebug(QStringLiteral("AppLog: lines cannot be written to '") + s.file + QLatin1Char('\''), dbmNormal,
               hvNone);
    if (s.notice)
        s.notice(QStringLiteral("The Application Log File '") + s.file +
                 QStringLiteral("' could not be written!"));
}

} // namespace

bool OpenAppLog(const QString& folder, qint32 options) {
    if (folder.isEmpty())
        return false;
    AppLogState& s = state();
    s.folder = folder;
    if (!FileFunctions::Instance().CreateFolder(folder)) {
        reportFailure(QStringLiteral("AppLog: the folder '") + folder +
                          QStringLiteral("' could not be created"),
                      QStringLiteral("The Application Log folder could not be created in '") + folder +
                          QStringLiteral("'!"));
    }
    // A failed folder does not end the opening. The name is still made, so WriteAppLog can try to
    // create the folder again.
    s.options = options;
    s.day = today();
    MakeAppLogFileName();
    return true;
}

void MakeAppLogFileName() {
    AppLogState& s = state();
    // Without the daily option the day stays that of the opening, and a run past midnight keeps
    // its file.
    if (hasOption(AppLogNewFileEachDay) || s.day == 0) {
        const qint32 now = today();
        if (now != s.day) {
            s.sequence = 0;
            s.day = now;
        }
    }
    // With sequence numbers the loop stops at the first free name: if -001 and -002 exist, it
    // takes -003. Without them one pass is enough, and an existing file is continued.
    while (true) {
        ++s.sequence;
        s.file = fileNameFor(s.day, QLatin1Char('-') + QString::number(s.sequence).rightJustified(3, u'0'));
        if (!hasOption(AppLogSequenceNumber) || !FileFunctions::Instance().FileExists(s.file))
            break;
    }
}

void WriteAppLog(const QString& category, const QString& text) {
    AppLogState& s = state();
    if (s.file.isEmpty()) {
        showMessage(
            QStringLiteral("Internal problem writing to Application Log File, please contact Halvane"),
            PromptIcon::Exclamation);
        return;
    }
    // Line breaks inside the text become question marks, so one event stays one line.
    const QString line = OneLineText(category.isEmpty() ? text : category + QLatin1Char(':') + text);
    if (hasOption(AppLogNewFileEachDay) && today() != s.day)
        MakeAppLogFileName();
    WriteDebug(QStringLiteral("AppLog: ") + line, dbmNormal, hvNone);
    const GeneralFunctions& general = GeneralFunctions::Instance();
    // The folder may have been removed while the tool runs (a clean-up, a share remounted): made again.
    if (general.AppendLineToFile(s.file, true, line) ||
        (FileFunctions::Instance().CreateFolder(s.folder) && general.AppendLineToFile(s.file, true, line))) {
        s.failureTraced = false;
        return;
    }
    reportLostLine();
}

void SetAppLogNotice(std::function<void(const QString& message)> notice) {
    state().notice = std::move(notice);
}

QStringList ListAppLogFiles(double firstDay, double lastDay) {
    const GeneralFunctions& general = GeneralFunctions::Instance();
    const auto first = static_cast<qint32>(general.RoundHalfEven(firstDay));
    const auto last = static_cast<qint32>(general.RoundHalfEven(lastDay));
    const FileFunctions& helper = FileFunctions::Instance();
    // Only a sequence number makes the name a pattern; any other name is asked about as it is.
    const bool pattern = hasOption(AppLogSequenceNumber);
    QStringList files;
    for (qint32 day = first; day <= last; ++day) {
        // The three question marks stand for the padded number. With that option the list receives
        // this pattern, once per day that has a match.
        const QString name = fileNameFor(day, QStringLiteral("-???"));
        if ((pattern ? helper.FirstMatchLength(name) : helper.FileLength(name)) >= 0)
            files.append(name);
    }
    return files;
}

QString AppLogFile() {
    return state().file;
}

QString AppLogFolder() {
    return state().folder;
}

// This drops the notice too, so a test that needs one must set it again.
void ResetAppLogForTests() {
    state() = AppLogState{};
}

} // namespace cf
