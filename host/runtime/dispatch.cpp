/*
 * Resolves a guest address to host code and runs it on a register record. Game routines sit in two
 * tables, one entry per byte address for the image and one per 4-byte step for the placed range;
 * API stubs get ascending addresses from guest_stub_create. guest_dispatch tries the image, then
 * the placed range, then the stubs, and stops fatally when it finds nothing to run. It needs esp
 * to point at a pushed return address, which guest_call arranges for calls made by the host.
 */
#include "host/runtime/dispatch.h"

#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"

namespace {
GuestRoutine g_dispatch[kDispatchEntries];
// Routines at placed addresses, one per 4-byte step.
GuestRoutine g_placed[kDispatchPlacedEntries];
static_assert(kDispatchPlacedEntries * 4 == kGuestPlacedCodeEnd - kGuestPlacedCodeStart);

// The entry of a placed address, or nullptr when `address` is none.
GuestRoutine* placed_entry(uint32_t address) {
  // An address below the start wraps to a huge offset, so the one comparison rejects both sides of
  // the range.
  uint32_t offset = address - kGuestPlacedCodeStart;
  if (offset >= kGuestPlacedCodeEnd - kGuestPlacedCodeStart || (offset & 3) != 0) return nullptr;
  return &g_placed[offset / 4];
}
// Row k is stub 0xE00000 + 4k. A fixed table: a host function may create stubs while a stub call
// is under way, and rows never move.
StubEntry g_stubs[kStubCapacity];
uint32_t g_stub_next = kGuestStubStart;

// The record's innermost open call while a dispatched call runs; the outer one comes back when it
// returns, also when it leaves by unwinding.
class OpenCall {
 public:
  explicit OpenCall(GuestCpuState& c) : c_(c), outer_(c.open_call_return) { c.open_call_return = guest_r32(c.esp); }
  ~OpenCall() { c_.open_call_return = outer_; }
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;

 private:
  GuestCpuState& c_;
  uint32_t outer_;
};
}  // namespace

void dispatch_table_build(const RoutineRow* rows, size_t count) {
  std::memset(g_dispatch, 0, sizeof g_dispatch);
  std::memset(g_placed, 0, sizeof g_placed);
  for (size_t i = 0; i < count; ++i) dispatch_table_set(rows[i].address, rows[i].routine);
}

void dispatch_table_set(uint32_t address, GuestRoutine routine) {
  if (GuestRoutine* placed = placed_entry(address)) {
    *placed = routine;
    return;
  }
  if (address < kGuestCodeStart || address >= kGuestCodeEnd) {
    host_fatal("routine at %08x lies outside the game's code", address);
  }
  g_dispatch[address - kGuestCodeStart] = routine;
}

GuestRoutine dispatch_table_get(uint32_t address) {
  if (GuestRoutine* placed = placed_entry(address)) return *placed;
  if (address < kGuestCodeStart || address >= kGuestCodeEnd) return nullptr;
  return g_dispatch[address - kGuestCodeStart];
}

void guest_stubs_reset() {
  // Rows from g_stub_next on are still empty, so clearing the handed-out ones is enough.
  for (uint32_t i = 0; i < (g_stub_next - kGuestStubStart) / 4; ++i) g_stubs[i] = StubEntry{};
  g_stub_next = kGuestStubStart;
}

uint32_t guest_stub_create(const std::string& name, int32_t arg_count, StubFunction function) {
  if (g_stub_next + 4 >= kGuestReturnSentinel) host_fatal("stub area exhausted");
  uint32_t address = g_stub_next;
  g_stub_next += 4;
  g_stubs[(address - kGuestStubStart) / 4] = StubEntry{name, arg_count, function};
  return address;
}

const StubEntry* guest_stub_entry(uint32_t address) {
  if (address < kGuestStubStart || address >= g_stub_next || (address & 3) != 0) return nullptr;
  return &g_stubs[(address - kGuestStubStart) / 4];
}

