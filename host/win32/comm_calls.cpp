// The emulated serial ports over the platform's serial device.
#include "host/win32/comm_calls.h"

#include <cctype>
#include <cstring>

#include "host/config/host_settings.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/win32/exports.h"
#include "host/win32/file_calls.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "platform/comm.h"

namespace {
// DCB and COMMTIMEOUTS as the guest lays them out.
constexpr uint32_t kDcbBytes = 28, kDcbBaudRate = 4, kDcbFlags = 8, kDcbByteSize = 18, kDcbParity = 19,
                   kDcbStopBits = 20, kDcbXonChar = 21, kDcbXoffChar = 22;
constexpr uint32_t kTimeoutWords = 5;  // read interval, read multiplier, read constant, write multiplier, write constant
// OVERLAPPED: status, byte count, offset, offset high, event.
constexpr uint32_t kOvStatus = 0, kOvCount = 4, kOvEvent = 16;
constexpr uint32_t kStatusSuccess = 0, kStatusPending = 0x103, kStatusCancelled = 0xC0000120,
                   kStatusUnsuccessful = 0xC0000001;
constexpr uint32_t kMaxWord = 0xFFFFFFFF;
constexpr uint32_t kPurgeTxAbort = 1, kPurgeRxAbort = 2, kPurgeTxClear = 4, kPurgeRxClear = 8;
constexpr uint32_t kSetRts = 3, kClrRts = 4, kSetDtr = 5, kClrDtr = 6, kResetDev = 7, kSetBreak = 8, kClrBreak = 9,
                   kSetXoff = 1, kSetXon = 2;
constexpr uint32_t kMsCts = 0x10, kMsDsr = 0x20, kMsRing = 0x40, kMsCarrier = 0x80;
constexpr int kCommOpenMax = 16;

}  // namespace

// One direction's transfer of a port.
struct EmuCommTransfer {
  // Set only while an overlapped transfer is unfinished; plain transfers are never kept in the
  // port.
  bool pending = false;
  // `buffer` and `overlapped` are guest addresses. `done` counts the bytes moved so far and never
  // passes `count`.
  uint32_t buffer = 0, count = 0, done = 0, overlapped = 0;
  // Host clock times for the time-outs; both hold the start time until the first later byte
  // arrives.
  double start_ms = 0, last_byte_ms = 0;
};

// Reached from two places, the guest's handle entry and a slot of g_open. It is freed once, by
// emu_comm_close or, when the handle no longer leads to it, by slot_port.
struct EmuComm {
  PlatformComm* device = nullptr;
  uint8_t dcb[kDcbBytes] = {};
  // All zero in a new port, which means no time-out: a pending transfer then ends only when full,
  // failed or cancelled.
  uint32_t timeouts[kTimeoutWords] = {};
  EmuCommTransfer read, write;
};

