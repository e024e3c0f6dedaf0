// Small routines the developer screens share: showing what a page drew, key reads folding letters
// to capitals, a clear-and-show, and accessors of the heap browser's heap and page state.
#include <cstdint>

#include "game/dev/dev_hotkeys.h"
#include "game/dev/dev_hotkeys_neighbours.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

uint32_t screen_fold_upper(uint32_t key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

// Saves the drawing context, lets the frame be shown, and begins drawing on the saved target again.
void screen_show_frame_steps(GuestCpuState& c, uint32_t self) {
  GuestFrame frame(c, kDevContextSaveBytes);
  call_args(c, kGfxSaveContext, self, {frame.at(0)});
  call(c, kSysPrePresentNop, self);
  call_args(c, kGfxRestoreContext, self, {frame.at(0)});
}

// One folded key read with drawing ended for it; with `wait`, reads until a key comes.
uint32_t screen_read_key(GuestCpuState& c, uint32_t self, bool wait) {
  GuestFrame frame(c, kDevContextSaveBytes);
  call_args(c, kGfxSaveContext, self, {frame.at(0)});
  call(c, kGfxEnd, self);
  uint32_t key;
  for (;;) {
    key = screen_fold_upper(call_args(c, kKeyGetAfterHotkeys, self, {}));
    if (!wait || key != 0) break;
    guest_yield_now();
    guest_loop_tick();
  }
  call_args(c, kGfxRestoreContext, self, {frame.at(0)});
  return key;
}

uint32_t screen_heap_first(uint32_t heap) { return guest_r32(kDevHeapEntries + kDevHeapEntryBytes * heap); }

}  // namespace

void dev_show_frame(GuestCpuState& c) {
  KeepAllButEax keep(c);
  screen_show_frame_steps(c, kDevShowFrame);
  ret(c);
}

void dev_read_key_upper(GuestCpuState& c) {
  KeepAllButEax keep(c);
  ret_eax(c, screen_read_key(c, kDevReadKeyUpper, false));
}

void dev_wait_key_upper(GuestCpuState& c) {
  KeepAllButEax keep(c);
  ret_eax(c, screen_read_key(c, kDevWaitKeyUpper, true));
}

void dev_clear_and_show(GuestCpuState& c) {
  KeepAllButEax keep(c);
  call_args(c, kRasterFillClipRect, kDevClearAndShow, {c.eax});
  screen_show_frame_steps(c, kDevClearAndShow);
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
