#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/dev_contracts.h"

#include <initializer_list>

#include "game/controls/controls_keys.h"
#include "game/dev/dev_heap.h"
#include "game/dev/dev_hotkeys.h"
#include "game/dev/dev_routines.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kDevCtKeys = 0x2100100;      // dword: keys read so far; then the keys, 0 ends
// The key area takes 4 + 8 * 4 = 36 bytes and ends at 0x2100124, below the bitmap at 0x2100200. A
// ninth key would be stored but not read.
constexpr uint32_t kDevCtKeyCapacity = 8;
constexpr uint32_t kDevCtMouseHook = 0x41C100;   // what the mouse slots of a case call
constexpr uint32_t kDevCtBitmap = 0x2100200;     // the bitmap the case's bitmap maker answers
// The bitmap fakes note here how often a bitmap was made, with what size and depth, and which
// address was destroyed.
constexpr uint32_t kDevCtBitmapsMade = 0x2100240;
constexpr uint32_t kDevCtBitmapWidth = 0x2100244;
constexpr uint32_t kDevCtBitmapRows = 0x2100248;
constexpr uint32_t kDevCtBitmapDepth = 0x210024C;
constexpr uint32_t kDevCtBitmapGone = 0x2100250;
constexpr uint32_t kDevCtName = 0x2100300;       // the file name of a free-name case
constexpr uint32_t kDevCtTaken = 0x2100340;      // dword: numbers 0..n-1 name a file
constexpr uint32_t kDevCtBlock = 0x2100400;      // a block the pages are opened on
constexpr uint32_t kDevCtText = 0x2100500;

// The drawing, text and timing routines the pages call, standing in with nothing to answer.
void dev_ct_quiet() {
  // These fakes have no body and no answer set, so a page can draw and wait without a real screen
  // or clock. The mouse hook has to be in the list because the mouse slots are pointed at it
  // below.
  for (uint32_t a : {kGfxSaveContext, kGfxRestoreContext, kGfxEnd, kGfxBeginScreen, kGfxResetClip, kSysPrePresentNop,
                     kGfxRgbToPixel, kFontSetColours, kFontPrintfAt, kFontPrintAt, kFontDrawCentred, kFontSaveState,
                     kFontRestoreState, kFontSet, kRasterFillClipRect, kRasterFillRect, kKeyFlush, kShapeDraw,
                     kShapeDrawAndPlace, kBmpSetClip, kGfxDelayClock, kPalGetEntries6bit, kPalSetEntries6bit,
                     kTickSetDeadline, kTickWaitDeadline, kDevCtMouseHook})
    fake_routine(a);
  // The debug text screen's mutex: made and always free.
  for (uint32_t a : {kThreadCreateMutex, kThreadLockMutex, kThreadLockMutexTicks, kThreadUnlockMutex})
    fake_routine(a).eax = 1;
  // The mouse slots hold routine addresses that are called indirectly, so replacing routines by
  // address is not enough: the words themselves must lead to a fake.
  for (uint32_t slot : {kMouseSlotHide, kMouseSlotHide2, kMouseSlotShow}) guest_w32(slot, kDevCtMouseHook);
}

// The hotkey reader of a case: the keys given in turn, then Esc.
void dev_ct_keys(std::initializer_list<uint32_t> keys) {
  // The keys start one word after the read count. The count is not set here, so the script begins
  // at its first key only when that word is 0.
  uint32_t at = kDevCtKeys + 4;
  for (uint32_t k : keys) {
    guest_w32(at, k);
    at += 4;
  }
  fake_routine(kKeyGetAfterHotkeys).body = [](GuestCpuState& c) {
    const uint32_t n = guest_r32(kDevCtKeys);
    // A read past the capacity, or of a word holding 0, becomes Esc. With the keys 'h' and 'q',
    // the reads give 'h', 'q', then 27 from there on, so a loop that waits for Esc ends.
    const uint32_t key = n < kDevCtKeyCapacity ? guest_r32(kDevCtKeys + 4 + 4 * n) : 0;
    // The count also rises for the Esc reads, so it tells how many times the routine asked for a
    // key, not how many scripted keys it used.
    guest_w32(kDevCtKeys, n + 1);
    c.eax = key != 0 ? key : 27;
  };
}

