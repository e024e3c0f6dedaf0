// The edge row interpolators of the textured quadrilaterals: one edge's screen x, or one of its
// texture coordinates, for every row it covers inside the clip rows, stepped linearly in 16.16.
#include <cstdint>

#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

enum class Advance { kStepNegative, kStepPositive, kSixthNegative, kSixthPositive };

struct EdgeRows {
  uint32_t routine;
  bool whole;         // whole numbers in and out (else 16.16 in and out)
  Advance advance;    // when one step is taken in advance
  uint32_t message;   // format of the row-limit stop, 0 for none
  uint32_t message2;  // format of the second stop, should the first return
};

// Returns the step (0 when nothing lies in the clip rows).
int32_t edge_rows(GuestCpuState& c, const EdgeRows& e) {
  const uint32_t table = arg<0>(c);
  const int32_t y = arg<1, int32_t>(c), start = arg<3, int32_t>(c), end = arg<4, int32_t>(c);
  int32_t n = arg<2, int32_t>(c);
  const int32_t clip_top = guest_rs32(kDrawContext + kBmpClipTop);
  const int32_t clip_bottom = guest_rs32(kDrawContext + kBmpClipBottom);
  // The row sums are taken in 64 bits, so that a count reaching past 2^31 cannot wrap into a
  // spurious row-limit stop.
  if (y >= clip_bottom || int64_t{y} + n < clip_top) return 0;
  const int32_t difference = wrap_sub(end, start);
  const int32_t step = x86_sdiv32(e.whole ? static_cast<int32_t>(static_cast<uint32_t>(difference) << 16) : difference,
                                  n, e.routine);
  const int32_t first = y > clip_top ? y : clip_top;
  const int32_t skipped = wrap_sub(first, y);
  n = wrap_sub(n, skipped);
  const int32_t rows = int64_t{first} + n < clip_bottom ? n : wrap_sub(clip_bottom, first);
  int32_t value = e.whole ? static_cast<int32_t>(static_cast<uint32_t>(start) << 16) : start;
  value = wrap_add(value, wrap_mul(skipped, step));
  bool ahead = false;
  switch (e.advance) {
    case Advance::kStepNegative: ahead = step < 0; break;
    case Advance::kStepPositive: ahead = step > 0; break;
    case Advance::kSixthNegative: ahead = arg<5, int32_t>(c) < 0; break;
    case Advance::kSixthPositive: ahead = arg<5, int32_t>(c) >= 1; break;
  }
  if (ahead) value = wrap_add(value, step);
  if (e.message != 0 && rows > static_cast<int32_t>(kEdgeRowsLimit)) {
    call_args(c, kDiagFatal, e.routine, {e.message, static_cast<uint32_t>(rows)});
    if (e.message2 != 0) call_args(c, kDiagFatal, e.routine, {e.message2, static_cast<uint32_t>(rows)});
    // The stop does not return in the game; should it, the rows are not written, since they would
    // run past a table of the row limit.
    return step;
  }
  for (int32_t i = 0; i < rows; ++i) {
    guest_w32(table + 4 * static_cast<uint32_t>(first + i),
              static_cast<uint32_t>(e.whole ? sar(value, 16) : value));
    value = wrap_add(value, step);
    guest_loop_tick();
  }
  return step;
}

}  // namespace

void raster_edge_rows_left(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, static_cast<uint32_t>(edge_rows(
                 c, {kRasterEdgeRowsLeft, true, Advance::kStepNegative, kEdgeRowsLeftMessage, 0})));
}

void raster_edge_rows_right(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, static_cast<uint32_t>(edge_rows(c, {kRasterEdgeRowsRight, true, Advance::kStepPositive, 0, 0})));
}

void raster_grad_rows_left(GuestCpuState& c) {
  KeepRegisters keep(c);
  edge_rows(c, {kRasterGradRowsLeft, false, Advance::kSixthNegative, kGradRowsLeftMessage, kGradRowsLeftMessage2});
  ret(c);
}

void raster_grad_rows_right(GuestCpuState& c) {
  KeepRegisters keep(c);
  edge_rows(c, {kRasterGradRowsRight, false, Advance::kSixthPositive, kGradRowsRightMessage, 0});
  ret(c);
}
