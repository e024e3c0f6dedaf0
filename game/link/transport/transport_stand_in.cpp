/*
 * Copies the link transports' fixed texts into guest memory, so that routines can pass them on by
 * guest address. A table pairs each address with a host string, and the writer goes through it in
 * order, checking each length before the copy.
 */
#include "game/link/transport/transport_stand_in.h"

#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {
struct StandInText {
  uint32_t address;
  const char* text;
};
// The log line's shape: head, code, text, separator, data bytes in 3-character groups, line end.
const StandInText kTransportTexts[] = {
    {kMsgListTakeMatch, "xport_list_take_match: item found but not unlinked"},
    {kMsgListTakeAt, "xport_list_take_at: item found but not unlinked"},
    {kMsgListTakeAfter, "xport_list_take_after: item found but not unlinked"},
    {kMsgListTakeKey, "xport_list_take_key: item found but not unlinked"},
    {kNetLogEchoFormat, "NET %lu %02x ch%u %s %08lx %s (%d)"},
    {kNetLogAlertText, "!!"},
    {kNetLogQuietText, "  "},
    {kNetLogNoText, "-"},
    {kNetLogHeadChannel, "%10lu %s ch%-3u "},
    {kNetLogHead, "%10lu %s      "},
    {kNetLogCodeFormat, "%08lx %c%c%c%c "},
    {kNetLogNoCode, "              "},
    {kNetLogByteFormat, " %02x"},
    {kNetLogSeparator, "|"},
    {kNetLogLineEnd, "\n"},
    {kNetLogRingName, "netlog"},
};
// A text added to the header needs a row here and a higher count.
static_assert(sizeof kTransportTexts / sizeof kTransportTexts[0] == kStandInTextCount);
}  // namespace

void link_transport_stand_in_write() {
  for (const StandInText& t : kTransportTexts) {
    // The longest text that fits has 63 characters, since the terminator takes the last of the 64
    // bytes.
    if (std::strlen(t.text) >= kStandInTextBytes) host_fatal("stand-in text at %08x is too long", t.address);
    guest_string_write(t.address, t.text);
  }
}
