// The fixed keys of a race: the view key and Alt+Ctrl+digit pick the watched car, Shift+End gives
// up, Alt+M flips a display switch, F1 .. F6 switch views, detail and sound; the cursor-block keys
// held are gathered into the command-key word that moves the replay camera.
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "game/controls/controls_regs.h"
#include "host/runtime/routine.h"

namespace {
// Each pass polls the table of held keys and starts the matching action by loading guest registers
// and calling the game's routines. Two latches in guest memory make a held view key or function
// key act once per press, while the digit keys act on every pass they are held. The pass ends by
// building the command-key word afresh, so a released key leaves no bit behind. The camera step
// takes such a word in eax and moves at most one field of the current camera mode record.
constexpr uint32_t kScanEnd = 0x4F, kScanM = 0x32, kScanF1 = 0x3B;
constexpr uint32_t kFunctionKeys = 6;
constexpr uint32_t kCarsByDigit = 8;

// The command-key word: bit value by scan code.
struct CommandKey {
  uint32_t scan, bit;
};
constexpr CommandKey kCommandKeyBits[] = {
    {0x51, 0x200000},   {0x49, 0x400000},    {0x4F, 0x800000},    {0x52, 0x1000000},
    {0x0F, 0x2000000},  {0x1C, 0x4000000},   {0x39, 0x8000000},   {0x4B, 0x10000000},
    {0x4D, 0x20000000}, {0x48, 0x40000000},  {0x50, 0x80000000u},
};
// These two bits only choose the step size in ctl_camera_adjust, so they are masked off before the
// moving key is looked up.
constexpr uint32_t kPgDnBit = 0x200000, kPgUpBit = 0x400000;

// The camera mode record field each single key of the word moves, and the direction.
struct CameraKey {
  uint32_t bit, field;
  int32_t sign;
};
// The bit 0x2000000 has no entry here, so that key moves nothing, and held with another key it
// stops that one from matching.
constexpr CameraKey kCameraKeys[] = {
    {0x800000, 20, -1},   {0x1000000, 20, 1},   {0x4000000, 12, -1},  {0x8000000, 12, 1},
    {0x10000000, 4, -1},  {0x20000000, 4, 1},   {0x40000000, 8, 1},   {0x80000000u, 8, -1},
};
constexpr uint32_t kDrawDepths[3] = {28, 14, 9};

bool held(uint32_t scan) { return guest_r8(kKeyStateTable + scan) != 0; }
// Swaps 0 and 1; the byte must hold one of these two, since 1 - 2 would store 255.
void toggle_byte(uint32_t a) { guest_w8(a, static_cast<uint8_t>(1 - guest_r8(a))); }

// Runs the action of one key, index 0 for F1 to 5 for F6. It has no repeat guard of its own: the
// caller's kFunctionLatch provides that.
void function_key(GuestCpuState& c, uint32_t index) {
  constexpr uint32_t r = kCtlRaceCommandKeys;
  switch (index) {
    case 0:
      call(c, kViewNextLayout, r);
      if (guest_r8(kRaceViewSetByte) == 3) guest_w8(kViewSetThree, 1);
      guest_w32(kOverlayRedraw, 1);
      break;
    case 1: {
      // Cycles through four sets in high resolution but only sets 0 and 1 otherwise: from 1 the
      // sum is 2, which the low resolution branch turns back to 0.
      uint32_t set = (guest_r8(kRaceViewSetByte) + 1u) & 3u;
      if (guest_r32(kRaceHighResolution) != 0) {
        guest_w8(kRaceViewSetByte, static_cast<uint8_t>(set));
        c.ebx = 4;
      } else {
        if (set >= 2) set = 0;
        guest_w8(kRaceViewSetByte, static_cast<uint8_t>(set));
        c.ebx = 0;
      }
      c.eax = set;
      call(c, kViewSelectSet, r);
      if (guest_r8(kRaceViewSetByte) == 3) guest_w8(kViewSetThree, 1);
      break;
    }
    case 2: {
      // The remainder keeps the index inside kDrawDepths: modes 0, 1, 2 give depths 28, 14, 9, and
      // then 0 again.
      uint32_t mode = (guest_r8(kRaceDetailByte) + 1u) % 3u;
      guest_w8(kRaceDetailByte, static_cast<uint8_t>(mode));
      c.eax = kDrawDepths[mode];
      call(c, kTrackClampDrawDepth, r);
      break;
    }
    case 3:
      toggle_byte(kRacePlainSkyByte);
      break;
    case 4:
      // The switch reads 1 while the sound is muted: leaving 1 unmutes, and going from 0 to 1
      // mutes.
      if (guest_r32(kSoundSwitch) == 1) {
        guest_w32(kSoundSwitch, 0);
        call(c, kSfxUnmuteAll, r);
      } else {
        guest_w32(kSoundSwitch, 1 - guest_r32(kSoundSwitch));
        call(c, kSfxMuteAll, r);
      }
      break;
    default:
      toggle_byte(kRendererSwitch);
      break;
  }
}
}  // namespace

