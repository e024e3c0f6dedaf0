// The modem command layer: one command line at a time to a Hayes-type modem on a serial port, its
// echo checked, its answer turned into a result number through the result table; and the
// sequences built on it (attention, set-up, hang-up, dialling, answering, polling for the connect
// answer). Every byte goes through the serial driver's rings; every wait runs the service tick.
#include "game/lib/crt/crt_text.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/serial/serial_line.h"
#include "host/runtime/routine.h"

namespace {
// Never reads past the limit. Given the buffer size of 80, a result of 80 means no terminator was
// found and the text is too long to send.
uint32_t modem_strlen(uint32_t text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && guest_r8(text + n) != 0) ++n;
  return n;
}

bool modem_is_digit(uint8_t ch) { return ch >= '0' && ch <= '9'; }

int32_t modem_atoi(GuestCpuState& c, uint32_t text, uint32_t self) {
  c.eax = text;
  call(c, kRtAtoi, self);
  return static_cast<int32_t>(c.eax);
}

// Whether the zero-terminated `text` occurs anywhere in the line of `length` characters.
bool modem_line_has(uint32_t line, uint32_t length, uint32_t text) {
  const uint32_t n = modem_strlen(text, kModemBufferBytes);
  if (n > length) return false;
  // Tries each start at which the text still fits. An empty text matches at the first one, even in
  // an empty line.
  for (uint32_t at = 0; at + n <= length; ++at) {
    uint32_t i = 0;
    while (i < n && guest_r8(line + at + i) == guest_r8(text + i)) ++i;
    if (i == n) return true;
  }
  return false;
}

uint32_t command_of(GuestCpuState& c, uint32_t port, uint32_t text, uint32_t prepare, uint32_t self) {
  c.eax = port;
  c.edx = text;
  c.ebx = prepare;
  call(c, kModemCommand, self);
  return c.eax;
}

int32_t result_of(GuestCpuState& c, uint32_t port, uint32_t ticks, uint32_t self) {
  return static_cast<int32_t>(call_args(c, kModemReadResult, self, {port, ticks}));
}

uint32_t attention_of(GuestCpuState& c, uint32_t port, uint32_t self) {
  c.eax = port;
  call(c, kModemAttention, self);
  return c.eax;
}

// Joins the texts into an 80-byte buffer; false when they need more than 79 characters.
bool modem_join(uint32_t buffer, std::initializer_list<uint32_t> texts) {
  uint32_t at = 0;
  for (uint32_t t : texts) {
    const uint32_t n = modem_strlen(t, kModemBufferBytes);
    // Stopping at 79 leaves room for the zero: parts of 40, 5 and 34 characters fit, one more is
    // refused. A refused buffer has no terminator and must not be sent.
    if (at + n > kModemCommandLimit) return false;
    for (uint32_t i = 0; i < n; ++i) guest_w8(buffer + at + i, guest_r8(t + i));
    at += n;
  }
  guest_w8(buffer + at, 0);
  return true;
}
}  // namespace

// Returns 1 when the echo agrees and 0 when it differs or the text is too long. It does not read
// the modem's answer; that is left to modem_read_result.
void modem_command(GuestCpuState& c) {
  constexpr uint32_t self = kModemCommand;
  KeepRegisters keep(c);
  const uint32_t port = c.eax, text = c.edx, prepare = c.ebx;
  const uint32_t length = modem_strlen(text, kModemBufferBytes);
  if (length > kModemCommandLimit) {
    c.eax = 0;
    ret(c);
    return;
  }
  // Discards unsent output, so it is asked for only when a command starts a new sequence.
  if (prepare != 0) {
    call_args(c, kSerialRaiseDtr, self, {port});
    call_args(c, kSerialFlushTx, self, {port});
  }
  GuestFrame frame(c, kModemBufferBytes + 4);
  // Also takes the bytes of the draining loop below, which throws away the remains of earlier
  // answers so that they are not compared as echo.
  const uint32_t echo = frame.at(0);
  while (call_args(c, kSerialReadWait, self, {port, 1, echo, kModemDrainTicks}) != 0) guest_loop_tick();
  call_args(c, kSerialWrite, self, {port, length, text});
  call_args(c, kSerialWrite, self, {port, 1, kModemTerminatorText});
  // May return fewer bytes than were sent if the wait runs out; only those that came are compared.
  // With none at all the command counts as accepted, and the result read afterwards decides.
  const uint32_t n = call_args(c, kSerialReadWait, self, {port, length, echo, kModemEchoTicks});
  uint32_t same = 1;
  for (uint32_t i = 0; i < n && same; ++i) same = guest_r8(echo + i) == guest_r8(text + i) ? 1 : 0;
  if (guest_r32(kModemTraceFlag) != 0) {
    guest_w8(echo + n, 0);
    call_args(c, kDiagTextPrintf, self, {kModemTraceEcho, echo, same});
  }
  c.eax = same;
  ret(c);
}

