#pragma once
// Stand-ins the benchmarks put at the 3D library's sine and cosine: the 16.16 value of the 16-bit
// angle, read from a table made once.
#include <cmath>
#include <cstdint>

#include "game/lib/r3d/r3d.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/routine.h"

namespace bench_trig {

inline int32_t sine_16_16[65536];

inline void sine(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(sine_16_16[arg<0>(c) & 0xFFFF]);
  ret(c);
}
inline void cosine(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(sine_16_16[(arg<0>(c) + 0x4000) & 0xFFFF]);
  ret(c);
}

// Makes the table (the first time) and puts the two routines at their addresses.
inline void install() {
  static const bool made = [] {
    for (uint32_t i = 0; i < 65536; ++i) {
      sine_16_16[i] = static_cast<int32_t>(std::lround(std::sin(2 * 3.14159265358979323846 * i / 65536.0) * 65536.0));
    }
    return true;
  }();
  static_cast<void>(made);
  dispatch_table_set(kFxSin, sine);
  dispatch_table_set(kFxCos, cosine);
}

}  // namespace bench_trig
