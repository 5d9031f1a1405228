#pragma once

#include "engine/checkresources.h"
#include "engine/groupchecker.h"
#include "importertestsupport.h"
#include "platform/directory/hvdirectory.h"
#include "platform/helpers/datetimefunctions.h"
#include "runtime/tools4common.h"
#include "support/wavewriter.h"

#include <QFile>
#include <functional>
#include <stdexcept>

namespace cf::test {

// The window as a check sees it, recorded.
class RecordingHost : public ICheckHost {
public:
    bool IsBusy() const override { return busy; }
    void SetBusy(bool value) override { busy = value; }
    void SetCheckInProgress(bool running) override { checkInProgress = running; }
    bool UnloadRequested() const override { return unloadRequested; }
    void Unload() override { ++unloads; }
    void SetStatus(const QString& text) override {
        statuses << text;
        if (onStatus)
            onStatus(text);
        if (!failStatusContaining.isEmpty() && text.contains(failStatusContaining))
            throw std::runtime_error("the label went away");
    }
    void SetProgress(int percent) override { progress << percent; }
    void SelectGroup(int groupIndex) override {
        selected << groupIndex;
        if (failSelecting)
            throw std::runtime_error("the list went away");
    }
    void LetMessagesRun() override {
        ++messageRuns;
        if (onMessages)
            onMessages();
    }
    void BeginCheckDisplay() override {
        ++begins;
        menusClosed = true;
    }
    void EndCheckDisplay() override { menusClosed = false; }
    DateTimeRecord LastCheck() const override { return lastCheck; }
    void SetLastCheck(const DateTimeRecord& when) override { lastCheck = when; }
    quintptr WindowHandle() const override { return 0; }

    bool busy = false;
    bool checkInProgress = false;
    bool unloadRequested = false;
    bool menusClosed = false;
    bool failSelecting = false;
    QString failStatusContaining;
    int unloads = 0;
    int begins = 0;
    int messageRuns = 0;
    QStringList statuses;
    QList<int> progress;
    QList<int> selected;
    DateTimeRecord lastCheck;
    std::function<void()> onMessages;
    std::function<void(const QString&)> onStatus;
};

// A real run: store, importer with its settings read, a directory in which the current user may edit the
// carts given to logIn (every cart unless a test says otherwise), and a checker on a recording host whose
// last check is "now".
class CheckTest : public ImporterTest {
protected:
    CheckTest() {
        importer->ReadSettings("Default");
        importer->CheckInterval = 60;
        gDirectory = std::make_unique<HVDirectory>();
        EXPECT_FALSE(gDirectory->OpenDefaultDirectory(false));
        logIn({{1, 99999}});
        host.lastCheck = DateTimeFunctions::Instance().NowRecord();
        // The files a test drops were written the moment before it checks.
        importer->Checks().probe.setQuietMs(0);
        checker = std::make_unique<GroupChecker>(*importer, *store, host);
    }
    ~CheckTest() override {
        checker.reset();
        gDirectory.reset();
    }

    void logIn(const QList<CartRange>& ranges) {
        auto& directory = static_cast<HVDirectory&>(*gDirectory);
        ASSERT_TRUE(directory.SaveUsers({{HVDirectory::osLoginName(), ranges}}));
        ASSERT_EQ(directory.LoginTool("Cartfeeder3",
                                      "Software\\Halvane\\Orvell v3\\Tools\\Cartfeeder\\Profiles\\P", 2,
                                      "Cartfeeder", 0),
                  kLoginAllowed);
    }

    // A group over the watched folder (or the range, for a re-check) with the edit applied; its number.
    int addGroup(const std::function<void(cImporterGroup&)>& edit) {
        editors.okGroup([&](cImporterGroup& g) {
            g.GroupName = "G";
            g.Path = watched();
            g.StartHDRef = "1";
            g.EndHDRef = "100";
            edit(g);
        });
        return importer->AddGroup();
    }
    QString watched(const QString& relative = {}) const {
        return relative.isEmpty() ? home.file("Watch") : home.file("Watch/" + relative);
    }

    // A short mono 16-bit WAVE (or other bits) at path.
    static void wave(const QString& path, double seconds, int bits = 16) {
        WaveSpec shape;
        shape.channels = 1;
        shape.sampleRate = 8000;
        shape.bitsPerSample = bits;
        shape.seconds = seconds;
        writeWave(path, shape);
    }
    // Puts a WAVE of the length onto the cart through the store, titled "Title <ref>".
    void cartWithAudio(const QString& ref, double seconds) {
        const QString source = home.file("Sources/" + ref + ".wav");
        wave(source, seconds);
        ASSERT_TRUE(store->ImportAudioFile(0, ref, source, 0, -1));
        HDItem item = *store->GetCartItem(ref);
        item.Title = "Title " + ref;
        ASSERT_EQ(store->SaveCart(ref, item), 0);
    }
    void setCartLength(const QString& ref, float seconds) {
        HDItem item = *store->GetCartItem(ref);
        item.Length = seconds;
        ASSERT_EQ(store->SaveCart(ref, item), 0);
    }
    static void setModified(const QString& path, const QDateTime& when) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    QStringList groupLog(int index) const {
        QStringList lines;
        for (const HistoryEntry& entry : importer->ImporterGroup(index)->History())
            lines << entry.EventInfo;
        return lines;
    }
    // The trace lines that hold a text beginning with start (after the stamp, counters and indentation).
    QStringList traceMatching(const QString& start) const {
        QStringList found;
        for (const QString& line : traceText().split("\r\n")) {
            const qsizetype at = line.indexOf(' ' + start);
            if (at >= 0)
                found << line.mid(at + 1);
        }
        return found;
    }

    RecordingHost host;
    std::unique_ptr<GroupChecker> checker;
};

} // namespace cf::test
