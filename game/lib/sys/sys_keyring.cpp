// The key ring of the game window: the window thread queues, any game thread reads.
#include "game/lib/sys/sys_keyring.h"

#include "game/lib/sys/sys_wnd.h"
#include "game/lib/sys/sys_wnd_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// The capacity in use, kept within the ring's slots whatever the word holds.
uint32_t ring_capacity() {
  uint32_t capacity = guest_r32(kKeyRingCapacity);
  if (capacity == 0) return 1;
  return capacity > kKeyRingSlots ? kKeyRingSlots : capacity;
}

// An index word read back; one outside the slots in use starts again at 0.
uint32_t ring_index(uint32_t word, uint32_t capacity) {
  uint32_t i = guest_r32(word);
  return i < capacity ? i : 0;
}

uint32_t ring_next(uint32_t i, uint32_t capacity) { return i + 1 < capacity ? i + 1 : 0; }

uint32_t entry_of(uint32_t i) { return kKeyRingEntries + i * kKeyRingEntryBytes; }
}  // namespace

void wnd_put_key(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t code = arg<0>(c);
  uint32_t scan = arg<1>(c);
  uint32_t extended = arg<2>(c);
  call_args(c, kThreadLockMutex, kWndPutKey, {guest_r32(kInputMutex)});
  uint32_t capacity = ring_capacity();
  uint32_t w = ring_index(kKeyRingWrite, capacity);
  uint32_t next = ring_next(w, capacity);
  // The index moves before the entry bytes are stored, which holds together because a reader takes
  // the same mutex before it touches an entry.
  guest_w32(kKeyRingWrite, next);
  // Equal indexes mean empty, so a full ring gives up its oldest entry. With capacity 4, read 0
  // and write 3, write wraps to 0 and read moves to 1, leaving slots 1 to 3 queued; a capacity of
  // 1 therefore never holds a key.
  if (ring_index(kKeyRingRead, capacity) == next) guest_w32(kKeyRingRead, ring_next(next, capacity));
  uint32_t entry = entry_of(w);
  guest_w8(entry, static_cast<uint8_t>(extended));
  guest_w8(entry + 1, static_cast<uint8_t>(scan));
  guest_w16(entry + 2, static_cast<uint16_t>(code));
  call_args(c, kThreadUnlockMutex, kWndPutKey, {guest_r32(kInputMutex)});
  ret(c);
}

void wnd_read_key(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t result = 0;
  if (guest_r32(kKeyRingRead) != guest_r32(kKeyRingWrite)) {
    for (;;) {
      call_args(c, kThreadLockMutex, kWndReadKey, {guest_r32(kInputMutex)});
      uint32_t capacity = ring_capacity();
      uint32_t i = ring_index(kKeyRingRead, capacity);
      uint32_t entry = entry_of(i);
      int16_t code = guest_rs16(entry + 2);
      if (code != 0) {
        // The 16-bit code is sign-extended, so 0xFFFF is answered as 0xFFFFFFFF.
        result = static_cast<uint32_t>(static_cast<int32_t>(code));
      } else {
        result = call_args(c, kKeyTranslate, kWndReadKey, {guest_r8(entry + 1)});
      }
      guest_w32(kKeyRingRead, ring_next(i, capacity));
      call_args(c, kThreadUnlockMutex, kWndReadKey, {guest_r32(kInputMutex)});
      // An entry that translates to 0 is consumed and skipped; the loop goes on until a non-zero
      // code turns up or the ring is empty.
      if (guest_r32(kKeyRingRead) == guest_r32(kKeyRingWrite) || result != 0) break;
      guest_loop_tick();
    }
  }
  c.eax = result;
  ret(c);
}

void wnd_set_key_ring_size(GuestCpuState& c) {
  int32_t request = static_cast<int32_t>(c.eax);
  // The request is signed: -5, 0 and 1 all give 1, while 40 gives 32.
  int32_t capacity = request < 2 ? 1 : (request > static_cast<int32_t>(kKeyRingSlots) ? static_cast<int32_t>(kKeyRingSlots) : request);
  guest_w32(kKeyRingCapacity, static_cast<uint32_t>(capacity));
  // Resetting both indexes empties the ring, as old positions may lie outside the new capacity.
  guest_w32(kKeyRingRead, 0);
  guest_w32(kKeyRingWrite, 0);
  ret(c);
}
