// The VCR buttons: the per-frame panel entry, the panel input that turns mouse and keys into VCR
// codes, the positioning buttons that move the race clock while held, and the speed buttons.
#include <algorithm>

#include "game/race/replay/vcr.h"
#include "game/race/replay/vcr_neighbours.h"
#include "host/runtime/routine.h"

namespace {

// Turns the mouse, the keys and Esc into VCR button presses and carries out the position and speed
// codes that follow from them. The panel input first settles which button is selected or pressed,
// then fires the pressed one: a code goes to kReplayVcrCode for the dispatcher to use in the same
// step, a leave command waits in kReplayPendingCommand for the next. Position codes put kRacePhase
// at 4 and move only the clock; a later speed code starts playback from that clock. Changes to the
// panel set a redraw request that the drawing side picks up.
constexpr uint32_t kVcrKeyLeft = 0x4B00, kVcrKeyRight = 0x4D00, kVcrKeySpace = 0x20, kVcrKeyEnter = 0x0D;

struct VcrRect {
  uint32_t left, top, right, bottom;
};
VcrRect vcrctl_rect(uint32_t k) {
  const uint32_t a = kMiscVcrRects + 16 * k;
  return {guest_r32(a), guest_r32(a + 4), guest_r32(a + 8), guest_r32(a + 12)};
}

// fe_mouse_in_rect on button k's rectangle (the low 16 bits of each bound).
bool vcrctl_mouse_in(GuestCpuState& c, uint32_t k, uint32_t from) {
  const VcrRect r = vcrctl_rect(k);
  c.eax = r.left & 0xFFFF;
  c.edx = r.right & 0xFFFF;
  c.ebx = r.top & 0xFFFF;
  c.ecx = r.bottom & 0xFFFF;
  call(c, kFeMouseInRect, from);
  return c.eax != 0;
}

bool vcrctl_tall() { return guest_r32(kRaceHighResolution) != 0; }

// Keeps a panel's camera face in step with the main camera's mode.
void vcrctl_face(uint32_t face, uint32_t redraw, bool live) {
  const uint32_t m = guest_r32(kMainCamera);
  // The live panel has faces for modes 1 to 5 and the replay panel for 0 to 7. Mode 13 is shown as
  // face 3, and other modes leave the old face standing.
  if (live ? (m >= 1 && m <= 5 && m != guest_r32(face)) : (m < 8 && m != guest_r32(face))) {
    guest_w32(face, m);
    guest_w32(redraw, 1);
  } else if (m == 13) {
    guest_w32(face, 3);
    guest_w32(redraw, 1);
  } else if (live && guest_r32(face) == 0) {
    guest_w32(face, 1);
    guest_w32(redraw, 1);
  }
}

}  // namespace

void replay_panel_update(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (guest_r32(kRacePhase) == 1) {
    // The same condition under which replay_command reads the overlay's input, so the overlay is
    // drawn just when it also reacts. Change both together.
    if (guest_r16(kLinkWatchOnly) != 0 || guest_r32(kWatchedCarIndex) != guest_r32(kLocalPlayerIndex) ||
        guest_r32(kViewMovedWord) != 0) {
      vcrctl_face(kOverlayCameraFace, kOverlayRedrawRequest, true);
      call(c, kOverlayPanelDraw, kReplayPanelUpdate);
    }
  } else {
    vcrctl_face(kVcrCameraFace, kVcrRedrawRequest, false);
    call(c, kReplayPanelDraw, kReplayPanelUpdate);
  }
  ret(c);
}

