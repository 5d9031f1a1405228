#pragma once

#include <QString>

namespace cf {

class IPlayoutAudio;

// The cart store's folder that a watched folder would take its files from: the folder is, lies inside or
// holds the store's audio folder, or is or holds the store's data folder (its database). Empty when the two
// are apart. Folders are compared as the file system resolves them (links followed), so that another name for
// the same place is caught too.
QString StoreFolderWatchedBy(const QString& watched, const IPlayoutAudio& store);

} // namespace cf