namespace {
// The open ports: handle and device (handle 0: free). A port whose handle no longer names it (the
// handle table was emptied without closing) is closed when its slot is looked at.
struct OpenPort {
  uint32_t handle;
  EmuComm* comm;
};
// Lets the polling reach every open port without a handle from the guest.
OpenPort g_open[kCommOpenMax];

// Sets the guest's last error and passes the result through, so a call can fail in one return
// statement: 0 for most calls, the invalid handle for an open.
uint32_t comm_fail(uint32_t error, uint32_t result) {
  emu_last_error = error;
  return result;
}

// Null for an unknown handle, a handle of another type, and a port already closed, whose entry
// holds a null pointer.
EmuComm* comm_of(uint32_t handle) {
  HandleEntry* e = emu_handle_entry(handle);
  return e && e->type == kHandleComm ? e->comm : nullptr;
}

bool comm_range_ok(uint32_t address, uint32_t count) {
  // Subtracts instead of adding, because the sum could wrap: 0x1000 plus 0xFFFFFFFF is 0xFFF in 32
  // bits and would look in range. A count of 0 at the very end of memory passes.
  return address <= kGuestMemorySize && count <= kGuestMemorySize - address;
}

void comm_set_event(uint32_t overlapped) {
  // The event is optional: a handle that is not an event is passed over and the transfer goes on
  // without one.
  HandleEntry* e = emu_handle_entry(guest_r32(overlapped + kOvEvent));
  if (e && e->type == kHandleEvent) e->signalled = 1;
}
void recomm_set_event(uint32_t overlapped) {
  HandleEntry* e = emu_handle_entry(guest_r32(overlapped + kOvEvent));
  if (e && e->type == kHandleEvent) e->signalled = 0;
}

void comm_finish(EmuCommTransfer& t, uint32_t status) {
  // Status and count are written before the event is set, so whoever sees the event finds the
  // result in place. The address was checked when the transfer started.
  guest_w32(t.overlapped + kOvStatus, status);
  guest_w32(t.overlapped + kOvCount, t.done);
  t.pending = false;
  comm_set_event(t.overlapped);
}

// Moves what the device has into the read's buffer; false when the device failed.
bool comm_read_more(EmuComm* c, EmuCommTransfer& t, double now) {
  while (t.done < t.count) {
    const int32_t n = platform_comm_read(c->device, guest_ptr(t.buffer + t.done), t.count - t.done);
    if (n < 0) return false;
    // Zero means that nothing is there at the moment, not an end: what came so far stays counted
    // and the next poll goes on behind it.
    if (n == 0) break;
    t.done += static_cast<uint32_t>(n);
    // Moves only when bytes came in, since the interval time-out measures the silence after the
    // last of them.
    t.last_byte_ms = now;
  }
  return true;
}
bool comm_write_more(EmuComm* c, EmuCommTransfer& t) {
  while (t.done < t.count) {
    const int32_t n = platform_comm_write(c->device, guest_ptr(t.buffer + t.done), t.count - t.done);
    if (n < 0) return false;
    // The device takes no more for now; the rest waits for the next poll.
    if (n == 0) break;
    t.done += static_cast<uint32_t>(n);
  }
  return true;
}

// Whether the read ends now although it is not full, by the port's time-outs.
bool read_timed_out(const EmuComm* c, const EmuCommTransfer& t, double now) {
  const uint32_t interval = c->timeouts[0], multiplier = c->timeouts[1], constant = c->timeouts[2];
  if (interval == kMaxWord && multiplier == 0 && constant == 0) return true;  // what is there, at once
  if (interval == kMaxWord && multiplier == kMaxWord && constant != 0 && constant != kMaxWord) {
    return t.done > 0 || now - t.start_ms >= constant;  // the first byte, or the constant
  }
  // Grows with the bytes asked for: multiplier 2, count 10 and constant 50 give 70 ms. It is
  // worked out as a double because the product can exceed 32 bits. A total of 0 sets no limit.
  const double total = static_cast<double>(multiplier) * t.count + constant;
  if (total > 0 && now - t.start_ms >= total) return true;
  // The interval starts to count only after a first byte, so a silent line alone never ends a read
  // this way.
  return interval != 0 && t.done > 0 && now - t.last_byte_ms >= interval;
}
bool write_timed_out(const EmuComm* c, const EmuCommTransfer& t, double now) {
  const double total = static_cast<double>(c->timeouts[3]) * t.count + c->timeouts[4];
  return total > 0 && now - t.start_ms >= total;
}

// Moves bytes first and looks at the clock afterwards, so data that has already arrived still
// counts for a read whose time is up. A time-out ends the transfer as a success with a smaller
// count; only a device failure gives the unsuccessful status. The two directions are handled
// independently.
void comm_poll(EmuComm* c) {
  const double now = host_clock_ms();
  if (c->read.pending) {
    if (!comm_read_more(c, c->read, now))
      comm_finish(c->read, kStatusUnsuccessful);
    else if (c->read.done == c->read.count || read_timed_out(c, c->read, now))
      comm_finish(c->read, kStatusSuccess);
  }
  if (c->write.pending) {
    if (!comm_write_more(c, c->write))
      comm_finish(c->write, kStatusUnsuccessful);
    else if (c->write.done == c->write.count || write_timed_out(c, c->write, now))
      comm_finish(c->write, kStatusSuccess);
  }
}

// Empties the slot only; closing the device and freeing the port is left to the caller.
void comm_forget(uint32_t handle) {
  for (OpenPort& p : g_open)
    if (p.handle == handle) p = {};
}

// The port of a slot, or nullptr when it is free or stale (a stale one is closed).
EmuComm* slot_port(OpenPort& p) {
  if (p.handle == 0) return nullptr;
  // The pointer is compared as well as the handle's type, because the same handle number may since
  // have been given to another port.
  if (comm_of(p.handle) == p.comm) return p.comm;
  platform_comm_close(p.comm->device);
  delete p.comm;
  p = {};
  return nullptr;
}

// The bytes left at zero also carry meaning: no parity and one stop bit, so a new port reports
// 9600 baud, 8 data bits.
void comm_default_dcb(uint8_t* dcb) {
  std::memset(dcb, 0, kDcbBytes);
  auto put32 = [dcb](uint32_t at, uint32_t v) { std::memcpy(dcb + at, &v, 4); };
  put32(0, kDcbBytes);
  put32(kDcbBaudRate, 9600);
  put32(kDcbFlags, 0x1011);  // binary, DTR and RTS on
  dcb[kDcbByteSize] = 8;
  dcb[kDcbXonChar] = 0x11;
  dcb[kDcbXoffChar] = 0x13;
}

// Starts an overlapped or plain transfer on the port and finishes it at once when it can.
uint32_t comm_start(uint32_t args, bool reading) {
  // Both directions share this path and the argument order of ReadFile and WriteFile. A transfer
  // that can end at once is answered directly; only an overlapped one that cannot is stored in the
  // port for later polls.
  const uint32_t handle = emu_arg(args, 0), buffer = emu_arg(args, 1), count = emu_arg(args, 2),
                 done_word = emu_arg(args, 3), overlapped = emu_arg(args, 4);
  EmuComm* c = comm_of(handle);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  if (!comm_range_ok(buffer, count) || (overlapped && !comm_range_ok(overlapped, 20)))
    return comm_fail(kErrorNoAccess, 0);
  EmuCommTransfer& t = reading ? c->read : c->write;
  if (done_word) guest_w32(done_word, 0);
  if (overlapped && t.pending) return comm_fail(kErrorInvalidParameter, 0);  // one transfer each way at a time
  // Built apart from the port's own record, which is overwritten only at the end, so a transfer
  // that finishes here leaves that record alone.
  EmuCommTransfer now_t;
  now_t.buffer = buffer;
  now_t.count = count;
  now_t.start_ms = now_t.last_byte_ms = host_clock_ms();
  const bool ok = reading ? comm_read_more(c, now_t, now_t.start_ms) : comm_write_more(c, now_t);
  if (!ok) return comm_fail(kErrorGenFailure, 0);
  // A count of 0 is complete at once. A read may also end short here, for instance with no bytes
  // when the time-outs ask only for what is there; a partly taken write stays open.
  const bool complete = now_t.done == count || (reading ? read_timed_out(c, now_t, now_t.start_ms) : false);
  if (!overlapped) {
    // Without an OVERLAPPED the call would wait on the device; here it moves what it can now.
    if (done_word) guest_w32(done_word, now_t.done);
    return 1;
  }
  now_t.overlapped = overlapped;
  if (complete) {
    if (done_word) guest_w32(done_word, now_t.done);
    guest_w32(overlapped + kOvStatus, kStatusSuccess);
    guest_w32(overlapped + kOvCount, now_t.done);
    comm_set_event(overlapped);
    return 1;
  }
  // Cleared before the transfer is stored, so that a signal left from earlier use is not taken for
  // this transfer's end.
  recomm_set_event(overlapped);
  guest_w32(overlapped + kOvStatus, kStatusPending);
  // The guest sees 0 for now even if some bytes have moved; they are kept in `done` and reported
  // when the transfer finishes.
  guest_w32(overlapped + kOvCount, 0);
  now_t.pending = true;
  t = now_t;
  // A result of 0 with this error is how Win32 says that an overlapped transfer has started and is
  // still running.
  return comm_fail(kErrorIoPendingWord, 0);
}
}  // namespace

