// The heap list: statistics of the current heap, a column head and one row for the arena, every
// free gap and every block of the heap's chain, written to the graphics screen, the debug text
// screen or an open file; on a page it records the selected row's values for the browser.
#include <cstdint>

#include "game/dev/dev_heap.h"
#include "game/dev/dev_heap_print.h"
#include "game/dev/dev_heap_walk.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_util.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// The mask keeps the table index within 0 to 15.
uint32_t list_current_heap() { return guest_r32(kHbCurrentHeap) & 15; }
// Zero means the heap has no chain; the callers treat that as an empty list.
uint32_t list_first_record() { return guest_r32(kHeapTable + kHeapEntryBytes * list_current_heap() + kHeapHead); }
bool list_alt() { return guest_r8(kHbAltFormats) != 0; }
int32_t list_rows_per_page() { return guest_rs32(kHbRowsPerPage); }

uint32_t list_pixel(GuestCpuState& c, uint32_t colour, uint32_t return_address) {
  return call_args(c, kGfxRgbToPixel, return_address, {colour});
}

void list_show(GuestCpuState& c, uint32_t return_address) { call(c, kDevShowFrame, return_address); }

// Frame of hb_list_draw: the statistics, the row values hb_row_fetch delivers and the texts.
constexpr uint32_t kListTotal = 0, kListUsed = 4, kListFree = 8, kListLargest = 12;
// hb_row_fetch fills these seven words through the addresses it is given, and they are read back
// after each fetch.
constexpr uint32_t kListName = 16, kListData = 20, kListSpan = 24, kListSize = 28, kListFlags = 32,
                   kListSerial = 36, kListPrevEnd = 40;
constexpr uint32_t kListAddress = 48;   // 32 bytes
constexpr uint32_t kListFlagText = 80;  // 16 bytes
constexpr uint32_t kListLine1 = 96;     // 256 bytes each
constexpr uint32_t kListLine2 = 352;
constexpr uint32_t kListLine = 608;
// The row text starts at 608, so it has 864 + 256 - 608 = 512 bytes.
constexpr uint32_t kListFrameBytes = 864 + 256;  // room for a long formatted row

// hb_row_select through the dispatch table: 0 when the row is to be written.
uint32_t list_select(GuestCpuState& c, int32_t row, int32_t selected, uint32_t output, int32_t first,
                     uint32_t data, uint32_t size, uint32_t flags, uint32_t serial) {
  c.eax = static_cast<uint32_t>(row);
  c.ecx = static_cast<uint32_t>(selected);
  c.edx = output;
  c.ebx = static_cast<uint32_t>(first);
  // Pushed last to first, so that data becomes arg<0> and serial arg<3> in hb_row_select.
  push(c, serial);
  push(c, flags);
  push(c, size);
  push(c, data);
  call(c, kHbRowSelect, kHbListDraw);  // removes its four arguments
  return c.eax;
}

void list_address_text(GuestCpuState& c, uint32_t value, uint32_t buffer) {
  c.eax = value;
  c.edx = buffer;
  call(c, kHbAddressText, kHbListDraw);
}

void list_flag_text(GuestCpuState& c, uint32_t flags, uint32_t buffer) {
  c.eax = flags;
  c.edx = buffer;
  call(c, kHbFlagText, kHbListDraw);
}

// One line on the graphics screen at list row `screen_row` in the given colours.
void list_print_gfx(GuestCpuState& c, uint32_t line, int32_t screen_row, uint32_t fg, uint32_t bg) {
  // screen_row counts from the first row shown, not from the start of the list; the head's height
  // is added below. The colours must be set before the text is printed.
  call_args(c, kFontSetColours, kHbListDraw, {fg, bg});
  const uint32_t y = static_cast<uint32_t>(screen_row * static_cast<int32_t>(kHbGfxRowPixels) +
                                           static_cast<int32_t>(kHbGfxHeadPixels));
  call_args(c, kFontPrintAt, kHbListDraw, {line, 0, y});
  list_show(c, kHbListDraw);
}

