#include <cstdio>
#include <string>

#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler_state.h"

namespace {
// True when the code bytes before W hold a call instruction that returns to W, or when W is a
// placed routine's entry (the return address a routine without an image address pushes).
bool looks_like_return_address(uint32_t w) {
  if (w >= kGuestPlacedCodeStart && w < kGuestPlacedCodeEnd) return dispatch_table_get(w) != nullptr;
  if (w < 0x401006 || w >= kGuestCodeEnd) return false;
  if (guest_r8(w - 5) == 0xE8) return true;
  if (guest_r8(w - 6) == 0xFF && guest_r8(w - 5) == 0x15) return true;
  if (guest_r8(w - 2) == 0xFF && (guest_r8(w - 1) >> 3 & 7) == 2) return true;
  if (guest_r8(w - 3) == 0xFF && (guest_r8(w - 2) >> 3 & 7) == 2) return true;
  return false;
}

void dump_backtrace(const GuestThread* t) {
  uint32_t low = guest_slot_stack_low(t->slot);
  uint32_t high = low + kGuestStackBytes;
  uint32_t esp = t->cpu.esp;
  std::string line;
  int found = 0;
  for (uint32_t a = esp; found < 16 && a >= low && a + 4 <= high && a - esp < 0x4000; a += 4) {
    uint32_t w = guest_r32(a);
    if (!looks_like_return_address(w)) continue;
    char word[16];
    std::snprintf(word, sizeof word, " %08x", w);
    line += word;
    ++found;
  }
  // An empty list is named as such: a bare "bt" reads like a line cut short.
  host_log("     bt%s", found ? line.c_str() : " (no return address into the game's code on the stack)");
}
}  // namespace

void guest_scheduler_dump() {
  const GuestThread* current = g_sched.current;
  host_log("scheduler at %.1f ms: current t%d", host_clock_ms(), current ? current->number : -1);
  for (const GuestThread* t : g_sched.slots) {
    if (!t) continue;
    const char* state = "running";
    if (t->predicate) state = t->predicate(t->predicate_data) ? "wait:ready" : "wait:blocked";
    const GuestCpuState& c = t->cpu;
    uint32_t ret = guest_base && c.esp < kGuestMemorySize - 4 ? guest_r32(c.esp) : 0;
    host_log("  t%d%s prio %d runs %lu handle %04x suspend %d %s deadline %.1f ret %08x esp %08x", t->number,
             t->timer_thread ? "(timer)" : "", t->priority, static_cast<unsigned long>(t->runs), t->handle,
             t->suspend_count, state, t->deadline, ret, c.esp);
    host_log("     eax %08x ecx %08x edx %08x ebx %08x esi %08x edi %08x (as of the thread's last call)", c.eax,
             c.ecx, c.edx, c.ebx, c.esi, c.edi);
    if (guest_base) dump_backtrace(t);
  }
  guest_timers_dump();
}
