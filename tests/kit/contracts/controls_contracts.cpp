/*
 * States how the force feedback, mouse and driving control routines behave, for tests that replace
 * them. Set-up functions build the guest state, the case tables vary one condition at a time, and
 * the answer functions repeat the routine's visible effect on the same guest words. The force
 * feedback cases all start from ff_case and the mouse cases from mouse_case, so later writes in a
 * case must follow that call or be overwritten. Routines with nothing to report in memory have no
 * answer function.
 */
#include "tests/kit/contracts/controls_contracts.h"

#include <gtest/gtest.h>

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_ff.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_neighbours.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/link/session/link_session.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {
constexpr uint32_t kCtCar = 0x2000000;

// The library's jolt, clear and buffeting entries as recording stubs, the stick open, and a
// watched car at 50 miles per hour.
void ff_case(GuestCpuState& c) {
  for (uint32_t slot : {kSlotFfJolt, kSlotFfClearForces, kSlotFfBuffeting})
    import_slot_bind(slot, fake_stub("ff", -1).address);
  guest_w16(kFfSwitch, 1);
  // Clears the car's first 1300 bytes so that no field from an earlier case remains. It has to
  // come before the velocity below and before any field a caller sets.
  for (uint32_t a = 0; a < 1300; a += 4) guest_w32(kCtCar + a, 0);
  guest_w32(kPlayerCount, 1);
  guest_w32(kWatchedCarIndex, 0);
  // 0x160000 is 22 in 16.16, which in metres per second is about 49 miles per hour.
  guest_w32(kCtCar + car::kForwardVelocity, 0x160000);
  c.eax = kCtCar;
}

const ContractCase kJoltCollisionCases[] = {
    {"the left side", [](GuestCpuState& c) {
       ff_case(c);
       // The sign of edx chooses the side: negative is left, and the positive 5 of the next case
       // is right.
       c.edx = static_cast<uint32_t>(-3);
     },
     nullptr, {}},
    {"the right side", [](GuestCpuState& c) {
       ff_case(c);
       c.edx = 5;
     },
     nullptr, {}},
};
const ContractCase kJoltRoadEdgeCases[] = {
    {"the left edge", [](GuestCpuState& c) {
       ff_case(c);
       // Here the side is a plain flag, 0 for left and 1 for right, unlike the signed value of the
       // collision jolt.
       c.edx = 0;
     },
     nullptr, {}},
    {"the right edge", [](GuestCpuState& c) {
       ff_case(c);
       c.edx = 1;
     },
     nullptr, {}},
};

// The gear fields are written after ff_case, which zeroes the whole car. The cases tell the
// direction by comparing the two gears: 3 after 2 is up, 1 after 2 is down, and -1 stands for
// neutral.
void gear_case(GuestCpuState& c, int32_t gear, int32_t before, int32_t rpm) {
  ff_case(c);
  guest_w32(kCtCar + car::kGear, static_cast<uint32_t>(gear));
  guest_w32(kCtCar + car::kGearBefore, static_cast<uint32_t>(before));
  guest_w32(kCtCar + car::kEngineSpeed, static_cast<uint32_t>(rpm));
}
const ContractCase kJoltGearChangeCases[] = {
    {"up a gear", [](GuestCpuState& c) { gear_case(c, 3, 2, 5000); }, nullptr, {}},
    {"down a gear", [](GuestCpuState& c) { gear_case(c, 1, 2, 3000); }, nullptr, {}},
    {"into neutral", [](GuestCpuState& c) { gear_case(c, -1, 2, 3000); }, nullptr, {}},
};

// Pushes the four stack arguments last first, so the side ends on top. They take 16 bytes, which
// the routine itself removes, as its contract states. eax keeps the car that ff_case put there.
void impact_case(GuestCpuState& c, uint32_t now, uint32_t last) {
  ff_case(c);
  guest_w32(kTimerTickCounter, now);
  guest_w32(kFfLastImpactTick, last);
  push(c, 0x30000);  // strength
  push(c, 0x11);
  push(c, 0x22);
  push(c, static_cast<uint32_t>(-1));  // side
  c.edx = kCtCar + 0x1000;
}
#define FF_CT_IMPACT(what, now, last) \
  {what, [](GuestCpuState& c) { impact_case(c, now, last); }, ff_jolt_impact_answer, {{kFfLastImpactTick}}}
const ContractCase kJoltImpactCases[] = {
    FF_CT_IMPACT("the first impact", 1000, 0),
    FF_CT_IMPACT("10 ticks after the last", 1010, 1000),
    FF_CT_IMPACT("25 ticks after the last", 1025, 1000),
    FF_CT_IMPACT("the counter below the last", 500, 1000),
};
#undef FF_CT_IMPACT

// Overrides two things ff_case has set: the switch, which may be closed here, and eax, which
// carries the start or stop request instead of a car.
void buffeting_case(GuestCpuState& c, uint32_t on, uint32_t start, uint16_t open) {
  ff_case(c);
  guest_w16(kFfSwitch, open);
  guest_w32(kJoyBuffetingOn, on);
  c.eax = start;
}
#define FF_CT_BUFFETING(what, on, start, open) \
  {what, [](GuestCpuState& c) { buffeting_case(c, on, start, open); }, ff_set_buffeting_answer, {{kJoyBuffetingOn}}}
const ContractCase kSetBuffetingCases[] = {
    FF_CT_BUFFETING("started", 0, 1, 1),
    FF_CT_BUFFETING("started again", 1, 1, 1),
    FF_CT_BUFFETING("stopped", 1, 0, 1),
    FF_CT_BUFFETING("stopped while off", 0, 0, 1),
    FF_CT_BUFFETING("stopped with the stick closed", 1, 0, 0),
};
#undef FF_CT_BUFFETING
}  // namespace