void modem_read_result(GuestCpuState& c) {
  constexpr uint32_t self = kModemReadResult;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), ticks = arg<1>(c);
  GuestFrame frame(c, kModemLineBytes);
  const uint32_t line = frame.at(0);
  // Stays -1 when the line ends by timeout or length without a recognised answer.
  int32_t answer = -1;
  int32_t first_digit = -1;
  for (uint32_t i = 0;; ++i) {
    // The time allowed is for each character, not for the whole line, so a slow but steady answer
    // is still read to its end.
    if (call_args(c, kSerialReadWait, self, {port, 1, line + i, ticks}) == 0) break;
    uint8_t ch = guest_r8(line + i);
    // Line ends and other control characters become underscores, which keeps the line printable
    // and marks the end of a number.
    if (ch < 32) ch = '_';
    guest_w8(line + i, ch);
    const bool digit = modem_is_digit(ch);
    if (digit && first_digit < 0) first_digit = static_cast<int32_t>(i);
    guest_w8(line + i + 1, 0);
    const uint32_t count = guest_r32(kModemResultCount) < kModemResultCapacity ? guest_r32(kModemResultCount)
                                                                                 : kModemResultCapacity;
    bool matched = false;
    // After each new character all long texts are tried before any short one, and within a form
    // the last table entry first, so a later entry wins when several occur in the line.
    for (uint32_t form = 0; form < 2 && !matched; ++form) {
      for (uint32_t e = count; e-- > 0 && !matched;) {
        const uint32_t entry = kModemResultTable + kModemResultBytes * e;
        if (!modem_line_has(line, i + 1, guest_r32(entry + 4 * form))) continue;
        matched = true;
        // Remembers that this modem answers in the short form, which allows bare numbers to be
        // read as results below.
        if (form == 1) guest_w32(kModemShortResultsSeen, 1);
        if (guest_r32(kModemTraceFlag) != 0) call_args(c, kDiagTextPrintf, self, {kModemTraceResult, line, guest_r32(entry) + 1});
        answer = modem_atoi(c, guest_r32(entry + 8), self);
      }
    }
    if (matched) break;
    // A number is complete only when a non-digit follows it. For "_3_" the first digit is at 1,
    // the third character ends it and the answer is 3; a number above 9 that the table did not
    // match is taken as 1.
    if (first_digit >= 0 && !digit && guest_r32(kModemShortResultsSeen) != 0) {
      const int32_t v = modem_atoi(c, line + static_cast<uint32_t>(first_digit), self);
      answer = v < 0 ? -1 : v <= 9 ? v : 1;
      break;
    }
    if (i + 1 >= kModemLineLimit) break;
    guest_loop_tick();
  }
  c.eax = static_cast<uint32_t>(answer);
  ret(c);
}

void modem_attention(GuestCpuState& c) {
  constexpr uint32_t self = kModemAttention;
  KeepRegisters keep(c);
  const uint32_t port = c.eax;
  const bool trace = guest_r32(kModemTraceFlag) != 0;
  if (trace) call_args(c, kDiagTextPrintf, self, {kModemTraceAttention, port});
  call_args(c, kSerialFlushTx, self, {port});
  call_args(c, kSerialRaiseDtr, self, {port});
  // A Hayes modem accepts the escape text only with silence on both sides of it, hence the same
  // delay before and after.
  call_args(c, kTickDelay, self, {kModemGuardTicks});
  call_args(c, kSerialWrite, self, {port, 3, kModemEscapeText});
  call_args(c, kTickDelay, self, {kModemGuardTicks});
  // The escape text has long gone out and DTR is raised: the attention command needs no
  // preparing of its own.
  uint32_t answer = 0;
  // Success needs both a good echo and result 0. With the modem in command mode, this proves that
  // it is listening.
  if (command_of(c, port, kModemAttentionText, 0, self) != 0 && result_of(c, port, kModemEchoTicks, self) == 0) answer = 1;
  if (answer == 0 && guest_r32(kModemTraceFlag) != 0) call_args(c, kDiagTextPrintf, self, {kModemTraceAttentionFailed, port});
  c.eax = answer;
  ret(c);
}

