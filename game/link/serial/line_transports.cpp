// The modem and serial-cable transports: channel transports over a serial port's byte stream. The
// modem one brings the line up through the modem command layer (set-up, dial or answer, the wait
// for the connect answer) and hangs up later from the service tick; the cable one only opens and
// configures the port.
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/serial/serial_line.h"
#include "game/link/session/sess_chan_stand_in.h"
#include "game/link/session/sess_records.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/transport/transport_routines.h"
#include "host/runtime/routine.h"

namespace {
uint32_t line_word(uint32_t endpoint, uint32_t offset) { return guest_r32(endpoint + offset); }

// A descriptor routine's own entry: the code address its descriptor in the image holds.
uint32_t line_entry(uint32_t descriptor, uint32_t slot) { return guest_r32(descriptor + slot); }

// The log routine takes the address of its value, not the value, so the code is put in a guest
// stack frame that lasts until the call returns.
void line_log(GuestCpuState& c, uint32_t text, uint32_t code, uint32_t self) {
  GuestFrame frame(c, 4);
  guest_w32(frame.at(0), code);
  call_args(c, kXportLog, self, {text, frame.at(0), 0, 0, 1, 0});
}

// Opens the port; false (after the failure's log lines) when it did not open.
bool line_open(GuestCpuState& c, uint32_t endpoint, uint32_t open_failed, uint32_t port_text, bool debug_line,
               uint32_t self) {
  // A zero option means there is none to set; any other is handed to the driver before the port is
  // opened.
  const uint32_t port = line_word(endpoint, kEpLinePort), option = line_word(endpoint, kEpLineOption);
  if (option != 0) call_args(c, kSerialSetOption, self, {port, option});
  call_args(c, kSerialOpen, self, {port});
  // Success is judged by asking the driver whether the port is open, not by what the open call
  // returned.
  if (call_args(c, kSerialIsOpen, self, {port}) != 0) return true;
  // Fetched before any logging, since those calls could replace the last error.
  const uint32_t error = call_args(c, kDiagLastError, self, {0});
  if (debug_line) call_args(c, kDiagTextPrintf, self, {kSerTextDebugOpenFailed, error});
  if (guest_rs32(kChannelLogLevel) >= 1) {
    line_log(c, open_failed, error, self);
    line_log(c, port_text, port, self);
  }
  return false;
}

void line_configure(GuestCpuState& c, uint32_t endpoint, uint32_t self) {
  const uint32_t port = line_word(endpoint, kEpLinePort);
  call_args(c, kSerialConfigure, self,
            {port, line_word(endpoint, kEpLineRate), line_word(endpoint, kEpLineParity),
             line_word(endpoint, kEpLineStopBits), line_word(endpoint, kEpLineDataBits)});
  // Bytes that came in before the settings took effect are dropped, so they are not read as an
  // answer or as data.
  call_args(c, kSerialFlushRx, self, {port});
}

// The descriptor routines both transports share once the line is up.
void line_room(GuestCpuState& c, uint32_t self) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kSerialTxFree, self, {line_word(arg<0>(c), kEpLinePort)});
  ret(c);
}
void line_pending(GuestCpuState& c, uint32_t self) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kSerialRxAvailable, self, {line_word(arg<0>(c), kEpLinePort)});
  ret(c);
}
void line_read(GuestCpuState& c, uint32_t self) {
  KeepRegisters keep(c);
  // The descriptor routine's second and third arguments go to the driver in the opposite order;
  // line_write does the same.
  c.eax = call_args(c, kSerialRead, self, {line_word(arg<0>(c), kEpLinePort), arg<2>(c), arg<1>(c)});
  ret(c);
}
void line_write(GuestCpuState& c, uint32_t self) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kSerialWriteWhole, self, {line_word(arg<0>(c), kEpLinePort), arg<2>(c), arg<1>(c)});
  ret(c);
}

// Puts the transport's descriptor in as the second argument and passes the rest on:
// link_open_line's (channel, 32, 0, 250, 6) becomes (channel, descriptor, 32, 0, 250, 6).
void line_open_session(GuestCpuState& c, uint32_t descriptor, uint32_t self) {
  KeepRegisters keep(c);
  c.eax = call_args(c, kSessOpenChannel, self, {arg<0>(c), descriptor, arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c)});
  ret(c);
}
}  // namespace

