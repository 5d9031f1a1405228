#pragma once

#include "checkertestsupport.h"

#include <QDir>
#include <cstdio>

namespace cf::test {

class RoadSafety : public CheckTest {
protected:
    // A mono 16-bit WAVE whose bytes depend on the tone: versions of one length have one size.
    static QByteArray version(double frequency, double seconds = 1.0) {
        WaveSpec shape;
        shape.channels = 1;
        shape.sampleRate = 8000;
        shape.seconds = seconds;
        shape.frequency = frequency;
        return makeWave(shape);
    }
    // Puts bytes at path as mv and cp -p do: written elsewhere, given an old time, then renamed into place.
    void moveIn(const QString& path, const QByteArray& bytes, const QDateTime& modified) {
        const QString staged = home.file("Staging/" + QFileInfo(path).fileName());
        writeFile(staged, bytes);
        setModified(staged, modified);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_EQ(std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()), 0);
    }
    QByteArray cartAudio(const QString& ref) const { return readFile(store->GetAudioFilePath(ref)); }
    static QDateTime lastWeek() { return QDateTime::currentDateTime().addDays(-7); }
    // A group that takes numbered files and deletes each once it is on its cart.
    int numberedDeletingGroup() {
        return addGroup([](cImporterGroup& group) {
            group.ImportNumberedFiles = true;
            group.DeleteAfterImport = true;
            group.UseArchiveBit = false;
        });
    }
};

} // namespace cf::test
