// The palette page driven by key scripts: its picture on a fenced 8-bit target (drawn through the
// real rasterizers and shape drawer) against a reference painting made from the page's layout,
// the entry and values it prints, the palette it applies, and the frame drawer on its own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "tests/game/dev/dev_pages_fixture.h"
#include "tests/game/lib/gfx/gfx_fixture.h"
#include "tests/kit/contracts/font_contracts.h"
#include "tests/kit/contracts/sys_tick_contracts.h"

namespace {
using devpages::Bytes;
using devpages::FencedTarget;

constexpr int32_t kW = 330, kH = 210;  // the target; the page draws inside 320 x 200
constexpr uint32_t kFrameColours[3] = {250, 251, 252};

// The 6-bit components of each entry of the test's palette.
std::array<uint32_t, 3> pal_components(uint32_t i) { return {(60 + i) % 64, (i * 3) % 64, (i * 7) % 64}; }
uint32_t pal_widen(uint32_t v) { return (v << 2) | (v >> 4); }
uint32_t pal_word(const std::array<uint32_t, 3>& v) {
  return 0xFF000000u | pal_widen(v[0]) << 16 | pal_widen(v[1]) << 8 | pal_widen(v[2]);
}

// The real palette setter, with its first two arguments noted for every call.
std::vector<std::array<uint32_t, 2>> pal_applications;
void pal_counting_set_entries(GuestCpuState& c) {
  pal_applications.push_back({arg<0>(c), arg<1>(c)});
  pal_set_entries_6bit(c);
}

// One text the page printed: where, the format, the first two values and the colours in force.
struct Printed {
  int32_t x, y;
  uint32_t format, first, second, foreground;
};

// Grid position of an entry as (row, column).
struct Cell {
  int32_t row, column;
};

class PalettePageTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    state = devpages::DevPagesState{};
    printed.clear();
    foreground = 0;
    devpages::install_dev_pages_kit(state);
    install_routines(r3d_raster_routines, r3d_raster_routine_count);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    guest_w32(kSolidDrawMode + 4, kRasterSolidRow8);
    guest_w32(kSolidDrawMode + 8, kRasterSolidRow16);
    guest_w32(kSolidDrawMode + 12, kRasterSolidRow24);
    guest_w32(kSolidDrawMode + 16, kRasterSolidRow32);
    for (uint32_t i = 0; i < 256; ++i) {
      guest_w32(kShadowPalette + 4 * i, pal_word(pal_components(i)));
      guest_w8(kUsableEntries + i, 1);
    }
    guest_w32(kInverseCubePointer, 0);
    for (uint32_t p = 0; p < 3; ++p) guest_w32(kPalFrameColours + 4 * p, kFrameColours[p]);
    target.make(kW, kH, 0, 0, 320, 200, kFormat8);

    // The text routines: the colours set and every formatted print, which these tests read back
    // (the page's text lies outside the pictures compared).
    contract_fake(kFontSetColoursContract, [this](GuestCpuState& c) { foreground = arg<0>(c); });
    FakeRoutine& print = contract_fake(kFontPrintfAtContract);
    print.stack_words = 6;
    contract_answer(print, kFontPrintfAtContract, [this](GuestCpuState& c) {
      printed.push_back({arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2>(c), arg<3>(c), arg<4>(c), foreground});
    });
    // Waiting for the pass's deadline: the tick service's thread moves the counter up to it.
    contract_fake(kTickWaitDeadlineContract, tick_wait_deadline_answer);
    dispatch_table_set(kTickSetDeadline, tick_set_deadline);
    pal_applications.clear();
    dispatch_table_set(kPalSetEntries6bit, pal_counting_set_entries);
  }

  // A fresh guest for the next case of a table.
  void fresh() {
    TearDown();
    SetUp();
  }

  void run(const std::vector<uint32_t>& keys, uint32_t mode = 1) {
    state.keys.assign(keys.begin(), keys.end());
    cpu.eax = mode;
    cpu.ebx = 0x1111;
    cpu.ecx = 0x2222;
    cpu.edx = 0x3333;
    cpu.esi = 0x4444;
    const uint32_t esp = cpu.esp;
    call(cpu, kDevPalettePage, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x1111u);
    EXPECT_EQ(cpu.ecx, 0x2222u);
    EXPECT_EQ(cpu.edx, 0x3333u);
    EXPECT_EQ(cpu.esi, 0x4444u);
  }

  // The prints at one x on row 192 in order (the entry number, red, green or blue of every pass).
  std::vector<uint32_t> values_at(int32_t x) const {
    std::vector<uint32_t> v;
    for (const Printed& p : printed)
      if (p.x == x && p.y == 192) v.push_back(p.first);
    return v;
  }

  // Black's pixel: the palette's entry nearest to it.
  uint8_t black() { return static_cast<uint8_t>(call_routine(kGfxRgbToPixel, {kPagesBlack})); }

  devpages::DevPagesState state;
  FencedTarget target;
  std::vector<Printed> printed;
  uint32_t foreground = 0;
};

