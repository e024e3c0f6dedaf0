// The per-frame HUD of the outside views: the scene copied through the view window, the border
// and background repainted after a rebuild or a police stop notice, the time and lap readouts,
// the small rev counter needle on its dial, the inset and the replay panel.
#include <algorithm>

#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_frame_internal.h"
#include "game/race/hud/hud_frame_neighbours.h"
#include "host/runtime/routine.h"

using namespace hud_frame;

namespace {

// Draws one frame of the outside views' HUD, with hud_draw_overlay running the steps in a fixed
// order. A waiting stop notice takes the whole frame and leaves kHudNoticeRepaintPending set, so
// the first frame after it repaints tiles and border through hud_draw_centred_shapes before
// anything else is drawn. hud_present_view then copies the scene and selects the drawing target,
// which draw_lap_times relies on because it selects none itself. The needle, the inset and the
// replay panel follow. Arguments travel in the guest registers, and state kept between frames,
// such as the needle's last end points, lives in guest memory words.
bool frame_stop_notice_waiting() { return guest_r32(kHudStopNoticeA) != 0 || guest_r32(kHudStopNoticeB) != 0; }

// The time the race time readout shows, on the race clock's scale (recorded times plus 300).
int32_t frame_time_shown(uint32_t car, int32_t t) {
  const uint32_t timing = car_timing(guest_r32(car + car::kCarIndex));
  const int32_t lap = hf_rd(car + car::kLap);
  const int32_t mode = hf_rd(kHudStatusMode);
  if (guest_r32(kTsCircuit) == 0) {
    // Off a circuit the readout follows the clock until the car's node passes kRsLapNodes, then
    // stays on the recorded race time.
    return hf_rd(rstate(kRsLapNodes)) < hf_rd(car + car::kNode) ? hf_rd(timing + kCtRaceTime) + 300 : t;
  }
  if (lap < 2) return t;
  // The mark read is the one at index lap - 1; with lap 3 that is entry 2, and entry 1 is the mark
  // before it.
  const int32_t m = hf_rd(timing + kCtLapMarks + 4 * hf_u(lap - 1));
  const int32_t since = t - (m + 300);
  // From 240 units after the mark, mode 0 shows the current lap alone. With m = 3000 and t = 3600
  // the result is 600, which is 300 units of lap time on a scale that starts at 300.
  if (since >= 240) return mode == 0 ? t - m : t;
  // Within those 240 units the readout stands still on the mark. Lap 2 needs no subtraction, as no
  // earlier lap mark is taken off it.
  if (mode != 0 || lap == 2) return m + 300;
  // Later laps hold the length of the lap just finished: marks 3000 and 5800 give 5800 + 300 -
  // 3000 = 3100, a lap of 2800.
  return m + 300 - hf_rd(timing + kCtLapMarks + 4 * hf_u(lap - 2));
}

// The readouts of the status line, in their order.
void frame_draw_readouts(GuestCpuState& c, uint32_t car, int32_t v) {
  constexpr uint32_t self = kHudDrawLapTimes;
  const bool h = hf_hires();
  const int32_t mode = hf_rd(kHudStatusMode);
  if (mode == 0 || mode == 1) {
    c.eax = car, c.edx = hf_u(h ? 262 : 122), c.ebx = hf_u(h ? 2 : 1), c.ecx = hf_u(h ? 27 : 14);
    call(c, kHudDrawSpeed, self);
    c.eax = car, c.edx = hf_u(h ? 378 : 186), c.ebx = hf_u(h ? 5 : 1);
    call(c, kHudDrawGear, self);
    c.eax = hf_u(h ? 580 : 289), c.edx = hf_u(h ? 5 : 1), c.ebx = hf_u(h ? 19 : 7);
    call(c, kHudDrawPosition, self);
    c.eax = hf_u(v), c.edx = hf_u(h ? 144 : 72), c.ebx = hf_u(h ? 5 : 1), c.ecx = hf_u(h ? 19 : 8);
    call_args(c, kHudDrawRaceTime, self, {hf_u(h ? 8 : 3)});
    // While the split countdown runs, the gap takes the place of the distance or lap readout in
    // mode 0; mode 1 shows the gap at all times.
    const bool split_shown = hf_rd(kSplitCountdown) >= 1;
    if (mode == 0 && !split_shown && guest_r32(kTsCircuit) == 0) {
      c.eax = car, c.edx = hf_u(h ? 440 : 217), c.ebx = hf_u(h ? 5 : 1), c.ecx = hf_u(h ? 19 : 8);
      call_args(c, kHudDrawDistanceToGo, self, {hf_u(h ? 7 : 2)});
    } else if (mode == 0 && !split_shown) {
      c.eax = car, c.edx = hf_u(h ? 448 : 222), c.ebx = hf_u(h ? 5 : 1), c.ecx = hf_u(h ? 19 : 8);
      call_args(c, kHudDrawLap, self, {hf_u(h ? 498 : 245), hf_u(h ? 5 : 1)});
    } else {
      c.eax = hf_u(h ? 448 : 224), c.edx = hf_u(h ? 5 : 1), c.ebx = hf_u(h ? 19 : 8), c.ecx = hf_u(h ? 8 : 3);
      call(c, kHudDrawGap, self);
    }
  } else if (mode == 2) {
    call(c, kHudDrawTestReadouts, self);
  }
  // Raised for every mode, including one that drew no readout above.
  guest_w32(kHudStripClearRequest, 1);
}

// Repaints the dial face inside the box around two points, widened by 2 pixels.
void frame_erase_box(GuestCpuState& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  constexpr uint32_t self = kHudDrawOverlayRevNeedle;
  // The whole dial shape is drawn again, but the clip lets only this box change. Points at x 40
  // and 52 give a clip from 38 to 54. The clip stays set on return, so the caller has to restore
  // it.
  hf_clip(c, std::min(x0, x1) - 2, std::max(x0, x1) + 2, std::min(y0, y1) - 2, std::max(y0, y1) + 2, self);
  call_args(c, kShapeDrawKeyedPlaced, self, {guest_r32(kMiscRevDial)});
}

void frame_draw_centred(GuestCpuState& c, uint32_t name, int32_t x, int32_t y) {
  constexpr uint32_t self = kHudDrawCentredShapes;
  call_args(c, kShapeDrawCentred, self, {hf_misc_shape(c, name, self), hf_u(x), hf_u(y)});
}

// A piece's size word; a piece of no size steps one pixel, so the border loops end.
int32_t frame_piece_step(uint32_t shape, uint32_t field) { return std::max<int32_t>(guest_rs16(shape + field), 1); }

}  // namespace

