#include "tests/kit/contracts/sess_contracts.h"

#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_op_entries.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// ChannelEndpoint: life at +0, channel at +32; LinkSession: hosted session at +12.
constexpr uint32_t kEndpointLife = 0, kEndpointChannel = 32, kSessionHosted = 12;

constexpr uint32_t kSessCtEndpoint = 0x2000000;  // a ChannelEndpoint of the cases
constexpr uint32_t kSessCtMessage = 0x2001000;   // a message of the cases

// sess_send(endpoint, message, length) on an endpoint without life or without one.
void sess_ct_send(GuestCpuState& c, uint32_t endpoint, uint32_t life) {
  if (endpoint != 0) {
    guest_w32(endpoint + kEndpointLife, life);
    guest_w32(endpoint + kEndpointChannel, 0x2002000);
  }
  push(c, 16);
  push(c, kSessCtMessage);
  push(c, endpoint);
}
void sess_ct_send_answer(GuestCpuState& c) { sess_send_answer(c, true); }

const ContractCase kSessSendCases[] = {
    {"no endpoint: 0", [](GuestCpuState& c) { sess_ct_send(c, 0, 0); }, sess_ct_send_answer, {}},
    {"an endpoint whose life is 0: 0", [](GuestCpuState& c) { sess_ct_send(c, kSessCtEndpoint, 0); },
     sess_ct_send_answer, {{kSessCtEndpoint + kEndpointLife, 4}}},
};
const ContractCase kSessCloseChannelCases[] = {
    {"no endpoint: 0", [](GuestCpuState& c) { push(c, 0); }, sess_close_channel_answer, {}},
    {"an endpoint naming no channel: 0, its life as it was",
     [](GuestCpuState& c) {
       guest_w32(kSessCtEndpoint + kEndpointLife, 300);
       guest_w32(kSessCtEndpoint + kEndpointChannel, 0);
       push(c, kSessCtEndpoint);
     },
     sess_close_channel_answer, {{kSessCtEndpoint + kEndpointLife, 4}, {kSessCtEndpoint + kEndpointChannel, 4}}},
};
}  // namespace

extern const RoutineContract kSessSendContract = {kSessSend, "sess_send", kCtCalleeSaved, kCtEax, 0, kSessSendCases,
                                                  sizeof kSessSendCases / sizeof kSessSendCases[0]};
extern const RoutineContract kSessCloseChannelContract = {
    kSessCloseChannel, "sess_close_channel", kCtCalleeSaved, kCtEax, 0, kSessCloseChannelCases,
    sizeof kSessCloseChannelCases / sizeof kSessCloseChannelCases[0]};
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

extern const RoutineContract kSessChannelsShutdownContract = {kSessChannelsShutdown, "sess_channels_shutdown",
                                                              kCtCalleeSaved, 0, 0, nullptr, 0};
extern const RoutineContract kSessOpCloseContract = {kSessOpClose, "sess_op_close", kCtCalleeSaved, 0, 0, nullptr, 0};
extern const RoutineContract kSessOpLeaveContract = {kSessOpLeave, "sess_op_leave", kCtCalleeSaved, kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessOpInitContract = {kSessOpInit, "sess_op_init", kCtCalleeSaved, kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessOpEnumTypesContract = {kSessOpEnumTypes, "sess_op_enum_types", kCtCalleeSaved,
                                                         kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessOpEnumSessionsContract = {kSessOpEnumSessions, "sess_op_enum_sessions",
                                                            kCtCalleeSaved, kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessOpEnumPlayersContract = {kSessOpEnumPlayers, "sess_op_enum_players",
                                                           kCtCalleeSaved, kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessSameAddressContract = {kSessSameAddress, "sess_same_address", kCtCalleeSaved,
                                                         kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessOpHostContract = {kSessOpHost, "sess_op_host", kCtCalleeSaved, kCtEax, 0, nullptr, 0};
extern const RoutineContract kSessOpJoinContract = {kSessOpJoin, "sess_op_join", kCtCalleeSaved, kCtEax, 0, nullptr, 0};

namespace {
constexpr uint32_t kSessionBytes = 192, kSessionAppId = 132, kSessionOwnData = 60, kSessionOwnName = 112;
constexpr uint32_t kSessionHostAddress = 20, kSessionAccept = 168;
uint32_t contract_call(GuestCpuState& c, uint32_t routine, std::initializer_list<uint32_t> args, uint32_t eax) {
  c.eax = eax;
  return call_args(c, routine, arg<0>(c), args);
}
void copy_text(uint32_t to, uint32_t from, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint8_t b = guest_r8(from + i);
    guest_w8(to + i, b);
    if (b == 0) break;
  }
}
}  // namespace

void sess_op_init_answer(GuestCpuState& c, bool set_up) {
  const uint32_t session = arg<0>(c), app = arg<1>(c), data = arg<3>(c), name = arg<4>(c);
  for (uint32_t i = 0; i < kSessionBytes; ++i) guest_w8(session + i, 0);
  if (set_up) {
    for (uint32_t i = 0; i < 16; ++i) guest_w8(session + kSessionAppId + i, guest_r8(app + i));
    copy_text(session + kSessionOwnData, data, 52);
    copy_text(session + kSessionOwnName, name, 20);
  }
  c.eax = set_up ? 1 : 0;
}

void sess_op_enum_types_answer(GuestCpuState& c, const SessTypeEntry* types, size_t count) {
  const uint32_t routine = arg<0>(c), speed = arg<1>(c), latency = arg<2>(c);
  for (size_t i = 0; i < count; ++i) {
    if (contract_call(c, routine, {types[i].identifier, types[i].name, speed, latency}, 0) == 0) {
      c.eax = 0;
      return;
    }
  }
  c.eax = 1;
}

void sess_op_enum_sessions_answer(GuestCpuState& c, bool ran, const SessFoundEntry* found, size_t count) {
  const uint32_t session = arg<0>(c), routine = arg<1>(c);
  for (size_t i = 0; ran && i < count; ++i) {
    if (contract_call(c, routine, {session, found[i].description, found[i].players, found[i].address},
                      found[i].description) == 0) {
      break;
    }
  }
  c.eax = ran ? 1 : 0;
}

void sess_op_enum_players_answer(GuestCpuState& c, const uint32_t* records, const uint32_t* host_marks, size_t count) {
  const uint32_t session = arg<0>(c), routine = arg<2>(c);
  for (size_t i = 0; i < count; ++i) {
    if (contract_call(c, routine, {session, records[i], host_marks[i]}, records[i]) == 0) break;
  }
  c.eax = static_cast<uint32_t>(count);
}

void sess_same_address_answer(GuestCpuState& c) {
  const uint32_t a = arg<1>(c), b = arg<2>(c);
  uint32_t same = 1;
  for (uint32_t i = 0; i < 20; ++i) {
    if (guest_r8(a + i) != guest_r8(b + i)) same = 0;
  }
  c.eax = same;
}

void sess_op_host_answer(GuestCpuState& c, bool hosting) {
  if (hosting) guest_w32(arg<0>(c) + kSessionAccept, arg<3>(c));
  c.eax = hosting ? 1 : 0;
}

void sess_op_join_answer(GuestCpuState& c, int32_t status) {
  const uint32_t session = arg<0>(c), host = arg<1>(c);
  if (status == 1) {
    for (uint32_t i = 0; i < 20; ++i) guest_w8(session + kSessionHostAddress + i, guest_r8(host + i));
  }
  c.eax = static_cast<uint32_t>(status);
}
