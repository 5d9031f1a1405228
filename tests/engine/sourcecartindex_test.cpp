#include "engine/sourcecartindex.h"
#include "support/temphome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace cf::test {
namespace {

const QString kJingle = QStringLiteral("file:///In/Jingle.wav");
const QString kPromo = QStringLiteral("file:///In/Promo.wav");

TEST(SourceCartIndex, AnswersTheCartLastGivenAFileAndForgetsACartGivenAnother) {
    SourceCartIndex index;
    index.remember("3", kJingle);
    index.remember("4", kPromo);
    EXPECT_EQ(index.cartOf(kJingle), "3");
    EXPECT_EQ(index.cartOf(kPromo), "4");
    EXPECT_EQ(index.cartOf("file:///In/jingle.wav"), "");

    // The same file again onto another cart: the newer cart answers.
    index.remember("5", kJingle);
    EXPECT_EQ(index.cartOf(kJingle), "5");
    // Cart 3 given other audio does not take the answer back from cart 5.
    index.remember("3", "file:///In/Other.wav");
    EXPECT_EQ(index.cartOf(kJingle), "5");
    // A cart whose audio went, or that was given audio of no file, answers for nothing.
    index.remember("5", QString());
    index.remember("4", QString());
    EXPECT_EQ(index.cartOf(kJingle), "");
    EXPECT_EQ(index.cartOf(kPromo), "");
    EXPECT_EQ(index.size(), 1);
}

TEST(SourceCartIndex, AReadingGoesWhenItsCartIsGivenOtherAudio) {
    SourceCartIndex index;
    index.remember("3", kJingle);
    index.keepReading("3", "/In/Jingle.wav", {7, "digest", 10});
    ASSERT_NE(index.reading("3"), nullptr);
    EXPECT_EQ(index.reading("3")->stamp, 7u);

    index.remember("3", kJingle); // read again, still the same source
    EXPECT_NE(index.reading("3"), nullptr);
    index.remember("3", kPromo);
    EXPECT_EQ(index.reading("3"), nullptr);
}

// Files left in a folder for a while and then taken away must not leave their readings behind for the life
// of the program; the readings of files still there stay.
TEST(SourceCartIndex, ReadingsOfFilesThatHaveGoneDoNotPileUp) {
    TempHome home;
    SourceCartIndex index;
    const QString kept = home.file("kept.wav");
    writeFile(kept, "kept");
    index.keepReading("1", kept, {1, "digest", 4});
    for (int cart = 2; cart < 3000; ++cart) {
        const QString file = home.file(QString("%1.wav").arg(cart));
        writeFile(file, "audio");
        index.keepReading(QString::number(cart), file, {1, "digest", 5});
        ASSERT_TRUE(QFile::remove(file));
    }
    EXPECT_LT(index.readings(), 1024);
    EXPECT_NE(index.reading("1"), nullptr);
}

} // namespace
} // namespace cf::test
