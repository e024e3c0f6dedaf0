// The in-car dashboard: the scene through the windscreen mask, the mirror, the steering wheel and
// hands by steering level, the tachometer and speedometer composed in the scene bitmap with their
// walked needles (or the digital speed readout), the radar detector, the gear lever, readouts
// and inset; the panel painter, and the mirror rectangle for the mirror view's set-up.
#include <algorithm>

#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_frame_internal.h"
#include "game/race/hud/hud_frame_neighbours.h"
#include "host/runtime/routine.h"

using namespace hud_frame;

namespace {

// Steering level from the steering angle's size: six frames in 640x480, seven in 320x200 (where
// level 3 is not used).
uint32_t dash_steer_level(int32_t steering) {
  const uint32_t s = steering < 0 ? 0u - static_cast<uint32_t>(steering) : static_cast<uint32_t>(steering);
  if (hf_hires()) {
    if (s < 0x21999) return 0;
    if (s < 0x70000) return 1;
    if (s < 0xC8000) return 2;
    if (s < 0x133333) return 3;
    if (s <= 0x1AFFFF) return 4;
    return 5;
  }
  if (s < 0x26666) return 0;
  if (s < 0x66666) return 1;
  if (s <= 0x74CCB) return 2;
  if (s < 0x154CCC) return 4;
  if (s <= 0x1C6665) return 5;
  return 6;
}

// The b frames when the car steers right on a normal track or left on a mirrored one.
bool dash_b_side(int32_t steering) { return (steering >= 0) != (guest_r32(rc(kRcWord796)) != 0); }

uint32_t dash_point_x(uint32_t list, uint32_t i) { return guest_r32(list + 8 * i); }
uint32_t dash_point_y(uint32_t list, uint32_t i) { return guest_r32(list + 8 * i + 4); }

// The needle widths of the local player's car model, one pixel thinner in 320x200.
void dash_needle_widths(int32_t& w0, int32_t& w1) {
  const uint32_t row = kHudNeedleWidths + kHudNeedleWidthRowBytes * guest_r32(hf_car_of(kLocalPlayerIndex) + car::kCarModel);
  w0 = hf_rd(row);
  w1 = hf_rd(row + 4);
  if (!hf_hires()) {
    w0 -= 0x10000;
    w1 -= 0x10000;
  }
}

void dash_walk_needle(GuestCpuState& c, uint32_t list, uint32_t count, int32_t tip_x, int32_t tip_y) {
  int32_t w0, w1;
  dash_needle_widths(w0, w1);
  // The pivot is the list's last point; a count past the list's capacity stops at its end.
  const uint32_t pivot = std::min(count, kHudDialPointCapacity) - 1;
  call_args(c, kRasterDrawLineWalk, kHudDrawGaugeNeedles,
            {dash_point_x(list, pivot) << 16, dash_point_y(list, pivot) << 16, hf_u(tip_x), hf_u(tip_y),
             guest_r32(kHudShadeTable), hf_u(w0), hf_u(w1)});
}

// Whole km/h or mph of a 16.16 speed in metres a second.
int32_t dash_speed_shown(int32_t speed) {
  return static_cast<int32_t>(hud_speed_whole(speed, guest_r16(kSpeedUnitKmh) != 0 ? kHudKmhFactor : kHudMphFactor));
}

void dash_digital_speed(GuestCpuState& c, int32_t n) {
  constexpr uint32_t self = kHudDrawGaugeNeedles;
  const uint32_t model = guest_r32(hf_car_of(kLocalPlayerIndex) + car::kCarModel);
  const bool h = hf_hires();
  int32_t x, y, step;
  if (model == kHudCompactDigitsModel) x = h ? 305 : 153, y = h ? 365 : 152, step = h ? 9 : 4;
  else x = h ? 176 : 88, y = h ? 235 : 98, step = h ? 14 : 7;
  const uint32_t digits[3] = {hf_u(n / 100 % 10), hf_u(n / 10 % 10), hf_u(n % 10)};
  bool leading = true;
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t entry = digits[i];
    if (entry != 0 || i == 2) leading = false;
    if (leading) entry = kHudSpeedBlank;
    const uint32_t shape = guest_r32(kHudSpeedDigitShapes + 4 * entry);
    call_args(c, model == kHudKeyedDialModel ? kShapeDrawKeyed : kShapeDrawCopy, self, {shape, hf_u(x), hf_u(y)});
    x += step;
    guest_loop_tick();
  }
}

