#include "checkertestsupport.h"
#include "platform/files/archiveattribute.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <SQLiteCpp/Database.h>

namespace cf::test {
namespace {

class Checker : public CheckTest {
protected:
    // A folder group numbering its files from their names, over carts 1 to 200.
    int numberedGroup(const std::function<void(cImporterGroup&)>& edit = {}) {
        return addGroup([&](cImporterGroup& g) {
            g.ImportNumberedFiles = true;
            g.UseArchiveBit = false;
            g.EndHDRef = "200";
            if (edit)
                edit(g);
        });
    }
    QStringList carts() const { return traceMatching("Checking if "); }
    // Drops a one-second WAVE into the watched folder and checks once: imported, its archive flag cleared.
    QString importedAndCleared(int group, const QString& name) {
        const QString file = watched(name);
        wave(file, 1);
        checker->CheckGroups(true);
        EXPECT_EQ(groupLog(group).last(), "Successfully cleared Archive flag '" + file + "'");
        return file;
    }
    static QString checking(const QString& ref) { return "Checking if " + ref + " is valid HD Reference"; }
};

TEST_F(Checker, ATickWhileBusyDoesNothingAtAll) {
    numberedGroup();
    host.busy = true;
    checker->CheckGroups(false);
    checker->CheckGroups(true);
    EXPECT_TRUE(host.statuses.isEmpty());
    EXPECT_TRUE(host.selected.isEmpty());
    EXPECT_EQ(host.begins, 0);
    EXPECT_EQ(traceMatching("CheckGroups ").size(), 2);
}

TEST_F(Checker, BeforeTheIntervalATickOnlyCountsDown) {
    numberedGroup();
    checker->CheckGroups(false);
    EXPECT_EQ(host.statuses, QStringList{" Time until next check : 01:00"});
    clock.advanceMs(59'000);
    checker->CheckGroups(false);
    EXPECT_EQ(host.statuses.last(), " Time until next check : 00:01");
    EXPECT_TRUE(host.selected.isEmpty());

    clock.advanceMs(1'000);
    checker->CheckGroups(false);
    EXPECT_EQ(host.selected, QList<int>{1});
    EXPECT_EQ(host.statuses.last(), " Checking...Finished");
    EXPECT_EQ(host.lastCheck, DateTimeFunctions::Instance().NowRecord());
    EXPECT_FALSE(host.busy);
    EXPECT_FALSE(host.menusClosed);
    EXPECT_EQ(host.progress.mid(host.progress.size() - 2), (QList<int>{100, 0}));
}

TEST_F(Checker, AForcedCheckRunsAtOnceAndTheNextComesAnIntervalAfterItsEnd) {
    numberedGroup();
    checker->CheckGroups(true);
    EXPECT_EQ(host.selected.size(), 1);
    clock.advanceMs(30'000);
    checker->CheckGroups(false);
    EXPECT_EQ(host.selected.size(), 1);
    clock.advanceMs(30'000);
    checker->CheckGroups(false);
    EXPECT_EQ(host.selected.size(), 2);
}

TEST_F(Checker, AnIntervalOfOneSecondChecksAtEveryTickThoughEachCheckEndsAfterItsTick) {
    numberedGroup();
    importer->CheckInterval = 1;
    checker->CheckGroups(true);
    // The next tick comes a second after the tick the check began on, a little less after its end.
    for (int tick = 2; tick <= 4; ++tick) {
        clock.advanceMs(990);
        checker->CheckGroups(false);
        EXPECT_EQ(host.selected.size(), tick);
        clock.advanceMs(10); // the check's own time
    }
    // Never more often than the interval.
    clock.advanceMs(400);
    checker->CheckGroups(false);
    EXPECT_EQ(host.selected.size(), 4);
}

TEST_F(Checker, ADisabledGroupIsSelectedAndTracedAndNothingElse) {
    numberedGroup([](cImporterGroup& g) {
        g.Enabled = false;
        g.Path = "/nowhere/at/all";
    });
    checker->CheckGroups(true);
    EXPECT_EQ(host.selected, QList<int>{1});
    EXPECT_FALSE(traceMatching("Check Group 1").isEmpty());
    EXPECT_FALSE(host.statuses.contains(" Checking G"));
    EXPECT_TRUE(groupLog(1).isEmpty());
}

// Said at every check while the folder is missing (the station sees that the share is still offline), and
// no more once it is back; the other groups go on.
TEST_F(Checker, AMissingFolderLogsALinePerCheckAndTheNextGroupGoesOn) {
    const QString away = home.file("Away");
    numberedGroup([&](cImporterGroup& g) { g.Path = away; });
    numberedGroup();
    QDir().mkpath(watched());
    const QString missing = "Couldn't find directory \"" + away + "\" to check for new files";
    checker->CheckGroups(true);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(1), QStringList({missing, missing}));
    EXPECT_TRUE(groupLog(2).isEmpty());
    EXPECT_EQ(host.selected, (QList<int>{1, 2, 1, 2}));
    EXPECT_FALSE(traceMatching("Reading Folder Tree Ok - None").isEmpty());

    QDir().mkpath(away);
    checker->CheckGroups(true);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(1), QStringList({missing, missing}));
    QDir(away).removeRecursively();
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(1), QStringList({missing, missing, missing}));
}

TEST_F(Checker, EngineFoldersCloudSyncEntriesLinksAndUnknownTypesNeverReachTheDecision) {
    numberedGroup();
    for (const char* name : {"Failed!/1.wav", "sub/Snapshots!/2.wav", "sub/FAILED!/deep/3.wav",
                             ".dropbox.cache/4.wav", "5.txt", "7.wav", "sub/8.mp3"})
        wave(watched(name), 1);
    writeFile(watched(".DROPBOX"), "x");
    writeFile(watched("6.zip"), "PK");
    // Links inside the watched folder, to a file and to a folder outside it.
    wave(home.file("Outside/9.wav"), 1);
    ASSERT_TRUE(QFile::link(home.file("Outside/9.wav"), watched("9.wav")));
    ASSERT_TRUE(QFile::link(home.file("Outside"), watched("linked")));

    checker->CheckGroups(true);
    EXPECT_EQ(carts(), QStringList({checking("6"), checking("7"), checking("8")}));
    EXPECT_FALSE(traceMatching("Found File " + watched("Failed!/1.wav")).isEmpty());
}

TEST_F(Checker, NumberedFilesTakeTheDigitsThatBeginTheirTitle) {
    numberedGroup();
    for (const char* name : {"123abc.wav", "abc123.wav", "500 Out of range.wav", " 45-7 x.wav"})
        wave(watched(name), 1);
    checker->CheckGroups(true);
    EXPECT_EQ(carts(), QStringList({checking("45"), checking("123"), checking("500"), checking("")}));
    EXPECT_EQ(groupLog(1).filter("Couldn't find"),
              QStringList{"Couldn't find a valid Cart Number at the start of the filename '" +
                          watched("500 Out of range.wav") + "'"});
    EXPECT_GT(store->GetCartItem("45")->Length, 0);
    EXPECT_GT(store->GetCartItem("123")->Length, 0);
}

TEST_F(Checker, UnnumberedFilesFillConsecutiveEmptyCartsOfTheRange) {
    addGroup([](cImporterGroup& g) {
        g.UseArchiveBit = false;
        g.DeleteAfterImport = true;
        g.EndHDRef = "3";
    });
    cartWithAudio("1", 1);
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        wave(watched(name), 1);
    checker->CheckGroups(true);
    EXPECT_EQ(traceMatching("Found first empty="),
              QStringList({"Found first empty=2", "Found first empty=3", "Found first empty=4"}));
    EXPECT_GT(store->GetCartItem("2")->Length, 0);
    EXPECT_GT(store->GetCartItem("3")->Length, 0);
    EXPECT_TRUE(groupLog(1).contains("Couldn't find an empty cart to import '" + watched("c.wav") + "'"))
        << qPrintable(groupLog(1).join('\n'));
    EXPECT_TRUE(QFile::exists(watched("c.wav")));
    EXPECT_FALSE(QFile::exists(watched("a.wav")));
    EXPECT_FALSE(QFile::exists(watched("b.wav")));
}

// After a True decision a file is deleted when the group says so (its attribute then untouched), else its
// archive attribute is cleared; either way with a log line.
TEST_F(Checker, AnImportedFileIsDeletedOrItsArchiveFlagCleared) {
    numberedGroup([](cImporterGroup& g) {
        g.DeleteAfterImport = true;
        g.UseArchiveBit = true;
    });
    numberedGroup([this](cImporterGroup& g) {
        g.Path = home.file("Second");
        g.UseArchiveBit = true;
    });
    wave(watched("7.wav"), 1);
    wave(home.file("Second/8.wav"), 1);
    ArchiveAttribute& archive = importer->Checks().archive;
    const qint64 rowsBefore = archive.RowCount();

    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(1).last(), "Successfully deleted '" + watched("7.wav") + "'");
    EXPECT_FALSE(QFile::exists(watched("7.wav")));
    EXPECT_EQ(groupLog(2).last(), "Successfully cleared Archive flag '" + home.file("Second/8.wav") + "'");
    EXPECT_EQ(archive.IsSet(home.file("Second/8.wav")), std::optional<bool>(false));
    // One row: the deleted file's attribute was never touched.
    EXPECT_EQ(archive.RowCount(), rowsBefore + 1);

    // The flagged file stays and is passed over silently from then on.
    const qsizetype lines = groupLog(2).size();
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(2).size(), lines);
}

TEST_F(Checker, AFileStillBeingWrittenByAnotherProgramIsTakenOnlyOnceItIsClosed) {
    numberedGroup();
    const QString file = watched("12.wav");
    wave(file, 1);
    QProcess writer;
    writer.start("sh", {"-c", "exec 3>>\"$1\"; echo ready; exec sleep 30", "sh", file});
    ASSERT_TRUE(writer.waitForReadyRead(5000));

    checker->CheckGroups(true);
    EXPECT_TRUE(carts().isEmpty());
    EXPECT_FALSE(traceMatching("Cannot open '" + file + "' exclusively, possibly in use").isEmpty());

    writer.kill();
    writer.waitForFinished();
    checker->CheckGroups(true);
    EXPECT_EQ(carts(), QStringList{checking("12")});
}

// A file caught within the quiet time of its last write is looked at again on its own once it can be quiet:
// imported within seconds, not an interval (a minute here, and nothing else checks) later; the interval
// itself stays as it was.
TEST_F(Checker, AFileCaughtBeforeItIsQuietIsImportedOnceItIsNotAtTheNextInterval) {
    const struct {
        const char* name;
        // Seconds from now to its modification time: a file stamped ahead of this clock (a server whose clock
        // runs fast) is quiet by the checker's own looks only, so it is surely held at the first.
        qint64 stampedAheadSeconds;
    } cases[] = {{"written just now", 0}, {"stamped ahead of the clock", 3600}};
    // The look of its own runs on a timer of the real clock.
    setClock(nullptr);
    importer->Checks().probe.setQuietMs(ExclusiveOpenProbe::kSettleMs);
    const int g = numberedGroup();
    int cart = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString ref = QString::number(++cart);
        const QString file = watched(ref + ".wav");
        wave(file, 1);
        if (c.stampedAheadSeconds > 0)
            setModified(file, QDateTime::currentDateTime().addSecs(c.stampedAheadSeconds));
        const qsizetype checks = traceMatching("Check Group 1").size();
        checker->CheckGroups(true);
        if (c.stampedAheadSeconds > 0) {
            EXPECT_EQ(traceMatching("Cannot open '" + file + "' exclusively, possibly in use").size(), 1);
        }

        EXPECT_TRUE(QTest::qWaitFor([&] { return store->GetCartItem(ref)->Length > 0; }, 30'000))
            << qPrintable(groupLog(g).join('\n'));
        EXPECT_EQ(checker->HeldForQuiet(), 0);
        checker->CheckGroups(false);
        EXPECT_EQ(traceMatching("Check Group 1").size(), checks + 1) << "the interval starts from the check";
    }
}

// A file that arrives while a walk runs is looked at as the walk ends, not an interval (a minute here) later:
// beside a file being imported, in a subfolder, during the look that follows, and while a walk passes over
// files it keeps; a walk that neither imported anything nor saw its folder change lists it only once, even
// when it met a file it must leave for the next check.
TEST_F(Checker, AFileThatArrivesDuringAWalkIsImportedAsTheWalkEnds) {
    // The look of its own runs on a timer of the real clock.
    setClock(nullptr);
    const int g = numberedGroup([](cImporterGroup& g) { g.UseArchiveBit = true; });
    QDir().mkpath(watched("Sub"));
    // Files dropped when the walk shows a file, once each.
    QMap<QString, QStringList> dropWhenShown;
    host.onStatus = [&](const QString& status) {
        for (auto it = dropWhenShown.begin(); it != dropWhenShown.end(); ++it) {
            if (status.endsWith("(" + it.key() + ")")) {
                for (const QString& name : std::exchange(*it, {}))
                    wave(watched(name), 1);
            }
        }
    };
    const auto imported = [&](const QString& ref) {
        return QTest::qWaitFor([&] { return store->GetCartItem(ref)->Length > 0; }, 30'000);
    };
    const auto walks = [&] { return traceMatching("Check Group 1").size(); };

    wave(watched("11.wav"), 1);
    dropWhenShown["11.wav"] = QStringList{"12.wav", "Sub/13.wav"};
    dropWhenShown["12.wav"] = QStringList{"14.wav"};
    checker->CheckGroups(true);
    EXPECT_EQ(walks(), 1);
    for (const QString ref : {"12", "13", "14"})
        EXPECT_TRUE(imported(ref)) << qPrintable(ref + " " + groupLog(g).join('\n'));

    // Every file stays, flagged: the next walk passes over them all, and a file arriving meanwhile changes
    // the folder.
    dropWhenShown["11.wav"] = QStringList{"15.wav"};
    checker->CheckGroups(true);
    EXPECT_TRUE(imported("15")) << qPrintable(groupLog(g).join('\n'));
    EXPECT_EQ(walks(), 2);

    const QString heldOpen = watched("16.wav");
    wave(heldOpen, 1);
    QProcess writer;
    writer.start("sh", {"-c", "exec 3>>\"$1\"; echo ready; exec sleep 30", "sh", heldOpen});
    ASSERT_TRUE(writer.waitForReadyRead(5000));
    const qsizetype listings = traceMatching("Started GetFolderTree").size();
    checker->CheckGroups(true);
    EXPECT_EQ(traceMatching("Started GetFolderTree").size(), listings + 2) << "the folder and its subfolder";
    EXPECT_EQ(traceMatching("Cannot open '" + heldOpen + "' exclusively, possibly in use").size(), 1);
    EXPECT_EQ(checker->HeldForQuiet(), 0);
    writer.kill();
    writer.waitForFinished();
}

// A source is deleted beside the walk going on and told once it is gone; a file whose import copies the files
// named as it is up to the extension is judged only once such a file waiting to be deleted is gone.
TEST_F(Checker, ASourceDeletedBesideTheWalkIsGoneBeforeAFileThatWouldCopyItIsJudged) {
    const int g = numberedGroup([](cImporterGroup& g) { g.DeleteAfterImport = true; });
    // Walked in this order: the first goes onto cart 7, and the second waits for it to be stored.
    const QString first = watched("7 Jingle.a.wav");
    const QString second = watched("7 Jingle.wav");
    wave(first, 1);
    wave(second, 2);
    // Deletions that take their time, as a large file's can: the walk waits for the one that matters.
    checker->SourceRemover().setBeforeEach([] { QThread::msleep(100); });
    int judgedAfterTheFirst = 0;
    host.onStatus = [&](const QString& status) {
        if (!status.endsWith("(7 Jingle.wav)") || store->IsImportDeferred("7"))
            return;
        ++judgedAfterTheFirst;
        EXPECT_FALSE(QFile::exists(first)) << "the first file's deletion was asked for once it was stored";
    };
    checker->CheckGroups(true);

    EXPECT_EQ(judgedAfterTheFirst, 1);
    const QStringList log = groupLog(g);
    EXPECT_EQ(log.filter("Successfully deleted").size(), 2) << qPrintable(log.join('\n'));
    EXPECT_LT(log.indexOf("Successfully deleted '" + first + "'"),
              log.indexOf("Successfully deleted '" + second + "'"));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_NEAR(store->GetCartItem("7")->Length, 2.0, 0.01);
}

// A source gone from sight when its deletion comes (its share dropped for a moment) has not changed: nothing
// is told of it then, and once it is back as it was, the next check deletes it without importing it again.
TEST_F(Checker, ASourceOutOfSightWhenItIsDeletedIsDeletedOnceBackNotImportedAgain) {
    const int g = numberedGroup([](cImporterGroup& g) { g.DeleteAfterImport = true; });
    const QString file = watched("7.wav");
    wave(file, 1);
    // The share drops as the deletion comes: its folder goes away, the file in it untouched.
    const QString away = watched() + ".away";
    checker->SourceRemover().setBeforeEach([&] { QDir().rename(watched(), away); });
    checker->CheckGroups(true);
    ASSERT_TRUE(QFile::exists(away + "/7.wav"));
    const auto imports = [&] { return groupLog(g).filter(QRegularExpression("^Imported '7.wav'")).size(); };
    EXPECT_EQ(imports(), 1) << qPrintable(groupLog(g).join('\n'));
    EXPECT_TRUE(groupLog(g).filter("delete").isEmpty()) << qPrintable(groupLog(g).join('\n'));

    checker->SourceRemover().setBeforeEach({});
    ASSERT_TRUE(QDir().rename(away, watched()));
    checker->CheckGroups(true);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(groupLog(g).last(), "Successfully deleted '" + file + "'");
    EXPECT_EQ(imports(), 1) << qPrintable(groupLog(g).join('\n'));
}

// A re-check group over carts 1 to 25 that clears carts whose audio has gone.
class Recheck : public Checker {
protected:
    int recheckGroup(const QString& last = "25") {
        return addGroup([&](cImporterGroup& g) {
            g.CheckCurrent = true;
            g.UseArchiveBit = false;
            g.RemoveIfDeleted = true;
            g.EndHDRef = last;
        });
    }
};

TEST_F(Recheck, AMissingFileStillReachesTheDecisionAndALockedOneIsSkipped) {
    recheckGroup();
    cartWithAudio("5", 1);
    cartWithAudio("7", 1);
    setCartLength("7", 3);
    ASSERT_TRUE(QFile::remove(store->GetAudioFilePath("5")));
    QFile held(store->GetAudioFilePath("7"));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));

    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(1), QStringList{"Removed cart 5 (Title 5)"});
    EXPECT_FALSE(
        traceMatching("Cannot open '" + held.fileName() + "' exclusively, possibly in use").isEmpty());
    EXPECT_FLOAT_EQ(store->GetCartItem("7")->Length, 3);
    EXPECT_EQ(host.messageRuns, 3); // carts 1, 11 and 21
    EXPECT_TRUE(host.statuses.contains(" Checking G (Cart 21)"));
}