void replay_panel_input(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kReplayPanelInput;
  if (vcrctl_tall()) {
    call_args(c, kMouseSetArea, self, {0, 450, 640, 480});
  } else {
    call_args(c, kMouseSetArea, self, {0, 180, 320, 200});
  }
  if (guest_r16(kMenuPointerVisible) != 0) {
    call(c, guest_r32(kMouseSlotPoll), self);
    guest_w16(kMenuMouseButtons, static_cast<uint16_t>(c.eax));
  }

  const bool paused = guest_r32(kReplayLitButton) == kVcrPause;
  bool active = false;
  const uint32_t x = guest_r32(kCursorX), y = guest_r32(kCursorY);
  const bool down = guest_r16(kMenuMouseButtons) != 0;
  // A pointer at rest with no button down is not scanned, so it cannot take the selection back
  // from the arrow keys; button 6 is the exception.
  if (x != guest_r32(kVcrMouseX) || y != guest_r32(kVcrMouseY) || down || guest_r32(kVcrSelectedButton) == 6) {
    for (uint32_t k = 1; k <= kVcrButtons; ++k) {
      // Button 8 is out of reach while paused, and the arrow keys below skip it too.
      if (k == 8 && paused) break;
      if (!vcrctl_mouse_in(c, k, self)) continue;
      active = true;
      // Pressed and selected exclude each other: setting one clears the other. While the mouse
      // button stays down nothing is rewritten, but active stays true, so the position buttons
      // send their code on each step.
      if (down) {
        if (guest_r32(kVcrPressedButton) != k) {
          guest_w32(kVcrPressedButton, k);
          guest_w32(kVcrSelectedButton, 0);
          guest_w32(kVcrRedrawRequest, 1);
        }
      } else if (guest_r32(kVcrSelectedButton) != k) {
        guest_w32(kVcrSelectedButton, k);
        guest_w32(kVcrPressedButton, 0);
        guest_w32(kVcrRedrawRequest, 1);
      }
    }
  }
  guest_w32(kVcrMouseX, x);
  guest_w32(kVcrMouseY, y);

  call(c, kMenuReadKeyRace, self);
  const uint32_t key = c.eax;
  // Only the arrows respect this; space and Enter press on each step while held, which lets them
  // repeat like a held mouse button.
  const bool held = key == guest_r32(kVcrPreviousKey);
  if ((key == kVcrKeyLeft || key == kVcrKeyRight) && !held) {
    int32_t sel = guest_rs32(kVcrSelectedButton);
    if (key == kVcrKeyLeft) {
      // Left from button 1 wraps to 8, or to 7 while paused; right wraps from the last usable
      // button to 1.
      sel -= 1;
      if (sel < 1) sel = 8;
      if (paused && sel == 8) sel = 7;
    } else {
      sel += 1;
      if (sel > 8 || (paused && sel > 7)) sel = 1;
    }
    guest_w32(kVcrSelectedButton, static_cast<uint32_t>(sel));
    guest_w32(kVcrRedrawRequest, 1);
    active = true;
    const VcrRect r = vcrctl_rect(static_cast<uint32_t>(sel));
    const uint32_t shape = guest_r32(kMiscVcrSelected + 4 * static_cast<uint32_t>(sel));
    // Moves the pointer to the middle of the newly selected button, using half the width and
    // height from its picture, so that mouse and keys agree on the button.
    c.eax = r.left + static_cast<uint32_t>(guest_rs16(shape + 4) >> 1);
    c.edx = r.top + static_cast<uint32_t>(guest_rs16(shape + 6) >> 1);
    call(c, kFeMouseMove, self);
  } else if (key == kVcrKeySpace || key == kVcrKeyEnter) {
    guest_w32(kVcrPressedButton, guest_r32(kVcrSelectedButton));
    guest_w32(kVcrRedrawRequest, 1);
    active = true;
  }
  guest_w32(kVcrPreviousKey, key);

  uint32_t fired = 0;
  const uint32_t before = guest_r32(kVcrPreviousFired);
  // Esc counts only once the race timer has passed 15, and it takes precedence over a button
  // pressed in the same step.
  if (guest_r8(kVcrEscScan) != 0 && guest_rs32(kRaceTimerTick) > 15) {
    guest_w32(kVcrPressedButton, 1);
    guest_w32(kVcrRedrawRequest, 1);
    guest_w32(kReplayPendingCommand, kReplayCmdLeave);
    guest_w32(kVcrSpeedStep, 0);
    fired = 1;
  } else if (active) {
    fired = guest_r32(kVcrPressedButton);
    auto code = [](uint32_t v) { guest_w32(kReplayVcrCode, v); };
    switch (fired) {
      case 1:
        guest_w32(kReplayPendingCommand, kReplayCmdLeave);
        guest_w32(kVcrSpeedStep, 0);
        break;
      case 2: code(kVcrToStart); guest_w32(kVcrSpeedStep, 0); break;
      case 3: code(kVcrRewind); guest_w32(kVcrSpeedStep, 0); break;
      case 4: code(kVcrForward); guest_w32(kVcrSpeedStep, 0); break;
      case 5: code(kVcrToEnd); guest_w32(kVcrSpeedStep, 0); break;
      case 6:
        if (before != 6) {
          if (guest_r32(kRacePhase) == 2) {
            const uint32_t step = guest_r32(kVcrSpeedStep);
            // While playing (phase 2) each new press moves on: 0 to 1, 1 to 2, 2 to 3, 3 back to
            // 1. In other phases the step stays as it is, and the other buttons that act reset it,
            // apart from button 8.
            guest_w32(kVcrSpeedStep, step >= 1 && step < 3 ? step + 1 : 1);
          }
          // The cycle counter is 0..3 by its own rules; the index is held to the table's 4 entries.
          code(guest_r32(kVcrPlayCodes + 4 * (guest_r32(kVcrSpeedStep) & 3)));
        }
        guest_w32(kVcrWord5138A0, 1);  // speed used
        break;
      case 7:
        // Comparing with the button fired last step makes pause act once per press, however long
        // it is held.
        if (before != 7) {
          code(kVcrPause);
          guest_w32(kVcrSpeedStep, 0);
        }
        break;
      case 8:
        if (before != 8) code(kVcrNextCar);
        break;
      default:
        break;
    }
  } else if (guest_r32(kVcrPressedButton) != 0) {
    guest_w32(kVcrSelectedButton, guest_r32(kVcrPressedButton));
    guest_w32(kVcrPressedButton, 0);
    guest_w32(kVcrRedrawRequest, 1);
  }
  guest_w32(kVcrPreviousFired, fired);
  c.eax = fired;
  ret(c);
}

