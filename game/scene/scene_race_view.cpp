// The race view: the race screen's size, and at race start the frame and road display bitmaps,
// the track file and its art, the main camera anchored to the viewed car, the view descriptors,
// the draw depth and view set of the race's display settings; at race end the bitmaps freed and
// the track closed.
#include "game/call_sites.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_race_internal.h"
#include "game/scene/scene_race_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"


namespace {

constexpr uint32_t kViewPaletteBytes = 768;
constexpr int32_t kViewDrawDepths[3] = {60, 18, 13};  // by the draw depth setting 0..2

struct ViewPanelSize {
  uint32_t width, height;
};
constexpr ViewPanelSize kViewPanels[2][2] = {{{57, 52}, {58, 54}}, {{113, 140}, {116, 142}}};

uint32_t view_bitmap(GuestCpuState& c, uint32_t width, uint32_t height) {
  return call_args(c, kBmpCreate, kViewCreate, {width, height, 0});
}

// Black palette, display buffers cleared.
void view_black_screens(GuestCpuState& c, uint32_t palette) {
  call(c, kGfxVblankWait, kViewCreate);
  call_args(c, kPalSetEntries6bit, kViewCreate, {0, 256, palette});
  call_args(c, kGfxClearScreens, kViewCreate, {0});
}

void view_free_bitmap(GuestCpuState& c, uint32_t word) {
  const uint32_t bitmap = guest_r32(word);
  if (bitmap == 0) return;
  call_args(c, kMemFree, kViewTeardownRace, {bitmap});
  guest_w32(word, 0);
}

}  // namespace

void view_set_screen_size(GuestCpuState& c) {
  const uint32_t large = c.eax;
  guest_w32(kLayoutSet, large);
  const uint32_t width = large != 0 ? 640 : 320, height = large != 0 ? 480 : 200;
  guest_w32(kRaceScreenWidth, width);
  guest_w32(kRaceScreenHeight, height);
  guest_w32(kRaceScreenWidthCopy, width);
  guest_w32(kRaceScreenHeightCopy, height);
  guest_w32(kViewBackdropWords, 0);
  guest_w32(kViewBackdropWords + 4, 0);
  guest_w32(kViewCameraModeRequest, c.ecx);
  guest_w32(kViewKeptEdx, c.edx);
  guest_w32(kViewKeptEbx, c.ebx);
  guest_w32(kViewKeptStack, arg<0>(c));
  guest_w32(kViewSavedSubstituteMode, guest_r32(kMainCamera + kCamSubstituteMode));
  ret(c, 4);
}