TEST_F(Recheck, ACloseDuringTheWalkStopsItAtTheNextCartAndUnloadsTheWindow) {
    recheckGroup("30");
    numberedGroup();
    host.onMessages = [this] {
        EXPECT_TRUE(importer->CheckRunning());
        if (host.messageRuns == 2)
            host.unloadRequested = true;
    };
    checker->CheckGroups(true);
    EXPECT_TRUE(host.statuses.contains(" Checking G (Cart 11)"));
    EXPECT_FALSE(host.statuses.contains(" Checking G (Cart 21)"));
    EXPECT_EQ(host.progress.last(), static_cast<int>(store->RangeProgress("11", "1", "30")));
    EXPECT_EQ(host.selected, QList<int>{1});
    EXPECT_EQ(host.unloads, 1);
    EXPECT_FALSE(host.checkInProgress);
    EXPECT_FALSE(importer->CheckRunning());
    EXPECT_FALSE(host.statuses.contains(" Checking...Finished"));
}

TEST_F(Recheck, ACartInAgreementWithItsAudioIsPassedOverUntilItsFileItsCartOrTheGroupChanges) {
    const int g = recheckGroup();
    cartWithAudio("3", 1);
    cartWithAudio("4", 1);
    cartWithAudio("5", 1);
    setModified(store->GetAudioFilePath("5"), clock.now().addSecs(3600));
    checker->CheckGroups(true);
    ASSERT_TRUE(groupLog(g).isEmpty());

    // Nothing changed: not even asked whether the file is free.
    QFile held(store->GetAudioFilePath("3"));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    checker->CheckGroups(true);
    EXPECT_TRUE(traceMatching("Cannot open '" + held.fileName()).isEmpty());
    held.close();

    setCartLength("3", 3);                 // the cart, through the store
    wave(store->GetAudioFilePath("4"), 2); // the file
    checker->CheckGroups(true);
    const auto updated = [&] { return groupLog(g).filter("Updated times for Cart "); };
    ASSERT_EQ(updated().size(), 2) << qPrintable(groupLog(g).join('\n'));
    EXPECT_TRUE(updated().at(0).startsWith("Updated times for Cart 3 ("));
    EXPECT_TRUE(updated().at(1).startsWith("Updated times for Cart 4 ("));
    EXPECT_FLOAT_EQ(store->GetCartItem("3")->Length, 1);
    EXPECT_FLOAT_EQ(store->GetCartItem("4")->Length, 2);

    // The group: cart 5's newer file counts only once the group compares the stamps. The other carts' files
    // were written at the real time, which may be later than the test's clock: they are dated before it.
    setModified(store->GetAudioFilePath("3"), clock.now().addSecs(-60));
    setModified(store->GetAudioFilePath("4"), clock.now().addSecs(-60));
    checker->CheckGroups(true);
    ASSERT_EQ(updated().size(), 2) << qPrintable(groupLog(g).join('\n'));
    importer->ImporterGroup(g)->CheckCurrentLastModified = true;
    checker->CheckGroups(true);
    ASSERT_EQ(updated().size(), 3) << qPrintable(groupLog(g).join('\n'));
    EXPECT_TRUE(updated().at(2).startsWith("Updated times for Cart 5 ("));
}

