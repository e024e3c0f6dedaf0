#pragma once
// Routines and words of other components that the session channels call or read, and the small
// helpers every file of the channels shares.
#include <cstdint>
#include <initializer_list>

#include "game/lib/crt/crt_io.h"           // rt_sprintf
#include "game/lib/gfx/gfx_display.h"      // disp_lock_count
#include "game/lib/sys/sys_background.h"   // thread_background_add, thread_background_remove
#include "game/lib/sys/sys_debug_text.h"   // diag_text_printf
#include "game/lib/sys/sys_diag.h"         // diag_fatal
#include "game/lib/sys/sys_mem.h"          // mem_try_alloc, mem_free
#include "game/lib/sys/sys_start.h"        // sys_on_exit
#include "game/lib/sys/sys_thread.h"       // mutexes, thread_is_current
#include "game/lib/sys/sys_tick.h"         // tick_service, tick_delay
#include "game/lib/sys/sys_util.h"         // crc16
#include "game/link/session/sess_chan_routines.h"
#include "game/link/session/sess_chan_stand_in.h"
#include "game/link/session/sess_records.h"
#include "game/link/transport/transport_routines.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"


inline uint32_t chan_word(uint32_t ch, uint32_t field) { return guest_r32(ch + field); }
inline void chan_set(uint32_t ch, uint32_t field, uint32_t v) { guest_w32(ch + field, v); }
inline uint32_t chan_endpoint(uint32_t ch) { return guest_r32(ch + kChEndpoint); }
inline uint32_t chan_descriptor(uint32_t ch) { return guest_r32(ch + kChDescriptor); }
inline uint32_t chan_checksum_size(uint32_t ch) { return guest_r32(ch + kChChecksumSize); }
inline int32_t chan_life(uint32_t endpoint) { return guest_rs32(endpoint + kEpLife); }
inline bool chan_packets(uint32_t ch) {
  return (guest_r8(chan_descriptor(ch) + kDescriptorFlags) & kDescriptorPackets) != 0;
}

// A descriptor routine on the channel's endpoint (and buffer, length for read and write).
inline uint32_t chan_desc_call(GuestCpuState& c, uint32_t ch, uint32_t slot, uint32_t from) {
  return call_args(c, guest_r32(chan_descriptor(ch) + slot), from, {chan_endpoint(ch)});
}
inline uint32_t chan_desc_call3(GuestCpuState& c, uint32_t ch, uint32_t slot, uint32_t bytes, uint32_t length,
                                uint32_t from) {
  return call_args(c, guest_r32(chan_descriptor(ch) + slot), from, {chan_endpoint(ch), bytes, length});
}
// An endpoint routine (wait, lost, receive) through the pointer the endpoint holds.
inline uint32_t chan_ep_call(GuestCpuState& c, uint32_t endpoint, uint32_t field,
                             std::initializer_list<uint32_t> args, uint32_t from) {
  return call_args(c, guest_r32(endpoint + field), from, args);
}

inline void chan_lock(GuestCpuState& c, uint32_t ch, uint32_t from) {
  call_args(c, kThreadLockMutex, from, {guest_r32(ch + kChMutex)});
}
inline void chan_unlock(GuestCpuState& c, uint32_t ch, uint32_t from) {
  call_args(c, kThreadUnlockMutex, from, {guest_r32(ch + kChMutex)});
}

// Packet-list operations (stack arguments).
inline uint32_t chan_list_op(GuestCpuState& c, uint32_t op, std::initializer_list<uint32_t> args,
                             uint32_t from) {
  return call_args(c, op, from, args);
}

// A register routine of the channels: eax, edx, ebx, ecx.
inline uint32_t chan_reg_call(GuestCpuState& c, uint32_t target, uint32_t from, uint32_t eax, uint32_t edx = 0,
                              uint32_t ebx = 0, uint32_t ecx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, target, from);
  return c.eax;
}

// A network-log line at `level` of the channel log level: text, code pointer, data and its length,
// alert, and the channel's number.
inline void chan_log(GuestCpuState& c, int32_t level, uint32_t ch, uint32_t text, uint32_t code, uint32_t from,
                     uint32_t data = 0, uint32_t length = 0, uint32_t alert = 0) {
  if (guest_rs32(kChannelLogLevel) < level) return;
  const uint32_t number = ch != 0 ? guest_r32(ch + kChNumber) : 0;
  call_args(c, kXportLog, from, {text, code, data, length, alert, number});
}