// Answers the port number, or 0 for a name that is not a serial port. "COM3", "com3:" and
// "\\.\COM3" give 3; "COM", "COM0" and "COM3x" give 0. At most four digits are read, so "COM12345"
// fails on the digit left over.
uint32_t emu_comm_port_of_name(const char* name) {
  if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M')
    return 0;
  const char* p = name + 3;
  uint32_t port = 0;
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 4) port = port * 10 + static_cast<uint32_t>(*p++ - '0'), ++digits;
  if (digits == 0 || port == 0) return 0;
  if (*p == ':') ++p;
  return *p == 0 ? port : 0;
}

uint32_t emu_comm_open(uint32_t port) {
  // Ports count from 1 and the settings from 0. A port outside the range or without a host device
  // is reported as a missing file, like a port the machine does not have.
  if (port < 1 || port > kSettingsSerialPorts) return comm_fail(kErrorFileNotFound, kInvalidHandleValue);
  const std::string& device_name = host_settings().serial_port[port - 1];
  if (device_name.empty()) return comm_fail(kErrorFileNotFound, kInvalidHandleValue);
  int slot = -1;
  for (int i = 0; i < kCommOpenMax; ++i) {
    // Goes through all slots even after a free one is found, and calls slot_port first in the
    // condition: that call also closes stale ports, which lets go of their devices before the new
    // one is opened.
    if (!slot_port(g_open[i]) && slot < 0) slot = i;
  }
  if (slot < 0) return comm_fail(kErrorFileNotFound, kInvalidHandleValue);
  PlatformComm* device = platform_comm_open(device_name.c_str());
  if (!device) {
    host_log("serial: COM%u: the host device %s did not open", port, device_name.c_str());
    return comm_fail(kErrorFileNotFound, kInvalidHandleValue);
  }
  auto* c = new EmuComm;
  c->device = device;
  comm_default_dcb(c->dcb);
  // Taken only once the device is open, so a failed open uses up no handle.
  const uint32_t handle = emu_handle_take(kHandleComm);
  emu_handle_entry(handle)->comm = c;
  g_open[slot] = {handle, c};
  host_log("serial: COM%u is %s (h=%x)", port, device_name.c_str(), handle);
  return handle;
}

