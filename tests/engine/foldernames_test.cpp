// What a folder walk cannot list as text: names that are not valid UTF-8 (legacy names from Windows shares
// and archive tools) and folders that cannot be read. Each is told, never silently passed over at every
// check.

#include "checkertestsupport.h"
#include "support/withoutfileoverride.h"

#include <QDir>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cf::test {
namespace {

class FolderNames : public CheckTest {
protected:
    FolderNames() { QDir().mkpath(watched()); }

    // A folder group numbering its files from their names and deleting what it imports.
    int numberedGroup() {
        return addGroup([](cImporterGroup& g) {
            g.ImportNumberedFiles = true;
            g.UseArchiveBit = false;
            g.DeleteAfterImport = true;
        });
    }
    // A path under the watched folder as the file system holds it; relative may hold any bytes.
    QByteArray raw(const QByteArray& relative) const { return QFile::encodeName(watched()) + '/' + relative; }
    static void writeRaw(const QByteArray& path, const QByteArray& bytes) {
        std::FILE* file = std::fopen(path.constData(), "wb");
        ASSERT_NE(file, nullptr) << path.toStdString();
        ASSERT_EQ(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file), size_t(bytes.size()));
        std::fclose(file);
    }
    static QByteArray readRaw(const QByteArray& path) {
        QByteArray bytes;
        if (std::FILE* file = std::fopen(path.constData(), "rb")) {
            char buffer[4096];
            for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                bytes.append(buffer, qsizetype(got));
            std::fclose(file);
        }
        return bytes;
    }
    static bool existsRaw(const QByteArray& path) {
        struct stat info {};
        return ::lstat(path.constData(), &info) == 0;
    }
    static QByteArray audio() { return makeWave(WaveSpec{.channels = 1, .sampleRate = 8000}); }
};

const QString kNotUtf8 = QStringLiteral("its name is not valid UTF-8 (shown read as Windows-1252)");

TEST_F(FolderNames, AFileWhoseNameIsNotUtf8IsRefusedMailedAndMovedIntoFailedUnderItsOwnName) {
    const int group = numberedGroup();
    const QByteArray bad = raw("13 Bad\xff.wav");
    writeRaw(bad, audio());
    wave(watched("12 Good.wav"), 1);
    const QString shown = watched() + QString::fromUtf8("/13 Badÿ.wav");

    // Still held open by the program writing it: it waits, as any file does.
    const int writer = ::open(bad.constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    checker->CheckGroups(true);
    ::close(writer);
    EXPECT_FALSE(traceMatching("Cannot open '" + shown + "' exclusively, possibly in use").isEmpty());
    EXPECT_TRUE(existsRaw(bad));
    EXPECT_EQ(groupLog(group).last(), "Successfully deleted '" + watched("12 Good.wav") + "'");
    EXPECT_GT(store->GetCartItem("12")->Length, 0);
    const qsizetype before = groupLog(group).size();

    checker->CheckGroups(true);
    const QString failed = watched() + QString::fromUtf8("/Failed!/13 Badÿ.wav");
    EXPECT_EQ(groupLog(group).mid(before),
              QStringList({"Could not import '" + QString::fromUtf8("13 Badÿ.wav") + "' because " + kNotUtf8,
                           "Moved '" + shown + "' to '" + failed + "' OK"}));
    EXPECT_FALSE(existsRaw(bad));
    EXPECT_EQ(readRaw(raw("Failed!/13 Bad\xff.wav")), audio());
    EXPECT_EQ(traceMatching("SendStatusEmail (Fail)"),
              QStringList{"SendStatusEmail (Fail) 1," + shown + ",,Could not import the file because " +
                          kNotUtf8 +
                          ", file moved to 'Failed!' subfolder; give it a new name there and put it back to "
                          "import it"});
    EXPECT_LT(store->GetCartItem("13")->Length, 0);

    // In Failed! it is left alone, as every file there is.
    const qsizetype lines = groupLog(group).size();
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(group).size(), lines);
}

// What is already in Failed! under the same name: as for every refused file, an older file gives way and
// anything else stops the move, with the file left where it is.
struct ClashCase {
    const char* name;
    bool folderInTheWay;
};

