// The heap browser: the developer's full-screen view of the memory manager's heaps. It lists one
// heap at a time, walks the list with the cursor keys, switches heaps, packs the heap, frees,
// validates or flags a block, and opens the pages that look into a block or into the game. It runs
// inside the hotkey dispatch of some key read, on the graphics screen or the debug text screen,
// until Esc.
#include <cstdint>

#include "game/controls/controls_keys.h"
#include "game/dev/dev_heap.h"
#include "game/dev/dev_heap_walk.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Key codes after folding.
constexpr uint32_t kBrowserKeyEsc = 27, kBrowserKeyEnter = 13, kBrowserKeyTab = 9, kBrowserKeyBackspace = 8, kBrowserKeySpace = 32;
// Keys without a character have a zero low byte, such as 0x4800 for Up, so they cannot equal a
// character code below 256 and pass through the letter folding unchanged.
constexpr uint32_t kBrowserKeyUp = 0x4800, kBrowserKeyDown = 0x5000, kBrowserKeyLeft = 0x4B00, kBrowserKeyRight = 0x4D00;
constexpr uint32_t kBrowserKeyPgUp = 0x4900, kBrowserKeyPgDn = 0x5100, kBrowserKeyHome = 0x4700, kBrowserKeyEnd = 0x4F00;
constexpr uint32_t kBrowserKeyInsert = 0x5200, kBrowserKeyDelete = 0x5300, kBrowserKeyF1 = 0x3B00;

// The memory manager's validation of a record: the cache-marking entry, which runs the release
// checks (null, sentinel, damaged guard tag: the manager's fatal messages) on the record.
constexpr uint32_t kBrowserValidateRecord = kMemCacheHandle;

// Frame of a run: the run's context save, a pass's context save and the text state.
constexpr uint32_t kBrowserRunContext = 0;
// The pass's save is rewritten on every turn of the loop, so it has room apart from the run's
// save, which must last until the exit.
constexpr uint32_t kBrowserPassContext = kContextSaveBytes;
constexpr uint32_t kBrowserTextState = 2 * kContextSaveBytes;
constexpr uint32_t kBrowserTextStateBytes = 164;
constexpr uint32_t kBrowserFrameBytes = kBrowserTextState + kBrowserTextStateBytes;

int32_t browser_r(uint32_t address) { return guest_rs32(address); }
void browser_w(uint32_t address, int32_t value) { guest_w32(address, static_cast<uint32_t>(value)); }

// The division drops a part row at the foot of the target.
int32_t browser_graphics_rows() { return guest_rs32(kHbTargetHeight) / static_cast<int32_t>(kHbGfxRowPixels); }

// The fill takes a pixel value, so black is converted first; it covers the clip rectangle only, so
// the clip in force decides how much of the screen is cleared.
void browser_clear(GuestCpuState& c) {
  const uint32_t black = call_args(c, kGfxRgbToPixel, kHeapBrowserScreen, {kHbBlack});
  call_args(c, kRasterFillClipRect, kHeapBrowserScreen, {black});
  call(c, kDevShowFrame, kHeapBrowserScreen);
}

// Next heap in use in the direction of `step`; at most one turn round the table.
void browser_switch_heap(int32_t step) {
  uint32_t h = guest_r32(kHbCurrentHeap);
  for (uint32_t tries = 0; tries < kHeapCapacity; ++tries) {
    // The mask wraps both ends: from 0 a step of -1 gives 15, from 15 a step of 1 gives 0. A zero
    // chain head marks a heap to pass over.
    h = (h + static_cast<uint32_t>(step)) & 15;
    if (guest_r32(kHeapTable + kHeapEntryBytes * h + kHeapHead) != 0) {
      guest_w32(kHbCurrentHeap, h);
      // The old row numbers belong to the heap just left, so the new one starts at its arena row.
      browser_w(kHbFirstShownRow, 0);
      browser_w(kHbSelectedRow, 0);
      return;
    }
  }
}

