#pragma once
// Fixture of the heap browser's tests: the real memory manager, C run-time, CRC and debug text
// screen over the emulated file calls; the heap pages at their addresses; the graphics and text
// routines the pages draw with recorded in call order (answering as on a 32-bit screen); the other
// developer pages faked as their routines answer; stand-in texts and formats of the image; and a
// reference lister, written from the list's rules, that builds the expected lines with the host's
// C library.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/dev/dev_heap.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/dev_contracts.h"
#include "tests/kit/contracts/font_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/gfx_state_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/file_calls_fixture.h"

namespace devheap {

constexpr uint32_t kMutexHandle = 0x5678;
constexpr uint32_t kTextMutexHandle = 0x5679;
constexpr uint32_t kArena = 0x2000000;  // record pool at the arena's base, heap 0 right after it
constexpr uint32_t kPoolRecords = 128;
constexpr uint32_t kHeap0Start = kArena + kBlockRecordBytes * kPoolRecords;
constexpr uint32_t kHeap0Bytes = 0x4000;
constexpr uint32_t kHeap3Start = 0x2200000;
constexpr uint32_t kHeap3Bytes = 0x1000;
constexpr uint32_t kCrcTable = 0x4F39B0;
constexpr uint32_t kTextCells = 0x2300000;
constexpr uint32_t kScratch = 0x3000000;
constexpr uint32_t kTitle = 0x4B5F00;
constexpr uint32_t kScreenW = 640;
constexpr uint32_t kScreenH = 480;

// What the fatal report was called with.
struct DevFatal {
  uint32_t message;
  uint32_t value;
};

// One recorded drawing call.
struct Draw {
  std::string what;           // "print", "fill", "outline", "line", "clipfill", "clip", "resetclip", ...
  std::string text;           // printed text
  std::vector<uint32_t> v;    // coordinates and pixel values as passed
  uint32_t fg = 0, bg = 0;    // text colours in force
  int locked = 0;             // heap mutex depth at the call
};

// A row of the list as the reference lister sees it.
struct RefRow {
  bool gap;
  uint32_t pass;    // record index n (0 for the arena)
  uint32_t record;  // 0 for the arena and gaps
  std::string name;
  uint32_t data, size, flags, serial;
  uint32_t shown_flags;  // flags of the flag text: a gap shows the following block's
};

// The rows' pixel values on the recorded 32-bit screen: the colour word itself, its top byte
// included, as gfx_rgb_to_pixel answers at 32 bits.
inline uint32_t pixel_of(uint32_t colour) { return colour; }

class DevHeapTest : public FileCallsFixture {
 protected:
  void SetUp() override {
    FileCallsFixture::SetUp();
    crt_io_reset();
    install_routines(sys_mem_routines, sys_mem_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(sys_diag_routines, sys_diag_routine_count);
    install_routines(dev_heap_routines, dev_heap_routine_count);
    fake_neighbours();
    write_image_texts();
    write_crc_table();
    make_heaps();
    // The debug text screen: level 2 (written), blank cells in grey on black.
    guest_w32(kDebugTextCells, kTextCells);
    guest_w32(kDebugTextLevel, 2);
    guest_w8(kDebugTextAttribute, 7);
    clear_text_screen();
    guest_w32(kTickRate, 18);
    guest_w32(kSysScreenWidth, kScreenW);
    guest_w32(kHbTargetHeight, kScreenH);
    guest_w32(kScreenInfo, 7);
    guest_w32(kHbDumpTitle, kTitle);
    guest_w32(kHbMemShownWord1, 111);
    guest_w32(kHbMemShownWord2, 222);
  }
  void TearDown() override {
    crt_stream_close_all(*guest_running);
    FileCallsFixture::TearDown();
  }

  static void clear_text_screen() {
    for (uint32_t i = 0; i < kDebugTextAreaBytes; i += 2) {
      guest_w8(kTextCells + i, ' ');
      guest_w8(kTextCells + i + 1, 7);
    }
  }

  // ---- The neighbours ----
  void fake_neighbours() {
    FakeRoutine& fatal = contract_fake(kDiagFatalContract);
    contract_answer(fatal, kDiagFatalContract, [](GuestCpuState& c) { throw DevFatal{arg<0>(c), arg<1>(c)}; });
    contract_fake_eax(kThreadCreateMutexContract, kTextMutexHandle);
    lock_ = &contract_fake(kThreadLockMutexContract, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kMutexHandle);
      ++heap_lock_depth;
      ++heap_locks;
      c.eax = 1;
    });
    contract_fake_eax(kThreadLockMutexTicksContract, 1);  // the debug text screen's mutex, always free
    listed_fake(kThreadUnlockMutex, [this](GuestCpuState& c) {
      if (arg<0>(c) == kMutexHandle) {
        EXPECT_GT(heap_lock_depth, 0) << "heap mutex released but not held";
        --heap_lock_depth;
      }
      c.eax = 1;
    });