// ---- dev_show_frame ----
const ContractCase kDevShowFrameCases[] = {
    {"the frame is shown", [](GuestCpuState&) { dev_ct_quiet(); }, nullptr, {}},
};

// ---- dev_help_pages ----
// The help pages write and clear the text screen (stood in for); the colour is set by the real
// debug text routine, whose effect the fake gives.
void dev_ct_help_case(GuestCpuState& c, uint32_t mode, std::initializer_list<uint32_t> keys) {
  dev_ct_quiet();
  fake_routine(kDiagTextClear);
  fake_routine(kDiagTextPrintfAt);
  dev_ct_keys(keys);
  // The colour byte starts from a fixed value, so the body colour found afterwards does not depend
  // on an earlier case.
  guest_w8(kDebugTextAttribute, 0x1F);
  c.eax = mode;
}
// The extra keys show where reading stops. In mode 0, 'h' is a sub-page but only one key is read;
// in mode 1, 'S' leads to a second read that takes 'q', and 'r' stays unread, so the count ends at
// 2.
const ContractCase kDevHelpPagesCases[] = {
    {"graphics, any key", [](GuestCpuState& c) { dev_ct_help_case(c, 0, {'x'}); }, dev_help_pages_answer,
     {{kDebugTextAttribute, 1}, {kDevCtKeys, 4}}},
    {"graphics, a sub-page waits for nothing more", [](GuestCpuState& c) { dev_ct_help_case(c, 0, {'h', 'q'}); },
     dev_help_pages_answer, {{kDebugTextAttribute, 1}, {kDevCtKeys, 4}}},
    {"text, no sub-page", [](GuestCpuState& c) { dev_ct_help_case(c, 1, {'x', 'q'}); }, dev_help_pages_answer,
     {{kDebugTextAttribute, 1}, {kDevCtKeys, 4}}},
    {"text, sub-page S waits for one more key", [](GuestCpuState& c) { dev_ct_help_case(c, 1, {'S', 'q', 'r'}); },
     dev_help_pages_answer, {{kDebugTextAttribute, 1}, {kDevCtKeys, 4}}},
    {"text, lower-case p is a sub-page too", [](GuestCpuState& c) { dev_ct_help_case(c, 2, {'p', 'q', 'r'}); },
     dev_help_pages_answer, {{kDebugTextAttribute, 1}, {kDevCtKeys, 4}}},
};

// ---- dev_notice_bar ----
void dev_ct_notice_case(GuestCpuState& c) {
  dev_ct_quiet();
  guest_w32(kScreenWidth, 320);
  guest_w32(kScreenHeight, 200);
  guest_w32(kScreenDepth, 16);
  FakeRoutine& make = fake_routine(kBmpCreateDepth);
  // The fake keeps the first three arguments and answers a fixed address. For this case it records
  // width 320 and depth 16, with the row count the notice bar asks for.
  make.body = [](GuestCpuState& m) {
    guest_w32(kDevCtBitmapsMade, guest_r32(kDevCtBitmapsMade) + 1);
    guest_w32(kDevCtBitmapWidth, arg<0>(m));
    guest_w32(kDevCtBitmapRows, arg<1>(m));
    guest_w32(kDevCtBitmapDepth, arg<2>(m));
    m.eax = kDevCtBitmap;
  };
  listed_fake(kBmpDestroy, [](GuestCpuState& d) { guest_w32(kDevCtBitmapGone, arg<0>(d)); });
  guest_string_write(kDevCtText, "NOTICE");
  // Stack arguments go on last to first, which leaves the text as argument 0 and the duration as
  // argument 1.
  push(c, 30);          // duration
  push(c, kDevCtText);  // text
}
const ContractCase kDevNoticeBarCases[] = {
    {"a bitmap of the bottom rows made and destroyed", dev_ct_notice_case, dev_notice_bar_answer,
     {{kDevCtBitmapsMade, 4}, {kDevCtBitmapWidth, 4}, {kDevCtBitmapRows, 4}, {kDevCtBitmapDepth, 4},
      {kDevCtBitmapGone, 4}}},
};

