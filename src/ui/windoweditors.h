#pragma once

#include "engine/importereditors.h"
#include "ui/groupdetails.h"

namespace cf {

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
