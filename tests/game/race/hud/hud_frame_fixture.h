#pragma once
// Fixture for the per-frame HUD, the dashboard and the inset: the routines of the component
// registered, every routine they call but shape_find replaced by a fake that writes one line into
// a call log (its name and the arguments that matter); another component's routine is stood in for
// through its listed contract, answering as the routine does. The misc bank is a stand-in shape
// archive that the real shape_find reads, and the bitmaps are stand-ins.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_frame_neighbours.h"
#include "game/scene/scene_camera.h"
#include "game/scene/scene_view.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/race_vcr_panel_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/stand_in_shapes.h"

namespace hud_frame_test {

constexpr uint32_t kCaller = 0x401234;
constexpr uint32_t kCar = 0x05000000;        // the car the HUD is drawn for
constexpr uint32_t kLocalCar = 0x05001000;   // the local player's car when another is watched
constexpr uint32_t kSpecA = 0x05010000, kSpecB = 0x05010400;
constexpr uint32_t kShapes = 0x06000000;     // stand-in shapes, 0x40 apart
constexpr uint32_t kBitmaps = 0x06200000;    // stand-in bitmaps, 0x100 apart, their image at +0x80
constexpr uint32_t kViewDesc = 0x06300000, kViewRect = 0x06300100;
constexpr uint32_t kCamera = 0x06300200;     // the current camera, its primary view kViewDesc
constexpr uint32_t kMousePoll = 0x4A0F20;    // the mouse's poll routine in its slot

inline std::string num(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

}  // namespace hud_frame_test

class HudFrameFixture : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(race_hud_frame_routines, race_hud_frame_routine_count);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);  // shape_find; the drawers are faked below
    using namespace hud_frame_test;
    // Bitmaps.
    const std::pair<uint32_t, const char*> bitmaps[] = {{kRaceViewBitmap, "scene"},        {kRoadPanelBitmap2, "inset"},
                                                        {kRaceOverlayBitmap, "overlay"},   {kRoadPanelBitmap1, "dashinset"}};
    uint32_t b = kBitmaps;
    for (const auto& [word, name] : bitmaps) {
      guest_w32(word, b);
      guest_w32(b + kBmpImage, b + 0x80);
      names_[b] = name;
      names_[b + 0x80] = std::string(name) + ".image";
      b += 0x100;
    }
    // Shapes of the misc bank by their name's address.
    const std::pair<uint32_t, const char*> shapes[] = {
        {kHudLeftDialName, "frame"},       {kHudTileName, "tile"},
        {kHudBorderTopName, "top"},         {kHudBorderLeftName, "left"},
        {kHudBorderBottomName, "bottom"},   {kHudBorderRightName, "right"},
        {kHudCornerBottomRightName, "br"},  {kHudCornerTopLeftName, "tl"},
        {kHudCornerTopRightName, "tr"},     {kHudCornerBottomLeftName, "bl"},
        {kHudInsetBackgroundName, "insetbg"}, {kHudInsetDotName, "dot"},
        {kHudInsetDownLabelName, "downlabel"}, {kHudInsetUpLabelName, "uplabel"},
        {0x4AD000, "tileA0"}, {0x4AD008, "tileB0"}, {0x4AD010, "tileA1"}, {0x4AD018, "tileB1"},
        {0x4AD020, "tileA2"}, {0x4AD028, "tileB2"}, {0x4AD030, "tileA3"}, {0x4AD038, "tileB3"},
        {0x4AD040, "tileA4"}, {0x4AD048, "tileB4"}, {0x4AD050, "tileA5"}, {0x4AD058, "tileB5"}};
    std::vector<uint32_t> name_addresses;
    for (const auto& [name_address, name] : shapes) name_addresses.push_back(name_address);
    misc_shapes_.write(kMiscBankArchive, name_addresses);
    for (const auto& [name_address, name] : shapes) {
      misc_[name_address] = misc_shapes_.shape_of(name_address);
      names_[misc_[name_address]] = name;
    }
    for (uint32_t k = 0; k < 12; ++k) guest_w32(kHudTileNameTable + 4 * k, 0x4AD000 + 8 * k);
    // Named pictures held in words.
    const std::pair<uint32_t, const char*> held[] = {{kMiscRevDial, "dial"},       {kMiscTimeHeldNotice, "held"},
                                                     {kMiscSecondNotice, "extra"}, {kHudDashImage, "dash"},
                                                     {kHudLeftDial, "tacho"},      {kHudRightDial, "speedo"}};
    for (const auto& [word, name] : held) guest_w32(word, new_shape(name));
    const char* sets[] = {"wheelA", "wheelB", "handA1", "handA2", "handB1", "handB2"};
    const uint32_t set_words[] = {kHudWheelFramesA, kHudWheelFramesB, kHudHandFramesA1,
                                  kHudHandFramesA2, kHudHandFramesB1, kHudHandFramesB2};
    for (uint32_t s = 0; s < 6; ++s)
      for (uint32_t k = 0; k < kHudSteerLevels; ++k) guest_w32(set_words[s] + 4 * k, new_shape(sets[s] + std::to_string(k)));
    for (uint32_t k = 0; k <= 10; ++k) guest_w32(kHudSpeedDigitShapes + 4 * k, new_shape(k == 10 ? "sblank" : "s" + std::to_string(k)));
    const char* radar[] = {"lit", "unlit", "blinkbase", "base"};
    for (uint32_t k = 0; k < 4; ++k) guest_w32(kHudRadarShapes + 4 * k, new_shape(radar[k]));
    guest_w32(kMiscShapeBank, kMiscBankArchive);
    guest_w32(kHudShadeTable, 0x05E00000);
    names_[0x05E00000] = "shade";

    // The fakes: one log line each.
    auto at = [this](GuestCpuState& c) { return name(arg<0>(c)) + "@" + hud_frame_test::num(arg<1>(c)) + "," + hud_frame_test::num(arg<2>(c)); };
    auto own = [this](GuestCpuState& c) { return name(arg<0>(c)); };
    for (auto [a, n] : std::initializer_list<std::pair<uint32_t, const char*>>{
             {kShapeDraw, "draw"}, {kShapeDrawCopy, "draw2"}, {kShapeDrawKeyed, "keyed"}, {kShapeDrawKeyedAt, "keyed_at"},
             {kShapeDrawCentred, "centred"}, {kShapeDrawAndPlace, "draw_place"}})
      rec(a, n, at);
    for (auto [a, n] : std::initializer_list<std::pair<uint32_t, const char*>>{
             {kShapeDrawPlaced, "placed"}, {kShapeDrawPlacedCopy, "placed2"}, {kShapeDrawKeyedPlaced, "keyed_placed"},
             {kShapeDrawKeyedPlacedCopy, "keyed_placed2"}, {kGfxBegin, "begin"}})
      rec(a, n, own);
    rec(kGfxSetClip, "clip", [](GuestCpuState& c) { return words(c, 4); });
    rec(kRasterFillClipRect, "fill", [](GuestCpuState& c) { return words(c, 1); });
    rec(kRasterDrawRunList, "runs", [this](GuestCpuState& c) { return name(arg<0>(c)) + "," + hud_frame_test::num(arg<1>(c)); });
    // The HUD's lines reach its clip rectangles: the line routine answers 0 (drawn).
    rec(kRasterDrawLine, "line", [](GuestCpuState& c) {
      const std::string s = words(c, 5);
      raster_draw_line_drawn_answer(c);
      return s;
    }).stack_words = 5;
    rec(kRasterDrawLineWalk, "walk", [this](GuestCpuState& c) {
      return words(c, 4) + "," + name(arg<4>(c)) + "," + hud_frame_test::num(arg<5>(c)) + "," + hud_frame_test::num(arg<6>(c));
    }).stack_words = 7;
    rec(kRasterFillRect, "rect", [](GuestCpuState& c) { return words(c, 5); }).stack_words = 5;
    rec(kRasterDrawRectOutline, "outline", [](GuestCpuState& c) { return words(c, 5); }).stack_words = 5;
    rec(kRasterFillPolygonArgs, "poly", [](GuestCpuState& c) { return words(c, 2 + 2 * arg<1>(c)); }).stack_words = 8;
    rec(kRasterShadePolygonArgs, "shade", [](GuestCpuState& c) { return words(c, 1 + 2 * arg<0>(c)); }).stack_words = 9;
    rec(kFxAtan2_10, "atan", [](GuestCpuState& c) {
      const std::string s = words(c, 2);
      fx_atan2_10bit_answer(c);
      return s;
    });
    for (auto [a, n] : std::initializer_list<std::pair<uint32_t, const char*>>{
             {kGfxBeginScreen, "begin_screen"}, {kGfxBeginBack, "begin_back"}, {kGfxEnd, "end"}, {kGfxPresent, "present"},
             {kFeClearScreens, "clear_screens"},
             {kHudHandleKeys, "keys"}, {kHudSetStripClip, "strip_clip"}, {kHudDrawStatusStrip, "strip"},
             {kHudReset, "reset"}, {kHudDrawStartLights, "lights"}, {kHudDrawTestReadouts, "test_readouts"}})
      rec(a, n);
    // The replay's panel with nothing on it to draw: the race cursor erased and drawn again around
    // the mouse's poll (the poll routine the fixture's own, in the mouse's slot).
    rec(kReplayPanelUpdate, "panel", [](GuestCpuState& c) {
      replay_panel_update_answer(c);
      return std::string();
    });
    contract_fake(kFeCursorEraseRaceContract);
    contract_fake(kFeCursorDrawRaceContract, fe_cursor_draw_race_answer);
    guest_w32(kMouseSlotPoll, hud_frame_test::kMousePoll);
    fake_routine(hud_frame_test::kMousePoll);
    rec(kHudReload, "reload", [](GuestCpuState& c) {
      return "hold" + std::to_string(guest_r32(kTimerHold)) + ",ecx" + hud_frame_test::num(c.ecx) + ",edx" + hud_frame_test::num(c.edx);
    });
    rec(kHudShowStopNotice, "notice", [this](GuestCpuState& c) { return name(c.eax) + ",edx" + hud_frame_test::num(c.edx); });
    rec(kRandBelow, "rand", [this](GuestCpuState& c) {
      const std::string s = hud_frame_test::num(c.eax);
      rand_below_draw_answer(c, rand_answer);
      return s;
    });
    // The view's layout index unset: reapplying it applies nothing.
    rec(kViewReapplyLayout, "reapply", [](GuestCpuState& c) {
      view_reapply_layout_answer(c);
      return std::string();
    });
    // The mirror hidden (no mirror bitmap made): it draws nothing.
    rec(kViewDrawMirror, "mirror", [](GuestCpuState& c) {
      const std::string s = hud_frame_test::num(c.eax) + "," + hud_frame_test::num(c.edx);
      view_draw_mirror_answer(c);
      return s;
    });
    rec(kViewClipRect, "view_clip", [](GuestCpuState& c) {
      return hud_frame_test::num(c.eax) + "," + hud_frame_test::num(c.edx) + "," + hud_frame_test::num(c.ebx) + "," +
             hud_frame_test::num(c.ecx);
    });
    rec(kHudDrawGearLever, "gear_lever", [this](GuestCpuState& c) { return name(c.eax); });
    // Readouts: their register arguments and stack words.
    auto regs4 = [this](GuestCpuState& c) {
      return name(c.eax) + "," + hud_frame_test::num(c.edx) + "," + hud_frame_test::num(c.ebx) + "," + hud_frame_test::num(c.ecx);
    };
    rec(kHudDrawSpeed, "speed", regs4);
    rec(kHudDrawGear, "gear", [this](GuestCpuState& c) { return name(c.eax) + "," + hud_frame_test::num(c.edx) + "," + hud_frame_test::num(c.ebx); });
    rec(kHudDrawPosition, "position", [](GuestCpuState& c) {
      return hud_frame_test::num(c.eax) + "," + hud_frame_test::num(c.edx) + "," + hud_frame_test::num(c.ebx);
    });
    rec(kHudDrawRaceTime, "race_time", [regs4](GuestCpuState& c) { return regs4(c) + "," + words(c, 1); });
    rec(kHudDrawDistanceToGo, "distance", [regs4](GuestCpuState& c) { return regs4(c) + "," + words(c, 1); });
    rec(kHudDrawLap, "lap", [regs4](GuestCpuState& c) { return regs4(c) + "," + words(c, 2); });
    rec(kHudDrawGap, "gap", regs4);
    names_[hud_frame_test::kCar] = "car";
    names_[hud_frame_test::kLocalCar] = "local";

    guest_w32(kRaceScreenWidth, 640);
    guest_w32(kRaceScreenHeight, 480);
    guest_w32(kRaceHighResolution, 1);
    guest_w32(kCarTable, hud_frame_test::kCar);
    guest_w32(hud_frame_test::kCar + car::kSpec, hud_frame_test::kSpecA);
    guest_w32(hud_frame_test::kLocalCar + car::kSpec, hud_frame_test::kSpecB);
    guest_w32(kCurrentViewDescriptor, hud_frame_test::kViewDesc);
    guest_w32(hud_frame_test::kViewDesc + kVdLayoutPtr, hud_frame_test::kViewRect);
    guest_w32(hud_frame_test::kViewDesc + kVdLayout, 0xFFFFFFFFu);
    guest_w32(kCurrentCamera, hud_frame_test::kCamera);
    guest_w32(hud_frame_test::kCamera + kCamPrimaryView, hud_frame_test::kViewDesc);
  }

  // A fake at `address` that logs "name" or "name:detail" (detail "-" logs nothing): through the
  // routine's listed contract for another component's routine, raw for the component's own.
  FakeRoutine& rec(uint32_t address, const std::string& what,
                   std::function<std::string(GuestCpuState&)> detail = nullptr) {
    return listed_fake(address, [this, what, detail](GuestCpuState& c) {
      const std::string d = detail ? detail(c) : "";
      if (d == "-") return;
      log.push_back(d.empty() ? what : what + ":" + d);
    });
  }
  static std::string words(GuestCpuState& c, uint32_t n) {
    std::string s;
    for (uint32_t i = 0; i < n; ++i) s += (i ? "," : "") + hud_frame_test::num(guest_r32(c.esp + 4 + 4 * i));
    return s;
  }
  uint32_t new_shape(const std::string& n) {
    const uint32_t a = hud_frame_test::kShapes + 0x40 * next_shape_++;
    names_[a] = n;
    return a;
  }
  uint32_t misc(uint32_t name_address) { return misc_[name_address]; }
  std::string name(uint32_t a) const {
    const auto it = names_.find(a);
    return it == names_.end() ? hud_frame_test::num(a) : it->second;
  }
  // Calls a routine with register arguments; checks that it keeps every register but eax.
  uint32_t reg_call(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    GuestCpuState& c = *guest_running;
    c.eax = eax, c.edx = edx, c.ebx = ebx, c.ecx = ecx;
    c.esi = 0x51515151, c.edi = 1, c.ebp = 0x3B3B3B3B;
    const uint32_t esp = c.esp;
    call(c, address, hud_frame_test::kCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 1u);
    EXPECT_EQ(c.ebp, 0x3B3B3B3Bu);
    EXPECT_EQ(c.edx, edx);
    EXPECT_EQ(c.ebx, ebx);
    EXPECT_EQ(c.ecx, ecx);
    return c.eax;
  }
  std::vector<std::string> take() { return std::exchange(log, {}); }
  // Replaces one of the component's own routines by a logging fake, to see a caller alone.
  void fake_own(uint32_t address, const std::string& what) {
    rec(address, what, [this](GuestCpuState& c) { return names_.count(c.eax) ? name(c.eax) : hud_frame_test::num(c.eax); });
  }

  std::vector<std::string> log;
  uint32_t rand_answer = 0;  // the draw rand_below gives (one it can give for the count asked)

 private:
  std::map<uint32_t, std::string> names_;
  static constexpr uint32_t kMiscBankArchive = 0x05F00000;
  std::map<uint32_t, uint32_t> misc_;
  StandInShapes misc_shapes_;
  uint32_t next_shape_ = 0;
};

// Joins log lines for readable failures.
inline std::string hud_frame_join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}
