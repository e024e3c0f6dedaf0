// The joystick calibration record: its derivation from the extremes and centres, the 92-byte file
// written and read back, the check of the stick at rest at start-up, and the files that lead to
// the calibration screen.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/controls/controls_joy_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/data/joystick_files.h"

namespace {

// Runs the guest's calibration routines on the record at kJoyCal and checks both the record and
// the steps around it. A load takes its file from an in-memory table, compares the resting stick
// with the stored centres, and either keeps the calibration or calls the calibration screen. The
// screen and the force-feedback opening are fakes that log their calls, so counting calls tells
// which path was taken. Logs and guest fields persist between rows, so the loops reset what they
// count.
int32_t cal(uint32_t offset) { return static_cast<int32_t>(guest_r32(kJoyCal + offset)); }
void set_cal(uint32_t offset, int32_t v) { guest_w32(kJoyCal + offset, static_cast<uint32_t>(v)); }

// The 23 values all differ, so swapped fields show up in a byte comparison. The X and Y thresholds
// are midpoints, such as (1000 + 32768) / 2 = 16884, which the resting-stick check relies on.
JoystickCalibrationFile stored() {
  JoystickCalibrationFile f{};
  f.x_min = 1000;
  f.x_centre = 32768;
  f.x_max = 64000;
  f.x_neg_scale = 72;
  f.x_pos_scale = 73;
  f.x_low = 16884;
  f.x_high = 48384;
  f.y_min = 2000;
  f.y_centre = 33000;
  f.y_max = 63000;
  f.y_neg_scale = 74;
  f.y_pos_scale = 75;
  f.y_low = 17500;
  f.y_high = 48000;
  f.z_min = -5;
  f.z_centre = 7;
  f.z_max = 9;
  f.z_neg_scale = 11;
  f.z_pos_scale = 13;
  f.z_pedal_scale = -17;
  f.r_min = 19;
  f.r_max = 23;
  f.r_pedal_scale = 0x7FFFFFFF;
  return f;
}

// Selects device 0 and asks for force feedback by default, so a load that leaves the stick in use
// is expected to open it unless the test changes the setting.
class CalibrationTest : public JoyTest {
 protected:
  void SetUp() override {
    JoyTest::SetUp();
    plug(0, 1);
    count_devices();
    guest_w32(kJoyDeviceId, 0);
    // Does nothing until a test gives it a body, so kJoyInUse keeps the value the loader wrote.
    screen = &fake_routine(kJoyCalibrationScreen);
    ff_open = &fake_routine(kFfOpen);
    guest_w16(kJoyConfig + kJoyCfgForceFeedback, 1);
  }
  void at_rest(uint32_t x, uint32_t y) {
    slots[0].x = x;
    slots[0].y = y;
  }
  void load() { run(kJoyLoadCalibration, 0, 1, 2, 3); }

