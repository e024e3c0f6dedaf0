// The DirectPlay transport's session half: set-up and close, the connection-type and session
// searches, hosting, joining, leaving, joins closed and reopened, players removed and listed.
// On this system DirectPlay's create fails, so only the set-up's first steps and the connection-type
// search run; the rest is what the transport does on a working DirectPlay.
#include <cstring>

#include "game/link/transport/dplay_calls.h"
#include "game/link/transport/dplay_neighbours.h"
#include "game/link/transport/dplay_stand_in.h"
#include "game/link/transport/dplay_transport.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"

namespace {

// The join loop's pause between two requests, in milliseconds.
constexpr uint32_t kDplayJoinPollMs = 50;
constexpr uint32_t kDplayJoinTimeoutFallbackMs = 10;  // per tick when the tick rate is 0

// SessionDescription as the session library's routines receive it.
constexpr uint32_t kDplaySdName = 0, kDplaySdText = 32, kDplaySdUserWords = 48, kDplaySdMaxPlayers = 64;
// The size is the last field's offset plus its 4 bytes, 64 + 4. The session-found routine also
// uses it as an offset: it keeps the session id in the word directly after the description.
constexpr uint32_t kDplaySdBytes = 68;

// A zeroed DPSESSIONDESC with its size and the session's application identifier as its GUID.
void dplay_desc_prepare(uint32_t desc, uint32_t session) {
  // Clearing goes a word at a time over the whole structure, so fields a caller does not set reach
  // DirectPlay as 0. Size and GUID must therefore be written after the loop, and callers add their
  // own fields only once this routine has returned.
  for (uint32_t i = 0; i < kDpDescBytes; i += 4) guest_w32(desc + i, 0);
  guest_w32(desc + kDpDescSize, kDpDescBytes);
  for (uint32_t i = 0; i < 16; i += 4) guest_w32(desc + kDpDescGuid + i, guest_r32(session + kDlsAppId + i));
}

// The DirectPlay interface's largest player count less one, or 0 when GetCaps failed.
uint32_t dplay_caps_limit(GuestCpuState& c, uint32_t session, uint32_t caps, uint32_t self) {
  // DirectPlay takes the size field as the mark of a valid structure, so it is filled in before
  // GetCaps, after the clearing that would wipe it.
  for (uint32_t i = 0; i < kDpCapsBytes; i += 4) guest_w32(caps + i, 0);
  guest_w32(caps + kDpCapsSize, kDpCapsBytes);
  call_method(c, guest_r32(session + kDlsInterface), kDpGetCaps, self, {caps});
  return guest_r32(caps + kDpCapsMaxPlayers) - 1;
}

}  // namespace

void xport_install_directplay(GuestCpuState& c) {
  static const uint32_t kSlots[kSessOpSlotCount] = {
      kDplaySlot0,       kDplayRemovePlayer, kDplayHost,        kDplayJoin,         kDplayEnumSessions,
      kDplayOpenChannel, kDplayReopen,       kDplayCloseJoins,  kDplayEnumPlayers,  kDplaySameAddress,
      kDplayClose,       kDplayLeave,        kDplayInit,        kDplayEnumTypes,
  };
  // Slot i of the session library's table receives entry i, four bytes apart, so the order of the
  // list above is the binding between operation and routine. Moving an entry would make the
  // library call a different operation with the wrong arguments.
  for (uint32_t i = 0; i < kSessOpSlotCount; ++i) guest_w32(kSessTransportTable + 4 * i, kSlots[i]);
  ret(c);
}

// Stack (session, application identifier, connection type identifier, player data, player name).
void dplay_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t type_id = arg<2>(c);
  // One state block serves all sessions of this transport. The first init allocates and clears it;
  // later ones find the pointer set and reuse it. A failed create leaves the block in place with
  // its user count unchanged, ready for the next attempt.
  if (guest_r32(kDplayState) == 0) {
    const uint32_t state =
        call_args(c, kMemAlloc, kDplayInit, {kDplayStateName, kDpsStateBytes, guest_r32(kDplaySessMemoryFlags)});
    for (uint32_t i = 0; i < kDpsStateBytes; i += 4) guest_w32(state + i, 0);
    guest_w32(kDplayState, state);
  }
  // DirectPlay writes the new interface pointer straight into the session's interface word, which
  // the other routines read before each method call.
  const uint32_t result =
      guest_import_call(c, kImportDirectPlayCreate, kDplayInit, {type_id, session + kDlsInterface, 0});
  if (dplay_record_ok(c, result, kDplayInit)) {
    guest_w32(session + kDlsNoType, 0);
    const uint32_t state = guest_r32(kDplayState);
    // The count rises only after a successful create, and dplay_close lowers it by one. Two
    // sessions opened give 2; the first close leaves 1 and keeps the block, the second reaches 0
    // and frees it.
    guest_w32(state + kDpsUsers, guest_r32(state + kDpsUsers) + 1);
    ret_eax(c, 1);
    return;
  }
  ret_eax(c, 0);
}

