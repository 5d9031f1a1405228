#include "engine/storeoverlap.h"

#include "platform/store/playoutaudio.h"

#include <QDir>
#include <QFileInfo>

namespace cf {

namespace {

QString resolved(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// True when inner is outer or lies below it.
bool within(const QString& inner, const QString& outer) {
    if (inner == outer || outer == QLatin1String("/"))
        return true;
    return inner.startsWith(outer) && inner.at(outer.size()) == QLatin1Char('/');
}

} // namespace

QString StoreFolderWatchedBy(const QString& watched, const IPlayoutAudio& store) {
    if (watched.trimmed().isEmpty())
        return {};
    const QString folder = resolved(watched);
    const QString audio = store.AudioFolder();
    if (!audio.isEmpty()) {
        const QString audioFolder = resolved(audio);
        if (within(folder, audioFolder) || within(audioFolder, folder))
            return audio;
    }
    const QString data = store.DataFolder();
    if (!data.isEmpty() && within(resolved(data), folder))
        return data;
    return {};
}

} // namespace cf
