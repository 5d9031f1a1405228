#include "ui/windoweditors.h"

#include "ui/importersettings.h"

namespace cf {

bool WindowEditors::editGroup(cImporterGroup& group, bool /*isNew: a new group opens like any other*/) {
    frmGroupDetails editor(mServices);
    return editor.DisplayGroup(&group);
}

bool WindowEditors::editSettings(cImporter& importer) {
    frmImporterSettings editor;
    return editor.DisplayImporter(&importer);
}

} // namespace cf
