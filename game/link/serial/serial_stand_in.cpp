// The serial line's area of the stand-in block: the serial driver's device name pattern, rate table
// and fatal messages, and the keywords of the modem list file. The driver's state (port table,
// open count, handles, the reader's thread record) and the index of the modem entry being filled
// start at zero.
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
const SerialText kSerialTexts[] = {
    {kSerialNamePattern, "COM%d"},
    {kSerialMsgBadPort, "serial: no such port %d"},
    {kSerialMsgConfigure, "serial: configuring port %d, which is not open"},
    {kSerialMsgReadCount, "serial: a read waits for more than %d bytes"},
    {kSerialMsgFillStart, "serial: receive start %d beyond the ring"},
};
// The line rates by rate choice; choices 9 to 13 are the modem list's speed codes.
const uint32_t kSerialRates[kSerialRateCount] = {50,   75,    110,   150,   300,   600,    1200,   2400,  4800,
                                                 9600, 14400, 19200, 28800, 57600, 115200, 128000, 256000};
}  // namespace

void link_serial_stand_in_write() {
  for (const SerialText& t : kSerialKeywords) {
    if (std::strlen(t.text) >= kModemKeywordBytes) host_fatal("stand-in text at %08x is too long", t.address);
    guest_string_write(t.address, t.text);
  }
  for (const SerialText& t : kSerialTexts) {
    if (std::strlen(t.text) >= kSerialTextBytes) host_fatal("stand-in text at %08x is too long", t.address);
    guest_string_write(t.address, t.text);
  }
  for (uint32_t i = 0; i < kSerialRateCount; ++i) guest_w32(kSerialRateTable + 4 * i, kSerialRates[i]);
}
