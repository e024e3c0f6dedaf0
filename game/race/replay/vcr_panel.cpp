// The VCR panel: background, eight buttons with their faces, the race-clock readout and the
// progress bar of the replay position, drawn along the bottom strip during a replay.
#include <limits>

#include "game/race/replay/vcr.h"
#include "game/race/replay/vcr_neighbours.h"
#include "host/runtime/routine.h"

namespace {

struct VcrPanelLayout {
  int32_t clip_left, clip_right, clip_top, clip_bottom;
  int32_t clock_x, clock_y, clock_step, clock_gap;
  int32_t bar_x, bar_y, bar_width, bar_height;
};
constexpr VcrPanelLayout kVcrPanelTall = {0, 640, 448, 480, 65, 453, 13, 7, 65, 472, 241, 6};
constexpr VcrPanelLayout kVcrPanelSmall = {0, 320, 180, 200, 45, 186, 6, 2, 45, 195, 122, 3};

const VcrPanelLayout& vcrpanel_layout() {
  return guest_r32(kRaceHighResolution) != 0 ? kVcrPanelTall : kVcrPanelSmall;
}

uint32_t vcrpanel_u(int32_t v) { return static_cast<uint32_t>(v); }

// A picture at its own header position. A table slot the art set-up never filled (0) draws
// nothing.
void vcrpanel_placed(GuestCpuState& c, uint32_t shape) {
  if (shape == 0) return;
  call_args(c, kShapeDrawPlaced, kReplayPanelDrawButtons, {shape});
}

// A picture at its header position moved by (dx, dy).
void vcrpanel_moved(GuestCpuState& c, uint32_t shape, int32_t dx, int32_t dy) {
  if (shape == 0) return;
  const int32_t x = guest_rs16(shape + 12) + dx;
  const int32_t y = guest_rs16(shape + 14) + dy;
  call_args(c, kShapeDraw, kReplayPanelDrawButtons, {shape, vcrpanel_u(x), vcrpanel_u(y)});
}

bool vcrpanel_mouse_in(GuestCpuState& c, uint32_t k) {
  const uint32_t r = kMiscVcrRects + 16 * k;
  c.eax = guest_r32(r) & 0xFFFF;
  c.edx = guest_r32(r + 8) & 0xFFFF;
  c.ebx = guest_r32(r + 4) & 0xFFFF;
  c.ecx = guest_r32(r + 12) & 0xFFFF;
  call(c, kFeMouseInRect, kReplayPanelDrawButtons);
  return c.eax != 0;
}

// A face button (8: camera, 6: speed): lit and moved while pressed, lit while selected with the
// mouse on it, normal otherwise.
void vcrpanel_face(GuestCpuState& c, uint32_t button, uint32_t normal, uint32_t lit) {
  if (guest_r32(kVcrPressedButton) == button) {
    vcrpanel_moved(c, lit, 1, 1);
  } else if (guest_r32(kVcrSelectedButton) == button) {
    vcrpanel_placed(c, vcrpanel_mouse_in(c, button) ? lit : normal);
  } else {
    vcrpanel_placed(c, normal);
  }
}

void vcrpanel_clip(GuestCpuState& c, const VcrPanelLayout& l) {
  call_args(c, kGfxSetClip, kReplayPanelDraw,
            {vcrpanel_u(l.clip_left), vcrpanel_u(l.clip_right), vcrpanel_u(l.clip_top), vcrpanel_u(l.clip_bottom)});
}

void vcrpanel_clock_and_bar(GuestCpuState& c, const VcrPanelLayout& l) {
  const int32_t clock = guest_rs32(kRaceClock);
  c.eax = vcrpanel_u(clock);
  c.edx = vcrpanel_u(l.clock_x);
  c.ebx = vcrpanel_u(l.clock_y);
  c.ecx = vcrpanel_u(l.clock_step);
  call_args(c, kHudDrawTime, kReplayPanelDraw, {vcrpanel_u(l.clock_gap)});

  // Played width: a 32-bit product and a truncating division. The recording end may come from a
  // replay file; a divisor the processor could not divide by leaves the bar unplayed.
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(clock) * l.bar_width));
  const int32_t divisor = static_cast<int32_t>(guest_r32(kReplayRecordingEnd) + 1);
  int32_t w = 0;
  if (divisor != 0 && !(divisor == -1 && product == std::numeric_limits<int32_t>::min())) w = product / divisor;
  call_args(c, kRasterFillRect, kReplayPanelDraw,
            {vcrpanel_u(l.bar_x), vcrpanel_u(l.bar_y), vcrpanel_u(w), vcrpanel_u(l.bar_height),
             guest_r32(kVcrBarPlayedColour)});
  call_args(c, kRasterFillRect, kReplayPanelDraw,
            {vcrpanel_u(l.bar_x + w), vcrpanel_u(l.bar_y), vcrpanel_u(l.bar_width - w), vcrpanel_u(l.bar_height),
             guest_r32(kVcrBarRestColour)});
}

}  // namespace

