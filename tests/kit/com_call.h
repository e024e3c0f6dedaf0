#pragma once
// Calling a method of a guest COM-style object the way the game does: the object's first word
// points at its method table of stubs; the arguments, then the object, then a return address are
// pushed, and the stub must remove the object and every argument word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

constexpr uint32_t kComCallReturnAddress = 0x401FF0;

// Calls method `slot` of `object` with the argument words after the object on the running guest
// thread's registers; returns eax and checks the stack came back balanced.
inline uint32_t com_call(uint32_t object, uint32_t slot, std::initializer_list<uint32_t> args = {}) {
  GuestCpuState& c = *guest_running;
  uint32_t esp0 = c.esp;
  const uint32_t* first = args.begin();
  for (size_t i = args.size(); i-- > 0;) push(c, first[i]);
  push(c, object);
  push(c, kComCallReturnAddress);
  guest_dispatch(c, guest_r32(guest_r32(object) + 4 * slot));
  EXPECT_EQ(c.esp, esp0) << "slot " << slot << " removes " << args.size() + 1 << " words";
  c.esp = esp0;
  return c.eax;
}

// Zeroed guest memory for the records a test passes, handed out in 16-byte steps.
struct GuestScratch {
  uint32_t next;
  uint32_t take(uint32_t n) {
    uint32_t a = next;
    next += (n + 15) & ~15u;
    std::memset(guest_ptr(a), 0, n);
    return a;
  }
};
