// The HUD gives way to the in-race menu and the police stop notice and comes back after them, on
// the real memory manager (every block given back, the heap whole); the notice's file by kind,
// layout, language and live race; the reload's palette, panel and redraw words; the race-end free.
#include <string>
#include <vector>

#include "game/race/race_timing.h"
#include "tests/game/race/hud/hud_setup_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace {

using namespace hudsetup;

// Runs the HUD's release, reload, stop notice and race-end routines on a real heap and judges them
// by what they leave behind. Listed fakes record the drawing and palette calls in `calls`, in
// order and with their registers as they came in, while the notice loader's fake keeps the file
// names and allocates a real named block. A test takes a block count, drives the routines and then
// compares the count, the state words or the order of calls. `calls` keeps growing, so a test that
// compares the whole list clears it just before the step it looks at.
class HudReleaseTest : public HudSetupKit {
 protected:
  void SetUp() override {
    HudSetupKit::SetUp();
    guest_string_write(kMiscFolder, "misc\\");
    guest_string_write(kHudNoticeEnding, ".fsh");
    name_at(kHudNoticePictureName, "ntce");
    for (uint32_t i = 0; i < 8; ++i) guest_string_write(kHudNoticeNamesA + 12 * i, ("stopa" + std::to_string(i)).c_str());
    for (uint32_t i = 0; i < 8; ++i) guest_string_write(kHudNoticeNamesB + 8 * i, ("stb" + std::to_string(i)).c_str());
    shape_load_ = &contract_fake(kShapeLoadContract, [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, arg<0>(c));
      EXPECT_EQ(arg<1>(c), 0u);
      EXPECT_EQ(guest_r32(kTimerHold), 1u) << "the pacing holds the timer while the notice loads";
      EXPECT_EQ(guest_r32(kHudShapeBank), 0u) << "the HUD shapes go first";
      const std::string name = text_of(arg<0>(c));
      notices.push_back(name);
      const std::string bytes = notice_bytes();
      // The block comes from the real allocator, so the block count sees the notice. The allocator
      // leaves the address in eax, which is where the next line copies the file and what the
      // loader's caller gets back.
      call_args(c, kMemAlloc, kShapeLoad, {arg<0>(c), static_cast<uint32_t>(bytes.size()), 0});
      std::memcpy(guest_ptr(c.eax), bytes.data(), bytes.size());
    });
    for (uint32_t a : {kGfxBegin, kGfxBeginScreen, kGfxBeginBack, kGfxEnd, kGfxPresent, kFeClearScreens, kViewClipRect,
                       kRasterFillClipRect, kShapeDrawPlaced, kPalSetEntries6bit, kPalGetEntries6bit, kFeShapeRemap,
                       kHudDrawDashPanel, kFeMusicPumpRace, kHudSetStripClip, kPalFreeInverseCube}) {
      listed_fake(a, [this, a](GuestCpuState& c) {
        // Recorded before an answer below runs, since an answer may change the registers.
        calls.push_back({a, c.eax, c.edx, arg<0>(c), arg<1>(c), arg<2>(c)});
        if (a == kPalGetEntries6bit) pal_get_entries_6bit_answer(c);
        if (a == kFeShapeRemap) {
          remap_palette_first = guest_r8(c.edx);  // the remap converts the palette record too
          fe_shape_remap_answer(c);
        }
      });
    }
    // The shadow palette's parts 0x84, read back as the 6-bit 0x21.
    for (uint32_t i = 0; i < 256; ++i) guest_w32(kShadowPalette + 4 * i, 0x84848484u);
    // The remap's colour map: the test's 8-bit context takes a colour's blue part as its pixel.
    contract_fake(kPalBuildColourMap6bitContract, [](GuestCpuState& c) {
      pal_build_colour_map_6bit_answer(c, [](uint32_t rgb) { return static_cast<uint8_t>(rgb & 0xFF); });
    });
    guest_w32(kRaceScreenWidth, 640);
    guest_w32(kRaceScreenHeight, 480);
    guest_w32(kRacePhase, 1);
    put_dash(DashFile{});
  }
  // The notice file: its picture and, unless left out, its palette record.
  std::string notice_bytes() const {
    std::vector<shapefile::Image> v;
    shapefile::Image pic;
    std::memcpy(pic.name.data(), "ntce", 4);
    pic.width = 8;
    pic.height = 2;
    pic.pixels.assign(16, 3);
    v.push_back(pic);
    // With the palette record the file has two directory entries, without it one, so the picture's
    // offset in the file depends on this flag. The fills differ, 3 for the picture and 9 for the
    // palette, so a test can tell which bytes reached a routine.
    if (notice_palette) {
      shapefile::Image pal;
      std::memcpy(pal.name.data(), "hpal", 4);
      pal.width = 768;
      pal.height = 1;
      pal.pixels.assign(768, 9);
      v.push_back(pal);
    }
    return shapefile::archive_bytes(v);
  }
  struct Call {
    uint32_t routine, eax, edx, a0, a1, a2;
  };
  std::vector<uint32_t> routines() const {
    std::vector<uint32_t> v;
    for (const Call& k : calls) v.push_back(k.routine);
    return v;
  }
  uint32_t block_count() const { return static_cast<uint32_t>(blocks().size()); }
  std::vector<Call> calls;
  std::vector<std::string> notices;
  // Read at the moment the notice is loaded, so a test has to set it before the show.
  bool notice_palette = true;
  uint8_t remap_palette_first = 0;  // the first byte of the palette the remap was given, as it came
  FakeRoutine* shape_load_ = nullptr;
};