// Takes the car in eax and the rebuilt flag in edx. Both are copied to locals at once, because the
// registers are loaded again as arguments for the calls below.
void hud_draw_overlay(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kHudDrawOverlay;
  const uint32_t car = c.eax, rebuilt = c.edx;
  if (guest_r32(kRaceStateWord) != 0) {
    ret(c);
    return;
  }
  if (frame_stop_notice_waiting()) {
    c.eax = car, c.edx = 0;
    call(c, kHudShowStopNotice, self);
    call(c, kViewReapplyLayout, self);
    call(c, kReplayPanelUpdate, self);
    // Remembers that the notice has drawn over the screen; the repaint waits until no notice is
    // left.
    guest_w32(kHudNoticeRepaintPending, 1);
    ret(c);
    return;
  }
  // The hold word is 1 only during the reload. A return added between the two writes would leave
  // it set.
  guest_w32(kTimerHold, 1);
  call(c, kHudReload, self);
  guest_w32(kTimerHold, 0);
  hf_wr(kHudStopNoticeTime, kHudNoticeWaiting);
  if (guest_r32(kHudNoticeRepaintPending) != 0) {
    // The low-resolution layout composes the repaint in the overlay bitmap, then copies it to the
    // back buffer and presents it. The target left selected here does not matter, since
    // hud_present_view selects its own.
    if (guest_r32(kRaceLowResolution) != 0) {
      call(c, kFeClearScreens, self);
      call_args(c, kGfxBegin, self, {guest_r32(kRaceOverlayBitmap)});
      call(c, kHudDrawCentredShapes, self);
      call(c, kGfxBeginBack, self);
      call_args(c, kShapeDrawPlaced, self, {hf_bitmap_image(kRaceOverlayBitmap)});
      call(c, kGfxPresent, self);
    } else {
      call(c, kGfxBeginScreen, self);
      call(c, kHudDrawCentredShapes, self);
    }
    guest_w32(kHudNoticeRepaintPending, 0);
  }
  // A nonzero flag asks hud_present_view for the full copy instead of the run lists.
  c.eax = rebuilt;
  call(c, kHudPresentView, self);
  call(c, kHudHandleKeys, self);
  c.eax = car;
  call(c, kHudDrawLapTimes, self);
  hf_end_overlay(c, self);
  c.eax = car;
  call(c, kHudDrawOverlayRevNeedle, self);
  hf_end_overlay(c, self);
  hf_copy_inset(c, self);
  hf_end_overlay(c, self);
  call(c, kReplayPanelUpdate, self);
  hf_end_overlay(c, self);
  ret(c);
}

