// The backdrop settings: the built-in row chosen by the track's name, the settings file read with
// the game's own text readers and run-time streams over a temporary game folder, the rescaling
// for the low-resolution layout, the panel texture alternation, the colour filter of the art
// variant, and the refusal of damaged files.
#include <array>
#include <string>
#include <vector>

#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/data/backdrop_settings_text.h"
#include "tests/kit/file_layer_fixture.h"

namespace backdrop_settings_test {

constexpr uint32_t kTrack = 0x05400100;  // the track name the tests pass
using Row = std::array<int32_t, kBackdropValues>;

// Row k of the built-in table: distinct values everywhere, colours in 0..31.
Row built_in_row(uint32_t k) {
  Row r{};
  // The value shows where it came from: value 5 of row 2 is 206. A global that received the wrong
  // value or the wrong row is then easy to recognise.
  for (uint32_t i = 0; i < kBackdropValues; ++i) r[i] = static_cast<int32_t>(100 * k + i + 1);
  // Colours need their own small values, because three of them are packed into one word with five
  // bits for each; 201, for example, would spill into its neighbour.
  for (uint32_t i = 8; i < 14; ++i) r[i] = static_cast<int32_t>((k + i) % 32);
  r[14] = 0;                                // ring mode flag
  r[15] = 24;                               // panel drop
  r[16] = 240;                              // panel half height
  r[32] = static_cast<int32_t>(k % 2);      // alternation value
  return r;
}

// Where value i lands and how it is stored, from the settings layout (not from the reader).
struct Expect {
  uint32_t address;
  uint32_t value;
};
// The first eight values are stored in 16.16. Rows of the built-in table hold them as whole
// numbers, so true shifts them here; false means that the caller has already put them in 16.16.
std::vector<Expect> expected_globals(const Row& r, bool whole_numbers_16) {
  const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  // Values 4 to 7 do not lie in address order: they go to 0x4FCD08, 0x4FCD10, 0x4FCD04 and
  // 0x4FCD0C.
  const uint32_t fixed[8] = {0x4FCCF4, 0x4FCCF8, 0x4FCCFC, 0x4FCD00, 0x4FCD08, 0x4FCD10, 0x4FCD04, 0x4FCD0C};
  std::vector<Expect> e;
  for (int i = 0; i < 8; ++i) e.push_back({fixed[i], whole_numbers_16 ? u(r[i]) << 16 : u(r[i])});
  // Three components of five bits each make one word. In row 0 they are 8, 9 and 10, which gives
  // 8192 + 288 + 10 = 8490.
  e.push_back({0x4FCD14, u(r[8]) * 1024 + u(r[9]) * 32 + u(r[10])});
  e.push_back({0x4FCD18, u(r[11]) * 1024 + u(r[12]) * 32 + u(r[13])});
  // Values 17 to 31 are three sets of five. The sets are listed one after another, but memory
  // holds five tables of three words, so neighbours within a set are 12 bytes apart: value 17 is
  // at 0x4FCD28, 18 at 0x4FCD34, and 22, the start of the next set, at 0x4FCD2C.
  const uint32_t rest[19] = {0x4FCD1C, 0x4FCD20, 0x4FCD24, 0x4FCD28, 0x4FCD34, 0x4FCD40, 0x4FCD4C,
                             0x4FCD58, 0x4FCD2C, 0x4FCD38, 0x4FCD44, 0x4FCD50, 0x4FCD5C, 0x4FCD30,
                             0x4FCD3C, 0x4FCD48, 0x4FCD54, 0x4FCD60, 0x4FCD64};
  for (int i = 0; i < 19; ++i) {
    // The fifth value of every set is stored times 256. The product is unsigned, so -3 becomes
    // 0xFFFFFD00, the same bits as a signed shift by 8.
    const bool by256 = rest[i] == 0x4FCD58 || rest[i] == 0x4FCD5C || rest[i] == 0x4FCD60;
    e.push_back({rest[i], by256 ? u(r[14 + i]) * 256 : u(r[14 + i])});
  }
  return e;
}

// The settings file of a row, by the kit's writer.
std::string settings_text(const Row& r, const std::vector<std::string>& fixed_texts = {}) {
  BackdropSettingsText w;
  w.values = r;
  w.fixed_texts = fixed_texts;
  return w.text();
}

// Rows 0 to 8 have two names and rows 9 to 15 have one. DUP stands in row 7 and again in row 11 to
// show which match wins.
const char* const kPairNames[9][2] = {{"AA1", "AA2"}, {"BB1", "BB2"}, {"CC1", "CC2"}, {"DD1", "DD2"}, {"EE1", "EE2"},
                                      {"FF1", "FF2"}, {"GG1", "GG2"}, {"HH1", "DUP"}, {"II1", "II2"}};
const char* const kOneNames[7] = {"tj1", "tk1", "DUP", "tm1", "tn1", "to1", "tp1"};

// Loads settings through the real routines, with a temporary game folder for the files and a name
// and value table written into guest memory. The colour filter is the one neighbour faked here, so
// that its arguments can be read back.
class BackdropSettingsTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    install_routines(flow_routines, flow_routine_count);
    install_routines(scene_backdrop_routines, scene_backdrop_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    dispatch_table_set(kRtAtoi, rt_atoi);
    dispatch_table_set(kRtStrcmp, rt_strcmp);
    dispatch_table_set(kRtStricmp, rt_stricmp);
    filter = &contract_fake(kFeColourFilterSetContract, fe_colour_filter_set_answer);
    uint32_t p = 1;
    // Powers of ten from 1 to 1000000000 serve as divisors for the decimal places of the file's
    // numbers.
    for (uint32_t d = 0; d < 10; ++d, p *= 10) guest_w32(kCfgFractionDivisors + 4 * d, p);
    guest_string_write(kBackdropNameFormat, "%s%s.bd");
    guest_string_write(kBackdropOpenMode, "r");
    guest_string_write(kMiscFolder, "simdata/misc/");
    for (uint32_t k = 0; k < 9; ++k) {
      // A name has four bytes, so three characters and the closing zero fill it; a longer test
      // name would run into the next one.
      guest_string_write(kBackdropRowNamePairs + 8 * k, kPairNames[k][0]);
      guest_string_write(kBackdropRowNamePairs + 8 * k + 4, kPairNames[k][1]);
    }
    for (uint32_t k = 0; k < 7; ++k) guest_string_write(kBackdropRowNames + 4 * k, kOneNames[k]);
    for (uint32_t k = 0; k < kBackdropRowCount; ++k) {
      const Row r = built_in_row(k);
      for (uint32_t i = 0; i < kBackdropValues; ++i)
        guest_w32(kBackdropRows + kBackdropRowBytes * k + 4 * i, static_cast<uint32_t>(r[i]));
    }
    guest_w32(kLayoutSet, 1);
    // A stale pointer that the load has to clear; the helper below checks for 0 after the call.
    guest_w32(kBackdropRing, 0x12345678);
  }
  void load(const char* track, int32_t variant, bool option) {
    guest_string_write(kTrack, track);
    guest_w32(kRaceTrackWord, static_cast<uint32_t>(variant));
    guest_w32(kBackdropFileOption, option ? 1 : 0);
    // Emptied before the call, so that a test can ask for exactly one filter call per load.
    filter->calls.clear();
    cpu.eax = kTrack;
    cpu.ebx = 0xB0;
    cpu.esi = 0x51;
    call_routine(kSceneLoadBackdropSettings);
    EXPECT_EQ(cpu.eax, kTrack);
    EXPECT_EQ(cpu.ebx, 0xB0u);
    EXPECT_EQ(cpu.esi, 0x51u);
    EXPECT_EQ(guest_r32(kBackdropRing), 0u);
  }
  void expect_globals(const Row& r, bool from_row, const std::vector<uint32_t>& skip = {}) {
    for (const Expect& e : expected_globals(r, from_row)) {
      bool skipped = false;
      for (uint32_t s : skip) skipped |= s == e.address;
      if (!skipped) {
        EXPECT_EQ(guest_r32(e.address), e.value) << std::hex << "global 0x" << e.address;
      }
    }
  }
  FakeRoutine* filter = nullptr;
};

