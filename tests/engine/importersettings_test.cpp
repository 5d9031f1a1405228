#include "importertestsupport.h"
#include "platform/settings/inifile.h"

#include <QFile>
#include <QSignalSpy>
#include <cmath>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace cf::test {
namespace {

// Every settings field of a group as "name=value", for comparing two groups field by field.
QStringList fieldsOf(const cImporterGroup& g) {
    const auto b = [](bool v) { return v ? QString("True") : QString("False"); };
    // For a double this keeps six significant digits: 12345.678 becomes "12345.7". The comparison
    // of fields is therefore coarser than the stored text, and exact times are checked through the
    // file's text and in a test of their own.
    const auto n = [](auto v) { return QString::number(v); };
    return {
        "GroupName=" + g.GroupName,
        "Path=" + g.Path,
        "StationDBName=" + g.StationDBName,
        "TakeSnapShotBeforeImport=" + b(g.TakeSnapShotBeforeImport),
        "StartHDRef=" + g.StartHDRef,
        "EndHDRef=" + g.EndHDRef,
        "Enabled=" + b(g.Enabled),
        "CheckCurrent=" + b(g.CheckCurrent),
        "CheckCurrentLastModified=" + b(g.CheckCurrentLastModified),
        "RemoveIfDeleted=" + b(g.RemoveIfDeleted),
        "ReplaceChangedLengthCarts=" + b(g.ReplaceChangedLengthCarts),
        "ImportNumberedFiles=" + b(g.ImportNumberedFiles),
        "DeleteAfterImport=" + b(g.DeleteAfterImport),
        "UseArchiveBit=" + b(g.UseArchiveBit),
        "ImportPreserveTitles=" + b(g.ImportPreserveTitles),
        "OverrideIntroStart=" + n(g.OverrideIntroStart),
        "OverrideIntroEnd=" + n(g.OverrideIntroEnd),
        "OverrideExtro=" + n(g.OverrideExtro),
        "OverrideExtroType=" + n(g.OverrideExtroType),
        "OverrideTitle=" + g.OverrideTitle,
        "OverrideArtist=" + g.OverrideArtist,
        "OverrideDescription=" + g.OverrideDescription,
        "OverrideContentType=" + n(g.OverrideContentType),
        "OverrideCategory=" + n(g.OverrideCategory),
        "OverrideBackColour=" + n(g.OverrideBackColour),
        "OverrideBackColourEnabled=" + b(g.OverrideBackColourEnabled),
        "OverrideTextColour=" + n(g.OverrideTextColour),
        "OverrideTextColourEnabled=" + b(g.OverrideTextColourEnabled),
        "OverrideCommand=" + g.OverrideCommand,
        "OverrideNormalise=" + n(g.OverrideNormalise),
        "NormaliseMode=" + n(g.NormaliseMode),
        "AutoTop=" + b(g.AutoTop),
        "DBImportType=" + n(g.DBImportType),
        "DBImportCategory=" + n(g.DBImportCategory),
        "DBUseCategoryName=" + b(g.DBUseCategoryName),
        "DBUseTypeName=" + b(g.DBUseTypeName),
        "DBUseGenderName=" + b(g.DBUseGenderName),
        "DBUseEraName=" + b(g.DBUseEraName),
        "NotifySuccessEmailRecipients=" + g.NotifySuccessEmailRecipients,
        "NotifyFailEmailRecipients=" + g.NotifyFailEmailRecipients,
        "NotifyRetryEmailRecipients=" + g.NotifyRetryEmailRecipients,
        "NotifyEmailSender=" + g.NotifyEmailSender,
    };
}

// Returns the permission bits alone, without the file type, so that they compare directly with an
// octal mode. If stat fails, the check is recorded and the zeroed struct gives 0.
unsigned modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 0777u;
}

using Edit = std::function<void(cImporterGroup&)>;

// One change to a group and the text it must leave under one key. The same key appears in several
// cases where its default and its other values are stored differently.
struct KeyCase {
    const char* key;
    Edit edit;
    std::optional<QString> stored; // the key's text in the file; none: the key is absent
    Edit expectedAfterRead = {};   // how reading back differs from what was written
};

class ImporterSettings : public ImporterTest {
protected:
    // A folder group with nothing else set: the base every case changes one thing of.
    static void base(cImporterGroup& g) { g.Path = "/srv/in"; }

    // Passes one group through the file: the first importer's editor fills it, AddGroup saves it
    // without a separate WriteSettings, and a new importer loads it. It expects to start without
    // any groups, because both the number returned by AddGroup and the count read back must be 1.
    std::shared_ptr<cImporterGroup> writeAndReadBack(const Edit& edit) {
        auto writer = newImporter();
        EXPECT_TRUE(writer->ReadSettings("Default"));
        editors.okGroup([&](cImporterGroup& g) {
            base(g);
            edit(g);
        });
        EXPECT_EQ(writer->AddGroup(), 1);
        auto reader = newImporter();
        EXPECT_TRUE(reader->ReadSettings("Default"));
        EXPECT_EQ(reader->NumberGroups(), 1);
        return reader->ImporterGroup(1);
    }
    // Opens the file anew on every call, so it shows what is on disk at that moment. An absent key
    // gives nullopt, which is different from a key that is present with empty text.
    std::optional<QString> stored(const QString& section, const char* key) const {
        return IniFile(iniPath()).value(section, key);
    }
};

