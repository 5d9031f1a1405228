#include "runtime/localisation.h"

#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/localeinfo.h"
#include "platform/settings/folders.h"
#include "platform/textcodec.h"
#include "runtime/generalhelpers.h"

#include <QFile>
#include <QRegularExpression>
#include <optional>

namespace cf {

qint32 gCountryCode = 0;
QString gCountryName;
QString gNativeCountryName;
QString gSysCodePage;
qint16 gSysCharSet = 0;

namespace {

constexpr qint32 kDefaultLanguage = 44;
constexpr qint32 kFallbackLanguage = 1;
constexpr qint32 kHighestLanguageId = 32767;

struct LocalisationState {
    QList<LanguageEntry> languages; // mLanguages, element 0 holding index 1
    qint32 languageId = kDefaultLanguage;
    bool languagesLoaded = false;
    qint16 languageIndex = 0;
};

LocalisationState& state() {
    static LocalisationState value;
    return value;
}

// Where the language files were found, and how their languages get their numbers.
struct LanguageFiles {
    QStringList paths;
    bool singleFile = false;
};

QStringList matchingFiles(const QString& folder, const QString& mask) {
    FileFunctions& files = FileFunctions::Instance();
    QStringList found;
    long handle = 0;
    for (QString name = files.FindFirst(folder + QLatin1Char('/') + mask, 0, handle); !name.isEmpty();
         name = files.FindNext(handle))
        found << folder + QLatin1Char('/') + name;
    CloseFindHandle(handle);
    return found;
}

LanguageFiles findLanguageFiles() {
    const QString program = Folders::besideProgram();
    const QString mask = QStringLiteral("lang-*.txt");
    if (QStringList inFolder = matchingFiles(program + QStringLiteral("/Languages"), mask);
        !inFolder.isEmpty())
        return {inFolder, false};
    if (QStringList beside = matchingFiles(program, mask); !beside.isEmpty())
        return {beside, false};
    const QString single = program + QStringLiteral("/language.txt");
    if (FileFunctions::Instance().FileExists(single))
        return {{single}, true};
    return {};
}

// A whole number read from text as a language number; anything that is not one from 1 to the 16-bit
// limit gives the language 1.
qint16 languageIdFromText(const QString& text) {
    const GeneralFunctions& general = GeneralFunctions::Instance();
    const double id = general.RoundHalfEven(general.Val(text));
    if (id < 1 || id > kHighestLanguageId)
        return kFallbackLanguage;
    return static_cast<qint16>(id);
}

// lang-44.txt gives 44: the file title from its 6th character up to the next "-".
qint16 languageIdOfFile(const QString& path) {
    const QString title = FileFunctions::Instance().FileTitle(path);
    return languageIdFromText(GeneralFunctions::Instance().ExtractField(title, 6, QStringLiteral("-")));
}

// In the single file the title carries the number: "(44) English".
qint16 languageIdOfTitle(const QString& title) {
    return languageIdFromText(
        GetParameterValue(title, QStringLiteral("("), QString(), false, QStringLiteral(")")));
}

// The text id of a line whose column 0 begins with a whole number above 0; none for any other line.
std::optional<qint32> textIdOf(const QString& column0) {
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*(\\d+)"));
    const QRegularExpressionMatch match = leadingNumber.match(column0);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 id = match.captured(1).toLongLong(&ok);
    if (!ok || id < 1 || id > kHighestTextId)
        return std::nullopt;
    return static_cast<qint32>(id);
}

QStringList splitLines(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    return text.split(lineBreak);
}

// Adds the languages of one file. False when the file could not be opened, which ends the loading.
bool readLanguageFile(const QString& path, bool singleFile) {
    if (FileFunctions::Instance().FileLength(path) <= 0)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = splitLines(decodeText(file.readAll()));
    file.close();

    const QStringList titles = lines.first().split(QLatin1Char('\t'));
    if (titles.size() < 2)
        return true;

    struct TextLine {
        qint32 id;
        QStringList columns;
    };
    QList<TextLine> textLines;
    qint32 highestId = 1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QStringList columns = lines[i].split(QLatin1Char('\t'));
        if (const std::optional<qint32> id = textIdOf(columns.first())) {
            highestId = std::max(highestId, *id);
            textLines.append({*id, std::move(columns)});
        }
    }

