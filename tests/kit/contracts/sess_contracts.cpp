/*
 * Describes, for a test kit, how the link session and channel routines behave, as contracts that
 * pair a routine's address with worked cases. A case sets up guest memory and pushes the
 * arguments, an answer function then works out the expected eax and memory, and a list of address
 * and size pairs names the words to compare. The answer functions have external linkage, so a test
 * of a caller can also use them in a fake and pick the outcome by parameter. Cases share fixed
 * guest addresses, the session set-up helper and one call log, so that helper has to run before a
 * case writes its own session words.
 */
#include "tests/kit/contracts/sess_contracts.h"

#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/session/sess_chan_stand_in.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_core.h"
#include "game/link/session/sess_op_entries.h"
#include "game/link/transport/ipx_transport.h"
#include "game/link/transport/transport_stand_in.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// ChannelEndpoint: life at +0, channel at +32; LinkSession: hosted session at +12.
constexpr uint32_t kEndpointLife = 0, kEndpointChannel = 32, kSessionHosted = 12;

// The blocks of the cases lie 0x1000 apart, so writing one never reaches into the next.
constexpr uint32_t kSessCtEndpoint = 0x2000000;  // a ChannelEndpoint of the cases
constexpr uint32_t kSessCtMessage = 0x2001000;   // a message of the cases

// sess_send(endpoint, message, length) on an endpoint without life or without one.
void sess_ct_send(GuestCpuState& c, uint32_t endpoint, uint32_t life) {
  // With no endpoint nothing is written, since the offsets would otherwise land at guest addresses
  // 0 and 32. The channel word is non-zero, so in the second case only the life of 0 can lead to
  // the refusal.
  if (endpoint != 0) {
    guest_w32(endpoint + kEndpointLife, life);
    guest_w32(endpoint + kEndpointChannel, 0x2002000);
  }
  // Arguments go on last first, so the endpoint pushed last is arg<0>, the message arg<1> and the
  // length of 16 arg<2>.
  push(c, 16);
  push(c, kSessCtMessage);
  push(c, endpoint);
}
// The slot is given as free, so an expected 0 can come only from the missing endpoint or its life
// of 0, not from a full channel.
void sess_ct_send_answer(GuestCpuState& c) { sess_send_answer(c, true); }

const ContractCase kSessSendCases[] = {
    {"no endpoint: 0", [](GuestCpuState& c) { sess_ct_send(c, 0, 0); }, sess_ct_send_answer, {}},
    {"an endpoint whose life is 0: 0", [](GuestCpuState& c) { sess_ct_send(c, kSessCtEndpoint, 0); },
     sess_ct_send_answer, {{kSessCtEndpoint + kEndpointLife, 4}}},
};
// Both cases take the early return of sess_close_channel_answer, one through the null endpoint and
// one through the zero channel word.
const ContractCase kSessCloseChannelCases[] = {
    {"no endpoint: 0", [](GuestCpuState& c) { push(c, 0); }, sess_close_channel_answer, {}},
    {"an endpoint naming no channel: 0, its life as it was",
     [](GuestCpuState& c) {
       // A life of 300 rather than 0 makes a wrongly cleared word show up in the comparison.
       guest_w32(kSessCtEndpoint + kEndpointLife, 300);
       guest_w32(kSessCtEndpoint + kEndpointChannel, 0);
       push(c, kSessCtEndpoint);
     },
     sess_close_channel_answer, {{kSessCtEndpoint + kEndpointLife, 4}, {kSessCtEndpoint + kEndpointChannel, 4}}},
};
}  // namespace

// A const at namespace scope has internal linkage by default, so extern is what lets other test
// files link to the contract. The case count is the array's size divided by that of one element,
// here 2.
extern const RoutineContract kSessSendContract = {kSessSend, "sess_send", kCtCalleeSaved, kCtEax, 0, kSessSendCases,
                                                  sizeof kSessSendCases / sizeof kSessSendCases[0]};
extern const RoutineContract kSessCloseChannelContract = {
    kSessCloseChannel, "sess_close_channel", kCtCalleeSaved, kCtEax, 0, kSessCloseChannelCases,
    sizeof kSessCloseChannelCases / sizeof kSessCloseChannelCases[0]};

// Answers 1 only if the endpoint exists, its life is non-zero and the caller says a slot is free.
// The null test comes first, so address 0 is never read. Neither the message nor its length is
// looked at and no memory changes.
void sess_send_answer(GuestCpuState& c, bool slot_free) {
  const uint32_t endpoint = arg<0>(c);
  c.eax = endpoint != 0 && guest_r32(endpoint + kEndpointLife) != 0 && slot_free ? 1 : 0;
}

