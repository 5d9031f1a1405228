#pragma once

// The real program as a station runs it, headless on a home of the test's: its settings, its start and stop,
// and what it leaves in the carts and the application log.

#include "cartfeederprocess.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/stationdb/stationdatabase.h"
#include "platform/store/playoutaudio.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace cf::test {

using namespace std::chrono_literals;

// One group section of Importer.ini, as "key=value" lines.
using GroupKeys = QStringList;

class ImportRoad : public ::testing::Test {
protected:
    ImportRoad() {
        // The machine as a first start leaves it, made here so that carts can be laid out beforehand.
        EXPECT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);
        QDir().mkpath(watched());
    }

    QString home() const { return mHome.path(); }
    QString watched(const QString& relative = {}) const {
        return relative.isEmpty() ? home() + "/In" : home() + "/In/" + relative;
    }
    QString toolFolder() const {
        return home() + "/ProgramData/Halvane/Trackvault v3/Tools/Cartfeeder/Profiles/Default";
    }

    // Importer.ini with a check every second and the groups given, each enabled.
    void writeSettings(const QList<GroupKeys>& groups, const QString& moreSections = {}) {
        QString text = "[General]\nNumberGroups=" + QString::number(groups.size()) + "\nCheckInterval=1\n" +
                       moreSections;
        for (qsizetype i = 0; i < groups.size(); ++i)
            text += "[Group" + QString::number(i + 1) + "]\nName=Group " + QString::number(i + 1) +
                    "\nEnabled=1\n" + groups[i].join('\n') + '\n';
        writeFile(toolFolder() + "/Importer.ini", text.toUtf8());
    }

    std::unique_ptr<CartfeederProcess> start(const QStringList& launcher = {}) {
        auto program = std::make_unique<CartfeederProcess>(
            home(), QStringList{"/SILENT", "/Profile=Default", "/DEBUG=NORMAL"}, launcher);
        EXPECT_TRUE(program->started());
        EXPECT_TRUE(waitForTrace(home(), kFinishedOK, 1, 0, 20s));
        return program;
    }
    void stop(CartfeederProcess& program) {
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitForExit(20s), 0) << program.standardError().toStdString();
    }

    // Waits until the application log holds a line containing each text.
    ::testing::AssertionResult waitForLog(const QStringList& texts,
                                          std::chrono::milliseconds deadline = 60s) {
        QElapsedTimer timer;
        timer.start();
        QStringList missing;
        do {
            const QString log = appLogLines(home()).join('\n');
            missing.clear();
            for (const QString& text : texts) {
                if (!log.contains(text))
                    missing << text;
            }
            if (missing.isEmpty())
                return ::testing::AssertionSuccess();
            QThread::msleep(100);
        } while (timer.elapsed() < deadline.count());
        return ::testing::AssertionFailure()
               << "missing in the application log: " << missing.join(" | ").toStdString() << "\n"
               << appLogLines(home()).join('\n').toStdString();
    }

    // The profile's store and database, opened by the test while the program is not running.
    struct Station {
        SpinworkGeneral general;
        std::shared_ptr<IPlayoutAudio> store;
        Station() {
            EXPECT_TRUE(general.Initialise(kEmbeddedDefaultName, true, true, true));
            store = general.Audio();
        }
        HDItem cart(const QString& reference) const {
            return store->GetCartItem(reference, 3, false).value_or(HDItem());
        }
        // "song Title category", "link Title category", or empty.
        QString entry(const QString& reference) const {
            StationDatabase database;
            EXPECT_EQ(database.Open(QString(), "SQLite", "Default", 3), kStationDBOpened);
            IDBImporter& importer = database.Importer();
            if (const auto song = importer.FindSongRecord(0, reference))
                return "song " + song->Title + ' ' + QString::number(song->Category);
            if (const auto link = importer.FindLinkRecord(0, reference))
                return "link " + link->Title + ' ' + QString::number(link->Category);
            return {};
        }
    };

    QStringList filesIn(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QString wave(const QString& relative, double seconds, int bits = 16) {
        WaveSpec spec;
        spec.seconds = seconds;
        spec.bitsPerSample = bits;
        writeWave(watched(relative), spec);
        return watched(relative);
    }

    TempHome mHome;
};

// A folder group filling carts 1 to 100 by the numbers at the start of the file names and deleting each
// imported file; "key=value" entries in more replace or add to those.
inline GroupKeys folderGroup(const QString& folder, const QStringList& more = {}) {
    QMap<QString, QString> keys{{"Directory", folder},      {"StartHDRef", "1"},
                                {"EndHDRef", "100"},        {"ImportNumberedFiles", "1"},
                                {"DeleteAfterImport", "1"}, {"UseArchiveBit", "0"}};
    for (const QString& entry : more)
        keys.insert(entry.section('=', 0, 0), entry.section('=', 1));
    GroupKeys lines;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        lines << it.key() + '=' + it.value();
    return lines;
}

} // namespace cf::test