void PrintTo(const ClashCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedClash : public FolderNames, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(FailedClash, FollowsTheRuleOfEveryRefusedFile) {
    const int group = numberedGroup();
    const QByteArray bad = raw("13 Bad\xff.wav");
    const QByteArray inFailed = raw("Failed!/13 Bad\xff.wav");
    ASSERT_EQ(::mkdir(raw("Failed!").constData(), 0755), 0);
    if (GetParam().folderInTheWay)
        ASSERT_EQ(::mkdir(inFailed.constData(), 0755), 0);
    else
        writeRaw(inFailed, "an older refusal");
    writeRaw(bad, audio());

    checker->CheckGroups(true);
    const QStringList log = groupLog(group);
    ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
    const QString failed = watched() + QString::fromUtf8("/Failed!/13 Badÿ.wav");
    if (GetParam().folderInTheWay) {
        EXPECT_TRUE(log[1].startsWith("Couldn't remove existing file in Failed! folder '" + failed + "' : "))
            << log[1].toStdString();
        EXPECT_EQ(readRaw(bad), audio());
    } else {
        EXPECT_TRUE(log[1].endsWith("' OK")) << log[1].toStdString();
        EXPECT_FALSE(existsRaw(bad));
        EXPECT_EQ(readRaw(inFailed), audio());
    }
    // Met again unchanged while the move still fails the same way, it is not told again.
    checker->CheckGroups(true);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(group).size(), 2) << groupLog(group).join('\n').toStdString();
    EXPECT_EQ(traceMatching("SendStatusEmail (Fail)").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, FailedClash,
                         ::testing::Values(ClashCase{"AnOlderFile", false}, ClashCase{"AFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderNames, AFolderWhoseNameIsNotUtf8IsToldOnceAndItsFilesAreLeftAlone) {
    const int group = numberedGroup();
    ASSERT_EQ(::mkdir(raw("Old\xe9").constData(), 0755), 0);
    writeRaw(raw("Old\xe9/5 Inside.wav"), audio());

    checker->CheckGroups(true);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(group), QStringList{"Couldn't read the folder \"" + watched() +
                                           QString::fromUtf8("/Oldé\" to check for new files: ") + kNotUtf8 +
                                           "; give it a new name to have its files imported"});
    EXPECT_EQ(readRaw(raw("Old\xe9/5 Inside.wav")), audio());

    // Named anew, its files are taken as any others.
    ASSERT_EQ(std::rename(raw("Old\xe9").constData(), raw("Old").constData()), 0);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(group).last(), "Successfully deleted '" + watched("Old/5 Inside.wav") + "'");
}

// Links in a watched folder are never followed, and each is said once, not at every check.
TEST_F(FolderNames, ALinkIsPassedOverAndSaidOnce) {
    const int group = numberedGroup();
    const QString outside = home.file("Outside");
    ASSERT_TRUE(QDir().mkpath(outside + "/Folder"));
    wave(outside + "/7 Song.wav", 1);
    ASSERT_TRUE(QFile::link(outside + "/7 Song.wav", watched("7 Song.wav")));
    ASSERT_TRUE(QFile::link(outside + "/Folder", watched("Folder")));

    checker->CheckGroups(true);
    checker->CheckGroups(true);
    const QStringList said = groupLog(group).filter("Passed over the link");
    EXPECT_EQ(said,
              QStringList({"Passed over the link \"" + watched("7 Song.wav") +
                               "\": links in a watched folder are never followed; put the file or folder "
                               "itself there to have it imported",
                           "Passed over the link \"" + watched("Folder") +
                               "\": links in a watched folder are never followed; put the file or folder "
                               "itself there to have it imported"}));
    EXPECT_TRUE(QFile::exists(outside + "/7 Song.wav"));
    EXPECT_LT(store->GetCartItem("7")->Length, 0);
}

// A folder of the walk that cannot be read: said once, and again only after it has been readable in between.
class UnreadableFolder : public FolderNames, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadableFolder, IsToldOnceAndAgainOnlyAfterItWasReadableInBetween) {
    const int group = numberedGroup();
    const QString folder = watched(GetParam());
    QDir().mkpath(folder);
    wave(folder + "/7.wav", 1);
    const auto readable = [&](bool yes) {
        ASSERT_TRUE(QFile::setPermissions(folder, yes ? QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner
                                                      : QFileDevice::Permissions()));
    };
    const QString told =
        "Couldn't read the folder \"" + folder + "\" to check for new files: Permission denied";
    WithoutFileOverride asAnyUser;

    readable(false);
    checker->CheckGroups(true);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(group), QStringList{told});

    readable(true);
    readable(false);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(group), QStringList{told}) << "not readable at any check in between";

    readable(true);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(group).last(), "Successfully deleted '" + folder + "/7.wav'");
    wave(folder + "/8.wav", 1);
    readable(false);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(group).last(), told);
    EXPECT_EQ(groupLog(group).count(told), 2);
    readable(true);
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableFolder, ::testing::Values("", "Sub"), [](const auto& info) {
    return std::string(*info.param ? "Subfolder" : "WatchedFolder");
});

} // namespace
} // namespace cf::test