// The reference painting: the clip area black (entry 0 is the palette's black), the grid panel in
// 255, the 256 swatches, then the mark as every pass leaves it: the initial mark in frame colour 0
// at entry 0, and in pass k the frame at the previous corner in colour (k - 1) mod 3 and the one
// at the new corner in colour k mod 3.
Bytes palette_painting(const FencedTarget& t, const std::vector<Cell>& trail, uint8_t black) {
  Bytes p = t.picture();
  auto fill = [&](int32_t x, int32_t y, int32_t w, int32_t h, uint8_t v) {
    for (int32_t yy = std::max(y, 0); yy < std::min(y + h, 200); ++yy)
      for (int32_t xx = std::max(x, 0); xx < std::min(x + w, 320); ++xx) p[static_cast<size_t>(yy * t.width + xx)] = v;
  };
  auto frame = [&](Cell c, uint32_t phase) {
    const int32_t x = 27 + 18 * c.column, y = 23 + 10 * c.row;
    const uint8_t v = static_cast<uint8_t>(kFrameColours[phase % 3]);
    fill(x, y, 12, 1, v);
    fill(x, y + 10, 12, 1, v);
    fill(x, y, 1, 11, v);
    fill(x + 11, y, 1, 11, v);
  };
  fill(0, 0, 320, 200, black);
  fill(24, 22, 288, 163, 255);
  for (int32_t e = 0; e < 256; ++e) fill(29 + 18 * (e % 16), 25 + 10 * (e / 16), 8, 7, static_cast<uint8_t>(e));
  frame({0, 0}, 0);
  for (size_t k = 1; k < trail.size(); ++k) {
    frame(trail[k - 1], static_cast<uint32_t>(k - 1));
    frame(trail[k], static_cast<uint32_t>(k));
  }
  return p;
}

TEST_F(PalettePageTest, WithNoKeyTheMarkBlinksThroughTheThreeColours) {
  for (int32_t idle : {0, 1, 2, 3}) {
    SCOPED_TRACE(idle);
    fresh();
    run(std::vector<uint32_t>(static_cast<size_t>(idle), 0));
    // idle passes without a key and the pass of the closing Esc.
    std::vector<Cell> trail(static_cast<size_t>(idle + 2), Cell{0, 0});
    devpages::expect_picture(target, palette_painting(target, trail, black()), "idle-" + std::to_string(idle));
  }
}

TEST_F(PalettePageTest, MovesLeaveTheMarksOfEveryPass) {
  run({kPagesKeyRight, kPagesKeyDown, kPagesKeyDown, kPagesKeyLeft, kPagesKeyLeft});
  devpages::expect_picture(target,
                           palette_painting(target, {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 0}, {1, 15}, {1, 15}}, black()),
                           "moves");
  EXPECT_EQ(values_at(68), (std::vector<uint32_t>{1, 17, 33, 32, 31, 31}));
}

