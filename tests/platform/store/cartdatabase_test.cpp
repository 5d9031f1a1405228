/*
 * Checks that the audio extension CartDatabase gives for a cart agrees with the committed carts
 * after writes, deletions, a rollback and reopening.
 */
#include "platform/store/cartdatabase.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace cf::test {
namespace {

// Only the extension is set; an empty one makes a cart without audio.
StoredCart cartWithAudio(const QString& extension) {
    StoredCart cart;
    cart.audioExtension = extension;
    return cart;
}

// The audio extensions are answered from memory: they must follow what is committed, and only that.
TEST(CartDatabaseExtensions, FollowCommitsIgnoreRollbacksAndSurviveReopening) {
    QTemporaryDir folder;
    const QString file = folder.path() + "/carts.db";
    {
        // The inner scope closes this database before the file is opened again below.
        CartDatabase db(file);
        EXPECT_EQ(db.audioExtension(1), "");
        db.transact([&] {
            db.writeCart(1, cartWithAudio("wav"));
            db.writeCart(2, cartWithAudio("mp3"));
            db.writeCart(3, cartWithAudio(""));
            db.writeCart(4, cartWithAudio("wav"));
        });
        EXPECT_EQ(db.audioExtension(1), "wav");
        EXPECT_EQ(db.audioExtension(2), "mp3");
        EXPECT_EQ(db.audioExtension(3), "");

        // The exception passes through transact to the caller. Both the overwrite of cart 1 and
        // the deletion of cart 2 must be undone, so the old extensions are expected again.
        EXPECT_THROW(db.transact([&] {
            db.writeCart(1, cartWithAudio("flac"));
            db.deleteCart(2);
            throw std::runtime_error("fails before the commit");
        }),
                     std::runtime_error);
        EXPECT_EQ(db.audioExtension(1), "wav");
        EXPECT_EQ(db.audioExtension(2), "mp3");

        db.transact([&] {
            db.deleteCart(2);
            // Rewriting a cart without audio must drop its earlier "wav", just as deleting cart 2
            // drops "mp3".
            db.writeCart(4, cartWithAudio(""));
            db.writeCart(5, cartWithAudio("mp3"));
        });
        EXPECT_EQ(db.audioExtension(2), "");
        EXPECT_EQ(db.audioExtension(4), "");
        EXPECT_EQ(db.audioExtension(5), "mp3");
    }
    CartDatabase reopened(file);
    EXPECT_EQ(reopened.audioExtension(1), "wav");
    EXPECT_EQ(reopened.audioExtension(2), "");
    EXPECT_EQ(reopened.audioExtension(4), "");
    EXPECT_EQ(reopened.audioExtension(5), "mp3");
    // The quick answer must also agree with the stored record itself.
    EXPECT_EQ(reopened.readCart(1)->audioExtension, "wav");
}

} // namespace
} // namespace cf::test
