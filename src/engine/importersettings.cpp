// Importer.ini: the importer-wide settings and one section per group. A key whose value equals its written
// default is removed rather than written, so a file holds only what differs; every other line of the file
// (comments, keys of other tools) stays where it was.

#include "engine/importer.h"
#include "platform/helpers/filefunctions.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/settings/inifile.h"
#include "runtime/debugtrace.h"
#include "runtime/generalhelpers.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace cf {

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kSmtp = QStringLiteral("SMTPServer");
const QString kFileName = QStringLiteral("Importer.ini");

QString groupSection(int number) {
    return QStringLiteral("Group") + QString::number(number);
}

QString flagText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString numberText(qint64 value) {
    return QString::number(value);
}

// A single-precision number with at most 7 significant digits, a point for the decimals and no exponent.
QString singleText(float value) {
    QString text = QString::number(static_cast<double>(value), 'g', 7);
    if (!text.contains(u'e'))
        return text;
    text = QString::number(text.toDouble(), 'f', 12);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text;
}

// Seconds kept as whole milliseconds.
QString millisecondsText(double seconds) {
    return numberText(std::llround(seconds * 1000.0));
}

// The optionally signed whole number at the start of a value, read as the Windows reader does but without
// its wrap at 32 bits: a number past what any field holds stays past it.
qint64 leadingWholeNumber(const QString& value) {
    constexpr qint64 kBeyondEveryField = qint64(1) << 40;
    qsizetype i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == u'-' || value[i] == u'+'))
        negative = value[i++] == u'-';
    qint64 number = 0;
    for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i)
        number = std::min(number * 10 + (value[i].unicode() - u'0'), kBeyondEveryField);
    return negative ? -number : number;
}

// VB's Trim: blanks only.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Reads one section in the order the keys are written, applying the rules that tie keys together.
class SectionReader {
public:
    SectionReader(const IniFile& ini, QString section, QStringList* outOfRange = nullptr)
        : mIni(ini), mSection(std::move(section)), mOutOfRange(outOfRange) {}

    QString text(const char* key, const QString& fallback = {}) const {
        return mIni.readString(mSection, QLatin1String(key), fallback);
    }
    qint32 number(const char* key, qint32 fallback) const {
        return mIni.readInt(mSection, QLatin1String(key), fallback);
    }
    bool flag(const char* key, bool fallback) const { return number(key, fallback ? 1 : 0) != 0; }
    // A whole number that its field cannot hold, or that the editor could not show, would come back as
    // another value (wrapped round, or rounded): it is told and the key's default taken instead.
    qint64 bounded(const char* key, qint64 least, qint64 greatest, qint64 fallback) const {
        const QString value = text(key);
        if (value.isEmpty())
            return fallback;
        const qint64 read = leadingWholeNumber(value);
        if (read >= least && read <= greatest)
            return read;
        if (mOutOfRange)
            mOutOfRange->append(
                QStringLiteral("Settings: %1=%2 in [%3] is out of range; its default %4 is used")
                    .arg(QLatin1String(key), value, mSection, numberText(fallback)));
        return fallback;
    }
    std::int16_t int16(const char* key, std::int16_t fallback) const {
        return static_cast<std::int16_t>(bounded(key, std::numeric_limits<std::int16_t>::min(),
                                                 std::numeric_limits<std::int16_t>::max(), fallback));
    }
    double seconds(const char* key) const {
        constexpr qint64 kNoOverrideMs = -1000;
        return static_cast<double>(bounded(key, std::numeric_limits<qint32>::min(),
                                           cImporterGroup::kLongestOverrideMs, kNoOverrideMs)) /
               1000.0;
    }

private:
    const IniFile& mIni;
    QString mSection;
    QStringList* mOutOfRange;
};

class SectionWriter {
public:
    SectionWriter(IniFile& ini, QString section) : mIni(ini), mSection(std::move(section)) {}

    void text(const char* key, const QString& value, const QString& writtenDefault = {}) {
        WriteINIString(mIni, mSection, QLatin1String(key), value, writtenDefault);
    }
    void number(const char* key, qint64 value, qint64 writtenDefault) {
        text(key, numberText(value), numberText(writtenDefault));
    }
    void alwaysNumber(const char* key, qint64 value) { text(key, numberText(value)); }
    void flag(const char* key, bool value, bool writtenDefault) {
        text(key, flagText(value), flagText(writtenDefault));
    }
    void alwaysFlag(const char* key, bool value) { text(key, flagText(value)); }
    void seconds(const char* key, double value) {
        text(key, millisecondsText(value), QStringLiteral("-1000"));
    }
    void remove(const char* key) { mIni.removeKey(mSection, QLatin1String(key)); }

private:
    IniFile& mIni;
    QString mSection;
};