    // Drawing: a 32-bit screen; every call recorded with the colours in force.
    listed_fake(kGfxRgbToPixel, [](GuestCpuState& c) { c.eax = pixel_of(arg<0>(c)); });
    contract_fake(kFontSetColoursContract, [this](GuestCpuState& c) {
      fg_ = arg<0>(c);
      bg_ = arg<1>(c);
    });
    contract_fake(kFontPrintAtContract, [this](GuestCpuState& c) {
      draws.push_back({"print", crt_guest_text(arg<0>(c)), {arg<1>(c), arg<2>(c)}, fg_, bg_, heap_lock_depth});
    });
    contract_fake(kFontPrintfAtContract, [this](GuestCpuState& c) {
      CrtFormatSink sink;
      crt_format(sink, arg<2>(c), c.esp + 16);
      draws.push_back({"print", sink.text, {arg<0>(c), arg<1>(c)}, fg_, bg_});
    });
    // Each answers as its routine does; what the stand-ins call in turn (the clip fill's
    // rectangle, the clip reset's clip) is not listed among the pages' own calls.
    record(kRasterFillRect, "fill", 5, raster_fill_rect_answer);
    record(kRasterDrawRectOutline, "outline", 5);
    record(kRasterDrawLine, "line", 5, raster_draw_line_drawn_answer);
    record(kRasterFillClipRect, "clipfill", 1, raster_fill_clip_rect_answer);
    record(kGfxSetClip, "clip", 4);
    record(kGfxResetClip, "resetclip", 0, gfx_reset_clip_answer);
    record(kGfxSaveContext, "save", 1, gfx_save_context_answer);
    // The saved area's bitmap locks again: gfx_begin makes it the drawing context and answers 1.
    record(kGfxRestoreContext, "restore", 1, [](GuestCpuState& c) {
      for (uint32_t i = 0; i < kBmpHeaderBytes; ++i) guest_w8(kDrawContext + i, guest_r8(arg<0>(c) + i));
      gfx_restore_context_answer(c, 1);
    });
    record(kGfxEnd, "end", 0, gfx_end_answer);
    record(kGfxBeginScreen, "begin", 0);
    record(kFontSaveState, "fontsave", 1, font_save_state_answer);
    record(kFontRestoreState, "fontrestore", 1, font_restore_state_answer);
    // The image's default font, set as font_set does; its glyph drawer chosen by the library's own
    // font_prepare (the blend table was made at start-up).
    font_set_write_font(kSysDefaultFont);
    guest_w32(kTextState + kTsBlendTable, 0x4F00000);
    dispatch_table_set(kFontPrepare, font_prepare);
    record(kFontSet, "font", 1, font_set_answer);
    record(kKeyFlush, "flush", 0, key_flush_answer);
    // The frame step keeps every register but eax and has no result.
    show_ = &contract_fake(kDevShowFrameContract, [this](GuestCpuState&) { draws.push_back({"show", "", {}, fg_, bg_}); });

    keys_ = &contract_fake(kKeyGetAfterHotkeysContract, [this](GuestCpuState& c) {
      if (key_script.empty()) {
        ADD_FAILURE() << "key script ran out";
        c.eax = 27;
        return;
      }
      c.eax = key_script.front();
      key_script.pop_front();
      if (on_key) on_key(c.eax);
    });