TEST_F(Recheck, ACartChangedByAnotherProgramIsJudgedAfreshAtTheNextCheck) {
    const int g = recheckGroup();
    cartWithAudio("3", 1);
    checker->CheckGroups(true);
    checker->CheckGroups(true); // settled: passed over from memory
    ASSERT_TRUE(groupLog(g).isEmpty());
    {
        SQLite::Database other((store->DataFolder() + "/Trackvault.db").toStdString(),
                               SQLite::OPEN_READWRITE);
        other.exec("UPDATE carts SET length = 3 WHERE number = 3");
    }
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(g).filter("Updated times for Cart 3 (").size(), 1)
        << qPrintable(groupLog(g).join('\n'));
    EXPECT_FLOAT_EQ(store->GetCartItem("3")->Length, 1);
}

TEST_F(Recheck, AnEmptyCartWithoutAudioIsPassedOverUntilItsAudioArrives) {
    const int g = recheckGroup();
    checker->CheckGroups(true);
    ASSERT_TRUE(groupLog(g).isEmpty());
    wave(store->GetAudioFilePath("9"), 1);
    checker->CheckGroups(true);
    EXPECT_FLOAT_EQ(store->GetCartItem("9")->Length, 1);
}

TEST_F(Checker, AFilePassedOverIsJudgedAgainOnlyWhenItItsCartOrTheRightToItChanges) {
    const int g = addGroup([](cImporterGroup& group) { group.UseArchiveBit = true; });
    const QString file = importedAndCleared(g, "Song.wav");
    checker->CheckGroups(true); // found needing nothing
    const qsizetype lines = groupLog(g).size();
    const auto judged = [&] { return traceMatching("Check can open exclusively?").size(); };
    qsizetype judgedBefore = judged();

    // Unchanged, also while another program has it open: passed over without asking whether it is free.
    QFile held(file);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    checker->CheckGroups(true);
    EXPECT_EQ(judged(), judgedBefore);
    EXPECT_EQ(traceMatching("Unchanged since it was last found needing nothing: " + file).size(), 1);
    held.close();

    // Its cart changed: judged again, and passed over again.
    setCartLength("1", 0.5f);
    checker->CheckGroups(true);
    EXPECT_EQ(judged(), judgedBefore + 1);
    EXPECT_EQ(groupLog(g).size(), lines);
    judgedBefore = judged();

    // The file changed: its archive attribute is set again and it is imported again.
    wave(file, 2);
    checker->CheckGroups(true);
    EXPECT_EQ(judged(), judgedBefore + 1);
    EXPECT_EQ(groupLog(g).last(), "Successfully cleared Archive flag '" + file + "'");

    // The right to its cart went: judged again, and refused.
    checker->CheckGroups(true);
    logIn({{500, 600}});
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(g).filter("Cannot import '" + file + "' into Cart ").size(), 1);
    EXPECT_TRUE(QFile::exists(watched("Failed!/Song.wav")));
}

