#pragma once
// What the session core's files share: the routines of other components it calls, and small
// helpers for the calls it makes into a connection type, the service table and the network log.
#include <cstdint>
#include <initializer_list>

#include "game/lib/crt/crt_text.h"        // rt_strncpy, crt_strncmp
#include "game/lib/gfx/gfx_display.h"     // disp_lock_count
#include "game/lib/sys/sys_background.h"  // thread_background_add / remove
#include "game/lib/sys/sys_diag.h"        // diag_fatal
#include "game/lib/sys/sys_mem.h"         // mem_try_alloc, mem_free
#include "game/lib/sys/sys_start.h"       // sys_on_exit
#include "game/lib/sys/sys_thread.h"      // mutexes, thread_is_current
#include "game/lib/sys/sys_tick.h"        // tick_now, tick_delay, tick_service, tick rate
#include "game/lib/sys/sys_util.h"        // mem_put_be, sys_guid_to_text
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_core.h"
#include "game/link/session/sess_core_texts.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// The system library's identifier-to-text routine under its name here.

// A 32-bit word of a message body, most significant byte first.
inline uint32_t sess_be32(uint32_t a) {
  return (static_cast<uint32_t>(guest_r8(a)) << 24) | (static_cast<uint32_t>(guest_r8(a + 1)) << 16) |
         (static_cast<uint32_t>(guest_r8(a + 2)) << 8) | guest_r8(a + 3);
}
// Stores a body word through the system library's mem_put_be.
inline void sess_put_be(GuestCpuState& c, uint32_t a, uint32_t value, uint32_t from) {
  call_args(c, kMemPutBe, from, {a, value, 4});
}

inline void sess_copy_address(uint32_t to, uint32_t from) {
  for (uint32_t i = 0; i < kSessAddressWords; ++i) guest_w32(to + 4 * i, guest_r32(from + 4 * i));
}

// rt_strncpy(destination, source, count).
inline void sess_strncpy(GuestCpuState& c, uint32_t to, uint32_t from_text, uint32_t count, uint32_t from) {
  const uint32_t eax = c.eax, edx = c.edx, ebx = c.ebx;
  c.eax = to;
  c.edx = from_text;
  c.ebx = count;
  call(c, kRtStrncpy, from);
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
}

// A routine with register arguments (eax, edx, ebx, ecx in that order) and an optional fifth on
// the stack, which the caller removes; answers eax.
inline uint32_t sess_reg_call(GuestCpuState& c, uint32_t target, uint32_t from, std::initializer_list<uint32_t> regs,
                              bool has_stack = false, uint32_t stack_word = 0) {
  const uint32_t* r = regs.begin();
  const size_t n = regs.size();
  if (n > 0) c.eax = r[0];
  if (n > 1) c.edx = r[1];
  if (n > 2) c.ebx = r[2];
  if (n > 3) c.ecx = r[3];
  if (has_stack) push(c, stack_word);
  call(c, target, from);
  if (has_stack) c.esp += 4;
  return c.eax;
}

// A routine of the session's connection type, by its slot offset in the TransportType.
inline uint32_t sess_type_call(GuestCpuState& c, uint32_t session, uint32_t slot, uint32_t from,
                               std::initializer_list<uint32_t> regs, bool has_stack = false, uint32_t stack_word = 0) {
  const uint32_t type = guest_r32(session + kLsTransportType);
  return sess_reg_call(c, guest_r32(type + slot), from, regs, has_stack, stack_word);
}
inline uint32_t sess_handle(uint32_t session) { return guest_r32(session + kLsTransportHandle); }

// The connection type's send-message routine: (handle, address or 0, kind, body; length).
inline uint32_t sess_send_message(GuestCpuState& c, uint32_t session, uint32_t address, uint32_t kind, uint32_t body,
                                  uint32_t length, uint32_t from) {
  return sess_type_call(c, session, kTransportSend, from, {sess_handle(session), address, kind, body}, true, length);
}

// A slot of the service table with stack arguments; a slot no transport filled answers 0.
inline uint32_t sess_table_call(GuestCpuState& c, uint32_t slot, uint32_t from, std::initializer_list<uint32_t> args) {
  const uint32_t routine = guest_r32(kSessTransportTable + 4 * slot);
  if (routine == 0) return 0;
  return call_args(c, routine, from, args);
}
inline bool sess_delegated(uint32_t session) { return guest_r32(session + kLsDelegated) != 0; }

inline int32_t sess_log_level() { return guest_rs32(kSessLogLevel); }
// A network log line when sess_log_level is above `above`: text, code pointer, data, length, alert.
inline void sess_log(GuestCpuState& c, int32_t above, SessText text, uint32_t from, uint32_t code_pointer = 0,
                     uint32_t data = 0, uint32_t length = 0, uint32_t alert = 0) {
  if (sess_log_level() <= above) return;
  call_args(c, kXportLog, from, {sess_tx(text), code_pointer, data, length, alert, 0});
}
// The same with a kind as the code: the kind goes into a word on the guest stack.
inline void sess_log_kind(GuestCpuState& c, int32_t above, SessText text, uint32_t kind, uint32_t from,
                          uint32_t data = 0, uint32_t length = 0, uint32_t alert = 0) {
  if (sess_log_level() <= above) return;
  GuestFrame word(c, 4);
  guest_w32(word.at(0), kind);
  call_args(c, kXportLog, from, {sess_tx(text), word.at(0), data, length, alert, 0});
}

inline void sess_mutex_lock(GuestCpuState& c, uint32_t from) {
  call_args(c, kThreadLockMutex, from, {guest_r32(kSessMutex)});
}
inline void sess_mutex_unlock(GuestCpuState& c, uint32_t from) {
  call_args(c, kThreadUnlockMutex, from, {guest_r32(kSessMutex)});
}

// sess_same_address(session, a, b).
inline bool sess_same(GuestCpuState& c, uint32_t session, uint32_t a, uint32_t b, uint32_t from) {
  return call_args(c, kSessSameAddress, from, {session, a, b}) != 0;
}

// Two ticks a second of requests' patience: twice the tick rate.
inline uint32_t sess_request_timeout() { return 2 * guest_r32(kTickRate); }
