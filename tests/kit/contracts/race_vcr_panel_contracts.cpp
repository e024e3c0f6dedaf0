#include "tests/kit/contracts/race_vcr_panel_contracts.h"

#include "game/race/replay/vcr.h"
#include "game/race/replay/vcr_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// The panel's camera face kept in step with the main camera's mode, as the panel entry does.
void rpu_face(uint32_t face, uint32_t redraw, bool live) {
  const uint32_t m = guest_r32(kMainCamera);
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
// The panel's draw when nothing on it is to be drawn: the cursor erased and drawn again around
// the mouse's poll.
void rpu_draw(GuestCpuState& c, uint32_t from, int32_t pressed, bool asks) {
  call(c, kFeCursorEraseRace, from);
  if (pressed == 0) call(c, guest_r32(kMouseSlotPoll), from);
  if (asks) ADD_FAILURE() << "replay_panel_update's stand-in: the panel would draw its buttons (beyond its contract)";
  c.eax = pressed > 0 ? 1 : 0;
  call(c, kFeCursorDrawRace, from);
}
}  // namespace

void replay_panel_update_answer(GuestCpuState& c) {
  if (guest_r32(kRacePhase) == 1) {
    if (guest_r16(kLinkWatchOnly) == 0 && guest_r32(kWatchedCarIndex) == guest_r32(kLocalPlayerIndex) &&
        guest_r32(kViewMovedWord) == 0)
      return;
    rpu_face(kOverlayCameraFace, kOverlayRedrawRequest, true);
    rpu_draw(c, kOverlayPanelDraw, guest_rs32(kOverlayPressed),
             guest_r32(kOverlayRedrawRequest) != 0 || guest_r32(kOverlayRedraw) != 0);
    return;
  }
  rpu_face(kVcrCameraFace, kVcrRedrawRequest, false);
  rpu_draw(c, kReplayPanelDraw, guest_rs32(kVcrPressedButton),
           guest_r32(kVcrRedrawRequest) != 0 || guest_r32(kVcrLastDrawnClock) != guest_r32(kRaceClock));
}

namespace {
constexpr uint32_t kRpuCalls = 0x216A000;  // the callees' calls: a count, then the callee and eax of each
constexpr uint32_t kRpuPoll = 0x4A0F20;    // the mouse's poll routine in its slot
void rpu_note(uint32_t routine) {
  fake_routine(routine).body = [routine](GuestCpuState& g) {
    const uint32_t n = guest_r32(kRpuCalls);
    guest_w32(kRpuCalls + 4 + 8 * n, routine);
    guest_w32(kRpuCalls + 8 + 8 * n, g.eax);
    guest_w32(kRpuCalls, n + 1);
  };
}
// A panel with nothing to draw: the state word, the main camera's mode and the panel's face as
// given, the button held or not, the watched and local cars, the view moved or not.
void rpu_case(GuestCpuState& c, uint32_t phase, uint32_t mode, uint32_t face, int32_t pressed, uint32_t watched,
              uint32_t moved) {
  guest_w32(kRpuCalls, 0);
  for (uint32_t r : {kFeCursorEraseRace, kFeCursorDrawRace, kRpuPoll}) rpu_note(r);
  guest_w32(kMouseSlotPoll, kRpuPoll);
  guest_w32(kRacePhase, phase);
  guest_w32(kMainCamera, mode);
  guest_w32(kVcrCameraFace, face);
  guest_w32(kOverlayCameraFace, face);
  guest_w32(kVcrRedrawRequest, 0);
  guest_w32(kOverlayRedrawRequest, 0);
  guest_w32(kOverlayRedraw, 0);
  guest_w32(kVcrPressedButton, static_cast<uint32_t>(pressed));
  guest_w32(kOverlayPressed, static_cast<uint32_t>(pressed));
  guest_w32(kRaceClock, 500);
  guest_w32(kVcrLastDrawnClock, 500);
  guest_w16(kLinkWatchOnly, 0);
  guest_w32(kWatchedCarIndex, watched);
  guest_w32(kLocalPlayerIndex, 0);
  guest_w32(kViewMovedWord, moved);
  c.eax = 0x81;
  c.ecx = 0x82;
  c.edx = 0x83;
}
#define RPU_WORDS                                                                                           \
  {{kRpuCalls}, {kRpuCalls + 4}, {kRpuCalls + 12}, {kRpuCalls + 16}, {kRpuCalls + 20}, {kRpuCalls + 24},   \
   {kVcrCameraFace}, {kOverlayCameraFace}}
#define RPU_CASE(what, phase, mode, face, pressed, watched, moved)                                       \
  {what, [](GuestCpuState& c) { rpu_case(c, phase, mode, face, pressed, watched, moved); }, replay_panel_update_answer, \
   RPU_WORDS}
const ContractCase kReplayPanelUpdateCases[] = {
    RPU_CASE("live, the local car watched: nothing", 1, 2, 0, 0, 0, 0),
    RPU_CASE("playback, the face in step: the cursor around the poll", 2, 2, 2, 0, 0, 0),
    RPU_CASE("playback, a button held: no poll", 0, 0, 0, 3, 0, 0),
    RPU_CASE("live, another car watched: the overlay's cursor around the poll", 1, 4, 4, 0, 1, 0),
    RPU_CASE("live, the view moved, a button held", 1, 4, 4, 1, 0, 1),
};
#undef RPU_CASE
#undef RPU_WORDS
}  // namespace

const RoutineContract kReplayPanelUpdateContract = {
    kReplayPanelUpdate, "replay_panel_update", kCtAllButEax, 0, 0, kReplayPanelUpdateCases,
    sizeof kReplayPanelUpdateCases / sizeof kReplayPanelUpdateCases[0]};
