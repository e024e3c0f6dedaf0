// The HUD readouts drawn through the real shape drawer from a stand-in misc shape bank (its digit
// sets filled by the real misc art finder) onto a fenced 640x480 8-bit target, compared pixel for
// pixel with a picture painted here from the same shapes' pixels at the places the readout rules
// give.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game/race/hud/hud_neighbours.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_misc_art_neighbours.h"
#include "tests/game/lib/gfx/shape_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/race_vcr_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

extern const RoutineRow race_hud_routines[];
extern const size_t race_hud_routine_count;
extern const RoutineRow race_misc_art_routines[];
extern const size_t race_misc_art_routine_count;

namespace {

constexpr uint32_t kHudPixelCaller = 0x401234;
constexpr uint32_t kHudPixelCar = 0x05000000;
constexpr uint32_t kHudPixelArea = 0x03800000;  // the fenced target
// The fences lie before and after the pixels and are part of what is compared, so a write just
// outside the target shows up as a difference instead of passing unnoticed.
constexpr uint32_t kHudPixelFence = 512;
constexpr uint32_t kHudPixelRows = 0x03A00000;
constexpr uint32_t kHudPixelColumns = 0x03A10000;
constexpr int32_t kHudPixelW = 640, kHudPixelH = 480;

// The digit sets of the bank: their table, entry count and the first letters of their names.
struct HudPixelSet {
  uint32_t table;
  uint32_t entries;
  const char* prefix;
};
constexpr HudPixelSet kHudPixelSets[] = {{kMiscReadoutDigits, 15, "rd"},
                                         {kMiscClockDigits, 11, "ck"},
                                         {kMiscSpeedDigits, 11, "sp"},
                                         {kMiscStartLights, 5, "lt"}};
enum HudPixelSetIndex { kHudPixelReadout, kHudPixelClock, kHudPixelSpeed, kHudPixelLights };
const char* const kHudPixelLabels[] = {"Ldst", "Llap", "Lgap"};

std::string hud_pixel_name(const char* prefix, uint32_t e) {
  return std::string(prefix) + static_cast<char>('0' + e / 10 % 10) + static_cast<char>('0' + e % 10);
}

// A small picture whose size and every pixel tell which set and entry it is.
shapefile::Image hud_pixel_image(const std::string& name, uint32_t set, uint32_t e) {
  shapefile::Image im;
  for (int k = 0; k < 4; ++k) im.name[static_cast<size_t>(k)] = name[static_cast<size_t>(k)];
  im.format = shapefile::kFormat8;
  // Sizes run from 5 by 7 to 8 by 9. Entry 3 of set 0 is 8 wide and 7 high, with its own place at
  // 131,200, so a wrong entry, a wrong place or a swapped width and height changes the picture.
  im.width = static_cast<int16_t>(5 + (e + set) % 4);
  im.height = static_cast<int16_t>(7 + (e + 2 * set) % 3);
  im.x_pos = static_cast<int16_t>(20 + 37 * e);
  im.y_pos = static_cast<int16_t>(200 + 45 * set);
  for (int j = 0; j < im.height; ++j) {
    for (int i = 0; i < im.width; ++i) {
      // Each pixel steps by 3 along a row and by 29 down a column, and the next entry shifts them
      // all by 17, so a picture moved by a pixel or taken from a neighbouring entry does not
      // match.
      im.pixels.push_back((set * 61 + e * 17 + static_cast<uint32_t>(i) * 3 + static_cast<uint32_t>(j) * 29 + 1) & 0xFF);
    }
  }
  return im;
}

// The target inside its fences as an 8-bit grey BMP.
std::string hud_pixel_bmp(const std::string& name, const std::vector<uint8_t>& fenced) {
  const uint32_t width = kHudPixelW, height = kHudPixelH;
  const uint8_t* bytes = fenced.data() + kHudPixelFence;
  std::string path = ::testing::TempDir() + name + ".bmp";
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("BM", 2);
  // Two headers of 54 bytes in all, a palette of 256 four-byte entries and the pixels: 54 + 1024 +
  // 307200 = 308278. The two helpers write the bytes in the host's order, which has to be
  // little-endian for BMP.
  u32(54 + 1024 + width * height);
  u32(0);
  u32(54 + 1024);
  u32(40);
  u32(width);
  u32(height);
  u16(1);
  u16(8);
  u32(0);
  u32(width * height);
  u32(2835);
  u32(2835);
  u32(256);
  u32(0);
  for (uint32_t i = 0; i < 256; ++i) u32(i * 0x010101u);
  // A positive height means that the bottom row comes first. Rows need padding to four bytes, and
  // 640 is already a multiple of four.
  for (uint32_t y = height; y-- > 0;) out.write(reinterpret_cast<const char*>(&bytes[y * width]), width);
  return path;
}

// The last n decimal digits of v, most significant first.
std::vector<uint32_t> hud_pixel_digits(uint64_t v, uint32_t n) {
  // Longer numbers lose their leading digits and shorter ones gain zeros: 123 in two digits gives
  // 2 and 3, and 7 gives 0 and 7.
  std::string s = std::to_string(v);
  if (s.size() > n) s = s.substr(s.size() - n);
  while (s.size() < n) s = "0" + s;
  std::vector<uint32_t> d;
  for (char ch : s) d.push_back(static_cast<uint32_t>(ch - '0'));
  return d;
}

// Puts the real drawing routines on a guest target and keeps the picture they should leave in
// want. A test calls fresh(), runs a readout through reg_call(), paints the same digits with the
// paint helpers and ends with expect_picture(), which compares all bytes.
class HudPixelTest : public ShapeTest {
 protected:
  void SetUp() override {
    ShapeTest::SetUp();
    install_routines(race_hud_routines, race_hud_routine_count);
    const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
    for (uint32_t i = 0; i < 5; ++i) guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);