void replay_panel_draw(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kReplayPanelDraw;
  call(c, kFeCursorEraseRace, self);
  if (guest_r32(kVcrPressedButton) == 0) call(c, guest_r32(kMouseSlotPoll), self);
  const VcrPanelLayout& l = vcrpanel_layout();
  const uint32_t clock = guest_r32(kRaceClock);
  if (guest_r32(kVcrRedrawRequest) != 0) {
    guest_w32(kVcrLastDrawnClock, clock);
    guest_w32(kVcrRedrawRequest, 0);
    vcrpanel_clip(c, l);
    call(c, kReplayPanelDrawButtons, self);
    vcrpanel_clock_and_bar(c, l);
  } else if (guest_r32(kVcrLastDrawnClock) != clock) {
    vcrpanel_clip(c, l);
    vcrpanel_clock_and_bar(c, l);
    guest_w32(kVcrLastDrawnClock, clock);
  }
  c.eax = guest_rs32(kVcrPressedButton) > 0 ? 1 : 0;
  call(c, kFeCursorDrawRace, self);
  ret(c);
}

void replay_panel_draw_buttons(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  const bool small_english = !tall && guest_r16(kLanguageFlag) == 0;
  auto first = [](uint32_t k) { return guest_r32(kMiscVcrFirst + 4 * k); };
  auto selected_art = [](uint32_t k) { return guest_r32(kMiscVcrSelected + 4 * k); };
  auto pressed_art = [](uint32_t k) { return guest_r32(kMiscVcrPressed + 4 * k); };

  vcrpanel_placed(c, guest_r32(kMiscVcrBackground));
  const uint32_t pressed = guest_r32(kVcrPressedButton);
  const uint32_t selected = guest_r32(kVcrSelectedButton);
  if (pressed == 0) {
    if (selected == 1) {
      if (small_english) {
        vcrpanel_moved(c, selected_art(1), 10, 0);
      } else {
        vcrpanel_placed(c, selected_art(1));
      }
    } else if (selected >= 2 && selected <= kVcrButtons && vcrpanel_mouse_in(c, selected)) {
      vcrpanel_placed(c, selected_art(selected));
    }
  } else if (pressed == 1) {
    if (small_english) {
      vcrpanel_moved(c, pressed_art(1), 10, 1);
    } else {
      vcrpanel_placed(c, pressed_art(1));
    }
  } else if (pressed <= kVcrButtons) {
    vcrpanel_placed(c, pressed_art(pressed));
  }

  const uint32_t camera = guest_r32(kVcrCameraFace) & 7;  // eight faces
  vcrpanel_face(c, 8, guest_r32(kMiscCameraFaces + 4 * camera), guest_r32(kMiscCameraFacesLit + 4 * camera));
  const uint32_t speed = guest_r32(kVcrSpeedFace) & 3;  // four states; the art holds three faces
  vcrpanel_face(c, 6, speed < 3 ? guest_r32(kMiscSpeedFaces + 4 * speed) : 0,
                speed < 3 ? guest_r32(kMiscSpeedFacesLit + 4 * speed) : 0);

  if (selected != 1) {
    if (tall) {
      vcrpanel_placed(c, first(1));
    } else if (small_english) {
      vcrpanel_moved(c, first(1), 10, 1);
    }
  }
  ret(c);
}