TEST_F(Checker, AnArchiveAttributeThatCouldNotBeReadIsReadAgainAtTheNextCheck) {
    const int g = addGroup([](cImporterGroup& group) { group.UseArchiveBit = true; });
    // The attribute table cannot be opened while a folder stands where its file goes.
    const QString table = ArchiveAttribute::defaultDatabasePath();
    ASSERT_TRUE(QDir().mkpath(table));
    const QString file = watched("Song.wav");
    wave(file, 1);
    checker->CheckGroups(true);
    ASSERT_TRUE(groupLog(g).isEmpty());

    ASSERT_TRUE(QDir(table).removeRecursively());
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(g).filter("Successfully cleared Archive flag '" + file + "'").size(), 1)
        << qPrintable(groupLog(g).join('\n'));
}

TEST_F(Checker, ACartInUseHoldsBackOnlyAFileThatMayGoOntoIt) {
    const int g = numberedGroup([](cImporterGroup& group) { group.UseArchiveBit = true; });
    const QString file = importedAndCleared(g, "7.wav");
    const QString inUse = "Cannot import '" + file +
                          "' into Cart 7 - the current Cart is in use/locked by an "
                          "application.";

    // Passed over for its cleared archive flag, before and after it is remembered: nothing to retry.
    QFile playing(store->GetAudioFilePath("7"));
    ASSERT_TRUE(playing.open(QIODevice::ReadOnly));
    checker->CheckGroups(true);
    checker->CheckGroups(true);
    EXPECT_TRUE(groupLog(g).filter(inUse).isEmpty()) << qPrintable(groupLog(g).join('\n'));

    // A new version of the file waits for the cart.
    wave(file, 2);
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(g).filter(inUse).size(), 1) << qPrintable(groupLog(g).join('\n'));
    EXPECT_FLOAT_EQ(store->GetCartItem("7")->Length, 1);
}