    // The bank with every picture the misc art finder looks for, found by the real finder from
    // the name tables of the game image into the digit sets.
    install_routines(race_misc_art_routines, race_misc_art_routine_count);
    // (Beyond its contract: this bank holds none of the replay panel's pictures, which shape_find
    // would stop on; the readouts draw none of them, so the stand-in finds nothing.)
    contract_fake(kOverlayPanelFindShapesContract);
    std::vector<shapefile::Image> images;
    auto add = [&](const std::string& name, uint32_t set, uint32_t e) {
      images.push_back(hud_pixel_image(name, set, e));
      pictures[name] = images.back();
    };
    for (uint32_t s = 0; s < 4; ++s) {
      for (uint32_t e = 0; e < kHudPixelSets[s].entries; ++e) add(hud_pixel_name(kHudPixelSets[s].prefix, e), s, e);
    }
    for (uint32_t k = 0; k < 3; ++k) add(kHudPixelLabels[k], 4, k);
    const uint32_t name_store = scratch(8 * 128);
    uint32_t next_name = name_store;
    auto name_at = [](uint32_t a, const std::string& name) {
      char buf[8] = {};
      std::memcpy(buf, name.data(), 4);
      guest_write(a, buf, 8);
    };
    // A picture the readouts do not draw, its name pointed to from a name table.
    auto other = [&](uint32_t table_slot, const std::string& name) {
      add(name, 5, static_cast<uint32_t>(images.size() % 16));
      name_at(next_name, name);
      guest_w32(table_slot, next_name);
      next_name += 8;
    };
    for (uint32_t i = 0; i < kMiscSingleShapeCount; ++i) {
      // Single pictures 7 to 11 are the five start lights, already added with the digit sets, so
      // only their names are written; adding them again would give the bank two pictures of one
      // name.
      const bool light = i >= 7 && i < 12;  // the start lights among the single pictures
      if (!light) add(hud_pixel_name("sg", i), 5, i);
      name_at(kMiscSingleShapeNames + 8 * i, light ? hud_pixel_name("lt", i - 7) : hud_pixel_name("sg", i));
    }
    for (uint32_t k = 1; k <= kMiscVcrButtonCount; ++k) {
      other(kMiscVcrFirstNames + 4 * k, hud_pixel_name("vf", k));
      other(kMiscVcrSelectedNames + 4 * k, hud_pixel_name("vs", k));
      other(kMiscVcrPressedNames + 4 * k, hud_pixel_name("vp", k));
    }
    for (uint32_t i = 0; i < 16; ++i) other(kMiscCameraFaceNames + 4 * i, hud_pixel_name("cf", i));
    for (uint32_t i = 0; i < 3; ++i) {
      other(kMiscSpeedFaceNames + 4 * i, hud_pixel_name("fn", i));
      other(kMiscSpeedFaceLitNames + 4 * i, hud_pixel_name("fl", i));
    }
    const uint32_t digit_tables[3] = {kMiscReadoutDigitNames, kMiscClockDigitNames, kMiscSpeedDigitNames};
    for (uint32_t s = 0; s < 3; ++s) {
      for (uint32_t e = 0; e < kHudPixelSets[s].entries; ++e) {
        name_at(next_name, hud_pixel_name(kHudPixelSets[s].prefix, e));
        guest_w32(digit_tables[s] + 4 * e, next_name);
        next_name += 8;
      }
    }
    const std::string bank = shapefile::archive_bytes(images);
    const uint32_t at = scratch(static_cast<uint32_t>(bank.size()) + 64);
    guest_write(at, bank.data(), bank.size());
    guest_w32(kMiscShapeBank, at);
    guest_w32(kRaceHighResolution, 1);
    // Has to come after the bank address and the name tables, since it looks the names up in that
    // bank and fills the digit tables that the readouts draw from.
    call_routine(kMiscArtFindShapes);
    const uint32_t label_names[] = {kHudDistanceLabelName, kHudLapLabelName, kHudGapLabelName};
    for (uint32_t k = 0; k < 3; ++k) guest_write(label_names[k], kHudPixelLabels[k], 4);