// Takes the code in eax and the repeat count in edx. The clock is moved without playing, and the
// replay is left in the positioning phase until a speed code arrives.
void replay_vcr_position(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kReplayVcrPosition;
  const uint32_t code = c.eax;
  const int32_t repeat = static_cast<int32_t>(c.edx);
  const int32_t end = guest_rs32(kReplayRecordingEnd);
  // Positioning stops 300 units (5 seconds) before the end and reaches back at most 27900 units
  // (465 seconds).
  const int32_t near_end = end - 300;
  const int32_t oldest = end - 27900;
  // The first step moves 4 units, repeats 1 to 15 move nothing, and from 16 on the step grows: 4
  // at 16, 8 at 32, 40 at 160. A short tap therefore moves the clock once.
  const int32_t d = repeat == 0 ? 4 : 4 * (repeat / 16);
  int32_t l = std::min(guest_rs32(kRaceClock), near_end);
  switch (code) {
    case kVcrToStart:
      l = std::max(oldest, 0);
      guest_w32(kReplayLitButton, 4);
      break;
    case kVcrToEnd:
      l = std::max(std::max(near_end, oldest), 0);
      guest_w32(kReplayLitButton, 3);
      break;
    case kVcrRewind:
      if (l > d) l -= d;
      l = std::max(l, oldest);
      guest_w32(kReplayLitButton, 4);
      break;
    case kVcrForward:
      if (l < near_end - d) l += d;
      l = std::max(l, 0);
      guest_w32(kReplayLitButton, 3);
      break;
    default:
      break;
  }
  if (code >= kVcrToStart && code <= kVcrForward) guest_w32(kReplayModeWord, 0);
  guest_w32(kRaceClock, static_cast<uint32_t>(l - l % 4));
  // Must look at the phase before the next line overwrites it, as the object flags are saved only
  // on leaving the live race.
  if (guest_r32(kRacePhase) == 1) call(c, kReplaySaveObjectFlags, self);
  guest_w32(kRacePhase, 4);
  guest_w32(kVcrHudWord, 0);
  guest_w32(kReplayCurrentClip, static_cast<uint32_t>(-2));
  guest_w32(kReplayRollAdjust, 0);
  guest_w32(kReplayPlayRate, 4);
  guest_w32(kReplaySlowFactor, 0);
  call(c, kSfxMuteAll, self);
  ret(c);
}

void replay_vcr_speed(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kReplayVcrSpeed;
  const uint32_t code = c.eax;
  const uint32_t repeat = c.edx;
  const uint32_t state = guest_r32(kRacePhase);
  if (state == 1) {
    ret(c);
    return;
  }
  struct Speed {
    uint32_t rate, slow, lit, face;
  };
  // One row per code from kVcrPlay to kVcrSlow3: as the play rate falls from 4 to 1, the slow
  // factor rises from 0 to 8. Rows must stay in code order, since the code picks the row.
  static constexpr Speed kSpeeds[4] = {{4, 0, 6, 0}, {3, 2, 8, 1}, {2, 4, 9, 2}, {1, 8, 10, 3}};
  if (code == kVcrPause) {
    if (repeat == 0 && state != 3 && guest_rs32(kReplaySingleSteps) <= 0) {
      call(c, kSfxMuteAll, self);
      guest_w32(kReplayPlayRate, 0);
      // Two single steps are still allowed at rate 0; until they are used up, another pause or a
      // restart of them is refused by the test above.
      guest_w32(kReplaySingleSteps, 2);
      guest_w32(kReplayLitButton, kVcrPause);
    }
  } else if (code >= kVcrPlay && code <= kVcrSlow3) {
    const Speed& s = kSpeeds[code - kVcrPlay];
    guest_w32(kReplayPlayRate, s.rate);
    guest_w32(kReplaySlowFactor, s.slow);
    guest_w32(kReplayLitButton, s.lit);
    guest_w32(kVcrSpeedFace, s.face);
    if (code != kVcrSlow3) call(c, kSfxUnmuteAll, self);
    guest_w32(kVcrPressedButton, kVcrPlay);
    guest_w32(kVcrRedrawRequest, 1);
  }
  // After positioning, a speed or pause code also has to start playback from the clock that was
  // set, with its start on a multiple of 4.
  if (guest_r32(kRacePhase) == 4) {
    guest_w32(kReplayReturnState, 4);
    guest_w32(kReplayLoopPointRequest, 1);
    c.eax = guest_r32(kRaceClock) & ~3u;
    c.edx = guest_r32(kReplayRecordingEnd);
    call(c, kReplayStartPlayback, self);
    guest_w32(kReplayModeWord, 0);
  }
  ret(c);
}

void replay_reset_mode(GuestCpuState& c) {
  guest_w32(kReplayModeWord, 0);
  ret(c);
}