// An endpoint that is null or has no channel gives 0 and is left untouched. Otherwise both words
// are cleared, so a second close of the same endpoint finds channel 0 and answers 0, and a later
// sess_send_answer on it gives 0 as well.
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

// This is the outcome with nobody removed, so no guest memory is touched; a test that needs the
// member mask changed has to do that itself.
void sess_op_remove_player_answer(GuestCpuState& c) { c.eax = 0; }

// Any non-zero hosted pointer gives 1. The session pointer is read without a null check, and the
// closed word of the hosted session is not written here.
void sess_op_close_joins_answer(GuestCpuState& c) { c.eax = guest_r32(arg<0>(c) + kSessionHosted) != 0 ? 1 : 0; }

// No memory is allocated: the caller supplies the guest address to use as the channel. The life is
// read from the keepalive word at the time of the call, so a test must set that word first; if it
// is 0, the endpoint counts as opened here yet sess_send_answer refuses it. A failed open zeroes
// both words, whatever they held.
void sess_op_open_channel_answer(GuestCpuState& c, bool opened, uint32_t channel_block) {
  const uint32_t endpoint = arg<0>(c);
  guest_w32(endpoint + kEndpointChannel, opened ? channel_block : 0);
  guest_w32(endpoint + kEndpointLife, opened ? guest_r32(kSessKeepaliveTicks) : 0);
  c.eax = opened ? 1 : 0;
}


namespace {
// The fields copied by sess_op_init_answer lie end to end: 60 + 52 bytes of data reaches 112, 112
// + 20 bytes of name reaches 132, and the 16-byte identifier ends at 148.
constexpr uint32_t kSessionBytes = 192, kSessionAppId = 132, kSessionOwnData = 60, kSessionOwnName = 112;
constexpr uint32_t kSessionHostAddress = 20, kSessionAccept = 168;
// Calls a routine the tested code was handed and returns its answer, which the walks below read as
// 0 for stop. eax is loaded before the call because the routine can see it on entry, and the
// recording routine of the cases logs it.
uint32_t contract_call(GuestCpuState& c, uint32_t routine, std::initializer_list<uint32_t> args, uint32_t eax) {
  c.eax = eax;
  return call_args(c, routine, arg<0>(c), args);
}
// Copies up to and including the terminator, but at most the given number of bytes. "Name" with a
// limit of 20 takes 5 bytes, while a text of 20 or more characters fills the field with no
// terminator. Bytes after the terminator are not cleared, so the target should be zeroed
// beforehand.
void copy_text(uint32_t to, uint32_t from, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint8_t b = guest_r8(from + i);
    guest_w8(to + i, b);
    if (b == 0) break;
  }
}
}  // namespace

// The third argument, the connection type's identifier, plays no part; set_up alone decides the
// outcome. Type and handle stay 0 even on success, so a test that relies on them writes them after
// this answer.
void sess_op_init_answer(GuestCpuState& c, bool set_up) {
  const uint32_t session = arg<0>(c), app = arg<1>(c), data = arg<3>(c), name = arg<4>(c);
  // Zeroing happens on failure too, and it comes before the copies so that the tails of short
  // texts read 0.
  for (uint32_t i = 0; i < kSessionBytes; ++i) guest_w8(session + i, 0);
  if (set_up) {
    // The identifier is copied as 16 raw bytes and not as text, because a zero byte inside it must
    // not end the copy.
    for (uint32_t i = 0; i < 16; ++i) guest_w8(session + kSessionAppId + i, guest_r8(app + i));
    copy_text(session + kSessionOwnData, data, 52);
    copy_text(session + kSessionOwnName, name, 20);
  }
  c.eax = set_up ? 1 : 0;
}

// Hands each type to the caller's routine with the speed and latency passed through unchanged. The
// first 0 from the routine ends the walk with eax = 0; a walk that reaches its end, including one
// with no types, gives 1.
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

// With ran false the routine is not called and eax is 0. A routine that stops the walk does not
// change the result: with two hosts found and a 0 at the first, there is one call and eax is still
// 1, unlike the walk of the types.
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

// The two arrays run in parallel, one mark for each record. The result is the full count even if
// the routine stops early: three records with a 0 at the first call still answer 3. The second
// argument is not used.
void sess_op_enum_players_answer(GuestCpuState& c, const uint32_t* records, const uint32_t* host_marks, size_t count) {
  const uint32_t session = arg<0>(c), routine = arg<2>(c);
  for (size_t i = 0; i < count; ++i) {
    if (contract_call(c, routine, {session, records[i], host_marks[i]}, records[i]) == 0) break;
  }
  c.eax = static_cast<uint32_t>(count);
}