// ---- dev_free_file_name ----
void dev_ct_name_case(GuestCpuState& c, const char* pattern, uint32_t taken) {
  guest_string_write(kDevCtName, pattern);
  guest_w32(kDevCtTaken, taken);
  // Find-first answers non-zero when the name is in use.
  fake_routine(kFileFindFirst).body = [](GuestCpuState& f) {
    const uint32_t at = arg<0>(f);
    // 1000 stands for a name without two adjacent digits. It is above every count the cases use,
    // so such a name is reported as not in use.
    uint32_t n = 1000;
    for (uint32_t i = at; guest_r8(i) != 0; ++i) {
      // At the last character b is the NUL, which fails the digit test, so the scan does not run
      // past the end of the name.
      const uint32_t a = guest_r8(i), b = guest_r8(i + 1);
      if (a >= '0' && a <= '9' && b >= '0' && b <= '9') {
        n = (a - '0') * 10 + (b - '0');
        break;
      }
    }
    // With a count of 7, "HEAPDU06.TXT" gives 6 and is in use, while "HEAPDU07.TXT" gives 7 and is
    // free.
    f.eax = n < guest_r32(kDevCtTaken) ? 1 : 0;
  };
  c.eax = kDevCtName;
}
void dev_ct_name_answer(GuestCpuState& c) {
  // This predicate must follow the same rule as the find-first fake above, first digit pair
  // against the taken count, or the answer and the routine would settle on different numbers.
  dev_free_file_name_answer(c, [](const std::string& name) {
    for (size_t i = 0; i + 1 < name.size(); ++i)
      if (name[i] >= '0' && name[i] <= '9' && name[i + 1] >= '0' && name[i + 1] <= '9')
        return static_cast<uint32_t>((name[i] - '0') * 10 + (name[i + 1] - '0')) < guest_r32(kDevCtTaken);
    return false;
  });
}
// Three words cover the twelve characters of "HEAPDU07.TXT", the longest name in the cases, so
// changes outside the number place show as well.
constexpr ContractWord kDevCtNameWords[] = {{kDevCtName, 4}, {kDevCtName + 4, 4}, {kDevCtName + 8, 4}};
const ContractCase kDevFreeFileNameCases[] = {
    {"no file yet: 00", [](GuestCpuState& c) { dev_ct_name_case(c, "SHAPE??.TXT", 0); }, dev_ct_name_answer,
     {kDevCtNameWords[0], kDevCtNameWords[1], kDevCtNameWords[2]}},
    {"00 to 06 in use: 07", [](GuestCpuState& c) { dev_ct_name_case(c, "HEAPDU??.TXT", 7); }, dev_ct_name_answer,
     {kDevCtNameWords[0], kDevCtNameWords[1], kDevCtNameWords[2]}},
    {"99 is the last free", [](GuestCpuState& c) { dev_ct_name_case(c, "A??.B", 99); }, dev_ct_name_answer,
     {kDevCtNameWords[0], kDevCtNameWords[1], kDevCtNameWords[2]}},
    {"all hundred in use: xx", [](GuestCpuState& c) { dev_ct_name_case(c, "A??.B", 100); }, dev_ct_name_answer,
     {kDevCtNameWords[0], kDevCtNameWords[1], kDevCtNameWords[2]}},
    {"a name without a number place", [](GuestCpuState& c) { dev_ct_name_case(c, "PLAIN.TXT", 100); },
     dev_ct_name_answer, {kDevCtNameWords[0], kDevCtNameWords[1], kDevCtNameWords[2]}},
};