// `before` is counted without a bank, so a release must come back to it and a reload to one block
// more. Three rounds show that nothing builds up.
TEST_F(HudReleaseTest, TheHudGivesWayToTheMenuAndComesBackWithEveryBlockAccountedFor) {
  const uint32_t before = block_count();
  load(1);
  const uint32_t loaded_count = block_count();
  EXPECT_EQ(loaded_count, before + 1);
  const uint32_t first_bank = guest_r32(kHudShapeBank);

  for (int round = 0; round < 3; ++round) {
    calls.clear();
    run(kHudRelease);  // the menu opens
    EXPECT_EQ(guest_r32(kHudShapeBank), 0u);
    EXPECT_EQ(block_count(), before);
    EXPECT_TRUE(calls.empty()) << "no notice: screen and palette untouched";
    EXPECT_TRUE(heap_ok());

    // The flag stands around the reload only: it keeps the panel from being painted, while the
    // shapes and the palette still come back.
    run(kHudSetPanelFlag);  // the menu closes
    EXPECT_EQ(run(kHudReload), 1u);
    run(kHudClearPanelFlag);
    EXPECT_NE(guest_r32(kHudShapeBank), 0u);
    EXPECT_EQ(guest_r32(kHudDashImage), shape("dash"));
    EXPECT_EQ(block_count(), loaded_count);
    EXPECT_TRUE(heap_ok());
    EXPECT_EQ(guest_r32(kHudPanelDrawSuppressed), 0u);
    // The last kGfxBeginScreen opens the target for the panel, whose own call is left out here
    // because of the flag.
    const std::vector<uint32_t> want = {kGfxBeginScreen, kRasterFillClipRect, kGfxEnd, kPalSetEntries6bit, kFeShapeRemap,
                                        kGfxBeginScreen};
    EXPECT_EQ(routines(), want) << "the panel is not painted while the flag is set";
  }
  // One first load and three reloads, each reading the same file: 1 + 3 = 4.
  EXPECT_EQ(loaded, std::vector<std::string>(4, "dash\\zetah.fsh"));
  EXPECT_NE(first_bank, 0u);
}

