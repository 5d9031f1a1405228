/*
 * Drives the importer settings editor as a user would and compares what its boxes show and what
 * the importer holds afterwards. In the fixture's tests a step is queued first, the editor is then
 * opened on the importer, and the step fills boxes and presses a button from inside the open
 * dialog. Values reach the importer only through an accepted OK, so most checks come after the
 * dialog has returned. The last two tests open the group and settings editors through
 * WindowEditors instead and look at stored results, fonts and keyboard focus.
 */
#include "dialogs/dialogtestsupport.h"
#include "editortestsupport.h"
#include "engine/importer.h"
#include "platform/ui/basefont.h"
#include "ui/importersettings.h"
#include "ui/windoweditors.h"

#include <QFileInfo>
#include <QImage>
#include <QTreeWidget>

namespace cf::test {
namespace {

QLineEdit* box(QWidget* e, const char* name) {
    return control<QLineEdit>(e, name);
}
QCheckBox* tick(QWidget* e, const char* name) {
    return control<QCheckBox>(e, name);
}

class ImporterSettingsTest : public ::testing::Test {
protected:
    // Opens the editor on the importer and runs the step inside it; an editor left open is cancelled.
    bool edit(const std::function<void(frmImporterSettings&)>& step) {
        frmImporterSettings editor;
        // Queued before the dialog opens, because DisplayImporter does not return until the editor
        // closes. The zero timer fires once the dialog's event loop runs, and naming the editor as
        // context drops the call if the editor is already gone.
        QTimer::singleShot(0, &editor, [&] {
            step(editor);
            if (editor.isVisible())
                click(&editor, "cmdCancel");
        });
        // True only when the values were accepted with OK; Cancel, closing and Escape give false.
        return editor.DisplayImporter(&importer);
    }

    // Sets up the importer, not the editor, so call it before edit(). With the default empty user
    // the editor opens with its login box unticked.
    void allowEmail(const QString& server, const QString& user = {}, const QString& password = {}) {
        importer.setSMTPEmailEnabled(true);
        importer.setSMTPServerAddress(server);
        importer.setSMTPLoginName(user);
        importer.setSMTPPassword(password);
    }

