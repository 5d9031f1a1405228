#pragma once

#include "engine/importergroup.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/stationdb/databasechooser.h"
#include "platform/store/trackvaultsettings.h"
#include "platform/store/trackvaultstore.h"
#include "platform/ui/controlfunctions.h"
#include "support/scriptedprompt.h"
#include "support/temphome.h"
#include "ui/groupdetails.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace cf::test {

// The named control of the window; fails the test when there is none.
template <typename T>
T* control(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline QColor baseColour(const QWidget* box) {
    return box->palette().color(QPalette::Active, QPalette::Base);
}
inline QColor windowColour() {
    return ControlFunctions::Instance().ToQColor(0x80000005u);
}
inline QColor buttonFaceColour() {
    return ControlFunctions::Instance().ToQColor(0x8000000Fu);
}

// Clicks a button from code as the user does (a check box or option toggles and runs its rule).
inline void click(QWidget* window, const char* name) {
    control<QAbstractButton>(window, name)->click();
}

// Answers the database chooser's question without a window, and records what it was asked.
class ScriptedChooser : public IDatabaseChooser {
public:
    ScriptedChooser(QString answer, QStringList* asked) : mAnswer(std::move(answer)), mAsked(asked) {}
    QString ChooseDatabase(int kind, const QString& folderSetting, const QString& providerSetting, int,
                           IStationDatabase**, int) override {
        *mAsked << QString("%1|%2|%3").arg(kind).arg(folderSetting, providerSetting);
        return mAnswer;
    }

private:
    QString mAnswer;
    QStringList* mAsked;
};

// A group editor over a real cart store in a fresh home, with the outside services recorded.
class GroupEditorTest : public ::testing::Test {
protected:
    void SetUp() override { store = std::make_unique<TrackvaultStore>(home.file("store")); }

    GroupEditorServices services() {
        GroupEditorServices s;
        s.store = store.get();
        s.playoutGeneral = &general;
        s.canEditCart = [this](const QString& cart) {
            rightsAsked << cart;
            return !refusedCarts.contains(cart);
        };
        s.browseForFolder = [this](QWidget*, const QString& title, const QString& initial) {
            browseTitle = title;
            browseInitial = initial;
            return browseAnswer;
        };
        s.smtpEmailEnabled = [this] { return smtpEnabled; };
        s.chooseColour = [this](QWidget*, quint32 rgb) {
            colourOffered = rgb;
            return colourAnswer;
        };
        s.makeDatabaseChooser = [this]() -> std::unique_ptr<IDatabaseChooser> {
            return std::make_unique<ScriptedChooser>(chooserAnswer, &chooserAsked);
        };
        return s;
    }

    // Opens the editor on the group and runs the step inside the modal display; an editor the step left open
    // is cancelled afterwards. Answers DisplayGroup's result.
    bool edit(cImporterGroup& group, const std::function<void(frmGroupDetails&)>& step) {
        frmGroupDetails editor(services());
        QTimer::singleShot(0, &editor, [&] {
            step(editor);
            if (editor.isVisible())
                click(&editor, "cmdCancel");
        });
        return editor.DisplayGroup(&group);
    }

    // A group that passes every check of OK: a folder group on an existing folder.
    cImporterGroup validFolderGroup() {
        cImporterGroup group;
        group.GroupName = "News";
        group.StartHDRef = "100";
        group.EndHDRef = "200";
        group.Path = dropFolder();
        return group;
    }
    // A watched folder of its own beside the store, which a group may never watch.
    QString dropFolder() {
        QDir().mkpath(home.file("In"));
        return home.file("In");
    }

    void useCategories(bool on) {
        auto* settings = static_cast<TrackvaultSettings*>(store->Settings());
        TrackvaultSettingsValues values = settings->values();
        values.useCategories = on;
        settings->apply(values);
    }

    TempHome home;
    std::unique_ptr<TrackvaultStore> store;
    SpinworkGeneral general;
    ScriptedPrompt prompts;
    QStringList rightsAsked;
    QStringList refusedCarts;
    QString browseAnswer;
    QString browseTitle;
    QString browseInitial;
    bool smtpEnabled = true;
    std::optional<quint32> colourAnswer;
    quint32 colourOffered = 0;
    QString chooserAnswer = "Main";
    QStringList chooserAsked;
};

} // namespace cf::test
