// The serial line's area of the stand-in block: the keywords of the modem list file. The index of
// the entry being filled starts at zero.
#include <cstring>

#include "game/link/serial/serial_line.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {
struct SerialText {
  uint32_t address;
  const char* text;
};
const SerialText kSerialKeywords[] = {
    {kModemKeyEntry, "MODEM"}, {kModemKeyName, "NAME"}, {kModemKeyInit, "INIT"},
    {kModemKeyDial, "DIAL"},   {kModemKeySpeed, "BAUD"},
};
}  // namespace

void link_serial_stand_in_write() {
  for (const SerialText& t : kSerialKeywords) {
    if (std::strlen(t.text) >= kModemKeywordBytes) host_fatal("stand-in text at %08x is too long", t.address);
    guest_string_write(t.address, t.text);
  }
}