void ff_jolt_impact_answer(GuestCpuState&) {
  // The ticks are read as signed and widened to 64 bits, so adding 25 to a last tick near the top
  // of the 32-bit range cannot overflow.
  const int64_t now = static_cast<int32_t>(guest_r32(kTimerTickCounter));
  const int64_t last = static_cast<int32_t>(guest_r32(kFfLastImpactTick));
  // An impact within 25 ticks of the last is ignored and leaves the tick as it was. With the last
  // at 1000, a counter of 1010 returns here, while 1025 is stored. A counter of 500, below the
  // last, is also stored, so a counter that restarts does not block impacts.
  if (last <= now && now < last + 25) return;
  guest_w32(kFfLastImpactTick, static_cast<uint32_t>(now));
}

void ff_set_buffeting_answer(GuestCpuState& c) {
  // The flag changes only when the request differs from the current state. A stop also needs the
  // stick open: with the switch at 0 the flag stays 1, as the last buffeting case checks. A start
  // does not look at the switch.
  const bool on = guest_r32(kJoyBuffetingOn) != 0;
  if (on && c.eax == 0) {
    if (guest_r16(kFfSwitch) != 0) guest_w32(kJoyBuffetingOn, 0);
  } else if (!on && c.eax != 0) {
    guest_w32(kJoyBuffetingOn, 1);
  }
}

// Takes the case count from the array itself, so a case can be added without changing a number.
#define CTL_CT(name, address, routine, keeps, answers, pop, cases) \
  const RoutineContract name = {address, routine, keeps, answers, pop, cases, sizeof cases / sizeof cases[0]}
// eax is neither kept nor answered by the five force feedback routines, so its value afterwards
// means nothing.
CTL_CT(kFfJoltCollisionContract, kFfJoltCollision, "ff_jolt_collision", kCtAllButEax, 0, 0, kJoltCollisionCases);
CTL_CT(kFfJoltRoadEdgeContract, kFfJoltRoadEdge, "ff_jolt_road_edge", kCtAllButEax, 0, 0, kJoltRoadEdgeCases);
CTL_CT(kFfJoltGearChangeContract, kFfJoltGearChange, "ff_jolt_gear_change", kCtAllButEax, 0, 0, kJoltGearChangeCases);
CTL_CT(kFfJoltImpactContract, kFfJoltImpact, "ff_jolt_impact", kCtAllButEax, 0, 16, kJoltImpactCases);
CTL_CT(kFfSetBuffetingContract, kFfSetBuffeting, "ff_set_buffeting", kCtAllButEax, 0, 0, kSetBuffetingCases);