void readGroup(const IniFile& ini, int number, cImporterGroup& g, QStringList* outOfRange) {
    const SectionReader r(ini, groupSection(number), outOfRange);
    g.GroupName = r.text("Name");
    // A group without a folder re-checks its carts.
    g.Path = r.text("Directory");
    g.CheckCurrent = g.Path.isEmpty();
    g.StationDBName = r.text("StationDBName");
    g.TakeSnapShotBeforeImport = r.flag("TakeSnapShotBeforeImport", false);
    g.CheckCurrentLastModified = r.flag("CheckCurrentLastModified", false);
    g.RemoveIfDeleted = r.flag("RemoveIfDeleted", false);
    g.ReplaceChangedLengthCarts = r.flag("ReplaceChangedLengthCarts", false);
    g.StartHDRef = r.text("StartHDRef", QStringLiteral("0"));
    g.EndHDRef = r.text("EndHDRef", QStringLiteral("0"));
    g.Enabled = r.flag("Enabled", false);
    g.ImportNumberedFiles = r.flag("ImportNumberedFiles", true);
    g.DeleteAfterImport = r.flag("DeleteAfterImport", false);
    g.UseArchiveBit = r.flag("UseArchiveBit", false);
    g.ImportPreserveTitles = r.flag("ImportPreserveTitles", false);
    g.NotifyEmailSender = r.text("NotifyEmailSender");
    // Older files kept one list for every status.
    const QString oldRecipients = r.text("NotifyEmailRecipients");
    g.NotifySuccessEmailRecipients = r.text("NotifySuccessEmailRecipients");
    g.NotifyFailEmailRecipients = r.text("NotifyFailEmailRecipients");
    g.NotifyRetryEmailRecipients = r.text("NotifyretryEmailRecipients");
    if (!oldRecipients.isEmpty() && g.NotifySuccessEmailRecipients.isEmpty() &&
        g.NotifyFailEmailRecipients.isEmpty() && g.NotifyRetryEmailRecipients.isEmpty()) {
        g.NotifySuccessEmailRecipients = oldRecipients;
        g.NotifyFailEmailRecipients = oldRecipients;
        g.NotifyRetryEmailRecipients = oldRecipients;
    }
    g.OverrideIntroStart = r.seconds("OverrideIntroStartMS");
    g.OverrideIntroEnd = r.seconds("OverrideIntroEndMS");
    g.OverrideExtro = r.seconds("OverrideExtroMS");
    // Older files had a flag for the automatic extro only.
    const bool forceAutoExtro = r.flag("ForceAutoExtro", false);
    g.OverrideExtroType = r.number("OverrideExtroType", forceAutoExtro ? cImporterGroup::ExtroAutomatic : 0);
    g.OverrideTitle = r.text("OverrideTitle");
    g.OverrideArtist = r.text("OverrideArtist");
    g.OverrideDescription = r.text("OverrideDescription");
    g.OverrideContentType = r.int16("OverrideContentType", -1);
    g.OverrideCategory = r.int16("OverrideCategory", -1);
    // A colour override is on exactly when its colour is not the system colour.
    g.OverrideBackColour =
        static_cast<std::uint32_t>(r.number("OverrideBackColour", qint32(kColourButtonFace)));
    g.OverrideBackColourEnabled = g.OverrideBackColour != kColourButtonFace;
    g.OverrideTextColour =
        static_cast<std::uint32_t>(r.number("OverrideTextColour", qint32(kColourButtonText)));
    g.OverrideTextColourEnabled = g.OverrideTextColour != kColourButtonText;
    g.OverrideCommand = r.text("OverrideCommand");
    g.OverrideNormalise = r.int16("OverrideNormalise", 0);
    g.NormaliseMode = r.number("NormaliseMode", -1);
    g.AutoTop = r.flag("AutoTop", false);
    g.DBImportType = r.number("DBImportType", 7);
    g.DBImportCategory = r.int16("DBImportCategory", -1);
    g.DBUseCategoryName = r.flag("DBUseCategoryName", false);
    g.DBUseTypeName = r.flag("DBUseTypeName", false);
    g.DBUseGenderName = r.flag("DBUseGenderName", false);
    g.DBUseEraName = r.flag("DBUseEraName", false);
}