    // The other developer pages: no result they answer that the browser reads. Their own key
    // reads are left out of the stand-ins (their contracts cover the pages that end at once): the
    // tests give them no keys.
    hex_ = &contract_fake(kHbHexEditorContract);
    shape_ = &contract_fake(kDevShapePageContract);
    palette_ = &contract_fake(kDevPalettePageContract);
    bitmap_ = &contract_fake(kDevBitmapPageContract, [](GuestCpuState& c) { c.eax = 0; });  // no drawable image
    // The help pages read their key from the script.
    help_ = &contract_fake(kDevHelpPagesContract, dev_help_pages_answer);
    // The notice saves the screen area under it in a bitmap, here a block of the memory manager,
    // and frees it.
    notice_ = &contract_fake(kDevNoticeBarContract, [this](GuestCpuState& c) {
      notices.push_back(crt_guest_text(arg<0>(c)));
      dev_notice_bar_answer(c);
    });
    notice_->stack_words = 2;
    contract_fake(kBmpCreateDepthContract, [this](GuestCpuState& c) {
      c.eax = call_args(c, kMemAlloc, kBmpCreateDepth, {kNoticeBlockName, notice_bytes, 0});
    });
    listed_fake(kBmpDestroy, [](GuestCpuState& c) { call_args(c, kMemFree, kBmpDestroy, {arg<0>(c)}); });
    // The numbered name: the first number with no such file in either folder.
    contract_fake(kDevFreeFileNameContract, [this](GuestCpuState& c) {
      dev_free_file_name_answer(c, [this](const std::string& name) { return guest_file_exists(name); });
    });
  }

  // The guest file system is blind to case; files it makes are lower case on the host.
  static std::string lower(std::string s) {
    for (char& ch : s) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    return s;
  }
  bool guest_file_exists(const std::string& name) const {
    return user_file_exists(name) || user_file_exists(lower(name)) || game_file_exists(name) ||
           game_file_exists(lower(name));
  }
  std::string read_guest_file(const std::string& name) const {
    return read_user_file(user_file_exists(name) ? name : lower(name));
  }

  void record(uint32_t address, const char* what, uint32_t words, std::function<void(GuestCpuState&)> answer = nullptr) {
    listed_fake(address, [this, what, words, answer](GuestCpuState& c) {
      if (nested_ == 0) {
        Draw d{what, "", {}, fg_, bg_};
        for (uint32_t i = 0; i < words; ++i) d.v.push_back(guest_r32(c.esp + 4 + 4 * i));
        draws.push_back(d);
      }
      ++nested_;
      if (answer) answer(c);
      --nested_;
    });
  }
  int nested_ = 0;  // calls a stand-in makes while it answers