// Showing the notice swaps blocks: the bank goes and the notice file comes, so the count stays one
// above `before`. The later frames find the file in memory and draw it again without a second
// load.
TEST_F(HudReleaseTest, TheStopNoticeTakesTheScreenOnceAndTheHudComesBackAfterIt) {
  const uint32_t before = block_count();
  load(1);
  const uint32_t loaded_count = block_count();
  run(kHudRequestStopNoticeA);

  for (int frame = 0; frame < 3; ++frame) run(kHudShowStopNotice);
  EXPECT_EQ(notices, std::vector<std::string>{"misc\\stopa2.fsh"});
  EXPECT_EQ(guest_r32(kHudShapeBank), 0u);
  EXPECT_NE(guest_r32(kHudStopNoticeFile), 0u);
  // The picture is the first record, behind a 16-byte file header and two 8-byte directory
  // entries, so it lies 16 + 2 * 8 = 32 bytes into the block.
  EXPECT_EQ(guest_r32(kHudStopNoticePicture), guest_r32(kHudStopNoticeFile) + 16 + 2 * 8);
  EXPECT_EQ(block_count(), before + 1);
  EXPECT_EQ(guest_r32(kTimerHold), 0u);
  size_t pictures = 0;
  // Adds 0 or 1 for each call. Matching the address as well keeps other placed shapes out of the
  // count.
  for (const Call& k : calls) pictures += k.routine == kShapeDrawPlaced && k.a0 == guest_r32(kHudStopNoticePicture);
  EXPECT_EQ(pictures, 3u) << "drawn on every frame";
  // Racing: the notice's palette is set from its record.
  bool palette_set = false;
  for (const Call& k : calls) {
    if (k.routine == kPalSetEntries6bit) {
      palette_set = true;
      EXPECT_EQ(k.a0, 0u);
      EXPECT_EQ(k.a1, 254u);
      // 9 is the fill of the notice's palette record, so the pointer handed over leads to its
      // colours and not to its header.
      EXPECT_EQ(guest_r8(k.a2), 9u);
    }
  }
  EXPECT_TRUE(palette_set);

  // The reload waits for nothing: the per-frame routine calls it once the stop is taken.
  run(kHudAckStopNotice);
  calls.clear();
  EXPECT_EQ(run(kHudReload), 1u);
  EXPECT_EQ(guest_r32(kHudStopNoticeFile), 0u);
  EXPECT_NE(guest_r32(kHudShapeBank), 0u);
  // The notice is given back and the bank is loaded again, so the count is that of a plain load.
  EXPECT_EQ(block_count(), loaded_count);
  EXPECT_TRUE(heap_ok());
  EXPECT_EQ(routines().back(), kHudDrawDashPanel) << "the dashboard panel is painted again";
  EXPECT_EQ(guest_r32(kOverlayRedraw), 1u);

  // A notice up while the menu opens: the menu's release gives back both.
  run(kHudRequestStopNoticeB);
  run(kHudShowStopNotice);
  calls.clear();
  run(kHudRelease);
  EXPECT_EQ(guest_r32(kHudStopNoticeFile), 0u);
  // Showing the notice had already dropped the bank, so the notice file was the one block left to
  // give back.
  EXPECT_EQ(block_count(), before);
  EXPECT_TRUE(heap_ok());
  // With a notice on the screen the release also blanks it and puts the saved palette back.
  // Without one, as in the menu test, it makes none of these calls.
  const std::vector<uint32_t> blank = {kGfxBeginScreen, kViewClipRect, kRasterFillClipRect, kGfxEnd, kPalSetEntries6bit};
  EXPECT_EQ(routines(), blank);
  EXPECT_EQ(calls[1].eax, 0u);
  EXPECT_EQ(calls[4].a2, kHudPaletteSaved);
}

TEST_F(HudReleaseTest, TheNoticeFileFollowsKindLayoutLanguageAndTheLiveRace) {
  struct Case {
    bool a, b;
    uint32_t tall;
    uint16_t language;
    uint32_t phase;
    const char* file;
  };
  // The digit in the name is a sum: 4 without the tall layout, 2 with language 0, and 1 in phases
  // 2 to 4. Tall 0, language 0 and phase 4 give 4 + 2 + 1 = 7, so "stopa7". The two kinds have
  // their own name tables, and kind A wins when both are set.
  const Case cases[] = {
      {true, false, 1, 0, 1, "stopa2"}, {true, false, 1, 0, 2, "stopa3"}, {true, false, 1, 1, 1, "stopa0"},
      {true, false, 1, 1, 3, "stopa1"}, {true, false, 0, 0, 1, "stopa6"}, {true, false, 0, 0, 4, "stopa7"},
      {true, false, 0, 1, 1, "stopa4"}, {true, false, 0, 1, 2, "stopa5"}, {false, true, 1, 0, 1, "stb2"},
      {false, true, 1, 0, 2, "stb3"},   {false, true, 1, 1, 1, "stb0"},   {false, true, 0, 1, 2, "stb5"},
      {false, true, 0, 0, 1, "stb6"},   {true, true, 1, 0, 1, "stopa2"},  {true, true, 0, 1, 2, "stopa5"},
  };
  for (const Case& k : cases) {
    guest_w32(kHudStopNoticeA, k.a);
    guest_w32(kHudStopNoticeB, k.b);
    guest_w32(kRaceHighResolution, k.tall);
    guest_w16(kLanguageFlag, k.language);
    guest_w32(kRacePhase, k.phase);
    notices.clear();
    run(kHudShowStopNotice);
    EXPECT_EQ(notices, std::vector<std::string>{std::string("misc\\") + k.file + ".fsh"});
    // Gives the file back between cases. The show does not load while a notice is in memory, so
    // the next case would otherwise keep the old file.
    run(kHudRelease);
  }
}

