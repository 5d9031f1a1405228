#pragma once

#include <QByteArray>
#include <set>
#include <unordered_map>
#include <vector>

namespace cf {

// Troubles that a walk of a group's watched folder meets (a folder that cannot be read, a name that is not
// valid UTF-8), remembered so that each is told once in the group's log and told again only after a walk
// that found it gone. Places are paths as the file system holds them.
class FolderTroubles {
public:
    // Notes a trouble at the place, met by the group's walk now under way; True when the walk before did
    // not meet it, so that it is to be told.
    bool meet(int group, const QByteArray& place);
    // Ends the group's walk: what it did not meet is forgotten, except below the folders it could not read
    // or enter, of which it learnt nothing.
    void endWalk(int group, const std::vector<QByteArray>& unread);

private:
    struct Group {
        std::set<QByteArray> told;
        std::set<QByteArray> met;
    };
    std::unordered_map<int, Group> mGroups;
};

} // namespace cf
