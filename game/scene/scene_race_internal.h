#pragma once
// What the race scene's files share: a register call helper, a keeper of every register a
// routine must not change, and the bounds of the art file that the container and model loaders
// check against.
#include <cstdint>
#include <string>

#include "host/runtime/cpu_state.h"
#include "host/runtime/routine.h"

namespace scene_race {

inline uint32_t race_call(GuestCpuState& c, uint32_t target, uint32_t caller, uint32_t eax, uint32_t edx = 0,
                          uint32_t ebx = 0, uint32_t ecx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, target, caller);
  return c.eax;
}

// The bytes the art around `item` may use: from `start` up to `end`, and what to call the file in a
// stop. Inside the art file last read, the file's bytes; inside another memory-manager block,
// that block; otherwise up to the end of guest memory.
struct ArtBounds {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string name;
};
ArtBounds art_bounds_of(GuestCpuState& c, uint32_t item, uint32_t return_address);

// Ends the race with one logged stop naming the art file and what is wrong with it.
[[noreturn]] void refuse_art_file(const std::string& name, const char* what_format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace scene_race
