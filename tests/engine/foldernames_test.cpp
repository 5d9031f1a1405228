// What a folder walk cannot list: folders that cannot be read are told, never silently passed over at every
// check.

#include "checkertestsupport.h"
#include "support/withoutfileoverride.h"

#include <QDir>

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
};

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
