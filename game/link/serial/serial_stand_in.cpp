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
const SerialText kModemTexts[] = {
    {kModemEscapeText, "+++"},
    {kModemAttentionText, "AT"},
    {kModemSetupTexts + 0 * kSerialTextBytes, "ATE1"},
    {kModemSetupTexts + 1 * kSerialTextBytes, "ATV1"},
    {kModemSetupTexts + 2 * kSerialTextBytes, "ATQ0"},
    {kModemSetupTexts + 3 * kSerialTextBytes, "ATX4"},
    {kModemDefaultFinalText, "AT&C1&D2"},
    {kModemHangUpText, "ATH0"},
    {kModemDialText, "ATD"},
    {kModemToneText, "T"},
    {kModemPulseText, "P"},
    {kModemPreDialText, "ATS7=60"},
    {kModemAnswerText, "ATA"},
    {kModemOptionText, "ATS0=0"},
    {kModemFixedText, "ATO\r"},
    {kModemTerminatorText, "\r"},
    {kModemCancelText, "\r"},
    {kModemTraceEcho, "modem echo \"%s\" %d\n"},
    {kModemTraceResult, "modem result \"%s\" %s\n"},
    {kModemTraceAttention, "modem attention on port %d\n"},
    {kModemTraceAttentionFailed, "modem attention on port %d failed\n"},
    {kLineTextOpenFailed, "modem: the port did not open"},
    {kLineTextPort, "modem: port"},
    {kLineTextSetupFailed, "modem: the set-up failed"},
    {kLineTextOptionFailed, "modem: the option command failed"},
    {kSerTextOpenFailed, "cable: the port did not open"},
    {kSerTextPort, "cable: port"},
    {kSerTextDebugOpenFailed, "cable: the port did not open (error %d)\n"},
};
static_assert(sizeof kModemTexts / sizeof kModemTexts[0] == kModemTextCount + kLineTextCount);
// The modem's answers: long (word) form, short (numeric) form and result number. A control
// character of the line is held as "_", so each form carries the line ends around it.
struct ModemResult {
  const char *long_form, *short_form, *number;
};
const ModemResult kModemResults[] = {
    {"_OK_", "_0_", "0"},           {"_CONNECT_", "_1_", "1"},        {"_RING_", "_2_", "2"},
    {"_NO CARRIER_", "_3_", "3"},   {"_ERROR_", "_4_", "4"},          {"_CONNECT 1200_", "_5_", "5"},
    {"_NO DIALTONE_", "_6_", "6"},  {"_BUSY_", "_7_", "7"},           {"_NO ANSWER_", "_8_", "8"},
    {"_CONNECT 2400_", "_10_", "10"}, {"_CONNECT 4800_", "_11_", "11"}, {"_CONNECT 9600_", "_12_", "12"},
    {"_CONNECT 14400_", "_13_", "13"}, {"_CONNECT 19200_", "_14_", "14"}, {"_CONNECT 28800_", "_15_", "15"},
};
constexpr uint32_t kModemResultsUsed = sizeof kModemResults / sizeof kModemResults[0];
static_assert(kModemResultsUsed <= kModemResultCapacity);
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
  for (const SerialText& t : kModemTexts) {
    if (std::strlen(t.text) >= kSerialTextBytes) host_fatal("stand-in text at %08x is too long", t.address);
    guest_string_write(t.address, t.text);
  }
  for (uint32_t i = 0; i < kModemResultsUsed; ++i) {
    const char* forms[3] = {kModemResults[i].long_form, kModemResults[i].short_form, kModemResults[i].number};
    for (uint32_t f = 0; f < 3; ++f) {
      const uint32_t at = kModemResultTexts + 32 * (3 * i + f);
      guest_string_write(at, forms[f]);
      guest_w32(kModemResultTable + kModemResultBytes * i + 4 * f, at);
    }
  }
  guest_w32(kModemResultCount, kModemResultsUsed);
  for (uint32_t i = 0; i < kSerialRateCount; ++i) guest_w32(kSerialRateTable + 4 * i, kSerialRates[i]);
}
