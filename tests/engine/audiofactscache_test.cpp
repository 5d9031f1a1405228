#include "engine/checkresources.h"
#include "support/temphome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

class AudioFacts : public ::testing::Test {
protected:
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = mHome.file(name);
        writeFile(path, bytes);
        return path;
    }
    void measure(const QString& path) { mFacts.Digest(path, FileLook::at(path)); }

    TempHome mHome;
    AudioFactsCache mFacts;
};

// A drop folder sees every file once: what was measured of the files that have gone must not pile up for the
// life of the program, while what is known of the files still there is never measured again.
TEST_F(AudioFacts, FilesThatHaveGoneLeaveNothingBehindAndFilesStillThereAreNotReadAgain) {
    const QString kept = file("kept.wav", "kept");
    measure(kept);
    for (int i = 0; i < 3000; ++i) {
        const QString passing = file(QString("passing %1.wav").arg(i), QByteArray::number(i));
        measure(passing);
        ASSERT_TRUE(QFile::remove(passing));
    }
    EXPECT_LT(mFacts.size(), 1024u);

    const auto readings = mFacts.Readings();
    measure(kept);
    EXPECT_EQ(mFacts.Readings(), readings);
}

} // namespace
} // namespace cf::test
