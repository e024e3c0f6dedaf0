// The HUD's race-start set-up (palette copies, usable colours, the inverse cube, the needle shade
// table, the line clip, the remap and the colour filter), its palette piece, and the pause and
// wait pictures on either layout.
#include <string>
#include <vector>

#include "tests/game/race/hud/hud_setup_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"

// Declared by hand here, so the names and types must stay the same as in the definition of the
// table.
extern const RoutineRow sys_fill_routines[];
extern const size_t sys_fill_routine_count;

namespace {

using namespace hudsetup;

// Each fake of a set-up step adds its name to order, so one list shows the sequence across all of
// them. Some fakes also check guest memory while they run, because a value that is right at the
// end may have been wrong when the step needed it.
class HudSetupStartTest : public HudSetupKit {
 protected:
  void SetUp() override {
    HudSetupKit::SetUp();
    install_routines(sys_fill_routines, sys_fill_routine_count);
    // The name is captured by value: the fake's body runs long after the string passed in here is
    // gone.
    auto note = [this](const std::string& what) { return [this, what](GuestCpuState&) { order.push_back(what); }; };
    get_ = &contract_fake(kPalGetEntries6bitContract, [this](GuestCpuState& c) {
      order.push_back("get");
      // A 6-bit palette: every part below 64.
      for (uint32_t i = 0; i < 3 * arg<1>(c); ++i) guest_w8(arg<2>(c) + i, static_cast<uint8_t>((i + palette_seed) % 64));
      // The seed makes each read give other bytes: the first palette starts with 0, the second
      // with 1. A set-up that copied the first palette instead of reading again would leave 0 in
      // the saved one.
      ++palette_seed;
    });
    cube_ = &contract_fake(kPalBuildInverseCubeContract, [this](GuestCpuState&) {
      order.push_back("cube");
      EXPECT_EQ(guest_r32(kInverseCubePointer), 0u);
      // Snapshot at the moment of the call, since this is the table the cube is built from,
      // whatever happens to it later in the set-up.
      usable_at_cube.assign(guest_ptr(kUsableEntries), guest_ptr(kUsableEntries) + 256);
    });
    // (Beyond its contract: no table is built; the answer is the block it would take.)
    shade_ = &contract_fake(kRasterBuildShadeTableContract, [this](GuestCpuState& c) {
      order.push_back("shade");
      // The answer in eax is what the set-up must store as its shade table pointer.
      c.eax = 0x3A00000;
    });
    // The remap through its contract, over a colour map whose pixel of a colour is its red.
    contract_fake(kPalBuildColourMap6bitContract, [](GuestCpuState& m) {
      pal_build_colour_map_6bit_answer(m, [](uint32_t rgb) { return static_cast<uint8_t>(rgb >> 16); });
    });
    remap_ = &contract_fake(kFeShapeRemapContract, [n = note("remap")](GuestCpuState& c) {
      n(c);
      fe_shape_remap_answer(c);
    });
    filter_ = &contract_fake(kFeColourFilterApplyContract, [this](GuestCpuState& c) {
      order.push_back("filter");
      // The requests and the readout caches must be reset before the colour filter runs, not
      // merely by the end of the set-up.
      EXPECT_EQ(guest_r32(kHudFullRedrawRequest), 0u);
      EXPECT_EQ(guest_rs32(kHudDrawnGap), kHudRedraw);
      (void)c;
    });
    // Two different addresses, so the remap's and the filter's arguments show which pointer was
    // passed where.
    guest_w32(kHudShapeBank, 0x3B00000);
    guest_w32(kHudPaletteSource, 0x3B00010);
    guest_w32(kRaceScreenWidth, 640);
    guest_w32(kRaceScreenHeight, 480);
  }
  std::vector<std::string> order;
  std::vector<uint8_t> usable_at_cube;
  uint32_t palette_seed = 0;
  FakeRoutine *get_ = nullptr, *cube_ = nullptr, *shade_ = nullptr, *remap_ = nullptr, *filter_ = nullptr;
};

TEST_F(HudSetupStartTest, UsableColoursLeaveOutTheFixedEntriesAndTheCarsColours) {
  struct Case {
    uint32_t race_type, cars;
    std::vector<uint8_t> colours;  // car colour bytes of cars 0..
  };
  // A colour of 0 takes nothing away, so entry 0 stays usable in the second case. The third race
  // is of type 2, where entry 95 is lost only through car 2's colour. The last has two cars and
  // three colours: 33 and 34 go, 35 stays.
  const Case cases[] = {{0, 1, {40}}, {1, 2, {40, 0}}, {2, 3, {0, 100, 95}}, {3, 8, {1, 2, 3, 4, 5, 6, 7, 200}},
                        {2, 2, {33, 34, 35}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "race type " << k.race_type << ", " << k.cars << " cars");
    guest_w32(kRaceType, k.race_type);
    guest_w32(kCarsInRace, k.cars);
    for (uint32_t i = 0; i < 8; ++i) guest_w8(kCarColourBytes + i, i < k.colours.size() ? k.colours[i] : 0);
    // 7 is neither of the two legal values, so an entry the set-up fails to write shows up in the
    // comparison.
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kUsableEntries + i, 7);
    run(kHudRaceStartSetup);
    std::vector<uint8_t> want(256, 1);
    want[255] = 0;
    // Entry 95 is held back in race types 0 and 1 only.
    if (k.race_type <= 1) want[95] = 0;
    want[71] = 0;
    for (uint32_t e = 250; e <= 255; ++e) want[e] = 0;
    for (uint32_t i = 0; i < k.cars && i < k.colours.size(); ++i) {
      if (k.colours[i] != 0) want[k.colours[i]] = 0;
    }
    EXPECT_EQ(usable_at_cube, want);
  }
}