void mouse_state_put(int32_t x, int32_t y, uint32_t buttons) {
  guest_w32(kMouseState + kMouseX, static_cast<uint32_t>(x));
  guest_w32(kMouseState + kMouseY, static_cast<uint32_t>(y));
  guest_w32(kMouseState + kMouseButtons, buttons);
}

// Copies the shared mouse state into the cursor words; the buttons go both to eax and to their
// cursor word.
void mouse_poll_position_answer(GuestCpuState& c) {
  guest_w32(kCursorX, guest_r32(kMouseState + kMouseX));
  guest_w32(kCursorY, guest_r32(kMouseState + kMouseY));
  c.eax = guest_r32(kMouseState + kMouseButtons);
  guest_w32(kCursorButtons, c.eax);
}

void mouse_show_answer(GuestCpuState&) {
  guest_w32(kMouseState + kMouseShowCount, guest_r32(kMouseState + kMouseShowCount) + 1);
}

// The count has no lower limit: hiding at 0 wraps the word to 0xFFFFFFFF, which is -1 as a signed
// value. Each hide is therefore undone by one show.
void mouse_hide_answer(GuestCpuState&) {
  guest_w32(kMouseState + kMouseShowCount, guest_r32(kMouseState + kMouseShowCount) - 1);
}

void mouse_init_answer(GuestCpuState& c) {
  guest_w32(kMouseState + kMouseXMin, 0);
  guest_w32(kMouseState + kMouseYMin, 0);
  guest_w32(kMouseState + kMouseShowCount, 0);
  // The far bounds become the screen's full width and height, 640 and 480 in the case. mouse_case
  // leaves 639 and 479 there, so the write can be seen.
  guest_w32(kMouseState + kMouseXMax, guest_r32(kScreenWidth));
  guest_w32(kMouseState + kMouseYMax, guest_r32(kScreenHeight));
  guest_w32(kMousePresent, 1);
  // Both hide slots receive the same routine.
  guest_w32(kMouseSlotHide, kMouseHide);
  guest_w32(kMouseSlotHide2, kMouseHide);
  guest_w32(kMouseSlotShow, kMouseShow);
  guest_w32(kMouseSlotPoll, kMousePollPosition);
  c.eax = 1;
}

// At this point esp is at the return address, so the arguments start at esp + 4 in the order x, y,
// buttons, notify. Without a mouse or an input mutex the state is left untouched.
void mouse_set_state_answer(GuestCpuState& c) {
  if (guest_r32(kMousePresent) == 0 || guest_r32(kInputMutex) == 0) return;
  const int32_t x = static_cast<int32_t>(guest_r32(c.esp + 4)), y = static_cast<int32_t>(guest_r32(c.esp + 8));
  const uint32_t buttons = guest_r32(c.esp + 12), notify = guest_r32(c.esp + 16);
  auto field = [](uint32_t offset) { return static_cast<int32_t>(guest_r32(kMouseState + offset)); };
  // The bounds are inclusive, so (639, 479) is accepted in the case's area. A position outside
  // fails the test, but the function goes on and stores it.
  if (x < field(kMouseXMin) || x > field(kMouseXMax) || y < field(kMouseYMin) || y > field(kMouseYMax))
    ADD_FAILURE() << "mouse_set_state's stand-in covers positions inside the mouse area";
  // A non-zero notify is fine as long as no notice routine is installed; only both together would
  // need a call this answer does not make.
  if (notify != 0 && guest_r32(kMouseSlotNotice) != 0) ADD_FAILURE() << "mouse_set_state's stand-in calls no notice";
  mouse_state_put(x, y, buttons);
}