// The addresses are the second and third arguments; the session in the first is not read. All 20
// bytes count, so a single different byte gives 0.
void sess_same_address_answer(GuestCpuState& c) {
  const uint32_t a = arg<1>(c), b = arg<2>(c);
  uint32_t same = 1;
  for (uint32_t i = 0; i < 20; ++i) {
    if (guest_r8(a + i) != guest_r8(b + i)) same = 0;
  }
  c.eax = same;
}

// The fourth argument, the accept routine, is stored in the session only when hosting succeeds; a
// refusal leaves the old word in place.
void sess_op_host_answer(GuestCpuState& c, bool hosting) {
  if (hosting) guest_w32(arg<0>(c) + kSessionAccept, arg<3>(c));
  c.eax = hosting ? 1 : 0;
}

// Only status 1 copies the host's 20-byte address into the session. Any other status leaves the
// session alone and goes to eax with its bits unchanged, so -1 reads as 0xFFFFFFFF.
void sess_op_join_answer(GuestCpuState& c, int32_t status) {
  const uint32_t session = arg<0>(c), host = arg<1>(c);
  if (status == 1) {
    for (uint32_t i = 0; i < 20; ++i) guest_w8(session + kSessionHostAddress + i, guest_r8(host + i));
  }
  c.eax = static_cast<uint32_t>(status);
}