// Has two routes: a full copy of the scene when eax is nonzero, otherwise a copy through a run
// list chosen by window size, inset state and view set. Both leave the overlay target selected for
// the drawing that follows.
void hud_present_view(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kHudPresentView;
  const uint32_t scene = hf_bitmap_image(kRaceViewBitmap);
  if (c.eax != 0) {
    // The shape is drawn into the view bitmap first, so it reaches the target as part of the scene
    // copy.
    call_args(c, kGfxBegin, self, {guest_r32(kRaceViewBitmap)});
    call_args(c, kShapeDrawKeyedPlaced, self, {hf_misc_shape(c, kHudLeftDialName, self)});
    hf_begin_overlay(c, self);
    if (guest_r32(kHudStripRedrawRequest) != 0) guest_w32(kHudStripRedrawRequest, 0);
    call(c, kHudSetStripClip, self);
    call_args(c, kShapeDraw, self, {scene, 0, 0});
    ret(c);
    return;
  }
  // The tables have a row per window size of the layout chain; a larger layout index uses the
  // last row.
  const int32_t layout = hf_rd(guest_r32(kCurrentViewDescriptor) + kVdLayout);
  // Layout 1 uses row 0 and layout 2 row 1; a layout of 0 is also held at row 0.
  const uint32_t row = static_cast<uint32_t>(std::clamp(layout - 1, 0, static_cast<int32_t>(kMiscRunlistRows) - 1));
  // A row is 16 bytes, four run list addresses, and a separate set of tables serves while the
  // inset is shown.
  const uint32_t table = (guest_r32(kHudInsetShown) != 0 ? kMiscRunlistsB : kMiscRunlistsA) + 16 * row;
  if (guest_r8(kRaceViewSetByte) == 3) {
    // View set 3 splits its copy over two lists. The one at +8 runs only when the refresh byte is
    // set, carrying a plain fill colour, and the byte is then cleared; the one at +12 runs every
    // frame.
    if (guest_r8(kViewSetThree) != 0) {
      call_args(c, kGfxBegin, self, {guest_r32(kRaceViewBitmap)});
      hf_clip_screen(c, self);
      call_args(c, kRasterFillClipRect, self, {guest_r32(kFeRaceColours + 36)});
      hf_begin_overlay(c, self);
      call_args(c, kRasterDrawRunList, self, {scene, guest_r32(table + 8)});
      guest_w8(kViewSetThree, 0);
    } else {
      hf_begin_overlay(c, self);
    }
    call_args(c, kRasterDrawRunList, self, {scene, guest_r32(table + 12)});
  } else {
    hf_begin_overlay(c, self);
    // A view set beyond the table is held at the last column, which keeps the read inside the row.
    const uint32_t column = std::min(guest_r32(kViewSet), kMiscRunlistColumns - 1);
    call_args(c, kRasterDrawRunList, self, {scene, guest_r32(table + 4 * column)});
  }
  ret(c);
}