namespace {
constexpr uint32_t kCtMutex = 0x777;
// A mouse in a 640 x 480 area at (100, 200) with the left button down, shown once.
void mouse_case(GuestCpuState&) {
  guest_w32(kScreenWidth, 640);
  guest_w32(kScreenHeight, 480);
  mouse_state_put(100, 200, 1);
  guest_w32(kMouseState + kMouseXMin, 0);
  guest_w32(kMouseState + kMouseYMin, 0);
  guest_w32(kMouseState + kMouseXMax, 639);
  guest_w32(kMouseState + kMouseYMax, 479);
  guest_w32(kMouseState + kMouseShowCount, 1);
  // Zeroes the words that polling and initialising fill, so that their writes show.
  for (uint32_t w : {kCursorX, kCursorY, kCursorButtons, kMousePresent}) guest_w32(w, 0);
  for (uint32_t w : {kMouseSlotHide, kMouseSlotHide2, kMouseSlotShow, kMouseSlotPoll}) guest_w32(w, 0);
}
// Show and hide change only the count; position and buttons are listed too, so that an unwanted
// change to them is noticed.
#define MOUSE_CT_STATE {kMouseState + kMouseY}, {kMouseState + kMouseX}, {kMouseState + kMouseButtons}, \
  {kMouseState + kMouseShowCount}
const ContractCase kMousePollCases[] = {
    {"the left button down", mouse_case, mouse_poll_position_answer, {{kCursorX}, {kCursorY}, {kCursorButtons}}},
    {"no button down",
     [](GuestCpuState& c) {
       mouse_case(c);
       mouse_state_put(639, 0, 0);
     },
     mouse_poll_position_answer, {{kCursorX}, {kCursorY}, {kCursorButtons}}},
};
const ContractCase kMouseShowCases[] = {{"shown once", mouse_case, mouse_show_answer, {MOUSE_CT_STATE}}};
const ContractCase kMouseHideCases[] = {
    {"shown once", mouse_case, mouse_hide_answer, {MOUSE_CT_STATE}},
    {"hidden",
     [](GuestCpuState& c) {
       mouse_case(c);
       guest_w32(kMouseState + kMouseShowCount, 0);
     },
     mouse_hide_answer, {MOUSE_CT_STATE}},
};
const ContractCase kMouseInitCases[] = {
    {"a 640 x 480 screen", mouse_case, mouse_init_answer,
     {{kMouseState + kMouseXMax}, {kMouseState + kMouseYMax}, {kMouseState + kMouseShowCount}, {kMousePresent},
      {kMouseSlotHide}, {kMouseSlotHide2}, {kMouseSlotShow}, {kMouseSlotPoll}}},
};
#undef MOUSE_CT_STATE

void set_state_case(GuestCpuState& c, uint32_t present, uint32_t mutex, int32_t x, int32_t y, uint32_t buttons,
                    uint32_t notify) {
  mouse_case(c);
  // Comes after mouse_case, which sets the present word to 0.
  guest_w32(kMousePresent, present);
  guest_w32(kInputMutex, mutex);
  // An empty notice slot lets the cases pass notify as 1 without leaving what the answer covers.
  guest_w32(kMouseSlotNotice, 0);
  // The lock and unlock are faked because the mutex value in these cases is only a number, not a
  // real mutex.
  contract_fake(kThreadLockMutexContract);
  contract_fake(kThreadUnlockMutexContract);
  push(c, notify);
  push(c, buttons);
  push(c, static_cast<uint32_t>(y));
  push(c, static_cast<uint32_t>(x));
}
#define MOUSE_CT_SET(what, present, mutex, x, y, buttons, notify)                                       \
  {what, [](GuestCpuState& c) { set_state_case(c, present, mutex, x, y, buttons, notify); }, mouse_set_state_answer, \
   {{kMouseState + kMouseY}, {kMouseState + kMouseX}, {kMouseState + kMouseButtons}}}
// The first two cases must leave the state at (100, 200) with button word 1; the other two replace
// it with their arguments.
const ContractCase kMouseSetStateCases[] = {
    MOUSE_CT_SET("the mouse absent", 0, kCtMutex, 10, 20, 2, 1),
    MOUSE_CT_SET("no input mutex yet", 1, 0, 10, 20, 2, 1),
    MOUSE_CT_SET("inside the area", 1, kCtMutex, 10, 20, 2, 1),
    MOUSE_CT_SET("at the area's far corner", 1, kCtMutex, 639, 479, 0, 0),
};
#undef MOUSE_CT_SET
}  // namespace

