#include "tests/kit/contracts/race_replay_command_contracts.h"

#include "game/flow/flow_race_config.h"
#include "game/lib/sys/sys_mem.h"
#include "game/link/session/link_session.h"
#include "game/race/race_state.h"
#include "game/race/replay/replay.h"
#include "game/race/replay/replay_calls.h"
#include "game/race/replay/replay_neighbours.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"
#include "host/runtime/guest_memory.h"

void replay_clear_loaded_flag_answer(GuestCpuState&) { guest_w32(kReplayLoadedFlag, 0); }

void replay_set_command_answer(GuestCpuState& c) {
  guest_w32(kReplayPendingCommand, c.eax);
  if (c.eax == 4 || c.eax == 5 || c.eax == 8) guest_w32(kReplayLoadedFlag, 1);
}

namespace {
void replay_ct_command(GuestCpuState& c, uint32_t command) {
  guest_w32(kReplayPendingCommand, 0x77);
  guest_w32(kReplayLoadedFlag, 0);
  c.eax = command;
  c.edx = 0x42;
}
#define REPLAY_CT_WORDS {{kReplayPendingCommand}, {kReplayLoadedFlag}}
const ContractCase kClearLoadedFlagCases[] = {
    {"a loaded replay", [](GuestCpuState& c) {
       replay_ct_command(c, 3);
       guest_w32(kReplayLoadedFlag, 1);
     },
     replay_clear_loaded_flag_answer, REPLAY_CT_WORDS},
};
#define REPLAY_CT_SET(what, command) \
  {what, [](GuestCpuState& c) { replay_ct_command(c, command); }, replay_set_command_answer, REPLAY_CT_WORDS}
const ContractCase kSetCommandCases[] = {
    REPLAY_CT_SET("command 0: the flag left", 0), REPLAY_CT_SET("command 3: the flag left", 3),
    REPLAY_CT_SET("command 4: the flag set", 4),  REPLAY_CT_SET("command 5: the flag set", 5),
    REPLAY_CT_SET("command 6: the flag left", 6), REPLAY_CT_SET("command 8: the flag set", 8),
};
#undef REPLAY_CT_SET
#undef REPLAY_CT_WORDS
}  // namespace

const RoutineContract kReplayClearLoadedFlagContract = {
    kReplayClearLoadedFlag, "replay_clear_loaded_flag", kCtAll, 0, 0, kClearLoadedFlagCases,
    sizeof kClearLoadedFlagCases / sizeof kClearLoadedFlagCases[0]};
const RoutineContract kReplaySetCommandContract = {kReplaySetCommand, "replay_set_command", kCtAll, 0, 0,
                                                   kSetCommandCases, sizeof kSetCommandCases / sizeof kSetCommandCases[0]};

void replay_buffer_release_answer(GuestCpuState& c) {
  if (guest_r32(kRaceHosting) == 0 || guest_r16(kLinkModeWord) == 1) return;
  const uint32_t mode = guest_r32(kRaceStateWord);
  if (mode != kReplayViewingMode && mode != kReplayViewingMode2) call(c, kReplayWriteFile, kReplayBufferRelease);
  const uint32_t block = guest_r32(kReplayBufferPointer);
  if (block != 0) {
    call_args(c, kMemFree, kReplayBufferRelease, {block});
    guest_w32(kReplayBufferPointer, 0);
  }
}

namespace {
constexpr uint32_t kReplayCtCalls = 0x2135000;
// The replay's write and free noted; the race hosted or not, over a link mode, in a race mode,
// with the buffer made.
void replay_ct_release(uint32_t hosting, uint16_t link, uint32_t mode) {
  callee_note(kReplayCtCalls, kReplayWriteFile, 0, 1);
  callee_note(kReplayCtCalls, kMemFree, 1);
  guest_w32(kRaceHosting, hosting);
  guest_w16(kLinkModeWord, link);
  guest_w32(kRaceStateWord, mode);
  guest_w32(kReplayBufferPointer, 0x2136000);
}
#define REPLAY_CT_RELEASE(what, hosting, link, mode)                                                      \
  {what, [](GuestCpuState&) { replay_ct_release(hosting, link, mode); }, replay_buffer_release_answer,   \
   {{kReplayCtCalls}, {kReplayCtCalls + 4}, {kReplayCtCalls + 8}, {kReplayCtCalls + 20}, {kReplayCtCalls + 24}, \
    {kReplayBufferPointer}}}
const ContractCase kBufferReleaseCases[] = {
    REPLAY_CT_RELEASE("a race hosted here: written and freed", 1, 0, 0),
    REPLAY_CT_RELEASE("a replay viewed: freed unwritten", 1, 0, kReplayViewingMode),
    REPLAY_CT_RELEASE("the second viewing mode: freed unwritten", 1, 0, kReplayViewingMode2),
    REPLAY_CT_RELEASE("a race not hosted here: nothing", 0, 0, 0),
    REPLAY_CT_RELEASE("a network race: nothing", 1, 1, 0),
};
#undef REPLAY_CT_RELEASE
}  // namespace