void list_print_text(GuestCpuState& c, uint32_t line, int32_t screen_row) {
  // The head rows come first on the text screen, so list row 0 of the page lands on text row
  // kHbHeadRows.
  call_args(c, kDiagTextPrintfAt, kHbListDraw,
            {0, static_cast<uint32_t>(screen_row + static_cast<int32_t>(kHbHeadRows)), kHbTextFormat, line});
}

}  // namespace

// Adds up the spans of the blocks and the gaps between neighbours in one walk, under the walk
// lock. The first record is only the starting edge: neither its own span nor the space before it
// is counted. The four results go to the addresses passed in eax, edx, ebx and ecx, and the total
// is also returned in eax.
void hb_heap_stats(GuestCpuState& c) {
  KeepRegisters keep(c);
  // Read at once, because the calls below use the same registers.
  const uint32_t total_at = c.eax, used_at = c.edx, free_at = c.ebx, largest_at = c.ecx;
  uint32_t used = 0, gaps = 0, largest = 0;
  HbWalkLock lock = hb_walk_lock(c, kHbHeapStats);
  uint32_t previous = list_first_record();
  // A damaged first record is reported and the heap then counts as empty, so all four results are
  // 0.
  if (previous != 0 && !hb_walk_record_ok(previous)) {
    hb_walk_damaged(c, previous, kHbHeapStats);
    previous = 0;
  }
  if (previous != 0) {
    const uint32_t capacity = hb_walk_capacity();
    uint32_t steps = 1;
    for (uint32_t current = hb_walk_next(c, previous, kHbHeapStats); current != 0;
         current = hb_walk_next(c, current, kHbHeapStats)) {
      // The first record counts as step 1. A chain longer than the manager's capacity must loop
      // back on itself or be damaged, so the walk reports it and stops with the sums reached so
      // far.
      if (++steps > capacity) {
        hb_walk_damaged(c, current, kHbHeapStats);
        break;
      }
      // Sentinel records belong to the chain but hold no block, so their span is left out of the
      // used sum; the gap before them still counts.
      if ((guest_r32(current + kBlockFlags) & kMemFlagSentinel) == 0) used += guest_r32(current + kBlockSpan);
      // The gap runs from the end of the previous span to the start of this one: data 0x1000 with
      // span 0x200, followed by data 0x1500, leaves 0x300.
      const uint32_t gap = guest_r32(current + kBlockData) -
                           (guest_r32(previous + kBlockData) + guest_r32(previous + kBlockSpan));
      gaps += gap;
      if (gap > largest) largest = gap;
      previous = current;
      guest_loop_tick();
    }
  }
  hb_walk_unlock(c, lock, kHbHeapStats);
  guest_w32(total_at, gaps + used);
  guest_w32(used_at, used);
  guest_w32(free_at, gaps);
  guest_w32(largest_at, largest);
  ret_eax(c, gaps + used);
}

