#pragma once
// Helpers shared by the text entry fields: calls by address and the field's drawing steps.
#include <cstdint>

#include "game/frontend/fe_entry.h"
#include "game/frontend/fe_entry_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace fe_entry_detail {

inline uint32_t entry_call0(GuestCpuState& c, uint32_t target, uint32_t self) {
  call(c, target, self);
  return c.eax;
}
inline uint32_t entry_call_reg(GuestCpuState& c, uint32_t target, uint32_t self, uint32_t eax, uint32_t edx = 0,
                         uint32_t ebx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  call(c, target, self);
  return c.eax;
}
// Calls the routine held in a MouseRoutines slot; the answer in ax.
inline uint32_t entry_call_slot(GuestCpuState& c, uint32_t slot, uint32_t self) {
  push(c, self);
  guest_dispatch(c, guest_r32(slot));
  return c.eax;
}
// Polls the mouse into the menu's mouse-button word.
inline void entry_poll_buttons(GuestCpuState& c, uint32_t self) {
  guest_w16(kMenuMouseButtons, static_cast<uint16_t>(entry_call_slot(c, kMouseSlotPoll, self)));
}

// Length of a text as the field counts it: a 16-bit index, at most `limit`.
inline uint32_t entry_text_length(uint32_t text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && guest_r8(text + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(n)))) != 0) ++n;
  return n;
}

inline uint32_t entry_font_width(GuestCpuState& c, uint32_t text, uint32_t self) {
  return call_args(c, kFontTextWidth, self, {text});
}

// The ten codes (code page 437) a field takes when the language flag is set.
inline bool entry_is_language_extra(uint32_t k) {
  switch (k) {
    case 0x15: case 0x81: case 0x84: case 0x8E: case 0x94: case 0x99: case 0x9A: case 0xE1: case 0xE6: case 0xF8:
      return true;
    default:
      return false;
  }
}

inline bool entry_language_set() { return guest_rs16(kLanguageFlag) != 0; }

// Copies the zero image of a work text, then zeroes any room beyond it.
inline void entry_zero_work(uint32_t work, uint32_t bytes, uint32_t source, uint32_t source_bytes) {
  for (uint32_t i = 0; i < bytes; ++i) guest_w8(work + i, i < source_bytes ? guest_r8(source + i) : 0);
}

// Writes `text` then the cursor text into `out`, which holds `room` bytes (always terminated).
inline void entry_build_display(uint32_t out, uint32_t room, uint32_t text) {
  uint32_t n = 0;
  for (uint32_t i = 0; n + 1 < room; ++i, ++n) {
    uint8_t b = guest_r8(text + i);
    if (!b) break;
    guest_w8(out + n, b);
  }
  for (uint32_t i = 0; n + 1 < room; ++i, ++n) {
    uint8_t b = guest_r8(kEntryCursorText + i);
    if (!b) break;
    guest_w8(out + n, b);
  }
  guest_w8(out + n, 0);
}

// Room for the cursor text after a work text (the cursor comes from the program's data).
inline uint32_t entry_cursor_room() { return entry_text_length(kEntryCursorText, 64) + 1; }

}  // namespace fe_entry_detail