    contract_fake(kRasterFillRectContract).stack_words = 5;
    contract_fake(kSfxEmptyContract);
    fake_routine(kHudDrawStatusStrip);
    stage = &contract_fake_eax(kCarStageSimpleContract, kStageRacing);
    guest_w32(kRaceHighResolution, 1);
    guest_w32(kCarTable, kHudPixelCar);
    guest_w32(kWatchedCarIndex, 0);
    // With one player, car 0 is a player's car; the tests that want a computer car set this to 0.
    guest_w32(kPlayerCount, 1);
    guest_w32(kRaceClock, 1000);
    fresh();
  }

  // A fresh target with its fences, every readout's cache cleared.
  void fresh() {
    // The ground is a running pattern, not one colour, so a blank digit that was not drawn, or one
    // drawn too far, differs from what was there.
    for (uint32_t i = 0; i < kHudPixelW * kHudPixelH + 2 * kHudPixelFence; ++i) {
      guest_w8(kHudPixelArea + i, static_cast<uint8_t>(i * 13 + 7));
    }
    // Rows are byte offsets from the image and columns are offsets within a row, so pixel 10,2 is
    // at 2 * 640 + 10 = 1290 past the first fence.
    for (int32_t y = 0; y < kHudPixelH; ++y) guest_w32(kHudPixelRows + 4 * y, static_cast<uint32_t>(y * kHudPixelW));
    for (int32_t x = 0; x < kHudPixelW; ++x) guest_w32(kHudPixelColumns + 4 * x, static_cast<uint32_t>(x));
    guest_w32(kDrawContext + kBmpWidth, kHudPixelW);
    guest_w32(kDrawContext + kBmpHeight, kHudPixelH);
    guest_w32(kDrawContext + kBmpClipLeft, 0);
    guest_w32(kDrawContext + kBmpClipTop, 0);
    guest_w32(kDrawContext + kBmpClipRight, kHudPixelW);
    guest_w32(kDrawContext + kBmpClipBottom, kHudPixelH);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kDrawContext + kBmpFormat, shapefile::kFormat8);
    guest_w32(kDrawContext + kBmpRowLength, kHudPixelW);
    guest_w32(kDrawContext + kBmpRowTable, kHudPixelRows);
    guest_w32(kDrawContext + kBmpImage, kHudPixelArea + kHudPixelFence);
    guest_w32(kDrawContext + kBmpColumnTable, kHudPixelColumns);
    guest_w32(kDrawContext + kBmpSurface, 0);
    // Clears what the readouts remember, since they skip a value that is already on the screen and
    // a fresh ground would then stay empty. want is copied last, so it starts equal to the target.
    reg_call(kHudReset);
    guest_w32(kHudStripClearRequest, 0);
    want = area();
  }

  std::vector<uint8_t> area() const {
    std::vector<uint8_t> v(kHudPixelW * kHudPixelH + 2 * kHudPixelFence);
    guest_read(kHudPixelArea, v.data(), static_cast<uint32_t>(v.size()));
    return v;
  }

  // The reference drawer: the picture's pixels at (x, y), clipped to the target.
  void paint(const std::string& name, int32_t x, int32_t y) {
    const shapefile::Image& im = pictures.at(name);
    for (int32_t j = 0; j < im.height; ++j) {
      for (int32_t i = 0; i < im.width; ++i) {
        const int32_t tx = x + i, ty = y + j;
        // Clipping matters for the last race time case: its tenths digit starts at 590 + 44 + 6 =
        // 640, just off the right edge, and must leave no trace.
        if (tx < 0 || tx >= kHudPixelW || ty < 0 || ty >= kHudPixelH) continue;
        want[kHudPixelFence + static_cast<uint32_t>(ty * kHudPixelW + tx)] =
            static_cast<uint8_t>(im.pixels[static_cast<size_t>(j * im.width + i)]);
      }
    }
  }
  void paint(uint32_t set, uint32_t e, int32_t x, int32_t y) { paint(hud_pixel_name(kHudPixelSets[set].prefix, e), x, y); }
  void paint_placed(const std::string& name) { paint(name, pictures.at(name).x_pos, pictures.at(name).y_pos); }
  void paint_placed(uint32_t set, uint32_t e) { paint_placed(hud_pixel_name(kHudPixelSets[set].prefix, e)); }
  // Digits of a set from x on, `step` apart; answers the x after the last.
  int32_t paint_digits(uint32_t set, const std::vector<uint32_t>& entries, int32_t x, int32_t y, int32_t step) {
    for (uint32_t e : entries) {
      paint(set, e, x, y);
      x += step;
    }
    return x;
  }

  void expect_picture(const std::string& what) {
    const std::vector<uint8_t> got = area();
    if (got == want) return;
    std::string tag = "hud_pixel_" + what;
    for (char& ch : tag) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    size_t first = 0;
    while (first < got.size() && got[first] == want[first]) ++first;
    // Signed, because a difference in the front fence lies before pixel 0 and gives a negative
    // offset. The failure does not end the test, so the remaining cases still run.
    const int64_t at = static_cast<int64_t>(first) - kHudPixelFence;
    ADD_FAILURE() << what << ": pictures differ first at offset " << at << " (" << at % kHudPixelW << ", "
                  << at / kHudPixelW << "); drawn " << hud_pixel_bmp(tag + "_drawn", got) << ", expected "
                  << hud_pixel_bmp(tag + "_expected", want);
  }

  uint32_t reg_call(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0,
                    std::initializer_list<uint32_t> stack = {}) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
    c.ecx = ecx;
    const uint32_t esp = c.esp;
    call_args(c, address, kHudPixelCaller, stack);
    EXPECT_EQ(c.esp, esp);
    return c.eax;
  }

  std::map<std::string, shapefile::Image> pictures;
  std::vector<uint8_t> want;
  FakeRoutine* stage = nullptr;
};