// Stack (session).
void dplay_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  if (dplay_log_level() > 1) dplay_log(c, kDplayLogClose, 0, kDplayClose);
  // A receive event marks a session that was hosted or joined. Leaving has to come before the
  // Release below, because dplay_leave still calls methods on the interface.
  if (guest_r32(session + kDlsReceiveEvent) != 0) call_args(c, kDplayLeave, kDplayClose, {session});
  call_method(c, guest_r32(session + kDlsInterface), kDpRelease, kDplayClose, {});
  guest_w32(session + kDlsInterface, 0);
  const uint32_t state = guest_r32(kDplayState);
  if (state != 0) {
    const uint32_t users = guest_r32(state + kDpsUsers) - 1;
    guest_w32(state + kDpsUsers, users);
    if (users == 0) {
      call_args(c, kMemFree, kDplayClose, {state});
      // Clearing the pointer after the free is what makes the next dplay_init allocate a fresh
      // block instead of using the released one.
      guest_w32(kDplayState, 0);
    }
  }
  ret_eax(c, 1);
}

// Stack (routine, minimum speed, maximum latency, players).
void dplay_enum_types(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c), min_speed = arg<1>(c), max_latency = arg<2>(c), players = arg<3>(c);
  uint32_t result;
  {
    GuestFrame frame(c, 16);
    // These four words carry the caller's limits and routine to dplay_provider_found, which reads
    // them at the same offsets. They live in this frame, so they are valid only until the
    // enumeration returns.
    const uint32_t context = frame.at(0);
    guest_w32(context + 0, min_speed);
    guest_w32(context + 4, max_latency);
    guest_w32(context + 8, players);
    guest_w32(context + 12, routine);
    result = guest_import_call(c, kImportDirectPlayEnumerate, kDplayEnumTypes, {kDplayProviderFound, context});
  }
  ret_eax(c, result == kDpOk ? 1 : 0);
}

// DirectPlay's provider routine (stdcall): identifier, name, major version, minor version, context.
void dplay_provider_found(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t identifier = arg<0>(c), name = arg<1>(c), major = arg<2>(c), minor = arg<3>(c);
  const uint32_t context = arg<4>(c);
  // An answer of 1 tells DirectPlay to go on to the next provider. It stands for a provider that
  // cannot be created or does not qualify, so one unusable provider does not end the search.
  uint32_t answer = 1;
  {
    GuestFrame frame(c, 4 + kDpCapsBytes);
    const uint32_t iface_at = frame.at(0);
    const uint32_t caps = frame.at(4);
    guest_w32(iface_at, 0);
    // A provider's abilities can only be asked of a live interface, so one is created here for the
    // query alone and released again before the caller's routine hears of the provider.
    const uint32_t created =
        guest_import_call(c, kImportDirectPlayCreate, kDplayProviderFound, {identifier, iface_at, 0});
    if (dplay_record_ok(c, created, kDplayProviderFound)) {
      const uint32_t iface = guest_r32(iface_at);
      for (uint32_t i = 0; i < kDpCapsBytes; i += 4) guest_w32(caps + i, 0);
      guest_w32(caps + kDpCapsSize, kDpCapsBytes);
      const uint32_t got = call_method(c, iface, kDpGetCaps, kDplayProviderFound, {caps});
      bool qualifies = dplay_record_ok(c, got, kDplayProviderFound);
      const uint32_t min_speed = guest_r32(context + 0), max_latency = guest_r32(context + 4);
      const uint32_t players = guest_r32(context + 8);
      // A limit of 0 means the caller does not care. Otherwise one player is held back from the
      // provider's maximum: a provider reporting 16 satisfies a request for 15 but not for 16.
      if (qualifies) qualifies = players == 0 || players <= guest_r32(caps + kDpCapsMaxPlayers) - 1;
      // The provider's speed is compared in hundreds, so the request is divided first. A minimum
      // of 28800 becomes 288 and needs a reported speed of at least 288; the division drops any
      // remainder, so 28850 asks for no more.
      if (qualifies) qualifies = min_speed == 0 || min_speed / 100 <= guest_r32(caps + kDpCapsSpeed);
      if (qualifies) {
        const uint32_t latency = guest_r32(caps + kDpCapsLatency);
        // A reported latency of 0 is taken as unknown and passes, as does a request of 0. With a
        // maximum of 200, a reported 150 passes and 250 does not.
        qualifies = max_latency == 0 || latency == 0 || latency <= max_latency;
      }
      call_method(c, iface, kDpRelease, kDplayProviderFound, {});
      if (qualifies) {
        // The caller's routine decides whether the search continues, since its answer goes back to
        // DirectPlay unchanged.
        answer = call_args(c, guest_r32(context + 12), kDplayProviderFound, {identifier, name, major, minor});
      }
    }
  }
  // The routine is stdcall, so it removes its own five arguments, 5 times 4 bytes. The other
  // DirectPlay routines below follow the same rule with their own counts.
  ret_eax(c, answer, 20);
}

