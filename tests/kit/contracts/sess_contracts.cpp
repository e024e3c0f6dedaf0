#include "tests/kit/contracts/sess_contracts.h"

#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_op_entries.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// ChannelEndpoint: life at +0, channel at +32; LinkSession: hosted session at +12.
constexpr uint32_t kEndpointLife = 0, kEndpointChannel = 32, kSessionHosted = 12;
}  // namespace

extern const RoutineContract kSessSendContract = {kSessSend, "sess_send", kCtCalleeSaved, kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessCloseChannelContract = {kSessCloseChannel, "sess_close_channel", kCtCalleeSaved,
                                                          kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessChannelsInitContract = {kSessChannelsInit, "sess_channels_init", kCtCalleeSaved, 0,
                                                          0, nullptr, 0};
extern const RoutineContract kSessOpRemovePlayerContract = {kSessOpRemovePlayer, "sess_op_remove_player",
                                                            kCtCalleeSaved, kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessOpCloseJoinsContract = {kSessOpCloseJoins, "sess_op_close_joins", kCtCalleeSaved,
                                                          kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessOpOpenChannelContract = {kSessOpOpenChannel, "sess_op_open_channel",
                                                           kCtCalleeSaved, kCtEax, 0, nullptr, 0};

void sess_send_answer(GuestCpuState& c, bool slot_free) {
  const uint32_t endpoint = arg<0>(c);
  c.eax = endpoint != 0 && guest_r32(endpoint + kEndpointLife) != 0 && slot_free ? 1 : 0;
}

void sess_close_channel_answer(GuestCpuState& c) {
  const uint32_t endpoint = arg<0>(c);
  if (endpoint == 0 || guest_r32(endpoint + kEndpointChannel) == 0) {
    c.eax = 0;
    return;
  }
  guest_w32(endpoint + kEndpointLife, 0);
  guest_w32(endpoint + kEndpointChannel, 0);
  c.eax = 1;
}

void sess_op_remove_player_answer(GuestCpuState& c) { c.eax = 0; }

void sess_op_close_joins_answer(GuestCpuState& c) { c.eax = guest_r32(arg<0>(c) + kSessionHosted) != 0 ? 1 : 0; }

void sess_op_open_channel_answer(GuestCpuState& c, bool opened, uint32_t channel_block) {
  const uint32_t endpoint = arg<0>(c);
  guest_w32(endpoint + kEndpointChannel, opened ? channel_block : 0);
  guest_w32(endpoint + kEndpointLife, opened ? guest_r32(kSessKeepaliveTicks) : 0);
  c.eax = opened ? 1 : 0;
}