void draw_lap_times(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kHudDrawLapTimes;
  const uint32_t car = c.eax;
  // The held notice replaces the lights, the readouts and the second notice alike.
  if (guest_r32(kHudTimeReadoutHeld) != 0) {
    call_args(c, kShapeDrawPlacedCopy, self, {guest_r32(kMiscTimeHeldNotice)});
    ret(c);
    return;
  }
  const int32_t t = hf_rd(kRaceClock);
  int32_t v = frame_time_shown(car, t);
  const int32_t segment = guest_rs16(rc(kRcSegment));
  // Mode 1 shows a running total: in segment 2 the times of segments 0 and 1 are added to the
  // current one.
  if (hf_rd(kHudStatusMode) == 1 && segment > 0) {
    for (int32_t j = 0; j < segment; ++j) v += hf_rd(kSegmentRaceTimes + 4 * hf_u(j));
  }
  // Below 360 only the start lights are drawn. At exactly 360 there are neither lights nor
  // readouts, and from 361 the readouts appear if the strip is shown. The second notice can be
  // drawn from 360 onwards.
  if (t < 361 || guest_r32(kHudStatusStripShown) == 0) {
    if (t < 360) {
      call(c, kHudDrawStartLights, self);
      ret(c);
      return;
    }
  } else {
    frame_draw_readouts(c, car, v);
  }
  if (guest_r32(kHudExtraTimeShown) != 0) call_args(c, kShapeDrawPlacedCopy, self, {guest_r32(kMiscSecondNotice)});
  ret(c);
}

void hud_draw_overlay_rev_needle(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kHudDrawOverlayRevNeedle;
  const uint32_t car = c.eax;
  // The redline comes from the local player's car, while the engine speed comes from the car
  // passed in eax.
  const int32_t redline = hf_rd(guest_r32(hf_car_of(kLocalPlayerIndex) + car::kSpec) + kHudSpecRedline);
  const int32_t e = std::min(hf_rd(car + car::kEngineSpeed), redline + 980);
  // A car without a redline keeps the needle at rest instead of dividing by zero.
  const int32_t a = redline == 0 ? 0 : static_cast<int32_t>(int64_t{e} * 600 / redline);
  // The angle has 1024 units a turn. A redline of 6000 and a speed of 3000 give a = 300 and an
  // angle of 725; adding 256, a quarter turn, below turns the sine into a cosine for x.
  const uint32_t angle = hf_u(a + 425);
  const int32_t cx = hf_rd(kMiscDialCentreX), cy = hf_rd(kMiscDialCentreY);
  const int32_t tip_x = cx + x86_fxmul_round(hf_rd(kMiscDialRadiusX), r3d::table_sin10(angle + 256));
  const int32_t tip_y = cy + x86_fxmul_round(hf_rd(kMiscDialRadiusY), r3d::table_sin10(angle));
  // Halving twice puts the base a quarter of the way from the centre to the tip: a centre of 100
  // and a tip of 140 give 110.
  const int32_t base_x = ((tip_x + cx) / 2 + cx) / 2, base_y = ((tip_y + cy) / 2 + cy) / 2;
  hf_begin_overlay(c, self);
  const int32_t otx = hf_rd(kHudRevNeedleTip), oty = hf_rd(kHudRevNeedleTip + 4);
  const int32_t obx = hf_rd(kHudRevNeedleBase), oby = hf_rd(kHudRevNeedleBase + 4);
  // Erasing the old needle as two half-length boxes repaints less dial than one box around a
  // slanted line: two of 10 by 10 instead of one of 20 by 20, margins aside.
  const int32_t mx = (otx + obx) / 2, my = (oty + oby) / 2;
  frame_erase_box(c, otx, oty, mx, my);
  frame_erase_box(c, mx, my, obx, oby);
  hf_clip_screen(c, self);
  // Three lines, two of them shifted by one pixel, thicken the needle. The shift must stay within
  // the 2-pixel margin of the erase boxes.
  if (hf_hires()) {
    const uint32_t colour = guest_r32(kFeRaceColours);
    call_args(c, kRasterDrawLine, self, {hf_u(tip_x), hf_u(tip_y), hf_u(base_x), hf_u(base_y), colour});
    call_args(c, kRasterDrawLine, self, {hf_u(tip_x + 1), hf_u(tip_y), hf_u(base_x + 1), hf_u(base_y), colour});
    call_args(c, kRasterDrawLine, self, {hf_u(tip_x), hf_u(tip_y + 1), hf_u(base_x), hf_u(base_y + 1), colour});
  } else {
    call_args(c, kRasterDrawLineWalk, self,
              {hf_u(base_x) << 16, hf_u(base_y) << 16, hf_u(tip_x) << 16, hf_u(tip_y) << 16, guest_r32(kHudShadeTable), 0x10000,
               0x10000});
  }
  // Saved only after the old points have been erased; the next call needs these to remove this
  // needle.
  hf_wr(kHudRevNeedleTip, tip_x);
  hf_wr(kHudRevNeedleTip + 4, tip_y);
  hf_wr(kHudRevNeedleBase, base_x);
  hf_wr(kHudRevNeedleBase + 4, base_y);
  ret(c);
}