// Copies one gauge rectangle of the scene bitmap to the screen.
void dash_copy_gauge(GuestCpuState& c, uint32_t rect) {
  constexpr uint32_t self = kHudDrawDashboard;
  const int32_t x = hf_rd(rect), y = hf_rd(rect + 4);
  hf_clip(c, x, x + hf_rd(rect + 8), y, y + hf_rd(rect + 12), self);
  call_args(c, kShapeDrawPlaced, self, {hf_bitmap_image(kRaceViewBitmap)});
}

void dash_radar_picture(GuestCpuState& c, uint32_t entry, uint32_t point) {
  call_args(c, kShapeDrawCopy, kHudDrawRadarDetector,
            {guest_r32(kHudRadarShapes + 4 * entry), dash_point_x(kHudDashPoints, point), dash_point_y(kHudDashPoints, point)});
}

}  // namespace

void hud_draw_dashboard(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kHudDrawDashboard;
  const uint32_t car = c.eax;
  c.esi = car;
  if (guest_r32(kRaceStateWord) != 0) {
    ret(c);
    return;
  }
  // 2. The in-car view's shake.
  if (hf_rd(kHudDashShakeTrigger) > 1) {
    hf_wr(kHudDashShakeOffset, -0x8000);
  } else {
    hf_wr(kHudDashShakeOffset, 0);
    const int32_t speed = hf_rd(car + car::kForwardVelocity);
    const uint32_t size = speed < 0 ? 0u - hf_u(speed) : hf_u(speed);
    if (guest_r32(car + car::kSurfaceSlides) != 0 && size >= 0x10001) {
      c.eax = 128;
      call(c, kRandBelow, self);
      hf_wr(kHudDashShakeOffset, static_cast<int32_t>(c.eax * 256 - 64));
    }
  }
  // 3. A police stop notice waits.
  if (guest_r32(kHudStopNoticeA) != 0 || guest_r32(kHudStopNoticeB) != 0) {
    c.eax = car;
    call(c, kHudShowStopNotice, self);
    guest_w32(kHudFullRedrawRequest, 1);
    call(c, kReplayPanelUpdate, self);
    ret(c);
    return;
  }
  guest_w32(kTimerHold, 1);
  c.ecx = 1, c.edx = 0;
  call(c, kHudReload, self);
  guest_w32(kTimerHold, 0);
  hf_wr(kHudStopNoticeTime, kHudNoticeWaiting);
  if (guest_r32(kHudFullRedrawRequest) != 0 || guest_r32(kHudStripRedrawRequest) != 0) {
    call(c, kHudDrawDashPanel, self);
    guest_w32(kHudFullRedrawRequest, 0);
    guest_w32(kHudStripRedrawRequest, 0);
  }
  hf_begin_overlay(c, self);
  const int32_t steering = hf_rd(car + car::kSteering);
  const uint32_t level = dash_steer_level(steering);
  // 8. The scene through the windscreen mask; a car without masks copies nothing.
  const uint32_t scene = hf_bitmap_image(kRaceViewBitmap);
  const bool masks = guest_r32(kHudDashRunlistBlock) != 0;
  if (guest_r8(kRaceViewSetByte) == 3) {
    if (guest_r8(kViewSetThree) != 0) {
      call_args(c, kGfxBegin, self, {guest_r32(kRaceViewBitmap)});
      hf_clip_screen(c, self);
      call_args(c, kRasterFillClipRect, self, {guest_r32(kFeRaceColours + 36)});
      hf_begin_overlay(c, self);
      if (masks) call_args(c, kRasterDrawRunList, self, {scene, guest_r32(kHudDashRunlists + 8)});
      guest_w8(kViewSetThree, 0);
    }
    if (masks) call_args(c, kRasterDrawRunList, self, {scene, guest_r32(kHudDashRunlists + 12)});
  } else if (masks) {
    const uint32_t set = std::min(guest_r32(kViewSet), 3u);
    call_args(c, kRasterDrawRunList, self, {scene, guest_r32(kHudDashRunlists + 4 * set)});
  }
  // 9. The mirror.
  hf_end_overlay(c, self);
  c.eax = dash_point_x(kHudDashPoints, 0), c.edx = dash_point_y(kHudDashPoints, 0);
  call(c, kViewDrawMirror, self);
  hf_end_overlay(c, self);
  // 10, 11. The steering wheel, when its signed level changed.
  const bool h = hf_hires();
  const bool live = guest_r32(kRacePhase) == 1;
  c.eax = 0, c.edx = 0, c.ebx = hf_u(h ? 518 : 258), c.ecx = hf_u(h ? (live ? 480 : 448) : (live ? 200 : 180));
  call(c, kViewClipRect, self);
  const int32_t signed_level = steering >= 0 ? static_cast<int32_t>(level) : -static_cast<int32_t>(level);
  const bool b = dash_b_side(steering);
  if (signed_level != hf_rd(kHudDrawnSteerLevel)) {
    call_args(c, kShapeDrawKeyedPlaced, self, {guest_r32((b ? kHudWheelFramesB : kHudWheelFramesA) + 4 * level)});
  }
  hf_wr(kHudDrawnSteerLevel, signed_level);
  // 12. The gauges composed in the scene bitmap.
  call_args(c, kGfxBegin, self, {guest_r32(kRaceViewBitmap)});
  hf_clip_screen(c, self);
  call_args(c, kShapeDrawPlacedCopy, self, {guest_r32(kHudLeftDial)});
  const bool keyed = guest_r32(hf_car_of(kLocalPlayerIndex) + car::kCarModel) == kHudKeyedDialModel;
  call_args(c, keyed ? kShapeDrawKeyedPlacedCopy : kShapeDrawPlacedCopy, self, {guest_r32(kHudRightDial)});
  c.eax = car;
  call(c, kHudDrawGaugeNeedles, self);
  call_args(c, kShapeDrawKeyedPlaced, self, {guest_r32((b ? kHudHandFramesB1 : kHudHandFramesA1) + 4 * level)});
  call_args(c, kShapeDrawKeyedPlaced, self, {guest_r32((b ? kHudHandFramesB2 : kHudHandFramesA2) + 4 * level)});
  // 13. Only the gauge rectangles reach the screen.
  hf_begin_overlay(c, self);
  dash_copy_gauge(c, kHudLeftDialRect);
  dash_copy_gauge(c, kHudRightDialRect);
  // 14-16.
  c.eax = car;
  call(c, kHudDrawGearLever, self);
  call(c, kHudDrawRadarDetector, self);
  call(c, kHudHandleKeys, self);
  c.eax = car;
  call(c, kHudDrawLapTimes, self);
  hf_copy_inset(c, self);
  call(c, kReplayPanelUpdate, self);
  ret(c);
}