// A file that does not exist is a normal first start, not a failed read: the result is true and
// the log says so.
TEST_F(ImporterSettings, AMissingFileReadsAsDefaults) {
    EXPECT_TRUE(importer->ReadSettings("Default"));
    EXPECT_EQ(importer->NumberGroups(), 0);
    EXPECT_EQ(importer->CheckInterval, 60);
    EXPECT_FALSE(importer->MinimiseToSysTray);
    EXPECT_FALSE(importer->SMTPEmailEnabled());
    EXPECT_TRUE(importer->SMTPServerAddress().isEmpty());
    EXPECT_TRUE(importer->SMTPLoginName().isEmpty());
    EXPECT_TRUE(importer->SMTPPassword().isEmpty());
    EXPECT_EQ(importer->SettingsFile(), iniPath());
    EXPECT_EQ(appLogLines(), QStringList({"Loading Settings for Profile 'Default'", "Loaded Settings OK"}));
}

// The profile is checked after the first log line, so the refusal leaves that line without a
// "Loaded" one after it.
TEST_F(ImporterSettings, AnEmptyProfileIsRefusedAfterTheFirstLine) {
    EXPECT_FALSE(importer->ReadSettings({}));
    EXPECT_EQ(appLogLines(), QStringList({"Loading Settings for Profile ''"}));
}

