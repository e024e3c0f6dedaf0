// The modem list file: a text file of entries (an entry keyword line, then key=value lines for the
// name, the initialisation command, the dial prefix and the serial speed), read once at start-up
// into the table of modem entries.
#include "game/flow/flow_config.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/link/serial/serial_line.h"
#include "host/runtime/routine.h"

namespace {
// Fills the modem entry table one line at a time. The reading loop strips each line's newline and
// hands the line to the parser, whose answer it does not use. What ties the lines together is
// kModemCurrent: an entry keyword line moves it to a new entry, and the key lines after it write
// into that entry, so the keyword has to come first. Speed text is turned into a code before it is
// stored.
bool modem_blank(uint8_t ch) { return ch == ' ' || ch == '\t' || ch == '\n'; }

int32_t modem_strcmp(GuestCpuState& c, uint32_t a, uint32_t b, uint32_t self) {
  c.eax = a;
  c.edx = b;
  call(c, kRtStrcmp, self);
  return static_cast<int32_t>(c.eax);
}

// Copies a value into a 40-byte text field of an entry: at most 39 characters and its zero.
void modem_copy_text(GuestCpuState& c, uint32_t field, uint32_t value, uint32_t self) {
  c.eax = field;
  c.edx = value;
  c.ebx = kModemTextBytes - 1;
  call(c, kRtStrncpy, self);
  // strncpy adds no zero when the value has 39 or more characters, so the field's last byte is set
  // by hand.
  guest_w8(field + kModemTextBytes - 1, 0);
}
}  // namespace

void link_read_modem_list(GuestCpuState& c) {
  constexpr uint32_t self = kLinkReadModemList;
  KeepRegisters keep(c);
  GuestFrame frame(c, 2 * kModemListLineBytes);
  const uint32_t name = frame.at(0);
  const uint32_t line = frame.at(kModemListLineBytes);
  call_args(c, kRtSprintf, self, {name, kModemListNameFormat, path_entry(kModemListFolderEntry)});
  c.eax = name;
  c.edx = kModemListOpenMode;
  call(c, kRtFopen, self);
  const uint32_t stream = c.eax;
  if (stream == 0) {
    ret(c);
    return;
  }
  for (;;) {
    c.eax = line;
    c.edx = kModemListLineBytes;
    c.ebx = stream;
    push(c, self);
    rt_fgets(c);
    if (c.eax == 0) break;
    // The newline has to go, since the parser compares whole strings and copies values up to their
    // zero. A last line without one ends the scan at its zero.
    for (uint32_t i = 0; i < kModemListLineBytes; ++i) {
      const uint8_t ch = guest_r8(line + i);
      if (ch == 0) break;
      if (ch == '\n') {
        guest_w8(line + i, 0);
        break;
      }
    }
    call_args(c, kParseModemList, self, {line});
    guest_loop_tick();
  }
  c.eax = stream;
  call(c, kRtFclose, self);
  ret(c);
}

void parse_modem_list(GuestCpuState& c) {
  constexpr uint32_t self = kParseModemList;
  KeepRegisters keep(c);
  uint32_t p = arg<0>(c);
  while (modem_blank(guest_r8(p))) {
    ++p;
    guest_loop_tick();
  }
  uint32_t answer = 0;
  const uint8_t first = guest_r8(p);
  // Empty lines and lines whose first non-blank character is # answer 0 and change nothing.
  if (first != 0 && first != '#') {
    uint32_t equals = p;
    while (guest_r8(equals) != 0 && guest_r8(equals) != '=') {
      ++equals;
      guest_loop_tick();
    }
    if (guest_r8(equals) == 0) {
      if (modem_strcmp(c, p, kModemKeyEntry, self) == 0) {
        const int32_t count = static_cast<int32_t>(guest_r32(kModemCount));
        // With a count of 38 the new entry is index 38 and the count becomes 39; from then on
        // neither word changes, though the line still answers 1.
        if (count < static_cast<int32_t>(kModemEntryCapacity)) {
          guest_w32(kModemCurrent, static_cast<uint32_t>(count));
          guest_w32(kModemCount, static_cast<uint32_t>(count + 1));
        }
        answer = 1;
      }
    } else {
      // Ending the key in place lets it be compared without a copy; the value starts one byte
      // later. Blanks around the = are not trimmed.
      guest_w8(equals, 0);
      const uint32_t value = equals + 1;
      const uint32_t entry = modem_entry(guest_r32(kModemCurrent));
      if (modem_strcmp(c, p, kModemKeyName, self) == 0) {
        modem_copy_text(c, entry + kModemEntryName, value, self);
        answer = 1;
      } else if (modem_strcmp(c, p, kModemKeyInit, self) == 0) {
        modem_copy_text(c, entry + kModemEntryInit, value, self);
        answer = 1;
      } else if (modem_strcmp(c, p, kModemKeyDial, self) == 0) {
        modem_copy_text(c, entry + kModemEntryDial, value, self);
        answer = 1;
      } else if (modem_strcmp(c, p, kModemKeySpeed, self) == 0) {
        call_args(c, kCheckBaudRate, self, {value});
        guest_w32(entry + kModemEntrySpeed, c.eax);
        answer = 1;
      }
    }
  }
  c.eax = answer;
  ret(c);
}

// Matches exact rates: "19200" gives 11, while an unlisted rate, or text atoi reads as 0, gives 0.
void check_baud_rate(GuestCpuState& c) {
  constexpr uint32_t self = kCheckBaudRate;
  KeepRegisters keep(c);
  c.eax = arg<0>(c);
  call(c, kRtAtoi, self);
  uint32_t code = 0;
  switch (static_cast<int32_t>(c.eax)) {
    case 9600: code = 9; break;
    case 14400: code = 10; break;
    case 19200: code = 11; break;
    case 28800: code = 12; break;
    case 57600: code = 13; break;
    default: break;
  }
  c.eax = code;
  ret(c);
}
