#pragma once

#include "engine/importer.h"
#include "platform/clock.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/store/trackvaultstore.h"
#include "runtime/applog.h"
#include "runtime/debugtrace.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace cf::test {

// Editors that answer from a script: each call takes the next answer (Cancel when the script is empty) and,
// on OK, applies the scripted change to the live object first, as the real editors store their controls.
class ScriptedEditors : public IImporterEditors {
public:
    using GroupEdit = std::function<void(cImporterGroup&)>;
    using SettingsEdit = std::function<void(cImporter&)>;

    void okGroup(GroupEdit edit = {}) { mGroupScript.push_back({true, std::move(edit)}); }
    void cancelGroup() { mGroupScript.push_back({false, {}}); }
    void okSettings(SettingsEdit edit = {}) { mSettingsScript.push_back({true, std::move(edit)}); }
    void cancelSettings() { mSettingsScript.push_back({false, {}}); }

    bool editGroup(cImporterGroup& group, bool isNew) override {
        groupCalls.push_back({group.GroupName, isNew});
        if (mGroupScript.empty())
            return false;
        auto [ok, edit] = std::move(mGroupScript.front());
        mGroupScript.pop_front();
        if (ok && edit)
            edit(group);
        return ok;
    }
    bool editSettings(cImporter& importer) override {
        ++settingsCalls;
        if (mSettingsScript.empty())
            return false;
        auto [ok, edit] = std::move(mSettingsScript.front());
        mSettingsScript.pop_front();
        if (ok && edit)
            edit(importer);
        return ok;
    }

    struct GroupCall {
        QString name;
        bool isNew;
    };
    std::vector<GroupCall> groupCalls;
    int settingsCalls = 0;

private:
    std::deque<std::pair<bool, GroupEdit>> mGroupScript;
    std::deque<std::pair<bool, SettingsEdit>> mSettingsScript;
};

// A fresh run: its own home, a clock standing at 17 December 2026 14:05:09, a real cart store, the
// application log opened in the store's data folder as the window opens it, the trace at its most detailed,
// and an importer on the profile's tool folder with scripted editors.
class ImporterTest : public ::testing::Test {
protected:
    ImporterTest() : clock(QDateTime(QDate(2026, 12, 17), QTime(14, 5, 9))) {
        setClock(&clock);
        ResetAppLogForTests();
        ResetDebugTraceForTests();
        GeneralFunctions::Instance().SetDebugPath(home.file("Debug") + '/');
        GeneralFunctions::Instance().SetDebugMode(dbmMax);
        store = std::make_unique<TrackvaultStore>(home.file("Store"));
        OpenAppLog(store->DataFolder() + "/Logs/Cartfeeder", kCartfeederAppLogOptions);
        importer = newImporter();
    }
    ~ImporterTest() override {
        importer.reset();
        store.reset();
        ResetAppLogForTests();
        ResetDebugTraceForTests();
        GeneralFunctions::Instance().SetDebugMode(dbmOff);
        GeneralFunctions::Instance().SetDebugPath({});
        setClock(nullptr);
    }

    std::unique_ptr<cImporter> newImporter() {
        return std::make_unique<cImporter>(store.get(), toolFolder(), &editors);
    }
    QString toolFolder() const { return home.file("Profiles/Default/Cartfeeder"); }
    QString iniPath() const { return toolFolder() + "/Importer.ini"; }
    QString iniText() const { return QString::fromUtf8(readFile(iniPath())); }

    // Lines of today's application log, without their time stamps.
    QStringList appLogLines() const {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(readFile(AppLogFile())).split('\n', Qt::SkipEmptyParts))
            lines << line.mid(20); // "yyyy-MM-dd hh:mm:ss "
        return lines;
    }
    // Everything the trace wrote this run.
    QString traceText() const { return folderText(home.file("Debug")); }

    TempHome home;
    FakeClock clock;
    ScriptedPrompt prompt;
    ScriptedEditors editors;
    std::unique_ptr<TrackvaultStore> store;
    std::unique_ptr<cImporter> importer;
};

} // namespace cf::test
