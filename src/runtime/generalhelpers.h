#pragma once

#include "platform/helpers/datetimerecord.h"
#include "platform/helpers/filefunctions.h"
#include "platform/settings/inifile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <iterator>
#include <vector>

// The general helpers of the module hvGeneral: command-line values, the folder walk, small text and number
// tests, the settings-file key writer and the update-information mark. Each is a free function without state.
// The two helpers that work on widgets are in ui/widgethelpers.h.

namespace cf {

// The program's arguments as one command line, blank-separated, in the form a station types it: an
// argument that holds a blank gets its value after "=" (or, without "=", the whole argument) in double
// quotes, so that /Profile="Studio A" reads back as typed after the shell has removed the quotes.
QString ProgramCommandLine();
// The same for the arguments given (without the program's own name).
QString CommandLineFromArguments(const QStringList& arguments);

// The value that follows name + separator in text, or empty when the name does not occur. With a terminator
// (and a name not starting with "<" and a separator other than ">"), the name only counts at the start of the
// text or right after a terminator. The value runs up to the next terminator or the end; a value that starts
// with a double quote runs to the closing quote (or the end), without the quotes. Names match regardless of
// case. No caller asks for post-processing, so the value comes back as found either way.
QString GetParameterValue(QString text, QString name, const QString& separator = QStringLiteral("="),
                          bool postProcess = false, const QString& terminator = QStringLiteral(" "));

// The full paths below path that match filter (Windows wildcards; empty means "*.*"), depth first and, within
// a folder, sorted regardless of case. A folder that matches is entered, and listed itself only with
// includeFolders. Symbolic links are passed over: a watched tree never reaches outside itself through one.
// Entries whose names are not valid UTF-8 are left out (ReadFolderTree gives them).
QStringList GetFolderTree(QString path, QString filter, bool includeFolders);

// What a walk of a folder tree found beside the paths GetFolderTree gives.
struct FolderTreeListing {
    // Entries whose names are not valid UTF-8, by their paths as the file system holds them. A folder among
    // them is not entered: nothing below it has a path as text.
    struct RawEntry {
        QByteArray path;
        bool isFolder = false;
    };
    // A folder that could not be listed, or only in part (its path without a closing '/').
    struct Unreadable {
        QString folder;
        QString error;
    };

    // An entry that is no file, folder or link (a named pipe, a socket, a device), by path: never opened.
    struct NonFile {
        QString path;
        QString kind;
    };
    // A folder the walk was told not to enter (its path without a closing '/'), and why.
    struct Refused {
        QString folder;
        QString why;
    };

    QStringList paths;
    std::vector<RawEntry> undecodable;
    std::vector<Unreadable> unreadable;
    // Symbolic links met by the walk, by path: never followed, so that a walk stays inside its folder.
    QStringList links;
    std::vector<NonFile> nonFiles;
    std::vector<Refused> refused;
};
// Says why a folder the walk has just listed (the root too) must not be entered; empty to enter it. Nothing
// listed in or below a refused folder is given.
using FolderRefusal =
    std::function<QString(const QString& folder, const FileFunctions::FolderListing& listing)>;
// The walk of GetFolderTree (with the same trace), and what it could not give as paths.
FolderTreeListing ReadFolderTree(QString path, QString filter, bool includeFolders,
                                 const FolderRefusal& refusal = {});
// Ends a search of FileFunctions::FindFirst and sets the handle to 0.
void CloseFindHandle(long& handle);

// Each character of text that is in the class is kept; every other character becomes replacement (an
// empty replacement removes it). Class 1 is the decimal digits.
QString FilterCharacters(const QString& text, qint32 charClass, const QString& replacement);

// True when value lies within target +/- tolerance, both bounds included.
bool IsWithinTolerance(double value, double target, double tolerance);

// Files on this platform carry no temporary attribute, so an existing file always answers True ("nothing to
// do"); an empty name or a missing file answers False. Traced as the importer expects.
bool ClearTemporaryFileAttribute(const QString& file);

// "YYYY-MM-DD" + "T" + the record's time of day as the clock-style time text.
QString FormatDateTimeXML(const DateTimeRecord& record);

// Writes key=value into section of the settings file, or removes the key when value equals defaultValue
// (case counts), so the file holds only what differs from the defaults. Non-zero when done.
qint32 WriteINIString(const QString& section, const QString& key, const QString& value, const QString& file,
                      const QString& defaultValue, IniFile::Access access = IniFile::Access::Shared);
// The same rule on a file already open, for many keys in a row; the caller saves it. Non-zero when done.
qint32 WriteINIString(IniFile& file, const QString& section, const QString& key, const QString& value,
                      const QString& defaultValue);

// The update-information file beside the program: <program>.rtf when present, else Updates.rtf.
QString GetUpdateInformationFile();
// Marks under the current-user key the universal time of the file's last change as
// "UpdateInformationFileDateUTC"; nothing when the file is missing.
void SaveUpdateInformationFileDate(const QString& file, const QString& key);
void MarkUpdateInformationRead(const QString& key);

// Fills every byte of bytes with the Windows-1252 code of the text's character at the same place ("?" for a
// character that code page lacks) and 0 past the end of the text; a longer text is cut.
void StringToByteArray(QByteArray& bytes, const QString& text);

// Control characters become "?", so that a text from outside (a file name, a message) stays one line.
QString ReplaceControlCharacters(QString text);
// The same, and also the Unicode line and paragraph separators that item views and editors break lines at: a
// name from outside can then never add a line of its own to a log, the trace or a history.
QString OneLineText(const QString& text);

// A name as a list, a caption or a status line shows it: one longer than a screen line (a pasted file, a
// damaged settings file) is cut there with an ellipsis, so that showing it never takes long. The name itself
// is kept whole wherever it is stored.
QString ShownName(const QString& name);

template <typename Array>
bool IsArrayEmpty(const Array& array) {
    return std::empty(array);
}

} // namespace cf
