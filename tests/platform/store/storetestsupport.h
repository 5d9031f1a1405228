#pragma once

#include "platform/store/trackvaultstore.h"
#include "support/temphome.h"
#include "support/wavewriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace cf::test {

// A store in a fresh data folder, and a folder outside it for source files.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open(TrackvaultStore::Options options = {}) {
        store.reset();
        store = std::make_unique<TrackvaultStore>(dataFolder(), std::move(options));
    }
    QString dataFolder() const { return mData.path() + "/store"; }
    QString outside(const QString& name) const { return mOutside.filePath(name); }

    // A WAVE file outside the store; returns its path.
    QString wave(const QString& name, double seconds = 1.0, double amplitude = 0.5, const QString& title = {},
                 const QString& artist = {}) {
        WaveSpec shape;
        shape.seconds = seconds;
        shape.amplitude = amplitude;
        QByteArray bytes = makeWave(shape);
        if (!title.isEmpty() || !artist.isEmpty()) {
            bytes = riffWave({riffChunk("fmt ", fmtBody(1, shape.channels, shape.sampleRate, 16)),
                              infoList(title, artist), riffChunk("data", sineSamples(shape))});
        }
        writeFile(outside(name), bytes);
        return outside(name);
    }

    // What the disk holds of the store should the program die now, copied to a folder of its own that opens
    // as the next run would open the store: the database with its log, and the audio folder.
    QString crashImage() const {
        const QString image = mData.path() + "/crashed";
        EXPECT_TRUE(QDir().mkpath(image + "/Audio"));
        for (const QString& name : QDir(dataFolder()).entryList(QDir::Files))
            EXPECT_TRUE(QFile::copy(dataFolder() + "/" + name, image + "/" + name));
        const QString audio = dataFolder() + "/Audio/";
        for (const QString& name : QDir(audio).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(QFile::copy(audio + name, image + "/Audio/" + name));
        return image;
    }

    bool import(const QString& cart, const QString& file, int level = -1, QString* message = nullptr) {
        return store->ImportAudioFile(0, cart, file, 0x64, level, message);
    }

    std::unique_ptr<TrackvaultStore> store;

private:
    QTemporaryDir mData;
    QTemporaryDir mOutside;
};

} // namespace cf::test