    // The order of these members matters: they are built from top to bottom, and the importer is
    // given the path of a home that must already exist.
    TempHome home;
    ScriptedPrompt prompts;
    cImporter importer{nullptr, home.path()};
};

TEST_F(ImporterSettingsTest, ShowsAndStoresEveryValue) {
    importer.CheckInterval = 30;
    importer.MinimiseToSysTray = true;
    allowEmail("smtp.example.com", "feeder", "secret");
    const bool ok = edit([](frmImporterSettings& e) {
        EXPECT_EQ(e.windowTitle(), "Importer Settings");
        EXPECT_EQ(box(&e, "txtCheckInterval")->text(), "30");
        EXPECT_TRUE(tick(&e, "chkMinimiseToSysTray")->isChecked());
        EXPECT_TRUE(tick(&e, "chkEnableEmail")->isChecked());
        EXPECT_TRUE(tick(&e, "chkEmailLogin")->isChecked());
        EXPECT_EQ(box(&e, "txtEmailServer")->text(), "smtp.example.com");
        EXPECT_EQ(box(&e, "txtEmailUsername")->text(), "feeder");
        EXPECT_EQ(box(&e, "txtEmailPassword")->text(), "secret");
        // The password is in the box as plain text and only its display is masked, which is why
        // the line above can read it back.
        EXPECT_EQ(box(&e, "txtEmailPassword")->echoMode(), QLineEdit::Password);
        box(&e, "txtCheckInterval")->setText("45");
        tick(&e, "chkMinimiseToSysTray")->setChecked(false);
        box(&e, "txtEmailServer")->setText("mail.example.org");
        // The blanks around the user and the password are there to be trimmed: "robot" and "pass"
        // are what must be stored.
        box(&e, "txtEmailUsername")->setText(" robot ");
        box(&e, "txtEmailPassword")->setText(" pass ");
        click(&e, "cmdOK");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(importer.CheckInterval, 45.0f);
    EXPECT_FALSE(importer.MinimiseToSysTray);
    EXPECT_EQ(importer.SMTPServerAddress(), "mail.example.org");
    EXPECT_EQ(importer.SMTPLoginName(), "robot");
    EXPECT_EQ(importer.SMTPPassword(), "pass");
    // An accepted OK asks and reports nothing.
    EXPECT_TRUE(prompts.shown().isEmpty());
}

// A station's own relay: a login without encryption (offered only with a login) and a certificate to trust.
TEST_F(ImporterSettingsTest, ShowsAndStoresTheStationsOwnRelaySettings) {
    // The user matters here: without one the login box would open unticked and the plain login box
    // greyed.
    allowEmail("relay.station.lan", "feeder", "secret");
    importer.setSMTPAllowPlainLogin(true);
    importer.setSMTPTrustedCertificate("/etc/station/relay.pem");
    EXPECT_TRUE(edit([](frmImporterSettings& e) {
        EXPECT_TRUE(tick(&e, "chkEmailPlainLogin")->isChecked());
        EXPECT_TRUE(tick(&e, "chkEmailPlainLogin")->isEnabled());
        EXPECT_EQ(box(&e, "txtEmailCertificate")->text(), "/etc/station/relay.pem");
        // The plain login was stored as true and its box is not touched, so the false found after
        // OK can only come from the missing login.
        tick(&e, "chkEmailLogin")->setChecked(false);
        EXPECT_FALSE(tick(&e, "chkEmailPlainLogin")->isEnabled());
        // Any text is taken for the certificate, a path or not; only the outer blanks go.
        box(&e, "txtEmailCertificate")->setText(" AB:CD ");
        click(&e, "cmdOK");
    }));
    // Without a login there is nothing to send in clear.
    EXPECT_FALSE(importer.SMTPAllowPlainLogin());
    EXPECT_EQ(importer.SMTPTrustedCertificate(), "AB:CD");
}

TEST_F(ImporterSettingsTest, CancelAndCloseBoxStoreNothing) {
    for (int way = 0; way < 3; ++way) {
        // Set afresh for each way out, so that a value stored by one round cannot pass or fail the
        // next.
        importer.CheckInterval = 60;
        EXPECT_FALSE(edit([way](frmImporterSettings& e) {
            box(&e, "txtCheckInterval")->setText("5");
            if (way == 0)
                click(&e, "cmdCancel");
            else if (way == 1)
                e.close();
            else
                QTest::keyClick(&e, Qt::Key_Escape);
            // Checked inside the step because edit() cancels an editor that is still open. Without
            // this line a close box or Escape key that did nothing would go unnoticed.
            EXPECT_FALSE(e.isVisible());
        }));
        EXPECT_EQ(importer.CheckInterval, 60.0f);
    }
    // No step is queued for this editor, so without an importer the call has to return by itself
    // rather than wait for a button.
    frmImporterSettings editor;
    EXPECT_FALSE(editor.DisplayImporter(nullptr));
}

TEST_F(ImporterSettingsTest, IntervalIsTheNumberAtTheStartOfTheText) {
    // Reading stops at the first character that cannot belong to the number, so "90 seconds" gives
    // 90 and "abc" gives 0. Blanks are skipped even between digits, which makes "1 2" twelve. 1e39
    // is more than a float can hold, so it would become infinite without the limit.
    for (auto [typed, stored] :
         {std::pair{"abc", 0.0f}, std::pair{"90 seconds", 90.0f}, std::pair{"0.5", 0.5f},
          std::pair{"   45", 45.0f}, std::pair{"1 2", 12.0f},
          // Beyond what a check clock counts: held at a billion seconds either way, never infinite.
          std::pair{"1e39", 1e9f}, std::pair{"-1e39", -1e9f}, std::pair{"2e9", 1e9f}}) {
        // Seven is none of the expected results, so an OK that stored nothing would show.
        importer.CheckInterval = 7;
        ASSERT_TRUE(edit([typed](frmImporterSettings& e) {
            box(&e, "txtCheckInterval")->setText(typed);
            click(&e, "cmdOK");
        }));
        EXPECT_EQ(importer.CheckInterval, stored) << typed;
    }
}

TEST_F(ImporterSettingsTest, IntervalTextReadsBackUnchanged) {
    // The editor writes the number as text and reads it back on OK, so opening and confirming must
    // not shift it. 0.1 has no exact float, so its text needs enough digits to lead back to the
    // same one.
    for (const float seconds : {0.0f, 15.0f, 86400.0f, 0.5f, 0.1f, 2.75f, 100000.0f, 1e9f}) {
        importer.CheckInterval = seconds;
        ASSERT_TRUE(edit([](frmImporterSettings& e) { click(&e, "cmdOK"); }));
        EXPECT_EQ(importer.CheckInterval, seconds);
    }
    EXPECT_EQ(frmImporterSettings::IntervalText(120), "120");
    // Large intervals are written out in full, not in the exponent form such as 1e+05 that general
    // number formatting may choose.
    EXPECT_EQ(frmImporterSettings::IntervalText(100000), "100000");
    EXPECT_EQ(frmImporterSettings::IntervalText(1e9f), "1000000000");
}

TEST_F(ImporterSettingsTest, DesignedStateWithEmailNotAllowed) {
    // The result is of no interest: the step presses no button, so edit() cancels the editor
    // afterwards.
    edit([](frmImporterSettings& e) {
        for (const char* name : {"fraEmail", "lblemailserverDesc", "chkEmailLogin", "lblEmailUserNameDesc",
                                 "lblEmailPasswordDesc"})
            EXPECT_FALSE(control<QWidget>(&e, name)->isEnabled()) << name;
        for (const char* name : {"txtEmailServer", "txtEmailUsername", "txtEmailPassword"}) {
            EXPECT_FALSE(box(&e, name)->isEnabled()) << name;
            // A greyed box also takes the colour of the dialog's face, so enabling and colouring
            // have to change together.
            EXPECT_EQ(baseColour(box(&e, name)), buttonFaceColour()) << name;
        }
        // E-mail alone opens the server box and the login tick; the user and password boxes wait
        // for the login tick as well.
        tick(&e, "chkEnableEmail")->setChecked(true);
        EXPECT_TRUE(box(&e, "txtEmailServer")->isEnabled());
        EXPECT_EQ(baseColour(box(&e, "txtEmailServer")), windowColour());
        EXPECT_TRUE(tick(&e, "chkEmailLogin")->isEnabled());
        EXPECT_FALSE(box(&e, "txtEmailUsername")->isEnabled());
        tick(&e, "chkEmailLogin")->setChecked(true);
        EXPECT_TRUE(control<QWidget>(&e, "lblEmailUserNameDesc")->isEnabled());
        EXPECT_EQ(baseColour(box(&e, "txtEmailUsername")), windowColour());
        EXPECT_EQ(baseColour(box(&e, "txtEmailPassword")), windowColour());
        tick(&e, "chkEnableEmail")->setChecked(false); // greys the login part too, ticked or not
        EXPECT_FALSE(box(&e, "txtEmailUsername")->isEnabled());
        EXPECT_EQ(baseColour(box(&e, "txtEmailPassword")), buttonFaceColour());
    });
}

TEST_F(ImporterSettingsTest, StoredUserWithEmailNotAllowedOpensTickedButGreyedAndIsKept) {
    // E-mail is left off here, but a stored user name is enough to open the login box ticked.
    importer.setSMTPLoginName("feeder");
    importer.setSMTPPassword("secret");
    ASSERT_TRUE(edit([](frmImporterSettings& e) {
        EXPECT_TRUE(tick(&e, "chkEmailLogin")->isChecked());
        EXPECT_FALSE(tick(&e, "chkEmailLogin")->isEnabled());
        EXPECT_FALSE(box(&e, "txtEmailUsername")->isEnabled());
        EXPECT_FALSE(box(&e, "txtEmailPassword")->isEnabled());
        // OK must store the greyed boxes too, otherwise confirming an untouched editor would wipe
        // the login.
        click(&e, "cmdOK");
    }));
    EXPECT_FALSE(importer.SMTPEmailEnabled());
    EXPECT_EQ(importer.SMTPLoginName(), "feeder");
    EXPECT_EQ(importer.SMTPPassword(), "secret");
}

TEST_F(ImporterSettingsTest, Validation) {
    // One change made to an editor that opens with e-mail on, a valid server and no login, and the
    // message OK should then give.
    struct Case {
        const char* name;
        std::function<void(frmImporterSettings&)> change;
        QString message; // empty: accepted
    };
    // Keep the case without e-mail last: the checks after the loop read what it stored.
    const std::vector<Case> cases = {
        {"no server", [](frmImporterSettings& e) { box(&e, "txtEmailServer")->clear(); },
         "You must enter the name or IP address of an SMTP e-mail server"},
        {"server of blanks", [](frmImporterSettings& e) { box(&e, "txtEmailServer")->setText("   "); },
         "You must enter the name or IP address of an SMTP e-mail server"},
        {"login without user",
         [](frmImporterSettings& e) {
             tick(&e, "chkEmailLogin")->setChecked(true);
             box(&e, "txtEmailUsername")->setText("  ");
         },
         "You must enter the Username required by your e-mail server"},
        {"login with user and no password",
         [](frmImporterSettings& e) {
             // A user without a password is accepted, since some servers ask for none.
             tick(&e, "chkEmailLogin")->setChecked(true);
             box(&e, "txtEmailUsername")->setText("feeder");
         },
         ""},
        {"e-mail not allowed, no server",
         [](frmImporterSettings& e) {
             // The empty server passes only because e-mail is switched off; with e-mail on, the
             // first case shows it refused.
             box(&e, "txtEmailServer")->clear();
             tick(&e, "chkEnableEmail")->setChecked(false);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clear();
        // Restores the starting values, because an accepted case has changed the importer. It also
        // empties the user and password, so the login opens unticked again.
        allowEmail("smtp.example.com");
        const bool ok = edit([&](frmImporterSettings& e) {
            c.change(e);
            click(&e, "cmdOK");
            // A refused OK leaves the editor open for correction. edit() then cancels it, which is
            // why a refusal comes back as false below.
            EXPECT_EQ(e.isVisible(), !c.message.isEmpty());
        });
        EXPECT_EQ(ok, c.message.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(prompts.shown().isEmpty());
        } else {
            // Must hold before the first message is read, hence ASSERT rather than EXPECT.
            ASSERT_EQ(prompts.shown().size(), 1);
            EXPECT_EQ(prompts.shown()[0].text, c.message);
            EXPECT_EQ(prompts.shown()[0].icon, PromptIcon::Exclamation);
            // The refused editor may have held an empty server, but the importer still has the one
            // set before it opened.
            EXPECT_EQ(importer.SMTPServerAddress(), "smtp.example.com");
        }
    }
    // The last case stored e-mail off with the empty server; user and password empty with the login unticked.
    EXPECT_FALSE(importer.SMTPEmailEnabled());
    EXPECT_EQ(importer.SMTPServerAddress(), "");
    EXPECT_EQ(importer.SMTPPassword(), "");
}

TEST_F(ImporterSettingsTest, UntickingKeepsWhatTheBoxesHold) {
    allowEmail("smtp.example.com", "feeder", "secret");
    ASSERT_TRUE(edit([](frmImporterSettings& e) {
        // The name is changed before e-mail is switched off, so that a greyed box is seen to store
        // its new text, trimmed as usual.
        box(&e, "txtEmailUsername")->setText(" other ");
        tick(&e, "chkEnableEmail")->setChecked(false);
        click(&e, "cmdOK");
    }));
    EXPECT_FALSE(importer.SMTPEmailEnabled());
    EXPECT_EQ(importer.SMTPServerAddress(), "smtp.example.com");
    EXPECT_EQ(importer.SMTPLoginName(), "other");
    EXPECT_EQ(importer.SMTPPassword(), "secret");

    // On this second opening e-mail is still off, but the kept user has the login box ticked
    // again. Unticking the login is what clears the user and password; switching e-mail off does
    // not.
    ASSERT_TRUE(edit([](frmImporterSettings& e) {
        tick(&e, "chkEmailLogin")->setChecked(false);
        click(&e, "cmdOK");
    }));
    EXPECT_EQ(importer.SMTPLoginName(), "");
    EXPECT_EQ(importer.SMTPPassword(), "");
}

TEST_F(ImporterSettingsTest, BlanksCannotBeTypedIntoTheServer) {
    // E-mail is on with an empty server, so the text typed below is all the box holds.
    allowEmail("");
    ASSERT_TRUE(edit([](frmImporterSettings& e) {
        QLineEdit* server = box(&e, "txtEmailServer");
        // Key presses pass through the box's check of typed input, which drops the blank; setText
        // below goes round it. The inner blank of "mail host.example" therefore stays, and OK
        // trims only the outer ones.
        QTest::keyClicks(server, "smtp example.com");
        EXPECT_EQ(server->text(), "smtpexample.com");
        server->setText("  mail host.example  "); // pasted
        click(&e, "cmdOK");
    }));
    EXPECT_EQ(importer.SMTPServerAddress(), "mail host.example");
}

// The importer opening the windows through WindowEditors, and rewriting its settings file after OK.
TEST_F(GroupEditorTest, ImporterOpensTheWindowsThroughWindowEditors) {
    // Declared before the importer, which keeps a pointer to it, so that it is destroyed after the
    // importer.
    WindowEditors editors(services());
    cImporter importer(store.get(), home.path(), &editors);
    ASSERT_TRUE(importer.ReadSettings("Profile1"));
    const QString folder = dropFolder();
    // Arranged before AddGroup, which opens the window and does not come back until it is closed.
    whenShown<frmGroupDetails>([folder](frmGroupDetails* e) {
        ASSERT_NE(e, nullptr);
        box(e, "txtGroupName")->setText("Drops");
        box(e, "txtStartCart")->setText("1");
        box(e, "txtEndCart")->setText("10");
        box(e, "txtImportDirectory")->setText(folder);
        click(e, "cmdOK");
    });
    // Groups are numbered from 1, so the first one added is found under the returned number.
    EXPECT_EQ(importer.AddGroup(), 1);
    ASSERT_NE(importer.ImporterGroup(1), nullptr);
    EXPECT_EQ(importer.ImporterGroup(1)->GroupName, "Drops");

    whenShown<frmImporterSettings>([](frmImporterSettings* e) {
        ASSERT_NE(e, nullptr);
        box(e, "txtCheckInterval")->setText("20");
        click(e, "cmdOK");
    });
    EXPECT_TRUE(importer.DisplaySettings());
    EXPECT_EQ(importer.CheckInterval, 20.0f);
    EXPECT_TRUE(QFileInfo::exists(home.file("Importer.ini")));
}

// The editors open without an owner: they still have the main window's font, not the larger default, and the
// keyboard starts in their first field rather than on the tab bar.
TEST_F(GroupEditorTest, EditorsLookLikeTheMainWindowAndStartInTheirFirstField) {
    const QFont mainFont = BaseFont();
    WindowEditors editors(services());
    cImporterGroup group = validFolderGroup();
    // Gives the History tab one row, whose date and time the column width is measured against.
    group.AddToHistory(QDateTime(QDate(2026, 12, 30), QTime(23, 59, 58)), "Imported 1000");
    // Shows that the step really ran. Its checks sit inside a callback, and a window that never
    // opened would otherwise let the test pass.
    bool seen = false;
    whenShown<frmGroupDetails>([&](frmGroupDetails* e) {
        ASSERT_NE(e, nullptr);
        seen = true;
        EXPECT_EQ(e->font(), mainFont);
        EXPECT_EQ(control<QLineEdit>(e, "txtGroupName")->font().pointSizeF(), 8.25);
        // Lets the events still waiting from the opening be handled, so that the focus has settled
        // before it is read.
        QApplication::processEvents();
        EXPECT_EQ(e->focusWidget(), control<QWidget>(e, "comboImportType"));
        // The History tab's first column shows the whole date and time.
        auto* history = control<QTreeWidget>(e, "lvwHistory");
        const QString when = history->topLevelItem(0)->text(0);
        EXPECT_GE(history->columnWidth(0), history->fontMetrics().horizontalAdvance(when))
            << when.toStdString();
        // Grabbing paints the whole window once, so a fault in painting would surface here.
        const QImage shot = e->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        click(e, "cmdCancel");
    });
    editors.editGroup(group, false);
    EXPECT_TRUE(seen);

    whenShown<frmImporterSettings>([&](frmImporterSettings* e) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->font(), mainFont);
        QApplication::processEvents();
        EXPECT_EQ(e->focusWidget(), box(e, "txtCheckInterval"));
        click(e, "cmdCancel");
    });
    // Made without editors of its own; here the window is opened straight from the WindowEditors
    // object.
    cImporter importer(store.get(), home.path());
    editors.editSettings(importer);
}

} // namespace
} // namespace cf::test
