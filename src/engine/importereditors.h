#pragma once

namespace cf {

class cImporter;
class cImporterGroup;

// The editors that the importer opens: the window layer implements them with the group editor and the
// importer settings editor. Each shows its window modally over the live object, stores the controls into it
// only on OK, and answers True for OK.
class IImporterEditors {
public:
    virtual ~IImporterEditors() = default;
    // isNew: the group is not one of the importer's yet (Add Group).
    virtual bool editGroup(cImporterGroup& group, bool isNew) = 0;
    virtual bool editSettings(cImporter& importer) = 0;
};

} // namespace cf
