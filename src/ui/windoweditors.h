#pragma once

#include "engine/importereditors.h"
#include "ui/groupdetails.h"

namespace cf {

class cImporter;

// The group editor's services taken from the running tool: the cart store and playout object of the start-up,
// the directory's edit rights, the folder browser, and the importer's e-mail switch (the importer must
// outlive the editors).
GroupEditorServices ToolGroupEditorServices(const cImporter& importer);

// The importer's editors as windows: the group editor and the importer settings editor, each on a fresh
// instance per call.
class WindowEditors : public IImporterEditors {
public:
    explicit WindowEditors(GroupEditorServices services) : mServices(std::move(services)) {}

    bool editGroup(cImporterGroup& group, bool isNew) override;
    bool editSettings(cImporter& importer) override;

private:
    GroupEditorServices mServices;
};

} // namespace cf
