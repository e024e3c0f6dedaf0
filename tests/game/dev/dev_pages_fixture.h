#pragma once
// Shared set-up of the block page tests: the pages' routines at their addresses, the real debug
// text screen (with its mutex and moves), a key script behind key_get_after_hotkeys that takes a
// snapshot of the debug text screen at every read, and fakes of the drawing-context steps and of
// the developer screens' own routines (frame show, help pages, notice bar) answering as those do.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/dev/dev_pages.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/dev_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/guest_test.h"

namespace devpages {

constexpr uint32_t kCells = 0x5200000;  // the debug text screen's cells
constexpr uint32_t kMutex = 0x1230;     // what the mutex fake hands out
constexpr uint32_t kTailReads = 64;     // Esc answers after the script before a run counts as stuck
constexpr uint32_t kNoticeBitmap = 0x5300000;  // the bitmap the notice bar is handed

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
  std::function<void()> on_read;    // runs at every key read of a page, before the key is answered
};

// The drawing-context steps as the graphics library does them when the display's lock succeeds:
// save copies the context and the screen header, end clears the context, restore copies both back.
inline void install_context_fakes() {
  listed_fake(kGfxSaveContext, [](GuestCpuState& c) {
    const uint32_t area = arg<0>(c);
    Bytes b(2 * kBmpHeaderBytes);
    guest_read(kDrawContext, b.data(), kBmpHeaderBytes);
    guest_read(kScreenHeader, b.data() + kBmpHeaderBytes, kBmpHeaderBytes);
    guest_write(area, b.data(), 2 * kBmpHeaderBytes);
    c.eax = area;
  });
  listed_fake(kGfxEnd, [](GuestCpuState&) {
    const Bytes zero(kBmpHeaderBytes, 0);
    guest_write(kDrawContext, zero.data(), kBmpHeaderBytes);
  });
  listed_fake(kGfxRestoreContext, [](GuestCpuState& c) {
    const uint32_t area = arg<0>(c);
    Bytes b(2 * kBmpHeaderBytes);
    guest_read(area, b.data(), 2 * kBmpHeaderBytes);
    guest_write(kDrawContext, b.data(), kBmpHeaderBytes);
    guest_write(kScreenHeader, b.data() + kBmpHeaderBytes, kBmpHeaderBytes);
    c.eax = 1;
  });
}

// Reads the next key of the script the way the help pages do (waiting for a non-zero one).
inline uint32_t next_key(DevPagesState& s) {
  while (!s.keys.empty()) {
    const uint32_t k = s.keys.front();
    s.keys.pop_front();
    if (k != 0) return k;
  }
  if (++s.tail_reads > kTailReads) throw FatalStop{"the page never ended"};
  return kPagesKeyEsc;
}