TEST_F(HudSetupStartTest, TheSetUpRunsInOrderWithTheCarModelsShadeColour) {
  guest_w32(kCar + car::kCarModel, 2);
  // For model 2 the three parts lie at bytes 40, 44 and 48, which fits rows of 20 bytes counted
  // from model 0.
  guest_w32(kHudShadeColours + 40, 200);
  guest_w32(kHudShadeColours + 44, 100);
  guest_w32(kHudShadeColours + 48, 50);
  // The requests, the cube pointer and the clip's top and left start non-zero, so the zeros
  // expected below must have been written by the set-up.
  guest_w32(kHudFullRedrawRequest, 1);
  guest_w32(kHudStripRedrawRequest, 1);
  guest_w32(kInverseCubePointer, 0x1234);
  guest_w32(kLineWalkState + kLwClipTop, 77);
  guest_w32(kLineWalkState + kLwClipLeft, 77);
  run(kHudRaceStartSetup);

  // The palette is read twice: first into the working copy that the shade table takes, and last,
  // after the filter, into the saved copy.
  EXPECT_EQ(order, (std::vector<std::string>{"get", "cube", "shade", "remap", "filter", "get"}));
  EXPECT_EQ(get_->calls[0].stack[0], 0u);
  EXPECT_EQ(get_->calls[0].stack[1], 256u);
  EXPECT_EQ(get_->calls[0].stack[2], kFePaletteCopy);
  EXPECT_EQ(get_->calls[1].stack[2], kHudPaletteSaved);
  EXPECT_EQ(guest_r8(kHudPaletteSaved), 1u);  // the second read, not a copy of the first
  // The colour parts travel in eax, edx and ebx, with the palette copy in ecx.
  const GuestCpuState& s = shade_->calls[0].regs;
  EXPECT_EQ(s.eax, 200u);
  EXPECT_EQ(s.edx, 100u);
  EXPECT_EQ(s.ebx, 50u);
  EXPECT_EQ(s.ecx, kFePaletteCopy);
  EXPECT_EQ(guest_r32(kHudShadeTable), 0x3A00000u);
  // The clip is in 16.16 fixed point: 640 becomes 640 x 65536 = 41943040.
  EXPECT_EQ(guest_r32(kLineWalkState + kLwClipRight), 640u << 16);
  EXPECT_EQ(guest_r32(kLineWalkState + kLwClipBottom), 480u << 16);
  EXPECT_EQ(guest_r32(kLineWalkState + kLwClipTop), 0u);
  EXPECT_EQ(guest_r32(kLineWalkState + kLwClipLeft), 0u);
  EXPECT_EQ(remap_->calls[0].regs.eax, 0x3B00000u);
  EXPECT_EQ(remap_->calls[0].regs.edx, 0x3B00010u);
  EXPECT_EQ(remap_->calls[0].regs.ebx, 0u);
  EXPECT_EQ(filter_->calls[0].regs.eax, 0u);
  EXPECT_EQ(filter_->calls[0].regs.edx, 256u);
  EXPECT_EQ(filter_->calls[0].regs.ebx, 0x3B00010u);
  EXPECT_EQ(guest_r32(kHudStripRedrawRequest), 0u);
}