TEST_F(ImporterSettings, EveryGroupFieldRoundTripsThroughTheFile) {
    // Makes an edit that sets a single member. The lambda copies the member pointer and the value,
    // so it stays valid in the table after this call has returned.
    const auto key = [](auto member, auto value) { return [=](cImporterGroup& g) { g.*member = value; }; };
    using G = cImporterGroup;
    // A key is left out when it has the value that a missing key is read as, which is not always
    // the value of a new group. A new group has UseArchiveBit on, yet "on" is written as 1 and
    // "off" is left out; ImportNumberedFiles is off in a new group, yet "off" is written as 0.
    // Likewise an empty StartHDRef is written as empty text, since a missing one reads as "0".
    // Changing a default on one side only would silently alter existing groups.
    const std::vector<KeyCase> cases = {
        {"Name", key(&G::GroupName, QString("Morning news")), "Morning news"},
        {"Directory", key(&G::Path, QString("/srv/news in")), "/srv/news in"},
        {"Directory", key(&G::CheckCurrent, true), std::nullopt, [](G& g) { g.Path.clear(); }},
        {"StationDBName", key(&G::StationDBName, QString("Music DB")), "Music DB"},
        {"TakeSnapShotBeforeImport", key(&G::TakeSnapShotBeforeImport, true), "1"},
        {"CheckCurrentLastModified", key(&G::CheckCurrentLastModified, true), "1"},
        {"RemoveIfDeleted", key(&G::RemoveIfDeleted, true), "1"},
        {"ReplaceChangedLengthCarts", key(&G::ReplaceChangedLengthCarts, true), "1"},
        {"StartHDRef", key(&G::StartHDRef, QString("1000")), "1000"},
        {"StartHDRef", key(&G::StartHDRef, QString("0")), std::nullopt},
        {"StartHDRef", key(&G::StartHDRef, QString()), ""},
        {"EndHDRef", key(&G::EndHDRef, QString("1999")), "1999"},
        {"Enabled", key(&G::Enabled, true), "1"},
        {"Enabled", key(&G::Enabled, false), std::nullopt},
        {"ImportNumberedFiles", key(&G::ImportNumberedFiles, false), "0"},
        {"ImportNumberedFiles", key(&G::ImportNumberedFiles, true), std::nullopt},
        {"DeleteAfterImport", key(&G::DeleteAfterImport, true), "1"},
        {"UseArchiveBit", key(&G::UseArchiveBit, true), "1"},
        {"UseArchiveBit", key(&G::UseArchiveBit, false), std::nullopt},
        {"ImportPreserveTitles", key(&G::ImportPreserveTitles, true), "1"},
        {"NotifyEmailSender", key(&G::NotifyEmailSender, QString("tv@example.org")), "tv@example.org"},
        {"NotifySuccessEmailRecipients", key(&G::NotifySuccessEmailRecipients, QString("a@x;b@x")),
         "a@x;b@x"},
        {"NotifyFailEmailRecipients", key(&G::NotifyFailEmailRecipients, QString("f@x")), "f@x"},
        {"NotifyretryEmailRecipients", key(&G::NotifyRetryEmailRecipients, QString("r@x")), "r@x"},
        {"OverrideIntroStartMS", key(&G::OverrideIntroStart, 1.5f), "1500"},
        {"OverrideIntroStartMS", key(&G::OverrideIntroStart, 0.f), "0"},
        {"OverrideIntroStartMS", key(&G::OverrideIntroStart, -1.f), std::nullopt},
        {"OverrideIntroEndMS", key(&G::OverrideIntroEnd, 2.25f), "2250"},
        {"OverrideExtroMS", key(&G::OverrideExtro, 0.1), "100"},
        // Whole milliseconds, every digit of them: never an exponent that a whole-number reader would stop
        // at, nor a rounding to seven digits.
        {"OverrideExtroMS", key(&G::OverrideExtro, 12345.678), "12345678"},
        {"OverrideIntroEndMS", key(&G::OverrideIntroEnd, 359999.999), "359999999"},
        {"OverrideExtroType", key(&G::OverrideExtroType, 2), "2"},
        {"OverrideExtroType", key(&G::OverrideExtroType, 0), std::nullopt},
        {"OverrideTitle", key(&G::OverrideTitle, QString("<FILETITLE> - <COMPUTERNAME>")),
         "<FILETITLE> - <COMPUTERNAME>"},
        {"OverrideArtist", key(&G::OverrideArtist, QString("Station ID")), "Station ID"},
        {"OverrideDescription", key(&G::OverrideDescription, QString("From <FILENAME>")), "From <FILENAME>"},
        {"OverrideContentType", key(&G::OverrideContentType, std::int16_t(3)), "3"},
        {"OverrideCategory", key(&G::OverrideCategory, std::int16_t(5)), "5"},
        {"OverrideBackColour",
         [](G& g) {
             // A colour has no key for its switch: the presence of the colour's key is the switch.
             // It takes both members to store one, and the two cases below, with only one of them
             // set, store nothing and read back as off with the default colour.
             g.OverrideBackColour = 255;
             g.OverrideBackColourEnabled = true;
         },
         "255"},
        {"OverrideBackColour", key(&G::OverrideBackColourEnabled, true), std::nullopt,
         [](G& g) { g.OverrideBackColourEnabled = false; }},
        {"OverrideBackColour", key(&G::OverrideBackColour, 255u), std::nullopt,
         [](G& g) { g.OverrideBackColour = kColourButtonFace; }},
        {"OverrideTextColour",
         [](G& g) {
             g.OverrideTextColour = 0x00FF00;
             g.OverrideTextColourEnabled = true;
         },
         "65280"},
        {"OverrideTextColour",
         [](G& g) {
             // Colours are stored as signed 32-bit numbers: 0x80000005 is 2147483653, and minus
             // 4294967296 that gives -2147483643. Reading has to turn it back into the unsigned
             // value.
             g.OverrideTextColour = 0x80000005u; // another system colour
             g.OverrideTextColourEnabled = true;
         },
         "-2147483643"},
        {"OverrideCommand", key(&G::OverrideCommand, QString("  PLAY 1  ")), "PLAY 1",
         [](G& g) { g.OverrideCommand = "PLAY 1"; }},
        {"OverrideNormalise", key(&G::OverrideNormalise, std::int16_t(90)), "90"},
        {"NormaliseMode", key(&G::NormaliseMode, 0), "0"},
        {"NormaliseMode", key(&G::NormaliseMode, -1), std::nullopt},
        {"AutoTop", key(&G::AutoTop, true), "1"},
        {"DBImportType", key(&G::DBImportType, 3), "3"},
        {"DBImportType", key(&G::DBImportType, 7), "7"},
        {"DBImportCategory", key(&G::DBImportCategory, std::int16_t(4)), "4"},
        {"DBImportCategory", key(&G::DBImportCategory, std::int16_t(-1)), "-1"},
        {"DBUseCategoryName", key(&G::DBUseCategoryName, true), "1"},
        {"DBUseTypeName", key(&G::DBUseTypeName, true), "1"},
        {"DBUseGenderName", key(&G::DBUseGenderName, true), "1"},
        {"DBUseEraName", key(&G::DBUseEraName, false), "0"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(QString("%1 stored as %2").arg(c.key, c.stored.value_or("(absent)")).toStdString());
        // Without this, the group of the previous case would still be in the file and the new one
        // would become the second.
        QFile::remove(iniPath());
        const auto readBack = writeAndReadBack(c.edit);
        // Comparing optionals also tells a key left out from one written with empty text.
        EXPECT_EQ(stored("Group1", c.key), c.stored);
        // The expected group gets the same edit as the written one, and then only the differences
        // that the case declares.
        cImporterGroup expected;
        base(expected);
        c.edit(expected);
        if (c.expectedAfterRead)
            c.expectedAfterRead(expected);
        // CheckCurrent is stored through the absence of Directory, so a group that comes back
        // without a path comes back with CheckCurrent on.
        if (c.edit && expected.Path.isEmpty())
            expected.CheckCurrent = true;
        // The whole group is compared, not just the edited field, so a value that ends up in the
        // wrong field or disturbs another one is noticed too.
        EXPECT_EQ(fieldsOf(*readBack), fieldsOf(expected));
    }
}

TEST_F(ImporterSettings, AtTheirWrittenDefaultsOnlyTheDatabaseKeysAreWritten) {
    ASSERT_TRUE(importer->ReadSettings("Default"));
    // These are the values that missing keys are read as, several of them the opposite of what a
    // new group starts with. Left as they are in a new group, they would be written out.
    editors.okGroup([](cImporterGroup& g) {
        g.CheckCurrent = true;
        g.StartHDRef = g.EndHDRef = "0";
        g.Enabled = false;
        g.ImportNumberedFiles = true;
        g.UseArchiveBit = false;
    });
    importer->AddGroup();
    importer->CheckInterval = 60;
    // An empty profile is accepted for writing, unlike for reading; a profile has been read
    // before.
    ASSERT_TRUE(importer->WriteSettings({}));
    // The six DB keys are written whatever their values are. Directory is missing because
    // CheckCurrent is on, and the interval of 60 is left out as the default.
    EXPECT_EQ(iniText(), "[General]\nNumberGroups=1\n[Group1]\nDBImportType=7\nDBImportCategory=-1\n"
                         "DBUseCategoryName=0\nDBUseTypeName=0\nDBUseGenderName=0\nDBUseEraName=0\n");
}

TEST_F(ImporterSettings, KeysAtTheirDefaultsAreRemovedFromAnExistingFile) {
    // Each value here equals its default, so a write has to delete the lines and not merely skip
    // them. The section headers stay even when nothing is left below them.
    writeFile(iniPath(), "[General]\nNumberGroups=0\nCheckInterval=60\nMinimiseToSysTray=0\n"
                         "[SMTPServer]\nEnabled=0\nAddress=\n");
    ASSERT_TRUE(importer->ReadSettings("Default"));
    ASSERT_TRUE(importer->WriteSettings({}));
    EXPECT_EQ(iniText(), "[General]\n[SMTPServer]\n");
}

TEST_F(ImporterSettings, CheckIntervalIsWrittenAsTypedAndReadAsAWholeNumber) {
    // The file persists between the rounds: when 60 is tried, the 90 of the round before is still
    // there and has to be removed.
    const std::vector<std::pair<float, std::optional<QString>>> cases = {
        {90, "90"}, {60, std::nullopt}, {0.5f, "0.5"}, {12.25f, "12.25"}};
    for (const auto& [interval, text] : cases) {
        SCOPED_TRACE(interval);
        ASSERT_TRUE(importer->ReadSettings("Default"));
        importer->CheckInterval = interval;
        ASSERT_TRUE(importer->WriteSettings({}));
        EXPECT_EQ(stored("General", "CheckInterval"), text);
        auto reader = newImporter();
        reader->ReadSettings("Default");
        // The fraction is written but dropped on reading: 12.25 comes back as 12, and 0.5 as 0.
        EXPECT_EQ(reader->CheckInterval, std::floor(interval));
    }
}

TEST_F(ImporterSettings, AnIntervalWrittenAsInfinityOrNotANumberReadsAsTheDefault) {
    // Many number parsers accept these words as floating-point values, so text that parses is not
    // yet a usable interval.
    for (const char* text : {"inf", "-inf", "nan", "INF"}) {
        SCOPED_TRACE(text);
        writeFile(iniPath(), QByteArray("[General]\nNumberGroups=0\nCheckInterval=") + text + "\n");
        auto reader = newImporter();
        ASSERT_TRUE(reader->ReadSettings("Default"));
        EXPECT_EQ(reader->CheckInterval, 60);
    }
}

TEST_F(ImporterSettings, MillisecondsAreReadAsAWholeNumber) {
    // 250.7 is cut to 250 and becomes 0.25 seconds. A negative time other than the default -1000
    // is kept as it is: -500 becomes -0.5.
    writeFile(iniPath(), "[General]\nNumberGroups=1\n[Group1]\nDirectory=/in\nOverrideIntroStartMS=250.7\n"
                         "OverrideIntroEndMS=-500\n");
    ASSERT_TRUE(importer->ReadSettings("Default"));
    EXPECT_FLOAT_EQ(importer->ImporterGroup(1)->OverrideIntroStart, 0.25f);
    EXPECT_FLOAT_EQ(importer->ImporterGroup(1)->OverrideIntroEnd, -0.5f);
}

// Every whole millisecond the editor can show comes back from the file exactly, also past the 24 bits a
// single-precision number holds.
TEST_F(ImporterSettings, MillisecondsRoundTripExactlyUpToAHundredHours) {
    // 16777217 is 2^24 + 1, the first whole number that single precision cannot hold; it would
    // come back as 16777216. 359999999 is 99:59:59.999, one millisecond below a hundred hours.
    for (const qint64 ms : {0LL, 1LL, 1234LL, 16777217LL, 123456789LL, 359999990LL, 359999999LL}) {
        SCOPED_TRACE(ms);
        const QString text = QString::number(ms);
        writeFile(iniPath(), ("[General]\nNumberGroups=1\n[Group1]\nDirectory=/in\nOverrideIntroStartMS=" +
                              text + "\nOverrideIntroEndMS=" + text + "\nOverrideExtroMS=" + text + "\n")
                                 .toUtf8());
        auto reader = newImporter();
        ASSERT_TRUE(reader->ReadSettings("Default"));
        // Exact equality is intended: a nearly equal time could be written back as a different
        // millisecond.
        EXPECT_EQ(reader->ImporterGroup(1)->OverrideIntroStart, double(ms) / 1000);
        // Seconds such as 1.234 have no exact binary form, so the write has to arrive at the whole
        // 1234 again and not at a neighbour.
        ASSERT_TRUE(reader->WriteSettings({}));
        for (const char* key : {"OverrideIntroStartMS", "OverrideIntroEndMS", "OverrideExtroMS"})
            EXPECT_EQ(stored("Group1", key), text) << key;
        EXPECT_EQ(appLogLines().filter("out of range"), QStringList());
    }
}

// A value its field cannot hold, or that the editor could not show again, would come back as another one
// (wrapped round to a negative time that switches the override off, say): it is told once as the file is
// read, and the key's default is used and written in its place.
TEST_F(ImporterSettings, AValueOutOfItsRangeIsToldOnceAndItsDefaultUsed) {
    // The values sit around the limits. 360000000 is the first time past the editor's range, while
    // 2147483647 fits 32 bits but not that range. On the negative side -2147483648 is still
    // accepted. The 16-bit fields take 32767 but not 70000, -40000 or 65535, the last of which
    // would wrap to -1.
    writeFile(iniPath(), "[General]\nNumberGroups=2\n"
                         "[Group1]\nDirectory=/in\nOverrideIntroStartMS=360000000\n"
                         "OverrideIntroEndMS=2147483647\nOverrideExtroMS=99999999999\nOverrideExtroType=1\n"
                         "OverrideNormalise=70000\nOverrideContentType=-40000\n"
                         "[Group2]\nDirectory=/in2\nOverrideIntroStartMS=-2147483648\n"
                         "OverrideIntroEndMS=-99999999999\nOverrideCategory=32767\nDBImportCategory=65535\n");
    ASSERT_TRUE(importer->ReadSettings("Default"));
    // The lines come in the order in which the importer reads its keys, not in file order:
    // OverrideContentType is told before OverrideNormalise although the file has them the other
    // way round. Defaults are given in the file's units, so -1 second appears as -1000.
    const QStringList told = {
        "Settings: OverrideIntroStartMS=360000000 in [Group1] is out of range; its default -1000 is used",
        "Settings: OverrideIntroEndMS=2147483647 in [Group1] is out of range; its default -1000 is used",
        "Settings: OverrideExtroMS=99999999999 in [Group1] is out of range; its default -1000 is used",
        "Settings: OverrideContentType=-40000 in [Group1] is out of range; its default -1 is used",
        "Settings: OverrideNormalise=70000 in [Group1] is out of range; its default 0 is used",
        "Settings: OverrideIntroEndMS=-99999999999 in [Group2] is out of range; its default -1000 is used",
        "Settings: DBImportCategory=65535 in [Group2] is out of range; its default -1 is used",
    };
    EXPECT_EQ(appLogLines().filter("Settings: "), told);
    const cImporterGroup& first = *importer->ImporterGroup(1);
    EXPECT_EQ(first.OverrideIntroStart, -1.0);
    EXPECT_EQ(first.OverrideIntroEnd, -1.0);
    EXPECT_EQ(first.OverrideExtro, -1.0);
    // Only the refused value falls back. The type beside the refused extro time is valid and is
    // kept.
    EXPECT_EQ(first.OverrideExtroType, cImporterGroup::ExtroAbsolute);
    EXPECT_EQ(first.OverrideNormalise, 0);
    EXPECT_EQ(first.OverrideContentType, -1);
    const cImporterGroup& second = *importer->ImporterGroup(2);
    EXPECT_EQ(second.OverrideIntroStart, -2147483.648);
    EXPECT_EQ(second.OverrideIntroEnd, -1.0);
    EXPECT_EQ(second.OverrideCategory, 32767);
    EXPECT_EQ(second.DBImportCategory, -1);

    ASSERT_TRUE(importer->WriteSettings({}));
    // The defaults now in these fields are written by removing the keys, so the refused numbers
    // are gone from the file.
    for (const char* key : {"OverrideIntroStartMS", "OverrideIntroEndMS", "OverrideExtroMS",
                            "OverrideNormalise", "OverrideContentType"})
        EXPECT_EQ(stored("Group1", key), std::nullopt) << key;
    EXPECT_EQ(stored("Group2", "OverrideIntroStartMS"), "-2147483648");
    // This key is written even at its default, so here the bad 65535 is replaced and not removed.
    EXPECT_EQ(stored("Group2", "DBImportCategory"), "-1");
    auto reader = newImporter();
    ASSERT_TRUE(reader->ReadSettings("Default"));
    // The log is shared, so an unchanged list shows that the second read found nothing to complain
    // about in the rewritten file.
    EXPECT_EQ(appLogLines().filter("Settings: "), told) << "told once";
}

TEST_F(ImporterSettings, OlderKeysAreReadAndReplacedOnTheNextWrite) {
    // Group1 has only the old keys. Group2 has the same old keys beside a newer one for each
    // subject, which shows which of them wins.
    writeFile(iniPath(),
              "[General]\nNumberGroups=2\n"
              "[Group1]\nDirectory=/in\nNotifyEmailRecipients=all@x\nForceAutoExtro=1\n"
              "[Group2]\nDirectory=/in2\nNotifyEmailRecipients=all@x\nNotifyFailEmailRecipients=f@x\n"
              "ForceAutoExtro=1\nOverrideExtroType=2\n");
    ASSERT_TRUE(importer->ReadSettings("Default"));
    const auto one = importer->ImporterGroup(1);
    EXPECT_EQ(one->NotifySuccessEmailRecipients, "all@x");
    // The single old list stands for all three notifications, so it is copied into each of them.
    EXPECT_EQ(one->NotifyFailEmailRecipients, "all@x");
    EXPECT_EQ(one->NotifyRetryEmailRecipients, "all@x");
    // ForceAutoExtro=1 is read as extro type 3, the automatic one.
    EXPECT_EQ(one->OverrideExtroType, 3);
    const auto two = importer->ImporterGroup(2);
    EXPECT_TRUE(two->NotifySuccessEmailRecipients.isEmpty()) << "one list set: the old key is not copied";
    EXPECT_EQ(two->NotifyFailEmailRecipients, "f@x");
    // A type given in the file wins over ForceAutoExtro, which would have made it 3.
    EXPECT_EQ(two->OverrideExtroType, 2);

    ASSERT_TRUE(importer->WriteSettings({}));
    // What the old keys meant is now stored under the new keys, and the old ones are deleted in
    // the same write.
    EXPECT_EQ(stored("Group1", "NotifyEmailRecipients"), std::nullopt);
    EXPECT_EQ(stored("Group1", "ForceAutoExtro"), std::nullopt);
    EXPECT_EQ(stored("Group1", "OverrideExtroType"), "3");
    EXPECT_EQ(stored("Group1", "NotifyretryEmailRecipients"), "all@x");

    // Type 0 is stored by leaving the key out. Had ForceAutoExtro stayed in the file, the next
    // read would find no type and turn the group back to 3.
    one->OverrideExtroType = 0;
    ASSERT_TRUE(importer->WriteSettings({}));
    EXPECT_EQ(stored("Group1", "OverrideExtroType"), std::nullopt);
    auto reader = newImporter();
    reader->ReadSettings("Default");
    EXPECT_EQ(reader->ImporterGroup(1)->OverrideExtroType, 0);
}

TEST_F(ImporterSettings, ANegativeOrHugeGroupCountIsBounded) {
    writeFile(iniPath(), "[General]\nNumberGroups=-3\n");
    ASSERT_TRUE(importer->ReadSettings("Default"));
    EXPECT_EQ(importer->NumberGroups(), 0);
    // As a signed 32-bit number this is 4000000000 - 4294967296 = -294967296, which is treated
    // like -3 above and gives no groups.
    writeFile(iniPath(), "[General]\nNumberGroups=4000000000\n");
    ASSERT_TRUE(importer->ReadSettings("Default"));
    EXPECT_EQ(importer->NumberGroups(), 0) << "wraps to a negative 32-bit number";
    // A positive count is capped at 32767. The groups are created although the file has no
    // sections for them.
    writeFile(iniPath(), "[General]\nNumberGroups=99999\n");
    ASSERT_TRUE(importer->ReadSettings("Default"));
    EXPECT_EQ(importer->NumberGroups(), 32767);
}

TEST_F(ImporterSettings, SeveralGroupsKeepTheirOrderAndNumbers) {
    ASSERT_TRUE(importer->ReadSettings("Default"));
    // Each AddGroup saves the file, so by the end of the loop it holds Group1 to Group3.
    for (const char* name : {"A", "B", "C"}) {
        editors.okGroup([name](cImporterGroup& g) {
            g.GroupName = name;
            g.Path = QString("/in/") + name;
            g.OverrideIntroStart = 2;
        });
        importer->AddGroup();
    }
    // Group numbers start at 1, so this removes A. The removal is saved at once and the remaining
    // groups move up: B is written as Group1 and C as Group2.
    importer->RemoveGroup(1);
    auto reader = newImporter();
    ASSERT_TRUE(reader->ReadSettings("Default"));
    ASSERT_EQ(reader->NumberGroups(), 2);
    EXPECT_EQ(reader->ImporterGroup(1)->GroupName, "B");
    EXPECT_EQ(reader->ImporterGroup(1)->Path, "/in/B");
    EXPECT_EQ(reader->ImporterGroup(2)->GroupName, "C");
    EXPECT_FLOAT_EQ(reader->ImporterGroup(2)->OverrideIntroStart, 2);
    // The section of the third group stays, not read, as a parked group does.
    EXPECT_EQ(IniFile(iniPath()).sections(), QStringList({"General", "Group1", "Group2", "Group3"}));
}

TEST_F(ImporterSettings, SmtpEnabledReadsTheNumberAtTheStartOfTheText) {
    // Leading spaces are skipped and reading stops at the first character that is not part of the
    // number, so " 2x" is 2. Any number but 0 means enabled. "True" has no number at its start,
    // counts as 0 and so means disabled.
    const std::vector<std::pair<const char*, bool>> cases = {{"1", true},  {"-1", true},    {" 2x", true},
                                                             {"0", false}, {"True", false}, {"", false}};
    for (const auto& [text, enabled] : cases) {
        SCOPED_TRACE(text);
        writeFile(iniPath(), QByteArray("[SMTPServer]\nEnabled=") + text + "\n");
        ASSERT_TRUE(importer->ReadSettings("Default"));
        EXPECT_EQ(importer->SMTPEmailEnabled(), enabled);
    }
}

TEST_F(ImporterSettings, TheSmtpSectionRoundTrips) {
    ASSERT_TRUE(importer->ReadSettings("Default"));
    importer->setSMTPEmailEnabled(true);
    importer->setSMTPServerAddress("mail.example.org");
    importer->setSMTPLoginName("studio");
    ASSERT_TRUE(importer->WriteSettings({}));
    // Only values that differ from their defaults appear: without groups and with the normal
    // interval there is no [General] section, and with no password set there is no Password key.
    EXPECT_EQ(iniText(), "[SMTPServer]\nEnabled=1\nAddress=mail.example.org\nLoginName=studio\n");
    auto reader = newImporter();
    ASSERT_TRUE(reader->ReadSettings("Default"));
    EXPECT_TRUE(reader->SMTPEmailEnabled());
    EXPECT_EQ(reader->SMTPServerAddress(), "mail.example.org");
    EXPECT_EQ(reader->SMTPLoginName(), "studio");
}

// A station's own relay: a login without encryption allowed (warned of once at each start) and a certificate
// of its own to trust, kept beside the other mail settings and left out at their defaults.
TEST_F(ImporterSettings, AStationsOwnRelaySettingsRoundTripAndAPlainLoginIsWarnedOfOnce) {
    ASSERT_TRUE(importer->ReadSettings("Default"));
    importer->setSMTPAllowPlainLogin(true);
    importer->setSMTPTrustedCertificate("/etc/station/relay.pem");
    ASSERT_TRUE(importer->WriteSettings({}));
    EXPECT_EQ(iniText(), "[SMTPServer]\nAllowPlainLogin=1\nTrustedCertificate=/etc/station/relay.pem\n");

    auto reader = newImporter();
    ASSERT_TRUE(reader->ReadSettings("Default"));
    // The second read is deliberate. It finds the same setting again and must not repeat the
    // warning.
    ASSERT_TRUE(reader->ReadSettings("Default"));
    EXPECT_TRUE(reader->SMTPAllowPlainLogin());
    EXPECT_EQ(reader->SMTPTrustedCertificate(), "/etc/station/relay.pem");
    // The count covers the shared log, so it also shows that the first importer did not warn when
    // the option was set or written.
    EXPECT_EQ(appLogLines()
                  .filter("Warning: the e-mail server's Username and Password may be sent without "
                          "encryption")
                  .size(),
              1);

    // Back at their defaults both keys are removed, while the section header remains.
    reader->setSMTPAllowPlainLogin(false);
    reader->setSMTPTrustedCertificate({});
    ASSERT_TRUE(reader->WriteSettings({}));
    EXPECT_EQ(iniText(), "[SMTPServer]\n");
}

TEST_F(ImporterSettings, ThePasswordIsStoredScrambledForItsOwnerOnlyAndNeverLogged) {
    const QString password = "s3cret-Pa55";
    ASSERT_TRUE(importer->ReadSettings("Default"));
    importer->setSMTPPassword(password);
    editors.okGroup([](cImporterGroup& g) { g.GroupName = "News"; });
    // Adding the group saves all the settings, so the password set above reaches the file here
    // without a call to WriteSettings.
    importer->AddGroup();
    // Puts a line into the group's history, so the search through the history below has something
    // to look at.
    importer->AddToLog(1, "Imported");

    // -1 is the default key, the one the importer uses when none has been set. If scrambling
    // returned the same text, the checks for the plain password below could not hold, so the test
    // stops in that case.
    const QString scrambled = GeneralFunctions::Instance().ScrambleText(password, -1);
    ASSERT_NE(scrambled, password);
    EXPECT_EQ(stored("SMTPServer", "Password"), scrambled);
    EXPECT_FALSE(iniText().contains(password));
    EXPECT_EQ(modeOf(iniPath()), 0600u);

    auto reader = newImporter();
    ASSERT_TRUE(reader->ReadSettings("Default"));
    EXPECT_EQ(reader->SMTPPassword(), password);
    for (const HistoryEntry& entry : importer->ImporterGroup(1)->History())
        EXPECT_FALSE(entry.EventInfo.contains(password));
    // Both importers are shut down before the logs are read, so whatever they log while closing is
    // searched too.
    reader->ShutDown();
    importer->ShutDown();

    const QString logs = QString::fromUtf8(readFile(AppLogFile())) + traceText();
    // An empty log would pass the two checks below without proving anything, so a known line has
    // to be found first.
    ASSERT_TRUE(logs.contains("AppLog: Loaded Settings OK")) << "the trace and the log were written";
    EXPECT_FALSE(logs.contains(password));
    // The scrambled form must stay out of the logs as well, not just the plain one.
    EXPECT_FALSE(logs.contains(scrambled));
}

TEST_F(ImporterSettings, AStationsOwnScrambleKeyReadsItsPasswordBack) {
    writeFile(iniPath(), "[SMTPServer]\nPassword=" +
                             GeneralFunctions::Instance().ScrambleText("pw", 17).toUtf8() + "\n");
    // The stored text was scrambled with 17, so the importer needs the same number. It is set
    // before the file is read.
    importer->setPasswordScrambleKey(17);
    ASSERT_TRUE(importer->ReadSettings("Default"));
    EXPECT_EQ(importer->SMTPPassword(), "pw");
    EXPECT_EQ(cImporter::kDefaultPasswordScrambleKey, -1);
}

TEST_F(ImporterSettings, AnExistingReadableFileIsMadePrivateWhenAPasswordIsWritten) {
    writeFile(iniPath(), "[General]\nNumberGroups=0\n");
    // Starts as a file that group and others can read. Writing to an existing file normally leaves
    // its permissions alone, so the write has to narrow them itself.
    QFile::setPermissions(iniPath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    ASSERT_TRUE(importer->ReadSettings("Default"));
    importer->setSMTPPassword("pw");
    ASSERT_TRUE(importer->WriteSettings({}));
    EXPECT_EQ(modeOf(iniPath()), 0600u);
}

// A file made on a Windows station: CRLF, Windows-1252, keys in any case, comments and another tool's keys.
TEST_F(ImporterSettings, AWindowsFileIsReadAndARewriteKeepsItsLines) {
    // The byte 0xE9 is an é in Windows-1252 but not valid UTF-8 in this place, so the reader has
    // to recognise the encoding. The doubled backslashes are C++ escapes: the folder is
    // \\server\news.
    const QByteArray windows = "; Cartfeeder settings\r\n"
                               "[general]\r\n"
                               "numbergroups=1\r\n"
                               "CHECKINTERVAL=120\r\n"
                               "[Group1]\r\n"
                               "; the news drop folder\r\n"
                               "NAME=Caf\xe9 news\r\n"
                               "directory=\\\\server\\news\r\n"
                               "enabled=1\r\n"
                               "OVERRIDEINTROSTARTMS=1500\r\n"
                               "overridebackcolour=255\r\n"
                               "DBImportType=3\r\n"
                               "[Other]\r\n"
                               "Keep=this\r\n";
    writeFile(iniPath(), windows);
    ASSERT_TRUE(importer->ReadSettings("Default"));
    EXPECT_EQ(importer->CheckInterval, 120);
    ASSERT_EQ(importer->NumberGroups(), 1);
    const auto g = importer->ImporterGroup(1);
    EXPECT_EQ(g->GroupName, QString("Caf") + QChar(0xe9) + " news");
    EXPECT_EQ(g->Path, "\\\\server\\news");
    EXPECT_TRUE(g->Enabled);
    EXPECT_FLOAT_EQ(g->OverrideIntroStart, 1.5f);
    // The file has no separate switch for the colour; the presence of its key, here in lower case,
    // turns it on.
    EXPECT_TRUE(g->OverrideBackColourEnabled);
    EXPECT_EQ(g->DBImportType, 3);

    // The only change made, so in the rewritten text 1500 has to become 2000 while the other
    // existing lines keep their place and spelling.
    g->OverrideIntroStart = 2;
    ASSERT_TRUE(importer->WriteSettings({}));
    const QString text = iniText();
    // Only the start is compared, because keys that the file did not have yet and that are always
    // written, such as DBImportCategory, are added after these lines.
    EXPECT_TRUE(
        text.startsWith("; Cartfeeder settings\r\n[general]\r\nnumbergroups=1\r\nCHECKINTERVAL=120\r\n"
                        "[Group1]\r\n; the news drop folder\r\nNAME=Caf\u00e9 news\r\n"
                        "directory=\\\\server\\news\r\nenabled=1\r\nOVERRIDEINTROSTARTMS=2000\r\n"
                        "overridebackcolour=255\r\nDBImportType=3\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("[Other]\r\nKeep=this\r\n"));
    // Looks for a line feed without a carriage return before it, which would betray a line added
    // with the wrong ending.
    EXPECT_FALSE(text.contains(QRegularExpression("[^\r]\n"))) << "line ends stay CRLF";
    // Counting without regard to case finds a second section or key added beside the old one, such
    // as Name= next to NAME=.
    EXPECT_EQ(text.count("[Group1]", Qt::CaseInsensitive), 1);
    EXPECT_EQ(text.count("\r\nName=", Qt::CaseInsensitive), 1);
}

// Covers a file that exists but cannot be read. Treating it like a missing one would load empty
// defaults, and the next save would then wipe out the station's groups.
class UnreadableSettings : public ImporterSettings {
protected:
    static constexpr char kStationFile[] = "[General]\nNumberGroups=1\n[Group1]\nName=Station group\n";

    // The file exists but cannot be read for a while (a share gone, a folder in its place); afterwards it
    // holds the station's settings again.
    void readWhileUnreadable() {
        // A folder at the file's path makes reading fail for every user, even one whom permissions
        // do not stop.
        QDir().mkpath(iniPath());
        // Has to be connected before the read, as a spy records only the signals sent after its
        // creation.
        QSignalSpy events(importer.get(), &cImporter::LogEventAdded);
        EXPECT_FALSE(importer->ReadSettings("Default"));
        // The loading line and the failure are expected. This has to be an ASSERT, because the
        // next check indexes the second event.
        ASSERT_EQ(events.size(), 2);
        EXPECT_TRUE(events[1][1].toString().startsWith("Loading Settings failed: '" + iniPath()))
            << events[1][1].toString().toStdString();
        EXPECT_EQ(importer->NumberGroups(), 0);
        // Removes the folder only if it is empty, which makes room for the file written next.
        QDir().rmdir(iniPath());
        writeFile(iniPath(), kStationFile);
    }
};

TEST_F(UnreadableSettings, NoWriteReplacesTheFileUntilAReadSucceeds) {
    // The file is readable again when this returns, but the importer has not read it yet. That is
    // the dangerous moment: it holds no groups while the file holds one.
    readWhileUnreadable();
    editors.okGroup();
    // Three ways to save are tried: adding a group, accepting the settings dialog and a direct
    // write. Each has to leave the file alone.
    importer->AddGroup();
    editors.okSettings();
    importer->DisplaySettings();
    EXPECT_FALSE(importer->WriteSettings("Default"));
    // Compares the raw bytes, so even a harmless-looking rewrite would be noticed.
    EXPECT_EQ(readFile(iniPath()), QByteArray(kStationFile));
    EXPECT_TRUE(appLogLines().back().startsWith("Settings not saved: '"))
        << appLogLines().back().toStdString();

    // A successful read lifts the block, and from then on the importer holds the station's group
    // and can write it back.
    ASSERT_TRUE(importer->ReadSettings("Default"));
    EXPECT_EQ(importer->ImporterGroup(1)->GroupName, "Station group");
    // A value other than the default 60, so the write that follows really has something to store.
    importer->CheckInterval = 90;
    EXPECT_TRUE(importer->WriteSettings({}));
    EXPECT_TRUE(iniText().contains("Name=Station group"));
}

TEST_F(UnreadableSettings, AFileWithoutReadPermissionIsNeverOverwritten) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop the superuser";
    writeFile(iniPath(), kStationFile);
    // Leaves the file writable but not readable. The system would allow overwriting it, so only
    // the importer's own refusal protects the contents.
    QFile::setPermissions(iniPath(), QFile::WriteOwner);
    EXPECT_FALSE(importer->ReadSettings("Default"));
    EXPECT_FALSE(importer->WriteSettings({}));
    // Read permission is given back so that the test itself can compare the contents.
    QFile::setPermissions(iniPath(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readFile(iniPath()), QByteArray(kStationFile));
}

} // namespace
} // namespace cf::test
