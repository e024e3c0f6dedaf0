/*
 * Checks the pad layer with the system's own library and with a scripted one whose pads, answers
 * and failures the test sets. A script stands in for the system library until it is ended, and the
 * fixture ends it after each test. The script also records opens, reads and rumble sends, which
 * the tests compare with the calls they made.
 */
#include "platform/pad.h"

#include <gtest/gtest.h>

namespace {

class PlatformPadTest : public ::testing::Test {
 protected:
  void TearDown() override { platform_pad_script_end(); }
};

TEST_F(PlatformPadTest, SystemLibraryAnswersWithoutAScript) {
  platform_pad_script_end();
  PlatformPadLibrary a = platform_pad_open();
  PlatformPadLibrary b = platform_pad_open();
  PlatformPadState s{};
  EXPECT_EQ(a.read, b.read);
  EXPECT_EQ(a.rumble, b.rumble);
#ifdef _WIN32
  EXPECT_TRUE(a.read);  // the system folder has an XInput library
#else
  EXPECT_FALSE(a.read);  // headless: no pads
  EXPECT_FALSE(a.rumble);
  for (uint32_t i = 0; i < kPlatformPadCount; ++i) {
    EXPECT_FALSE(platform_pad_read(i, &s));
    EXPECT_FALSE(platform_pad_rumble(i, 100, 100));
  }
#endif
  // The count is one past the last index, so it is refused on each system, whatever pads are
  // plugged in.
  EXPECT_FALSE(platform_pad_read(kPlatformPadCount, &s));
  EXPECT_FALSE(platform_pad_rumble(kPlatformPadCount, 0, 0));
}

TEST_F(PlatformPadTest, ScriptedPadsAnswerWhatTheTestSet) {
  platform_pad_script_begin(PlatformPadLibrary{true, true});
  PlatformPadLibrary lib = platform_pad_open();
  EXPECT_TRUE(lib.read);
  EXPECT_TRUE(lib.rumble);
  // Opened twice by now, yet the record shows 1: a repeated open is not counted again.
  platform_pad_open();
  EXPECT_EQ(platform_pad_script_record(0).opens, 1u);

  PlatformPadState in{};
  in.buttons = kPadButtonA | kPadButtonStart;
  in.left_trigger = 7;
  in.right_y = -5;
  platform_pad_script_set(1, true, in);
  PlatformPadState out{};
  ASSERT_TRUE(platform_pad_read(1, &out));
  EXPECT_EQ(out.buttons, in.buttons);
  EXPECT_EQ(out.left_trigger, 7);
  EXPECT_EQ(out.right_y, -5);
  // Pad 0 was never set, so it reads as not connected, but the attempt still counts as a read.
  EXPECT_FALSE(platform_pad_read(0, &out));
  EXPECT_FALSE(platform_pad_read(kPlatformPadCount, &out));
  EXPECT_EQ(platform_pad_script_record(1).reads, 1u);
  EXPECT_EQ(platform_pad_script_record(0).reads, 1u);

  EXPECT_TRUE(platform_pad_rumble(1, 1000, 2000));
  EXPECT_FALSE(platform_pad_rumble(0, 1000, 2000));  // not connected
  platform_pad_script_fail_rumble(1, true);
  EXPECT_FALSE(platform_pad_rumble(1, 3000, 4000));
  // Two sends reached pad 1, one of them failed. The levels stay at 1000 and 2000 because the
  // failed 3000 and 4000 are not recorded.
  PlatformPadScriptRecord r = platform_pad_script_record(1);
  EXPECT_EQ(r.rumble_sends, 2u);
  EXPECT_EQ(r.left, 1000);
  EXPECT_EQ(r.right, 2000);

  platform_pad_script_set(1, false, in);
  EXPECT_FALSE(platform_pad_read(1, &out));
}

TEST_F(PlatformPadTest, ScriptedLibraryCanLackRumbleOrEverything) {
  platform_pad_script_begin(PlatformPadLibrary{true, false});
  platform_pad_script_set(0, true, PlatformPadState{});
  PlatformPadState out{};
  EXPECT_TRUE(platform_pad_read(0, &out));
  EXPECT_FALSE(platform_pad_rumble(0, 1, 1));
  EXPECT_EQ(platform_pad_script_record(0).rumble_sends, 0u);

  // A new script starts with fresh counts: the read made under the first one no longer shows
  // below.
  platform_pad_script_begin(PlatformPadLibrary{false, false});
  platform_pad_script_set(0, true, PlatformPadState{});
  EXPECT_FALSE(platform_pad_open().read);
  EXPECT_FALSE(platform_pad_read(0, &out));
  EXPECT_EQ(platform_pad_script_record(0).reads, 0u);
}

}  // namespace