const RoutineContract kReplayBufferReleaseContract = {kReplayBufferRelease, "replay_buffer_release", kCtAll, 0, 0,
                                                      kBufferReleaseCases,
                                                      sizeof kBufferReleaseCases / sizeof kBufferReleaseCases[0]};

void replay_buffer_alloc_answer(GuestCpuState& c) {
  using namespace replay_nb;
  guest_w32(kOverlayPressed, 3);
  guest_w32(kOverlaySelectedButton, 3);
  guest_w32(kOverlayNameShown, 0);
  guest_w32(kOverlaySpareA, 1);
  guest_w32(kOverlayActed, 3);
  guest_w32(kOverlayHighlighted, 1);
  guest_w32(kOverlaySpareB, 4);
  guest_w32(kOverlayRedraw, 1);
  if (guest_r32(kRaceHosting) != 0 && guest_r16(kLinkModeWord) != 1) {
    const uint32_t block = call_args(c, kMemAlloc, kReplayBufferAlloc, {kReplayBufferName, kReplayBufferBytes, 0});
    guest_w32(kReplayBufferPointer, block);
    guest_w32(kSnapshotCountdown, kReplaySnapshotRuns);
    guest_w32(kReplayCurrentClip, static_cast<uint32_t>(-2));
    guest_w32(kVcrRedrawRequest, 1);
    guest_w32(kReplayRunCounter, 1);
    guest_w32(kReplaySnapshotArea, 0);
    guest_w32(kReplayRecordingEnd, 0);
    guest_w32(kReplayLoopPointRequest, 0);
    guest_w32(kReplayCameraReset, 0);
    guest_w32(kReplayRestoreFlag, 0);
    guest_w32(kReplayModeWord, 0);
    guest_w32(kVcrSpeedFace, 0);
    guest_w32(kReplayLastHighlight, 0);
    guest_w32(kReplayLitButton, 6);
    guest_w32(kVcrPressedButton, 6);
    for (uint32_t i = 0; i < kReplayHighlightCount; ++i) guest_w32(kReplayHighlights + 4 * i, 0);
    guest_w32(kReplayRollAdjust, 0);
    guest_w8(kReplayEndAfterHighlights, 0);
  }
}

namespace {
constexpr uint32_t kReplayCtAlloc = 0x2137800;  // mem_alloc's calls
void replay_ct_alloc(uint32_t hosting) {
  using namespace replay_nb;
  callee_note(kReplayCtAlloc, kMemAlloc, 3, 0x2138800);
  guest_w32(kRaceHosting, hosting);
  guest_w16(kLinkModeWord, 0);
  for (uint32_t a : {kOverlayPressed, kOverlayRedraw, kReplayBufferPointer, kSnapshotCountdown, kReplayCurrentClip,
                     kReplayLitButton, kReplayHighlights})
    guest_w32(a, 0x5A);
}
#define REPLAY_CT_ALLOC(what, hosting)                                                                           \
  {what, [](GuestCpuState&) { replay_ct_alloc(hosting); }, replay_buffer_alloc_answer,                          \
   {{kOverlayPressed}, {kOverlayRedraw}, {kReplayBufferPointer}, {kSnapshotCountdown}, \
    {kReplayCurrentClip}, {kReplayLitButton}, {kReplayHighlights}, {kReplayCtAlloc + 12}}}
const ContractCase kBufferAllocCases[] = {
    REPLAY_CT_ALLOC("a race hosted here: the buffer made", 1),
    REPLAY_CT_ALLOC("a race not hosted here: the overlay's words alone", 0),
};
#undef REPLAY_CT_ALLOC
}  // namespace

const RoutineContract kReplayBufferAllocContract = {kReplayBufferAlloc, "replay_buffer_alloc", kCtAll, 0, 0,
                                                    kBufferAllocCases,
                                                    sizeof kBufferAllocCases / sizeof kBufferAllocCases[0]};