TEST_F(Checker, ARememberedFileHeldOpenIsNotReportedWhenItsCartHasGone) {
    const int g = addGroup([](cImporterGroup& group) {
        group.UseArchiveBit = true;
        group.EndHDRef = "1";
    });
    const QString file = importedAndCleared(g, "Song.wav");
    checker->CheckGroups(true); // found needing nothing on cart 1
    // Cart 1 given another file's audio: the file is no longer on it, and the range is full.
    const QString other = home.file("Other/Other.wav");
    wave(other, 2);
    ASSERT_TRUE(store->ImportAudioFile(0, "1", other, 0, -1));
    const QString noCart = "Couldn't find an empty cart to import '" + file + "'";

    QFile held(file);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    checker->CheckGroups(true);
    EXPECT_TRUE(groupLog(g).filter(noCart).isEmpty());
    EXPECT_FALSE(traceMatching("Cannot open '" + file + "' exclusively").isEmpty());
    held.close();
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(g).filter(noCart).size(), 1);
}

TEST_F(Checker, AFileRefusedForItsFormatStillWaitsForItsCartInUse) {
    const int g = numberedGroup([](cImporterGroup& group) { group.UseArchiveBit = true; });
    cartWithAudio("7", 1);
    const QString file = watched("7 deep.wav");
    wave(file, 1, 24);
    QFile playing(store->GetAudioFilePath("7"));
    ASSERT_TRUE(playing.open(QIODevice::ReadOnly));
    checker->CheckGroups(true);
    // The cart in use comes before the format: a Retry, and the file stays for the next check.
    EXPECT_EQ(groupLog(g).filter("the current Cart is in use/locked by an application.").size(), 1)
        << qPrintable(groupLog(g).join('\n'));
    EXPECT_TRUE(QFile::exists(file));
    // Refused once the cart is free.
    playing.close();
    checker->CheckGroups(true);
    EXPECT_TRUE(QFile::exists(watched("Failed!/7 deep.wav")));
}

