#pragma once
// What the track module's files share: small register-call helpers, the counts and bounds of the
// open track, and the logged stop that refuses a damaged track file.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace scene_track {

inline uint32_t call_eax(GuestCpuState& c, uint32_t target, uint32_t caller, uint32_t eax, uint32_t edx = 0,
                         uint32_t ebx = 0, uint32_t ecx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, target, caller);
  return c.eax;
}

// The name of the track file the last open formatted ("" before the first), for the stops.
const char* file_name();
void set_file_name(const char* name);

// The length in bytes of the track file the last track_file_open opened (0 when it did not).
uint32_t open_file_bytes();
void set_open_file_bytes(uint32_t bytes);

// Ends the race with one logged stop naming the track file and what is wrong with it.
[[noreturn]] void refuse(const char* what_format, ...) __attribute__((format(printf, 1, 2)));

// The number of chunks whose header offsets the open checked: the circuit's chunk count, or on an
// open road the chunk records the record block holds (at most the header's 600 entries).
uint32_t checked_chunks();

// Address of chunk n's record (n already masked) when n is a checked chunk whose record lies
// inside the record block, else 0.
uint32_t chunk_record(int32_t n);

// Node k's record in the node table.
inline uint32_t node_address(uint32_t k) { return guest_r32(0x505038) + 36 * k; }

}  // namespace scene_track
