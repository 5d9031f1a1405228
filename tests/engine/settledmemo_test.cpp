/*
 * Checks when a remembered result still stands for a file: the first number, the key, the file
 * identity, the cart and the closing number must all match what was remembered. The second test
 * follows the order of calls between beginWalk and endWalk, which decides what outlives a walk.
 */
#include "engine/checkresources.h"

#include <gtest/gtest.h>

namespace cf::test {
namespace {

const FileIdentity kFile{1, 2, 3, 4, 5};

TEST(SettledMemo, HoldsOnlyOnExactlyWhatWasFound) {
    SettledMemo memo;
    memo.beginWalk(1, "settings");
    memo.remember(1, "a", {kFile, "7", 10});
    // A closing 0 never matches, not even an entry remembered with the same 0.
    memo.remember(1, "unknown stamp", {kFile, "7", 0});

    EXPECT_TRUE(memo.holds(1, "a", {kFile, "7", 10}));
    FileIdentity touched = kFile;
    touched.changedNs += 1;
    EXPECT_FALSE(memo.holds(1, "a", {touched, "7", 10}));
    EXPECT_FALSE(memo.holds(1, "a", {kFile, "8", 10}));
    EXPECT_FALSE(memo.holds(1, "a", {kFile, "7", 11}));
    EXPECT_FALSE(memo.holds(1, "a", {kFile, "7", 0}));
    EXPECT_FALSE(memo.holds(2, "a", {kFile, "7", 10}));
    EXPECT_FALSE(memo.holds(1, "unknown stamp", {kFile, "7", 0}));
    ASSERT_NE(memo.recall(1, "a", kFile), nullptr);
    EXPECT_EQ(memo.recall(1, "a", kFile)->cart, "7");
    EXPECT_EQ(memo.recall(1, "a", touched), nullptr);

    memo.forget(1, "a");
    EXPECT_FALSE(memo.holds(1, "a", {kFile, "7", 10}));
}

TEST(SettledMemo, AWholeWalkForgetsWhatItDidNotMeetAndOtherSettingsForgetEverything) {
    SettledMemo memo;
    memo.beginWalk(1, "settings");
    memo.remember(1, "met", {kFile, "1", 1});
    memo.remember(1, "gone", {kFile, "2", 1});
    memo.endWalk(1);
    EXPECT_EQ(memo.size(), 2u);

    // Only "met" is asked for before endWalk, so "gone" is dropped and the size falls from 2 to 1.
    memo.beginWalk(1, "settings");
    EXPECT_TRUE(memo.holds(1, "met", {kFile, "1", 1}));
    memo.endWalk(1);
    EXPECT_EQ(memo.size(), 1u);

    memo.beginWalk(1, "other settings");
    EXPECT_FALSE(memo.holds(1, "met", {kFile, "1", 1}));
    EXPECT_EQ(memo.size(), 0u);
}

} // namespace
} // namespace cf::test