void hud_draw_dash_panel(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kHudDrawDashPanel;
  hf_begin_overlay(c, self);
  call(c, kHudSetStripClip, self);
  call_args(c, kShapeDrawKeyedAt, self, {guest_r32(kHudDashImage), 0, 0});
  guest_w32(kHudInsetBackgroundReady, 1);
  const bool h = hf_hires();
  call_args(c, kShapeDrawAndPlace, self, {hf_bitmap_image(kRoadPanelBitmap1), hf_u(h ? 520 : 260), hf_u(h ? 306 : 127)});
  call_args(c, kGfxBegin, self, {guest_r32(kRoadPanelBitmap1)});
  const uint32_t w = h ? 112 : 56, ht = h ? 139 : 59;
  for (int pass = 0; pass < 2; ++pass) call_args(c, kRasterShadePolygonArgs, self, {4, 0, 0, w, 0, w, ht, 0, ht});
  hf_begin_overlay(c, self);
  call(c, kHudDrawStatusStrip, self);
  hf_wr(kHudDrawnSteerLevel, 99);
  guest_w32(kHudFullRedrawRequest, 0);
  call(c, kHudReset, self);
  ret(c);
}

void hud_draw_gauge_needles(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  // 1-3. The tachometer: a mark every 1024 of engine speed, held at the redline + 980.
  const int32_t redline = hf_rd(guest_r32(car + car::kSpec) + kHudSpecRedline);
  const int32_t e = std::min(hf_rd(car + car::kEngineSpeed), static_cast<int32_t>(hf_u(redline) + 980));
  // The mark and the one after it stay among the dial's points (the last of them the pivot): a
  // speed below 0 holds the needle on the first mark, one past the marks on the last; a dial with
  // fewer than two points gets no needle.
  const int32_t tacho_count = hf_rd(kHudLeftDialPointCount);
  const int32_t tacho_last = std::min(tacho_count, static_cast<int32_t>(kHudDialPointCapacity)) - 2;
  if (tacho_last >= 0) {
    int32_t mark = e >> 10, f = e & 1023;
    if (e < 0) mark = 0, f = 0;
    if (mark > tacho_last) mark = tacho_last, f = 0;
    const uint32_t k = hf_u(mark);
    const int32_t px = hf_rd(kHudLeftDialPoints + 8 * k), py = hf_rd(kHudLeftDialPoints + 8 * k + 4);
    const int32_t qx = hf_rd(kHudLeftDialPoints + 8 * (k + 1)), qy = hf_rd(kHudLeftDialPoints + 8 * (k + 1) + 4);
    const int32_t tip_x = static_cast<int32_t>(hf_u(px + ((f * (qx - px)) >> 10)) << 16);
    const int32_t tip_y = static_cast<int32_t>(hf_u(py + ((f * (qy - py)) >> 10)) << 16);
    dash_walk_needle(c, kHudLeftDialPoints, hf_u(tacho_count), tip_x, tip_y);
  }
  // 4-6. The speed, digital or by needle.
  const int32_t n = dash_speed_shown(hf_rd(car + car::kForwardVelocity));
  if (guest_r32(kHudDigitalSpeedo) != 0) {
    dash_digital_speed(c, n);
    ret(c);
    return;
  }
  const int32_t step = guest_r16(kLanguageFlag) != 0 ? 20 : 10;
  int32_t a = n > 0 ? n / step : 0, r = n > 0 ? n % step : 0;
  // A speed past the last mark holds the needle on it; the point after the marks is the pivot.
  const int32_t count = hf_rd(kHudRightDialPointCount);
  const int32_t last_mark = std::min(count, static_cast<int32_t>(kHudDialPointCapacity)) - 2;
  if (last_mark < 0) {
    ret(c);
    return;
  }
  if (a >= last_mark) a = last_mark, r = 0;
  const uint32_t p = kHudRightDialPoints + 8 * hf_u(a);
  const int32_t sx = hf_rd(p), sy = hf_rd(p + 4);
  const int32_t nx = r != 0 ? hf_rd(p + 8) : sx, ny = r != 0 ? hf_rd(p + 12) : sy;
  const int32_t vx = sx + (nx - sx) * r / step, vy = sy + (ny - sy) * r / step;
  dash_walk_needle(c, kHudRightDialPoints, hf_u(count), static_cast<int32_t>(hf_u(vx) << 16), static_cast<int32_t>(hf_u(vy) << 16));
  ret(c);
}

