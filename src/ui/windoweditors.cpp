/*
 * Opens the group and settings editors as dialogs for the importer, and fills the group editor's
 * services from the program's global objects. WindowEditors keeps one set of services and passes
 * it to each group editor it makes.
 */
#include "ui/windoweditors.h"

#include "engine/importer.h"
#include "platform/playout/playoutgeneral.h"
#include "platform/store/playoutaudio.h"
#include "runtime/tools4common.h"
#include "ui/folderbrowser.h"
#include "ui/importersettings.h"

namespace cf {

GroupEditorServices ToolGroupEditorServices(const cImporter& importer) {
    GroupEditorServices services;
    // Both are plain pointers taken at this moment, so the start-up must have made the objects
    // before this call.
    services.store = gPlayoutAudio.get();
    services.playoutGeneral = gPlayoutGeneral.get();
    services.canEditCart = [](const QString& cart) { return CanEditCart(cart); };
    services.browseForFolder = [](QWidget* owner, const QString& title, const QString& initialFolder) {
        return BrowseForFolder(owner, title, initialFolder, -1);
    };
    // Asked anew at each call, so the answer follows the importer's present state.
    services.smtpEmailEnabled = [&importer] { return importer.SMTPEmailEnabled(); };
    return services;
}

bool WindowEditors::editGroup(cImporterGroup& group, bool /*isNew: a new group opens like any other*/) {
    frmGroupDetails editor(mServices);
    return editor.DisplayGroup(&group);
}

bool WindowEditors::editSettings(cImporter& importer) {
    frmImporterSettings editor;
    return editor.DisplayImporter(&importer);
}

} // namespace cf