void modem_setup(GuestCpuState& c) {
  constexpr uint32_t self = kModemSetup;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), final_text = arg<1>(c);
  // The answer when the attention or an echo fails, so callers need only test for zero.
  int32_t answer = 4;
  if (attention_of(c, port, self) != 0) {
    bool echoed = true;
    for (uint32_t i = 0; i < kModemSetupCount && echoed; ++i) {
      echoed = command_of(c, port, kModemSetupTexts + kSerialTextBytes * i, 0, self) != 0;
      // Read so that each answer is out of the way before the next command; its value is not used.
      // Only the final text's result is returned.
      if (echoed) result_of(c, port, kModemResultTicks, self);
      guest_loop_tick();
    }
    if (echoed && command_of(c, port, final_text, 0, self) != 0) answer = result_of(c, port, kModemResultTicks, self);
  }
  c.eax = static_cast<uint32_t>(answer);
  ret(c);
}

void modem_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kModemSetup, kModemInit, {arg<0>(c), kModemDefaultFinalText});
  ret(c);
}

void modem_hang_up(GuestCpuState& c) {
  constexpr uint32_t self = kModemHangUp;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  int32_t answer = 4;
  if (attention_of(c, port, self) != 0 && command_of(c, port, kModemHangUpText, 0, self) != 0)
    answer = result_of(c, port, kModemResultTicks, self);
  c.eax = static_cast<uint32_t>(answer);
  ret(c);
}

void modem_dial(GuestCpuState& c) {
  constexpr uint32_t self = kModemDial;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), number = arg<1>(c), prefix = arg<2>(c), tone = arg<3>(c);
  // Ends any earlier call and brings the modem to command mode. A failure here is not looked at;
  // the dial command's own echo shows whether the modem responds.
  call_args(c, kModemHangUp, self, {port});
  GuestFrame frame(c, kModemBufferBytes);
  const uint32_t buffer = frame.at(0);
  // A joined command longer than 79 characters is refused: nothing is written past the buffer.
  c.eax = modem_join(buffer, {prefix, tone != 0 ? kModemToneText : kModemPulseText, number})
              ? command_of(c, port, buffer, 1, self)
              : 0;
  ret(c);
}

void modem_dial_fixed(GuestCpuState& c) {
  constexpr uint32_t self = kModemDialFixed;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c), text = arg<1>(c);
  call_args(c, kModemHangUp, self, {port});
  GuestFrame frame(c, kModemBufferBytes);
  const uint32_t buffer = frame.at(0);
  c.eax = modem_join(buffer, {kModemDialText, text}) ? command_of(c, port, buffer, 1, self) : 0;
  ret(c);
}

// Sends the dial command without a number. The preparing command goes first and its answer is read
// before the next text is sent, and only it raises DTR and purges the output.
void modem_dial_blank(GuestCpuState& c) {
  constexpr uint32_t self = kModemDialBlank;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  call_args(c, kModemHangUp, self, {port});
  uint32_t answer = 0;
  if (command_of(c, port, kModemPreDialText, 1, self) != 0) {
    result_of(c, port, kModemResultTicks, self);
    answer = command_of(c, port, kModemDialText, 0, self);
  }
  c.eax = answer;
  ret(c);
}

void modem_answer(GuestCpuState& c) {
  constexpr uint32_t self = kModemAnswer;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  call_args(c, kModemHangUp, self, {port});
  // Reports only that the command was echoed; the connection itself is found later by
  // modem_poll_connect, as it is after dialling.
  c.eax = command_of(c, port, kModemAnswerText, 1, self);
  ret(c);
}

void modem_send_option(GuestCpuState& c) {
  constexpr uint32_t self = kModemSendOption;
  KeepRegisters keep(c);
  const uint32_t port = arg<0>(c);
  // The set-up before it has raised DTR and purged the transmit side: no preparing here.
  command_of(c, port, kModemOptionText, 0, self);
  // The echo check above is passed over: the modem's result alone decides, with 0 as success.
  c.eax = static_cast<uint32_t>(result_of(c, port, kModemResultTicks, self));
  ret(c);
}

void modem_poll_connect(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t r = result_of(c, arg<0>(c), kModemPollTicks, kModemPollConnect);
  int32_t answer;
  // Sorts results for modem_connect's loop: a timeout, an OK or a ring (2) means keep waiting, 1,
  // 5 and from 10 up are connects passed on as they are, and the rest become 4. A busy answer of 7
  // thus returns 4 and ends the wait.
  if (r == -1 || r == 0 || r == 2) {
    answer = 0;
  } else if (r == 1 || r == 5 || r >= 10) {
    answer = r;
  } else {
    answer = 4;
  }
  c.eax = static_cast<uint32_t>(answer);
  ret(c);
}

// Sends four bytes as they stand, with no terminator, echo check or answer read.
void modem_write_fixed(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kSerialWrite, kModemWriteFixed, {arg<0>(c), 4, kModemFixedText});
  ret(c);
}