struct PalMoveCase {
  const char* name;
  std::vector<uint32_t> keys;
  std::vector<uint32_t> entries;  // the entry printed by each pass, the Esc pass included
};

TEST_F(PalettePageTest, KeysSelectEntriesWithWrapping) {
  const uint32_t R = kPagesKeyRight, L = kPagesKeyLeft, U = kPagesKeyUp, D = kPagesKeyDown, Ho = kPagesKeyHome, En = kPagesKeyEnd;
  const std::vector<PalMoveCase> cases = {
      {"Right on entry 255 selects entry 0", {En, En, R}, {15, 255, 0, 0}},
      {"Left on entry 0 selects entry 255", {L, R}, {255, 0, 0}},
      {"Up from row 0 goes to row 15 of the previous column", {R, R, R, U}, {1, 2, 3, 242, 242}},
      {"Up from entry 0 goes to entry 255", {U}, {255, 255}},
      {"Down from row 15 goes to row 0 of the next column", {U, L, D}, {255, 254, 15, 15}},
      {"Down on entry 255 goes to entry 0", {En, En, D}, {15, 255, 0, 0}},
      {"Right on column 15 goes to column 0 of the next row", {En, R}, {15, 16, 16}},
      {"Home twice selects entry 0", {R, R, D, D, Ho, Ho}, {1, 2, 18, 34, 32, 0, 0}},
      {"End twice selects entry 255", {En, En}, {15, 255, 255}},
      {"other keys and no key keep the entry", {R, 'x', 0, 'Q'}, {1, 1, 1, 1, 1}},
  };
  for (const PalMoveCase& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    run(k.keys);
    EXPECT_EQ(values_at(68), k.entries);
    // The entry number goes to its format twice, in pale yellow's pixel.
    for (const Printed& p : printed)
      if (p.x == 68) {
        EXPECT_EQ(p.format, kPalEntryFormat);
        EXPECT_EQ(p.first, p.second);
      }
  }
}

struct PalColourCase {
  const char* name;
  std::vector<uint32_t> keys;
  int32_t x;                    // which component's prints
  std::vector<uint32_t> tail;   // its last prints
  uint32_t entry;               // the entry changed
  std::array<uint32_t, 3> now;  // its components afterwards
  size_t applied;               // palette applications
};

TEST_F(PalettePageTest, ColourKeysStopAtTheirLimitsAndApplyTheWholePalette) {
  const uint32_t R = kPagesKeyRight;
  const std::vector<PalColourCase> cases = {
      // Entry 0: red 60, green 0, blue 0.
      {"R raises red to 63 and no further", {'R', 'R', 'R', 'R', 'R'}, 140, {61, 62, 63, 63, 63, 63}, 0, {63, 0, 0}, 5},
      // Entry 5: red 1, green 15, blue 35.
      {"r lowers red to 0 and no further", {R, R, R, R, R, 'r', 'r', 'r'}, 140, {1, 0, 0, 0, 0}, 5, {0, 15, 35}, 3},
      {"g lowers green to 0 and no further", {'g', 'g'}, 180, {0, 0, 0}, 0, {60, 0, 0}, 2},
      {"G and B raise green and blue", {R, R, R, R, R, 'G', 'B', 'B'}, 220, {35, 35, 36, 37, 37}, 5, {1, 16, 37}, 3},
      {"b lowers blue", {R, R, R, R, R, 'b'}, 220, {35, 34, 34}, 5, {1, 15, 34}, 1},
  };
  for (const PalColourCase& k : cases) {
    SCOPED_TRACE(k.name);
    fresh();
    run(k.keys);
    const std::vector<uint32_t> all = values_at(k.x);
    ASSERT_GE(all.size(), k.tail.size());
    EXPECT_EQ(std::vector<uint32_t>(all.end() - static_cast<std::ptrdiff_t>(k.tail.size()), all.end()), k.tail);
    EXPECT_EQ(pal_applications.size(), k.applied);
    // The edited colours stay after the page has ended; every other entry is as it was.
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t want = pal_word(i == k.entry ? k.now : pal_components(i));
      if (guest_r32(kShadowPalette + 4 * i) != want) {
        ADD_FAILURE() << "palette entry " << i << " is " << std::hex << guest_r32(kShadowPalette + 4 * i) << " instead of "
                      << want;
        break;
      }
    }
    for (const auto& call : pal_applications) {
      EXPECT_EQ(call[0], 0u);
      EXPECT_EQ(call[1], 256u);
    }
  }
}

