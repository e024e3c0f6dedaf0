// Run lists drawn from the widescreen race bitmap: the cutting rule against its worked example and
// a pixel-by-pixel cutter over random lists, damaged lists drawn as built, the copies' cache, and
// the spare columns, drawn through the game's own run-list routine onto a fenced screen surface.
#include <random>
#include <string>

#include "enhance/render3d/draw_hooks.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/routine_components.h"
#include "tests/enhance/widescreen/wide_fixture.h"

namespace wide_test {
namespace {

constexpr uint32_t kRlList = 0x3800000;   // the game's lists
constexpr uint32_t kRlOther = 0x3900000;

// A run list in the game's layout.
struct RlRun {
  uint32_t u;
  uint16_t x, n;
};
void rl_write(uint32_t at, const std::vector<std::vector<RlRun>>& rows, uint32_t step, int32_t size_delta = 0) {
  uint32_t p = at + 20;
  for (uint32_t i = 0; i < 20; i += 4) guest_w32(at + i, 0x11111111u * (i / 4 + 1));
  guest_w16(at + 8, static_cast<uint16_t>(rows.size()));
  guest_w16(at + 10, 848);  // column offsets prepared
  guest_w32(at + 12, step);
  for (const auto& row : rows) {
    guest_w16(p, static_cast<uint16_t>(row.size()));
    p += 2;
    for (const RlRun& r : row) {
      guest_w32(p, r.u);
      guest_w16(p + 4, r.x);
      guest_w16(p + 6, r.n);
      p += 8;
    }
  }
  guest_w32(at + 4, static_cast<uint32_t>(static_cast<int32_t>(p - at) + size_delta));
}

// The rows of a re-cut list read back.
std::vector<std::vector<WideRunPiece>> rl_read(uint32_t at) {
  std::vector<std::vector<WideRunPiece>> rows(guest_r16(at + 8));
  uint32_t p = at + 20;
  for (auto& row : rows) {
    const uint32_t n = guest_r16(p);
    p += 2;
    for (uint32_t k = 0; k < n; ++k, p += 8) row.push_back({guest_r32(p), guest_r16(p + 4), guest_r16(p + 6)});
  }
  EXPECT_EQ(p - at, guest_r32(at + 4)) << "the copy's size word";
  return rows;
}

uint64_t rl_map(uint64_t u) { return u + (u / 640) * 208 + 104; }

// The cut worked pixel by pixel: a piece ends before the pixel whose source would cross its 640
// row, whose target would cross its 640 row, or when the run ends.
std::vector<WideRunPiece> rl_brute_cut(uint32_t row, uint32_t u32, uint16_t x16, uint16_t n16, uint32_t s) {
  std::vector<WideRunPiece> out;
  uint64_t u = u32, left = n16, x = x16;
  const bool one = s == 0 || s == 0x10000;
  while (left > 0) {
    const uint64_t c = u % 640, target = (uint64_t{row} * 65536 + x) % 640;
    uint64_t j = 0;
    bool by_target = false;
    while (j < left) {
      if (target + j >= 640) {  // the target's row end counts first
        by_target = true;
        break;
      }
      const uint64_t source = one ? c + j : (c * 65536 + j * uint64_t{s}) / 65536;
      if (j > 0 && source >= 640) break;
      ++j;
    }
    if (!one && j == 0) j = 1;  // a pixel already past the row's end still makes a piece
    out.push_back({static_cast<uint32_t>(rl_map(u)), static_cast<uint16_t>(x), static_cast<uint16_t>(j)});
    const uint64_t next = one ? u + j : (by_target && j < left ? u - c + 640 : u + j * uint64_t{s} / 65536);
    x += j;
    left -= j;
    u = next;
  }
  return out;
}

std::string rl_text(const std::vector<WideRunPiece>& v) {
  std::string s;
  for (const WideRunPiece& p : v) s += std::to_string(p.offset) + "/" + std::to_string(p.x) + "/" + std::to_string(p.length) + " ";
  return s;
}

TEST(WideRunCut, WorkedExampleAndEmptyRuns) {
  const std::vector<WideRunPiece> v = wide_cut_run(0, 600, 0, 100, 0x10000);
  EXPECT_EQ(rl_text(v), "704/0/40 952/40/60 ");
  EXPECT_EQ(rl_text(wide_cut_run(0, 600, 0, 100, 0)), "704/0/40 952/40/60 ");
  EXPECT_TRUE(wide_cut_run(3, 1234, 7, 0, 0x10000).empty());
}

TEST(WideRunCut, MatchesThePixelCutterOverRandomRuns) {
  std::mt19937 rng(44);
  const uint32_t steps[] = {0, 0x10000, 0x8000, 0x18000, 0x2A3B, 0x40000, 0x1, 0xFFFFFFFFu, 0xFFFF0000u, 0x7FFFFFFF};
  for (int i = 0; i < 4000; ++i) {
    const uint32_t s = steps[i % 10];
    const uint32_t row = rng() % 480, u = rng() % (640 * 480);
    const auto x = static_cast<uint16_t>(rng() % 700), n = static_cast<uint16_t>(i % 7 == 0 ? rng() % 65536 : rng() % 1400);
    const std::vector<WideRunPiece> got = wide_cut_run(row, u, x, n, s);
    const std::vector<WideRunPiece> want = rl_brute_cut(row, u, x, n, s);
    ASSERT_EQ(got.size(), want.size()) << "row " << row << " u " << u << " x " << x << " n " << n << " step " << s;
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(rl_text({got[k]}), rl_text({want[k]}))
          << "piece " << k << " of row " << row << " u " << u << " x " << x << " n " << n << " step " << s;
    }
  }
}

// Steps near 2^32 cut in 64 bits: every piece is at least a pixel, so the cut ends.
TEST(WideRunCut, HugeStepsEnd) {
  for (uint32_t s : {0xFFFFFFFFu, 0xFFFFFFF0u, 0x80000000u}) {
    const std::vector<WideRunPiece> v = wide_cut_run(0, 639, 0, 65535, s);
    uint32_t total = 0;
    for (const WideRunPiece& p : v) {
      EXPECT_GE(p.length, 1);
      total += p.length;
    }
    EXPECT_EQ(total, 65535u) << s;
  }
}

class WideRunListTest : public WideTest {
 protected:
  void SetUp() override {
    WideTest::SetUp();
    install_routines(r3d_raster_routines, r3d_raster_routine_count);
    install_routines(r3d_texture_routines, r3d_texture_routine_count);
    install_routines(gfx_sprite_routines, gfx_sprite_routine_count);
    dispatch_table_set(kRasterDrawRunList, enh_raster_draw_run_list);
    guest_w8(kPixelFormatBits + (kFormat8 & 0x7F), 8);
    guest_w8(kWtImage + kShapeType, kFormat8);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w32(kRelockPixels, 0x7FFFFFFF);
    guest_w32(kDispLockFailed, 0);
    paint_bitmap();
  }
  // The hook called as the game calls the run-list routine; the list argument's word afterwards.
  uint32_t draw(uint32_t image, uint32_t list) {
    cpu.esp = 0x10FFF00;
    push(cpu, list);
    push(cpu, image);
    push(cpu, 0x401000);
    enh_raster_draw_run_list(cpu);
    EXPECT_EQ(cpu.esp, 0x10FFF00u - 8);
    return guest_r32(cpu.esp + 4);
  }
  // What the screen must hold after drawing a 1:1 list from the wide bitmap: each pixel k of a
  // run lands at its target index and takes the wide bitmap's pixel of source u + k.
  static std::vector<uint8_t> reference(const std::vector<std::vector<RlRun>>& rows) {
    std::vector<uint8_t> screen(848 * kWtHeight, 0);
    for (uint32_t i = 0; i < rows.size(); ++i)
      for (const RlRun& r : rows[i])
        for (uint32_t k = 0; k < r.n; ++k) {
          const uint32_t t = i * 65536 + r.x + k;
          screen[848 * (t / 640) + 104 + t % 640] = guest_r8(kWtImage + 16 + static_cast<uint32_t>(rl_map(r.u + k)));
        }
    return screen;
  }
  static std::vector<uint8_t> screen_all() {
    const uint8_t* p = guest_ptr(kWtScreen);
    return std::vector<uint8_t>(p, p + 848 * kWtHeight);
  }
};

TEST_F(WideRunListTest, WideListsAreDrawnReCutAndTheArgumentPutBack) {
  const std::vector<std::vector<RlRun>> rows = {{{600, 0, 100}}, {}, {{640 * 5 + 10, 3, 0}, {640 * 7 + 630, 630, 30}}};
  rl_write(kRlList, rows, 0x10000);
  const std::vector<uint8_t> before(guest_ptr(kRlList), guest_ptr(kRlList) + guest_r32(kRlList + 4));
  EXPECT_EQ(draw(kWtImage, kRlList), kRlList);
  EXPECT_EQ(screen_all(), reference(rows));
  EXPECT_TRUE(fences_intact());
  EXPECT_EQ(std::vector<uint8_t>(guest_ptr(kRlList), guest_ptr(kRlList) + before.size()), before) << "the game's list";
  ASSERT_EQ(wide_run_list_cache().count, 1u);
  const uint32_t copy = wide_run_list_cache().recut[0];
  ASSERT_NE(copy, 0u);
  const auto got = rl_read(copy);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(rl_text(got[0]), "704/0/40 952/40/60 ");
  EXPECT_TRUE(got[1].empty());
  EXPECT_EQ(got[2].size(), 2u) << "the empty run is gone";
  for (uint32_t i = 0; i < 20; i += 4) {
    if (i != 4) {
      EXPECT_EQ(guest_r32(copy + i), guest_r32(kRlList + i)) << "header word " << i;
    }
  }
  // Drawn again: the same copy, found.
  draw(kWtImage, kRlList);
  EXPECT_EQ(wide_run_list_cache().count, 1u);
  EXPECT_EQ(wide_run_list_cache().recut[0], copy);
}

TEST_F(WideRunListTest, RandomListsMatchTheReferencePainter) {
  std::mt19937 rng(848);
  for (int round = 0; round < 6; ++round) {
    std::vector<std::vector<RlRun>> rows(2 + rng() % 3);
    for (uint32_t i = 0; i < rows.size(); ++i) {
      uint32_t x = 0;
      for (uint32_t k = 0, runs = rng() % 6; k < runs && x < 640 * 3; ++k) {
        const auto n = static_cast<uint16_t>(rng() % 900);
        const auto u = static_cast<uint32_t>(640 * (rng() % 400) + rng() % 640);
        rows[i].push_back({u, static_cast<uint16_t>(x), n});
        x += n + rng() % 50;
      }
    }
    make_screen();
    wide_run_list_cache_reset();
    rl_write(kRlList + 0x10000 * static_cast<uint32_t>(round), rows, 0x10000);
    draw(kWtImage, kRlList + 0x10000 * static_cast<uint32_t>(round));
    ASSERT_EQ(screen_all(), reference(rows)) << "round " << round;
    ASSERT_TRUE(fences_intact());
  }
}

TEST_F(WideRunListTest, RandomListsReCutAsThePixelCutter) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    const uint32_t step = round % 3 == 0 ? 0x10000 : 0x4000 + rng() % 0x40000;
    std::vector<std::vector<RlRun>> rows(1 + rng() % 20);
    for (auto& row : rows)
      for (uint32_t k = 0, runs = rng() % 8; k < runs; ++k)
        row.push_back({static_cast<uint32_t>(rng() % (640 * 480)), static_cast<uint16_t>(rng() % 2000), static_cast<uint16_t>(rng() % 1500)});
    rl_write(kRlList, rows, step);
    const uint32_t bytes = wide_run_list_measure(kRlList);
    ASSERT_NE(bytes, 0u);
    wide_run_list_write(kRlList, kRlOther, bytes);
    const auto got = rl_read(kRlOther);
    ASSERT_EQ(got.size(), rows.size());
    for (uint32_t i = 0; i < rows.size(); ++i) {
      std::vector<WideRunPiece> want;
      for (const RlRun& r : rows[i]) {
        const auto v = rl_brute_cut(i, r.u, r.x, r.n, step);
        want.insert(want.end(), v.begin(), v.end());
      }
      ASSERT_EQ(rl_text(got[i]), rl_text(want)) << "round " << round << " row " << i;
    }
  }
}