// ---- the cases of the session operations and the channels' start and stop ----
namespace {
constexpr uint32_t kSessCtSession = 0x2003000;  // a LinkSession of the cases
constexpr uint32_t kSessCtType = 0x2004000;     // its connection type: the IPX address comparison
constexpr uint32_t kSessCtHosted = 0x2005000;   // a HostedSession
constexpr uint32_t kSessCtAddresses = 0x2006000;  // addresses handed in (0x20 apart)
// There is room for four texts, at +0, +0x40, +0x80 and +0xC0; a fifth would overwrite the
// description at 0x2006200.
constexpr uint32_t kSessCtText = 0x2006100;       // texts and identifiers handed in (0x40 apart)
constexpr uint32_t kSessCtDescription = 0x2006200;
constexpr uint32_t kSessCtLog = 0x2007000;      // what the cases' own routines were given
constexpr uint32_t kSessCtRoutine = 0x401300;   // the caller's routine handed to a walk
// Each hook needs an address of its own, as fakes are told apart by address; the cases use this
// one and the offsets +4, +0x20, +0x24 and +0x28.
constexpr uint32_t kSessCtTypeHook = 0x401310;  // the connection type's routines the case gives it
constexpr uint32_t kSessCtSpeed = 28800, kSessCtLatency = 150;
// Bit n of the mask marks slot n as taken, and slot n starts at 148 + 100 * n, so slot 2 is at
// 348.
constexpr uint32_t kHostedClosed = 8, kHostedMask = 76, kHostedSlots = 148, kSlotSize = 100;
constexpr uint32_t kSessionDelegated = 4, kSessionType = 8, kSessionHandle = 16, kSessionCountdown = 152;
constexpr uint32_t kSessionConnected = 160, kSessionPending = 148;
// The identifier takes 16 bytes from +4 and so ends where the word at +20 begins. The words from
// +20 on hold addresses of the type's routines.
constexpr uint32_t kTypeIdentifier = 4, kTypeAvailable = 20, kTypeAdvertise = 44, kTypeSearch = 52;
constexpr uint32_t kTypeStopSearch = 56, kTypeSameAddress = 64;

// What every operation's first check needs: called on the main thread, the display not locked,
// the network log quiet (a fresh memory's words).
void sess_ct_main_thread() { fake_routine(kThreadIsCurrent).eax = 1; }

// A session on the case's connection type, not delegated; the list of open sessions empty.
void sess_ct_session() {
  sess_ct_main_thread();
  // Fills all 48 words with non-zero values from 0x11111111 to 0x77777777, repeating after seven,
  // so that a word the routine should clear or set cannot match by chance. The fill has to precede
  // the writes below, which it would otherwise overwrite.
  for (uint32_t i = 0; i < kSessionBytes; i += 4) guest_w32(kSessCtSession + i, 0x11111111u * (1 + i % 7));
  guest_w32(kSessCtSession + kSessionDelegated, 0);
  guest_w32(kSessCtSession + kSessionType, kSessCtType);
  guest_w32(kSessCtSession + kSessionHandle, 0x7001);
  // Hosted and countdown at 0 make the session neither a host nor a member; cases that need one of
  // these set it after this helper.
  guest_w32(kSessCtSession + kSessionHosted, 0);
  guest_w32(kSessCtSession + kSessionCountdown, 0);
  // The comparison slot gets the address of the IPX routine and no fake is set for it here, so
  // address checks compare the actual bytes.
  guest_w32(kSessCtType + kTypeSameAddress, kIpxSameAddress);
  contract_fake(kThreadLockMutexContract);
  contract_fake(kThreadUnlockMutexContract);
}

// A 20-byte address at `at`, its bytes from `seed`.
void sess_ct_address(uint32_t at, uint32_t seed) {
  // Each byte is the seed plus 13 times its index, cut to 8 bits: seed 0x31 gives 0x31, 0x3E, 0x4B
  // and so on. Two different byte seeds therefore give addresses that differ in every byte.
  for (uint32_t i = 0; i < 20; ++i) guest_w8(at + i, static_cast<uint8_t>(seed + 13 * i));
}

// The case's own routine: records the call's stack words and eax, answers the word at the log's
// head (1 to go on, 0 to stop).
void sess_ct_recording_routine(uint32_t answer) {
  // The answer travels through guest memory because the fake's body captures nothing. The count at
  // +4 is not reset here, so it must read 0 before the first call.
  guest_w32(kSessCtLog, answer);
  fake_routine(kSessCtRoutine).body = [](GuestCpuState& c) {
    const uint32_t n = guest_r32(kSessCtLog + 4);
    // A record is 20 bytes, eax and then four stack words, so calls 0, 1 and 2 are logged at +8,
    // +28 and +48.
    const uint32_t at = kSessCtLog + 8 + 20 * n;
    guest_w32(at, c.eax);
    // The word at esp is the return address, so the first argument is at esp + 4. Four words are
    // always copied, even when the routine was given only three arguments.
    for (uint32_t i = 0; i < 4; ++i) guest_w32(at + 4 + 4 * i, guest_r32(c.esp + 4 + 4 * i));
    guest_w32(kSessCtLog + 4, n + 1);
    c.eax = guest_r32(kSessCtLog);
  };
}
// The log's words a case compares: the count and the first three calls' eax and three arguments.
#define SESS_CT_LOG_WORDS                                                                                  \
  {kSessCtLog + 4, 4}, {kSessCtLog + 8, 4}, {kSessCtLog + 12, 4}, {kSessCtLog + 16, 4}, {kSessCtLog + 20, 4}, \
      {kSessCtLog + 28, 4}, {kSessCtLog + 32, 4}, {kSessCtLog + 48, 4}
// The count and the first call's four arguments (the walk of the types gives no eax).
#define SESS_CT_ARG_WORDS \
  {kSessCtLog + 4, 4}, {kSessCtLog + 12, 4}, {kSessCtLog + 16, 4}, {kSessCtLog + 20, 4}, {kSessCtLog + 24, 4}

// A null answer means that the expected state is the one the set-up left: the started word must
// still be 1.
const ContractCase kSessChannelsInitCases[] = {
    {"already started: nothing changes",
     [](GuestCpuState&) { guest_w32(kChannelsStarted, 1); }, nullptr, {{kChannelsStarted, 4}}},
};
// The mirror of the start case: with the started word at 0, shutdown must leave it at 0.
const ContractCase kSessChannelsShutdownCases[] = {
    {"never started: nothing changes",
     [](GuestCpuState&) { guest_w32(kChannelsStarted, 0); }, nullptr, {{kChannelsStarted, 4}}},
};

const ContractCase kSessOpRemovePlayerCases[] = {
    {"hosting, the address is no member's and not its own: 0, the members as they were",
     [](GuestCpuState& c) {
       sess_ct_session();
       guest_w32(kSessCtSession + kSessionHosted, kSessCtHosted);
       // The hosted session points back to the session that owns it.
       guest_w32(kSessCtHosted + 4, kSessCtSession);
       // No slot is taken and the seeds 0x20 and 0x90 differ, so the address matches neither a
       // member nor the session itself.
       guest_w32(kSessCtHosted + kHostedMask, 0);
       sess_ct_address(kSessCtSession + 40, 0x20);
       sess_ct_address(kSessCtAddresses, 0x90);
       push(c, kSessCtAddresses);
       push(c, kSessCtSession);
     },
     sess_op_remove_player_answer,
     {{kSessCtHosted + kHostedMask, 4}}},
};

// A null hosted pointer gives the case that is not hosting. Otherwise the closed word starts at 1,
// and comparing it afterwards shows that closing twice keeps it.
void sess_ct_close_joins(GuestCpuState& c, uint32_t hosted) {
  sess_ct_session();
  guest_w32(kSessCtSession + kSessionHosted, hosted);
  if (hosted != 0) guest_w32(hosted + kHostedClosed, 1);
  push(c, 0);
  push(c, kSessCtSession);
}
const ContractCase kSessOpCloseJoinsCases[] = {
    {"not hosting: 0", [](GuestCpuState& c) { sess_ct_close_joins(c, 0); }, sess_op_close_joins_answer,
     {{kSessCtSession + kSessionHosted, 4}}},
    {"hosting, already closed, kept: 1", [](GuestCpuState& c) { sess_ct_close_joins(c, kSessCtHosted); },
     sess_op_close_joins_answer, {{kSessCtSession + kSessionHosted, 4}, {kSessCtHosted + kHostedClosed, 4}}},
};

const ContractCase kSessOpOpenChannelCases[] = {
    {"no memory for the channel: 0, the endpoint without a channel or life",
     [](GuestCpuState& c) {
       sess_ct_main_thread();
       guest_w32(kSessCtEndpoint + kEndpointLife, 0);
       guest_w32(kSessCtEndpoint + kEndpointChannel, 0);
       guest_w32(kSessCtEndpoint + 36, 0);  // no session: the default descriptor
       // The failing allocation is what drives this case; both endpoint words must be 0 at the
       // end.
       fake_routine(kMemTryAlloc).eax = 0;
       // The list is pushed from left to right, so it reads backwards: the endpoint at its end is
       // the first argument. The other lists of this kind below work the same way.
       for (uint32_t w : {6u, 250u, 0u, 32u, kSessCtEndpoint}) push(c, w);
     },
     [](GuestCpuState& c) { sess_op_open_channel_answer(c, false, 0); },
     {{kSessCtEndpoint + kEndpointLife, 4}, {kSessCtEndpoint + kEndpointChannel, 4}}},
};

const ContractCase kSessOpCloseCases[] = {
    {"a session not open: nothing closed",
     [](GuestCpuState& c) {
       sess_ct_session();
       // The list of open sessions is empty, so the routine must not act on this session; the
       // connected word staying 1 shows that it did not.
       guest_w32(kSessCtSession + kSessionConnected, 1);
       push(c, kSessCtSession);
     },
     nullptr,
     {{kSessCtSession + kSessionConnected, 4}, {kSessCtSession + kSessionHosted, 4}}},
};
const ContractCase kSessOpLeaveCases[] = {
    {"a session not open: 1, nothing left",
     [](GuestCpuState& c) {
       sess_ct_session();
       // The countdown of 7 would reveal a leave that went ahead, while the expected eax is 1 even
       // though there was nothing to leave.
       guest_w32(kSessCtSession + kSessionCountdown, 7);
       push(c, kSessCtSession);
     },
     [](GuestCpuState& c) { c.eax = 1; },
     {{kSessCtSession + kSessionCountdown, 4}}},
};

const ContractCase kSessOpInitCases[] = {
    {"no connection type of that identifier: the session zeroed, 0",
     [](GuestCpuState& c) {
       sess_ct_session();
       guest_w32(kSessStarted, 1);
       guest_w32(kSessResendTicks, 6);
       // An empty registry means that no identifier can match. The session still holds the fill
       // pattern at this point, so the compared words, which run up to the last one at 188, show
       // that it was zeroed despite the failure.
       guest_w32(kXportRegistryCount, 0);
       guest_string_write(kSessCtText, "the data");
       guest_string_write(kSessCtText + 0x40, "Name");
       for (uint32_t w : {kSessCtText + 0x40, kSessCtText, kSessCtText + 0x80, kSessCtText + 0xC0, kSessCtSession})
         push(c, w);
     },
     [](GuestCpuState& c) { sess_op_init_answer(c, false); },
     {{kSessCtSession, 4}, {kSessCtSession + kSessionType, 4}, {kSessCtSession + 60, 4}, {kSessCtSession + 112, 4},
      {kSessCtSession + 132, 4}, {kSessCtSession + 188, 4}}},
    {"the connection type starts and opens: set up, 1",
     [](GuestCpuState& c) {
       sess_ct_session();
       guest_w32(kSessStarted, 1);
       guest_w32(kSessResendTicks, 6);
       // One type in the registry under the identifier asked for; its start, open and own-address
       // routines are the case's.
       for (uint32_t i = 0; i < 16; ++i) {
         // The wanted identifier and the registered one get the same bytes, 0xC0 up to 0xED, so
         // the lookup succeeds. The application identifier runs from 0x40 to 0x4F, so storing the
         // wrong one of the two would show at +132 and +144.
         guest_w8(kSessCtText + 0x80 + i, static_cast<uint8_t>(0xC0 + 3 * i));
         guest_w8(kSessCtType + kTypeIdentifier + i, static_cast<uint8_t>(0xC0 + 3 * i));
         guest_w8(kSessCtText + 0xC0 + i, static_cast<uint8_t>(0x40 + i));
       }
       guest_w32(kXportRegistryCount, 1);
       guest_w32(kXportRegistry, kSessCtType);
       guest_w32(kSessCtType + 24, kSessCtTypeHook + 0x20);  // start
       guest_w32(kSessCtType + 32, kSessCtTypeHook + 0x24);  // open
       guest_w32(kSessCtType + 68, kSessCtTypeHook + 0x28);  // own address
       fake_routine(kSessCtTypeHook + 0x20).eax = 1;
       fake_routine(kSessCtTypeHook + 0x24).eax = 0x7002;
       // The own-address routine receives its target in edx and fills 20 bytes there before it
       // answers 1.
       fake_routine(kSessCtTypeHook + 0x28).body = [](GuestCpuState& t) {
         sess_ct_address(t.edx, 0x61);
         t.eax = 1;
       };
       fake_routine(kThreadBackgroundAdd);
       guest_string_write(kSessCtText, "the data");
       guest_string_write(kSessCtText + 0x40, "Name");
       for (uint32_t w : {kSessCtText + 0x40, kSessCtText, kSessCtText + 0x80, kSessCtText + 0xC0, kSessCtSession})
         push(c, w);
     },
     [](GuestCpuState& c) { sess_op_init_answer(c, true); },
     {{kSessCtSession + 60, 4}, {kSessCtSession + 64, 4}, {kSessCtSession + 112, 4}, {kSessCtSession + 116, 4},
      {kSessCtSession + 132, 4}, {kSessCtSession + 144, 4}}},
};

// One connection type in the registry, available at the case's speed and latency; the caller's
// routine answers `answer`.
void sess_ct_enum_types(GuestCpuState& c, uint32_t answer) {
  sess_ct_main_thread();
  guest_w32(kXportRegistryCount, 1);
  guest_w32(kXportRegistry, kSessCtType);
  guest_w32(kSessCtType, kSessCtText);
  guest_w32(kSessCtType + kTypeAvailable, kSessCtTypeHook);
  // The type reports through two pointers, eax for the speed and edx for the latency. It gives the
  // same 28800 and 150 that the case asks for, so the type qualifies.
  fake_routine(kSessCtTypeHook).body = [](GuestCpuState& t) {
    guest_w32(t.eax, kSessCtSpeed);
    guest_w32(t.edx, kSessCtLatency);
    t.eax = 1;
  };
  sess_ct_recording_routine(answer);
  for (uint32_t w : {2u, kSessCtLatency, kSessCtSpeed, kSessCtRoutine}) push(c, w);
}
// The expected walk calls the recording routine too, so the log it leaves is the one the tested
// routine has to match.
void sess_ct_enum_types_answer(GuestCpuState& c) {
  const SessTypeEntry types[] = {{kSessCtType + kTypeIdentifier, kSessCtText}};
  sess_op_enum_types_answer(c, types, 1);
}
// Both cases expect the same single logged call, with the identifier, name, 28800 and 150; only
// the routine's answer, and with it eax, differs.
const ContractCase kSessOpEnumTypesCases[] = {
    {"one type, the routine goes on: 1", [](GuestCpuState& c) { sess_ct_enum_types(c, 1); },
     sess_ct_enum_types_answer, {SESS_CT_ARG_WORDS}},
    {"one type, the routine stops the walk: 0", [](GuestCpuState& c) { sess_ct_enum_types(c, 0); },
     sess_ct_enum_types_answer, {SESS_CT_ARG_WORDS}},
};

const ContractCase kSessOpEnumSessionsCases[] = {
    {"a search that hears no host before its time is up: 1, the request gone",
     [](GuestCpuState& c) {
       sess_ct_session();
       guest_w32(kSessCtSession + kSessionPending, 0);
       fake_routine(kSysFormatGuid);
       // The clock stands at 500 and the delay is a fake, so the case does not wait in real time.
       fake_routine(kTickNow).eax = 500;
       fake_routine(kTickDelay);
       guest_w32(kSessCtType + kTypeSearch, kSessCtTypeHook);
       guest_w32(kSessCtType + kTypeStopSearch, kSessCtTypeHook + 4);
       fake_routine(kSessCtTypeHook).eax = 1;
       fake_routine(kSessCtTypeHook + 4).eax = 1;
       // The routine is set to go on but should not be called at all, which the compared log count
       // proves.
       sess_ct_recording_routine(1);
       for (uint32_t w : {0u, kSessCtRoutine, kSessCtSession}) push(c, w);
     },
     [](GuestCpuState& c) { sess_op_enum_sessions_answer(c, true, nullptr, 0); },
     {{kSessCtSession + kSessionPending, 4}, {kSessCtLog + 4, 4}}},
};

// Hosting with members in slots 0 and 2; the caller's routine goes on.
const uint32_t kSessCtPlayerRecords[] = {kSessCtSession + 40, kSessCtHosted + kHostedSlots,
                                         kSessCtHosted + kHostedSlots + 2 * kSlotSize};
// Marks for the records above: 1 for the session's own record, which comes first because it is the
// host, and 0 for the members in slots 0 and 2.
const uint32_t kSessCtHostMarks[] = {1, 0, 0};
const ContractCase kSessOpEnumPlayersCases[] = {
    {"hosting: its own record marked as the host's, then each member's; the count",
     [](GuestCpuState& c) {
       sess_ct_session();
       guest_w32(kSessCtSession + kSessionHosted, kSessCtHosted);
       guest_w32(kSessCtSession + kSessionCountdown, 9);
       sess_ct_address(kSessCtSession + 20, 0x40);
       // A mask of 5 is binary 101, so slots 0 and 2 are taken and slot 1 has to be skipped. With
       // the host's own record that makes three calls and a count of 3.
       guest_w32(kSessCtHosted + kHostedMask, 5);
       sess_ct_recording_routine(1);
       for (uint32_t w : {kSessCtRoutine, 0u, kSessCtSession}) push(c, w);
     },
     [](GuestCpuState& c) { sess_op_enum_players_answer(c, kSessCtPlayerRecords, kSessCtHostMarks, 3); },
     {SESS_CT_LOG_WORDS}},
};

void sess_ct_same(GuestCpuState& c, bool equal) {
  sess_ct_session();
  sess_ct_address(kSessCtAddresses, 0x31);
  sess_ct_address(kSessCtAddresses + 0x20, equal ? 0x31 : 0x75);
  for (uint32_t w : {kSessCtAddresses + 0x20, kSessCtAddresses, kSessCtSession}) push(c, w);
}
const ContractCase kSessSameAddressCases[] = {
    {"the same address: 1", [](GuestCpuState& c) { sess_ct_same(c, true); }, sess_same_address_answer, {}},
    {"another address: 0", [](GuestCpuState& c) { sess_ct_same(c, false); }, sess_same_address_answer, {}},
};

// The block is what the faked allocator returns: 0 makes hosting fail, and the address of the
// hosted session lets it go through to advertising.
void sess_ct_host(GuestCpuState& c, uint32_t block) {
  sess_ct_session();
  // Cleared because the session's fill pattern leaves a non-zero value here. The word must stay 0
  // on failure and become the routine's address, 0x401300, on success.
  guest_w32(kSessCtSession + kSessionAccept, 0);
  for (uint32_t i = 0; i < 68; i += 4) guest_w32(kSessCtDescription + i, 0);
  guest_w32(kSessCtDescription + 64, 4);
  guest_string_write(kSessCtText, "");
  fake_routine(kMemTryAlloc).eax = block;
  fake_routine(kSysFormatGuid);
  guest_w32(kSessCtType + kTypeAdvertise, kSessCtTypeHook);
  fake_routine(kSessCtTypeHook).eax = 1;
  for (uint32_t w : {kSessCtRoutine, kSessCtText, kSessCtDescription, kSessCtSession}) push(c, w);
}
const ContractCase kSessOpHostCases[] = {
    {"no memory for the hosted session: 0", [](GuestCpuState& c) { sess_ct_host(c, 0); },
     [](GuestCpuState& c) { sess_op_host_answer(c, false); }, {{kSessCtSession + kSessionAccept, 4}}},
    {"advertised: 1, the accept routine kept", [](GuestCpuState& c) { sess_ct_host(c, kSessCtHosted); },
     [](GuestCpuState& c) { sess_op_host_answer(c, true); }, {{kSessCtSession + kSessionAccept, 4}}},
};

const ContractCase kSessOpJoinCases[] = {
    {"already a member of that host's session: 1, its address kept",
     [](GuestCpuState& c) {
       sess_ct_session();
       // A non-zero countdown together with a host address equal to the one asked for, both from
       // seed 0x52, makes the session already a member. The five address words and the countdown
       // of 4 must come out unchanged.
       guest_w32(kSessCtSession + kSessionCountdown, 4);
       sess_ct_address(kSessCtSession + kSessionHostAddress, 0x52);
       sess_ct_address(kSessCtAddresses, 0x52);
       guest_string_write(kSessCtText, "");
       for (uint32_t w : {kSessCtText, kSessCtAddresses, kSessCtSession}) push(c, w);
     },
     [](GuestCpuState& c) { sess_op_join_answer(c, 1); },
     {{kSessCtSession + 20, 4}, {kSessCtSession + 24, 4}, {kSessCtSession + 28, 4}, {kSessCtSession + 32, 4},
      {kSessCtSession + 36, 4}, {kSessCtSession + kSessionCountdown, 4}}},
};
#undef SESS_CT_LOG_WORDS
#undef SESS_CT_ARG_WORDS

// Takes the case count from the array's type, so adding a case needs no change here. It also gives
// every contract built with it the same set of kept registers.
template <size_t N>
constexpr RoutineContract sess_ct_contract(uint32_t address, const char* name, uint32_t answers,
                                           const ContractCase (&cases)[N]) {
  return {address, name, kCtCalleeSaved, answers, 0, cases, N};
}
}  // namespace