// ---- the block pages ----
const ContractCase kHbHexEditorCases[] = {
    {"an empty block", [](GuestCpuState& c) {
       dev_ct_quiet();
       c.eax = kDevCtBlock;
       // The 0 in edx is what makes this block the empty one.
       c.edx = 0;
       c.ebx = 1;
     }, nullptr, {}},
};
const ContractCase kDevShapePageCases[] = {
    {"an archive of no shapes, left with N", [](GuestCpuState& c) {
       dev_ct_quiet();
       dev_ct_keys({'n'});
       fake_routine(kShapeCount);
       c.eax = kDevCtBlock;
       c.edx = 40;
       c.ebx = 1;
       c.ecx = 'S';
     }, nullptr, {}},
};
const ContractCase kDevBitmapPageCases[] = {
    {"an image outside guest memory", [](GuestCpuState& c) {
       dev_ct_quiet();
       // This image address lies outside guest memory, so the page has to refuse it before reading
       // any of the image.
       guest_w32(kDevCtBlock + kBmpImage, 0xFFFFFFF0);
       c.eax = kDevCtBlock;
       c.edx = 1;
     }, [](GuestCpuState& c) { c.eax = 0; }, {}},
    {"an image the shape check finds undrawable", [](GuestCpuState& c) {
       dev_ct_quiet();
       fake_routine(kDevShapeInfo).eax = 0;
       // Here the image address is a valid one inside the block's own area, which leaves the shape
       // check's 0 as the reason for the refusal.
       guest_w32(kDevCtBlock + kBmpImage, kDevCtBlock + 0x40);
       c.eax = kDevCtBlock;
       c.edx = 1;
     }, [](GuestCpuState& c) { c.eax = 0; }, {}},
};
const ContractCase kDevPalettePageCases[] = {
    {"Esc at once", [](GuestCpuState& c) {
       dev_ct_quiet();
       // An empty script makes the first read answer Esc.
       dev_ct_keys({});
       c.eax = 1;
     }, nullptr, {}},
};

// ---- the browser ----
void dev_ct_browser_case(GuestCpuState&, std::initializer_list<uint32_t> keys = {}) {
  dev_ct_quiet();
  dev_ct_keys(keys);
  fake_routine(kHbListDraw);
}
// A default argument is not part of a function's type, so the cases need this wrapper that takes
// the CPU state alone.
void dev_ct_browser_answer(GuestCpuState& c) { heap_browser_answer(c); }
const ContractCase kHeapBrowserScreenCases[] = {
    {"Esc at once", [](GuestCpuState& c) { dev_ct_browser_case(c); }, dev_ct_browser_answer, {{kDevCtKeys, 4}}},
    {"keys it does not act on, then Esc", [](GuestCpuState& c) { dev_ct_browser_case(c, {'g', 'z', 'G'}); },
     dev_ct_browser_answer, {{kDevCtKeys, 4}}},
};
const ContractCase kHeapBrowserTextScreenCases[] = {
    {"Esc at once, from graphics", [](GuestCpuState& c) {
       dev_ct_browser_case(c);
       // The output word starts on another value than the one the answer leaves, so the switch to
       // text can be seen.
       guest_w32(kHbOutput, 1);
     }, heap_browser_text_screen_answer, {{kHbOutput, 4}, {kDevCtKeys, 4}}},
};

// N is deduced from the array itself, so the case count cannot drift from the table when cases are
// added.
template <size_t N>
constexpr RoutineContract dev_ct(uint32_t address, const char* name, uint32_t keeps, uint32_t answers,
                                 const ContractCase (&cases)[N]) {
  return {address, name, keeps, answers, 0, cases, N};
}

}  // namespace

void dev_help_pages_answer(GuestCpuState& c) {
  // The mode is copied before the first call, because the key reader answers in eax.
  const uint32_t mode = c.eax;
  const auto read_key = [&c]() {
    for (;;) {
      const uint32_t k = call_args(c, kKeyGetAfterHotkeys, kDevHelpPages, {});
      // Lower-case letters are folded to capitals, 'p' (112) to 'P' (80), so one comparison serves
      // both. A 0 means no key yet and the read is repeated after a tick.
      if (k != 0) return k >= 'a' && k <= 'z' ? k - 32 : k;
      guest_loop_tick();
    }
  };
  const uint32_t key = read_key();
  const bool sub_page = key == 'H' || key == 'S' || key == 'P';
  guest_w8(kDebugTextAttribute, kDevHelpBody);  // the text colour back at the body colour
  // Graphics output skips both steps: no second key is waited for and the text screen is not
  // cleared.
  if (mode != 0) {
    if (sub_page) read_key();
    call(c, kDiagTextClear, kDevHelpPages);
  }
}

void dev_notice_bar_answer(GuestCpuState& c) {
  // The address answered here is the one handed to the destroy call, so each bitmap made is also
  // given back.
  const uint32_t saved =
      call_args(c, kBmpCreateDepth, kDevNoticeBar, {guest_r32(kScreenWidth), kDevNoticeRows, guest_r32(kScreenDepth), 0});
  call_args(c, kBmpDestroy, kDevNoticeBar, {saved});
}