void modem_connect(GuestCpuState& c) {
  // The routine's own address is read from the descriptor in guest memory and passed along with
  // each guest call it makes.
  const uint32_t self = line_entry(kModemDescriptor, kDescriptorOpen);
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t port = line_word(endpoint, kEpLinePort);
  // Cleared before anything can fail, so each early return below leaves the endpoint marked as not
  // connected.
  guest_w32(endpoint + kEpLineConnected, 0);
  if (!line_open(c, endpoint, kLineTextOpenFailed, kLineTextPort, false, self)) {
    c.eax = 0;
    ret(c);
    return;
  }
  line_configure(c, endpoint, self);
  // Zero is the only good answer. A missing reply (-1) and a failed attention or echo (4) both end
  // the attempt here.
  if (call_args(c, kModemSetup, self, {port, line_word(endpoint, kEpLineInit)}) != 0) {
    if (guest_rs32(kChannelLogLevel) >= 1) line_log(c, kLineTextSetupFailed, port, self);
    c.eax = 0;
    ret(c);
    return;
  }
  // The option command goes out only while the switch is zero, and then its result must be 0 as
  // well.
  if (line_word(endpoint, kEpLineOptionSwitch) == 0 && call_args(c, kModemSendOption, self, {port}) != 0) {
    if (guest_rs32(kChannelLogLevel) >= 1) line_log(c, kLineTextOptionFailed, port, self);
    c.eax = 0;
    ret(c);
    return;
  }
  const uint32_t prefix = line_word(endpoint, kEpLinePrefix), number = line_word(endpoint, kEpLineNumber);
  // Dialling needs both a prefix and a number; if either is zero, this side waits to be called.
  if (prefix != 0 && number != 0) {
    call_args(c, kModemDial, self, {port, number, prefix, line_word(endpoint, kEpLineTone)});
  } else {
    call_args(c, kModemAnswer, self, {port});
  }
  // Ends in one of three ways: the endpoint's wait routine returns non-zero (given up), the poll
  // returns 4 (the call failed), or it returns another positive number (connected). A poll of 0
  // means no decision yet, so the loop goes round again after a service tick.
  while (guest_r32(endpoint + kEpLineConnected) == 0) {
    if (call_args(c, guest_r32(endpoint + kEpWaitRoutine), self, {endpoint}) != 0) break;
    const int32_t s = static_cast<int32_t>(call_args(c, kModemPollConnect, self, {port}));
    if (s == 4) break;
    if (s > 0) guest_w32(endpoint + kEpLineConnected, 1);
    call_args(c, kTickService, self, {0});
    guest_loop_tick();
  }
  // Given up or failed: one byte is sent to break off a call still in progress, then the modem is
  // set up afresh.
  if (guest_r32(endpoint + kEpLineConnected) == 0) {
    call_args(c, kSerialWrite, self, {port, 1, kModemCancelText});
    call_args(c, kModemInit, self, {port});
  }
  c.eax = guest_r32(endpoint + kEpLineConnected);
  ret(c);
}

// Does not hang up itself, as that involves long waits. It marks the port in a bit mask and leaves
// the work to modem_hang_up_service.
void modem_close(GuestCpuState& c) {
  const uint32_t self = line_entry(kModemDescriptor, kDescriptorClose);
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  if (guest_r32(endpoint + kEpLineConnected) != 0) {
    // The mask has 32 bits, so the port number is cut to 0 to 31 to keep the shift defined; port 1
    // sets the value 2.
    const uint32_t port = line_word(endpoint, kEpLinePort) & 31;
    guest_w32(kModemHangUpPorts, guest_r32(kModemHangUpPorts) | (1u << port));
    call_args(c, kTickAddServiceCallback, self, {kModemHangUpService, 0});
    // With the flag down, a second close finds nothing to do and queues no further hang-up; it
    // still returns 1.
    guest_w32(endpoint + kEpLineConnected, 0);
  }
  c.eax = 1;
  ret(c);
}

