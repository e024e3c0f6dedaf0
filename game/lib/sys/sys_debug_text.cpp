/*
 * Prints formatted text into a character-cell screen held in guest memory. A printer takes the
 * screen mutex, may place the cursor, formats into a guest stack buffer and hands that text in eax
 * to the writer, which acts on control codes, stores cells and asks for a scroll once the cursor
 * has run past the last row. Cursor, attribute and top row persist between calls. The writer and
 * the scroll take no lock for their own work and rely on the one the printer holds.
 */
#include "game/lib/sys/sys_debug_text.h"

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_diag_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint8_t kBackspace = 8, kTab = 9, kLineFeed = 10, kVerticalTab = 11, kFormFeed = 12;
constexpr uint32_t kFirstShown = 32;

// The level is compared as signed, so a negative one counts as off, like 0 and 1.
bool output_on() { return guest_rs32(kDebugTextLevel) > 1; }

// Creates the screen's mutex when there is none and waits for it as many ticks as the tick rate
// (one second); true when it was obtained.
bool screen_lock(GuestCpuState& c, uint32_t return_address) {
  // A creation that returns 0 leaves the word at 0, so the next call tries again.
  if (guest_r32(kDebugTextMutex) == 0) {
    call(c, kThreadCreateMutex, return_address);
    guest_w32(kDebugTextMutex, c.eax);
  }
  return call_args(c, kThreadLockMutexTicks, return_address,
                   {guest_r32(kDebugTextMutex), guest_r32(kTickRate)}) != 0;
}

void screen_unlock(GuestCpuState& c, uint32_t return_address) {
  call_args(c, kThreadUnlockMutex, return_address, {guest_r32(kDebugTextMutex)});
}

// Cursor 340 is row 2, column 10: 340 - 340 % 160 = 320.
uint32_t row_start(uint32_t cursor) { return cursor - cursor % kDebugTextRowBytes; }
uint32_t top_row_start() { return kDebugTextRowBytes * guest_r8(kDebugTextTopRow); }

// The two printers: the first `position_args` stack words are column and row, then the format and
// its values. A dropped wait drops the line.
void print_line(GuestCpuState& c, uint32_t entry, uint32_t position_args) {
  KeepRegisters keep(c);
  if (output_on()) {
    // For the printer without a position these two words are the format and its first value; the
    // test of position_args below keeps them from being used as a position.
    const uint32_t column = arg<0>(c);
    const uint32_t row = arg<1>(c);
    const uint32_t format = guest_r32(c.esp + 4 + 4 * position_args);
    const uint32_t values = c.esp + 8 + 4 * position_args;
    if (screen_lock(c, entry)) {
      // An off-screen position is ignored and the text continues at the old cursor. Column 10, row
      // 2 gives 2 * (2 * 80 + 10) = 340.
      if (position_args != 0 && column < kDebugTextColumns && row < kDebugTextRows)
        guest_w32(kDebugTextCursor, 2 * (row * kDebugTextColumns + column));
      {
        GuestFrame frame(c, kDebugTextLineBytes);
        sys_diag_vformat(frame.at(0), kDebugTextLineBytes, format, values);
        c.eax = frame.at(0);
        call(c, kDiagTextWrite, entry);
      }
      screen_unlock(c, entry);
    }
  }
  ret(c);
}
}  // namespace

void diag_text_printf(GuestCpuState& c) { print_line(c, kDiagTextPrintf, 0); }

void diag_text_printf_at(GuestCpuState& c) { print_line(c, kDiagTextPrintfAt, 2); }

