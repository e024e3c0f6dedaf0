#pragma once
// Shared set-up of the block page tests: the pages' routines at their addresses, the real debug
// text screen (with its mutex and moves), a key script behind key_get_after_hotkeys that takes a
// snapshot of the debug text screen at every read, and fakes of the drawing-context steps and of
// the developer screens' own routines (frame show, help pages, notice bar) answering as those do.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/dev/dev_pages.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/guest_test.h"

namespace devpages {

constexpr uint32_t kCells = 0x5200000;  // the debug text screen's cells
constexpr uint32_t kMutex = 0x1230;     // what the mutex fake hands out
constexpr uint32_t kTailReads = 64;     // Esc answers after the script before a run counts as stuck

using Bytes = std::vector<uint8_t>;

// Writes a zero-terminated text of the game's image.
inline void put_text(uint32_t address, const std::string& text) {
  guest_write(address, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

inline Bytes screen_cells() {
  Bytes b(kDebugTextAreaBytes);
  guest_read(kCells, b.data(), kDebugTextAreaBytes);
  return b;
}

// The text of one row of a snapshot (characters only, trailing zero cells dropped).
inline std::string screen_row(const Bytes& cells, uint32_t row) {
  std::string s;
  for (uint32_t col = 0; col < kDebugTextColumns; ++col) s += static_cast<char>(cells[row * kDebugTextRowBytes + 2 * col]);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// What the fakes and the key script saw.
struct DevPagesState {
  std::deque<uint32_t> keys;        // answered in order; Esc once they are used up
  uint32_t tail_reads = 0;
  std::vector<Bytes> snapshots;     // the debug text screen at every key read
  std::vector<uint32_t> help_modes; // eax of every help page call
  std::vector<std::string> notices; // texts of the notice bar
  uint32_t shows = 0;               // frames shown through the frame step
  uint32_t notice_low_water = 0;    // what the notice's own allocations leave in the low-water mark
};

// The drawing-context steps as the graphics library does them when the display's lock succeeds:
// save copies the context and the screen header, end clears the context, restore copies both back.
inline void install_context_fakes() {
  fake_routine(kGfxSaveContext).body = [](GuestCpuState& c) {
    const uint32_t area = arg<0>(c);
    Bytes b(2 * kBmpHeaderBytes);
    guest_read(kDrawContext, b.data(), kBmpHeaderBytes);
    guest_read(kScreenHeader, b.data() + kBmpHeaderBytes, kBmpHeaderBytes);
    guest_write(area, b.data(), 2 * kBmpHeaderBytes);
    c.eax = area;
  };
  fake_routine(kGfxEnd).body = [](GuestCpuState&) {
    const Bytes zero(kBmpHeaderBytes, 0);
    guest_write(kDrawContext, zero.data(), kBmpHeaderBytes);
  };
  fake_routine(kGfxRestoreContext).body = [](GuestCpuState& c) {
    const uint32_t area = arg<0>(c);
    Bytes b(2 * kBmpHeaderBytes);
    guest_read(area, b.data(), 2 * kBmpHeaderBytes);
    guest_write(kDrawContext, b.data(), kBmpHeaderBytes);
    guest_write(kScreenHeader, b.data() + kBmpHeaderBytes, kBmpHeaderBytes);
    c.eax = 1;
  };
}

// Reads the next key of the script the way the help pages do (waiting for a non-zero one).
inline uint32_t next_key(DevPagesState& s) {
  while (!s.keys.empty()) {
    const uint32_t k = s.keys.front();
    s.keys.pop_front();
    if (k != 0) return k;
  }
  if (++s.tail_reads > kTailReads) throw FatalStop{"the page never ended"};
  return kDevKeyEsc;
}

inline void install_dev_pages_kit(DevPagesState& s) {
  install_routines(dev_pages_routines, dev_pages_routine_count);
  install_routines(sys_diag_routines, sys_diag_routine_count);
  install_routines(sys_util_routines, sys_util_routine_count);
  dispatch_table_set(kRtSprintf, rt_sprintf);
  fake_routine(kThreadCreateMutex).eax = kMutex;
  fake_routine(kThreadLockMutexTicks).eax = 1;
  fake_routine(kThreadUnlockMutex).eax = 1;
  fake_routine(kSysPrePresentNop);
  install_context_fakes();
  guest_w32(kDebugTextCells, kCells);
  guest_w32(kDebugTextLevel, 2);
  guest_w8(kDebugTextTabWidth, 8);
  guest_w8(kDebugTextAttribute, kHexPlainAttribute);
  guest_w32(kDebugTextCursor, 0);
  guest_w32(kTickRate, 60);

  // The hotkey reader: the next scripted key (0 stands for "none waiting"), Esc when used up.
  fake_routine(kKeyGetAfterHotkeys).body = [&s](GuestCpuState& c) {
    s.snapshots.push_back(screen_cells());
    if (!s.keys.empty()) {
      c.eax = s.keys.front();
      s.keys.pop_front();
      return;
    }
    if (++s.tail_reads > kTailReads) throw FatalStop{"the page never ended"};
    c.eax = kDevKeyEsc;
  };
  // The frame step saves the context, presents and restores it: nothing changes that a page reads.
  fake_routine(kDevShowFrame).body = [&s](GuestCpuState&) { ++s.shows; };
  // The help pages: the main page waits for a key; H, S or P shows a sub-page, which waits for one
  // more key on the text screen; then, on the text screen, the screen is cleared.
  fake_routine(kDevHelpPages).body = [&s](GuestCpuState& c) {
    const uint32_t mode = c.eax;
    s.help_modes.push_back(mode);
    const uint32_t key = next_key(s);
    const uint32_t folded = key >= 'a' && key <= 'z' ? key - 32 : key;
    if (mode != 0) {
      if (folded == 'H' || folded == 'S' || folded == 'P') next_key(s);
      call(c, kDiagTextClear, kDevHelpPages);
    }
    guest_w8(kDebugTextAttribute, kHexPlainAttribute);
  };
  // The notice bar shows its text for a while; the bitmap it saves the screen into comes from the
  // memory manager, whose allocation may lower the low-water mark.
  FakeRoutine& notice = fake_routine(kDevNoticeBar);
  notice.stack_words = 2;
  notice.body = [&s](GuestCpuState& c) {
    s.notices.push_back(crt_guest_text(arg<0>(c)));
    if (s.notice_low_water != 0) guest_w32(kMemLowWater, s.notice_low_water);
  };
}

}  // namespace devpages
