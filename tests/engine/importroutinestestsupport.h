#pragma once

#include "engine/importer.h"
#include "importertestsupport.h"
#include "platform/directory/hvdirectory.h"
#include "platform/playout/embeddeddefault.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/stationdb/databasefolder.h"
#include "platform/stationdb/stationdatabase.h"
#include "support/transportfixture.h"
#include "support/wavewriter.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <ostream>

// Texts read in a failure message rather than as UTF-16 bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace cf::test {

// One run of the importer on the embedded default: the profile "Default" with its real cart store, its real
// station database "Default" and the directory granting the current user every cart, the importer wired to
// all three, and a watched folder. Every signal of the importer is recorded in order.
class ImportRoutinesTest : public ::testing::Test {
protected:
    ImportRoutinesTest() : clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))) {
        setClock(&clock);
        ResetAppLogForTests();
        ResetDebugTraceForTests();
        GeneralFunctions::Instance().SetDebugPath(home.file("Debug") + '/');
        GeneralFunctions::Instance().SetDebugMode(dbmMax);
        EXPECT_EQ(EnsureEmbeddedDefault().outcome, EmbeddedDefaultResult::Created);
        general = std::make_unique<SpinworkGeneral>();
        EXPECT_TRUE(general->Initialise(kEmbeddedDefaultName, true, true, true));
        store = general->Audio();
        EXPECT_FALSE(directory.OpenDefaultDirectory(false));
        EXPECT_EQ(directory.LoginTool(QString(), QString(), 0, "Cartfeeder", 0), kLoginAllowed);
        OpenAppLog(store->DataFolder() + "/Logs/Cartfeeder", kCartfeederAppLogOptions);
        importer = std::make_unique<cImporter>(store.get(), home.file("Tool"), &editors);
        importer->setPlayoutGeneral(general.get());
        importer->setDirectory(&directory);
        importer->Start();
        record();
        watched = home.file("In");
        QDir().mkpath(watched);
    }
    ~ImportRoutinesTest() override {
        importer.reset();
        store.reset();
        general.reset();
        ResetAppLogForTests();
        ResetDebugTraceForTests();
        GeneralFunctions::Instance().SetDebugMode(dbmOff);
        GeneralFunctions::Instance().SetDebugPath({});
        setClock(nullptr);
    }

    // A group watching the folder and filling carts 1 to 100, changed as the test says; its number.
    int addGroup(const std::function<void(cImporterGroup&)>& edit = {}) {
        editors.okGroup([this, edit](cImporterGroup& g) {
            g.GroupName = "News";
            g.Path = watched;
            g.StartHDRef = "1";
            g.EndHDRef = "100";
            g.DeleteAfterImport = true;
            g.UseArchiveBit = false;
            if (edit)
                edit(g);
        });
        return importer->AddGroup();
    }

    QString inFolder(const QString& name) const { return watched + '/' + name; }
    // A 16-bit stereo WAVE of the given length in the watched folder.
    QString dropWave(const QString& name, double seconds = 1.0, int bits = 16) {
        const QString path = inFolder(name);
        WaveSpec spec;
        spec.seconds = seconds;
        spec.bitsPerSample = bits;
        writeWave(path, spec);
        return path;
    }

    HDItem cart(const QString& reference) const {
        const std::optional<HDItem> item = store->GetCartItem(reference, 3, false);
        EXPECT_TRUE(item.has_value());
        return item.value_or(HDItem());
    }
    QString databaseFile() const { return StationDatabaseFolder::defaultFolder() + "/Default.sqlite"; }
    // The station database's item for the cart: "song"/"link" and its title and category; empty when none.
    struct DBEntry {
        QString kind;
        QString title;
        int category = -2;
        QString addedBy;
    };
    DBEntry dbEntry(const QString& reference) const {
        StationDatabase database;
        EXPECT_EQ(database.Open(QString(), "SQLite", "Default", 3), kStationDBOpened);
        IDBImporter& importer = database.Importer();
        if (const auto song = importer.FindSongRecord(0, reference))
            return {"song", song->Title, song->Category, song->AddedBy};
        if (const auto link = importer.FindLinkRecord(0, reference))
            return {"link", link->Title, link->Category, link->AddedBy};
        return {};
    }
    void setDatabaseOffline(bool offline) {
        ASSERT_TRUE(StationDatabase::SetOffline(StationDatabaseFolder::defaultFolder(), "Default", offline));
    }

    // The group's history lines, oldest first.
    QStringList history(int group) const {
        QStringList lines;
        for (const HistoryEntry& entry : importer->ImporterGroup(group)->History())
            lines << entry.EventInfo;
        return lines;
    }
    QString traceText() const { return folderText(home.file("Debug")); }

    // The status e-mails asked for, as "Status GroupIndex,Filename,HDReference,Notes", in order.
    QStringList emails() const {
        QStringList found;
        const QString mark = "SendStatusEmail (";
        for (const QString& line : traceText().split('\n')) {
            const qsizetype at = line.indexOf(mark);
            if (at < 0)
                continue;
            QString rest = line.mid(at + mark.size());
            rest.remove(QLatin1Char('\r'));
            const qsizetype close = rest.indexOf(") ");
            found << rest.left(close) + ' ' + rest.mid(close + 2);
        }
        return found;
    }

    void record() {
        const cImporter* source = importer.get();
        QObject::connect(source, &cImporter::ImportStarted, [this](const QString& f, const QString& c) {
            events << "started " + name(f) + ' ' + c;
        });
        QObject::connect(source, &cImporter::ImportProgress,
                         [this](const QString& f, const QString& c, int p) {
                             events << "progress " + name(f) + ' ' + c + ' ' + QString::number(p);
                         });
        QObject::connect(source, &cImporter::ImportFinished, [this](const QString& f, const QString& c) {
            events << "finished " + name(f) + ' ' + c;
        });
        QObject::connect(source, &cImporter::ProcessStarted,
                         [this](const QString& caption, bool) { captions << caption; });
        QObject::connect(source, &cImporter::ProcessEnd,
                         [this](const QString& caption, bool) { captions << caption; });
    }

    TempHome home;
    FakeClock clock;
    ScriptedPrompt prompt;
    ScriptedEditors editors;
    HVDirectory directory;
    std::unique_ptr<SpinworkGeneral> general;
    std::shared_ptr<IPlayoutAudio> store;
    std::unique_ptr<cImporter> importer;
    QString watched;
    QStringList events;
    QStringList captions;

private:
    static QString name(const QString& path) { return QFileInfo(path).fileName(); }
};

// A description of a cart titled title; with kind ("song"/"link") it asks for a station-database entry.
inline QString cartDescription(const QString& title, const QString& kind = {}, int category = -1) {
    QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrackvaultCart version=\"1\">\n"
                  "  <Audio entry=\"audio.wav\" length=\"1\"/>\n  <Title>" +
                  title + "</Title>\n";
    if (!kind.isEmpty())
        xml += "  <StationDatabase kind=\"" + kind + "\" category=\"" + QString::number(category) + "\"/>\n";
    return xml + "</TrackvaultCart>\n";
}

} // namespace cf::test