TEST_F(HudPixelTest, RaceTimeAndPlainTimeShowMinutesSecondsAndTenthsFromTheirSets) {
  struct Case {
    uint32_t minutes, seconds, tenths, extra;  // the time after the countdown, plus units within a tenth
    int32_t x, y, step, gap;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 300, 10, 12, 6},    {1, 1, 0, 0, 300, 10, 12, 6},    {59, 59, 9, 5, 100, 40, 10, 4},
      {61, 7, 3, 2, 300, 10, 12, 6},   {123, 45, 6, 1, 8, 300, 9, 0},   {7, 30, 9, 4, 590, 470, 11, 3},
  };
  for (const Case& k : cases) {
    // 60 units make a second and 6 a tenth, after a countdown of 300. The case 61, 7, 3, 2 gives
    // 300 + 219600 + 420 + 18 + 2 = 220340; the last 2 units are below a tenth and do not show.
    const uint32_t t = 300 + k.minutes * 3600 + k.seconds * 60 + k.tenths * 6 + k.extra;
    for (bool plain : {false, true}) {
      fresh();
      const uint32_t set = plain ? kHudPixelClock : kHudPixelReadout;
      reg_call(plain ? kHudDrawTime : kHudDrawRaceTime, t, static_cast<uint32_t>(k.x), static_cast<uint32_t>(k.y),
               static_cast<uint32_t>(k.step), {static_cast<uint32_t>(k.gap)});
      // Two digits are kept, so 123 minutes read 23. Each group starts after the digits before it
      // plus one gap for each separator: with x 300, step 12 and gap 6 the seconds start at 330
      // and the tenths at 360.
      paint_digits(set, hud_pixel_digits(k.minutes, 2), k.x, k.y, k.step);
      paint_digits(set, hud_pixel_digits(k.seconds, 2), k.x + 2 * k.step + k.gap, k.y, k.step);
      paint_digits(set, hud_pixel_digits(k.tenths, 1), k.x + 4 * k.step + 2 * k.gap, k.y, k.step);
      expect_picture(std::string(plain ? "time " : "race time ") + std::to_string(t));
    }
  }
  // Before the countdown ends the time shows as nought.
  fresh();
  reg_call(kHudDrawRaceTime, 120, 300, 10, 12, {6});
  paint_digits(kHudPixelReadout, {0, 0}, 300, 10, 12);
  paint_digits(kHudPixelReadout, {0, 0}, 330, 10, 12);
  paint_digits(kHudPixelReadout, {0}, 360, 10, 12);
  expect_picture("race time in the countdown");
}