bool emu_comm_is(uint32_t handle) { return comm_of(handle) != nullptr; }

uint32_t emu_comm_read(uint32_t args) { return comm_start(args, true); }
uint32_t emu_comm_write(uint32_t args) { return comm_start(args, false); }

void emu_comm_close(uint32_t handle) {
  EmuComm* c = comm_of(handle);
  // The port is looked up before its slot is emptied. Device and port are released after that, and
  // the null pointer left in the entry makes later calls on this handle fail instead of reaching
  // freed memory.
  comm_forget(handle);
  if (!c) return;
  platform_comm_close(c->device);
  delete c;
  emu_handle_entry(handle)->comm = nullptr;
}

bool emu_comm_any_pending() {
  for (OpenPort& p : g_open) {
    // Stale ports met on the way are closed and do not count as pending.
    if (EmuComm* c = slot_port(p); c && (c->read.pending || c->write.pending)) return true;
  }
  return false;
}

// Nothing moves in the background: pending transfers advance only when polled, which happens here,
// in ClearCommError and in GetOverlappedResult.
void emu_comm_poll_all() {
  for (OpenPort& p : g_open) {
    if (EmuComm* c = slot_port(p)) comm_poll(c);
  }
}

uint32_t GetCommState(uint32_t args) {
  EmuComm* c = comm_of(emu_arg(args, 0));
  const uint32_t dcb = emu_arg(args, 1);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  if (!comm_range_ok(dcb, kDcbBytes)) return comm_fail(kErrorNoAccess, 0);
  // Gives back the block as last accepted, including fields that the host device is never asked
  // about.
  std::memcpy(guest_ptr(dcb), c->dcb, kDcbBytes);
  return 1;
}

