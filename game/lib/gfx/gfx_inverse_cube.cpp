// The inverse colour cube: an incremental search that, colour by colour, sweeps outward from the
// colour's home cell and claims every cell it is strictly nearer to, keeping squared distances up
// to date by additions. The three sweeps (volume, plane, row) share their state in a static block
// of the game's memory.
//
// The cells a colour wins form a convex region, so along one row they are one run, which the row
// sweep finds and fills exactly. Across rows and planes a thin region can skip a row or a plane of
// cells and go on beyond it, so the plane and volume sweeps do not stop at the first row or plane
// without a win: they go on to the edge of the cube, and every cell ends with the nearest entry.
#include <cstring>

#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "game/lib/gfx/gfx_palette.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Words of the search state.
enum StateWord : uint32_t {
  // A word's address is its place in this list times four, so inserting or moving a name shifts
  // the later words. pal_inverse_map sets the Home words for each colour; the Plane and Row words
  // are the position an outer sweep hands to the inner one.
  kColourIndex, kCellSquare, kCellsPerAxis, kGreenStride, kRedStride,
  kRedHome, kGreenHome, kBlueHome,
  kHomeDistance, kRedIncrement, kGreenIncrementHome, kBlueIncrementHome,
  kHomeDistancePtr, kHomeTablePtr,
  kPlaneDistance, kPlaneDistancePtr, kPlaneTablePtr,
  kRowDistance, kRowDistancePtr, kRowTablePtr,
  kGreenHere, kGreenMin, kGreenMax, kGreenIncrement,
  kCentreDistance, kCentreDistancePtr, kCentreTablePtr, kRowIncrement,
  kBlueHere, kBlueMin, kBlueMax, kBlueIncrement,
  kPlaneIncrement, kCellShift,
  kStateWords
};
// Catches an added or dropped word, but not two names swapped.
static_assert(kStateWords == 34);

uint32_t st(StateWord w) { return guest_r32(kInverseSearchState + 4 * w); }
void set(StateWord w, uint32_t v) { guest_w32(kInverseSearchState + 4 * w, v); }
// Cell coordinates are read signed because the downward sweeps end at -1, which as an unsigned
// number would still pass the lower limit test.
int32_t sti(StateWord w) { return static_cast<int32_t>(st(w)); }

// eax carries the restart flag in and the win flag out. A restart of 1 sends the inner sweep back
// to the colour's home position; 0 lets it go on from where it last moved to.
uint32_t run_loop(GuestCpuState& c, uint32_t routine, uint32_t restart, uint32_t return_address) {
  c.eax = restart;
  call(c, routine, return_address);
  return c.eax;
}

}  // namespace

// Takes the distance array in eax and the cells per axis in edx. Each word becomes 0xFFFFFFFF,
// above the largest possible squared distance of 3 * 255 * 255 = 195075, so the first usable
// colour wins every cell. A count of zero or below writes nothing.
void pal_inverse_fill_max(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t n = static_cast<int32_t>(c.edx);
  const int64_t cells = int64_t{n} * n * n;
  if (cells > 0) std::memset(guest_ptr(c.eax), 0xFF, static_cast<size_t>(cells) * 4);
  ret(c);
}