// A list whose rows leave its size word, or too many pieces for a row, is drawn as built, and is
// walked once only.
TEST_F(WideRunListTest, DamagedListsAreDrawnAsBuilt) {
  struct Case {
    const char* what;
    std::vector<std::vector<RlRun>> rows;
    uint32_t step;
    int32_t size_delta;
  };
  const Case cases[] = {
      {"rows past the size word", {{{0, 0, 10}}, {{640, 0, 10}}}, 0x10000, -4},
      {"size below the header", {}, 0x10000, -20},
      {"a row of more than 65535 pieces", {{{0, 0, 65535}, {0, 0, 65535}}}, 0xFFFFFFFFu, 0},
  };
  for (const Case& k : cases) {
    wide_run_list_cache_reset();
    rl_write(kRlList, k.rows, k.step, k.size_delta);
    if (k.rows.empty()) guest_w16(kRlList + 8, 3);  // rows claimed, none there
    EXPECT_EQ(wide_run_list_measure(kRlList), 0u) << k.what;
    EXPECT_EQ(draw(kWtImage, kRlList), kRlList) << k.what;
    ASSERT_EQ(wide_run_list_cache().count, 1u) << k.what;
    EXPECT_EQ(wide_run_list_cache().recut[0], 0u) << k.what;
  }
  // A list at the end of guest memory whose size word and counts claim more than is there: the
  // walk stops at the memory's end (a read past it would fault) and the list is drawn as built.
  const uint32_t last = kGuestMemorySize - 64;
  for (uint32_t i = 0; i < 64; i += 4) guest_w32(last + i, 0);
  guest_w32(last + 4, 0xFFFFFF00u);
  guest_w16(last + 8, 0xFFFF);
  guest_w16(last + 20, 0xFFFF);
  EXPECT_EQ(wide_run_list_measure(last), 0u);
  // A list whose header does not fit before the memory's end: not even its size word is read.
  for (uint32_t left : {1u, 6u, 19u}) EXPECT_EQ(wide_run_list_measure(kGuestMemorySize - left), 0u) << left;
}