// Paints onto whatever target the caller has selected, from back to front, so later pieces cover
// earlier ones.
void hud_draw_centred_shapes(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kHudDrawCentredShapes;
  const int32_t width = hf_rd(kRaceScreenWidth), height = hf_rd(kRaceScreenHeight);
  // 1. The background tiles, two sequences in alternate columns; a tile of no size is skipped.
  const uint32_t tile = hf_misc_shape(c, kHudTileName, self);
  const int32_t tw = guest_rs16(tile + kShapeWidth), th = guest_rs16(tile + kShapeHeight);
  const int32_t yoff = guest_r32(kLayoutSet) != 0 ? 32 : 13;
  if (tw > 0 && th > 0) {
    // Only whole tiles are counted, and the size of the one tile measured above sets the spacing
    // for every tile name.
    for (int32_t col = 0; col < width / tw; ++col) {
      for (int32_t k = 0; k < height / th; ++k) {
        // Even columns read table entries 0, 2, 4 and odd columns 1, 3, 5 going down.
        const uint32_t name = guest_r32(kHudTileNameTable + 4 * hf_u(2 * k + (col & 1)));
        call_args(c, kShapeDraw, self, {hf_misc_shape(c, name, self), hf_u(col * tw), hf_u(k * th + yoff)});
        guest_loop_tick();
      }
      guest_loop_tick();
    }
  }
  // 2. The status strip.
  call(c, kHudDrawStatusStrip, self);
  // 3. The border around the view window.
  const uint32_t window = guest_r32(guest_r32(kCurrentViewDescriptor) + kVdLayoutPtr);
  const int32_t x0 = hf_rd(window + kHudViewRectX), y0 = hf_rd(window + kHudViewRectY);
  // The right and bottom edges are inclusive: x0 = 10 with a width of 300 gives 309.
  const int32_t right = x0 + hf_rd(window + kHudViewRectWidth) - 1, bottom = y0 + hf_rd(window + kHudViewRectHeight) - 1;
  const int32_t top_step = frame_piece_step(hf_misc_shape(c, kHudBorderTopName, self), kShapeWidth);
  const int32_t side_step = guest_rs16(hf_misc_shape(c, kHudBorderLeftName, self) + kShapeHeight);
  for (int32_t s = x0; s < right; s += top_step) {
    frame_draw_centred(c, kHudBorderTopName, s, y0);
    frame_draw_centred(c, kHudBorderBottomName, s, bottom);
    guest_loop_tick();
  }
  // Stops short of the bottom so that the last side piece can be placed flush below. The step is
  // at least 1, or a piece of no height would loop forever.
  for (int32_t s = y0; s < bottom - side_step; s += std::max(side_step, 1)) {
    frame_draw_centred(c, kHudBorderLeftName, x0, s);
    frame_draw_centred(c, kHudBorderRightName, right, s);
    guest_loop_tick();
  }
  const int32_t left_cy = guest_rs16(hf_misc_shape(c, kHudBorderLeftName, self) + kShapeYCentre);
  // Adding the piece's own centre cancels the centring. With bottom 199, height 20 and centre 10,
  // y is 190 and the piece covers rows 180 to 199.
  frame_draw_centred(c, kHudBorderLeftName, x0, bottom - side_step + 1 + left_cy);
  const int32_t right_cy = guest_rs16(hf_misc_shape(c, kHudBorderRightName, self) + kShapeYCentre);
  frame_draw_centred(c, kHudBorderRightName, right, bottom - side_step + 1 + right_cy);
  // The corners come after the edges so that they cover the ends of the strips.
  frame_draw_centred(c, kHudCornerTopLeftName, x0, y0);
  frame_draw_centred(c, kHudCornerTopRightName, right, y0);
  frame_draw_centred(c, kHudCornerBottomRightName, right, bottom);
  frame_draw_centred(c, kHudCornerBottomLeftName, x0, bottom);
  // 4. The view frame, then every readout again.
  call_args(c, kShapeDrawKeyedPlaced, self, {hf_misc_shape(c, kHudLeftDialName, self)});
  call(c, kHudReset, self);
  ret(c);
}