  FakeRoutine* screen = nullptr;
  FakeRoutine* ff_open = nullptr;
};

TEST_F(CalibrationTest, TheRecordIsDerivedFromTheExtremesAndCentres) {
  struct Row {
    const char* what;
    int32_t min, centre, max;
    int32_t neg, pos, z_pos;  // X's scales, and the Z positive scale from the same values
    int32_t low, high;
  };
  // Scales are 35 x 65536 / (span + 1), truncated: a span of 10 gives 2293760 / 11 = 208523. Z's
  // positive side uses 38, so a span of 100 gives 2490368 / 101 = 24657. Thresholds lie halfway
  // between the centre and each extreme, rounded down: (110 + 111) / 2 = 110.
  const Row rows[] = {
      {"full range: spans cut to 32762", 0, 32767, 65535, 70, 70, 76, 16383, 49151},
      {"spans of 100", 1000, 1100, 1200, 22710, 22710, 24657, 1050, 1150},
      {"spans of 0 and 1 stay", 110, 110, 111, 0, 1, 1, 110, 110},
      {"uneven halves", 100, 110, 210, 208523, 22710, 24657, 105, 160},
  };
  for (const Row& r : rows) {
    for (uint32_t base : {kCalXMin, kCalYMin}) {
      set_cal(base, r.min);
      set_cal(base + 4, r.centre);
      set_cal(base + 8, r.max);
    }
    set_cal(kCalZMin, r.min);
    set_cal(kCalZCentre, r.centre);
    set_cal(kCalZMax, r.max);
    joy_calibration_derive();
    EXPECT_EQ(cal(kCalXNegScale), r.neg) << r.what;
    EXPECT_EQ(cal(kCalXPosScale), r.pos) << r.what;
    EXPECT_EQ(cal(kCalYNegScale), r.neg) << r.what;
    EXPECT_EQ(cal(kCalYPosScale), r.pos) << r.what;
    EXPECT_EQ(cal(kCalZNegScale), r.neg) << r.what;
    EXPECT_EQ(cal(kCalXLow), r.low) << r.what;
    EXPECT_EQ(cal(kCalXHigh), r.high) << r.what;
    EXPECT_EQ(cal(kCalYLow), r.low) << r.what;
    EXPECT_EQ(cal(kCalYHigh), r.high) << r.what;
    // The table's 76 assumes a cut span. Z's positive span of 32768 is used whole and gives
    // 2490368 / 32769 = 75, so the full-range row is left out here.
    if (r.max - r.centre < 32763) {
      EXPECT_EQ(cal(kCalZPosScale), r.z_pos) << r.what;
    }
  }
  // The Z positive span is not cut: a span of 40000 gives 38 x 65536 / 40001.
  set_cal(kCalZCentre, 0);
  set_cal(kCalZMax, 40000);
  joy_calibration_derive();
  EXPECT_EQ(cal(kCalZPosScale), 62);
  // Pedal scales: half-ranges less 1, or 36 / half with a Z or R axis.
  struct Pedal {
    int32_t z_min, z_max, r_min, r_max;
    uint32_t has_z, has_r;
    int32_t z_scale, r_scale;
  };
  // Half of 200 is 100, giving 99 without either axis and 36 x 65536 / 100 = 23592 with one;
  // either flag switches both scales. Halves of 1 and 2 keep the plain value, as 5 / 2 - 1 = 1,
  // while 3 is scaled to 786432.
  const Pedal pedals[] = {
      {0, 200, 0, 200, 0, 0, 99, 99},        {0, 200, 0, 200, 1, 0, 23592, 23592},
      {0, 200, 0, 200, 0, 1, 23592, 23592},  {0, 5, 10, 12, 1, 1, 1, 0},
      {0, 6, 0, 7, 1, 1, 786432, 786432},
  };
  for (const Pedal& p : pedals) {
    set_cal(kCalZMin, p.z_min);
    set_cal(kCalZMax, p.z_max);
    set_cal(kCalRMin, p.r_min);
    set_cal(kCalRMax, p.r_max);
    guest_w32(kJoyHasZ, p.has_z);
    guest_w32(kJoyHasR, p.has_r);
    joy_calibration_derive();
    EXPECT_EQ(cal(kCalZPedalScale), p.z_scale) << p.z_max << " " << p.has_z << p.has_r;
    EXPECT_EQ(cal(kCalRPedalScale), p.r_scale) << p.r_max << " " << p.has_z << p.has_r;
  }
}

TEST_F(CalibrationTest, TheFileIsTheRecordByteForByteAndReadsBack) {
  const JoystickCalibrationFile f = stored();
  const std::vector<uint8_t> bytes = joystick_calibration_file(f);
  ASSERT_EQ(bytes.size(), kJoystickCalibrationFileBytes);
  for (uint32_t i = 0; i < kJoyCalBytes; ++i) guest_w8(kJoyCal + i, bytes[i]);
  EXPECT_EQ(run(kJoySaveCalibration, 0, 1, 2, 3), 1u);
  EXPECT_EQ(space_asked, (std::vector<uint32_t>{kJoyCalBytes}));
  // Has to stop the test on a missing file, since files[...] below would insert an empty entry.
  ASSERT_EQ(files.count(calibration_name()), 1u);
  EXPECT_EQ(files[calibration_name()], bytes);
  // One release per save and per load; the log is not cleared, so the load brings it to 2.
  EXPECT_EQ(frees->calls.size(), 1u);
  // Read back over a cleared record, with the stick at rest on the stored centres.
  for (uint32_t i = 0; i < kJoyCalBytes; ++i) guest_w8(kJoyCal + i, 0);
  at_rest(32768, 33000);
  load();
  for (uint32_t i = 0; i < kJoyCalBytes; ++i) EXPECT_EQ(guest_r8(kJoyCal + i), bytes[i]) << i;
  EXPECT_EQ(guest_r32(kJoyInUse), 1u);
  EXPECT_TRUE(screen->calls.empty());
  EXPECT_EQ(ff_open->calls.size(), 1u);
  EXPECT_EQ(frees->calls.size(), 2u);
  // No room on the disk: nothing written.
  files.clear();
  disk_space = 0;
  EXPECT_EQ(run(kJoySaveCalibration, 0, 1, 2, 3), 0u);
  EXPECT_TRUE(files.empty());
}

TEST_F(CalibrationTest, AStoredCalibrationIsKeptOnlyWhenTheStickRestsNearItsCentres) {
  JoystickCalibrationFile f = stored();
  files[calibration_name()] = joystick_calibration_file(f);
  struct Row {
    uint32_t x, y;
    bool kept;
  };
  // The tolerance is 75 units either way, inclusive: around the centre 32768, both 32843 and 32693
  // are kept, and one unit further out is not.
  const Row rows[] = {
      {32843, 33000, true},  {32844, 33000, false}, {32693, 33000, true}, {32692, 33000, false},
      {32768, 33075, true},  {32768, 33076, false}, {32768, 32925, true}, {32768, 32924, false},
  };
  for (const Row& r : rows) {
    screen->calls.clear();
    guest_w32(kJoyInUse, 0);
    at_rest(r.x, r.y);
    load();
    EXPECT_EQ(screen->calls.size(), r.kept ? 0u : 1u) << r.x << "," << r.y;
    if (!r.kept) {
      EXPECT_EQ(screen->calls[0].regs.eax, 0u);
    }
    EXPECT_EQ(guest_r32(kJoyInUse), 1u) << "in use until the screen decides";
  }
  // Inside the tolerance but outside the thresholds.
  f.x_high = 32800;
  files[calibration_name()] = joystick_calibration_file(f);
  screen->calls.clear();
  // At 33 units from the centre this is within the 75, yet lying 1 above x_high is enough to call
  // the screen.
  at_rest(32801, 33000);
  load();
  EXPECT_EQ(screen->calls.size(), 1u);
  f = stored();
  // The fresh record restores x_high, so only y_low, now 1 above the resting 33000, can cause the
  // rejection.
  f.y_low = 33001;
  files[calibration_name()] = joystick_calibration_file(f);
  screen->calls.clear();
  at_rest(32768, 33000);
  load();
  EXPECT_EQ(screen->calls.size(), 1u);
}

TEST_F(CalibrationTest, MissingWrongSizedOrShortFilesLeadToTheScreen) {
  struct Row {
    const char* what;
    bool present;
    uint32_t bytes;
    uint32_t short_read;
    bool deleted;
    const char* log;
  };
  // A file of the wrong size is deleted, while one of the right size that reads short stays in
  // place.
  const Row rows[] = {
      {"missing", false, 0, 0xFFFFFFFF, false, nullptr},
      {"91 bytes", true, 91, 0xFFFFFFFF, true, "91 bytes, not 92"},
      {"93 bytes", true, 93, 0xFFFFFFFF, true, "93 bytes, not 92"},
      {"a read that comes back short", true, 92, 50, false, "read short: fewer than 92 bytes"},
  };
  for (const Row& r : rows) {
    files.clear();
    removed.clear();
    screen->calls.clear();
    ff_open->calls.clear();
    closes->calls.clear();
    short_read = r.short_read;
    guest_w32(kJoyInUse, 0);
    // The pattern exposes any write: a rejected file must not leave part of itself in the record.
    for (uint32_t i = 0; i < kJoyCalBytes; ++i) guest_w8(kJoyCal + i, 0x5A);
    if (r.present) {
      std::vector<uint8_t> b = joystick_calibration_file(stored());
      b.resize(r.bytes, 0);
      files[calibration_name()] = b;
    }
    CapturedLog log;
    load();
    ASSERT_EQ(screen->calls.size(), 1u) << r.what;
    EXPECT_EQ(screen->calls[0].regs.eax, 0u) << r.what;
    EXPECT_EQ(removed.size(), r.deleted ? 1u : 0u) << r.what;
    for (uint32_t i = 0; i < kJoyCalBytes; ++i) EXPECT_EQ(guest_r8(kJoyCal + i), 0x5Au) << r.what << " byte " << i;
    if (r.log) {
      EXPECT_EQ(log.lines().size(), 1u) << r.what;
      EXPECT_EQ(log.count_containing(r.log), 1u) << r.what;
      EXPECT_EQ(log.count_containing(calibration_name()), 1u) << r.what;
    } else {
      EXPECT_TRUE(log.lines().empty()) << r.what;
    }
    EXPECT_EQ(closes->calls.empty(), !r.present) << r.what;
  }
}

TEST_F(CalibrationTest, TheForceFeedbackStickOpensAfterACalibrationWhenConfigured) {
  struct Row {
    uint32_t in_use_after_screen;
    uint16_t wanted;
    bool opens;
  };
  const Row rows[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
  for (const Row& r : rows) {
    ff_open->calls.clear();
    files.clear();
    // No file exists, so each load reaches this body, which sets the in-use flag the loader sees
    // afterwards. Holding r by reference works because load() runs in the same iteration.
    screen->body = [&](GuestCpuState&) { guest_w32(kJoyInUse, r.in_use_after_screen); };
    guest_w16(kJoyConfig + kJoyCfgForceFeedback, r.wanted);
    load();
    EXPECT_EQ(ff_open->calls.size(), r.opens ? 1u : 0u) << r.in_use_after_screen << " " << r.wanted;
  }
}

}  // namespace