void ctl_race_command_keys(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kCtlRaceCommandKeys;
  bool alt = held(kScanAlt), ctrl = held(kScanCtrl);
  // Bit 4 of the joystick buttons counts as the view key only while a joystick is in use.
  bool view = held(guest_r32(kViewKeySlot)) || (guest_r32(kJoyInUse) != 0 && (guest_r8(kJoyDrivingButtons) & 4));
  if (view) {
    // The latch is 1 once a pass has seen the key up, so only the first pass of a press gets
    // through.
    if (guest_r32(kViewLatch) == 1 && static_cast<int32_t>(guest_r32(kWatchedCarIndex)) < static_cast<int32_t>(guest_r32(kPlayerCount)) &&
        (guest_r32(kRacePhase) == 1 || guest_r32(kReplayLitButton) != 5)) {
      c.eax = kMainCamera;
      call(c, kCamPickTarget, r);
      call(c, kReplayResetMode, r);
    }
    // Cleared even when the conditions above failed, so that press is used up and cannot take
    // effect later while still held.
    guest_w32(kViewLatch, 0);
  } else if (alt && ctrl) {
    bool all_digits = static_cast<int32_t>(guest_r32(kRaceType)) > 1 || held(kScanRightShift);
    for (uint32_t k = 0; k < kCarsByDigit; ++k) {
      // Without the right shift key, race types up to 1 offer only the first two cars.
      if (k >= 2 && !all_digits) break;
      // Scan codes 2 to 9 are the digits 1 to 8, so digit 3 gives k = 2. The lowest digit held
      // wins.
      if (!held(2 + k)) continue;
      guest_w32(kWatchedCarIndex, k);
      guest_w32(kOverlayRedraw, 1);
      c.eax = kMainCamera;
      c.edx = guest_r32(kCarTable + 4 * k);
      c.ebx = 4;
      call(c, kCamSetPlacement, r);
      call(c, kSfxResumeLoops, r);
      break;
    }
  } else {
    guest_w32(kViewLatch, 1);
  }

  int32_t tick = static_cast<int32_t>(guest_r32(kRaceTimerTick));
  // Giving up is ignored early in the race, for longer when the link mode word is set: there tick
  // 400 is still refused and 401 accepted.
  int32_t after = guest_r16(kLinkModeWord) != 0 ? 400 : 100;
  if (guest_r16(kLinkWatchOnly) == 0 && held(kScanEnd) && (held(kScanLeftShift) || held(kScanRightShift)) &&
      tick > after) {
    c.eax = guest_r32(kLocalPlayerIndex);
    call(c, kLinkRetirePlayer, r);
  }

  if (guest_r16(kPathsNoDefaults) == 0 && alt && held(kScanM)) guest_w8(kAltMByte, guest_r8(kAltMByte) ^ 1);

  // With Ctrl held the function keys are neither acted on nor is their latch changed.
  if (!ctrl) {
    uint32_t pressed = kFunctionKeys;
    for (uint32_t i = 0; i < kFunctionKeys; ++i) {
      if (held(kScanF1 + i)) {
        pressed = i;
        break;
      }
    }
    if (pressed == kFunctionKeys) {
      guest_w32(kFunctionLatch, 0);
    } else {
      // The latch covers all six keys together: pressing F2 while F1 is still down does nothing
      // until a pass finds none of them held.
      if (guest_r32(kFunctionLatch) == 0) function_key(c, pressed);
      guest_w32(kFunctionLatch, 1);
    }
  }

  uint32_t word = 0;
  for (const CommandKey& k : kCommandKeyBits)
    if (held(k.scan)) word |= k.bit;
  guest_w32(kCommandKeys, word);
  ret(c);
}

// Returns the applied step in eax, or 0 for an empty word. The step comes back even if no field
// moved.
void ctl_camera_adjust(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t w = c.eax;
  if (w == 0) {
    ret_eax(c, 0);
    return;
  }
  guest_w32(kMainCamera + 12, 8);
  // PgUp wins if both are held. The steps added are 65536 for PgUp, 1024 for PgDn and 8192 for
  // neither.
  uint32_t n = (w & kPgUpBit) ? 64 : (w & kPgDnBit) ? 1 : 8;
  uint32_t f = n << 10;
  guest_w32(kCameraStep, n);
  uint32_t keys = w & ~(kPgUpBit | kPgDnBit);
  uint32_t record = kCameraModeRecords + kCameraModeRecordBytes * guest_r32(kMainCamera);
  for (const CameraKey& k : kCameraKeys) {
    // Equality, not a bit test, so two moving keys together move nothing. For example 0x10400000
    // leaves 0x10000000 after masking, and field 4 drops by 65536.
    if (keys != k.bit) continue;
    uint32_t a = record + k.field;
    guest_w32(a, k.sign > 0 ? guest_r32(a) + f : guest_r32(a) - f);
  }
  ret_eax(c, f);
}
