#include "runtime/debugtrace.h"

#include "platform/clock.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/registryfunctions.h"
#include "platform/helpers/systeminfo.h"
#include "platform/prompt.h"
#include "runtime/generalhelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <cmath>
#include <system_error>

namespace cf {

namespace {

const QString kHalvaneKey = QStringLiteral("SOFTWARE\\Halvane");
// The platform of the system information that has the memory counters.
constexpr int kNtFamily = 2;

// The state of the trace for the whole run, shared by every caller so that the trace shows the nesting of
// procedures across all subsystems.
struct TraceState {
    qint32 indent = 0;
    bool pathTried = false;
    // A folder that cannot be created would otherwise bring up its box on every trace line.
    bool folderFailureShown = false;
};

TraceState& state() {
    static TraceState value;
    return value;
}

qint32 levelFromSwitch(const QString& value) {
    if (value == QLatin1String("MAX"))
        return dbmMax;
    if (value == QLatin1String("NORMAL") || value == QLatin1String("MEDIUM"))
        return dbmNormal;
    if (value == QLatin1String("NONE") || value == QLatin1String("OFF"))
        return dbmOff;
    // The bare switch, and any value it does not know, asks for everything.
    return dbmMax;
}

// The folder the trace goes to, with a trailing separator. A folder from the registry is kept for the run;
// the default is worked out on each call.
QString debugFolder() {
    GeneralFunctions& general = GeneralFunctions::Instance();
    QString folder = general.DebugPath();
    if (folder.isEmpty() && !state().pathTried) {
        state().pathTried = true;
        QString fromRegistry = RegistryFunctions::Instance().ReadString(RegistryFunctions::HKeyLocalMachine,
                                                                        kHalvaneKey, "DebugPath", QString());
        if (!fromRegistry.isEmpty()) {
            if (!fromRegistry.endsWith('/'))
                fromRegistry += '/';
            general.SetDebugPath(fromRegistry);
            folder = fromRegistry;
        }
    }
    if (folder.isEmpty()) {
        // The trace lies beside the Windows folder, in the root of the tool's data, as it lies on the
        // Windows folder's drive on the family's home platform.
        const FileFunctions& files = FileFunctions::Instance();
        folder = files.ParentFolder(files.SpecialFolder(FileFunctions::WindowsFolder)) +
                 QStringLiteral("/DebugFiles/");
    }
    return folder;
}

bool ensureFolder(const QString& folder) {
    if (FileFunctions::Instance().CreateFolder(folder))
        return true;
    if (!state().folderFailureShown) {
        state().folderFailureShown = true;
        showMessage("The Debug Files folder could not be created in '" + folder + "'!",
                    PromptIcon::Exclamation);
    }
    return false;
}

// "hh:nn:ss.hh": the hundredths are those of the same reading, rounded, and never shown as a whole second.
QString timeStamp(const QTime& time) {
    const int hundredths = std::min(99, static_cast<int>(std::lround(time.msec() / 10.0)));
    return time.toString(QStringLiteral("hh:mm:ss")) + '.' +
           QString::number(hundredths).rightJustified(2, '0');
}

QString memoryCounters() {
    quint64 workingSet = 0;
    quint64 pagefileUsage = 0;
    GetProcessMemoryUsage(workingSet, pagefileUsage);
    const GeneralFunctions& general = GeneralFunctions::Instance();
    return ' ' + general.PadText(QString::number(workingSet), 10, ' ') + ' ' +
           general.PadText(QString::number(pagefileUsage), 10, ' ');
}

void appendLine(const QString& file, const QString& line) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    out.write((line + QStringLiteral("\r\n")).toUtf8());
}

QString standardErrorText(qint32 number) {
    if (number <= 0)
        return {};
    const QString text = QString::fromStdString(std::generic_category().message(number)).trimmed();
    // The C library names numbers it does not know "Unknown error N": that is no standard text.
    return text.startsWith(QLatin1String("Unknown error")) ? QString() : text;
}

} // namespace

void InitialiseDebugMode() {
    InitialiseDebugMode(ProgramCommandLine());
}

void InitialiseDebugMode(const QString& commandLine) {
    GeneralFunctions& general = GeneralFunctions::Instance();
    if (const QCoreApplication* app = QCoreApplication::instance())
        general.SetApp(*app);
    if (general.DebugMode() != dbmOff)
        return;
    if (commandLine.contains(QLatin1String("/DEBUG"), Qt::CaseInsensitive)) {
        const QString value = GetParameterValue(commandLine.trimmed().toUpper(), QStringLiteral("/DEBUG"),
                                                QStringLiteral("="), false, QStringLiteral(" "));
        general.SetDebugMode(levelFromSwitch(value.toUpper()));
        return;
    }
    general.SetDebugMode(RegistryFunctions::Instance().ReadNumber(RegistryFunctions::HKeyLocalMachine,
                                                                  kHalvaneKey, "DebugMode", 0));
}

void WriteDebug(const QString& text, qint32 level, qint32 indentAction) {
    const qint32 configured = GeneralFunctions::Instance().DebugMode();
    if (configured == dbmOff)
        return;
    if (configured != -1) {
        if (level == -1)
            level = dbmNormal;
        if (level > configured)
            return;
    }

    TraceState& trace = state();
    if (indentAction == hvOutdent)
        trace.indent = std::max(0, trace.indent - 1);
    else if (indentAction == hvResetIndent)
        trace.indent = 0;

    const QString folder = debugFolder();
    if (!ensureFolder(folder))
        return;

    const QDateTime now = clock().now();
    const QString file = folder + GeneralFunctions::Instance().App().EXEName + QLatin1Char('.') +
                         now.date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    QString line = timeStamp(now.time());
    if (configured >= dbmMax && SystemInfo::Instance().OSVersion().PlatformId == kNtFamily)
        line += memoryCounters();
    line += QString(4 * trace.indent, ' ') + ' ' + ReplaceControlCharacters(text);
    appendLine(file, line);

    if (indentAction == hvIndent)
        ++trace.indent;
}

void GetProcessMemoryUsage(quint64& workingSet, quint64& pagefileUsage) {
    const ProcessMemory memory = SystemInfo::Instance().ProcessMemoryUsage();
    workingSet = memory.WorkingSet;
    pagefileUsage = memory.PagefileUsage;
}

QString ReportError(const QString& action, qint32 errorNumber, bool silent, const HandledError& handled) {
    QString description;
    if (errorNumber != 0) {
        description = standardErrorText(errorNumber);
        if (description.isEmpty() && handled.number == errorNumber)
            description = handled.description + " (" + QString::number(errorNumber) + ")";
    }
    return ShowProblemMessage(action, description, silent);
}

QString ShowProblemMessage(const QString& action, const QString& description, bool silent) {
    // The pointer shape is the window's business: the prompt service shows the box with the normal pointer.
    const QString trimmedAction = action.trimmed();
    const QString trimmedDescription = description.trimmed();
    QString message = "There was a problem " + trimmedAction;
    if (!trimmedDescription.isEmpty())
        message += " and the error's description was reported as : \n\n\"" + trimmedDescription + '"';
    WriteDebug(message, dbmNormal, hvNone);
    if (!silent)
        showMessage(message, PromptIcon::Exclamation);
    return message;
}

void ResetDebugTraceForTests() {
    state() = TraceState{};
}

} // namespace cf