    // Only this file's languages are sized to its highest id, so a later file with fewer texts never
    // shortens the tables of languages read before it.
    QList<LanguageEntry>& languages = state().languages;
    const qsizetype first = languages.size();
    for (qsizetype column = 1; column < titles.size(); ++column) {
        LanguageEntry entry;
        entry.Name = titles[column];
        entry.FileName = path;
        entry.ID = singleFile ? languageIdOfTitle(entry.Name) : languageIdOfFile(path);
        entry.Texts.resize(highestId + 1);
        languages.append(std::move(entry));
    }
    const qsizetype fileLanguages = languages.size() - first;
    for (const TextLine& line : textLines) {
        for (qsizetype column = 1; column < line.columns.size() && column <= fileLanguages; ++column)
            languages[first + column - 1].Texts[line.id] = line.columns[column];
    }
    return true;
}

} // namespace

void InitialiseLocalisation(bool load) {
    LocalisationState& s = state();
    s.languageId = kDefaultLanguage;
    s.languageIndex = 0;

    const SystemLocaleInfo locale = systemDefaultLocaleInfo();
    gCountryCode = locale.CountryCode;
    gCountryName = TrimNull(locale.CountryName);
    gNativeCountryName = TrimNull(locale.NativeCountryName);
    gSysCodePage = TrimNull(locale.DefaultAnsiCodePage);
    gSysCharSet = CodePageToCharSet(gSysCodePage);

    if (!load)
        return;
    LoadLanguageFiles();
    s.languageIndex = FindLanguageIndex(kDefaultLanguage);
    if (s.languageIndex == 0) {
        s.languageId = kFallbackLanguage;
        s.languageIndex = FindLanguageIndex(kFallbackLanguage);
    }
}

qint16 CodePageToCharSet(const QString& codePage) {
    static const QList<std::pair<QString, qint16>> charSets{
        {QStringLiteral("932"), 128},  {QStringLiteral("936"), 134},  {QStringLiteral("949"), 129},
        {QStringLiteral("950"), 136},  {QStringLiteral("1250"), 238}, {QStringLiteral("1251"), 204},
        {QStringLiteral("1252"), 0},   {QStringLiteral("1253"), 161}, {QStringLiteral("1254"), 162},
        {QStringLiteral("1255"), 177}, {QStringLiteral("1256"), 178}, {QStringLiteral("1257"), 186},
    };
    for (const auto& [page, charSet] : charSets) {
        if (page == codePage)
            return charSet;
    }
    return 0;
}

QString TrimNull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

void LoadLanguageFiles() {
    LocalisationState& s = state();
    if (s.languagesLoaded)
        return;
    s.languagesLoaded = true;

    const LanguageFiles found = findLanguageFiles();
    for (const QString& path : found.paths) {
        if (!readLanguageFile(path, found.singleFile))
            return;
        if (found.singleFile)
            break;
    }
    SelectLanguage(s.languageId);
}

void SelectLanguage(qint32 id) {
    LocalisationState& s = state();
    s.languageId = kDefaultLanguage;
    s.languageIndex = 0;
    if (!s.languagesLoaded || IsArrayEmpty(s.languages))
        return;
    s.languageId = id;
    s.languageIndex = FindLanguageIndex(id);
    if (s.languageIndex == 0)
        s.languageIndex = FindLanguageIndex(id == kDefaultLanguage ? kFallbackLanguage : kDefaultLanguage);
}

qint16 FindLanguageIndex(qint32 id) {
    const LocalisationState& s = state();
    if (!s.languagesLoaded)
        return 0;
    for (qsizetype i = 0; i < s.languages.size() && i < kHighestLanguageId; ++i) {
        if (s.languages[i].ID == id)
            return static_cast<qint16>(i + 1);
    }
    return 0;
}

const QList<LanguageEntry>& Languages() {
    return state().languages;
}

qint32 LanguageID() {
    return state().languageId;
}

qint16 LanguageIndex() {
    return state().languageIndex;
}

bool LanguagesLoaded() {
    return state().languagesLoaded;
}

void ResetLocalisationForTests() {
    state() = LocalisationState{};
    gCountryCode = 0;
    gCountryName.clear();
    gNativeCountryName.clear();
    gSysCodePage.clear();
    gSysCharSet = 0;
}

} // namespace cf