// Stack (session, session-found routine, duration in ticks).
void dplay_enum_sessions(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c), found = arg<1>(c), duration = arg<2>(c);
  uint32_t answer = 0;
  {
    GuestFrame frame(c, 8 + kDpDescBytes);
    const uint32_t context = frame.at(0);
    const uint32_t desc = frame.at(8);
    guest_w32(context + 0, session);
    guest_w32(context + 4, found);
    dplay_desc_prepare(desc, session);
    call(c, kTickNow, kDplayEnumSessions);
    const uint32_t state = guest_r32(kDplayState);
    // The deadline is kept in the shared state, not in the context, and must be set before
    // EnumSessions because dplay_session_found compares against it while that call is still
    // running. A second search would overwrite it.
    guest_w32(state + kDpsSearchDeadline, c.eax + duration);
    if (dplay_log_level() > 2) dplay_log(c, kDplayLogSearch, 0, kDplayEnumSessions);
    const uint32_t result = call_method(c, guest_r32(session + kDlsInterface), kDpEnumSessions, kDplayEnumSessions,
                                         {desc, 10, kDplaySessionFound, context, 1});
    // Finding no session is a normal end of a search and answers 1 like a plain success. Other
    // results are stored as the last error and answer 0.
    if (result == kDpOk || result == kDpErrNoSessions) {
      answer = 1;
    } else {
      call_args(c, kDiagSetError, kDplayEnumSessions, {result});
    }
  }
  ret_eax(c, answer);
}

// DirectPlay's session routine (stdcall): description, context, time-out address, flags.
void dplay_session_found(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t desc = arg<0>(c), context = arg<1>(c), timeout_at = arg<2>(c);
  const uint32_t session = guest_r32(context + 0), found = guest_r32(context + 4);
  uint32_t answer;
  // DirectPlay passes a null description when its time-out runs out, which leads to the other
  // branch. A search without a found routine goes there too, so its length is still governed by
  // the deadline.
  if (desc != 0 && found != 0) {
    GuestFrame frame(c, kDplaySdBytes + 4);
    const uint32_t record = frame.at(0);
    for (uint32_t i = 0; i < kDplaySdBytes + 4; i += 4) guest_w32(record + i, 0);
    dplay_copy_text(record + kDplaySdName, desc + kDpDescName, kDpDescNameBytes);
    dplay_copy_text(record + kDplaySdText, desc + kDpDescUserField, kDpDescUserFieldBytes);
    for (uint32_t i = 0; i < 16; i += 4) guest_w32(record + kDplaySdUserWords + i, guest_r32(desc + kDpDescUserWords + i));
    // The session library's player count is one below DirectPlay's. A DirectPlay maximum of 9 is
    // shown as 8, and dplay_host adds the one back when it creates a session.
    guest_w32(record + kDplaySdMaxPlayers, guest_r32(desc + kDpDescMaxPlayers) - 1);
    // The session id goes into the extra word after the description, and its address is handed on
    // as the host address. dplay_join reads the id back from such an address to choose the session
    // to open.
    guest_w32(record + kDplaySdBytes, guest_r32(desc + kDpDescSessionId));
    answer = call_args(c, found, kDplaySessionFound,
                       {session, record, guest_r32(desc + kDpDescCurrentPlayers) - 1, record + kDplaySdBytes});
  } else {
    // The tick service runs here so that timed work goes on while DirectPlay holds control during
    // the search.
    call_args(c, kTickService, kDplaySessionFound, {0});
    // Renewing the time-out makes DirectPlay wait another short spell before calling again, so the
    // deadline is looked at regularly.
    if (timeout_at != 0) guest_w32(timeout_at, 10);
    call(c, kTickNow, kDplaySessionFound);
    const uint32_t state = guest_r32(kDplayState);
    // The signed difference keeps the test right when the tick counter wraps. With a deadline of
    // 1000, tick 990 gives -10 and the search goes on, while tick 1000 gives 0 and ends it. With a
    // deadline of 4 just past the wrap, tick 0xFFFFFFFE gives -6 and still goes on.
    answer = static_cast<int32_t>(c.eax - guest_r32(state + kDpsSearchDeadline)) < 0 ? 1 : 0;
  }
  ret_eax(c, answer, 16);
}