  // ---- The image's texts and formats (stand-ins) ----
  static constexpr uint32_t kNoticeBlockName = 0x4B5F40;
  void write_image_texts() {
    const struct {
      uint32_t at;
      const char* text;
    } texts[] = {
        {kMemHeapName, "main"},
        {kMemHeadNameFormat, "H:%s"},
        {kMemTailNameFormat, "T:%s"},
        {kMemGapName, "gap"},
        {kMemDefaultName, "noname"},
        {kHbArenaName, "arena"},
        {kHbStats1Alt, "LW %d T %d D %d W %d %d"},
        {kHbStats1, "low %u total %u diff %u w %u %u"},
        {kHbStats2Alt, "U %d F %d L %d"},
        {kHbStats2, "used %u free %u largest %u"},
        {kHbColumnHeadGfx, "NAME         SIZE     ADDRESS  FLAGS    CRC"},
        {kHbColumnHeadText, "N  NAME         SIZE     ADDRESS  FLAGS FW"},
        {kHbBlankRow, "                                                                               "},
        {kHbTextFormat, "%s"},
        {kHbLineFormat, "%s\n"},
        {kHbHeadFileFormat, "[%s]\n"},
        {kHbAddressFormat, "%8x"},
        {kHbGapGfxAlt, "  gap %d @%s %s"},
        {kHbGapGfx, "  free %u at %s %s"},
        {kHbGapTextAlt, "  GAP %d @%s %s"},
        {kHbGapText, "    free %u at %s %s"},
        {kHbBlockGfxAlt, "%-.12s|%d|%s|%s|%x|%s"},
        {kHbBlockGfx, "%-12.12s %6u %s %s %04x %s"},
        {kHbBlockTextAlt, "%d:%.12s:%d:%s:%s:%x:%x:%s"},
        {kHbBlockText, "%3u %-12.12s %6u %s %s %04x %04x %s"},
        {kHbGuardIntact, "ok"},
        {kHbGuardDamaged, "BAD"},
        {kHbPanelFlagsFormat, "flags %04x"},
        {kHbPanelMarksFormat, "bits %x"},
        {kHbPanelMark, "*"},
        {kHbPanelFixed, "FIXED"},
        {kHbPanelNotifyRed, "NOTE"},
        {kHbPanelTopSet, "top"},
        {kHbPanelTopClear, "bottom"},
        {kHbPanelAlways, "always"},
        {kHbPanelMovableSet, "movable"},
        {kHbPanelMovableClear, "fixed place"},
        {kHbPanelGuarded, "guarded"},
        {kHbPanelNotify, "notify"},
        {kHbPanelAligned, "aligned"},
        {kHbPanelLevelFormat, "level %d"},
        {kHbPanelSerialFormat, "serial %u"},
        {kHbPanelCached, "cached"},
        {kHbDumpPattern, "HEAPDU??.TXT"},
        {kHbDumpMode, "w"},
        {kHbDumpOpenFailed, "cannot open"},
        {kHbDumpNameFormat, "file %s\n"},
        {kHbDumpHead3Format, "<%s>\n"},
        {kHbDumpHead4Format, "{%s}\n"},
        {kHbDumpSetFormat, "set %s\n"},
        {kHbDumpSetAlt, "alt"},
        {kHbDumpSet, "std"},
        {kTitle, "heap dump title"},
        {kNoticeBlockName, "notice"},
        {kMemMsgNoBlock, "no block at %x"},
    };
    for (const auto& t : texts) guest_string_write(t.at, t.text);
  }