TEST_F(HudPixelTest, SpeedShowsTheLastThreeDigitsInEitherUnitWithLeadingBlanks) {
  struct Case {
    int32_t speed;  // 16.16 metres a second
    bool kmh, player;
  };
  const Case cases[] = {
      {1755447, false, true},      {1755447, true, true},       {0, true, true},
      {-1755447, true, true},      {65536 * 100, true, true},   {65536 * 100, false, false},
      {65536 * 300, true, true},   {65536 * 500, false, true},  {65536 * 3 + 20000, true, false},
      {65536 * 1000, true, true},  {65536 * 2000, false, true}, {0x7FFFFFFF, true, true},
  };
  for (const Case& k : cases) {
    fresh();
    guest_w16(kSpeedUnitKmh, k.kmh ? 1 : 0);
    guest_w32(kPlayerCount, k.player ? 1 : 0);
    // The field that should not be read is filled with a different number, so taking a player's
    // road speed or a computer car's forward velocity gives wrong digits.
    guest_w32(kHudPixelCar + car::kForwardVelocity, k.player ? static_cast<uint32_t>(k.speed) : 0x11111111u);
    guest_w32(kHudPixelCar + car::kRoadSpeed, k.player ? 0x22222222u : static_cast<uint32_t>(k.speed));
    reg_call(kHudDrawSpeed, kHudPixelCar, 500, 20, 14);
    // The rounded product of the speed and 3.6 or 2.24 in 16.16, its whole part.
    const int64_t speed = k.speed < 0 ? -int64_t{k.speed} : k.speed;
    // 64 bits hold the product of the largest speed. For 1755447, about 26.79 metres a second, the
    // result is 96 in kilometres an hour and 60 in miles. 1000 metres a second gives 3599, of
    // which 599 is shown.
    const int64_t rounded = (speed * (k.kmh ? 235929 : 146800) + 0x8000) / 0x10000;
    const uint64_t shown = static_cast<uint64_t>(rounded / 0x10000);
    std::vector<uint32_t> entries = hud_pixel_digits(shown, 3);
    // Entry 10 of the set is the blank. The last digit is left out of the loop, so a standing car
    // shows two blanks and a 0.
    for (uint32_t p = 0; p < 2 && entries[p] == 0; ++p) entries[p] = 10;
    paint_digits(kHudPixelSpeed, entries, 500, 20, 14);
    expect_picture("speed " + std::to_string(k.speed) + (k.kmh ? " kmh" : " mph"));
  }
}