void guest_dispatch(GuestCpuState& c, uint32_t address) {
  OpenCall open(c);
  // Unsigned wrap again: 0x400FFF gives 0xFFFFFFFF and falls through to the next range.
  if (address - kGuestCodeStart < kDispatchEntries) {
    GuestRoutine r = g_dispatch[address - kGuestCodeStart];
    if (!r) host_fatal("no recompiled function at %08x", address);
    r(c);
    return;
  }
  if (GuestRoutine* placed = placed_entry(address)) {
    if (!*placed) host_fatal("no recompiled function at %08x", address);
    (*placed)(c);
    return;
  }
  uint32_t offset = address - kGuestStubStart;
  // 0xFFEF / 4 is 16379, the last of the 16380 rows, so the index below stays inside g_stubs.
  if (offset > 0xFFEF) host_fatal("dispatch to unmapped address %08x", address);
  uint32_t row = offset / 4;
  if (address >= g_stub_next || !g_stubs[row].function) host_fatal("call to empty stub %08x", address);
  // Each stub call is charged to the slice, and a used-up budget yields before the stub runs, not
  // after.
  guest_slice_budget -= kApiCallCost;
  if (guest_slice_budget <= 0) guest_yield_point();
  // The running record may differ from `c` only in tests that run without threads; the stub works
  // on the record it was called with.
  StubFunction function = g_stubs[row].function;
  int32_t arg_count = g_stubs[row].arg_count;
  uint32_t esp = c.esp;
  uint32_t result = function(esp + 4);
  c.eax = result;
  // Drops the return address and the callee's arguments: with esp 0x1000 and arg_count 2 the stub
  // gets 0x1004 and esp ends at 0x100C. The esp read before the call is used, so whatever the stub
  // does to c.esp is overwritten.
  c.esp = esp + 4 + (arg_count > 0 ? 4u * static_cast<uint32_t>(arg_count) : 0u);
}

uint32_t guest_call(uint32_t address, uint32_t count, const uint32_t* words) {
  GuestCpuState& c = *guest_running;
  uint32_t saved = c.esp;
  // With esp 0x2000 and two words, they land at 0x1FF8 and 0x1FFC and the sentinel at 0x1FF4. A
  // count of 0 never reads `words`.
  uint32_t sp = saved - 4 * count;
  for (uint32_t i = 0; i < count; ++i) guest_w32(sp + 4 * i, words[i]);
  sp -= 4;
  guest_w32(sp, kGuestReturnSentinel);
  c.esp = sp;
  guest_dispatch(c, address);
  // Correct whether or not the routine removed its own arguments.
  c.esp = saved;
  return c.eax;
}

void guest_trap(uint32_t address, const char* instruction) { host_fatal("trap at %08x: %s", address, instruction); }

void guest_interrupt(uint32_t address, int number) { host_fatal("int %d at %08x", number, address); }

void guest_cpuid(GuestCpuState& c) {
  // Keeps the characters in memory order; on a little-endian host "Genu" becomes 0x756E6547.
  auto word = [](const char* four) {
    uint32_t v;
    std::memcpy(&v, four, 4);
    return v;
  };
  switch (c.eax) {
    case 0:
      c.eax = 1;
      c.ebx = word("Genu");
      c.edx = word("ineI");
      c.ecx = word("ntel");
      break;
    case 1:
      c.eax = 0x525;
      c.ebx = 0;
      c.ecx = 0;
      c.edx = 0x1BF;
      break;
    default:
      c.eax = c.ebx = c.ecx = c.edx = 0;
      break;
  }
}

void guest_copy_forward(uint32_t dst, uint32_t src, uint32_t n) {
  uint8_t* d = guest_ptr(dst);
  const uint8_t* s = guest_ptr(src);
  // Must go byte by byte upwards, since later reads have to see earlier writes: ABCDE with dst =
  // src + 1 and n = 4 becomes AAAAA, where memmove would give AABCD.
  if (dst > src && dst - src < n) {
    for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
  } else {
    std::memmove(d, s, n);
  }
}