  // The image's CRC table: the reflected table of polynomial 0x8408.
  static void write_crc_table() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i;
      for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
      guest_w32(kCrcTable + 4 * i, v);
    }
  }
  // The same CRC computed bit by bit, without the table.
  static uint32_t crc_bitwise(uint32_t address, uint32_t count) {
    uint32_t crc = 0xFBEA;
    for (uint32_t i = 0; i < count; ++i) {
      crc ^= guest_r8(address + i);
      for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    }
    return crc;
  }

  // Heap 0 after the record pool, as the manager's start-up lays it out; heap 3 unguarded apart.
  void make_heaps() {
    guest_w32(kMemArenaBase, kArena);
    guest_w32(kMemArenaEnd, kHeap0Start + kHeap0Bytes);
    guest_w32(kMemHeapMutex, kMutexHandle);
    guest_w32(kMemHeapMutexPtr, kMemHeapMutex);
    guest_w32(kMemLowWater, 0x7FFFFFFF);
    call_routine(kMemInitRecordPool, {kArena, kPoolRecords});
    call_routine(kHeapCreate, {kMemHeapName, 0, kHeap0Start, kHeap0Start + kHeap0Bytes, 16, 16, 0, 1});
    call_routine(kHeapCreate, {kMemHeapName, 0x300, kHeap3Start, kHeap3Start + kHeap3Bytes, 16, 16, 0, 0});
    guest_w32(kMemCurrentHeap, kHeapTable);
  }

  uint32_t text(const std::string& s) {
    const uint32_t a = kScratch + text_used_;
    guest_string_write(a, s.c_str());
    text_used_ += static_cast<uint32_t>(s.size()) + 1;
    return a;
  }
  // A block of heap `heap` through the real allocator; its data filled with a pattern.
  uint32_t block(const std::string& name, uint32_t size, uint32_t heap = 0, uint32_t flags = 0) {
    const uint32_t r = call_routine(kMemTryAllocHandle, {text(name), size, flags | (heap << 8)});
    EXPECT_NE(r, 0u) << name;
    const uint32_t data = guest_r32(r + kBlockData);
    for (uint32_t i = 0; i < size; ++i) guest_w8(data + i, static_cast<uint8_t>(i * 7 + size + heap));
    return r;
  }
  void free_block(uint32_t record) { call_routine(kMemFreeHandle, {record}); }

  // ---- The reference lister ----
  static uint32_t head_of(uint32_t heap) { return guest_r32(kHeapTable + kHeapEntryBytes * heap); }
  static std::string name12(uint32_t address) {
    char b[13] = {};
    guest_read(address, b, 12);
    return b;
  }

  static std::vector<RefRow> ref_rows(uint32_t heap) {
    std::vector<RefRow> rows;
    const uint32_t first = head_of(heap);
    const uint32_t base = guest_r32(kMemArenaBase);
    rows.push_back({false, 0, 0, "arena", base, heap == 0 ? guest_r32(first) - base : 0, 0x8000, 0, 0x8000});
    uint32_t prev = 0, n = 1;
    for (uint32_t r = first; r != 0; r = guest_r32(r + kBlockNext), ++n) {
      const uint32_t data = guest_r32(r + kBlockData);
      if (prev != 0) {
        const uint32_t end = guest_r32(prev + kBlockData) + guest_r32(prev + kBlockSpan);
        if (data != end) rows.push_back({true, n, 0, "", end, data - end, 0xA000, 0, guest_r32(r + kBlockFlags)});
      }
      rows.push_back({false, n, r, name12(r + kBlockName), data, guest_r32(r + kBlockSize),
                      guest_r32(r + kBlockFlags), guest_r32(r + kBlockSerial), guest_r32(r + kBlockFlags)});
      prev = r;
    }
    return rows;
  }
  static uint32_t ref_passes(uint32_t heap) {
    uint32_t n = 0;
    for (uint32_t r = head_of(heap); r != 0; r = guest_r32(r + kBlockNext)) ++n;
    return n + 1;
  }
  struct RefStats {
    uint32_t total, used, free, largest;
  };
  static RefStats ref_stats(uint32_t heap) {
    RefStats s{0, 0, 0, 0};
    uint32_t prev = head_of(heap);
    for (uint32_t r = guest_r32(prev + kBlockNext); r != 0; prev = r, r = guest_r32(r + kBlockNext)) {
      if ((guest_r32(r + kBlockFlags) & 0x8000) == 0) s.used += guest_r32(r + kBlockSpan);
      const uint32_t gap = guest_r32(r + kBlockData) - guest_r32(prev + kBlockData) - guest_r32(prev + kBlockSpan);
      s.free += gap;
      if (gap > s.largest) s.largest = gap;
    }
    s.total = s.free + s.used;
    return s;
  }
  static std::string ref_flag_text(uint32_t f) {
    std::string s;
    s += (f & 0x4000) ? 'e' : ' ';
    s += (f & 0x2000) ? 'b' : ' ';
    s += (f & 0x20) ? 'h' : ' ';
    s += (f & 0x10) ? 'r' : ' ';
    s += (f & 0x08) ? 'p' : ' ';
    s += (f & 0x40) ? 'a' : ' ';
    s += (f & 0x8000) ? 's' : ' ';
    s += static_cast<char>('0' + (f & 7));
    s += static_cast<char>('0' + ((f >> 8) & 7));
    return s;
  }
  static std::string ref_crc_text(const RefRow& r) {
    char b[16];
    std::snprintf(b, sizeof b, "%04x", r.data != 0 && !(r.flags & 0x8000) ? crc_bitwise(r.data, r.size) : 0);
    return b;
  }
  static const char* ref_guard(const RefRow& r) {
    if (r.record == 0 || (r.flags & 0x8000) || !(r.flags & 0x4000)) return "ok";
    char tag[4];
    guest_read(r.data + r.size, tag, 4);
    return std::memcmp(tag, "BEND", 4) == 0 ? "ok" : "BAD";
  }
  static std::string ref_address(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%8x", v);
    return b;
  }
  // A row's line in the standard formats, graphics or text form.
  static std::string ref_line(const RefRow& r, bool graphics) {
    char b[256];
    if (r.gap) {
      std::snprintf(b, sizeof b, graphics ? "  free %u at %s %s" : "    free %u at %s %s", r.size,
                    ref_address(r.data).c_str(), ref_flag_text(r.shown_flags).c_str());
    } else if (graphics) {
      std::snprintf(b, sizeof b, "%-12.12s %6u %s %s %s %s", r.name.c_str(), r.size, ref_address(r.data).c_str(),
                    ref_flag_text(r.flags).c_str(), ref_crc_text(r).c_str(), ref_guard(r));
    } else {
      std::snprintf(b, sizeof b, "%3u %-12.12s %6u %s %s %04x %s %s", r.pass, r.name.c_str(), r.size,
                    ref_address(r.data).c_str(), ref_flag_text(r.flags).c_str(), r.flags, ref_crc_text(r).c_str(),
                    ref_guard(r));
    }
    return b;
  }
  static std::string ref_stats_lines(uint32_t heap, std::string* second) {
    const RefStats s = ref_stats(heap);
    const uint32_t low = guest_r32(kMemLowWater);
    char a[128], b[128];
    std::snprintf(a, sizeof a, "low %u total %u diff %u w %u %u", low, s.total, s.total - low, 111u, 222u);
    std::snprintf(b, sizeof b, "used %u free %u largest %u", s.used, s.free, s.largest);
    *second = b;
    return a;
  }

  // Calls hb_list_draw with its registers.
  uint32_t list_draw(int32_t selected, int32_t first, uint32_t passes, uint32_t output) {
    cpu.eax = static_cast<uint32_t>(selected);
    cpu.edx = static_cast<uint32_t>(first);
    cpu.ebx = passes;
    cpu.ecx = output;
    cpu.esi = 0x5151;
    cpu.edi = 0xD1D1;
    cpu.ebp = 0xB9B9;
    const uint32_t last = call_routine(kHbListDraw);
    EXPECT_EQ(cpu.ebx, passes) << "ebx kept";
    EXPECT_EQ(cpu.esi, 0x5151u);
    EXPECT_EQ(cpu.edi, 0xD1D1u);
    EXPECT_EQ(cpu.ebp, 0xB9B9u);
    return last;
  }

  // The debug text screen's row as text, and the attribute of its first cell.
  static std::string text_row(uint32_t row) {
    std::string s;
    for (uint32_t col = 0; col < kDebugTextColumns; ++col) s += static_cast<char>(guest_r8(kTextCells + row * 160 + 2 * col));
    return s;
  }
  static uint32_t text_attr(uint32_t row) { return guest_r8(kTextCells + row * 160 + 1); }
  static std::string padded(const std::string& s) { return (s + std::string(80, ' ')).substr(0, 80); }

  std::vector<Draw> prints() const {
    std::vector<Draw> out;
    for (const Draw& d : draws) {
      if (d.what == "print") out.push_back(d);
    }
    return out;
  }

  std::vector<Draw> draws;
  std::deque<uint32_t> key_script;
  std::function<void(uint32_t)> on_key;
  std::vector<std::string> notices;
  uint32_t notice_bytes = 0x800;
  int heap_lock_depth = 0;
  int heap_locks = 0;
  FakeRoutine* lock_ = nullptr;
  FakeRoutine* show_ = nullptr;
  FakeRoutine* keys_ = nullptr;
  FakeRoutine* hex_ = nullptr;
  FakeRoutine* shape_ = nullptr;
  FakeRoutine* palette_ = nullptr;
  FakeRoutine* bitmap_ = nullptr;
  FakeRoutine* help_ = nullptr;
  FakeRoutine* notice_ = nullptr;

 private:
  uint32_t fg_ = 0, bg_ = 0;
  uint32_t text_used_ = 0;
};

}  // namespace devheap
