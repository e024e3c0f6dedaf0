#pragma once
// A guest text as host text, for the controls' log lines (at most `limit` characters).
#include <cstdint>
#include <string>

#include "host/runtime/guest_memory.h"

inline std::string controls_guest_text(uint32_t address, uint32_t limit = 259) {
  std::string s;
  for (uint32_t i = 0; i < limit; ++i) {
    uint8_t ch = guest_r8(address + i);
    if (ch == 0) break;
    s.push_back(static_cast<char>(ch));
  }
  return s;
}
