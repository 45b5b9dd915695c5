/*
 * Checks the start values of the runtime globals, comparing texts by content and the numbers and
 * pointer by value.
 */
#include "runtime/globals.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Globals, StartValues) {
    EXPECT_STREQ(ProgName, "Tornavel");
    EXPECT_STREQ(VersionText, "");
    EXPECT_EQ(DebugLevel, 0);
    EXPECT_EQ(Verbose, 0);
    EXPECT_EQ(Quiet, 0);
    EXPECT_EQ(FileErrExit, 254);
    EXPECT_EQ(MemFailExit, 255);
    EXPECT_EQ(MemFailDesc, nullptr);
}