// An answers value of 0 means that no register is compared as a result, which fits the null
// answers of the cases; shutdown and sess_op_close are declared the same way.
extern const RoutineContract kSessChannelsInitContract =
    sess_ct_contract(kSessChannelsInit, "sess_channels_init", 0, kSessChannelsInitCases);
extern const RoutineContract kSessChannelsShutdownContract =
    sess_ct_contract(kSessChannelsShutdown, "sess_channels_shutdown", 0, kSessChannelsShutdownCases);
extern const RoutineContract kSessOpRemovePlayerContract =
    sess_ct_contract(kSessOpRemovePlayer, "sess_op_remove_player", kCtEax, kSessOpRemovePlayerCases);
extern const RoutineContract kSessOpCloseJoinsContract =
    sess_ct_contract(kSessOpCloseJoins, "sess_op_close_joins", kCtEax, kSessOpCloseJoinsCases);
extern const RoutineContract kSessOpOpenChannelContract =
    sess_ct_contract(kSessOpOpenChannel, "sess_op_open_channel", kCtEax, kSessOpOpenChannelCases);
extern const RoutineContract kSessOpCloseContract = sess_ct_contract(kSessOpClose, "sess_op_close", 0, kSessOpCloseCases);
// Unlike sess_op_close this one answers in eax, and its case expects 1 there.
extern const RoutineContract kSessOpLeaveContract =
    sess_ct_contract(kSessOpLeave, "sess_op_leave", kCtEax, kSessOpLeaveCases);
extern const RoutineContract kSessOpInitContract = sess_ct_contract(kSessOpInit, "sess_op_init", kCtEax, kSessOpInitCases);
extern const RoutineContract kSessOpEnumTypesContract =
    sess_ct_contract(kSessOpEnumTypes, "sess_op_enum_types", kCtEax, kSessOpEnumTypesCases);
extern const RoutineContract kSessOpEnumSessionsContract =
    sess_ct_contract(kSessOpEnumSessions, "sess_op_enum_sessions", kCtEax, kSessOpEnumSessionsCases);
extern const RoutineContract kSessOpEnumPlayersContract =
    sess_ct_contract(kSessOpEnumPlayers, "sess_op_enum_players", kCtEax, kSessOpEnumPlayersCases);
extern const RoutineContract kSessSameAddressContract =
    sess_ct_contract(kSessSameAddress, "sess_same_address", kCtEax, kSessSameAddressCases);
extern const RoutineContract kSessOpHostContract = sess_ct_contract(kSessOpHost, "sess_op_host", kCtEax, kSessOpHostCases);
extern const RoutineContract kSessOpJoinContract = sess_ct_contract(kSessOpJoin, "sess_op_join", kCtEax, kSessOpJoinCases);
