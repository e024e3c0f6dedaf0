/*
 * Reserves one host block for the guest's 32-bit address space and hands out parts of it through
 * two allocators. Guest addresses are offsets from guest_base, so callers hold plain uint32_t
 * values. The misc area only moves upward until a reset, while the heap searches a host-side list
 * of freed blocks before it raises its top. guest_memory_make has to succeed before the other
 * functions touch guest memory, and a reset clears the memory and both allocators together.
 */
#include "host/runtime/guest_memory.h"

#include "host/runtime/log.h"
#include "platform/memory.h"

uint8_t* guest_base = nullptr;

namespace {
// 4 GiB plus a guard, so that any 32-bit address and an 8-byte access at it stay inside.
constexpr size_t kReserveBytes = (size_t{1} << 32) + 0x10000;

void guest_allocators_reset();
}  // namespace

bool guest_memory_make() {
  // A repeated call keeps the same base, so views and pointers taken earlier still point at guest
  // memory, now zeroed.
  if (guest_base) {
    guest_memory_reset();
    return true;
  }
  guest_base = platform_memory_reserve(kReserveBytes, kGuestMemorySize);
  guest_allocators_reset();
  return guest_base != nullptr;
}

void guest_memory_reset() {
  platform_memory_zero(guest_base, kGuestMemorySize);
  guest_allocators_reset();
}

void guest_string_read(uint32_t a, char* buf, uint32_t len) {
  uint32_t i = 0;
  if (a != 0) {
    // Stopping one short of len leaves room for the terminator: with len 4, "abcdef" becomes
    // "abc".
    for (; i + 1 < len; ++i) {
      char ch = static_cast<char>(guest_base[a + i]);
      if (ch == 0) break;
      buf[i] = ch;
    }
  }
  buf[i] = 0;
}

void guest_string_write(uint32_t a, const char* text) { guest_write(a, text, static_cast<uint32_t>(std::strlen(text) + 1)); }

// ---- misc area ----

namespace {
uint32_t g_misc_next = kGuestMiscStart;
}

uint32_t guest_misc_alloc(uint32_t n) {
  // Rounds up to 16 bytes, so 0x00D10005 becomes 0x00D10010. The sum is 64-bit so that a huge n
  // cannot wrap round and pass the end check.
  uint64_t start = (uint64_t{g_misc_next} + 15) & ~uint64_t{15};
  uint64_t next = start + n;
  if (next > kGuestMiscEnd) host_fatal("misc area exhausted");
  g_misc_next = static_cast<uint32_t>(next);
  std::memset(guest_base + start, 0, n);
  return static_cast<uint32_t>(start);
}

uint32_t guest_misc_strdup(const char* text) {
  uint32_t n = static_cast<uint32_t>(std::strlen(text) + 1);
  uint32_t a = guest_misc_alloc(n);
  guest_write(a, text, n);
  return a;
}

// ---- guest heap ----

namespace {
// The address is that of the block's 16-byte header, and the size includes that header.
struct FreeBlock {
  uint32_t address;
  uint32_t size;
};

// Addresses from top upward have not been handed out since the last reset. The free list is
// unordered host memory owned by this struct.
struct GuestHeap {
  uint32_t top = kGuestHeapStart;
  FreeBlock* free_list = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};
GuestHeap g_heap;

void guest_allocators_reset() {
  g_misc_next = kGuestMiscStart;
  delete[] g_heap.free_list;
  g_heap = GuestHeap{};
}

void free_list_append(uint32_t address, uint32_t size) {
  if (g_heap.count == g_heap.capacity) {
    uint32_t cap = g_heap.capacity == 0 ? 256 : g_heap.capacity * 2;
    auto* grown = new FreeBlock[cap];
    if (g_heap.count) std::memcpy(grown, g_heap.free_list, g_heap.count * sizeof(FreeBlock));
    delete[] g_heap.free_list;
    g_heap.free_list = grown;
    g_heap.capacity = cap;
  }
  g_heap.free_list[g_heap.count++] = {address, size};
}
}  // namespace

// First fit over the free list, then the heap top. A request for 20 bytes rounds to 32 and takes a
// 48-byte block; a request for 0 still takes 32.
uint32_t guest_heap_alloc(uint32_t n) {
  uint64_t rounded = (uint64_t{n} + 15) & ~uint64_t{15};
  if (rounded == 0) rounded = 16;
  uint64_t block_size = rounded + 16;

  uint32_t block = 0;
  uint32_t size = 0;
  for (uint32_t i = 0; i < g_heap.count; ++i) {
    FreeBlock& e = g_heap.free_list[i];
    if (e.size < block_size) continue;
    // Splits only when at least 64 bytes remain. For a 48-byte need, a 112-byte block is split,
    // but a 96-byte one is handed out whole and its header records 96, so freeing it returns all
    // of it.
    if (e.size - block_size >= 64) {
      block = e.address;
      size = static_cast<uint32_t>(block_size);
      e.address += size;
      e.size -= size;
    } else {
      block = e.address;
      size = e.size;
      // The last entry fills the gap; the search ends here, so the moved entry need not be
      // examined.
      e = g_heap.free_list[--g_heap.count];
    }
    break;
  }
  // Zero can mean "nothing found" because heap blocks start at kGuestHeapStart or above.
  if (block == 0) {
    if (uint64_t{g_heap.top} + block_size > kGuestHeapEnd) {
      host_fatal("guest heap exhausted (%llu bytes requested)", static_cast<unsigned long long>(rounded));
    }
    block = g_heap.top;
    size = static_cast<uint32_t>(block_size);
    g_heap.top += size;
  }
  guest_w32(block, size);
  // Clears the whole payload, not just n bytes, since a reused block holds old data.
  std::memset(guest_base + block + 16, 0, size - 16);
  return block + 16;
}

void guest_heap_free(uint32_t address) {
  if (address < kGuestHeapStart + 16 || address > kGuestHeapEnd - 1) return;
  // Only a header that describes a block below the heap top is taken: a stray address or an
  // overwritten header would otherwise hand out memory beyond the heap later.
  uint32_t block = address - 16;
  uint32_t size = guest_r32(block);
  // The test against top comes first, so the later subtraction cannot wrap. The minimum of 32 is
  // the header plus the smallest payload.
  if (block >= g_heap.top || size < 32 || (size & 15) != 0 || (block & 15) != 0 || size > g_heap.top - block) return;
  free_list_append(block, size);
}

GuestHeapStats guest_heap_stats() { return {g_misc_next, g_heap.top, g_heap.count, g_heap.capacity}; }
