// One race frame: the camera brought up to date when the race steps did not, the streamed track
// kept around the camera with its draw depth (set, or following the measured frame rate), the
// rear-view mirror drawn into its own bitmap, then the sky, the track with its objects and cars
// and the road display into the frame bitmap, the dashboard or the HUD overlay, the full-screen
// HUD, and the frame-time measures. The service tick runs between the stages.
#include "game/call_sites.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_race_internal.h"
#include "game/scene/scene_race_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"


namespace {

constexpr uint32_t kFrameSelf = kDrawRaceFrame;

void frame_service_tick(GuestCpuState& c) { call_args(c, kTickService, kFrameSelf, {0}); }

uint32_t frame_camera() { return guest_r32(kCurrentCamera); }

// The clip rectangle of the current view descriptor's window: left, right, top, bottom.
struct FrameWindowClip {
  uint32_t left, right, top, bottom;
};
FrameWindowClip frame_window_clip() {
  const uint32_t window = guest_r32(guest_r32(kCurrentViewDescriptor) + kVdWindowPtr);
  const int32_t x = guest_rs32(window + kVwLeft), y = guest_rs32(window + kVwTop);
  const int32_t w = guest_rs32(window + kVwDrawnWidth), h = guest_rs32(window + kVwDrawnHeight);
  return {static_cast<uint32_t>(x), static_cast<uint32_t>(x + w), static_cast<uint32_t>(y), static_cast<uint32_t>(y + h)};
}

uint32_t frame_layout_index() {
  return guest_r32(guest_r32(frame_camera() + kCamMainView) + kVdLayout);
}

}  // namespace

void scene_draw_frame_entry(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kSceneDrawFrameEntry;
  const uint32_t count = guest_r32(kWndRedrawCounter);
  if (count != guest_r32(kFrameDisplayCount)) {
    call(c, kHudRequestFullRedraw, self);
    guest_w32(kVcrRedrawRequest, 1);
    guest_w32(kOverlayRedraw, 1);
    guest_w32(kFrameDisplayCount, count);
  }
  call(c, kDrawRaceFrame, self);
  ret(c);
}