// Stack (session, SessionDescription, password, accept routine).
void dplay_host(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c), description = arg<1>(c), password = arg<2>(c), accept = arg<3>(c);
  const uint32_t iface = guest_r32(session + kDlsInterface);
  uint32_t answer = 0;
  {
    GuestFrame frame(c, kDpCapsBytes + kDpDescBytes);
    const uint32_t caps = frame.at(0);
    const uint32_t desc = frame.at(kDpCapsBytes);
    const uint32_t limit = dplay_caps_limit(c, session, caps, kDplayHost);
    // Both ids are cleared before anything can fail, so ids from an earlier session do not linger
    // after a failed attempt.
    guest_w32(session + kDlsHostId, 0);
    guest_w32(session + kDlsOwnId, 0);
    dplay_desc_prepare(desc, session);
    dplay_copy_text(desc + kDpDescName, description + kDplaySdName, kDpDescNameBytes);
    dplay_copy_text(desc + kDpDescUserField, description + kDplaySdText, kDpDescUserFieldBytes);
    for (uint32_t i = 0; i < 16; i += 4) guest_w32(desc + kDpDescUserWords + i, guest_r32(description + kDplaySdUserWords + i));
    const uint32_t wanted = guest_r32(description + kDplaySdMaxPlayers);
    // The smaller of the request and the provider's limit is used, then one is added for
    // DirectPlay's count. A request of 8 with a limit of 15 opens the session with 9; a request of
    // 20 is cut to 15 and opens with 16.
    guest_w32(desc + kDpDescMaxPlayers, (wanted < limit ? wanted : limit) + 1);
    guest_w32(desc + kDpDescFlags, kDpOpenCreate);
    // The event must exist before the player is created, because CreatePlayer receives it as the
    // event to signal for that player's messages.
    guest_w32(session + kDlsReceiveEvent, call_args(c, kThreadCreateEvent, kDplayHost, {}));

    bool ok = dplay_record_ok(c, call_method(c, iface, kDpOpen, kDplayHost, {desc}), kDplayHost);
    const uint32_t enabled = call_method(c, iface, kDpEnableNewPlayers, kDplayHost, {1});
    // The call to dplay_record_ok stands on the left so that it runs even when Open failed;
    // swapping the operands would skip it in that case. Both calls have to succeed for hosting to
    // go on.
    ok = dplay_record_ok(c, enabled, kDplayHost) && ok;
    if (ok) {
      ok = dplay_record_ok(c,
                           call_method(c, iface, kDpCreateGroup, kDplayHost,
                                        {session + kDlsGroup, kDplayGroupFriendlyName, kDplayGroupFormalName}),
                           kDplayHost);
    }
    // The steps from here depend on each other: adding the player to the group needs the group id
    // and the player id that the two creations write into the session.
    if (ok) {
      ok = dplay_record_ok(c,
                           call_method(c, iface, kDpCreatePlayer, kDplayHost,
                                        {session + kDlsOwnId, session + kDlsPlayerName, session + kDlsPlayerData,
                                         session + kDlsReceiveEvent}),
                           kDplayHost);
    }
    if (ok) {
      ok = dplay_record_ok(c,
                           call_method(c, iface, kDpAddPlayerToGroup, kDplayHost,
                                        {guest_r32(session + kDlsGroup), guest_r32(session + kDlsOwnId)}),
                           kDplayHost);
    }
    if (ok) {
      // Copying the machine's own address over the host address is what marks it as host.
      // dplay_close_joins, dplay_reopen and dplay_remove_player compare the two ids to decide
      // whether they may act.
      for (uint32_t i = 0; i < kSessAddressBytes; i += 4) guest_w32(session + kDlsHostId + i, guest_r32(session + kDlsOwnId + i));
      // The channel list and accept routine are set before the receive thread starts, so the
      // thread does not begin with values left from an earlier session.
      guest_w32(session + kDlsChannels, 0);
      guest_w32(session + kDlsAccept, accept);
      ok = dplay_start_receive_thread(c, session, password, kDplayHost);
    }
    if (ok) {
      answer = 1;
    } else {
      // The receive side is stopped before Close, so it is not still at work on the session when
      // DirectPlay closes it.
      if (guest_r32(session + kDlsReceiveEvent) != 0) dplay_stop_receive_thread(c, session, kDplayHost);
      if (dplay_log_level() > 0) dplay_log(c, kDplayLogHostFailed, 1, kDplayHost);
      call_method(c, iface, kDpClose, kDplayHost, {});
    }
  }
  ret_eax(c, answer);
}