void writeGroup(IniFile& ini, int number, const cImporterGroup& g) {
    SectionWriter w(ini, groupSection(number));
    w.text("Name", g.GroupName);
    w.text("Directory", g.CheckCurrent ? QString() : g.Path);
    w.text("StationDBName", g.StationDBName);
    w.flag("TakeSnapShotBeforeImport", g.TakeSnapShotBeforeImport, false);
    w.flag("CheckCurrentLastModified", g.CheckCurrentLastModified, false);
    w.flag("RemoveIfDeleted", g.RemoveIfDeleted, false);
    w.flag("ReplaceChangedLengthCarts", g.ReplaceChangedLengthCarts, false);
    w.text("StartHDRef", g.StartHDRef, QStringLiteral("0"));
    w.text("EndHDRef", g.EndHDRef, QStringLiteral("0"));
    w.flag("Enabled", g.Enabled, false);
    w.flag("ImportNumberedFiles", g.ImportNumberedFiles, true);
    w.flag("DeleteAfterImport", g.DeleteAfterImport, false);
    w.flag("UseArchiveBit", g.UseArchiveBit, false);
    w.flag("ImportPreserveTitles", g.ImportPreserveTitles, false);
    w.text("NotifyEmailSender", g.NotifyEmailSender);
    w.remove("NotifyEmailRecipients");
    w.text("NotifySuccessEmailRecipients", g.NotifySuccessEmailRecipients);
    w.text("NotifyFailEmailRecipients", g.NotifyFailEmailRecipients);
    w.text("NotifyretryEmailRecipients", g.NotifyRetryEmailRecipients);
    w.seconds("OverrideIntroStartMS", g.OverrideIntroStart);
    w.seconds("OverrideIntroEndMS", g.OverrideIntroEnd);
    w.seconds("OverrideExtroMS", g.OverrideExtro);
    w.remove("ForceAutoExtro");
    w.number("OverrideExtroType", g.OverrideExtroType, 0);
    w.text("OverrideTitle", g.OverrideTitle);
    w.text("OverrideArtist", g.OverrideArtist);
    w.text("OverrideDescription", g.OverrideDescription);
    w.number("OverrideContentType", g.OverrideContentType, -1);
    w.number("OverrideCategory", g.OverrideCategory, -1);
    // Colours as the signed 32-bit value; a switched-off override writes the system colour, so the key goes.
    const auto colourText = [](std::uint32_t colour) { return numberText(static_cast<qint32>(colour)); };
    w.text("OverrideBackColour",
           colourText(g.OverrideBackColourEnabled ? g.OverrideBackColour : kColourButtonFace),
           colourText(kColourButtonFace));
    w.text("OverrideTextColour",
           colourText(g.OverrideTextColourEnabled ? g.OverrideTextColour : kColourButtonText),
           colourText(kColourButtonText));
    w.text("OverrideCommand", trimBlanks(g.OverrideCommand));
    w.number("OverrideNormalise", g.OverrideNormalise, 0);
    w.number("NormaliseMode", g.NormaliseMode, -1);
    w.flag("AutoTop", g.AutoTop, false);
    w.alwaysNumber("DBImportType", g.DBImportType);
    w.alwaysNumber("DBImportCategory", g.DBImportCategory);
    w.alwaysFlag("DBUseCategoryName", g.DBUseCategoryName);
    w.alwaysFlag("DBUseTypeName", g.DBUseTypeName);
    w.alwaysFlag("DBUseGenderName", g.DBUseGenderName);
    w.alwaysFlag("DBUseEraName", g.DBUseEraName);
}

} // namespace

void cImporter::readImporterKeys(const IniFile& ini) {
    const SectionReader general(ini, kGeneral);
    CheckInterval = static_cast<float>(general.number("CheckInterval", 60));
    // An interval that an earlier version wrote as "inf" or "nan" reads as 0 (a check at every tick): it is
    // taken as the default instead.
    const QString interval = general.text("CheckInterval").trimmed();
    if (interval.startsWith(QLatin1String("inf"), Qt::CaseInsensitive) ||
        interval.startsWith(QLatin1String("-inf"), Qt::CaseInsensitive) ||
        interval.startsWith(QLatin1String("nan"), Qt::CaseInsensitive))
        CheckInterval = 60;
    MinimiseToSysTray = general.flag("MinimiseToSysTray", false);
    const SectionReader smtp(ini, kSmtp);
    mSMTPEmailEnabled = GeneralFunctions::Instance().Val(smtp.text("Enabled")) != 0;
    mSMTPServerAddress = smtp.text("Address");
    mSMTPLoginName = smtp.text("LoginName");
    mSMTPPassword = GeneralFunctions::Instance().ScrambleText(smtp.text("Password"), mPasswordScrambleKey);
    mSMTPAllowPlainLogin = GeneralFunctions::Instance().Val(smtp.text("AllowPlainLogin")) != 0;
    mSMTPTrustedCertificate = smtp.text("TrustedCertificate").trimmed();
}

