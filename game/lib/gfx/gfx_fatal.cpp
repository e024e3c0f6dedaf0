/*
 * Reports a fatal graphics condition: logs its name and values as signed numbers, then passes the
 * values to diag_fatal.
 */
#include "game/lib/gfx/gfx_fatal.h"

#include <string>

#include "game/lib/gfx/gfx_neighbours.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

void gfx_fatal(GuestCpuState& c, uint32_t return_address, const char* what,
               std::initializer_list<uint32_t> values) {
  std::string line = what;
  for (uint32_t v : values) line += " " + std::to_string(static_cast<int32_t>(v));
  host_log("gfx: fatal: %s", line.c_str());
  const uint32_t* first = values.begin();
  uint32_t esp = c.esp;
  // Pushed last to first, so the first value lies just above the 0 format.
  for (size_t i = values.size(); i-- > 0;) push(c, first[i]);
  push(c, 0);
  call(c, kDiagFatal, return_address);
  c.esp = esp;
}
