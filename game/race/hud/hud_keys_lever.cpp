// The in-car gear lever: the knob moves from the old gear's slot to the rail, along the rail to the
// new gear's column and into the new slot while a gear change is shown.
#include <algorithm>

#include "game/race/hud/hud_keys.h"
#include "game/race/hud/hud_setup.h"
#include "game/car/car_record.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/routine.h"

namespace {

struct LeverPoint {
  int32_t x, y;
};

// Lever position of a gear: the gate's points by gear + 2 (reverse -2, neutral -1, first gear 0 ..
// sixth 5 and a seventh slot); a gear outside the gate keeps to its nearest slot.
LeverPoint lever_gate_point(int32_t gear) {
  const int32_t i = std::clamp(gear + 2, 0, static_cast<int32_t>(kHudGatePointCount) - 1);
  const uint32_t at = kHudGearGatePoints + 8 * static_cast<uint32_t>(i);
  return {guest_rs32(at), guest_rs32(at + 4)};
}

// A knob frame centred on (cx, cy); an empty frame slot draws nothing.
void lever_knob(GuestCpuState& c, uint32_t k, int32_t cx, int32_t cy) {
  const uint32_t frame = guest_r32(kHudGearKnobFrames + 4 * k);
  if (frame == 0) return;
  const int32_t x = cx - guest_rs16(frame + 4) / 2, y = cy - guest_rs16(frame + 6) / 2;
  call_args(c, kShapeDrawKeyedAt, kHudDrawGearLever, {frame, static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
}

void lever_placed(GuestCpuState& c, uint32_t shape) { call_args(c, kShapeDrawPlaced, kHudDrawGearLever, {shape}); }

}  // namespace

void hud_draw_gear_lever(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t carp = c.eax;
  if (guest_r32(kRaceLowResolution) != 0) {
    call_args(c, kGfxBegin, kHudDrawGearLever, {guest_r32(kRaceOverlayBitmap)});
  } else {
    call(c, kGfxBeginScreen, kHudDrawGearLever);
  }
  if (guest_r32(kHudInsetShown) != 0) {
    ret(c);  // the inset covers the lever
    return;
  }
  call(c, kHudSetStripClip, kHudDrawGearLever);

  const int32_t phase = guest_rs32(carp + car::kGearSoundTimer);
  const int32_t hold = guest_rs32(carp + car::kGearTimer);
  const int32_t gear = guest_rs32(carp + car::kGear), before = guest_rs32(carp + car::kGearBefore2);
  const LeverPoint rail = lever_gate_point(-1);
  int32_t state = 0;
  LeverPoint at{0, 0};
  if (guest_r32(kHudLeverAlwaysDrawn) != 0 || phase > 0) {
    if (phase <= 10 && hold <= 0) {
      state = 1;
      at = lever_gate_point(gear);
    } else if (phase == 11 && hold <= 0) {
      state = 5;
      at = lever_gate_point(gear);
    } else if (phase == 12) {
      state = 4;
      at = {lever_gate_point(gear).x, rail.y};
    } else if (phase == 13) {
      state = 3;
      at = {lever_gate_point(before).x, rail.y};
    } else if (phase >= 14) {
      state = 2;
      at = lever_gate_point(before);
    }
    // Otherwise (a change held below phase 12) no lever place is defined: the idle picture, as
    // when no change is shown.
  }
  const int32_t drawn = guest_rs32(kHudDrawnGearLever);
  if (state == 0) {
    if (drawn != 0) lever_placed(c, guest_r32(kHudGearGateIdle));
  } else if (state != drawn) {
    lever_placed(c, guest_r32(kHudGearGate));
    if (guest_r32(kHudGearKnobCount) == kHudKnobCapacity) {
      // A stick: four frames from the rail's point toward the knob.
      const int32_t dx = (at.x - rail.x) / 4, dy = (at.y - rail.y) / 4;
      for (uint32_t k = 4; k-- > 0;) {
        const auto steps = static_cast<int32_t>(3 - k);
        lever_knob(c, k, rail.x + steps * dx, rail.y + steps * dy);
      }
    } else {
      lever_knob(c, 0, at.x, at.y);
    }
  }
  guest_w32(kHudDrawnGearLever, static_cast<uint32_t>(state));
  ret(c);
}
