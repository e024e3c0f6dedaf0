// Small routines the developer screens share: showing what a page drew, key reads folding letters
// to capitals, a clear-and-show, and accessors of the heap browser's heap and page state.
#include <cstdint>

#include "game/dev/dev_hotkeys.h"
#include "game/dev/dev_hotkeys_neighbours.h"
#include "game/dev/dev_steps.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

uint32_t screen_heap_first(uint32_t heap) { return guest_r32(kDevHeapEntries + kDevHeapEntryBytes * heap); }

}  // namespace

void dev_show_frame(GuestCpuState& c) {
  KeepAllButEax keep(c);
  dev_steps_show_frame(c, kDevShowFrame);
  ret(c);
}

void dev_read_key_upper(GuestCpuState& c) {
  KeepAllButEax keep(c);
  ret_eax(c, dev_steps_fold_upper(dev_steps_read_key(c, kDevReadKeyUpper, false)));
}

void dev_wait_key_upper(GuestCpuState& c) {
  KeepAllButEax keep(c);
  ret_eax(c, dev_steps_fold_upper(dev_steps_read_key(c, kDevWaitKeyUpper, true)));
}

void dev_clear_and_show(GuestCpuState& c) {
  KeepAllButEax keep(c);
  call_args(c, kRasterFillClipRect, kDevClearAndShow, {c.eax});
  dev_steps_show_frame(c, kDevClearAndShow);
  ret(c);
}

void dev_heap_head(GuestCpuState& c) {
  KeepAllButEax keep(c);
  ret_eax(c, screen_heap_first(guest_r32(kHbCurrentHeap)));
}

void dev_set_page_rows(GuestCpuState& c) {
  KeepAllButEax keep(c);
  guest_w32(kHbRowsPerPage, kDevTextPageRows);
  if (c.eax == 0) {
    const int32_t rows = static_cast<int32_t>(guest_r32(kDrawContext + kBmpHeight)) / 8;
    guest_w32(kHbRowsPerPage, static_cast<uint32_t>(rows));
    c.eax = static_cast<uint32_t>(rows);
  }
  ret(c);
}

void dev_next_heap(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t step = c.eax;
  uint32_t h = (guest_r32(kHbCurrentHeap) + step) & (kDevHeapCount - 1);
  // Every heap unused is a caller's fault (the first heap always exists): the walk is bounded to
  // one round and then stays where it ended.
  for (uint32_t tries = 0; screen_heap_first(h) == 0 && tries < kDevHeapCount; ++tries) {
    h = (h + step) & (kDevHeapCount - 1);
    guest_loop_tick();
  }
  guest_w32(kHbFirstShownRow, 0);
  guest_w32(kHbSelectedRow, 0);
  guest_w32(kHbCurrentHeap, h);
  ret_eax(c, kDevHeapEntryBytes * h);
}