void hud_draw_radar_detector(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t v = hf_rd(kSfxWarningLevel);
  const int32_t n = std::min(v, 5);
  const int32_t drawn = hf_rd(kHudDrawnRadarLevel);
  if (v == 0 && drawn != 0) {
    dash_radar_picture(c, 3, 2);
    for (uint32_t p = 3; p <= 7; ++p) dash_radar_picture(c, 1, p);
  } else if (v > 0) {
    dash_radar_picture(c, guest_r32(kWarningBlink) != 0 ? 2 : 3, 2);
    if (v != drawn) {
      for (uint32_t p = 3; p <= 7; ++p) dash_radar_picture(c, static_cast<int32_t>(p) - 3 < n ? 0 : 1, p);
    }
  }
  hf_wr(kHudDrawnRadarLevel, v);
  ret(c);
}

void hud_get_mirror_rect(GuestCpuState& c) {
  KeepAllButEax keep(c);
  guest_w32(c.eax, dash_point_x(kHudDashPoints, 0));
  guest_w32(c.edx, dash_point_y(kHudDashPoints, 0));
  guest_w32(c.ebx, dash_point_x(kHudDashPoints, 1));
  guest_w32(c.ecx, dash_point_y(kHudDashPoints, 1));
  c.eax = dash_point_y(kHudDashPoints, 1);
  ret(c);
}