TEST_F(Recheck, AGroupEditedDuringTheWalkIsJudgedByItsNewSettingsAtOnce) {
    const int g = recheckGroup();
    cartWithAudio("15", 1);
    setModified(store->GetAudioFilePath("15"), clock.now().addSecs(3600));
    checker->CheckGroups(true);
    checker->CheckGroups(true);
    ASSERT_TRUE(groupLog(g).isEmpty());

    host.onMessages = [&] { importer->ImporterGroup(g)->CheckCurrentLastModified = true; };
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(g).filter("Updated times for Cart 15 (").size(), 1)
        << qPrintable(groupLog(g).join('\n'));
}

TEST_F(Checker, AnErrorOnOneFileIsLoggedAndTheWalkGoesOn) {
    numberedGroup([](cImporterGroup& g) { g.DeleteAfterImport = true; });
    wave(watched("7.wav"), 1);
    wave(watched("8.wav"), 1);
    host.failStatusContaining = "(7.wav)";
    checker->CheckGroups(true);
    EXPECT_EQ(groupLog(1).first(), "Couldn't check '" + watched("7.wav") + "' Error: the label went away");
    EXPECT_TRUE(QFile::exists(watched("7.wav")));
    EXPECT_GT(store->GetCartItem("8")->Length, 0);
    EXPECT_FALSE(QFile::exists(watched("8.wav")));
    EXPECT_FALSE(host.busy);
    EXPECT_EQ(host.statuses.last(), " Checking...Finished");
}

TEST_F(Checker, AnErrorDuringTheCheckNeverLeavesItBusy) {
    numberedGroup();
    host.failSelecting = true;
    checker->CheckGroups(true);
    EXPECT_FALSE(host.busy);
    EXPECT_FALSE(host.menusClosed);
    EXPECT_FALSE(host.checkInProgress);
    EXPECT_FALSE(importer->CheckRunning());
    EXPECT_TRUE(appLogLines().contains("Check of the groups stopped by an error: the list went away"));

    host.failSelecting = false;
    clock.advanceMs(60'000);
    checker->CheckGroups(false);
    EXPECT_EQ(host.statuses.last(), " Checking...Finished");
}

} // namespace
} // namespace cf::test
