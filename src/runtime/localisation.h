#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The localisation module LocalisationFN: the system locale's values and the translated texts of the
// language files beside the program.
//
// A language file is tab-separated text: line 1 holds the language titles in columns 1 to k (column 0 is
// ignored), and every other line whose column 0 begins with a whole number above 0 holds that text id and
// the texts of the k languages. Files are read as UTF-8, else as Windows-1252.

namespace cf {

// The system default locale, read by each InitialiseLocalisation.
extern qint32 gCountryCode;        // the country's international dialling code
extern QString gCountryName;       // in English
extern QString gNativeCountryName; // in its own language
extern QString gSysCodePage;       // the default ANSI code page as decimal text
extern qint16 gSysCharSet;         // the font character set of that code page

struct LanguageEntry {
    QString Name;      // the column title in the file
    qint16 ID = 1;     // the language number, at least 1
    QString FileName;  // the path of the file it came from
    QStringList Texts; // indexed by text id from 0; ids the file does not give are empty
};

// The highest text id taken from a file. Texts are kept in a table indexed by id, so a line with an
// absurd id must not make the table absurdly large; lines above it are passed over.
constexpr qint32 kHighestTextId = 32767;

// Reads the locale; with load also reads the language files (once per run) and chooses language 44 when
// present, else 1.
void InitialiseLocalisation(bool load);
// The font character set of a Windows code page given as text; 0 (western) for any code page not known.
qint16 CodePageToCharSet(const QString& codePage);
// The text up to, not including, its first NUL character.
QString TrimNull(const QString& text);
// Finds and reads the language files once: lang-*.txt in "Languages" beside the program, else lang-*.txt
// beside the program, else the single file language.txt there. Then chooses the requested language.
void LoadLanguageFiles();
// Chooses the language: the one with the ID, else 1 when 44 was asked for, else 44.
void SelectLanguage(qint32 id);
// The index (from 1) of the first loaded language with the ID; 0 when none.
qint16 FindLanguageIndex(qint32 id);

// The loaded languages in the order read; element 0 is the language of index 1.
const QList<LanguageEntry>& Languages();
// The requested language number.
qint32 LanguageID();
// The index (from 1) of the chosen language; 0 for none.
qint16 LanguageIndex();
bool LanguagesLoaded();

// The tables are read once per run; each test starts from a fresh run with this.
void ResetLocalisationForTests();

} // namespace cf