TEST_F(HudSetupStartTest, ThePalettePieceIsTheFirst48EntriesOfTheHudPalette) {
  FakeRoutine& add = contract_fake(kFePaletteListAddContract, fe_palette_list_add_answer);
  run(kHudAddPalettePiece);
  // An assertion, not an expectation, because the lines below index the first call.
  ASSERT_EQ(add.calls.size(), 1u);
  EXPECT_EQ(add.calls[0].regs.eax, 0u);
  EXPECT_EQ(add.calls[0].regs.edx, 48u);
  EXPECT_EQ(add.calls[0].regs.ebx, 0x3B00010u);
}

TEST_F(HudSetupStartTest, ThePicturesGoToTheScreenOrThroughTheOverlayBitmap) {
  struct Case {
    uint32_t routine;
    uint32_t overlay;
    std::vector<std::string> calls;
  };
  // With the overlay on, the picture is drawn into the bitmap first, and the bitmap's own shape is
  // then placed on the back buffer and presented. The wait picture also fills its background
  // before it is placed.
  const Case cases[] = {
      {kHudDrawPausePicture, 0, {"screen", "placed 5", "end"}},
      {kHudDrawPausePicture, 1, {"begin 3c00000", "placed 5", "back", "placed 3c10000", "present"}},
      {kHudDrawWaitPicture, 0, {"screen", "rgb ff000000", "fill 2a", "placed 7", "end"}},
      {kHudDrawWaitPicture, 1, {"begin 3c00000", "rgb ff000000", "fill 2a", "placed 7", "back", "placed 3c10000", "present"}},
  };
  std::vector<std::string> seen;
  auto rec = [&](const std::string& what, bool with_arg) {
    return [&seen, what, with_arg](GuestCpuState& c) {
      char buf[16] = {};
      // Arguments are noted in hex, so 42 reads as 2a. A space, eight digits and the terminator
      // need 10 of the 16 bytes.
      if (with_arg) std::snprintf(buf, sizeof buf, " %x", arg<0>(c));
      seen.push_back(what + buf);
      // The pixel answered here must come back as the fill's argument, which shows that the
      // converted colour is used and not the raw ff000000.
      if (what == "rgb") c.eax = 42;
    };
  };
  contract_fake(kGfxBeginContract, rec("begin", true));
  contract_fake(kGfxBeginScreenContract, rec("screen", false));
  contract_fake(kGfxBeginBackContract, rec("back", false));
  contract_fake(kGfxEndContract, rec("end", false));
  contract_fake(kGfxPresentContract, rec("present", false));
  contract_fake(kGfxRgbToPixelContract, rec("rgb", true));
  listed_fake(kRasterFillRect);
  contract_fake(kRasterFillClipRectContract, [rec](GuestCpuState& c) {
    rec("fill", true)(c);
    raster_fill_clip_rect_answer(c);
  });
  contract_fake(kShapeDrawPlacedContract, rec("placed", true));
  guest_w32(kMiscPausePicture, 5);
  guest_w32(kMiscWaitPicture, 7);
  guest_w32(kRaceOverlayBitmap, 0x3C00000);
  // The word 44 bytes into the overlay bitmap is the shape that gets placed after the switch to
  // the back buffer.
  guest_w32(0x3C00000 + 44, 0x3C10000);
  for (const Case& k : cases) {
    seen.clear();
    guest_w32(kRaceLowResolution, k.overlay);
    run(k.routine);
    EXPECT_EQ(seen, k.calls) << std::hex << k.routine << " " << k.overlay;
  }
}

}  // namespace