// DirectPlay's group routine (stdcall): group id, friendly name, formal name, flags, context.
void dplay_group_found(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t group = arg<0>(c), formal = arg<2>(c), flags = arg<3>(c), context = arg<4>(c);
  uint32_t answer = 1;
  // The group is recognised by the formal name that dplay_host gave it. The flags and the null
  // test come first, so the comparison is not reached with a missing name.
  if ((flags & kDpGroupFlagsWanted) != 0 && formal != 0 && crt_strcmp(formal, kDplayGroupFormalName) == 0) {
    guest_w32(context + kDlsGroup, group);  // the context is the session
    // An answer of 0 ends DirectPlay's enumeration, as the group wanted has been found.
    answer = 0;
  }
  ret_eax(c, answer, 20);
}

// Stack (session, host address, password).
void dplay_join(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c), host_address = arg<1>(c), password = arg<2>(c);
  const uint32_t iface = guest_r32(session + kDlsInterface);
  int32_t answer = 0;
  {
    GuestFrame frame(c, kDpDescBytes + kDpSendBufferBytes);
    const uint32_t desc = frame.at(0);
    const uint32_t request = frame.at(kDpDescBytes);
    dplay_desc_prepare(desc, session);
    // On entry the host address holds a session id, as handed out by dplay_session_found. On
    // success this same word is replaced by the host's player id, so the caller cannot reuse it to
    // join again.
    guest_w32(desc + kDpDescSessionId, guest_r32(host_address));
    guest_w32(desc + kDpDescFlags, kDpOpenJoin);
    guest_w32(session + kDlsChannels, 0);
    // The failure path at the end destroys the player only if this id is not 0, so it has to be
    // cleared before the first step that can fail.
    guest_w32(session + kDlsOwnId, 0);
    guest_w32(session + kDlsHostId, 0);
    bool ok = dplay_record_ok(c, call_method(c, iface, kDpOpen, kDplayJoin, {desc}), kDplayJoin);
    if (ok) {
      guest_w32(session + kDlsReceiveEvent, call_args(c, kThreadCreateEvent, kDplayJoin, {}));
      ok = dplay_record_ok(c,
                           call_method(c, iface, kDpCreatePlayer, kDplayJoin,
                                        {session + kDlsOwnId, session + kDlsPlayerName, session + kDlsPlayerData,
                                         session + kDlsReceiveEvent}),
                           kDplayJoin);
      if (ok && dplay_log_level() > 1) dplay_log(c, kDplayLogJoinedAs, 0, kDplayJoin);
    }
    if (ok) ok = dplay_start_receive_thread(c, session, kDplayJoinStartText, kDplayJoin);
    if (ok) {
      // The request: the code, then the password with its end (cut to what the buffer holds).
      guest_w32(request, kDpMsgJoin);
      // The password starts at byte 4, behind the code, hence the index length - 4. For "abc" the
      // letters take bytes 4 to 6, the end byte goes to 7 and the length sent is 8. Without a
      // password it is 5. The loop stops one short of the buffer's size, which leaves room for the
      // end byte.
      uint32_t length = 4;
      if (password != 0) {
        while (length < kDpSendBufferBytes - 1 && guest_r8(password + length - 4) != 0) {
          guest_w8(request + length, guest_r8(password + length - 4));
          ++length;
        }
      }
      guest_w8(request + length, 0);
      ++length;
      // Until the join is answered, the group word serves as the mailbox for the answer: 0 means
      // none yet, a positive value acceptance, a negative one refusal. It must be cleared before
      // the first request goes out.
      guest_w32(session + kDlsGroup, 0);
      const int32_t rate = guest_rs32(kTickRate);
      // The time-out setting is in ticks and the clock in milliseconds. At a rate of 60, one tick
      // counts as 1000 / 60 = 16 ms, so a setting of 300 ticks gives 4800 ms. The test for 0
      // avoids a division by zero.
      const uint32_t per_tick = rate != 0 ? static_cast<uint32_t>(1000 / rate) : kDplayJoinTimeoutFallbackMs;
      const uint32_t timeout = guest_r32(kDplaySessPlayerTimeout) * per_tick;
      const uint32_t deadline = call_args(c, kSysClockMs, kDplayJoin, {}) + timeout;
      for (;;) {
        // dplay_send takes its arguments in registers, with the length on the stack. They are
        // loaded again on each pass because the calls further down the loop return their results
        // through eax.
        c.eax = session;
        c.edx = guest_r32(session + kDlsOwnId);
        c.ebx = 0;
        c.ecx = request;
        push(c, length);
        call(c, kDplaySend, kDplayJoin);
        // The request is repeated after each pause until an answer arrives, so a lost message
        // costs one more pass and not the whole join.
        call_args(c, kThreadSleepMs, kDplayJoin, {kDplayJoinPollMs});
        if (guest_r32(session + kDlsGroup) != 0) break;
        const uint32_t now = call_args(c, kSysClockMs, kDplayJoin, {});
        // As in the session search, the signed difference stays correct when the millisecond clock
        // wraps.
        if (static_cast<int32_t>(now - deadline) >= 0) break;
        // A tick service that answers 0 ends the wait early; with no answer in the group word, the
        // join then fails.
        if (call_args(c, kTickService, kDplayJoin, {0}) == 0) break;
        guest_loop_tick();
      }
      answer = guest_rs32(session + kDlsGroup);
    }
    // The answer is read as signed, so a refusal fails this test although it ended the loop. It is
    // returned to the caller as it came, while a missing answer returns 0.
    if (ok && answer >= 1) {
      if (dplay_log_level() > 1) dplay_log(c, kDplayLogJoinAnswered, 0, kDplayJoin);
      guest_w32(host_address, guest_r32(session + kDlsHostId));
      // The mailbox now turns back into the group id. It is cleared so that, after the
      // enumeration, a value other than 0 can only come from dplay_group_found.
      guest_w32(session + kDlsGroup, 0);
      call_method(c, iface, kDpEnumGroups, kDplayJoin, {0, kDplayGroupFound, session, 0});
      // An accepted join still fails if the host's group is not found, since the listing and
      // removal of players work on that group.
      if (guest_r32(session + kDlsGroup) != 0) {
        answer = 1;
      } else {
        answer = 0;
        ok = false;
      }
    } else {
      ok = false;
    }
    if (!ok) {
      // The extra value separates the two kinds of failure in the log: 1 when the answer is 0, and
      // 0 when the host sent a refusal.
      if (dplay_log_level() > 1) dplay_log(c, kDplayLogNoAnswer, answer == 0 ? 1 : 0, kDplayJoin);
      guest_w32(session + kDlsGroup, 0);
      if (dplay_log_level() > 0) dplay_log(c, kDplayLogJoinFailed, 1, kDplayJoin);
      // The receive side is stopped first, then the player destroyed, then the session closed, so
      // that each step still finds what it depends on.
      if (guest_r32(session + kDlsReceiveEvent) != 0) dplay_stop_receive_thread(c, session, kDplayJoin);
      if (guest_r32(session + kDlsOwnId) != 0) {
        call_method(c, iface, kDpDestroyPlayer, kDplayJoin, {guest_r32(session + kDlsOwnId)});
      }
      call_method(c, iface, kDpClose, kDplayJoin, {});
    }
  }
  ret_eax(c, static_cast<uint32_t>(answer));
}