TEST_F(BackdropSettingsTest, TheTrackNameChoosesTheBuiltInRow) {
  struct Case {
    const char* name;
    uint32_t row;
  };
  const Case cases[] = {
      {"AA1", 0}, {"AA2", 0}, {"EE2", 4}, {"II1", 8}, {"tj1", 9}, {"TJ1", 9}, {"Tp1", 15},
      {"DUP", 11},  // row 7's second name and row 11's name: the later row wins
      {"dup", 11},  // only row 11 ignores case
      {"ZZZ", 0},   // no row: the first row
      {"aa1", 0},   // rows 0..8 compare with case: no match, the first row
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The file holds row 40, whose values occur nowhere in the table, so reading it by mistake
    // would show up at once.
    write_game_file("simdata/misc/" + std::string(k.name) + ".bd", settings_text(built_in_row(40)));
    load(k.name, 0, false);  // the file exists but the option is off
    expect_globals(built_in_row(k.row), true);
  }
}

TEST_F(BackdropSettingsTest, ANameNoRowKnowsIsLoggedOnce) {
  CapturedLog log;
  load("QQQ", 0, false);
  EXPECT_EQ(log.count_containing("no backdrop row for track QQQ"), 1u);
  // The second load finds its row and must add no message, so the count stays at 1.
  load("AA1", 0, false);
  EXPECT_EQ(log.count_containing("no backdrop row"), 1u);
}