TEST_F(HudPixelTest, GearShowsReverseTheSignBelowItOrTheGearNumber) {
  for (int32_t g = -2; g <= 6; ++g) {
    fresh();
    guest_w32(kHudPixelCar + car::kGear, static_cast<uint32_t>(g));
    reg_call(kHudDrawGear, kHudPixelCar, 420, 60);
    // From gear 0 up the entry is the gear plus one, so gear 0 shows entry 1 and gear 6 entry 7;
    // reverse, -1, is entry 11 and a gear below it entry 10.
    paint(kHudPixelReadout, g == -1 ? 11u : g < -1 ? 10u : static_cast<uint32_t>(g + 1), 420, 60);
    expect_picture("gear " + std::to_string(g));
  }
  // A computer car's gear from its speed and the six gear speeds.
  guest_w32(kPlayerCount, 0);
  const int32_t limits[6] = {100, 200, 300, 400, 500, 600};
  for (uint32_t k = 0; k < 6; ++k) guest_w32(kHudPixelCar + car::kGearSpeeds + 4 * k, static_cast<uint32_t>(limits[k]));
  const struct {
    int32_t speed;
    uint32_t gear;
  } computer[] = {{0, 0}, {100, 0}, {101, 1}, {350, 3}, {600, 5}, {601, 6}};
  // The gear is the number of limits that the speed has passed, and a speed equal to a limit has
  // not passed it: 100 stays in 0, 101 gives 1, and 601 is over all six.
  for (const auto& k : computer) {
    fresh();
    guest_w32(kHudPixelCar + car::kRoadSpeed, static_cast<uint32_t>(k.speed));
    reg_call(kHudDrawGear, kHudPixelCar, 420, 60);
    paint(kHudPixelReadout, k.gear + 1, 420, 60);
    expect_picture("computer gear at " + std::to_string(k.speed));
  }
}

TEST_F(HudPixelTest, PositionShowsOneToEightFromTheRaceOrder) {
  guest_w32(rc(kRcRaceType), 2);
  guest_w32(kCarsInRace, 8);
  for (uint32_t p = 1; p <= 8; ++p) {
    fresh();
    // The watched car (0) stands at k = 8 - p of the order, the leader last.
    uint32_t other = 1;
    // For position 1 the watched car goes into the last slot, 7, and for position 8 into slot 0;
    // the other slots get cars 1 to 7, so car 0 appears once.
    for (uint32_t k = 0; k < 8; ++k) guest_w32(rstate(kRsPositionOrder) + 4 * k, k == 8 - p ? 0 : other++);
    reg_call(kHudDrawPosition, 40, 80, 12);
    paint(kHudPixelReadout, p, 40, 80);
    expect_picture("position " + std::to_string(p));
  }
}

TEST_F(HudPixelTest, LapShowsTheLapCappedAtTheSettingAndTheTotalAfterItsLabel) {
  struct Case {
    int32_t lap, setting, total;
  };
  // The cases cover a lap past the setting, 7 of 5 shown as 5, both sides of ten, where a digit is
  // added, and lap 0, shown as a plain 0.
  const Case cases[] = {{3, 5, 5}, {7, 5, 5}, {1, 12, 12}, {10, 12, 12}, {12, 15, 15}, {0, 3, 3}};
  for (const Case& k : cases) {
    fresh();
    guest_w32(kHudPixelCar + car::kLap, static_cast<uint32_t>(k.lap));
    guest_w32(rc(kRcLaps), static_cast<uint32_t>(k.setting));
    guest_w32(rstate(kRsLapTotal), static_cast<uint32_t>(k.total));
    reg_call(kHudDrawLap, kHudPixelCar, 100, 120, 11, {160, 120});
    paint_placed("Llap");
    const int32_t shown = std::min(k.lap, k.setting);
    if (shown >= 10) {
      paint_digits(kHudPixelReadout, hud_pixel_digits(static_cast<uint32_t>(shown), 2), 100, 120, 11);
    } else {
      // One digit goes into the right-hand place, 100 + 11, with blank entry 14 in front, so a
      // two-digit number drawn earlier is covered. The total has no blank: one digit starts at 160
      // itself.
      paint(kHudPixelReadout, static_cast<uint32_t>(shown), 111, 120);
      paint(kHudPixelReadout, 14, 100, 120);
    }
    paint_digits(kHudPixelReadout, hud_pixel_digits(static_cast<uint32_t>(k.total), k.total < 10 ? 1 : 2), 160, 120, 11);
    expect_picture("lap " + std::to_string(k.lap) + " of " + std::to_string(k.total));
  }
}

