#pragma once
// The game window's key ring: key-down and character entries queued by the window's handlers and
// read by the game's keyboard readers, under the input mutex.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kWndPutKey = 0x49B664;         // (code, scan, extended), caller removes
constexpr uint32_t kWndReadKey = 0x49B6FC;        // () -> next non-zero key code, or 0
constexpr uint32_t kWndSetKeyRingSize = 0x49C2A8;  // eax = capacity

// KeyRing: 32 entries {+0 extended flag, +1 scan code, +2 key code (16 bits)}, two indexes and the
// number of slots in use.
constexpr uint32_t kKeyRingEntries = 0x52FBC0;
constexpr uint32_t kKeyRingRead = 0x530048;
constexpr uint32_t kKeyRingWrite = 0x53004C;
constexpr uint32_t kKeyRingCapacity = 0x530050;
constexpr uint32_t kKeyRingSlots = 32;
constexpr uint32_t kKeyRingEntryBytes = 4;

void wnd_put_key(GuestCpuState& c);
void wnd_read_key(GuestCpuState& c);
void wnd_set_key_ring_size(GuestCpuState& c);
