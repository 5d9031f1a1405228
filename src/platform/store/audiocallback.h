#pragma once

#include <QString>
#include <QStringList>

namespace cf {

// The cart store's progress interface. Long operations of the store (audio and transport imports, exports)
// report through it on the caller's thread, before the operation returns. The importer implements it and
// turns the progress calls into its own events.
class IAudioCallback {
public:
    virtual ~IAudioCallback() = default;

    // A store event about one or two carts; setting cancel asks the store to stop.
    virtual void Callback(int eventReference, const QString& hdReference1, const QString& hdReference2,
                          const QString& otherInformation1, bool& cancel) = 0;
    // Carts found by a search of the store; setting stopSearching ends the search.
    virtual void HardDiskItemsFound(const QStringList& hdReferences, bool& stopSearching) = 0;
    virtual void Progress(const QString& recentReference, int percentProgress, bool& cancel) = 0;
    // Progress of the operation begun by ProgressStart, in per cent.
    virtual void Progress2(int eventReference, const QString& caption, int percentProgress, bool& cancel) = 0;
    virtual void ProgressStart(int eventReference, const QString& caption, bool usesProgress,
                               bool& cancel) = 0;
    virtual void ProgressEnd(int eventReference, const QString& caption, bool usedProgress) = 0;
};

} // namespace cf
