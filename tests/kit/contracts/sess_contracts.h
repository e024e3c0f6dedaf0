#pragma once
// Contracts of the session library's routines the link code calls (stack arguments, caller
// removes; the answer in eax; ebx, esi, edi and ebp kept). The library is not in the product's
// routine table yet: the contracts carry no cases, and the contract test gets them once it is.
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