TEST_F(BackdropSettingsTest, TheFileIsReadWhenTheOptionIsOnAndTheTrackIsNotAVariant) {
  Row r = built_in_row(7);
  r[14] = 0;       // line 11 says flat
  r[32] = 5;       // but the last value turns the ring on
  r[21] = -3;      // shifted left by 8, sign kept
  write_game_file("simdata/misc/CC1.bd", settings_text(r, {"1.5", "-2.25", "7", "0.0625", "3.", "12", "-0.5", "250"}));
  load("CC1", 0, true);
  Row fixed = r;
  // The texts in 16.16: 1.5 is 0x18000 and 0.0625 is 65536 / 16 = 0x1000. A number that ends in
  // its point, such as "3.", counts as whole.
  const int32_t as_16[8] = {0x18000, -0x24000, 7 << 16, 0x1000, 3 << 16, 12 << 16, -0x8000, 250 << 16};
  for (int i = 0; i < 8; ++i) fixed[i] = as_16[i];
  // The last value of the file is 5, not zero, and that sets the ring mode flag although its own
  // line says 0.
  fixed[14] = 1;
  expect_globals(fixed, false);

  // The same row from the table does not force the ring.
  for (uint32_t i = 0; i < kBackdropValues; ++i) guest_w32(kBackdropRows + 2 * kBackdropRowBytes + 4 * i, static_cast<uint32_t>(r[i]));
  load("CC1", 0, false);
  expect_globals(r, true);
  EXPECT_EQ(guest_r32(kRingModeFlag), 0u);
}

TEST_F(BackdropSettingsTest, AMirroredOrReversedTrackKeepsItsBuiltInRow) {
  write_game_file("simdata/misc/BB1.bd", settings_text(built_in_row(30)));
  load("BB1", 1, true);
  expect_globals(built_in_row(1), true);
  // Variant 1 kept the table's row, while variant 2 does read the file. The eight 16.16 globals
  // are skipped here; the test with given texts checks their conversion.
  load("BB1", 2, true);
  expect_globals(built_in_row(30), false, {0x4FCCF4, 0x4FCCF8, 0x4FCCFC, 0x4FCD00, 0x4FCD08, 0x4FCD10, 0x4FCD04, 0x4FCD0C});
}

TEST_F(BackdropSettingsTest, TheLowResolutionLayoutRescalesThePanelExtents) {
  struct Case {
    uint32_t layout_set;
    int32_t drop, half, want_drop, want_half;
  };
  // The factor is 200 / 480, cut toward zero: 240 gives 100, -7 gives -2.9 and so -2, and 13 gives
  // 5.4 and so 5. A shift or a rounding down would turn -7 into -3. With the layout word at 1 the
  // values stay as they are.
  const Case cases[] = {{0, 240, 480, 100, 200}, {0, -7, 13, -2, 5}, {1, 240, 480, 240, 480}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.layout_set << " " << k.drop << " " << k.half);
    guest_w32(kBackdropRows + 4 * 15, static_cast<uint32_t>(k.drop));
    guest_w32(kBackdropRows + 4 * 16, static_cast<uint32_t>(k.half));
    guest_w32(kLayoutSet, k.layout_set);
    load("AA1", 0, false);
    EXPECT_EQ(guest_rs32(kPanelDrop), k.want_drop);
    EXPECT_EQ(guest_rs32(kPanelHalfHeight), k.want_half);
  }
}

