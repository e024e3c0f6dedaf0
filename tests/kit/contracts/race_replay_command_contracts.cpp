#include "tests/kit/contracts/race_replay_command_contracts.h"

#include "game/race/replay/replay.h"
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
