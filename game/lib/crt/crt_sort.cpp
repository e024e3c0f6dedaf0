// In-place sort and binary search over a guest table with a guest compare routine.
#include "game/lib/crt/crt_text.h"

#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// The table must lie inside guest memory; a table that does not is left alone.
bool crt_table_fits(uint32_t base, uint32_t count, uint32_t size) {
  return size != 0 && uint64_t{base} + uint64_t{count} * size <= kGuestMemorySize;
}

// The compare routine gets both addresses in eax and edx and as stack words, so a routine of
// either convention finds them; the words are removed again after the call.
int32_t crt_compare(GuestCpuState& c, uint32_t compare, uint32_t a, uint32_t b) {
  c.eax = a;
  c.edx = b;
  return static_cast<int32_t>(call_args(c, compare, kGuestReturnSentinel, {a, b}));
}

void crt_swap(uint32_t a, uint32_t b, uint32_t size) {
  if (a == b) return;
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t x = guest_r8(a + i);
    guest_w8(a + i, guest_r8(b + i));
    guest_w8(b + i, x);
  }
}

// Moves element `root` down the heap of `count` elements until both children are not greater.
void crt_sift_down(GuestCpuState& c, uint32_t base, uint32_t size, uint32_t compare, uint32_t root,
                   uint32_t count) {
  for (;;) {
    uint64_t child = uint64_t{root} * 2 + 1;
    if (child >= count) return;
    uint32_t larger = static_cast<uint32_t>(child);
    if (child + 1 < count &&
        crt_compare(c, compare, base + larger * size, base + (larger + 1) * size) < 0) {
      ++larger;
    }
    if (crt_compare(c, compare, base + root * size, base + larger * size) >= 0) return;
    crt_swap(base + root * size, base + larger * size, size);
    root = larger;
    guest_loop_tick();
  }
}

}  // namespace

// Heap sort: in place, no recursion, and a bounded number of compare calls for any order the
// compare routine answers (a routine that is no ordering gives some permutation, never a fault).
void crt_qsort(GuestCpuState& c, uint32_t base, uint32_t count, uint32_t size, uint32_t compare) {
  KeepRegisters keep(c);
  if (count < 2 || !crt_table_fits(base, count, size)) return;
  for (uint32_t i = count / 2; i-- > 0;) {
    crt_sift_down(c, base, size, compare, i, count);
    guest_loop_tick();
  }
  for (uint32_t end = count - 1; end > 0; --end) {
    crt_swap(base, base + end * size, size);
    crt_sift_down(c, base, size, compare, 0, end);
    guest_loop_tick();
  }
}

uint32_t crt_bsearch(GuestCpuState& c, uint32_t key, uint32_t base, uint32_t count, uint32_t size,
                     uint32_t compare) {
  KeepRegisters keep(c);
  if (count == 0 || !crt_table_fits(base, count, size)) return 0;
  uint32_t low = 0;
  uint32_t high = count;  // the answer lies in [low, high)
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    uint32_t element = base + mid * size;
    int32_t d = crt_compare(c, compare, key, element);
    if (d == 0) return element;
    if (d < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
    guest_loop_tick();
  }
  return 0;
}

void rt_qsort(GuestCpuState& c) {
  uint32_t base = c.eax, count = c.edx, size = c.ebx, compare = c.ecx;
  crt_qsort(c, base, count, size, compare);
  ret(c);
}