TEST_F(BackdropSettingsTest, AlternationAndColourFilterFollowTheArtVariant) {
  struct Case {
    const char* name;
    int32_t variant;
    uint32_t alternation;
  };
  // Row 9 ("tj1") and row 1 ("BB1") have alternation values 1 and 1.
  const Case cases[] = {{"BB1", 0, 1}, {"BB1", 1, 0}, {"BB1", 2, 1}, {"tj1", 1, 1}, {"tj1", 0, 1}};
  // Variant 1 turns the alternation off for BB1 in row 1 but not for tj1 in row 9, although both
  // rows hold the value 1.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.name << " variant " << k.variant);
    load(k.name, k.variant, false);
    EXPECT_EQ(guest_r32(kPanelAlternation), k.alternation);
    ASSERT_EQ(filter->calls.size(), 1u);
    const GuestCpuState& r = filter->calls[0].regs;
    // A byte offset into the five filter tables, which hold one word per variant.
    const uint32_t v = 4 * static_cast<uint32_t>(k.variant);
    EXPECT_EQ(r.eax, guest_r32(kBdFilterA + v));
    EXPECT_EQ(r.edx, guest_r32(kBdFilterB + v));
    EXPECT_EQ(r.ebx, guest_r32(kBdFilterC + v));
    EXPECT_EQ(r.ecx, guest_r32(kBdFilterD + v));
    EXPECT_EQ(filter->calls[0].stack[0], guest_r32(kBdFilterE + v));
    // Set v is values 18 + 5v .. 22 + 5v of the row.
    const Row row = built_in_row(k.name[0] == 't' ? 9 : 1);
    // Indices count from 0 here. For BB1 with variant 2, eax is row[27] = 128 and the stack word
    // is row[31] = 132 times 256, or 33792.
    EXPECT_EQ(r.eax, static_cast<uint32_t>(row[17 + 5 * k.variant]));
    EXPECT_EQ(filter->calls[0].stack[0], static_cast<uint32_t>(row[21 + 5 * k.variant]) << 8);
  }
}

TEST_F(BackdropSettingsTest, ADamagedFileIsRefusedWithOneStopNamingIt) {
  Row good = built_in_row(3);
  std::string short_file = settings_text(good);
  // The search starts before the closing line end, so it finds the one ahead of it: "a\r\nb\r\n"
  // is cut to "a\r\n".
  short_file.resize(short_file.rfind("\r\n", short_file.size() - 3) + 2);  // the last line lost
  Row bad_colour = good;
  bad_colour[12] = 32;
  Row negative_colour = good;
  negative_colour[8] = -1;
  Row bad_extent = good;
  bad_extent[16] = 481;
  Row bad_drop = good;
  bad_drop[15] = -100000;
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  };
  // Comment lines do not count as value lines. The 33 values fill 29 lines: eight numbers, two
  // lines of three colour components and 19 single values.
  const Case cases[] = {
      {"empty", "", "ends before value line 1"},
      {"comments only", "# nothing\n#\n", "ends before value line 1"},
      {"last line missing", short_file, "ends before value line 29"},
      {"colour 32", settings_text(bad_colour), "colour component outside 0..31"},
      {"colour -1", settings_text(negative_colour), "colour component outside 0..31"},
      {"half height 481", settings_text(bad_extent), "panel extent outside -480..480"},
      {"drop -100000", settings_text(bad_drop), "panel extent outside -480..480"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_game_file("simdata/misc/DD1.bd", k.text);
    // The load must stop, and its message has to give both the file's path and the reason, so that
    // a user can find the damaged file.
    const std::string message = fatal_message_of([&] { load("DD1", 0, true); });
    EXPECT_NE(message.find("simdata/misc/DD1.bd"), std::string::npos) << message;
    EXPECT_NE(message.find(k.reason), std::string::npos) << message;
  }
  // Extents at the limits are accepted.
  Row edge = good;
  edge[15] = -480;
  edge[16] = 480;
  write_game_file("simdata/misc/DD1.bd", settings_text(edge));
  load("DD1", 0, true);
  EXPECT_EQ(guest_rs32(kPanelDrop), -480);
  EXPECT_EQ(guest_rs32(kPanelHalfHeight), 480);
}

TEST_F(BackdropSettingsTest, AnOverlongTrackNameUsesTheBuiltInRows) {
  // The option is on, yet a name of 100 characters must not lead to a file: one message is logged,
  // and as no row matches either, row 0 is used.
  CapturedLog log;
  const std::string name(100, 'x');
  load(name.c_str(), 0, true);
  EXPECT_EQ(log.count_containing("too long"), 1u);
  expect_globals(built_in_row(0), true);
}

}  // namespace backdrop_settings_test