// Delivers one row per call and steps through the chain with kHbRowCursor. The number n does not
// seek: 0 resets the cursor and returns the arena row, and each later call moves one record on, so
// rows must be fetched in order from 0. The caller keeps the walk lock throughout, or the record
// under the cursor could vanish between calls.
void hb_row_fetch(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t n = static_cast<int32_t>(c.eax);
  const uint32_t name_at = c.edx, data_at = c.ebx, span_at = c.ecx;
  const uint32_t size_at = arg<0>(c), flags_at = arg<1>(c), serial_at = arg<2>(c), prev_at = arg<3>(c);
  // These are the values of the arena row. Name, flags and serial also serve for a fetch past the
  // end.
  uint32_t name = kHbArenaName, data = guest_r32(kMemArenaBase), span = 0, size = 0, flags = kHbFixedFlags,
           serial = 0, prev_end = data;
  if (n <= 0) {
    const uint32_t first = list_first_record();
    // Only heap 0 gets a size here, the distance from the arena base to its first record's data;
    // other heaps and an empty chain show 0.
    if (list_current_heap() == 0 && first != 0) size = guest_r32(first + kBlockData) - data;
    span = size;
    guest_w32(kHbRowCursor, 0);
  } else {
    const uint32_t cursor = guest_r32(kHbRowCursor);
    uint32_t record = 0;
    // A cursor of 0 means that the arena row was the last one fetched, so the walk begins at the
    // chain's head.
    if (cursor == 0) {
      record = list_first_record();
      if (record != 0 && !hb_walk_record_ok(record)) {
        hb_walk_damaged(c, record, kHbRowFetch);
        record = 0;
      }
    } else {
      record = hb_walk_next(c, cursor, kHbRowFetch);
    }
    if (record == 0) {
      // Past the chain's end: an empty fixed row, and the cursor says so.
      data = span = size = prev_end = 0;
      // Another fetch would begin again at the head, so hb_list_draw stops when it finds the
      // cursor at 0 on a row after the arena.
      guest_w32(kHbRowCursor, 0);
    } else {
      name = record + kBlockName;
      data = guest_r32(record + kBlockData);
      span = guest_r32(record + kBlockSpan);
      size = guest_r32(record + kBlockSize);
      flags = guest_r32(record + kBlockFlags);
      serial = guest_r32(record + kBlockSerial);
      // The first record reports its own start as the previous end, so no gap row is drawn before
      // it. Later ones give the end of the record before, and any difference from data is the gap.
      prev_end = n == 1 || cursor == 0 ? data : guest_r32(cursor + kBlockData) + guest_r32(cursor + kBlockSpan);
      guest_w32(kHbRowCursor, record);
    }
  }
  guest_w32(name_at, name);
  guest_w32(data_at, data);
  guest_w32(span_at, span);
  guest_w32(size_at, size);
  guest_w32(flags_at, flags);
  guest_w32(serial_at, serial);
  guest_w32(prev_at, prev_end);
  // Removes the 16 bytes of the four stack arguments.
  ret_eax(c, prev_end, 16);
}

// Returns 0 when the row is to be written and 1 when it lies off the page. For a row on the page
// it also sets the colours to draw with, and for the selected row it stores the values that
// browser_act works on.
void hb_row_select(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t row = static_cast<int32_t>(c.eax);
  const int32_t selected = static_cast<int32_t>(c.ecx);
  const uint32_t output = c.edx;
  const int32_t first = static_cast<int32_t>(c.ebx);
  const uint32_t data = arg<0>(c), size = arg<1>(c), flags = arg<2>(c), serial = arg<3>(c);
  // A file takes every row, and this early return leaves the stored selection values and the
  // colours as they were.
  if (output == kHbOutFile) {
    ret_eax(c, 0, 16);
    return;
  }
  // The head rows take part of the page, so the rows shown run from first up to, but not
  // including, first + rows per page - kHbHeadRows.
  if (row < first || row >= first + list_rows_per_page() - static_cast<int32_t>(kHbHeadRows)) {
    ret_eax(c, 1, 16);
    return;
  }
  if (row == selected) {
    // The background serves the graphics screen and the attribute the text screen; both are set
    // whichever is in use.
    guest_w32(kHbRowBackground, list_pixel(c, kHbWhite, kHbRowSelect));
    guest_w32(kHbSelectedData, data);
    guest_w32(kHbSelectedSize, size);
    guest_w32(kHbSelectedFlags, flags);
    guest_w32(kHbSelectedSerial, serial);
    guest_w32(kHbRowAttribute, 0x70);
  } else {
    guest_w32(kHbRowBackground, list_pixel(c, kHbBlack, kHbRowSelect));
    guest_w32(kHbRowAttribute, 7);
  }
  ret_eax(c, 0, 16);
}

// Writes seven letter columns, two digits and the closing zero, 10 bytes in all. A clear bit
// leaves a blank, so the columns line up from row to row. Flags 0x2123 give a blank, 'b', 'h',
// four blanks, then '3' from the low three bits and '1' from bits 8 to 10.
void hb_flag_text(GuestCpuState& c) {
  const uint32_t flags = c.eax;
  const uint32_t buffer = c.edx;
  struct Letter {
    uint32_t bit;
    char letter;
  };
  static constexpr Letter kLetters[] = {{0x4000, 'e'}, {0x2000, 'b'}, {0x20, 'h'}, {0x10, 'r'},
                                        {0x08, 'p'},   {0x40, 'a'},   {0x8000, 's'}};
  uint32_t at = buffer;
  for (const Letter& l : kLetters) guest_w8(at++, (flags & l.bit) ? l.letter : ' ');
  guest_w8(at++, static_cast<uint8_t>('0' + (flags & 7)));
  guest_w8(at++, static_cast<uint8_t>('0' + ((flags >> 8) & 7)));
  guest_w8(at, 0);
  ret(c);
}