// Polls until a key other than 0 arrives. Codes 0x61 to 0x7A lose 32, so 'c' (0x63) comes back as
// 'C' (0x43) and browser_act needs one case per letter.
uint32_t browser_wait_key(GuestCpuState& c) {
  for (;;) {
    uint32_t key = call_args(c, kKeyGetAfterHotkeys, kHeapBrowserScreen, {});
    if (key != 0) return key >= 0x61 && key <= 0x7A ? key - 32 : key;
    guest_loop_tick();
  }
}

// Arguments travel in registers, and those not given are zeroed. The callee's eax stays in c.eax,
// where browser_run picks up the result of hb_list_draw.
void browser_call_page(GuestCpuState& c, uint32_t page, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0,
                       uint32_t ecx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, page, kHeapBrowserScreen);
}

// output is the screen chosen for the next pass and may differ from kHbOutput until the loop
// stores it there. last and last_visible are row numbers from the latest draw.
struct BrowserPass {
  uint32_t output;
  bool quit;
  int32_t last;
  int32_t last_visible;
};

// Moves the selection and the first row shown for the cursor keys; false for any other key.
bool browser_move(BrowserPass& p, uint32_t key) {
  // Works on copies, so a key that is no cursor key leaves the stored rows alone. A page step may
  // leave the list at either end; browser_keep_in_range corrects that afterwards.
  int32_t first = browser_r(kHbFirstShownRow);
  int32_t sel = browser_r(kHbSelectedRow);
  const int32_t rows = browser_r(kHbRowsPerPage);
  const int32_t page = rows - static_cast<int32_t>(kHbHeadRows);
  switch (key) {
    case kBrowserKeyUp:
      if (sel > 0) {
        // On the top row the page scrolls along: first 5 and selection 5 both become 4.
        if (sel <= first) --first;
        --sel;
      }
      break;
    case kBrowserKeyDown:
      if (sel < p.last) {
        if (sel >= p.last_visible) ++first;
        ++sel;
      }
      break;
    case kBrowserKeyPgUp:
      // The first press goes to the top of the page, the next one a page back. With a page of 20,
      // first 10 becomes -10, which browser_keep_in_range turns into row 0.
      if (first > 0 && sel == first) first -= page;
      sel = first;
      break;
    case kBrowserKeyPgDn:
      // The first press goes to the foot of the page; only from there does the next one scroll,
      // and only if rows follow.
      if (sel != p.last_visible) {
        sel = p.last_visible;
      } else if (p.last_visible < p.last) {
        first += page;
        sel = p.last_visible + page;
      }
      break;
    case kBrowserKeyHome:
      if (sel == first) first = 0;
      sel = first;
      break;
    case kBrowserKeyEnd:
      if (sel != p.last) {
        if (sel == p.last_visible) {
          // Puts the last row at the foot of the page, the inverse of the page_end sum in
          // browser_run: with 25 rows and last 60, first is 40, and 40 + 25 - 5 is 60 again.
          first = p.last - rows + 5;
          sel = p.last;
        } else {
          sel = p.last_visible;
        }
      }
      break;
    default:
      return false;
  }
  browser_w(kHbFirstShownRow, first);
  browser_w(kHbSelectedRow, sel);
  return true;
}

// Tests the flags hb_row_select stored for the selected row. A selected gap stores flags but
// leaves the record of an earlier draw in place, so keys that change, free or validate the record
// ask here first.
bool browser_on_block() { return (guest_r32(kHbSelectedFlags) & kMemFlagSentinel) == 0; }