TEST_F(WideRunListTest, OtherImagesFullCacheAndANewBitmap) {
  rl_write(kRlList, {{{600, 0, 100}}}, 0x10000);
  // Not the wide bitmap's image: nothing looked at, the list as it is.
  const uint32_t plain = 0x3A00000;
  guest_w8(plain + kShapeType, kFormat8);
  guest_w16(plain + kShapeWidth, 640);
  guest_w16(plain + kShapeHeight, 4);
  EXPECT_EQ(draw(plain, kRlList), kRlList);
  EXPECT_EQ(wide_run_list_cache().count, 0u);
  // 48 lists fill the cache; the 49th is drawn as built.
  for (uint32_t i = 0; i < 49; ++i) {
    rl_write(kRlOther + 0x100 * i, {{{600, 0, 100}}}, 0x10000);
    make_screen();
    draw(kWtImage, kRlOther + 0x100 * i);
  }
  EXPECT_EQ(wide_run_list_cache().count, 48u);
  // The list as built reads source 640 + 10 of the 848-wide image: row 0, column 650.
  EXPECT_EQ(guest_r8(kWtScreen + 104 + 50), guest_r8(pixel(0, 650)));
  // A new race view bitmap: the copies go back and the cache starts again.
  const uint32_t first_copy = wide_run_list_cache().recut[0];
  guest_w32(kWtBitmap + 0x200 + kBmpImage, kWtImage);
  wide_state().wide_bitmap = kWtBitmap + 0x200;
  guest_w32(kRaceViewBitmap, kWtBitmap + 0x200);
  draw(kWtImage, kRlList);
  EXPECT_EQ(wide_run_list_cache().owner, kWtBitmap + 0x200);
  EXPECT_EQ(wide_run_list_cache().count, 1u);
  EXPECT_NE(wide_run_list_cache().recut[0], 0u);
  (void)first_copy;
}

