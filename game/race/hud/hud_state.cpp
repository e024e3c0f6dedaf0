// The HUD's reset, requests and setters, and the clip rectangle of a HUD redraw.
#include "game/race/hud/hud_state.h"
#include "game/race/hud/hud_neighbours.h"
#include "host/runtime/routine.h"

// These routines keep the HUD's shared guest words: redraw caches, request flags, hold times,
// police stop notices and car-test results. Arguments and results travel in the register fields of
// the CPU state, and state passes between calls only through guest memory. The request routines
// merely raise flags; the strip clip routine later turns the redraw flags into a clip rectangle.
void hud_reset(GuestCpuState& c) {
  guest_w32(kHudReserved2C, 0);
  // The last address is included, so 23 words are set to the redraw mark.
  for (uint32_t a = kHudCachesFirst; a <= kHudCachesLast; a += 4) guest_w32(a, static_cast<uint32_t>(kHudRedraw));
  guest_w32(kHudStripHoldUntil, kHudStripHoldAfterReset);
  guest_w32(kHudTimeReadoutHeld, 0);
  for (uint32_t i = 0; i < kHudTestReadouts; ++i) guest_w32(kHudDrawnTest + 4 * i, 0);
  c.eax = 0;
  ret(c);
}

void hud_show_extra_time(GuestCpuState& c) {
  guest_w32(kHudExtraTimeShown, 1);
  ret(c);
}

void hud_hold_time_readout(GuestCpuState& c) {
  guest_w32(kHudTimeReadoutHeld, 1);
  // The hold ends 120 clock units from now, and that end value also stays in eax.
  c.eax = guest_r32(kRaceClock) + 120;
  guest_w32(kHudStripHoldUntil, c.eax);
  ret(c);
}

void hud_hide_extra_time(GuestCpuState& c) {
  guest_w32(kHudExtraTimeShown, 0);
  c.eax = guest_r32(kRaceClock);
  // Moving the hold's end to the current clock leaves no time to run; the held flag itself is not
  // touched.
  guest_w32(kHudStripHoldUntil, c.eax);
  ret(c);
}

void hud_request_strip_redraw(GuestCpuState& c) {
  guest_w32(kHudStripRedrawRequest, 1);
  ret(c);
}

void hud_request_full_redraw(GuestCpuState& c) {
  guest_w32(kHudFullRedrawRequest, 1);
  ret(c);
}

void hud_request_stop_notice_a(GuestCpuState& c) {
  guest_w32(kHudStopNoticeA, 1);
  guest_w32(kHudStopNoticeTime, static_cast<uint32_t>(kHudNoticeWaiting));
  ret(c);
}

void hud_stop_notice_pending(GuestCpuState& c) {
  c.eax = guest_r32(kHudStopNoticeA) != 0 || guest_r32(kHudStopNoticeB) != 0 ? 1 : 0;
  ret(c);
}

void hud_request_stop_notice_b(GuestCpuState& c) {
  guest_w32(kHudStopNoticeB, 1);
  guest_w32(kHudStopNoticeTime, static_cast<uint32_t>(kHudNoticeWaiting));
  ret(c);
}

void hud_ack_stop_notice(GuestCpuState& c) {
  // The time is stamped only if a notice was pending, so a call with none leaves the earlier time
  // and eax alone.
  if (guest_r32(kHudStopNoticeA) != 0 || guest_r32(kHudStopNoticeB) != 0) {
    c.eax = guest_r32(kRaceClock);
    guest_w32(kHudStopNoticeTime, c.eax);
  }
  guest_w32(kHudStopNoticeA, 0);
  guest_w32(kHudStopNoticeB, 0);
  ret(c);
}

void hud_set_strip_clip(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t width = guest_r32(kRaceScreenWidth);
  const uint32_t height = guest_r32(kRaceScreenHeight);
  const bool tall = guest_r32(kRaceHighResolution) == 1;
  const uint32_t strip_top = tall ? 448 : 180;
  auto clip = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    c.eax = x;
    c.edx = y;
    c.ebx = w;
    c.ecx = h;
    call(c, kViewClipRect, kHudSetStripClip);
  };
  // In phase 1 with neither request raised, no clip call is made.
  if (guest_r32(kRacePhase) == 1) {
    if (guest_r32(kHudFullRedrawRequest) != 0) {
      clip(0, 0, width, height);
    } else if (guest_r32(kHudStripRedrawRequest) != 0) {
      clip(0, strip_top, width, height);
      // The strip request is used up here, while a full request stays raised and takes precedence
      // over it.
      guest_w32(kHudStripRedrawRequest, 0);
    }
  } else {
    clip(0, 0, width, strip_top);
  }
  ret(c);
}

void hud_set_accel_readout(GuestCpuState& c) {
  // 1200 is the largest time kept; larger ones become 0, and zero or negative times leave the
  // stored readout unchanged.
  auto counted = [](uint32_t v) { return static_cast<int32_t>(v) >= 1201 ? 0 : static_cast<int32_t>(v); };
  const int32_t to_60 = counted(c.eax);
  const int32_t to_100 = counted(c.edx);
  const int32_t over_distance = counted(c.ebx);
  if (to_60 > 0) guest_w32(kHudTestTime60, static_cast<uint32_t>(to_60));
  if (to_100 > 0) guest_w32(kHudTestTime100, static_cast<uint32_t>(to_100));
  if (over_distance > 0) guest_w32(kHudTestTimeDistance, static_cast<uint32_t>(over_distance));
  const auto speed = static_cast<int32_t>(c.ecx);
  if (speed > 0) {
    // Whole mph from 16.16 metres a second: x 2.24, the product in 32 bits as the game forms it.
    constexpr int32_t kDivisor = 6553600;
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(speed) * 224u);
    // The divisor is 65536 times 100: 30 m/s is 1966080, times 224 is 440401920, giving 67 with
    // remainder 1310720.
    guest_w32(kHudTestEndSpeed, static_cast<uint32_t>(product / kDivisor));
    c.eax = static_cast<uint32_t>(product / kDivisor);
    c.edx = static_cast<uint32_t>(product % kDivisor);
    c.ebx = kDivisor;
  }
  ret(c);
}

void hud_set_braking_readouts(GuestCpuState& c) {
  // The comparison is unsigned, so a negative time also becomes 0 and is skipped.
  const uint32_t from_60 = c.eax >= 501 ? 0 : c.eax;
  const uint32_t from_80 = c.edx >= 501 ? 0 : c.edx;
  // The stopping distance in whole metres of a uniform stop, then whole feet (3.3 a metre); the
  // tenths of a foot come back in edx.
  auto feet = [&](uint32_t time, uint32_t factor, uint32_t field) {
    // Each division truncates: time 300 with factor 2678 gives 66 metres, then 217 feet and 8
    // tenths.
    const uint32_t metres = time * factor / 12000;
    guest_w32(field, metres * 33 / 10);
    c.edx = metres * 33 % 10;
    c.eax = metres * 33 / 10;
  };
  if (from_60 > 0) feet(from_60, 2678, kHudTestBrake60);
  // Runs second, so its eax and edx replace those of the 60 mph stop when both are given.
  if (from_80 > 0) feet(from_80, 3571, kHudTestBrake80);
  ret(c);
}
