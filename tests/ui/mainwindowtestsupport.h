#pragma once

#include "engine/checkresources.h"
#include "engine/importer.h"
#include "engine/importertestsupport.h"
#include "platform/clock.h"
#include "platform/helpers/generalfunctions.h"
#include "platform/settings/folders.h"
#include "platform/ui/desktoplinks.h"
#include "runtime/applog.h"
#include "runtime/debugtrace.h"
#include "runtime/tools4common.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"
#include "ui/frmmain.h"
#include "ui/listcolumns.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace cf::test {

// A main window started on a fresh machine of its own, with a clock standing at 17 December 2026 14:05:09,
// the trace at its normal level in the home's "Debug" folder, message boxes and editors scripted and the
// desktop's handler recording the addresses it is given. Everything the start-up made is released again.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() : clock(QDateTime(QDate(2026, 12, 17), QTime(14, 5, 9))) {
        ResetToolForTests();
        ResetAppLogForTests();
        ResetDebugTraceForTests();
        setClock(&clock);
        GeneralFunctions::Instance().SetDebugPath(home.file("Debug") + '/');
        GeneralFunctions::Instance().SetDebugMode(dbmNormal);
        Folders::setBesideProgram(home.file("Program"));
        QDir().mkpath(home.file("Program"));
        setDesktopOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    ~MainWindowTest() override {
        window.reset();
        ResetToolForTests();
        setDesktopOpener({});
        Folders::setBesideProgram({});
        GeneralFunctions::Instance().SetDebugMode(dbmOff);
        GeneralFunctions::Instance().SetDebugPath({});
        setClock(nullptr);
    }

    // Starts the window; the test fails at once when the start is refused. The importer gets the scripted
    // editors unless the window's own are wanted.
    void start(bool windowEditors = false) {
        window = std::make_unique<frmMain>();
        ASSERT_TRUE(window->Form_Load());
        // The files a test drops were written the moment before it checks.
        window->Importer()->Checks().probe.setQuietMs(0);
        if (!windowEditors)
            window->Importer()->setEditors(&editors);
    }

    cImporter& importer() { return *window->Importer(); }

    template <typename T>
    T* control(const char* name) {
        T* found = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QTreeWidget* groups() { return control<QTreeWidget>("lvwGroups"); }
    QTreeWidget* history() { return control<QTreeWidget>("lvwHistory"); }
    QAction* item(const char* name) { return control<QAction>(name); }
    QMenu* menu(const char* name) { return control<QMenu>(name); }

    // The text of a group row's cell under the column key.
    QString cell(int row, const char* key) {
        QTreeWidget* list = groups();
        return list->topLevelItem(row)->text(ColumnIndex(list, QLatin1String(key)));
    }

    // Adds a group through the Importer menu, the editor confirming with the change given.
    void addGroup(ScriptedEditors::GroupEdit edit) {
        editors.okGroup(std::move(edit));
        item("mnuAddGroup")->trigger();
    }

    // Selects a group row as a click does.
    void selectRow(int row) { groups()->setCurrentItem(groups()->topLevelItem(row)); }

    QString settingsFile() const { return gToolProfileFolder + "/Importer.ini"; }

    // The trace lines written so far, without their time stamps.
    QStringList traceTexts() const {
        QStringList texts;
        const QDir folder(home.file("Debug"));
        for (const QString& name : folder.entryList({"*.log"}, QDir::Files, QDir::Name)) {
            for (const QString& line : QString::fromUtf8(readFile(folder.filePath(name))).split("\r\n")) {
                QString text = line.mid(11); // after the time stamp "hh:nn:ss.hh"
                while (text.startsWith(' '))
                    text.remove(0, 1);
                if (!line.isEmpty())
                    texts << text;
            }
        }
        return texts;
    }

    TempHome home;
    FakeClock clock;
    ScriptedPrompt prompt;
    ScriptedEditors editors;
    QList<QUrl> opened;
    std::unique_ptr<frmMain> window;
};

} // namespace cf::test
