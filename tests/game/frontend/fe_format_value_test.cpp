// Speeds, times and average speeds printed through stand-in format strings, in mph and km/h.
#include "tests/game/frontend/fe_palette_fixture.h"

using namespace fe_palette_test;

namespace {
// Checks the text that three formatting routines write for a speed, a time and an average speed.
// SetUp() puts the format strings in guest memory, unit() picks mph or km/h through a guest word,
// and run() calls a routine and reads back its text. The unit word lasts from call to call, so the
// tests set it before each run.
class FeFormatValueTest : public FePaletteTest {
 protected:
  void SetUp() override {
    FePaletteTest::SetUp();
    // The stand-ins fit the room the program gives each text; 155 is printed as a character.
    guest_string_write(kFeFormatKmh, "%d.%d%c");
    guest_string_write(kFeFormatBlank, "--");
    guest_string_write(kFeFormatMph, "%d.%d mph");
    guest_string_write(kFeFormatMinutes, "%d:%02d.%d");
    guest_string_write(kFeFormatSeconds, "%d.%ds");
  }
  std::string run(uint32_t routine, int32_t edx, int32_t ebx = 0) {
    // With old text in the buffer, a routine that writes nothing, or leaves out the ending zero,
    // fails the comparison.
    guest_string_write(kScratch, "stale text");
    call_regs(routine, kScratch, static_cast<uint32_t>(edx), static_cast<uint32_t>(ebx), 0x1234);
    return std::string(reinterpret_cast<const char*>(guest_ptr(kScratch)));
  }
  void unit(bool kmh) { guest_w16(kSpeedUnitKmh, kmh ? 1 : 0); }
};
}  // namespace

TEST_F(FeFormatValueTest, SpeedsInBothUnits) {
  struct Case {
    int32_t speed;
    const char *mph, *kmh;
  };
  // Speeds are 16.16 metres per second. The whole part is converted, cut down and raised by one;
  // the digit after the point is the tenth of the m/s fraction, not of the converted speed. 30.5
  // m/s gives 30 x 224 / 100 = 67, then 68, and keeps its .5.
  const Case cases[] = {
      {0x9FFF6, "--", "--"},
      {0, "--", "--"},
      {-0x200000, "--", "--"},
      {0x9FFF7, "21.9 mph", "33.9\x9B"},         // 9 m/s: 20 + 1, 32 + 1; tenths of 0xFFF7
      {0xA0000, "23.0 mph", "37.0\x9B"},         // 10 m/s
      {0x1E8000, "68.5 mph", "109.5\x9B"},       // 30.5 m/s: 67 + 1, 108 + 1
      {0x2B199A, "97.1 mph", "155.1\x9B"},       // 43.1 m/s: 43 x 224 / 100 = 96
      {0x7FFF0000, "73399.0 mph", "117962.0\x9B"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.speed);
    unit(false);
    EXPECT_EQ(run(kFeFormatSpeed, k.speed), k.mph);
    unit(true);
    EXPECT_EQ(run(kFeFormatSpeed, k.speed), k.kmh);
  }
}

TEST_F(FeFormatValueTest, TimesWithMinutesSecondsAndTheNoTimeMarks) {
  struct Case {
    int32_t t;
    const char* text;
  };
  // Times count 60 ticks to the second and tenths are cut, not rounded: 3599 leaves 59 ticks after
  // 59 s, and 59 x 10 / 60 gives 9. 99999 and 999999 mean no time, though 99998 and 1000000 print
  // normally.
  const Case cases[] = {
      {3600, "1:00.0"},  {3599, "59.9s"}, {1, "0.0s"},      {6, "0.1s"},         {59, "0.9s"},
      {60, "1.0s"},      {3659, "1:00.9"}, {7385, "2:03.0"}, {100000, "27:46.6"}, {99999, "--"},
      {999999, "--"},    {0, "--"},       {-5, "--"},       {99998, "27:46.6"},  {1000000, "277:46.6"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.t);
    for (bool kmh : {false, true}) {
      unit(kmh);
      EXPECT_EQ(run(kFeFormatTime, k.t), k.text);
    }
  }
}

TEST_F(FeFormatValueTest, AverageSpeedsFromTimeAndDistance) {
  struct Case {
    int32_t time, distance;
    const char *mph, *kmh;
  };
  // The distance times 1344 (mph) or 2160 (km/h), divided by the time, gives tenths, cut down: 3 x
  // 1344 / 7 = 576 prints as 57.6. Unlike the speeds above, the whole part is not raised by one.
  const Case cases[] = {
      {3600, 1000, "37.3 mph", "60.0\x9B"},   // 1000 m in a minute: 1344000 / 3600, 2160000 / 3600
      {5400, 8000, "199.1 mph", "320.0\x9B"}, // 8 km in 90 s
      {7, 3, "57.6 mph", "92.5\x9B"},
      {99999, 1000, "--", "--"},
      {999999, 1000, "--", "--"},
      {0, 1000, "--", "--"},
      {-60, 1000, "--", "--"},
      {3600, 0, "--", "--"},
      {3600, -10, "--", "--"},
      {100000, 1000, "1.3 mph", "2.1\x9B"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.time);
    SCOPED_TRACE(k.distance);
    unit(false);
    EXPECT_EQ(run(kFeFormatAverageSpeed, k.time, k.distance), k.mph);
    unit(true);
    EXPECT_EQ(run(kFeFormatAverageSpeed, k.time, k.distance), k.kmh);
  }
}