// Sweeps one row: searches upward from the stored blue position for a cell to win, fills the run
// from there, then turns downward. The position, pointers, distance and increment are left at the
// first cell won, so the next row starts there. Without a win they stay as they were and eax
// returns 0.
void pal_inverse_blue_loop(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t two_x2 = 2 * st(kCellSquare);
  const uint8_t index = static_cast<uint8_t>(st(kColourIndex));
  if (c.eax != 0) {
    set(kBlueHere, st(kBlueHome));
    set(kBlueMin, 0);
    set(kBlueMax, st(kCellsPerAxis) - 1);
    set(kBlueIncrement, st(kBlueIncrementHome));
  }
  const int32_t here = sti(kBlueHere);
  const int32_t lo = sti(kBlueMin), hi = sti(kBlueMax);
  bool seen = false;

  // Upward: find the first closer cell, then fill the run of closer cells.
  int32_t b = here;
  uint32_t dist = st(kRowDistance), step = st(kBlueIncrement);
  uint32_t dp = st(kRowDistancePtr), tp = st(kRowTablePtr);
  // The step between neighbouring squared distances itself grows by 2 * x * x per cell. With cells
  // 8 wide and blue 103, the home cell centred on 100 has distance 9 and step 16; the next has 25
  // (5 squared) and step 144, the one after 169 (13 squared).
  for (; b <= hi; ++b, dp += 4, ++tp, dist += step, step += two_x2) {
    // The test is strict and colours come in ascending order, so on a tie the lower index keeps
    // the cell.
    if (guest_r32(dp) > dist) {
      if (b > here) {
        set(kBlueHere, static_cast<uint32_t>(b));
        set(kRowDistancePtr, dp);
        set(kRowTablePtr, tp);
        set(kRowDistance, dist);
        set(kBlueIncrement, step);
      }
      seen = true;
      break;
    }
    guest_loop_tick();
  }
  // Starts on the cell the search stopped at; if it found none, b is already past hi and nothing
  // is filled.
  for (; b <= hi; ++b, dp += 4, ++tp, dist += step, step += two_x2) {
    if (guest_r32(dp) <= dist) break;
    guest_w32(dp, dist);
    guest_w8(tp, index);
  }

  // Downward from the (possibly moved) here.
  b = sti(kBlueHere) - 1;
  // Going down, the step is reduced before it is subtracted, the reverse of the upward order. In
  // the same example 16 - 128 = -112 and 9 + 112 = 121, which is 11 squared for the centre 92.
  // Negative steps wrap as unsigned words and the subtraction wraps them back.
  step = st(kBlueIncrement) - two_x2;
  dist = st(kRowDistance) - step;
  dp = st(kRowDistancePtr) - 4;
  tp = st(kRowTablePtr) - 1;
  // After an upward win the next cell down either continues the same run or has already lost, so
  // no search is needed and the fill below tests it directly.
  if (!seen) {
    for (; b >= lo; --b, dp -= 4, --tp, step -= two_x2, dist -= step) {
      if (guest_r32(dp) > dist) {
        set(kBlueHere, static_cast<uint32_t>(b));
        set(kRowDistancePtr, dp);
        set(kRowTablePtr, tp);
        set(kRowDistance, dist);
        set(kBlueIncrement, step);
        seen = true;
        break;
      }
      guest_loop_tick();
    }
  }
  for (; b >= lo; --b, dp -= 4, --tp, step -= two_x2, dist -= step) {
    if (guest_r32(dp) <= dist) break;
    guest_w32(dp, dist);
    guest_w8(tp, index);
  }
  c.eax = seen ? 1 : 0;
  ret(c);
}

// Sweeps one plane, row by row. The row words follow the blue position as the row sweep moves it,
// while the centre values stay in the home blue column. Both take the same green increment,
// because a squared distance is a sum of one independent term per axis.
void pal_inverse_green_loop(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t two_x2 = 2 * st(kCellSquare);
  const uint32_t stride = 4 * st(kGreenStride);  // distance words
  const uint32_t table_stride = st(kGreenStride);
  if (c.eax != 0) {
    set(kGreenHere, st(kGreenHome));
    set(kGreenMin, 0);
    set(kGreenMax, st(kCellsPerAxis) - 1);
    set(kGreenIncrement, st(kGreenIncrementHome));
  }
  const int32_t here = sti(kGreenHere);
  const int32_t lo = sti(kGreenMin), hi = sti(kGreenMax);
  bool seen = false;

  // Moves the plane's start to the row just improved, so the next plane starts from it.
  auto remember = [&](int32_t g, uint32_t centre, uint32_t centre_dp, uint32_t centre_tp, uint32_t row_inc) {
    set(kGreenHere, static_cast<uint32_t>(g));
    set(kPlaneDistancePtr, centre_dp);
    set(kPlaneTablePtr, centre_tp);
    set(kPlaneDistance, centre);
    set(kGreenIncrement, row_inc);
  };

  {
    uint32_t row_inc = st(kGreenIncrement);
    uint32_t centre = st(kPlaneDistance);
    uint32_t centre_dp = st(kPlaneDistancePtr), centre_tp = st(kPlaneTablePtr);
    set(kRowDistance, centre);
    set(kRowDistancePtr, centre_dp);
    set(kRowTablePtr, centre_tp);
    // The row words now point at the home blue column, so the first row must reset the blue
    // position to match; later rows inherit both.
    uint32_t restart = 1;
    for (int32_t g = here; g <= hi; ++g) {
      if (run_loop(c, kPalInverseBlueLoop, restart, kPalInverseGreenLoop) != 0) {
        if (!seen) {
          // A win on the starting row needs no update, since the plane words already describe that
          // row.
          if (g > here) remember(g, centre, centre_dp, centre_tp, row_inc);
          seen = true;
        }
      }
      set(kRowDistancePtr, st(kRowDistancePtr) + stride);
      set(kRowTablePtr, st(kRowTablePtr) + table_stride);
      centre_dp += stride;
      centre_tp += table_stride;
      set(kRowDistance, st(kRowDistance) + row_inc);
      centre += row_inc;
      row_inc += two_x2;
      restart = 0;
      guest_loop_tick();
    }
  }
  {
    // If the upward half moved the start, the rows between the old and new start are swept again;
    // they lost before and lose again.
    const int32_t start = sti(kGreenHere) - 1;
    uint32_t row_inc = st(kGreenIncrement) - two_x2;
    uint32_t centre = st(kPlaneDistance) - row_inc;
    uint32_t centre_dp = st(kPlaneDistancePtr) - stride, centre_tp = st(kPlaneTablePtr) - table_stride;
    set(kRowDistance, centre);
    set(kRowDistancePtr, centre_dp);
    set(kRowTablePtr, centre_tp);
    uint32_t restart = 1;
    for (int32_t g = start; g >= lo; --g) {
      if (run_loop(c, kPalInverseBlueLoop, restart, kPalInverseGreenLoop) != 0) {
        if (!seen) {
          remember(g, centre, centre_dp, centre_tp, row_inc);
          seen = true;
        }
      }
      set(kRowDistancePtr, st(kRowDistancePtr) - stride);
      set(kRowTablePtr, st(kRowTablePtr) - table_stride);
      centre_dp -= stride;
      centre_tp -= table_stride;
      // Reduced first, so that the row and centre distances both subtract the increment belonging
      // to the row being entered.
      row_inc -= two_x2;
      set(kRowDistance, st(kRowDistance) - row_inc);
      centre -= row_inc;
      restart = 0;
      guest_loop_tick();
    }
  }
  c.eax = seen ? 1 : 0;
  ret(c);
}