uint32_t SetCommState(uint32_t args) {
  EmuComm* c = comm_of(emu_arg(args, 0));
  const uint32_t dcb = emu_arg(args, 1);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  if (!comm_range_ok(dcb, kDcbBytes)) return comm_fail(kErrorNoAccess, 0);
  PlatformCommLine line;
  line.rate = guest_r32(dcb + kDcbBaudRate);
  line.data_bits = guest_r8(dcb + kDcbByteSize);
  const uint8_t parity = guest_r8(dcb + kDcbParity), stop = guest_r8(dcb + kDcbStopBits);
  // Checked before the casts below, so only parity 0 to 4 and stop bits 0 to 2 become enumeration
  // values.
  if (line.rate == 0 || line.data_bits < 5 || line.data_bits > 8 || parity > 4 || stop > 2)
    return comm_fail(kErrorInvalidParameter, 0);
  line.parity = static_cast<PlatformCommParity>(parity);
  line.stop_bits = static_cast<PlatformCommStopBits>(stop);
  if (!platform_comm_set_line(c->device, line)) return comm_fail(kErrorInvalidParameter, 0);
  // Stored only after the device has accepted the line, so a refused change leaves GetCommState
  // with the old settings.
  std::memcpy(c->dcb, guest_ptr(dcb), kDcbBytes);
  // The DTR control of the flags word: disabled drops the line, enabled raises it.
  const uint32_t dtr = (guest_r32(dcb + kDcbFlags) >> 4) & 3;
  // The field is bits 4 and 5 of the flags: 0x1011 gives 1 and raises the line. Other values than
  // 0 and 1 leave it as it is.
  if (dtr == 0) platform_comm_set_dtr(c->device, false);
  if (dtr == 1) platform_comm_set_dtr(c->device, true);
  return 1;
}

uint32_t SetCommTimeouts(uint32_t args) {
  EmuComm* c = comm_of(emu_arg(args, 0));
  const uint32_t t = emu_arg(args, 1);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  if (!comm_range_ok(t, 4 * kTimeoutWords)) return comm_fail(kErrorNoAccess, 0);
  // Also takes effect on transfers already pending, because each poll reads the port's current
  // values.
  for (uint32_t i = 0; i < kTimeoutWords; ++i) c->timeouts[i] = guest_r32(t + 4 * i);
  return 1;
}

uint32_t GetCommTimeouts(uint32_t args) {
  EmuComm* c = comm_of(emu_arg(args, 0));
  const uint32_t t = emu_arg(args, 1);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  if (!comm_range_ok(t, 4 * kTimeoutWords)) return comm_fail(kErrorNoAccess, 0);
  for (uint32_t i = 0; i < kTimeoutWords; ++i) guest_w32(t + 4 * i, c->timeouts[i]);
  return 1;
}

uint32_t SetupComm(uint32_t args) {
  // The host device keeps its own queues; the sizes asked are advice.
  return comm_of(emu_arg(args, 0)) ? 1 : comm_fail(kErrorInvalidHandle, 0);
}

uint32_t PurgeComm(uint32_t args) {
  EmuComm* c = comm_of(emu_arg(args, 0));
  // The abort flags end the guest's pending transfers, while the clear flags empty the device's
  // queues. They act separately: clearing without aborting leaves a pending read waiting for new
  // bytes.
  const uint32_t flags = emu_arg(args, 1);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  // Aborted transfers end with what they moved, cancelled.
  if ((flags & kPurgeRxAbort) && c->read.pending) comm_finish(c->read, kStatusCancelled);
  if ((flags & kPurgeTxAbort) && c->write.pending) comm_finish(c->write, kStatusCancelled);
  platform_comm_purge(c->device, (flags & kPurgeRxClear) != 0, (flags & kPurgeTxClear) != 0);
  return 1;
}