inline void install_dev_pages_kit(DevPagesState& s) {
  install_routines(dev_pages_routines, dev_pages_routine_count);
  install_routines(sys_diag_routines, sys_diag_routine_count);
  install_routines(sys_util_routines, sys_util_routine_count);
  dispatch_table_set(kRtSprintf, rt_sprintf);
  contract_fake_eax(kThreadCreateMutexContract, kMutex);
  contract_fake_eax(kThreadLockMutexTicksContract, 1);
  contract_fake_eax(kThreadUnlockMutexContract, 1);
  contract_fake(kSysPrePresentNopContract);
  install_context_fakes();
  guest_w32(kDebugTextCells, kCells);
  guest_w32(kDebugTextLevel, 2);
  guest_w8(kDebugTextTabWidth, 8);
  guest_w8(kDebugTextAttribute, kHexPlainAttribute);
  guest_w32(kDebugTextCursor, 0);
  guest_w32(kTickRate, 60);

  // The hotkey reader: the next scripted key (0 stands for "none waiting"), Esc when used up.
  contract_fake(kKeyGetAfterHotkeysContract, [&s](GuestCpuState& c) {
    s.snapshots.push_back(screen_cells());
    if (s.on_read) s.on_read();
    if (!s.keys.empty()) {
      c.eax = s.keys.front();
      s.keys.pop_front();
      return;
    }
    if (++s.tail_reads > kTailReads) throw FatalStop{"the page never ended"};
    c.eax = kPagesKeyEsc;
  });
  // The frame step saves the context, presents and restores it: nothing changes that a page reads.
  contract_fake(kDevShowFrameContract, [&s](GuestCpuState&) { ++s.shows; });
  // The help pages: the main page waits for a key; H, S or P shows a sub-page, which waits for one
  // more key on the text screen; then, on the text screen, the screen is cleared. The stand-in
  // writes no help text.
  contract_fake(kDevHelpPagesContract, [&s](GuestCpuState& c) {
    s.help_modes.push_back(c.eax);
    dev_help_pages_answer(c);
  });
  // The notice bar shows its text for a while; the bitmap it saves the screen into comes from the
  // memory manager, whose allocation may lower the low-water mark.
  FakeRoutine& notice = contract_fake(kDevNoticeBarContract, [&s](GuestCpuState& c) {
    s.notices.push_back(crt_guest_text(arg<0>(c)));
    dev_notice_bar_answer(c);
  });
  notice.stack_words = 2;
  contract_fake(kBmpCreateDepthContract, [&s](GuestCpuState& c) {
    if (s.notice_low_water != 0) guest_w32(kMemLowWater, s.notice_low_water);
    c.eax = kNoticeBitmap;
  });
  contract_fake(kBmpDestroyContract);
}

// An 8-bit drawing target fenced by guard bytes before its first row, after every row and after
// its last row, set into the drawing context with a clip rectangle.
struct FencedTarget {
  static constexpr uint32_t kPixels = 0x6100000, kRowTable = 0x60F0000, kColumnTable = 0x60E0000, kGap = 32;
  static constexpr uint8_t kGuard = 0xA5;
  int32_t width = 0, height = 0;
  uint32_t pitch = 0;

  void make(int32_t w, int32_t h, int32_t clip_left, int32_t clip_top, int32_t clip_right, int32_t clip_bottom,
            uint8_t format) {
    width = w;
    height = h;
    pitch = static_cast<uint32_t>(w) + kGap;
    const Bytes guard(kGap + pitch * static_cast<uint32_t>(h) + kGap, kGuard);
    guest_write(kPixels - kGap, guard.data(), static_cast<uint32_t>(guard.size()));
    for (int32_t y = 0; y < h; ++y) {
      guest_w32(kRowTable + 4 * static_cast<uint32_t>(y), static_cast<uint32_t>(y) * pitch);
      for (int32_t x = 0; x < w; ++x) guest_w8(at(x, y), static_cast<uint8_t>((x * 7 + y * 13) & 0x7F));
    }
    for (int32_t x = 0; x < w; ++x) guest_w32(kColumnTable + 4 * static_cast<uint32_t>(x), static_cast<uint32_t>(x));
    for (int32_t x = 0; x < w; ++x) guest_w32(kColumnTable + 4 * static_cast<uint32_t>(x), static_cast<uint32_t>(x));
    const Bytes zero(kBmpHeaderBytes, 0);
    guest_write(kDrawContext, zero.data(), kBmpHeaderBytes);
    guest_w32(kDrawContext + kBmpWidth, static_cast<uint32_t>(w));
    guest_w32(kDrawContext + kBmpHeight, static_cast<uint32_t>(h));
    guest_w32(kDrawContext + kBmpClipLeft, static_cast<uint32_t>(clip_left));
    guest_w32(kDrawContext + kBmpClipTop, static_cast<uint32_t>(clip_top));
    guest_w32(kDrawContext + kBmpClipRight, static_cast<uint32_t>(clip_right));
    guest_w32(kDrawContext + kBmpClipBottom, static_cast<uint32_t>(clip_bottom));
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kDrawContext + kBmpFormat, format);
    guest_w32(kDrawContext + kBmpRowLength, pitch);
    guest_w32(kDrawContext + kBmpRowTable, kRowTable);
    guest_w32(kDrawContext + kBmpImage, kPixels);
    guest_w32(kDrawContext + kBmpColumnTable, kColumnTable);
  }
  uint32_t at(int32_t x, int32_t y) const { return kPixels + static_cast<uint32_t>(y) * pitch + static_cast<uint32_t>(x); }
  Bytes picture() const {
    Bytes p(static_cast<size_t>(width * height));
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) p[static_cast<size_t>(y * width + x)] = guest_r8(at(x, y));
    return p;
  }
  uint32_t guards_written() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < kGap; ++i) n += guest_r8(kPixels - kGap + i) != kGuard;
    for (int32_t y = 0; y < height; ++y)
      for (uint32_t i = 0; i < kGap; ++i) n += guest_r8(at(width, y) + i) != kGuard;
    return n;
  }
};

