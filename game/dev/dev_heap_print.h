#pragma once
// The run-time's stream printer has no entry address of its own: the heap pages call it as a
// routine, with its arguments on the guest stack as the game pushes them.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "game/lib/crt/crt_io.h"
#include "host/runtime/routine.h"

// rt_fprintf(stream, format, values...): eax = characters written, or -1.
inline uint32_t hb_fprintf(GuestCpuState& c, uint32_t return_address, std::initializer_list<uint32_t> args) {
  const uint32_t* first = args.begin();
  for (size_t i = args.size(); i-- > 0;) push(c, first[i]);
  push(c, return_address);
  rt_fprintf(c);
  c.esp += 4 * static_cast<uint32_t>(args.size());
  return c.eax;
}