void modem_alive(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  uint32_t alive = 0;
  // The carrier is asked for only when the endpoint counts as connected; a lost carrier makes the
  // line dead though the flag is still set.
  if (guest_r32(endpoint + kEpLineConnected) != 0)
    alive = call_args(c, kSerialCarrier, line_entry(kModemDescriptor, kDescriptorAlive), {line_word(endpoint, kEpLinePort)}) != 0 ? 1 : 0;
  c.eax = alive;
  ret(c);
}

void modem_room(GuestCpuState& c) { line_room(c, line_entry(kModemDescriptor, kDescriptorRoom)); }
void modem_pending(GuestCpuState& c) { line_pending(c, line_entry(kModemDescriptor, kDescriptorPending)); }
void modem_read(GuestCpuState& c) { line_read(c, line_entry(kModemDescriptor, kDescriptorRead)); }
void modem_write(GuestCpuState& c) { line_write(c, line_entry(kModemDescriptor, kDescriptorWrite)); }

void ser_connect(GuestCpuState& c) {
  const uint32_t self = line_entry(kSerDescriptor, kDescriptorOpen);
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  if (!line_open(c, endpoint, kSerTextOpenFailed, kSerTextPort, true, self)) {
    guest_w32(endpoint + kEpLineConnected, 0);
    c.eax = 0;
    ret(c);
    return;
  }
  line_configure(c, endpoint, self);
  // The transmit side is emptied too, so the other machine receives nothing left over from earlier
  // use.
  call_args(c, kSerialFlushTx, self, {line_word(endpoint, kEpLinePort)});
  // A cable has no call to set up, so an open port counts as connected at once, whether or not the
  // other end is there.
  guest_w32(endpoint + kEpLineConnected, 1);
  c.eax = 1;
  ret(c);
}

void ser_close(GuestCpuState& c) {
  guest_w32(arg<0>(c) + kEpLineConnected, 0);
  c.eax = 1;
  ret(c);
}

// The flag is the whole answer: no carrier is checked, so an unplugged cable does not show here.
void ser_alive(GuestCpuState& c) {
  c.eax = guest_r32(arg<0>(c) + kEpLineConnected);
  ret(c);
}

void ser_room(GuestCpuState& c) { line_room(c, line_entry(kSerDescriptor, kDescriptorRoom)); }
void ser_pending(GuestCpuState& c) { line_pending(c, line_entry(kSerDescriptor, kDescriptorPending)); }
void ser_read(GuestCpuState& c) { line_read(c, line_entry(kSerDescriptor, kDescriptorRead)); }
void ser_write(GuestCpuState& c) { line_write(c, line_entry(kSerDescriptor, kDescriptorWrite)); }

void modem_hang_up_service(GuestCpuState& c) {
  constexpr uint32_t self = kModemHangUpService;
  KeepRegisters keep(c);
  // Takes the marked ports from the lowest up and stops as soon as the mask is empty.
  for (uint32_t n = 0; n < 32 && guest_r32(kModemHangUpPorts) != 0; ++n) {
    if ((guest_r32(kModemHangUpPorts) & (1u << n)) == 0) continue;
    // The bit goes before the hang-up starts. The modem's waits run the service tick, and a nested
    // run of this routine would otherwise take the same port again.
    guest_w32(kModemHangUpPorts, guest_r32(kModemHangUpPorts) & ~(1u << n));
    call_args(c, kModemHangUp, self, {n});
    call_args(c, kModemInit, self, {n});
    guest_loop_tick();
  }
  // The mask is read again, because a port may have been marked during the hang-ups; the callback
  // then stays for the next tick.
  if (guest_r32(kModemHangUpPorts) == 0) call_args(c, kTickRemoveServiceCallback, self, {kModemHangUpService});
  c.eax = 0;
  ret(c);
}

void modem_open_session(GuestCpuState& c) { line_open_session(c, kModemDescriptor, kModemOpenSession); }
void ser_open_session(GuestCpuState& c) { line_open_session(c, kSerDescriptor, kSerOpenSession); }
