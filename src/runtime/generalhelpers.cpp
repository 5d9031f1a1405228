/*
 * Collects helpers shared by other subsystems: reading command-line switches, walking folder
 * trees, cleaning text, writing INI values and recording the date of the update notes. The
 * arguments are joined back into one quoted string, which GetParameterValue can then search. The
 * folder walk fills a single listing handed down through its levels. Functions that trace with
 * hvIndent must trace hvOutdent on every way out, because the indentation is shared by all callers
 * of WriteDebug.
 */
#include "runtime/generalhelpers.h"

#include "platform/helpers/datetimefunctions.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/helpers/registryfunctions.h"
#include "platform/settings/folders.h"
#include "platform/textcodec.h"
#include "runtime/debugtrace.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace cf {

namespace {

QStringList programArguments() {
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    // Qt gives the arguments only once an application object exists. Before that they are read
    // from the process's own record, and a record that cannot be opened gives an empty list.
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray& argument : cmdline.readAll().split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    // Each argument ends with a zero byte, so the split leaves one empty piece at the end. Only
    // that piece is removed; a last argument that is itself empty survives.
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

// Puts back the quotes that the shell removed. For a switch they go around the value alone, so
// that GetParameterValue finds the quote right after the separator: /FILE=a b becomes /FILE="a b",
// while a plain a b becomes "a b".
QString asTyped(const QString& argument) {
    if (!argument.contains(' '))
        return argument;
    const qsizetype equals = argument.indexOf('=');
    if (argument.startsWith('/') && equals > 0)
        return argument.left(equals + 1) + '"' + argument.mid(equals + 1) + '"';
    return '"' + argument + '"';
}

// Windows-1252 code of each character that code page holds.
const QHash<QChar, char>& windows1252Codes() {
    static const QHash<QChar, char> codes = [] {
        QByteArray all(256, Qt::Uninitialized);
        for (int code = 0; code < 256; ++code)
            all[code] = static_cast<char>(code);
        // The table is the decoder turned round. This needs exactly one character per byte, since
        // the position in the decoded text serves as the code.
        const QString decoded = decodeWindows1252(all);
        QHash<QChar, char> table;
        for (int code = 0; code < 256; ++code)
            table.insert(decoded.at(code), static_cast<char>(code));
        return table;
    }();
    return codes;
}

// One level of GetFolderTree's walk, each level traced as its own nested start and finish.
void readFolderTree(QString path, QString filter, bool includeFolders, FolderTreeListing& tree,
                    const FolderRefusal& refusal) {
    WriteDebug("Started GetFolderTree: " + path + ", " + filter + ", " +
                   (includeFolders ? QStringLiteral("True") : QStringLiteral("False")),
               dbmNormal, hvIndent);
    if (path.isEmpty()) {
        WriteDebug(QStringLiteral("Exit : No Path"), dbmNormal, hvOutdent);
        return;
    }
    if (!path.endsWith('/'))
        path += '/';
    if (filter.isEmpty())
        filter = QStringLiteral("*.*");

    // Folders of thousands of files are listed at every check: the lines are made only when traced.
    const bool traced = GeneralFunctions::Instance().DebugMode() != dbmOff;
    FileFunctions::FolderListing listing = FileFunctions::Instance().ListFolder(path + filter);
    // The root folder keeps its single slash; cutting it would leave an empty name.
    const QString folder = path.size() > 1 ? path.chopped(1) : path;
    if (refusal) {
        // The refusal sees the finished listing before anything from it is added, so a refused
        // folder leaves only its entry in refused, and nothing below it is visited.
        if (QString why = refusal(folder, listing); !why.isEmpty()) {
            WriteDebug("Not entering the folder " + folder + " : " + why, dbmNormal, hvNone);
            tree.refused.push_back({folder, std::move(why)});
            WriteDebug(QStringLiteral("Finish GetFolderTree"), dbmNormal, hvOutdent);
            return;
        }
    }
    for (FileFunctions::FolderEntry& found : listing.entries) {
        if (traced)
            WriteDebug("Found File: " + found.name, dbmNormal, hvNone);
        // Links are not listed, so a folder here is a real one.
        const QString entry = path + found.name;
        // A folder's own path comes before the paths of its contents. Without includeFolders it is
        // left out of the list but still entered.
        if (!found.isFolder || includeFolders)
            tree.paths << entry;
        if (found.isFolder)
            readFolderTree(entry + '/', filter, includeFolders, tree, refusal);
    }
    for (const QString& link : listing.links)
        tree.links << path + link;
    for (FileFunctions::NonFileEntry& found : listing.nonFiles)
        tree.nonFiles.push_back({path + found.name, std::move(found.kind)});
    for (FileFunctions::RawFolderEntry& found : listing.undecodable) {
        // The name stays in bytes, because converting it to text could lose the way back to the
        // entry. Such a folder is recorded but not entered.
        const QByteArray entry = QFile::encodeName(path) + found.name;
        if (traced)
            WriteDebug("Found File: " + shownPath(found.name) + " (its name is not valid UTF-8)", dbmNormal,
                       hvNone);
        tree.undecodable.push_back({entry, found.isFolder});
    }
    // An error does not discard what was listed before it: those entries have already been added
    // above.
    if (!listing.error.isEmpty()) {
        WriteDebug("Couldn't read the folder " + folder + " : " + listing.error, dbmNormal, hvNone);
        tree.unreadable.push_back({folder, listing.error});
    }
    WriteDebug(QStringLiteral("Finish GetFolderTree"), dbmNormal, hvOutdent);
}

// Clears the caller's handle as well, so that it no longer refers to the closed search.
void closeFindHandle(long& handle) {
    FileFunctions::Instance().FindClose(handle);
    handle = 0;
}

} // namespace

QString ProgramCommandLine() {
    QStringList arguments = programArguments();
    // The first argument is the program itself, which is not part of what the user typed after it.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return CommandLineFromArguments(arguments);
}

QString CommandLineFromArguments(const QStringList& arguments) {
    QStringList typed;
    for (const QString& argument : arguments)
        typed << asTyped(argument);
    return typed.join(' ');
}

QString GetParameterValue(QString text, QString name, const QString& separator, bool /*postProcess*/,
                          const QString& terminator) {
    // Putting the terminator before both text and name lets a name match only at the start of a
    // word: with a space, /A is not found inside x/A=1. Names starting with < and the separator >
    // are searched as given.
    if (!name.startsWith('<') && separator != QLatin1String(">") && !terminator.isEmpty()) {
        if (!text.startsWith(terminator, Qt::CaseInsensitive))
            text.prepend(terminator);
        if (!name.startsWith(terminator, Qt::CaseInsensitive))
            name.prepend(terminator);
    }
    // The separator must follow the name, so a bare /DEBUG sought with = gives an empty string,
    // just like a missing switch.
    const qsizetype found = text.indexOf(name + separator, 0, Qt::CaseInsensitive);
    if (found < 0)
        return {};
    // The value starts right after the separator that followed the name; positions count from 1.
    const qsizetype valueIndex = found + name.size() + separator.size();
    // For "/DEBUG=MAX /X" with = and a space, the text gains a leading space, the name is found at
    // index 0 and the value index is 0 + 7 + 1 = 8. Extraction starts at position 9, the M, and
    // ends before the next space.
    const GeneralFunctions& general = GeneralFunctions::Instance();
    int position = 0;
    // Adding 2 turns the index into a position and steps over the opening quote. A quoted value
    // may therefore contain the terminator.
    if (valueIndex < text.size() && text.at(valueIndex) == '"')
        return general.ExtractField(text, static_cast<int>(valueIndex) + 2, QStringLiteral("\""), position);
    if (terminator.isEmpty())
        return text.mid(valueIndex);
    return general.ExtractField(text, static_cast<int>(valueIndex) + 1, terminator, position);
}

// Returns the paths alone. A caller that must know about links, unreadable folders or undecodable
// names needs ReadFolderTree.
QStringList GetFolderTree(QString path, QString filter, bool includeFolders) {
    return ReadFolderTree(std::move(path), std::move(filter), includeFolders).paths;
}

FolderTreeListing ReadFolderTree(QString path, QString filter, bool includeFolders,
                                 const FolderRefusal& refusal) {
    FolderTreeListing tree;
    readFolderTree(std::move(path), std::move(filter), includeFolders, tree, refusal);
    return tree;
}

void CloseFindHandle(long& handle) {
    closeFindHandle(handle);
}

// An empty replacement removes the characters outside the class, and a longer one lengthens the
// text.
QString FilterCharacters(const QString& text, qint32 charClass, const QString& replacement) {
    const GeneralFunctions& general = GeneralFunctions::Instance();
    QString filtered;
    filtered.reserve(text.size());
    for (const QChar character : text) {
        if (general.IsCharInClass(character, charClass))
            filtered += character;
        else
            filtered += replacement;
    }
    return filtered;
}

// Both limits belong to the range: target 10 with tolerance 0.5 accepts 9.5 and 10.5. A negative
// tolerance accepts nothing.
bool IsWithinTolerance(double value, double target, double tolerance) {
    return value <= target + tolerance && value >= target - tolerance;
}

// True means only that the file exists; the file itself is not changed.
bool ClearTemporaryFileAttribute(const QString& file) {
    WriteDebug("Start ClearTemporaryFileAttribute: " + file, dbmNormal, hvIndent);
    if (file.isEmpty()) {
        WriteDebug(QStringLiteral("Finish ClearTemporaryFileAttribute -  empty filename"), dbmNormal,
                   hvOutdent);
        return false;
    }
    if (!FileFunctions::Instance().FileExists(file)) {
        WriteDebug(QStringLiteral("Finish ClearTemporaryFileAttribute -  file does not exist"), dbmNormal,
                   hvOutdent);
        return false;
    }
    // No file here carries the temporary attribute of the family's home platform.
    WriteDebug(QStringLiteral("Nothing to do - T attribute is not set"), dbmNormal, hvNone);
    WriteDebug(QStringLiteral("Finish ClearTemporaryFileAttribute"), dbmNormal, hvOutdent);
    return true;
}

// Day 2 gives 1900-01-01. The text carries no time zone, so the caller decides which one the
// record is in.
QString FormatDateTimeXML(const DateTimeRecord& record) {
    // Day numbers count from 30 December 1899, as the date and time library counts them.
    const QDate date = QDate(1899, 12, 30).addDays(record.Day);
    return date.toString(QStringLiteral("yyyy-MM-dd")) + 'T' +
           DateTimeFunctions::Instance().FormatTime(record.Seconds, DateTimeFunctions::StyleClock);
}

// A value equal to the default is deleted instead of written, so the file holds only values that
// differ. Returns 1 on success and 0 on failure.
qint32 WriteINIString(const QString& section, const QString& key, const QString& value, const QString& file,
                      const QString& defaultValue, IniFile::Access access) {
    const bool done = value == defaultValue ? deletePrivateProfileKey(section, key, file, access)
                                            : writePrivateProfileString(section, key, value, file, access);
    return done ? 1 : 0;
}

// Applies the same rule to an IniFile the caller already holds.
qint32 WriteINIString(IniFile& file, const QString& section, const QString& key, const QString& value,
                      const QString& defaultValue) {
    const bool done =
        value == defaultValue ? file.removeKey(section, key) : file.writeString(section, key, value);
    return done ? 1 : 0;
}

QString GetUpdateInformationFile() {
    const QString folder = Folders::besideProgram() + '/';
    const QString ownNotes = folder + GeneralFunctions::Instance().App().EXEName + QStringLiteral(".rtf");
    if (FileFunctions::Instance().FileExists(ownNotes))
        return ownNotes;
    // The common notes are returned without checking that they exist, so callers must allow for a
    // missing file.
    return folder + QStringLiteral("Updates.rtf");
}

void SaveUpdateInformationFileDate(const QString& file, const QString& key) {
    if (!FileFunctions::Instance().FileExists(file))
        return;
    const DateTimeFunctions& dates = DateTimeFunctions::Instance();
    // The file time passes through a local record because the stored text is to be in UTC,
    // independent of the computer's time zone.
    const DateTimeRecord modified = dates.FromDate(FileFunctions::Instance().FileDateTime(file).LastModified);
    const DateTimeRecord local = dates.MakeRecordFromParts(modified.Day, modified.Seconds);
    RegistryFunctions::Instance().WriteString(RegistryFunctions::HKeyCurrentUser, key,
                                              QStringLiteral("UpdateInformationFileDateUTC"),
                                              FormatDateTimeXML(dates.ToUTC(local)), QString());
}

void MarkUpdateInformationRead(const QString& key) {
    SaveUpdateInformationFileDate(GetUpdateInformationFile(), key);
}

// The caller sets the size of bytes beforehand, and it is kept: with four bytes, "AB" is followed
// by two zero bytes, and with two bytes "ABC" loses its C. Characters outside Windows-1252 become
// question marks.
void StringToByteArray(QByteArray& bytes, const QString& text) {
    const QHash<QChar, char>& codes = windows1252Codes();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = i < text.size() ? codes.value(text.at(i), '?') : '\0';
}

// Tabs and line breaks count as control characters too. The replacement is one for one, so the
// length stays the same.
QString ReplaceControlCharacters(QString text) {
    for (QChar& character : text) {
        if (character.category() == QChar::Other_Control)
            character = '?';
    }
    return text;
}

QString ShownName(const QString& name) {
    constexpr qsizetype kScreenLine = 200;
    if (name.size() <= kScreenLine)
        return name;
    // One place is kept for the ellipsis: a name of 201 code units becomes 199 plus the ellipsis,
    // 200 in all.
    qsizetype cut = kScreenLine - 1;
    // Never half a character that takes two code units.
    if (name.at(cut - 1).isHighSurrogate())
        --cut;
    return name.left(cut) + QChar(0x2026);
}

QString OneLineText(const QString& text) {
    QString line = ReplaceControlCharacters(text);
    // The Unicode line and paragraph separators are not control characters, so the first pass
    // leaves them in place although they can break a line.
    for (QChar& character : line) {
        const auto category = character.category();
        if (category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            character = QLatin1Char('?');
    }
    return line;
}

} // namespace cf