// Sweeps the cube from the home plane up to the far edge, then from below home down to 0. The
// green sweep may move the plane words to another row, and they stay valid here because the red
// stride and increment do not depend on green.
void pal_inverse_red_loop(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t two_x2 = 2 * st(kCellSquare);
  const uint32_t stride = 4 * st(kRedStride);
  const uint32_t table_stride = st(kRedStride);
  const int32_t m = sti(kCellsPerAxis);
  const int32_t home = sti(kRedHome);
  bool seen = false;

  set(kPlaneDistance, st(kHomeDistance));
  set(kPlaneIncrement, st(kRedIncrement));
  set(kPlaneDistancePtr, st(kHomeDistancePtr));
  set(kPlaneTablePtr, st(kHomeTablePtr));
  uint32_t restart = 1;
  for (int32_t r = home; r < m; ++r) {
    if (run_loop(c, kPalInverseGreenLoop, restart, kPalInverseRedLoop) != 0) {
      seen = true;
    }
    set(kPlaneDistancePtr, st(kPlaneDistancePtr) + stride);
    set(kPlaneTablePtr, st(kPlaneTablePtr) + table_stride);
    set(kPlaneDistance, st(kPlaneDistance) + st(kPlaneIncrement));
    set(kPlaneIncrement, st(kPlaneIncrement) + two_x2);
    restart = 0;
    guest_loop_tick();
  }

  set(kPlaneIncrement, st(kRedIncrement) - two_x2);
  set(kPlaneDistance, st(kHomeDistance) - st(kPlaneIncrement));
  set(kPlaneDistancePtr, st(kHomeDistancePtr) - stride);
  set(kPlaneTablePtr, st(kHomeTablePtr) - table_stride);
  // The plane words are back on the home row, so the green position left by the upward half must
  // be dropped too, or position and pointers would name different rows.
  restart = 1;
  for (int32_t r = home - 1; r >= 0; --r) {
    if (run_loop(c, kPalInverseGreenLoop, restart, kPalInverseRedLoop) != 0) {
      seen = true;
    }
    set(kPlaneDistancePtr, st(kPlaneDistancePtr) - stride);
    set(kPlaneTablePtr, st(kPlaneTablePtr) - table_stride);
    set(kPlaneIncrement, st(kPlaneIncrement) - two_x2);
    set(kPlaneDistance, st(kPlaneDistance) - st(kPlaneIncrement));
    restart = 0;
    guest_loop_tick();
  }
  c.eax = seen ? 1 : 0;
  ret(c);
}