// In phase 2 the show sets no palette. It passes the whole notice file to the remap, and the
// palette record still has its own bytes (9) at that point.
TEST_F(HudReleaseTest, InAReplayTheNoticeIsRemappedAndWithoutAPaletteRecordLeftAlone) {
  load(1);
  run(kHudRequestStopNoticeA);
  guest_w32(kRacePhase, 2);
  run(kHudShowStopNotice);
  const uint32_t file = guest_r32(kHudStopNoticeFile);
  bool remapped = false;
  for (const Call& k : calls) {
    EXPECT_NE(k.routine, kPalSetEntries6bit);
    if (k.routine == kFeShapeRemap) {
      remapped = true;
      EXPECT_EQ(k.eax, file);
      EXPECT_EQ(remap_palette_first, 9u);
    }
  }
  EXPECT_TRUE(remapped);
  run(kHudRelease);

  CapturedLog log;
  notice_palette = false;
  // The first show left a remap call in the list, which the loop below would take for one of the
  // second show.
  calls.clear();
  guest_w32(kRacePhase, 1);
  run(kHudShowStopNotice);
  for (const Call& k : calls) {
    EXPECT_NE(k.routine, kPalSetEntries6bit);
    EXPECT_NE(k.routine, kFeShapeRemap);
  }
  EXPECT_EQ(log.count_containing("race: stop notice file has no palette record"), 1u);
}

TEST_F(HudReleaseTest, TheReloadsPanelAndRedrawWordFollowTheView) {
  struct Case {
    uint32_t notice, overlay, camera, suppressed, phase, race_mode;
    bool panel;
    uint32_t eax;
  };
  // The panel is painted when notice, overlay, camera and suppressed are all 0 and the race mode
  // is 0. The reload returns 0 with a notice pending and 1 in the other rows of race mode 0. The
  // 99 in the last row is a filler, as eax is not compared in race mode 2.
  const Case cases[] = {
      {0, 0, 0, 0, 1, 0, true, 1},  {1, 0, 0, 0, 1, 0, false, 0}, {0, 1, 0, 0, 1, 0, false, 1},
      {0, 0, 3, 0, 2, 0, false, 1}, {0, 0, 0, 1, 4, 0, false, 1}, {0, 0, 0, 0, 2, 0, true, 1},
      {0, 0, 0, 0, 1, 2, false, 99},
  };
  load(1);
  for (const Case& k : cases) {
    // Each case has to start without a bank, because a reload that finds the shapes loaded makes
    // no calls.
    run(kHudRelease);
    guest_w32(kHudStopNoticeA, k.notice);
    guest_w32(kHudOverlayShown, k.overlay);
    guest_w32(kMainCamera, k.camera);
    guest_w32(kHudPanelDrawSuppressed, k.suppressed);
    guest_w32(kRacePhase, k.phase);
    guest_w32(kRaceStateWord, k.race_mode);
    // Both redraw words start at 0, so a 1 afterwards comes from this reload. Phase 1 sets the
    // overlay's word, and phases 2 and 4 set the other one.
    guest_w32(kOverlayRedraw, 0);
    guest_w32(kVcrRedrawRequest, 0);
    calls.clear();
    const uint32_t eax = run(kHudReload);
    bool panel = false, palette = false;
    for (const Call& c : calls) {
      panel |= c.routine == kHudDrawDashPanel;
      palette |= c.routine == kPalSetEntries6bit;
      if (c.routine == kHudDrawDashPanel) {
        EXPECT_EQ(c.eax, 1u);
      }
    }
    EXPECT_EQ(panel, k.panel);
    EXPECT_EQ(palette, k.race_mode == 0);
    if (k.race_mode == 0) {
      EXPECT_EQ(eax, k.eax);
      EXPECT_EQ(guest_r32(kOverlayRedraw), k.phase == 1 ? 1u : 0u);
      EXPECT_EQ(guest_r32(kVcrRedrawRequest), k.phase == 1 ? 0u : 1u);
    } else {
      EXPECT_EQ(guest_r32(kOverlayRedraw) + guest_r32(kVcrRedrawRequest), 0u);
    }
    // A second reload with the shapes loaded does nothing at all.
    calls.clear();
    const size_t files_before = loaded.size();
    run(kHudReload);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(loaded.size(), files_before);
  }
  guest_w32(kHudStopNoticeA, 0);
}