void browser_act(GuestCpuState& c, BrowserPass& p, uint32_t key) {
  if (browser_move(p, key)) return;
  // These values date from the last draw, which stores them when it reaches the selected row.
  const uint32_t data = guest_r32(kHbSelectedData);
  const uint32_t size = guest_r32(kHbSelectedSize);
  const uint32_t record = guest_r32(kHbSelectedRecord);
  switch (key) {
    case kBrowserKeyEsc:
      p.quit = true;
      break;
    case kBrowserKeyEnter:
      browser_call_page(c, kHbHexEditor, data, size, p.output);
      break;
    case 'C':
      browser_clear(c);
      break;
    case 'D':
      browser_call_page(c, kHbFlagsPopup, guest_r32(kHbSelectedFlags), guest_r32(kHbSelectedSerial), p.output);
      break;
    case 'B':
      // Bit 0x20 of the second byte is bit 0x2000 of the little-endian flags word, the one
      // hb_flag_text shows as 'b'.
      if (browser_on_block()) guest_w8(record + kBlockFlags + 1, guest_r8(record + kBlockFlags + 1) ^ 0x20);
      break;
    case '>':
      call(c, kMemCompactUp, kHeapBrowserScreen);
      break;
    case '<':
      call(c, kMemCompactDown, kHeapBrowserScreen);
      break;
    case 'Y':
      guest_w8(kHbAltFormats, guest_r8(kHbAltFormats) ^ 1);
      break;
    case 'F':
      guest_w32(kMemLowWater, 0);
      break;
    case 'M':
      call(c, kDiagTextClear, kHeapBrowserScreen);
      break;
    case 'P':
    case kBrowserKeySpace:
      call(c, kHbDumpFile, kHeapBrowserScreen);
      break;
    case 'S':
    case '[':
    case ']':
    case kBrowserKeyLeft:
    case kBrowserKeyRight:
      if (browser_on_block()) {
        // The key goes along in ecx, so the page can tell which of the five opened it.
        browser_call_page(c, kDevShapePage, data, size, p.output, key);
      } else {
        // On a sentinel row the same keys change heaps: Left and '[' go back, the other three go
        // forward.
        browser_switch_heap(key == kBrowserKeyLeft || key == '[' ? -1 : 1);
      }
      break;
    case 'T':
      browser_call_page(c, kDevPalettePage, p.output);
      break;
    case 'W':
      browser_call_page(c, kDevBitmapPage, data, p.output);
      break;
    case '/':
    case '?':
    case 'H':
    case kBrowserKeyF1:
      browser_call_page(c, kDevHelpPages, p.output);
      break;
    case 'A':
      // Changes the screen together with its page length, while Tab below changes the screen and
      // keeps the length.
      guest_w32(kHbRowsPerPage, kHbTextRows);
      p.output ^= 1;
      if (p.output == kHbOutGraphics) browser_w(kHbRowsPerPage, browser_graphics_rows());
      break;
    case kBrowserKeyTab:
      p.output ^= 1;
      break;
    case kBrowserKeyBackspace:
      browser_switch_heap(-1);
      break;
    case kBrowserKeyDelete:
      if (browser_on_block()) call_args(c, kMemFreeHandle, kHeapBrowserScreen, {record});
      break;
    case kBrowserKeyInsert:
      if (browser_on_block()) call_args(c, kBrowserValidateRecord, kHeapBrowserScreen, {record});
      break;
    default:
      break;
  }
}

// Keeps the selection and the first row shown inside the list drawn last.
void browser_keep_in_range(const BrowserPass& p) {
  int32_t first = browser_r(kHbFirstShownRow);
  int32_t sel = browser_r(kHbSelectedRow);
  // p.last was measured before the key acted, so a list that the key shortened is corrected one
  // pass later, once a draw has counted it again.
  if (p.last < first) {
    sel = p.last;
    first -= browser_r(kHbRowsPerPage) - static_cast<int32_t>(kHbHeadRows);
  } else if (first < 0) {
    first = 0;
    sel = 0;
  }
  if (sel > p.last) sel = p.last;
  browser_w(kHbFirstShownRow, first);
  browser_w(kHbSelectedRow, sel);
}

