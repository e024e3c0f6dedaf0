/*
 * Writes the session channels' message texts, log texts and format strings into guest memory, then
 * sets the initial channel log level. A fixed table pairs each guest address with its host string,
 * and one function walks it, stopping with a fatal error on a string too long for its place. It
 * has to run before channel code hands these addresses to the logging or diagnostic routines.
 */
#include "game/link/session/sess_chan_stand_in.h"

#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {
struct ChanStandInText {
  uint32_t address;
  const char* text;
};
// Conversions must match what callers pass: kChanMsgSendLength takes the length and then the
// limit, as sess_send supplies them.
const ChanStandInText kChanTexts[] = {
    {kChanMsgSizeAbove, "Channel message size above 250"},
    {kChanMsgPacketTooSmall, "Channel message size %d too large for packets of %d"},
    {kChanMsgStillLive, "Channel endpoint is still live"},
    {kChanMsgNotMainThread, "Channel opened off the main thread"},
    {kChanMsgDisplayLocked, "Channel opened while the display is locked"},
    {kChanMsgChecksumOption, "Channel checksum option not available"},
    {kChanMsgSendLength, "Channel message of %d bytes, limit %d"},
    {kChanMsgKeyWrapped, "Channel send key wrapped"},
    {kChanBlockName, "channel"},
    {kChanTextCloseNotOpen, "channel %d closed while not open"},
    {kChanTextCloseNowhere, "channel %d is in no list"},
    {kChanLogOpen, "chan open"},
    {kChanLogOpenFailed, "chan open failed"},
    {kChanLogClose, "chan close"},
    {kChanLogWindowFull, "chan send window full"},
    {kChanLogNoRoom, "chan no room, position"},
    {kChanLogSent, "chan sent"},
    {kChanLogResent, "chan resent"},
    {kChanLogWriteShort, "chan write short"},
    {kChanLogAckByte, "chan ack byte"},
    {kChanLogAck, "chan ack"},
    {kChanLogAckIgnored, "chan ack ignored"},
    {kChanLogNakSent, "chan nak sent"},
    {kChanLogNakReceived, "chan nak received"},
    {kChanLogStored, "chan frame stored"},
    {kChanLogDisconnect, "chan disconnect received"},
    {kChanLogLosing, "chan peer lost"},
    {kChanLogLostNotOpen, "chan lost but not open"},
    {kChanLogLost, "chan closed as lost"},
    {kChanLogLostListed, "chan listed as lost"},
    {kChanLogDeliver, "chan deliver"},
    {kChanLogRefused, "chan delivery refused"},
    {kChanLogGap, "chan gap"},
    {kChanLogLinkDown, "chan link down"},
    {kChanFmtNextSend, "S%lu "},
    {kChanFmtHighestAcked, "A%lu "},
    {kChanFmtFreeSend, "f%d "},
    {kChanFmtSent, "u%d "},
    {kChanFmtNextDeliver, "D%lu "},
    {kChanFmtNextSlot, "N%lu "},
    {kChanFmtFreeReceive, "r%d "},
    {kChanFmtReceived, "q%d "},
    {kChanFmtKey, " %lu"},
};
// Adding or dropping an entry without changing kChanTextCount fails the build; an address listed
// twice would not be noticed.
static_assert(sizeof kChanTexts / sizeof kChanTexts[0] == kChanTextCount);
}  // namespace

void sess_channels_stand_in_write() {
  for (const ChanStandInText& t : kChanTexts) {
    // Equal length is refused too, because the ending zero needs a byte: a 16-byte place holds at
    // most 15 characters.
    if (std::strlen(t.text) >= kChanTextBytes) host_fatal("stand-in text at %08x is too long", t.address);
    guest_string_write(t.address, t.text);
  }
  // chan_transmit and chan_ack_byte compare this level with 3 before preparing their more detailed
  // log values.
  guest_w32(kChannelLogLevel, static_cast<uint32_t>(kChannelLogLevelInitial));
}
