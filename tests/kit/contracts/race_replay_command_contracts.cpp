/*
 * Models the two routines that write the replay's pending command and loaded flag. Setting a
 * command can raise the flag, and clearing the flag leaves the pending command as it is.
 */
#include "tests/kit/contracts/race_replay_command_contracts.h"

#include "game/race/replay/replay.h"
#include "host/runtime/guest_memory.h"

void replay_clear_loaded_flag_answer(GuestCpuState&) { guest_w32(kReplayLoadedFlag, 0); }

// Commands other than 4, 5 and 8 leave the flag as it was and do not clear it. eax is read but not
// changed, as the contract keeps every register.
void replay_set_command_answer(GuestCpuState& c) {
  guest_w32(kReplayPendingCommand, c.eax);
  if (c.eax == 4 || c.eax == 5 || c.eax == 8) guest_w32(kReplayLoadedFlag, 1);
}

namespace {
void rc_ct_state(GuestCpuState& c, uint32_t command) {
  // Neither filler is a value the answers write in these cases, so after command 0 the flag must
  // still read 0x55.
  guest_w32(kReplayPendingCommand, 0x77);
  guest_w32(kReplayLoadedFlag, 0x55);
  c.eax = command;
}
#define RC_CT_WORDS \
  { {kReplayPendingCommand}, { kReplayLoadedFlag } }
const ContractCase kClearCases[] = {
    {"a loaded replay", [](GuestCpuState& c) { rc_ct_state(c, 3); }, replay_clear_loaded_flag_answer, RC_CT_WORDS},
};
// Command 6 lies between commands that raise the flag, so a plain range test from 4 to 8 would
// fail here.
const ContractCase kSetCases[] = {
    {"command 0", [](GuestCpuState& c) { rc_ct_state(c, 0); }, replay_set_command_answer, RC_CT_WORDS},
    {"command 4", [](GuestCpuState& c) { rc_ct_state(c, 4); }, replay_set_command_answer, RC_CT_WORDS},
    {"command 5", [](GuestCpuState& c) { rc_ct_state(c, 5); }, replay_set_command_answer, RC_CT_WORDS},
    {"command 6", [](GuestCpuState& c) { rc_ct_state(c, 6); }, replay_set_command_answer, RC_CT_WORDS},
    {"command 8", [](GuestCpuState& c) { rc_ct_state(c, 8); }, replay_set_command_answer, RC_CT_WORDS},
};
#undef RC_CT_WORDS
}  // namespace

#define RC_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kReplayClearLoadedFlagContract = {kReplayClearLoadedFlag, "replay_clear_loaded_flag", kCtAll, 0,
                                                        0, RC_CT_CASES(kClearCases)};
const RoutineContract kReplaySetCommandContract = {kReplaySetCommand, "replay_set_command", kCtAll, 0, 0,
                                                   RC_CT_CASES(kSetCases)};
#undef RC_CT_CASES