void cImporter::writeImporterKeys(IniFile& ini) const {
    SectionWriter general(ini, kGeneral);
    general.number("NumberGroups", NumberGroups(), 0);
    general.text("CheckInterval", singleText(CheckInterval), QStringLiteral("60"));
    general.flag("MinimiseToSysTray", MinimiseToSysTray, false);
    SectionWriter smtp(ini, kSmtp);
    smtp.flag("Enabled", mSMTPEmailEnabled, false);
    smtp.text("Address", mSMTPServerAddress);
    smtp.text("LoginName", mSMTPLoginName);
    smtp.text("Password", GeneralFunctions::Instance().ScrambleText(mSMTPPassword, mPasswordScrambleKey));
    smtp.flag("AllowPlainLogin", mSMTPAllowPlainLogin, false);
    smtp.text("TrustedCertificate", mSMTPTrustedCertificate);
}

bool cImporter::ReadSettings(const QString& Profile) {
    AddToLog(0, QStringLiteral("Loading Settings for Profile '") + Profile + QLatin1Char('\''));
    if (Profile.isEmpty())
        return false;
    mProfileName = Profile;
    mSettingsFile = mToolProfileFolder + QLatin1Char('/') + kFileName;
    const FileFunctions& files = FileFunctions::Instance();
    files.CreateFolder(files.FilePath(mSettingsFile, 0));

    const IniFile ini(mSettingsFile);
    mGroups.clear();
    QStringList outOfRange;
    readImporterKeys(ini);
    // The count is a 16-bit number; a larger one in a hand-edited file must not make millions of groups.
    const qint32 count = std::min<qint32>(ini.readInt(kGeneral, QStringLiteral("NumberGroups"), 0), 32767);
    for (qint32 number = 1; number <= count && ini.isReadable(); ++number) {
        auto group = std::make_shared<cImporterGroup>();
        readGroup(ini, number, *group, &outOfRange);
        mGroups.push_back(std::move(group));
    }
    mSettingsLoaded = ini.isReadable();
    if (!mSettingsLoaded) {
        AddToLog(0, QStringLiteral("Loading Settings failed: '") + mSettingsFile +
                        QStringLiteral("' could not be read, and will not be changed until it can"));
        return false;
    }
    AddToLog(0, QStringLiteral("Loaded Settings OK"));
    // Told as the file is read; the next write puts the defaults in their place.
    for (const QString& line : std::as_const(outOfRange))
        AddToLog(0, line);
    if (mSMTPAllowPlainLogin && !mPlainLoginWarned) {
        mPlainLoginWarned = true;
        AddToLog(0, QStringLiteral("Warning: the e-mail server's Username and Password may be sent without "
                                   "encryption (a login without encryption is allowed)"));
    }
    // Said at once: a group that would take the store's own files is never checked.
    for (int index = 1; index <= NumberGroups(); ++index)
        WatchesTheStore(index);
    return true;
}

bool cImporter::WriteSettings(const QString& Profile) {
    const QString profile = Profile.isEmpty() ? mProfileName : Profile;
    if (profile.isEmpty()) {
        WriteDebug(QStringLiteral("cImporter.WriteSettings: no profile has been read"), dbmNormal);
        return false;
    }
    mSettingsFile = mToolProfileFolder + QLatin1Char('/') + kFileName;
    const FileFunctions& files = FileFunctions::Instance();
    const QString folder = files.FilePath(mSettingsFile, 0);
    if (!files.CreateFolder(folder)) {
        AddToLog(0, QStringLiteral("Saving Settings failed: the folder '") + folder +
                        QStringLiteral("' could not be created"));
        return false;
    }
    if (!mSettingsLoaded) {
        AddToLog(0, QStringLiteral("Settings not saved: '") + mSettingsFile +
                        QStringLiteral("' has not been read successfully, so it is left as it is"));
        return false;
    }
    // Whoever can read the file can unscramble the password, so then it is for its owner only.
    IniFile ini(mSettingsFile,
                mSMTPPassword.isEmpty() ? IniFile::Access::Shared : IniFile::Access::OwnerOnly);
    if (!ini.isReadable()) {
        AddToLog(0, QStringLiteral("Saving Settings failed: '") + mSettingsFile +
                        QStringLiteral("' could not be read, so it is left as it is"));
        return false;
    }
    writeImporterKeys(ini);
    for (int number = 1; number <= NumberGroups(); ++number)
        writeGroup(ini, number, *mGroups[static_cast<std::size_t>(number - 1)]);
    // Sections beyond the number are left as they are: a station parks groups by lowering the number.
    if (!ini.save()) {
        AddToLog(0, QStringLiteral("Saving Settings failed: ") + ini.errorText());
        return false;
    }
    return true;
}

} // namespace cf