void browser_run(GuestCpuState& c) {
  GuestFrame frame(c, kBrowserFrameBytes);
  // Each pass draws the list, waits for one key, acts on it and then corrects the rows. State
  // saved before the loop is put back after it, and Esc only sets quit, so the pass it ends still
  // completes.
  BrowserPass p{guest_r32(kHbOutput), false, 0, 0};
  call_args(c, kGfxSaveContext, kHeapBrowserScreen, {frame.at(kBrowserRunContext)});
  const uint32_t top_row = guest_r8(kDebugTextTopRow);
  call_args(c, kDiagTextSetRow, kHeapBrowserScreen, {0});
  // Without a display the graphics screen cannot be used, whatever output was chosen before.
  if (guest_r32(kScreenInfo) == 0) p.output = kHbOutText;
  guest_w32(kHbFirstShownRow, guest_r32(kHbKeptFirstRow));
  guest_w32(kHbSelectedRow, guest_r32(kHbKeptSelectedRow));
  // Once true it stays true, so a run that used graphics at some point clears the screen even if
  // it ends on the text screen.
  bool clear_on_exit = p.output == kHbOutGraphics;
  call_args(c, kFontSaveState, kHeapBrowserScreen, {frame.at(kBrowserTextState)});
  call_args(c, kFontSet, kHeapBrowserScreen, {kSysDefaultFont});
  guest_w32(kHbRowsPerPage, kHbTextRows);
  if (p.output == kHbOutGraphics) {
    call(c, kGfxBeginScreen, kHeapBrowserScreen);
    call(c, kGfxResetClip, kHeapBrowserScreen);
    browser_w(kHbRowsPerPage, browser_graphics_rows());
  }
  if (p.output != guest_r32(kHbOutput)) browser_clear(c);

  while (!p.quit) {
    if (p.output != guest_r32(kHbOutput)) {
      guest_w32(kHbKeptFirstRow, guest_r32(kHbFirstShownRow));
      guest_w32(kHbKeptSelectedRow, guest_r32(kHbSelectedRow));
      guest_w32(kHbOutput, p.output);
      if (!clear_on_exit && p.output == kHbOutGraphics) clear_on_exit = true;
    }
    HbWalkLock lock = hb_walk_lock(c, kHeapBrowserScreen);
    // The extra pass is the arena row, which has no record in the chain.
    const uint32_t passes = hb_walk_count(c, guest_r32(kHbCurrentHeap), kHeapBrowserScreen) + 1;
    hb_walk_unlock(c, lock, kHeapBrowserScreen);
    browser_call_page(c, kHbListDraw, guest_r32(kHbSelectedRow), guest_r32(kHbFirstShownRow), passes, p.output);
    // This is a row number that counts gap rows too, so it can exceed the number of passes.
    p.last = static_cast<int32_t>(c.eax);
    const int32_t page_end = browser_r(kHbFirstShownRow) + browser_r(kHbRowsPerPage) - 5;
    p.last_visible = p.last < page_end ? p.last : page_end;

    // Drawing is ended for the wait, and the saved context is put back before the key's action
    // draws again.
    call_args(c, kGfxSaveContext, kHeapBrowserScreen, {frame.at(kBrowserPassContext)});
    call(c, kGfxEnd, kHeapBrowserScreen);
    const uint32_t key = browser_wait_key(c);
    call_args(c, kGfxRestoreContext, kHeapBrowserScreen, {frame.at(kBrowserPassContext)});

    browser_act(c, p, key);
    browser_keep_in_range(p);
    guest_loop_tick();
  }

  // Keeps the position for the next run, which starts from these two values.
  guest_w32(kHbKeptFirstRow, guest_r32(kHbFirstShownRow));
  guest_w32(kHbKeptSelectedRow, guest_r32(kHbSelectedRow));
  call(c, kKeyFlush, kHeapBrowserScreen);
  // Must come before the context is restored, because the fill uses the clip of this run.
  if (clear_on_exit) browser_clear(c);
  call_args(c, kDiagTextSetRow, kHeapBrowserScreen, {top_row});
  call_args(c, kFontRestoreState, kHeapBrowserScreen, {frame.at(kBrowserTextState)});
  call_args(c, kGfxRestoreContext, kHeapBrowserScreen, {frame.at(kBrowserRunContext)});
}

}  // namespace

void heap_browser_screen(GuestCpuState& c) {
  KeepAllButEax keep(c);
  browser_run(c);
  ret(c);
}

void heap_browser_text_screen(GuestCpuState& c) {
  guest_w32(kHbOutput, kHbOutText);
  // Set before the registers are kept, so the caller gets kHbOutText back in edx and not its own
  // value.
  c.edx = kHbOutText;
  KeepAllButEax keep(c);
  browser_run(c);
  ret(c);
}