// Stack (session).
void dplay_leave(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t iface = guest_r32(session + kDlsInterface);
  if (dplay_log_level() > 1) dplay_log(c, kDplayLogLeave, 0, kDplayLeave);
  // Without a receive event there is nothing to leave, so the call succeeds at once and may be
  // made on a session that was never hosted or joined.
  if (guest_r32(session + kDlsReceiveEvent) == 0) {
    ret_eax(c, 1);
    return;
  }
  dplay_stop_receive_thread(c, session, kDplayLeave);
  // The player and the session have to outlast the open channels, so the routine waits here until
  // the channel list is empty. The tick service runs on each pass so that timed work goes on
  // meanwhile.
  while (guest_r32(session + kDlsChannels) != 0) {
    call_args(c, kTickService, kDplayLeave, {0});
    guest_loop_tick();
  }
  call_method(c, iface, kDpDestroyPlayer, kDplayLeave, {guest_r32(session + kDlsOwnId)});
  const bool closed = dplay_record_ok(c, call_method(c, iface, kDpClose, kDplayLeave, {}), kDplayLeave);
  call_method(c, iface, kDpEnableNewPlayers, kDplayLeave, {1});
  guest_w32(session + kDlsGroup, 0);
  guest_w32(session + kDlsOwnId, 0);
  // Only the result of Close decides the answer; the ids are cleared either way.
  ret_eax(c, closed ? 1 : 0);
}

