/*
 * Keeps two sets of places for each group, those of the walk before and those of the walk under
 * way, and swaps them when the walk ends.
 */
#include "engine/foldertroubles.h"

#include <algorithm>

namespace cf {

namespace {

bool isBelow(const QByteArray& place, const QByteArray& folder) {
    // For "/in/a", "/in/a/x" is below, but "/in/ab" and "/in/a" itself are not.
    return place.size() > folder.size() && place.startsWith(folder) && place.at(folder.size()) == '/';
}

} // namespace

bool FolderTroubles::meet(int group, const QByteArray& place) {
    Group& g = mGroups[group];
    g.met.insert(place);
    return !g.told.contains(place);
}

void FolderTroubles::endWalk(int group, const std::vector<QByteArray>& unread) {
    Group& g = mGroups[group];
    for (const QByteArray& place : g.told) {
        if (std::any_of(unread.begin(), unread.end(),
                        [&](const QByteArray& folder) { return isBelow(place, folder); }))
            g.met.insert(place);
    }
    g.told = std::move(g.met);
    g.met.clear();
}

} // namespace cf