void diag_text_write(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t text = c.eax;
  if (output_on()) {
    uint32_t previous = 0;
    for (uint32_t at = text;; ++at) {
      const uint32_t ch = guest_r8(at);
      if (ch == 0) break;
      // The byte after the escape is the attribute whatever its value, and previous is reset so
      // that attribute 14 does not start another escape. The pending state is local, so an escape
      // ending one text does not reach into the next.
      if (previous == kDebugTextColourEscape) {
        guest_w8(kDebugTextAttribute, ch);
        previous = 0;
      } else {
        previous = ch;
        if (ch >= kFirstShown) {
          // Filling the last cell leaves the cursor at 4000, so the scroll must come before the
          // store, and the cursor must be read after it.
          call(c, kDiagTextScroll, kDiagTextWrite);
          const uint32_t cursor = guest_r32(kDebugTextCursor);
          const uint32_t cell = guest_r32(kDebugTextCells) + cursor;
          guest_w8(cell, ch);
          guest_w8(cell + 1, guest_r8(kDebugTextAttribute));
          guest_w32(kDebugTextCursor, cursor + 2);
        } else if (ch == kBackspace) {
          const uint32_t cursor = guest_r32(kDebugTextCursor);
          // Steps back one cell without erasing it and stops at offset 0.
          if (cursor >= 2) guest_w32(kDebugTextCursor, cursor - 2);
        } else if (ch == kTab) {
          const uint32_t width = guest_r8(kDebugTextTabWidth);
          // This test also keeps the division below from dividing by 0. With width 8, column 10
          // moves to 8 * (10 / 8 + 1) = 16.
          if (width >= 2) {
            const uint32_t cursor = guest_r32(kDebugTextCursor);
            const uint32_t start = row_start(cursor);
            const uint32_t column = (cursor - start) / 2;
            guest_w32(kDebugTextCursor, start + 2 * width * (column / width + 1));
          }
        } else if (ch == kLineFeed) {
          // On the last row this gives 3840 + 160 = 4000, which the scroll turns back into 3840.
          guest_w32(kDebugTextCursor, row_start(guest_r32(kDebugTextCursor)) + kDebugTextRowBytes);
          call(c, kDiagTextScroll, kDiagTextWrite);
        } else if (ch == kVerticalTab) {
          guest_w32(kDebugTextCursor, top_row_start());
        } else if (ch == kFormFeed) {
          // The clear does not move the cursor, so that is done here. It also asks for the mutex
          // itself, while a calling printer already holds it.
          call(c, kDiagTextClear, kDiagTextWrite);
          guest_w32(kDebugTextCursor, top_row_start());
        }
      }
      guest_loop_tick();
    }
  }
  ret(c);
}

void diag_text_scroll(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r32(kDebugTextCursor) >= kDebugTextAreaBytes) {
    const uint32_t top = guest_r8(kDebugTextTopRow);
    const uint32_t cells = guest_r32(kDebugTextCells);
    // With top row 2, 22 rows (3520 bytes) move from row 3 to row 2: the old row 2 is lost and
    // rows 0 and 1 stay. Top row 24 moves nothing.
    call_args(c, kMemMove, kDiagTextScroll,
              {cells + kDebugTextRowBytes * (top + 1), cells + kDebugTextRowBytes * top,
               kDebugTextRowBytes * (kDebugTextRows - 1 - top)});
    call_args(c, kMemClear, kDiagTextScroll, {cells + kDebugTextLastRow, kDebugTextRowBytes});
    guest_w32(kDebugTextCursor, kDebugTextLastRow);
  }
  ret(c);
}

void diag_text_clear(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (output_on() && screen_lock(c, kDiagTextClear)) {
    // Zeroes characters and attributes of all 25 rows, the fixed top area included.
    static const uint8_t kZeros[kDebugTextAreaBytes] = {};
    guest_write(guest_r32(kDebugTextCells), kZeros, kDebugTextAreaBytes);
    screen_unlock(c, kDiagTextClear);
  }
  ret(c);
}

void diag_text_set_row(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t row = arg<0>(c);
  const bool obtained = screen_lock(c, kDiagTextSetRow);
  if (obtained) {
    // A row out of range is ignored, yet the result is still 1. The bound keeps the byte count in
    // the scroll from wrapping below 0.
    if (row < kDebugTextRows) guest_w8(kDebugTextTopRow, row);
    screen_unlock(c, kDiagTextSetRow);
  }
  c.eax = obtained ? 1 : 0;
  ret(c);
}

void diag_text_set_colour(GuestCpuState& c) {
  const uint32_t attribute = arg<0>(c) & 0xFFu;
  guest_w8(kDebugTextAttribute, attribute);
  guest_set_low8(c.eax, attribute);
  ret(c);
}