void draw_race_frame(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  constexpr uint32_t self = kFrameSelf;
  // 1. The camera, and the first frame after set-up.
  if (guest_r32(kWorldUpdateHold) != 0 || guest_r32(kViewFirstFrame) != 0) {
    scene_race::race_call(c, kCamUpdate, self, frame_camera());
    if (guest_r32(kViewFirstFrame) != 0) {
      guest_w32(kViewFirstFrame, 0);
      guest_w32(kViewChangedFlag, 1);
      call(c, kViewMirrorCreate, self);
      if (guest_r32(kLinkedPlay) == 1 && guest_r32(rs(kRsReplayMode)) == 0) {
        guest_w32(kTimerHold, 1);
        guest_w32(kPacingStop, 1);
        scene_race::race_call(c, kLinkStartWait, self, 0xFFFFFFFFu);
        if (scene_race::race_call(c, kLinkWaitAllPlayers, self, 8) == 0) guest_w16(kLinkAbort, 1);
        guest_w32(kTimerHold, 0);
        guest_w32(kPacingStop, 0);
      }
    }
  }
  // 2. The streaming's pending request and the pending draw depth.
  call(c, kCamApplyPendingPlacement, self);
  const int32_t pending = guest_rs32(kDrawDepthRequest);
  if (pending != -1) {
    guest_w32(kTsDrawn, static_cast<uint32_t>(pending));
    call(c, kTrackResetCachedChunks, self);
    guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  }
  // 3. The draw depth following the measured frame rate.
  if (guest_r32(kAutoDepth) != 0) {
    const int32_t d = guest_rs32(kMeasuredFrameRate) - guest_rs32(kTargetFrameRate);
    const int32_t step = d >= 2 ? 1 : d <= -2 ? -1 : 0;
    if (step != 0) {
      int32_t depth = guest_rs32(kTsDrawn) + step;
      depth = depth < kAutoDepthMin ? kAutoDepthMin : depth > kAutoDepthMax ? kAutoDepthMax : depth;
      guest_w32(kDrawDepthRequest, static_cast<uint32_t>(depth));
    }
  }
  // 4, 5. The chunk window; the main view.
  scene_race::race_call(c, kTrackUpdateForCamera, self, frame_camera());
  scene_race::race_call(c, kViewActivate, self, frame_camera(), 0);
  frame_service_tick(c);
  // 6. The frame bitmap.
  call_args(c, kGfxBegin, self, {guest_r32(kRaceViewBitmap)});
  // 7. View changes: restored with the current view set, shown with view set 0.
  if (guest_r32(kFrameLayoutRestore) != 0) {
    const uint32_t flag = guest_r32(kViewChangedFlag);
    scene_race::race_call(c, kViewApplyLayoutCurrent, self, frame_layout_index(), guest_r32(kViewSet));
    guest_w32(kViewChangedFlag, flag);
    guest_w32(kFrameLayoutRestore, 0);
  }
  if (guest_r32(kViewChangedFlag) != 0) {
    scene_race::race_call(c, kViewApplyLayoutCurrent, self, frame_layout_index(), 0);
    call(c, kHudDrawCentredShapes, self);
    guest_w32(kFrameLayoutRestore, 1);
  }
  // 8, 9. The view matrix, the view-space points, the tyre-mark nodes and car tables.
  frame_service_tick(c);
  call(c, kCamBuildViewMatrices, self);
  call(c, kTrackPrepareViewPoints, self);
  frame_service_tick(c);
  scene_race::race_call(c, kSceneBuildMarkNodes, self, guest_r32(frame_camera() + kCamNode));
  scene_race::race_call(c, kSceneBuildCarTables, self, guest_r32(frame_camera() + kCamNode));
  frame_service_tick(c);
  // 10. The mirror, on alternate frames when the detail setting asks.
  if (guest_r32(frame_camera() + kCamMirrorWord) == 0) {
    guest_w32(kMirrorShown, 0);
  } else {
    const uint32_t state = guest_r32(kMirrorShown) | 1;
    guest_w32(kMirrorShown, state);
    if (state == 1 && guest_rs32(kHudMirrorAllowed) <= 1) {
      scene_race::race_call(c, kViewActivate, self, frame_camera(), 1);
      call(c, kViewMirrorPreparePoints, self);
      call_args(c, kGfxBegin, self, {guest_r32(kMirrorBitmap)});
      call(c, kViewMirrorDrawBackdrop, self);
      scene_race::race_call(c, kViewMirrorWalkChunks, self, guest_r32(kTsMirrorDrawn));
      call_args(c, kShapeMirror, self, {guest_r32(guest_r32(kMirrorBitmap) + 44)});
      scene_race::race_call(c, kViewActivate, self, frame_camera(), 0);
    }
    if (guest_r8(kRaceOptionByte787) != 0) guest_w32(kMirrorShown, guest_r32(kMirrorShown) ^ 2);
  }
  // 11. The chunk bookkeeping of the frame.
  scene_race::race_call(c, kTrackObjectsBeginFrame, self, frame_camera());
  frame_service_tick(c);
  // 12-16. Sky, track, road display into the frame bitmap, clipped to the view's window.
  call_args(c, kGfxBegin, self, {guest_r32(kRaceViewBitmap)});
  // The widescreen hook widens the view for this call only.
  const FrameWindowClip view = frame_window_clip();
  call_args(c, kGfxSetClip, kSiteRaceFrameClip, {view.left, view.right, view.top, view.bottom});
  scene_race::race_call(c, kSceneDrawBackdropFrame, self, frame_camera());
  if (guest_r32(kVisPassFlag) != 0) call_args(c, kRasterFillClipRect, self, {255});
  scene_race::race_call(c, kWalkChunkRing, self, guest_r32(kTsDrawn), guest_r32(frame_camera() + kCamNode));
  call(c, kHudDrawRoadDisplay, self);
  // 17. The debug readout: the camera's node and mode.
  if (guest_r32(kAltMByte) != 0) {
    call(c, kGfxBeginBack, self);
    call_args(c, kFontSetColours, self, {guest_r32(kRaceTextColour), 0});
    const uint32_t mode = guest_r32(frame_camera());
    call_args(c, kFontPrintfAt, self,
              {0, guest_r32(kRaceScreenHeight) - 16, kDebugReadoutFormat, guest_r32(frame_camera() + kCamNode), 'A' + mode});
  }
  // 18. The view-set-3 flag.
  if (guest_r32(kViewChangedFlag) != 0 && guest_r8(kRaceViewSetByte) == 3) guest_w8(kViewSetThree, 1);
  // 19. The dashboard in the in-car view, else the HUD overlay.
  if (guest_r32(frame_camera()) == 0 && guest_r32(kHudOverlayShown) == 0) {
    if (guest_r32(kFrameDashboardShown) == 0) call(c, kHudRequestFullRedraw, self);
    scene_race::race_call(c, kHudDrawDashboard, self, guest_r32(kCarTable + 4 * guest_r32(kLocalPlayerIndex)));
    guest_w32(kFrameDashboardShown, 1);
  } else {
    if (guest_r32(kFrameLayoutRestore) != 0 && guest_r8(kRaceViewSetByte) == 3) {
      call_args(c, kGfxBegin, self, {guest_r32(kRaceViewBitmap)});
      const FrameWindowClip again = frame_window_clip();
      call_args(c, kGfxSetClip, kFrameSelf, {again.left, again.right, again.top, again.bottom});
      const int32_t width = guest_rs32(kRaceScreenWidth), height = guest_rs32(kRaceScreenHeight);
      for (int32_t y = 1; y < height; y += 2) {
        call_args(c, kRasterDrawLine, self,
                  {0, static_cast<uint32_t>(y), static_cast<uint32_t>(width), static_cast<uint32_t>(y),
                   guest_r32((kFeRaceColours + 4 * 9))});
        guest_loop_tick();
      }
    }
    scene_race::race_call(c, kHudDrawOverlay, self, guest_r32(kCarTable + 4 * guest_r32(kWatchedCarIndex)),
              guest_r32(kViewChangedFlag), 0);
    guest_w32(kFrameDashboardShown, 0);
  }
  // 20. The full-screen HUD, or the end of drawing.
  if (guest_r32(kRaceLowResolution) != 0) {
    call(c, kGfxBeginBack, self);
    call_args(c, kShapeDrawPlaced, self, {guest_r32(guest_r32(kRaceOverlayBitmap) + 44)});
    call(c, kSysPrePresentNop, self);
    call(c, kGfxPresent, self);
  } else {
    call(c, kGfxEnd, self);
  }
  // 21-24. The view-change flag for the next frame; the frame-time measures and the music.
  frame_service_tick(c);
  guest_w32(kViewChangedFlag, guest_r32(kViewChangedFlag) == static_cast<uint32_t>(kViewChangeHold) ? 1 : 0);
  const uint32_t ticks = scene_race::race_call(c, kTickLap, self, 0);
  guest_w32(kFrameTicks, ticks);
  scene_race::race_call(c, kTrackMeasureFrameRate, self, ticks);
  if (guest_r32(rs(kRsMusicOn)) != 0) call(c, kFeMusicPrebuffer, self);
  frame_service_tick(c);
  call(c, kTickLap, self);
  ret(c);
}