TEST_F(HudPixelTest, DistanceToGoShowsWholeAndTenthsInKilometresOrMiles) {
  const int32_t finish = 50000;
  struct Case {
    int32_t to_go;  // nodes
    bool kmh;
  };
  const Case cases[] = {{2542, true}, {1, true}, {0, true}, {-40, true}, {1800, true}, {2062, true},
                        {30000, true}, {1, false}, {3300, false}, {40000, false}, {0, false}};
  for (const Case& k : cases) {
    fresh();
    guest_w16(kSpeedUnitKmh, k.kmh ? 1 : 0);
    guest_w32(rstate(kRsLapNodes), static_cast<uint32_t>(finish));
    // The node is counted back from the finish, so -40 puts the car 40 nodes past it, where the
    // readout stays at nought.
    guest_w32(kHudPixelCar + car::kNode, static_cast<uint32_t>(finish - k.to_go));
    reg_call(kHudDrawDistanceToGo, kHudPixelCar, 200, 140, 13, {5});
    paint_placed("Ldst");
    // Tenths of a km (1000 nodes of 48) or a mile (1600), rounded up by a tenth.
    const int32_t d = k.to_go > 0 ? k.to_go * 48 / (k.kmh ? 1000 : 1600) + 1 : 0;
    const int32_t x = 200, step = 13, gap = 5;
    int32_t last = x;
    if (k.kmh) {
      if (d < 100) {
        paint(kHudPixelReadout, 14, x, 140);
        paint(kHudPixelReadout, static_cast<uint32_t>(d / 10), x + step, 140);
      } else {
        paint_digits(kHudPixelReadout, {1, 0}, x, 140, step);
      }
      // Kilometres take two whole places and miles one, so the tenths stand at 231 in the first
      // and at 218 in the second.
      last = x + step;
    } else {
      paint(kHudPixelReadout, static_cast<uint32_t>(std::min(d / 10, 9)), x, 140);
    }
    paint(kHudPixelReadout, static_cast<uint32_t>(d % 10), last + step + gap, 140);
    expect_picture("distance " + std::to_string(k.to_go) + (k.kmh ? " kmh" : " mph"));
  }
}

TEST_F(HudPixelTest, GapShowsItsLabelSignAndTimeAndRedrawsTheSignWhenItChanges) {
  const int32_t x = 300, y = 160, step = 10, gap = 4;
  auto paint_gap_time = [&](int32_t v) {
    // Works on the size of the gap, as the sign has its own picture. -3700 gives 1 minute, 01
    // second and 40 / 6 = 6 tenths; of twelve minutes only the 2 is shown.
    const int32_t a = v < 0 ? -v : v;
    paint_digits(kHudPixelReadout, hud_pixel_digits(static_cast<uint32_t>(a / 3600), 1), x, y, step);
    paint_digits(kHudPixelReadout, hud_pixel_digits(static_cast<uint32_t>(a % 3600 / 60), 2), x + step + gap, y, step);
    paint_digits(kHudPixelReadout, hud_pixel_digits(static_cast<uint32_t>(a % 60 / 6), 1), x + 3 * step + 2 * gap, y, step);
  };
  // A run of values on one picture: each changed value draws its time, a sign change its sign.
  const int32_t values[] = {120, -90, -90, -3700, 0, 3600 * 12 + 59 * 60 + 59, -1, 7};
  fresh();
  int32_t before = kHudRedraw;
  for (int32_t v : values) {
    guest_w32(kSplitDifference, static_cast<uint32_t>(v));
    reg_call(kHudDrawGap, x, y, step, gap);
    if (before == kHudRedraw) {
      paint_placed("Lgap");
      paint_placed(kHudPixelReadout, v >= 0 ? 13 : 12);
    }
    // The second -90 skips this block, and the picture must then be the same as before. 0 counts
    // with the positive values, so going from -3700 to 0 redraws the sign.
    if (v != before) {
      if ((before < 0) != (v < 0)) paint_placed(kHudPixelReadout, v >= 0 ? 13 : 12);
      paint_gap_time(v);
    }
    expect_picture("gap " + std::to_string(v) + " after " + std::to_string(before));
    before = v;
  }
  // The distance readout sharing the place asks for the whole gap readout again.
  guest_w32(kHudPixelCar + car::kNode, 0);
  reg_call(kHudDrawDistanceToGo, kHudPixelCar, 200, 140, 13, {5});
  // The distance picture is taken over as the new ground, so only the gap readout is judged. The
  // gap is still 7, so label, sign and time come back only because the distance readout dropped
  // the cached value.
  want = area();
  reg_call(kHudDrawGap, x, y, step, gap);
  paint_placed("Lgap");
  paint_placed(kHudPixelReadout, 13);
  paint_gap_time(7);
  expect_picture("gap after the distance readout");
}