uint32_t ClearCommError(uint32_t args) {
  EmuComm* c = comm_of(emu_arg(args, 0));
  const uint32_t errors = emu_arg(args, 1), stat = emu_arg(args, 2);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  // Lets a guest that keeps calling this function see its pending transfers move on.
  comm_poll(c);
  // The host device reports no line errors and no queue lengths.
  if (errors && comm_range_ok(errors, 4)) guest_w32(errors, 0);
  // An address outside guest memory is passed over without an error, as is a null one; the call
  // still succeeds.
  if (stat && comm_range_ok(stat, 12))
    for (uint32_t i = 0; i < 3; ++i) guest_w32(stat + 4 * i, 0);
  return 1;
}

uint32_t EscapeCommFunction(uint32_t args) {
  EmuComm* c = comm_of(emu_arg(args, 0));
  const uint32_t function = emu_arg(args, 1);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  switch (function) {
    case kSetDtr: platform_comm_set_dtr(c->device, true); return 1;
    case kClrDtr: platform_comm_set_dtr(c->device, false); return 1;
    case kSetXoff: case kSetXon: case kSetRts: case kClrRts: case kResetDev: case kSetBreak: case kClrBreak:
      return 1;  // lines and states the host device is not asked for
    default: return comm_fail(kErrorInvalidParameter, 0);
  }
}

uint32_t GetCommModemStatus(uint32_t args) {
  EmuComm* c = comm_of(emu_arg(args, 0));
  const uint32_t status = emu_arg(args, 1);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  if (!comm_range_ok(status, 4)) return comm_fail(kErrorNoAccess, 0);
  const PlatformCommStatus s = platform_comm_status(c->device);
  // Each line that is on adds its bit: CTS and DSR alone give 0x30.
  guest_w32(status, (s.cts ? kMsCts : 0) | (s.dsr ? kMsDsr : 0) | (s.ring ? kMsRing : 0) | (s.carrier ? kMsCarrier : 0));
  return 1;
}

uint32_t GetOverlappedResult(uint32_t args) {
  const uint32_t handle = emu_arg(args, 0), overlapped = emu_arg(args, 1), done_word = emu_arg(args, 2),
                 wait = emu_arg(args, 3);
  EmuComm* c = comm_of(handle);
  if (!c) return comm_fail(kErrorInvalidHandle, 0);
  if (!comm_range_ok(overlapped, 20)) return comm_fail(kErrorNoAccess, 0);
  // Polled before the first look at the status, so a transfer whose data is already there is
  // answered without waiting.
  comm_poll(c);
  // Goes round again after each wake-up, because a signalled event alone does not prove that this
  // transfer has ended; the status word decides.
  while (guest_r32(overlapped + kOvStatus) == kStatusPending) {
    // Only transfers held by this port are finished by polling it. For an OVERLAPPED that neither
    // direction holds, the pending status would not change here, so the call does not wait for it.
    const bool ours = (c->read.pending && c->read.overlapped == overlapped) ||
                      (c->write.pending && c->write.overlapped == overlapped);
    if (!wait || !ours) return comm_fail(kErrorIoIncomplete, 0);
    WaitRequest r{};
    r.handles[0] = guest_r32(overlapped + kOvEvent);
    r.count = 1;
    if (emu_wait_objects(&r, kWaitInfinite) == kWaitTimeout) return comm_fail(kErrorIoIncomplete, 0);
    // Looked up afresh, since the port may have been closed during the wait and the old pointer
    // would then lead to freed memory.
    c = comm_of(handle);
    if (!c) return comm_fail(kErrorInvalidHandle, 0);
    comm_poll(c);
  }
  // Written before the status is judged, so a cancelled or failed transfer also tells how many
  // bytes it moved.
  if (done_word && comm_range_ok(done_word, 4)) guest_w32(done_word, guest_r32(overlapped + kOvCount));
  switch (guest_r32(overlapped + kOvStatus)) {
    case kStatusSuccess: return 1;
    case kStatusCancelled: return comm_fail(kErrorOperationAborted, 0);
    default: return comm_fail(kErrorGenFailure, 0);
  }
}