// Takes the colour count in eax, the colours in edx, the bits per axis in ebx, the distance array
// in ecx and the index table on the stack. The table has one byte per cell, the distance array one
// word.
void pal_inverse_map(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t count = c.eax;
  const uint32_t colours = c.edx;
  const uint32_t bits = c.ebx;
  const uint32_t distances = c.ecx;
  const uint32_t table = arg<0>(c);

  const uint32_t n = 8 - bits;
  // For 5 bits, n is 3, a cell is 8 wide, x2 is 64 and there are 32 cells per axis.
  const uint32_t x = 1u << n;
  const uint32_t x2 = 1u << (2 * n);
  const uint32_t m = 1u << bits;
  set(kCellShift, n);
  set(kCellSquare, x2);
  set(kCellsPerAxis, m);
  set(kGreenStride, m);
  set(kRedStride, m * m);
  // Must run before the first colour, as the sweeps only compare with what the distance array
  // holds.
  c.eax = distances;
  c.edx = m;
  call(c, kPalInverseFillMax, kPalInverseMap);

  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    guest_loop_tick();
    // Unusable entries are passed over but still counted, so the stored index remains the palette
    // index.
    if (guest_r8(kUsableEntries + (i & 0xFF)) == 0) continue;
    any = true;
    const uint32_t word = guest_r32(colours + 4 * i);
    const uint32_t r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF;
    const uint32_t rc = r >> n, gc = g >> n, bc = b >> n;
    // Offset from the cell's centre: red 103 falls in cell 12, centred on 12 * 8 + 4 = 100, so dr
    // is 3. The increment for one cell up is then 2 * (13 * 64 - 103 * 8) = 16, the difference
    // between 5 squared and 3 squared.
    const int32_t dr = static_cast<int32_t>(r - (rc * x + x / 2));
    const int32_t dg = static_cast<int32_t>(g - (gc * x + x / 2));
    const int32_t db = static_cast<int32_t>(b - (bc * x + x / 2));
    set(kColourIndex, i);
    set(kRedHome, rc);
    set(kGreenHome, gc);
    set(kBlueHome, bc);
    set(kHomeDistance, static_cast<uint32_t>(dr * dr + dg * dg + db * db));
    set(kRedIncrement, 2 * ((rc + 1) * x2 - r * x));
    set(kGreenIncrementHome, 2 * ((gc + 1) * x2 - g * x));
    set(kBlueIncrementHome, 2 * ((bc + 1) * x2 - b * x));
    // Blue varies fastest and red slowest: with 32 cells per axis, cell (12, 3, 1) is 12288 + 96 +
    // 1 = 12385.
    const uint32_t cell = rc * m * m + gc * m + bc;
    set(kHomeDistancePtr, distances + 4 * cell);
    set(kHomeTablePtr, table + cell);
    call(c, kPalInverseRedLoop, kPalInverseMap);
  }
  // With no usable entry no cell is claimed: every cell then gives index 0, the answer of the
  // library's own nearest search when nothing is usable.
  if (!any) std::memset(guest_ptr(table), 0, size_t{m} * m * m);
  // Removes the table argument, so the caller must not pop it.
  ret(c, 4);
}

// Returns a filled index table that the caller then owns, or 0 when either allocation fails. The
// distance array is needed only during the search and is freed before returning.
void pal_alloc_inverse_cube(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t colours = arg<0>(c);
  GuestFrame frame(c, 32);
  const uint32_t name = frame.at(0);
  // The names are copied to the emulated stack because the allocator takes guest addresses; both
  // lengths include the closing zero.
  guest_write(name, "InvCube", 8);
  guest_write(name + 16, "InvCubeDist", 12);
  uint32_t table = call_args(c, kMemTryAlloc, kPalAllocInverseCube, {name, kInverseCubeCells, 0});
  if (table != 0) {
    uint32_t work = call_args(c, kMemTryAlloc, kPalAllocInverseCube, {name + 16, 4 * kInverseCubeCells, 0});
    if (work == 0) {
      call_args(c, kMemFree, kPalAllocInverseCube, {table});
      table = 0;
    } else {
      c.eax = kPalEntryCount;
      c.edx = colours;
      c.ebx = kInverseCubeBits;
      c.ecx = work;
      push(c, table);
      call(c, kPalInverseMap, kPalAllocInverseCube);
      call_args(c, kMemFree, kPalAllocInverseCube, {work});
    }
  }
  c.eax = table;
  ret(c);
}

// Clearing the pointer makes a second call harmless and keeps a freed table from being found
// through it.
void pal_free_inverse_cube(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t table = guest_r32(kInverseCubePointer);
  if (table != 0) {
    call_args(c, kMemFree, kPalFreeInverseCube, {table});
    guest_w32(kInverseCubePointer, 0);
  }
  ret(c);
}

// Replaces the current cube with one for the present palette. The old table goes first, so a
// failed allocation leaves the pointer at 0 and returns 0, not the earlier cube.
void pal_build_inverse_cube(GuestCpuState& c) {
  KeepRegisters keep(c);
  call(c, kPalFreeInverseCube, kPalBuildInverseCube);
  GuestFrame frame(c, 4 * kPalEntryCount);
  const uint32_t words = frame.at(0);
  call_args(c, kPalGetEntriesArgb, kPalBuildInverseCube, {0, kPalEntryCount, words});
  const uint32_t table = call_args(c, kPalAllocInverseCube, kPalBuildInverseCube, {words});
  guest_w32(kInverseCubePointer, table);
  c.eax = table != 0 ? 1 : 0;
  ret(c);
}