// Writes an 8-bit picture as a 24-bit BMP through a fixed false-colour map.
inline void write_bmp(const std::string& path, const Bytes& p, int32_t width, int32_t height) {
  const uint32_t row = (3 * static_cast<uint32_t>(width) + 3) & ~3u;
  const uint32_t size = 54 + row * static_cast<uint32_t>(height);
  Bytes b(size, 0);
  auto w16 = [&](size_t o, uint32_t v) {
    b[o] = static_cast<uint8_t>(v);
    b[o + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto w32 = [&](size_t o, uint32_t v) {
    w16(o, v & 0xFFFF);
    w16(o + 2, v >> 16);
  };
  b[0] = 'B';
  b[1] = 'M';
  w32(2, size);
  w32(10, 54);
  w32(14, 40);
  w32(18, static_cast<uint32_t>(width));
  w32(22, static_cast<uint32_t>(height));
  w16(26, 1);
  w16(28, 24);
  w32(34, row * static_cast<uint32_t>(height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = p[static_cast<size_t>(y * width + x)] * 2654435761u;
      const size_t o = 54 + static_cast<size_t>(height - 1 - y) * row + 3 * static_cast<size_t>(x);
      b[o] = static_cast<uint8_t>(v >> 8);
      b[o + 1] = static_cast<uint8_t>(v >> 16);
      b[o + 2] = static_cast<uint8_t>(v >> 24);
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(size));
}

// Compares a picture taken of the target with the expected one and checks the target's guard
// bytes; on a mismatch writes both pictures as BMP files into the test's temporary folder and
// names them.
inline void expect_picture_of(const FencedTarget& t, const Bytes& got, const Bytes& expected, const std::string& what) {
  EXPECT_EQ(t.guards_written(), 0u) << what << ": guard bytes written";
  uint32_t mismatches = 0;
  std::string first;
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x) {
      const size_t i = static_cast<size_t>(y * t.width + x);
      if (got[i] != expected[i] && mismatches++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got[i]) + " instead of " +
                std::to_string(expected[i]);
    }
  if (mismatches == 0) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kvrpv-dev-pages";
  std::filesystem::create_directories(dir);
  std::string stem = std::string(info->test_suite_name()) + "-" + info->name() + "-" + what;
  for (char& ch : stem)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  const std::string base = (dir / stem).string();
  write_bmp(base + "-expected.bmp", expected, t.width, t.height);
  write_bmp(base + "-actual.bmp", got, t.width, t.height);
  ADD_FAILURE() << what << ": " << mismatches << " pixels differ, first at " << first << "; pictures: " << base
                << "-expected.bmp, " << base << "-actual.bmp";
}

// The same for the target as it is now.
inline void expect_picture(const FencedTarget& t, const Bytes& expected, const std::string& what) {
  expect_picture_of(t, t.picture(), expected, what);
}

}  // namespace devpages
