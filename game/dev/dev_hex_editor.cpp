// The block hex editor: a row's bytes on the debug text screen, 16 to a line with offsets and
// characters, a cursor byte moved by keys and overwritten by hex digits or, in character mode, by
// typed characters. Edits land only inside the row's own bytes: the last line and the rows below
// it show and reach bytes past the row's end, which the editor leaves alone.
#include "game/dev/dev_pages.h"
#include "game/dev/dev_steps.h"
#include "game/lib/sys/sys_debug_text.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kHexLineBytes = 16;
constexpr int32_t kHexLastColumn = 15;

// The step still to be made after a key. Left and Right can turn into Up and Down when they run
// over a line's edge.
enum class HexMove { None, Left, Up, Right, Down };

// The registers the editor keeps (ecx, esi, edi, ebp); eax, edx and ebx are its arguments.
class HexKeep {
 public:
  // The destructor puts the four registers back on both ways out of the editor, which itself loads
  // ecx for each redraw.
  explicit HexKeep(GuestCpuState& c) : c_(c), ecx_(c.ecx), esi_(c.esi), edi_(c.edi), ebp_(c.ebp) {}
  ~HexKeep() {
    c_.ecx = ecx_;
    c_.esi = esi_;
    c_.edi = edi_;
    c_.ebp = ebp_;
  }
  HexKeep(const HexKeep&) = delete;
  HexKeep& operator=(const HexKeep&) = delete;

 private:
  GuestCpuState& c_;
  uint32_t ecx_, esi_, edi_, ebp_;
};

void hex_colour(GuestCpuState& c, uint32_t attribute) {
  call_args(c, kDiagTextSetColour, kHbHexRows, {attribute});
}

// Writes a byte of the row: only addresses inside base .. base + size - 1 are written.
void hex_store(uint32_t base, uint32_t size, uint32_t address, uint8_t value) {
  // One unsigned comparison covers both ends, since an address below base wraps to a huge
  // difference. With base 0x1000 and size 20, 0x1013 is written while 0x1014 and 0x0FFF are
  // dropped.
  if (address - base < size) guest_w8(address, value);
}
}  // namespace

// Draws the lines and changes no block byte. It takes the line count in eax, the first line's
// number in edx, its address in ebx and the cursor column in ecx, with the cursor row and mode on
// the stack.
void hb_hex_rows(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t shown = static_cast<int32_t>(c.eax);
  const uint32_t top = c.edx, page = c.ebx, column = c.ecx;
  const int32_t cursor_row = arg<0, int32_t>(c);
  const uint32_t character_mode = arg<1>(c);
  for (int32_t l = 0; l < shown; ++l) {
    const uint32_t bytes = page + kHexLineBytes * static_cast<uint32_t>(l);
    dev_pages_diag(c, kHbHexRows, {kHexOffsetFormat, (top + static_cast<uint32_t>(l)) * kHexLineBytes});
    for (uint32_t i = 0; i < kHexLineBytes; ++i) {
      const bool at_cursor = i == column && l == cursor_row;
      if (at_cursor) hex_colour(c, kHexCursorAttribute);
      dev_pages_diag(c, kHbHexRows, {kHexByteFormat, guest_r8(bytes + i)});
      // In character mode the text after the cursor byte is still written in the cursor's
      // attribute; otherwise the colour goes back first, so the gap stays plain.
      if (at_cursor && character_mode != 0) {
        dev_pages_diag(c, kHbHexRows, {kHexCursorCharText});
        hex_colour(c, kHexPlainAttribute);
      } else {
        hex_colour(c, kHexPlainAttribute);
        dev_pages_diag(c, kHbHexRows, {kHexGapText});
      }
      // Bytes 3, 7, 11 and 15 get a second gap, which splits the line into groups of four.
      if (i % 4 == 3) dev_pages_diag(c, kHbHexRows, {kHexGapText});
      guest_loop_tick();
    }
    dev_pages_diag(c, kHbHexRows, {kHexGapText});
    for (uint32_t i = 0; i < kHexLineBytes; ++i) {
      const uint8_t b = guest_r8(bytes + i);
      // The top bit is shown by colour instead of by character: 0xC1 appears as 'A' in the cursor
      // attribute, and 0x0A as a plain '.'.
      uint32_t ch = b & 0x7Fu;
      if (ch < 32) ch = '.';
      guest_w8(kHexCharAttribute, (b & 0x80) != 0 ? kHexCursorAttribute : kHexPlainAttribute);
      hex_colour(c, guest_r8(kHexCharAttribute));
      dev_pages_diag(c, kHbHexRows, {kHexCharFormat, ch});
      guest_loop_tick();
    }
    hex_colour(c, kHexPlainAttribute);
    dev_pages_diag(c, kHbHexRows, {kHexLineEndText});
    guest_loop_tick();
  }
  const int32_t rows = guest_rs32(kHbRowsPerPage);
  // Blank lines overwrite what a fuller page left below the last line.
  for (int32_t l = shown; l < rows; ++l) {
    dev_pages_diag(c, kHbHexRows, {kHexTextFormat, kPagesBlankLine});
    guest_loop_tick();
  }
  // Drops the two stack arguments the caller pushed.
  ret(c, 8);
}