void dev_free_file_name_answer(GuestCpuState& c, const std::function<bool(const std::string& name)>& taken) {
  // The address is kept because eax becomes the answer at the end, and the number is written back
  // through it.
  const uint32_t pattern = c.eax;
  std::string name;
  for (uint32_t at = pattern; guest_r8(at) != 0; ++at) name += static_cast<char>(guest_r8(at));
  const size_t q = name.find('?');
  if (q != std::string::npos) {
    // "xx" stays in place only when all hundred candidates are taken.
    std::string digits = "xx";
    for (int n = 0; n < 100; ++n) {
      std::string candidate = name;
      // The number is split into two digits, so 7 gives '0' and '7'. Candidates are tried on a
      // host copy, and the guest's name changes only once the result is known.
      candidate[q] = static_cast<char>('0' + n / 10);
      if (q + 1 < candidate.size()) candidate[q + 1] = static_cast<char>('0' + n % 10);
      if (!taken(candidate)) {
        digits = candidate.substr(q, 2);
        break;
      }
    }
    guest_w8(pattern + static_cast<uint32_t>(q), static_cast<uint8_t>(digits[0]));
    guest_w8(pattern + static_cast<uint32_t>(q) + 1, static_cast<uint8_t>(digits[1]));
  }
  // The answer is 1 in every case, also for a name without '?' or with no free number, so a caller
  // learns the outcome from the name alone.
  c.eax = 1;
}

void heap_browser_answer(GuestCpuState& c, const std::function<void(uint32_t key)>& on_key) {
  for (;;) {
    const uint32_t k = call_args(c, kKeyGetAfterHotkeys, kHeapBrowserScreen, {});
    // Esc is handed to the callback too, before the loop ends; empty reads are not.
    if (k != 0 && on_key) on_key(k);
    if (k == 27) break;
    guest_loop_tick();
  }
}

void heap_browser_text_screen_answer(GuestCpuState& c) {
  heap_browser_answer(c);
  guest_w32(kHbOutput, kHbOutText);
  // edx is set after the browser's loop, so no call made there can change the answer.
  c.edx = kHbOutText;
}

const RoutineContract kDevShowFrameContract =
    dev_ct(kDevShowFrame, "dev_show_frame", kCtAllButEax, 0, kDevShowFrameCases);
const RoutineContract kDevHelpPagesContract =
    dev_ct(kDevHelpPages, "dev_help_pages", kCtAllButEax, 0, kDevHelpPagesCases);
const RoutineContract kDevNoticeBarContract =
    dev_ct(kDevNoticeBar, "dev_notice_bar", kCtCalleeSaved, 0, kDevNoticeBarCases);
const RoutineContract kDevFreeFileNameContract =
    dev_ct(kDevFreeFileName, "dev_free_file_name", kCtAllButEax, kCtEax, kDevFreeFileNameCases);
// ebx is left out of the kept registers, unlike in the other block pages' contracts, so a caller
// must not count on it after the hex editor.
const RoutineContract kHbHexEditorContract =
    dev_ct(kHbHexEditor, "hb_hex_editor", kCtEcx | kCtEsi | kCtEdi | kCtEbp, 0, kHbHexEditorCases);
const RoutineContract kDevShapePageContract =
    dev_ct(kDevShapePage, "dev_shape_page", kCtCalleeSaved, 0, kDevShapePageCases);
const RoutineContract kDevBitmapPageContract =
    dev_ct(kDevBitmapPage, "dev_bitmap_page", kCtAllButEax & ~kCtEdx, kCtEax, kDevBitmapPageCases);
const RoutineContract kDevPalettePageContract =
    dev_ct(kDevPalettePage, "dev_palette_page", kCtAllButEax, 0, kDevPalettePageCases);
const RoutineContract kHeapBrowserScreenContract =
    dev_ct(kHeapBrowserScreen, "heap_browser_screen", kCtAllButEax, 0, kHeapBrowserScreenCases);
// edx comes back with a new value, so it is taken out of the kept registers and named as the
// answer instead.
const RoutineContract kHeapBrowserTextScreenContract = dev_ct(
    kHeapBrowserTextScreen, "heap_browser_text_screen", kCtAllButEax & ~kCtEdx, kCtEdx, kHeapBrowserTextScreenCases);