// Stack (session, flag): the flag is not read.
void dplay_close_joins(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  uint32_t answer = 0;
  // A state of 0 means no session is running, and the answer is 0 without an error. A positive
  // state means joins are open and a negative one that they are closed.
  if (guest_r32(session + kDlsState) != 0) {
    if (guest_r32(session + kDlsOwnId) != guest_r32(session + kDlsHostId)) {
      call_args(c, kDiagFatal, kDplayCloseJoins, {kDplayMsgCloseNotHost});
    } else {
      if (dplay_log_level() > 1) dplay_log(c, kDplayLogCloseJoins, 0, kDplayCloseJoins);
      const uint32_t r = call_method(c, guest_r32(session + kDlsInterface), kDpEnableNewPlayers, kDplayCloseJoins, {0});
      if (dplay_record_ok(c, r, kDplayCloseJoins)) {
        // The state changes only once DirectPlay has accepted the call, so it does not claim
        // closed joins while players can still enter. The value -1 is what dplay_reopen looks for.
        guest_w32(session + kDlsState, static_cast<uint32_t>(-1));
        answer = 1;
      }
    }
  }
  ret_eax(c, answer);
}

// Stack (session).
void dplay_reopen(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  uint32_t answer = 0;
  // Only a host whose joins are closed gets past this test. Unlike in dplay_close_joins, a machine
  // that is not the host simply gets 0, with no fatal message.
  if (guest_rs32(session + kDlsState) < 0 && guest_r32(session + kDlsOwnId) == guest_r32(session + kDlsHostId)) {
    if (dplay_log_level() > 1) dplay_log(c, kDplayLogReopen, 0, kDplayReopen);
    const uint32_t r = call_method(c, guest_r32(session + kDlsInterface), kDpEnableNewPlayers, kDplayReopen, {1});
    if (dplay_record_ok(c, r, kDplayReopen)) {
      guest_w32(session + kDlsState, 1);
      answer = 1;
    }
  }
  ret_eax(c, answer);
}

// Stack (session, address of the player).
void dplay_remove_player(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c), address = arg<1>(c);
  uint32_t answer = 0;
  // Any state other than 0 will do, so players can be removed whether joins are open or closed.
  if (guest_r32(session + kDlsState) != 0) {
    const uint32_t own = guest_r32(session + kDlsOwnId);
    const uint32_t player = guest_r32(address);
    if (own != guest_r32(session + kDlsHostId)) {
      call_args(c, kDiagFatal, kDplayRemovePlayer, {kDplayMsgRemoveNotHost});
    } else if (player == own) {
      call_args(c, kDiagFatal, kDplayRemovePlayer, {kDplayMsgRemoveSelf});
    } else {
      const uint32_t iface = guest_r32(session + kDlsInterface);
      // The player leaves the group before being destroyed, while its id is still valid. The
      // results of the two calls are not examined: the answer 1 means that the removal was
      // requested.
      call_method(c, iface, kDpDeletePlayerFromGroup, kDplayRemovePlayer, {guest_r32(session + kDlsGroup), player});
      call_method(c, iface, kDpDestroyPlayer, kDplayRemovePlayer, {player});
      answer = 1;
    }
  }
  ret_eax(c, answer);
}