void view_create(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  constexpr uint32_t self = kViewCreate;
  guest_w32(kViewFirstFrame, 1);
  guest_w32(kMirrorShown, 0);
  guest_w32(kCurrentCamera, kMainCamera);
  guest_w32(kHudInsetShown, 1);
  const uint32_t width = guest_r32(kRaceScreenWidth), height = guest_r32(kRaceScreenHeight);
  const bool large = guest_r32(kRaceHighResolution) != 0;
  // 2. The small screen: its display mode between two black screens.
  if (!large) {
    GuestFrame frame(c, kViewPaletteBytes);
    const uint32_t palette = frame.at(0);
    scene_race::race_call(c, kFePaletteClear, self, palette);
    view_black_screens(c, palette);
    call_args(c, kDispSetMode, self, {width, height, 8});
    view_black_screens(c, palette);
  }
  // 3-5. The frame bitmap, the road display panels and the full-screen HUD bitmap.
  // The widescreen hook widens the bitmap of this call only.
  guest_w32(kRaceViewBitmap, call_args(c, kBmpCreate, kSiteRaceFrameBitmap, {width, height, 0}));
  guest_w32(kHudInsetBackgroundReady, 0);
  const ViewPanelSize* panels = kViewPanels[large ? 1 : 0];
  guest_w32(kRoadPanelBitmap1, view_bitmap(c, panels[0].width, panels[0].height));
  guest_w32(kRoadPanelBitmap2, view_bitmap(c, panels[1].width, panels[1].height));
  if (guest_r32(kRaceLowResolution) != 0) guest_w32(kRaceOverlayBitmap, view_bitmap(c, width, height));
  // 6, 7. The track and its art.
  scene_race::race_call(c, kOpenTrack, self, kTrackName);
  call(c, kTrackLoadArt, self);
  // 8, 9. The main camera on the viewed car (its index is the word at kLocalPlayerIndex).
  const uint32_t car = guest_r32(kCarTable + 4 * guest_r32(kLocalPlayerIndex));
  scene_race::race_call(c, kCamSetPlacement, self, kMainCamera, car, 0);
  const int32_t request = static_cast<int32_t>(guest_r32(kViewCameraModeRequest));
  if (request != 0 && request < kCameraModeRequestLimit)
    guest_w32(kMainCamera + kCamSubstituteMode, guest_r32(kViewSavedSubstituteMode));
  // 10. The view descriptors and the main camera's views.
  call(c, kViewSetupAll, self);
  guest_w32(kTsMirrorDrawn, kMirrorDrawDepth);
  call(c, kCamResetMainView, self);
  // 11. No target rate, no automatic depth, the visibility tool off.
  scene_race::race_call(c, kTrackSetTargetRate, self, 0);
  scene_race::race_call(c, kTrackSetAutoDepth, self, 0);
  guest_w32(kVisSingleSweep, 1);
  guest_w32(kVisRunMode, 0);
  guest_w32(kVisPassFlag, 0);
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kPolyRoutineTable + 4 * i, kPolygonRoutinesNormal[i]);
  // 12, 13. The draw depth and the view-set-3 flag of the settings.
  const uint8_t depth = guest_r8(kRaceDetailByte);
  if (depth <= 2) guest_w32(kDrawDepthRequest, static_cast<uint32_t>(kViewDrawDepths[depth]));
  const uint8_t view_set = guest_r8(kRaceViewSetByte);
  if (view_set == 3) guest_w8(kViewSetThree, 1);
  // 14. The view layouts.
  scene_race::race_call(c, kViewSetupLayouts, self, guest_r8(kRaceLayoutByte), view_set);
  ret(c);
}

void view_setup_race(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  scene_race::race_call(c, kViewCreate, kViewSetupRace, c.eax, 1, 0, c.ecx);
  c.eax = 1;
  ret(c);
}

void view_setup(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  scene_race::race_call(c, kViewCreate, kViewSetup, c.eax, 1, 0, c.ecx);
  ret(c);
}

void view_teardown_race(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kViewTeardownRace;
  for (uint32_t word : {kMirrorBitmap, kRaceViewBitmap, kRoadPanelBitmap1, kRoadPanelBitmap2}) view_free_bitmap(c, word);
  if (guest_r32(kRaceLowResolution) != 0) view_free_bitmap(c, kRaceOverlayBitmap);
  call(c, kRaceFreeSceneBlock, self);
  call(c, kTrackClose, self);
  ret(c);
}

void view_copy_frame_to_screen(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kViewCopyFrameToScreen;
  const bool whole = c.ebx != 0;
  call(c, kGfxBeginScreen, self);
  if (whole) {
    scene_race::race_call(c, kViewClipRect, self, 0, 0, guest_r32(kRaceScreenWidth), guest_r32(kRaceScreenHeight));
  } else {
    const uint32_t layout = guest_r32(guest_r32(kCurrentViewDescriptor) + kVdLayoutPtr);
    const int32_t x = guest_rs32(layout + 36), y = guest_rs32(layout + 40);
    const int32_t w = guest_rs32(layout + 44), h = guest_rs32(layout + 48);
    call_args(c, kGfxSetClip, self,
              {static_cast<uint32_t>(x), static_cast<uint32_t>(x + w), static_cast<uint32_t>(y), static_cast<uint32_t>(y + h)});
  }
  const uint32_t frame = guest_r32(kRaceViewBitmap);
  call_args(c, kShapeDraw, self, {guest_r32(frame + 44), 0, 0});
  ret(c);
}