// The spare columns of the 3D view's rows and ten rows below go along in a wide frame; fences hold.
TEST_F(WideRunListTest, SpareColumnsInAWideFrame) {
  struct Case {
    int32_t top, height;
    bool wide_frame;
    uint32_t first, last;  // rows whose spare columns are copied
  };
  const Case cases[] = {{0, 400, true, 0, 410}, {100, 380, true, 100, 480}, {-20, 100, true, 0, 90},
                        {0, 400, false, 0, 0}};
  rl_write(kRlList, {{}}, 0x10000);
  for (const Case& k : cases) {
    make_screen();
    set_view_rows(k.top, k.height);
    wide_state().wide_frame = k.wide_frame;
    draw(kWtImage, kRlList);
    ASSERT_TRUE(fences_intact());
    for (uint32_t r = 0; r < kWtHeight; ++r) {
      const bool copied = r >= k.first && r < k.last;
      const std::vector<uint8_t> row = screen_row(r);
      for (uint32_t x = 0; x < 104; ++x) {
        ASSERT_EQ(row[x], copied ? guest_r8(pixel(r, x)) : 0) << "top " << k.top << " row " << r << " column " << x;
        ASSERT_EQ(row[744 + x], copied ? guest_r8(pixel(r, 744 + x)) : 0) << "top " << k.top << " row " << r;
      }
    }
  }
}

}  // namespace
}  // namespace wide_test
