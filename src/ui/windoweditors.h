#pragma once

#include "engine/importereditors.h"
#include "ui/groupdetails.h"

#include <QFont>

namespace cf {

class cImporter;

// The group editor's services taken from the running tool: the cart store and playout object of the start-up,
// the directory's edit rights, the folder browser, and the importer's e-mail switch (the importer must
// outlive the editors).
GroupEditorServices ToolGroupEditorServices(const cImporter& importer);

// The importer's editors as windows: the group editor and the importer settings editor, each on a fresh
// instance per call. They open without an owner, so they are given the main window's font to look like it.
class WindowEditors : public IImporterEditors {
public:
    explicit WindowEditors(GroupEditorServices services, QFont font = {})
        : mServices(std::move(services)), mFont(std::move(font)) {}

    bool editGroup(cImporterGroup& group, bool isNew) override;
    bool editSettings(cImporter& importer) override;

private:
    GroupEditorServices mServices;
    QFont mFont;
};

} // namespace cf