TEST_F(PalettePageTest, LabelsHelpAndTheValuesColours) {
  run({'1', 'h', 'z', '0'}, 7);
  // Labels: base 0 at set-up, 1 after '1', 0 again after '0'; 16 column and 16 row labels each.
  std::vector<uint32_t> column_labels, row_labels;
  for (const Printed& p : printed) {
    if (p.format != kPalLabelFormat) continue;
    if (p.y == 13) {
      EXPECT_EQ(p.x, 25 + 18 * static_cast<int32_t>(column_labels.size() % 16));
      column_labels.push_back(p.first);
    } else {
      EXPECT_EQ(p.x, 7);
      EXPECT_EQ(p.y, 25 + 10 * static_cast<int32_t>(row_labels.size() % 16));
      row_labels.push_back(p.first);
    }
  }
  std::vector<uint32_t> want;
  for (uint32_t base : {0u, 1u, 0u})
    for (uint32_t k = 0; k < 16; ++k) want.push_back(base + k);
  EXPECT_EQ(column_labels, want);
  EXPECT_EQ(row_labels, want);
  // 'h' folds to H and opens the help with the page's output mode; the help took 'z'.
  EXPECT_EQ(state.help_modes, std::vector<uint32_t>{7});
  // Values in their colours: the pixels of red, green and blue through the palette's nearest entry.
  const std::vector<std::pair<int32_t, uint32_t>> colours = {
      {140, kPagesRed}, {180, kPagesGreen}, {220, kPagesBlue}, {68, kPagesPaleYellow}};
  for (auto [x, colour] : colours) {
    const uint32_t pixel = call_routine(kGfxRgbToPixel, {colour});
    for (const Printed& p : printed) {
      if (p.x == x && p.y == 192) {
        EXPECT_EQ(p.foreground, pixel) << "x " << x;
      }
    }
  }
}

struct FrameCase {
  int32_t x0, y0, x1, y1;
};

TEST_F(PalettePageTest, FrameDrawerTakesItsCornersInEitherOrderAndClips) {
  const std::vector<FrameCase> cases = {
      {10, 12, 40, 30}, {40, 30, 10, 12}, {40, 12, 10, 30}, {5, 5, 5, 5}, {300, 190, 330, 215}, {-4, -3, 8, 6}};
  for (const FrameCase& k : cases) {
    SCOPED_TRACE(std::to_string(k.x0) + "," + std::to_string(k.y0) + " " + std::to_string(k.x1) + "," +
                 std::to_string(k.y1));
    target.make(kW, kH, 0, 0, 320, 200, kFormat8);
    Bytes want = target.picture();
    const int32_t l = std::min(k.x0, k.x1), r = std::max(k.x0, k.x1), t = std::min(k.y0, k.y1), b = std::max(k.y0, k.y1);
    for (int32_t y = t; y <= b; ++y)
      for (int32_t x = l; x <= r; ++x)
        if ((y == t || y == b || x == l || x == r) && x >= 0 && x < 320 && y >= 0 && y < 200)
          want[static_cast<size_t>(y * kW + x)] = 77;
    cpu.ecx = 0x5555;
    call_routine(kDevDrawFrame, {static_cast<uint32_t>(k.x0), static_cast<uint32_t>(k.y0), static_cast<uint32_t>(k.x1),
                                 static_cast<uint32_t>(k.y1), 77});
    EXPECT_EQ(cpu.ecx, 0x5555u);
    devpages::expect_picture(target, want, "frame");
  }
}

}  // namespace