// The value comes in eax and the buffer in edx. The buffer must hold the formatted text;
// hb_list_draw provides 32 bytes.
void hb_address_text(GuestCpuState& c) {
  KeepAllButEax keep(c);
  call_args(c, kRtSprintf, kHbAddressText, {c.edx, kHbAddressFormat, c.eax});
  ret(c);
}

void hb_pass_count(GuestCpuState& c) {
  KeepAllButEax keep(c);
  HbWalkLock lock = hb_walk_lock(c, kHbPassCount);
  const uint32_t records = hb_walk_count(c, list_current_heap(), kHbPassCount);
  hb_walk_unlock(c, lock, kHbPassCount);
  // One more than the records, for the arena row that hb_row_fetch gives for n = 0.
  ret_eax(c, records + 1);
}

// Takes the selected row in eax, the first row shown in edx, the number of passes in ebx and the
// output in ecx. Every pass is walked even if its row is off the page, since only the walk tells
// how many gap rows come before a given row. The number of the last row is returned in eax.
void hb_list_draw(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t selected = static_cast<int32_t>(c.eax);
  const int32_t first = static_cast<int32_t>(c.edx);
  int32_t count = static_cast<int32_t>(c.ebx);
  const uint32_t output = c.ecx;
  GuestFrame frame(c, kListFrameBytes);
  auto at = [&frame](uint32_t offset) { return frame.at(offset); };
  auto local = [&frame](uint32_t offset) { return guest_r32(frame.at(offset)); };

  // The chain cannot change while the list walks it; rows beyond its end are not fetched.
  HbWalkLock lock = hb_walk_lock(c, kHbListDraw);
  const int32_t passes = static_cast<int32_t>(hb_walk_count(c, list_current_heap(), kHbListDraw)) + 1;
  // The caller counted under a lock it has since released, so the chain may be shorter by now. A
  // smaller count is kept and ends the list early.
  if (count > passes) count = passes;

  // Statistics and head.
  c.eax = at(kListTotal);
  c.edx = at(kListUsed);
  c.ebx = at(kListFree);
  c.ecx = at(kListLargest);
  call(c, kHbHeapStats, kHbListDraw);
  const uint32_t low_water = guest_r32(kMemLowWater);
  const uint32_t total = local(kListTotal);
  call_args(c, kRtSprintf, kHbListDraw,
            {at(kListLine1), list_alt() ? kHbStats1Alt : kHbStats1, low_water, total, total - low_water,
             guest_r32(kHbMemShownWord1), guest_r32(kHbMemShownWord2)});
  call_args(c, kRtSprintf, kHbListDraw,
            {at(kListLine2), list_alt() ? kHbStats2Alt : kHbStats2, local(kListUsed), local(kListFree),
             local(kListLargest)});
  const uint32_t head = output == kHbOutGraphics ? kHbColumnHeadGfx : kHbColumnHeadText;
  const uint32_t width = guest_r32(kSysScreenWidth);
  // Used for file output only; hb_dump_write stores the open stream there before it calls.
  const uint32_t stream = guest_r32(kHbDumpStream);
  if (output == kHbOutGraphics) {
    const uint32_t black = list_pixel(c, kHbBlack, kHbListDraw);
    call_args(c, kFontSetColours, kHbListDraw, {list_pixel(c, kHbPaleYellow, kHbListDraw), black});
    const uint32_t texts[3] = {at(kListLine1), at(kListLine2), head};
    const uint32_t text_y[3] = {0, 9, 18};
    const uint32_t band_y[3] = {8, 17, 26};
    // The bands blacken the strips after the three texts, y 8, y 17 and y 26 to 27, so nothing of
    // an earlier picture remains between the lines.
    const uint32_t band_h[3] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
      call_args(c, kFontPrintAt, kHbListDraw, {texts[i], 0, text_y[i]});
      list_show(c, kHbListDraw);
      call_args(c, kRasterFillRect, kHbListDraw, {0, band_y[i], width, band_h[i], black});
    }
  } else if (output == kHbOutText) {
    const uint32_t texts[4] = {at(kListLine1), at(kListLine2), head, kHbBlankRow};
    for (uint32_t row = 0; row < 4; ++row) call_args(c, kDiagTextPrintfAt, kHbListDraw, {0, row, kHbTextFormat, texts[row]});
  } else {
    hb_fprintf(c, kHbListDraw, {stream, kHbLineFormat, at(kListLine1)});
    hb_fprintf(c, kHbListDraw, {stream, kHbLineFormat, at(kListLine2)});
    hb_fprintf(c, kHbListDraw, {stream, kHbHeadFileFormat, head});
  }

  // Rows.
  int32_t d = 0;
  // n counts fetches and d counts list rows, gaps included; selection and scrolling go by d. Three
  // records with one gap take four passes, n 0 to 3, and five rows, d 0 to 4.
  for (int32_t n = 0; n < count; ++n) {
    c.eax = static_cast<uint32_t>(n);
    c.edx = at(kListName);
    c.ebx = at(kListData);
    c.ecx = at(kListSpan);
    // Pushed in reverse, so the size address becomes arg<0>; hb_row_fetch removes all four.
    push(c, at(kListPrevEnd));
    push(c, at(kListSerial));
    push(c, at(kListFlags));
    push(c, at(kListSize));
    call(c, kHbRowFetch, kHbListDraw);
    const uint32_t cursor = guest_r32(kHbRowCursor);
    // The arena row has a cursor of 0 as well, so row 0 is left out of the test.
    if (n > 0 && cursor == 0) break;  // the chain ended early (damage already reported)
    const uint32_t name = local(kListName), data = local(kListData), size = local(kListSize);
    const uint32_t flags = local(kListFlags), serial = local(kListSerial), prev_end = local(kListPrevEnd);

    // The gap gets a row of its own ahead of the block that follows it. If the last span ended at
    // 0x1200 and this data starts at 0x1500, the row shows 0x300 bytes.
    if (data != prev_end) {
      const uint32_t gap = data - prev_end;
      // The gap's start and size are passed as data and size, so on a selected gap the browser's
      // hex editor opens on the free bytes.
      if (list_select(c, d, selected, output, first, prev_end, gap, kHbGapFlags, 0) == 0) {
        list_address_text(c, prev_end, at(kListAddress));
        list_flag_text(c, flags, at(kListFlagText));
        const uint32_t format = output == kHbOutGraphics ? (list_alt() ? kHbGapGfxAlt : kHbGapGfx)
                                                         : (list_alt() ? kHbGapTextAlt : kHbGapText);
        call_args(c, kRtSprintf, kHbListDraw, {at(kListLine), format, gap, at(kListAddress), at(kListFlagText)});
        if (output == kHbOutGraphics) {
          // Gap rows are red behind the text, so the selection shows in the letters; on block rows
          // it shows in the background.
          list_print_gfx(c, at(kListLine), d - first, guest_r32(kHbRowBackground), list_pixel(c, kHbRed, kHbListDraw));
        } else if (output == kHbOutText) {
          call_args(c, kDiagTextSetColour, kHbListDraw, {guest_r32(kHbRowAttribute)});
          list_print_text(c, at(kListLine), d - first);
        } else {
          hb_fprintf(c, kHbListDraw, {stream, kHbLineFormat, at(kListLine)});
        }
      }
      // Counted even when the row was off the page, or the numbers of all later rows would shift.
      ++d;
    }

    if (list_select(c, d, selected, output, first, data, size, flags, serial) == 0) {
      if (d == selected) {
        // hb_row_select is not given the record, so it is stored here. On the arena row the cursor
        // is 0 and so is the record.
        guest_w32(kHbSelectedRecord, cursor);
        guest_w32(kHbSelectedName, cursor + kBlockName);
      }
      list_address_text(c, data, at(kListAddress));
      list_flag_text(c, flags, at(kListFlagText));
      const bool fixed = (flags & kMemFlagSentinel) != 0;
      // Reads the whole block, so it is done only for rows that are written, and not for sentinel
      // rows or null data.
      const uint32_t crc = data != 0 && !fixed ? call_args(c, kCrc16, kHbListDraw, {data, size}) : 0;
      // The arena row has no record to check and counts as intact. A failed check is shown as
      // damage only on rows without the sentinel flag.
      const uint32_t intact = cursor != 0 ? call_args(c, kMemCheckGuard, kHbListDraw, {cursor}) : 1;
      const uint32_t guard = intact == 0 && !fixed ? kHbGuardDamaged : kHbGuardIntact;
      if (output == kHbOutGraphics) {
        call_args(c, kRtSprintf, kHbListDraw,
                  {at(kListLine), list_alt() ? kHbBlockGfxAlt : kHbBlockGfx, name, size, at(kListAddress),
                   at(kListFlagText), crc, guard});
        list_print_gfx(c, at(kListLine), d - first, list_pixel(c, kHbCyan, kHbListDraw), guest_r32(kHbRowBackground));
      } else {
        // Text and file rows also carry the pass number and the raw flags word, which the graphics
        // row leaves out; the argument order must match the format strings.
        call_args(c, kRtSprintf, kHbListDraw,
                  {at(kListLine), list_alt() ? kHbBlockTextAlt : kHbBlockText, static_cast<uint32_t>(n), name, size,
                   at(kListAddress), at(kListFlagText), flags, crc, guard});
        if (output == kHbOutText) {
          call_args(c, kDiagTextSetColour, kHbListDraw, {guest_r32(kHbRowAttribute)});
          list_print_text(c, at(kListLine), d - first);
          // Puts the plain attribute back, so the selected row's colours do not carry over into
          // later text.
          call_args(c, kDiagTextSetColour, kHbListDraw, {7});
        } else {
          hb_fprintf(c, kHbListDraw, {stream, kHbLineFormat, at(kListLine)});
        }
      }
    }
    ++d;
    guest_loop_tick();
  }
  // The early break also comes through here, so the lock is released on both ways out of the loop.
  hb_walk_unlock(c, lock, kHbListDraw);

  // Tail: clear below the last row.
  const int32_t rows = list_rows_per_page();
  const int32_t page_rows = rows - static_cast<int32_t>(kHbHeadRows);
  if (output == kHbOutGraphics) {
    // If the list ends on this page, the rows drawn are d - first, for example 15 - 10 = 5;
    // otherwise the page is full.
    const int32_t shown = d < first + page_rows ? d - first : page_rows;
    const uint32_t top = static_cast<uint32_t>(shown * static_cast<int32_t>(kHbGfxRowPixels) +
                                               static_cast<int32_t>(kHbGfxHeadPixels));
    // The clip confines the fill to the area below the last row. It must be reset afterwards, or
    // later drawing would stay inside that strip.
    call_args(c, kGfxSetClip, kHbListDraw, {0, width, top, guest_r32(kHbTargetHeight)});
    call_args(c, kRasterFillClipRect, kHbListDraw, {list_pixel(c, kHbBlack, kHbListDraw)});
    list_show(c, kHbListDraw);
    call(c, kGfxResetClip, kHbListDraw);
  } else if (output == kHbOutText) {
    call_args(c, kDiagTextSetColour, kHbListDraw, {7});
    if (d < first + page_rows - 1) {
      for (int32_t row = d - first + static_cast<int32_t>(kHbHeadRows); row <= rows - 2; ++row) {
        call_args(c, kDiagTextPrintfAt, kHbListDraw, {0, static_cast<uint32_t>(row), kHbTextFormat, kHbBlankRow});
        guest_loop_tick();
      }
    }
  }
  // d is one past the last row, so this is the last row's number; browser_run keeps it as the
  // limit for the selection.
  c.eax = static_cast<uint32_t>(d - 1);
  ret(c);
}