TEST_F(HudPixelTest, StartLightsShowEachLightAtItsPlace) {
  struct Case {
    int32_t clock;
    uint32_t pictures[5];
  };
  // Just before the countdown ends, at 299, the lights differ; at 300 and at 359 all five show
  // picture 4.
  const Case cases[] = {{0, {1, 0, 0, 2, 2}},   {120, {1, 1, 1, 2, 2}}, {200, {1, 1, 1, 3, 2}},
                        {299, {1, 1, 1, 3, 3}}, {300, {4, 4, 4, 4, 4}}, {359, {4, 4, 4, 4, 4}}};
  for (bool tall : {true, false}) {
    guest_w32(kRaceHighResolution, tall ? 1 : 0);
    for (const Case& k : cases) {
      fresh();
      guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
      reg_call(kHudDrawStartLights);
      // The places come from the light's number, 130 apart and one row down, or 65 apart on row 0
      // when small; the places stored in the pictures are not used.
      for (int32_t l = 0; l < 5; ++l) paint(kHudPixelLights, k.pictures[l], (tall ? 130 : 65) * l, tall ? 1 : 0);
      expect_picture("start lights at " + std::to_string(k.clock) + (tall ? "" : " small"));
    }
  }
}

TEST_F(HudPixelTest, CarTestReadoutsShowBlankedSecondsTenthsAndDistances) {
  struct Readout {
    uint32_t field;
    bool time;
    int32_t x_tall, x_small;
  };
  const Readout readouts[] = {{kHudTestTime60, true, 37, 20},      {kHudTestTime100, true, 141, 69},
                              {kHudTestTimeDistance, true, 245, 118}, {kHudTestEndSpeed, false, 335, 170},
                              {kHudTestBrake60, false, 564, 287},  {kHudTestBrake80, false, 460, 238}};
  // Each column belongs to the readout in the same place of the table above. 1200 and 1201 lie on
  // both sides of the longest time shown, 20 seconds: the first reads 20.0 and the second 0.0.
  const int32_t values[][6] = {{95, 1201, 600, 7, 105, 40}, {1200, 59, 1, 999, 1000, 0}};
  for (bool tall : {true, false}) {
    guest_w32(kRaceHighResolution, tall ? 1 : 0);
    const int32_t y = tall ? 6 : 1, step = tall ? 19 : 8;
    for (const auto& row : values) {
      fresh();
      for (uint32_t i = 0; i < 6; ++i) guest_w32(readouts[i].field, static_cast<uint32_t>(row[i]));
      reg_call(kHudDrawTestReadouts);
      for (uint32_t i = 0; i < 6; ++i) {
        const Readout& r = readouts[i];
        const int32_t v = row[i];
        if (v == 0) continue;  // the same as the cleared cache: not drawn
        std::vector<uint32_t> entries;
        uint32_t tenths = 0;
        if (r.time) {
          const int32_t t = v > 1200 ? 0 : v;
          entries = hud_pixel_digits(static_cast<uint32_t>(t / 60), 2);
          tenths = static_cast<uint32_t>(t % 60 / 6);
        } else {
          entries = hud_pixel_digits(static_cast<uint32_t>(v), 3);
        }
        // The last whole digit is kept, so 7 shows as two blanks and a 7, and 1000, cut to its
        // last three digits, as two blanks and a 0.
        for (uint32_t p = 0; p + 1 < entries.size() && entries[p] == 0; ++p) entries[p] = 14;
        const int32_t x = tall ? r.x_tall : r.x_small;
        paint_digits(kHudPixelReadout, entries, x, y, step);
        // Tenths are drawn for times alone, after two digit steps and a gap: 37 + 38 + 8 = 83 for
        // the first readout in high resolution.
        if (r.time) paint(kHudPixelReadout, tenths, x + 2 * step + (tall ? 8 : 2), y);
      }
      expect_picture("car test " + std::to_string(row[0]) + (tall ? "" : " small"));
    }
  }
}

}  // namespace