// Stack (session, host address or 0, player routine).
void dplay_enum_players(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c), host_address = arg<1>(c), routine = arg<2>(c);
  const uint32_t iface = guest_r32(session + kDlsInterface);
  uint32_t answer = 0;
  {
    GuestFrame frame(c, 16);
    const uint32_t context = frame.at(0);
    // The context holds the session, the caller's routine, a count of players seen and an id to
    // watch for. dplay_player_found updates the last two, and they are read back after the
    // enumeration.
    guest_w32(context + 0, session);
    guest_w32(context + 4, routine);
    guest_w32(context + 8, 0);
    guest_w32(context + 12, 0);
    if (dplay_log_level() > 2) dplay_log(c, kDplayLogListPlayers, 0, kDplayEnumPlayers);
    uint32_t result;
    if (host_address == 0) {
      const uint32_t own = guest_r32(session + kDlsOwnId);
      // The machine's own id is placed here as a marker, and dplay_player_found clears it on
      // meeting that player. If it is still set afterwards, the group no longer lists this
      // machine, and the state goes to 0.
      guest_w32(context + 12, own);
      result = call_method(c, iface, kDpEnumGroupPlayers, kDplayEnumPlayers,
                            {guest_r32(session + kDlsGroup), kDplayPlayerFound, context, 0});
      if (guest_r32(context + 12) != 0) guest_w32(session + kDlsState, 0);  // the machine was dropped
    } else {
      // With a host address the list is for a session not joined yet, so the word read is a
      // session id and the watched id stays 0, leaving the session's state alone.
      result = call_method(c, iface, kDpEnumPlayers, kDplayEnumPlayers,
                            {guest_r32(host_address), kDplayPlayerFound, context, kDpEnumUnjoined});
    }
    // The answer is the number of players counted, so an empty list and a failed call both give 0.
    if (dplay_record_ok(c, result, kDplayEnumPlayers)) answer = guest_r32(context + 8);
  }
  ret_eax(c, answer);
}

// DirectPlay's player routine (stdcall): player id, friendly name, formal name, flags, context.
void dplay_player_found(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t id = arg<0>(c), friendly = arg<1>(c), formal = arg<2>(c), context = arg<4>(c);
  call_args(c, kTickService, kDplayPlayerFound, {0});
  const uint32_t session = guest_r32(context + 0), routine = guest_r32(context + 4);
  // Counting happens before the routine is looked at, so a caller that passes no routine still
  // gets the number of players.
  guest_w32(context + 8, guest_r32(context + 8) + 1);
  if (id == guest_r32(context + 12)) guest_w32(context + 12, 0);
  uint32_t answer = 1;
  if (routine != 0) {
    GuestFrame frame(c, 4 + kPlayerRecordBytes);
    const uint32_t entry = frame.at(0);
    // The caller's entry is one word telling whether the player is the host, followed by the
    // player record; the record's offsets therefore start 4 bytes in.
    const uint32_t record = entry + 4;
    for (uint32_t i = 0; i < 4 + kPlayerRecordBytes; i += 4) guest_w32(entry + i, 0);
    guest_w32(entry, id == guest_r32(session + kDlsHostId) ? 1 : 0);
    guest_w32(record + kPlayerAddress, id);
    // DirectPlay's formal name carries the player data and the friendly name the player name,
    // matching the order in which they are given to CreatePlayer. A missing one leaves its field
    // zeroed.
    if (formal != 0) dplay_copy_text(record + kPlayerData, formal, kPlayerDataBytes);
    if (friendly != 0) dplay_copy_text(record + kPlayerRecordName, friendly, kPlayerRecordNameBytes);
    answer = call_args(c, routine, kDplayPlayerFound, {session, entry});
  }
  ret_eax(c, answer, 20);
}

// Stack (session, address a, address b).
void dplay_same_address(GuestCpuState& c) {
  // Only the first word of each address is compared, because that is where this transport keeps
  // the id.
  ret_eax(c, guest_r32(arg<1>(c)) == guest_r32(arg<2>(c)) ? 1 : 0);
}

// Stack (session, a, b).
void dplay_slot0(GuestCpuState& c) { ret_eax(c, 0); }

// Registers: eax session, ebx output address.
void dplay_max_players(GuestCpuState& c) {
  // The caller passes values in registers and expects all but eax back unchanged. The limit is
  // delivered twice, in eax and at the output address.
  KeepAllButEax keep(c);
  const uint32_t session = c.eax, out = c.ebx;
  uint32_t limit;
  {
    GuestFrame frame(c, kDpCapsBytes);
    limit = dplay_caps_limit(c, session, frame.at(0), kDplayMaxPlayers);
  }
  guest_w32(out, limit);
  ret_eax(c, limit);
}