void hb_hex_editor(GuestCpuState& c) {
  HexKeep keep(c);
  const uint32_t base = c.eax, size = c.edx;
  // Without this exit there would be no line to draw and no row to hold the cursor.
  if (size == 0) {
    call(c, kDiagTextClear, kHbHexEditor);
    ret(c);
    return;
  }
  // Rounds up, so 20 bytes take 2 lines and 32 bytes also take 2.
  const int32_t lines = static_cast<int32_t>(size / kHexLineBytes + (size % kHexLineBytes != 0 ? 1 : 0));
  int32_t top = 0, row = 0, column = 0;
  bool character_mode = false, high_done = false, quit = false;
  while (!quit) {
    const int32_t rows = guest_rs32(kHbRowsPerPage);
    const int32_t shown = rows < lines - top ? rows : lines - top;
    const uint32_t page = base + kHexLineBytes * static_cast<uint32_t>(top);
    // The position as drawn is kept to tell, after the key, whether the cursor has moved.
    const int32_t drawn_column = column, drawn_row = row, drawn_top = top;
    c.eax = static_cast<uint32_t>(shown);
    c.edx = static_cast<uint32_t>(top);
    c.ebx = page;
    c.ecx = static_cast<uint32_t>(column);
    // The mode is pushed first because the row is the first stack argument of hb_hex_rows.
    push(c, character_mode ? 1 : 0);
    // row can go as far as rows - 1 even when fewer lines are shown, so the drawn cursor is held
    // on the last one.
    push(c, static_cast<uint32_t>(row < shown ? row : shown - 1));
    call(c, kHbHexRows, kHbHexEditor);

    dev_steps_show_frame(c, kHbHexEditor);
    const uint32_t key = dev_steps_fold_upper(dev_steps_read_key(c, kHbHexEditor, true));

    bool digit = false;
    uint32_t value = 0;
    HexMove move = key == kPagesKeyBackspace ? HexMove::Left
                   : key == kPagesKeyUp      ? HexMove::Up
                   : key == kPagesKeyDown    ? HexMove::Down
                                           : HexMove::None;
    if (key == kPagesKeyEsc) {
      // Esc leaves character mode first and quits only from hex mode. As the mode is already off
      // when it is tested below, this Esc is not stored as a character.
      if (character_mode)
        character_mode = false;
      else
        quit = true;
    } else if (key == kPagesKeyHome) {
      // Repeated presses go to the line's start, then the page's first row, then the block's first
      // line.
      if (column == 0) {
        if (row == 0) top = 0;
        row = 0;
      }
      column = 0;
    } else if (key == kPagesKeyPgUp) {
      // The first press goes to the top row, and only from there does the page move. With 20 rows,
      // top goes from 30 to 10 and then to 0.
      if (row == 0 && top > 0) top = top < rows ? 0 : top - rows;
      row = 0;
    } else if (key == kPagesKeyPgDn) {
      if (row == shown - 1) {
        // With 20 rows and 50 lines, top goes 0, 20, 40 and stays there, since 40 + 20 is not
        // below 50.
        if (top + rows < lines) top += rows;
      } else {
        row = rows - 1;
      }
    } else if (key == kPagesKeyEnd) {
      // Repeated presses go to the line's end, then the bottom row, then the page that ends with
      // the last line: 50 lines at 20 rows give top 30.
      if (column == kHexLastColumn) {
        if (row != shown - 1)
          row = rows - 1;
        else if (top + rows - 1 < lines)
          top = lines - rows;
      }
      column = kHexLastColumn;
    }

    const uint32_t cursor = page + kHexLineBytes * static_cast<uint32_t>(row) + static_cast<uint32_t>(column);
    if (character_mode) {
      // A typed character overwrites the cursor byte, whatever the key (cursor keys store their
      // low byte), and the cursor moves on.
      hex_store(base, size, cursor, static_cast<uint8_t>(key));
      move = HexMove::Right;
    } else if (key == 'M') {
      // The mode starts with the next key, so the M itself is not stored.
      character_mode = true;
    } else if (key >= '0' && key <= '9') {
      digit = true;
      value = key - '0';
    } else if (key >= 'A' && key <= 'F') {
      digit = true;
      value = key - 'A' + 10;
    } else if (dev_pages_help_key(key)) {
      c.eax = 1;
      call(c, kDevHelpPages, kHbHexEditor);
    }

    if (digit) {
      const uint8_t old = guest_r8(cursor);
      // A byte takes two digits, high half first, and the cursor moves on after the second. On
      // 0x3C, A gives 0xAC and then 5 gives 0xA5.
      if (high_done) {
        hex_store(base, size, cursor, static_cast<uint8_t>((old & 0xF0) + value));
        move = HexMove::Right;
      } else {
        hex_store(base, size, cursor, static_cast<uint8_t>((old & 0x0F) | (value << 4)));
        high_done = true;
      }
    }

    if (move == HexMove::Left) {
      if (--column < 0) {
        column = kHexLastColumn;
        move = HexMove::Up;
      }
    } else if (move == HexMove::Right) {
      // Past column 15 the cursor goes to the next line's start; with no line left to move to, it
      // returns to column 0 of the same line.
      if (column < kHexLastColumn) {
        ++column;
      } else {
        column = 0;
        move = HexMove::Down;
      }
    }
    if (move == HexMove::Up) {
      if (row > 0)
        --row;
      else if (top != 0)
        --top;
    } else if (move == HexMove::Down) {
      // The cursor moves within the page first; the page scrolls by one line only when the cursor
      // is on its bottom row.
      if (row < rows - 1)
        ++row;
      else if (top + rows < lines)
        ++top;
    }
    // A half-entered byte ends once the cursor moves, so the next digit is again a high half.
    if (column != drawn_column || row != drawn_row || top != drawn_top) high_done = false;
    guest_loop_tick();
  }
  ret(c);
}