CTL_CT(kMousePollPositionContract, kMousePollPosition, "mouse_poll_position", kCtAllButEax, kCtEax, 0, kMousePollCases);
CTL_CT(kMouseShowContract, kMouseShow, "mouse_show", kCtAll, 0, 0, kMouseShowCases);
CTL_CT(kMouseHideContract, kMouseHide, "mouse_hide", kCtAll, 0, 0, kMouseHideCases);
CTL_CT(kMouseInitContract, kMouseInit, "mouse_init", kCtAllButEax, kCtEax, 0, kMouseInitCases);
// The routine takes four stack arguments but removes none, so the caller must drop the 16 bytes.
CTL_CT(kMouseSetStateContract, kMouseSetState, "mouse_set_state", kCtCalleeSaved, 0, 0, kMouseSetStateCases);

// Accepts a word of at most 16 bits, or the one wider value that marks a player who is out.
// Another value fails the test but still reaches eax.
void ctl_read_driving_controls_answer(GuestCpuState& c, uint32_t word) {
  if (word > 0xFFFF && word != kControlOutDword)
    ADD_FAILURE() << "no device gives the control word 0x" << std::hex << word;
  c.eax = word;
}

namespace {
// Player 1 steers and brakes with a joystick axis and shifts with keys that are up; joy_read_driving
// leaves the axes at `steer` and `pedal`.
void driving_case(GuestCpuState&, int32_t steer, int32_t pedal, uint16_t out) {
  guest_w32(kLocalPlayerIndex, 1);
  // The out flags are two bytes for each player, so player 1's is at +2.
  guest_w16(kLinkOutFlags + 2, out);
  // Player 1's device record is the second one, one record length past the start. Its first two
  // words choose the axis for steering and pedal, and the third chooses keys for shifting.
  const uint32_t devices = kPlayerDevices + kPlayerDevicesBytes;
  guest_w32(devices, 1);
  guest_w32(devices + 4, 1);
  guest_w32(devices + 8, 0);
  // The ten bindings get distinct keys, 0x10 to 0x19, and the cleared state table below leaves
  // them all up.
  for (uint32_t s = 0; s < 10; ++s) guest_w32(kKeyBindings + 4 * s, 0x10 + s);
  for (uint32_t s = 0; s < kKeyStateTableBytes; ++s) guest_w8(kKeyStateTable + s, 0);
  guest_w32(kMirroredTrack, 0);
  guest_w32(kJoyInUse, 0);
  guest_w8(kJoyDrivingButtons, 0);
  // The axis values are captured by value because the fake runs later, after this function has
  // returned.
  fake_routine(kJoyReadDriving).body = [steer, pedal](GuestCpuState&) {
    guest_w32(kJoySteering, static_cast<uint32_t>(steer));
    guest_w32(kJoyPedal, static_cast<uint32_t>(pedal));
  };
}
#define CTL_CT_DRIVE(what, steer, pedal, out, word) \
  {what, [](GuestCpuState& c) { driving_case(c, steer, pedal, out); }, \
   [](GuestCpuState& c) { ctl_read_driving_controls_answer(c, word); }, {}}
// In the first three words the steering is in the low six bits, centred on 32, and the pedal level
// starts at bit 6, resting at 30. Axes of -27 and -2 give 5 and 28, and 28 × 64 + 5 is 0x0705. The
// last case repeats the axes of the one before, so only the out flag makes its answer differ.
const ContractCase kReadDrivingCases[] = {
    CTL_CT_DRIVE("the stick centred", 0, 0, 0, 0x07A0),
    CTL_CT_DRIVE("steering 5 and pedal level 28", -27, -2, 0, 0x0705),
    CTL_CT_DRIVE("steering 44 and pedal level 28", 12, -2, 0, 0x072C),
    CTL_CT_DRIVE("the player out", 12, -2, 1, kControlOutDword),
};
#undef CTL_CT_DRIVE
}  // namespace

// ebp is not among the kept registers here.
CTL_CT(kCtlReadDrivingControlsContract, kCtlReadDrivingControls, "fix_read_driving_controls",
       kCtEbx | kCtEcx | kCtEdx | kCtEsi | kCtEdi, kCtEax, 0, kReadDrivingCases);