// With kRaceLowResolution set, the release opens the overlay bitmap as its target and blanks that.
// After kGfxBeginBack it places the bitmap's shape and presents the result.
TEST_F(HudReleaseTest, InThe320x200LayoutTheReloadAndReleaseDrawThroughTheOverlayBitmap) {
  load(1);
  guest_w32(kRaceLowResolution, 1);
  guest_w32(kRaceOverlayBitmap, 0x3C00000);
  // The word at +44 of the bitmap record holds the address of the shape that the release places,
  // checked below as calls[5].a0.
  guest_w32(0x3C00000 + 44, 0x3C10000);
  run(kHudRequestStopNoticeA);
  run(kHudShowStopNotice);
  calls.clear();
  run(kHudRelease);
  const std::vector<uint32_t> blank = {kFeClearScreens, kGfxBegin,        kViewClipRect, kRasterFillClipRect,
                                       kGfxBeginBack,   kShapeDrawPlaced, kGfxPresent,   kPalSetEntries6bit};
  EXPECT_EQ(routines(), blank);
  EXPECT_EQ(calls[1].a0, 0x3C00000u);
  EXPECT_EQ(calls[5].a0, 0x3C10000u);
  calls.clear();
  // A notice still pending would keep the panel from being painted, as the second row of the case
  // table above shows, and the expected list ends with the panel.
  guest_w32(kHudStopNoticeA, 0);
  run(kHudReload);
  // Unlike the release, the reload places no shape and presents nothing. It opens the bitmap a
  // second time for the panel.
  const std::vector<uint32_t> reload = {kFeClearScreens,    kGfxBegin, kRasterFillClipRect, kPalSetEntries6bit,
                                        kFeShapeRemap, kGfxBegin, kHudDrawDashPanel};
  EXPECT_EQ(routines(), reload);
}

TEST_F(HudReleaseTest, TheRaceEndFreesEveryBlockOnceAndPutsTheFlagsBack) {
  const uint32_t before = block_count();
  load(1);
  run(kHudRequestStopNoticeB);
  run(kHudShowStopNotice);
  // The show dropped the first bank, so this load puts a new one beside the notice.
  load(1);  // a bank and a notice at once
  guest_w32(kHudShadeTable, call_routine(kMemAlloc, {text("shade"), 4100, 0}));
  // The load left kRunBlock in this word, a fixed address that the allocator never gave out. A
  // real block takes its place so that the free can be counted.
  guest_w32(kHudDashRunlistBlock, call_routine(kMemAlloc, {text("runs"), 64, 0}));
  // Notice, bank, shade table and run lists make four blocks above `before`.
  EXPECT_EQ(block_count(), before + 4);
  // All entries start at 0, so those found at 1 afterwards are the ones handed back: 94, 95 and
  // 250 to 253, six in all.
  for (uint32_t e = 0; e < 256; ++e) guest_w8(kUsableEntries + e, 0);
  guest_w32(kWorldUpdateHold, 1);
  guest_w32(kHudMirrorAllowed, 2);
  calls.clear();
  run(kHudFreeRaceBlocks);
  EXPECT_EQ(block_count(), before);
  EXPECT_TRUE(heap_ok());
  for (uint32_t w : {kHudShapeBank, kHudStopNoticeFile, kHudShadeTable, kHudDashRunlistBlock}) EXPECT_EQ(guest_r32(w), 0u);
  for (uint32_t e = 0; e < 256; ++e) {
    const bool freed = e == 94 || e == 95 || (e >= 250 && e <= 253);
    EXPECT_EQ(guest_r8(kUsableEntries + e), freed ? 1u : 0u) << e;
  }
  EXPECT_EQ(guest_r32(kHudStopNoticeA) | guest_r32(kHudStopNoticeB), 0u);
  EXPECT_EQ(guest_r32(kWorldUpdateHold), 0u);
  EXPECT_EQ(guest_r32(kHudMirrorAllowed), 0u);
  // Although a notice is up, the race end blanks nothing and sets no palette. Freeing the inverse
  // cube is its one recorded call.
  EXPECT_EQ(routines(), std::vector<uint32_t>{kPalFreeInverseCube});

  // A second race end finds nothing left to free.
  guest_w32(kWorldUpdateHold, 2);
  run(kHudFreeRaceBlocks);
  EXPECT_EQ(block_count(), before);
  // A hold of 2 is left as it was, while the hold of 1 above went to 0.
  EXPECT_EQ(guest_r32(kWorldUpdateHold), 2u);
  EXPECT_TRUE(heap_ok());
}

}  // namespace
