#pragma once
// Contracts of the session library's routines the link code calls (stack arguments, caller
// removes; the answer in eax; ebx, esi, edi and ebp kept). Each has cases the contract test runs
// on the real routine: the refusals and the paths that end without a peer (a session not open, a
// search that hears nobody, a join of the host already joined), over the IPX type's comparison of
// addresses.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// sess_send(endpoint, message, length): 1 when the message was taken; 0 when the endpoint is 0,
// its life is 0, or no send slot is free. The answer reads the endpoint as the routine does.
extern const RoutineContract kSessSendContract;
void sess_send_answer(GuestCpuState& c, bool slot_free);

// sess_close_channel(endpoint): 0 when the endpoint is 0 or names no channel; otherwise the life
// and the channel field become 0 and it answers 1.
extern const RoutineContract kSessCloseChannelContract;
void sess_close_channel_answer(GuestCpuState& c);

// sess_channels_init(): no result.
extern const RoutineContract kSessChannelsInitContract;

// sess_op_remove_player(session, player address): answers 0.
extern const RoutineContract kSessOpRemovePlayerContract;
void sess_op_remove_player_answer(GuestCpuState& c);

// sess_op_close_joins(session, discard flag): 1 while hosting (the LinkSession's hosted session is
// set), else 0.
extern const RoutineContract kSessOpCloseJoinsContract;
void sess_op_close_joins_answer(GuestCpuState& c);

// sess_op_open_channel(endpoint, memory flags, checksum option, message size, window exponent):
// opened: the endpoint's life becomes the keep-alive ticks and its channel field a block, answer
// 1; not opened: the channel field 0, the life 0, answer 0.
extern const RoutineContract kSessOpOpenChannelContract;
void sess_op_open_channel_answer(GuestCpuState& c, bool opened, uint32_t channel_block);

// sess_channels_shutdown(): no result.
extern const RoutineContract kSessChannelsShutdownContract;

// sess_op_close(session): its answer is not meaningful (0 here).
extern const RoutineContract kSessOpCloseContract;

// sess_op_leave(session): answers 1.
extern const RoutineContract kSessOpLeaveContract;

// sess_op_init(session, application identifier, connection type identifier, player data, player
// name): set up: zeroes the 192-byte LinkSession, keeps the identifier (+132), the player data
// (52 characters at +60) and the name (20 at +112) in its own player record, answers 1; else 0.
extern const RoutineContract kSessOpInitContract;
void sess_op_init_answer(GuestCpuState& c, bool set_up);

// sess_op_enum_types(routine, speed, latency, players): calls routine(identifier, name, speed,
// latency) for each available connection type in order; a 0 answer ends the walk with 0; else 1.
extern const RoutineContract kSessOpEnumTypesContract;
struct SessTypeEntry {
  uint32_t identifier;
  uint32_t name;
};
void sess_op_enum_types_answer(GuestCpuState& c, const SessTypeEntry* types, size_t count);

// sess_op_enum_sessions(session, found routine, ticks): calls found(session, description, players,
// address) with eax = the description for each answer heard, until one answers 0; answers 1 when
// the search ran.
extern const RoutineContract kSessOpEnumSessionsContract;
struct SessFoundEntry {
  uint32_t description;
  uint32_t players;
  uint32_t address;
};
void sess_op_enum_sessions_answer(GuestCpuState& c, bool ran, const SessFoundEntry* found, size_t count);

// sess_op_enum_players(session, host address, player routine): calls routine(session, record,
// host marker) with eax = the record for each player until one answers 0; answers the number of
// players asked for.
extern const RoutineContract kSessOpEnumPlayersContract;
void sess_op_enum_players_answer(GuestCpuState& c, const uint32_t* records, const uint32_t* host_marks, size_t count);

// sess_same_address(session, a, b): the IPX connection type's answer, 1 when the 20 bytes are
// equal, else 0.
extern const RoutineContract kSessSameAddressContract;
void sess_same_address_answer(GuestCpuState& c);

// sess_op_host(session, description, password, accept routine): 1 hosting (the accept routine is
// kept at +168), 0 failed.
extern const RoutineContract kSessOpHostContract;
void sess_op_host_answer(GuestCpuState& c, bool hosting);

// sess_op_join(session, host address, password): 1 joined (the host address kept at +20), -1
// wrong password, -2 full, -3 refused, 0 no answer.
extern const RoutineContract kSessOpJoinContract;
void sess_op_join_answer(GuestCpuState& c, int32_t status);
