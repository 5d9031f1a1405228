#pragma once

#include "platform/helpers/instancelock.h"

#include <QString>
#include <memory>

class QCoreApplication;

namespace cf {

// What the general library knows of the running program.
struct ApplicationInfo {
    QString Title;   // the program's name as shown to the user
    QString Path;    // the folder of the executable, without a trailing '/'
    QString EXEName; // the executable's file name without extension
};

// The family's general helper library: one shared instance, created on first use, used from the
// user-interface thread. Text positions are counted from 1, as the callers count them.
class GeneralFunctions {
public:
    static GeneralFunctions& Instance();

    // The configured debug level; 0 until set.
    int DebugMode() const { return mDebugMode; }
    void SetDebugMode(int level) { mDebugMode = level; }
    // The debug folder; empty until set.
    QString DebugPath() const { return mDebugPath; }
    void SetDebugPath(const QString& folder) { mDebugPath = folder; }

    // Until an application is handed over, the name and folder come from the executable itself.
    const ApplicationInfo& App() const { return mApp; }
    void SetApp(const QCoreApplication& app);

    QString CommandLine() const { return mCommandLine; }
    void SetCommandLine(const QString& text) { mCommandLine = text; }

    // True when another copy of the program runs. The first call that finds no other copy takes the lock
    // (a flock on a file in the common data folder) and holds it until the program ends; the kernel drops it
    // when the process dies, so a crash never leaves a stale lock.
    bool IsAlreadyRunning();
    // The lock file used by IsAlreadyRunning.
    QString InstanceLockFile() const;

    // Notes the step under way, for a later look at where the program was.
    void TraceStep(const QString& step) { mLastStep = step; }
    QString LastStep() const { return mLastStep; }

    // Appends the text as one line (UTF-8, '\n' ended) to the file, creating the file. With stamp, the line
    // starts with the local date and time "yyyy-MM-dd hh:mm:ss" and a blank. Control characters become '?' so
    // that one call always makes exactly one line. False when the line could not be written.
    bool AppendLineToFile(const QString& file, bool stamp, const QString& text) const;

    // The text from start up to, not including, the next delimiter at or after start, or to the end when none
    // follows. position receives the delimiter's position, or 0 when none was found. An empty delimiter is
    // found at start itself. ignoreCase: the delimiter is matched regardless of case. toEndWhenMissing: False
    // gives an empty field when no delimiter follows.
    QString ExtractField(const QString& text, int start, const QString& delimiter, int& position,
                         bool ignoreCase = true, bool toEndWhenMissing = true) const;
    QString ExtractField(const QString& text, int start, const QString& delimiter) const;

    // Puts key + separator + value among the delimiter-separated pairs of parameters: replaces the value of a
    // pair with that key (matched regardless of case) or appends the pair. quoteWhenNeeded: a value holding
    // the delimiter is written in double quotes, so that a reader of quoted values takes it whole.
    void SetParameter(QString& parameters, const QString& key, const QString& value, const QString& separator,
                      bool quoteWhenNeeded, const QString& delimiter) const;

    // Character classes of IsCharInClass and FilterKey.
    enum CharClass { ClassDigits = 1 };
    bool IsCharInClass(QChar character, int charClass) const;
    // The key code to keep, or 0 to swallow it. Control codes (below 32: backspace, tab, enter, the clipboard
    // keys) are always kept so that editing still works.
    int FilterKey(int keyCode, int charClass) const;

    // The text padded on the left (numbers line up) to width characters; longer texts stay as they are.
    QString PadText(const QString& text, int width, QChar padCharacter = QLatin1Char(' ')) const;

    qint32 Max(qint32 first, qint32 second) const { return first > second ? first : second; }
    // The value bounded to least .. greatest. When least exceeds greatest, least wins; NaN gives least.
    double Clamp(double value, double least, double greatest) const;
    qint32 ClampLong(qint32 value, qint32 least, qint32 greatest) const;

    // "hh:mm:ss.hh" (fields from the right; fewer fields are fine) to seconds; expectedLength is accepted for
    // the callers and not needed.
    double TimeTextToSeconds(const QString& text, int expectedLength = 11) const;
    // A time value for DateTimeFunctions::FormatTime: seconds.
    double BuildTime(double hours, double minutes, double seconds) const {
        return hours * 3600.0 + minutes * 60.0 + seconds;
    }

    // Colours are OLE colour values: a plain colour packs red in the low byte (0x00BBGGRR); &H80000000 plus
    // an index is a system colour. The plain colour of a system colour comes from a fixed palette of the
    // usual desktop defaults; a plain colour is returned as it is (its top byte cleared).
    quint32 OleColourToRGB(quint32 colour) const;
    void SplitRGB(quint32 colour, int& red, int& green, int& blue) const;
    int RedOf(quint32 colour) const { return static_cast<int>(colour & 0xFF); }
    int GreenOf(quint32 colour) const { return static_cast<int>((colour >> 8) & 0xFF); }
    int BlueOf(quint32 colour) const { return static_cast<int>((colour >> 16) & 0xFF); }
    quint32 RGB(int red, int green, int blue) const;

    // A reversible scramble that keeps a text printable and free of blanks at its ends, so that it survives a
    // settings file. Applying it twice with the same key gives the text back. It hides a text from a casual
    // look only; it is no protection.
    QString ScrambleText(const QString& text, int key = -1) const;

    // The number at the start of a text, read as Visual Basic's Val does: blanks, tabs and line ends anywhere
    // are skipped, a point is the decimal separator, an exponent may follow, and reading stops at the first
    // character that cannot continue the number; 0 when the text does not begin with a number.
    double Val(const QString& text) const;
    // Rounded to the given decimal places, a half going to the even neighbour ("banker's rounding"). A value
    // that is a half in its decimal writing counts as a half even when binary cannot hold it exactly.
    double RoundHalfEven(double value, int places = 0) const;

    GeneralFunctions(const GeneralFunctions&) = delete;
    GeneralFunctions& operator=(const GeneralFunctions&) = delete;

private:
    GeneralFunctions();

    int mDebugMode = 0;
    QString mDebugPath;
    ApplicationInfo mApp;
    QString mCommandLine;
    QString mLastStep;
    std::unique_ptr<InstanceLock> mInstanceLock;
};

} // namespace cf
