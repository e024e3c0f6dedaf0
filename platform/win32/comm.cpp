/*
 * Drives a serial port through a synchronous Win32 handle kept in a heap-allocated PlatformComm.
 * Opening sets 9600 baud, 8 data bits, no parity, one stop bit and no flow control, then the
 * timeouts that later reads and writes rely on to return quickly. Line changes read the port's
 * DCB, alter a few fields and write it back. The calls that take a port accept null and then do
 * nothing or report failure. The handle stays open until platform_comm_close, which also frees the
 * object.
 */
#include <windows.h>

#include <cstdio>
#include <new>

#include "platform/comm.h"

struct PlatformComm {
  HANDLE handle;
};

namespace {
// Reads answer what has arrived at once; writes wait at most a millisecond for room.
bool set_no_wait(HANDLE h) {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  // The limit is multiplier * bytes + constant, so a write of 1 byte or of 1000 gets the same 1 ms
  // in total.
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = 1;
  return SetCommTimeouts(h, &t) != 0;
}
}  // namespace

PlatformComm* platform_comm_open(const char* name) {
  if (!name || !*name) return nullptr;
  // Room for the 4-character prefix, 295 characters of name and the terminator. "COM12" becomes
  // \\.\COM12, while a name that starts with a backslash is used as given. A longer result is
  // refused, not cut short.
  char path[300];
  // COM10 and above are reached only through the device namespace; it serves COM1..COM9 too.
  if (std::snprintf(path, sizeof path, "%s%s", name[0] == '\\' ? "" : "\\\\.\\", name) >= static_cast<int>(sizeof path))
    return nullptr;
  // Share mode 0 keeps the port exclusive: a second open fails while this handle lives.
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    CloseHandle(h);
    return nullptr;
  }
  dcb.BaudRate = 9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  if (!SetCommState(h, &dcb) || !set_no_wait(h)) {
    CloseHandle(h);
    return nullptr;
  }
  // An empty receive queue at the open, as on the POSIX side (a tty under a compatibility layer
  // may hold what came before).
  PurgeComm(h, PURGE_RXCLEAR);
  // Without the object nobody could close the handle later, so a failed allocation closes it here.
  auto* comm = new (std::nothrow) PlatformComm{h};
  if (!comm) CloseHandle(h);
  return comm;
}

void platform_comm_close(PlatformComm* comm) {
  if (!comm) return;
  CloseHandle(comm->handle);
  delete comm;
}

bool platform_comm_set_line(PlatformComm* comm, const PlatformCommLine& line) {
  if (!comm || line.data_bits < 5 || line.data_bits > 8 || line.parity > kPlatformCommParitySpace ||
      line.stop_bits > kPlatformCommStopTwo)
    return false;
  // Starting from the current DCB keeps the flow control and DTR/RTS settings made at the open.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(comm->handle, &dcb)) return false;
  dcb.BaudRate = line.rate;
  dcb.ByteSize = line.data_bits;
  dcb.Parity = line.parity;       // the same numbering as the DCB's
  dcb.StopBits = line.stop_bits;  // likewise
  dcb.fParity = line.parity != kPlatformCommParityNone;
  return SetCommState(comm->handle, &dcb) != 0;
}

bool platform_comm_get_line(PlatformComm* comm, PlatformCommLine* line) {
  if (!comm || !line) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(comm->handle, &dcb)) return false;
  line->rate = dcb.BaudRate;
  line->data_bits = dcb.ByteSize;
  line->parity = static_cast<PlatformCommParity>(dcb.Parity);
  line->stop_bits = static_cast<PlatformCommStopBits>(dcb.StopBits);
  return true;
}

int32_t platform_comm_read(PlatformComm* comm, void* buffer, uint32_t size) {
  if (!comm) return kPlatformCommFailed;
  // Returns before the driver is asked. A result of 0 otherwise means that nothing had arrived,
  // which is not a failure.
  if (size == 0) return 0;
  DWORD got = 0;
  if (!ReadFile(comm->handle, buffer, size, &got, nullptr)) return kPlatformCommFailed;
  return static_cast<int32_t>(got);
}

int32_t platform_comm_write(PlatformComm* comm, const void* data, uint32_t length) {
  if (!comm) return kPlatformCommFailed;
  if (length == 0) return 0;
  DWORD put = 0;
  // Failure is reported only if the call fails for a reason other than a timeout and no byte went
  // out. Otherwise the count goes back, and it may be less than length, so the caller must send
  // the rest again.
  if (!WriteFile(comm->handle, data, length, &put, nullptr) && GetLastError() != ERROR_TIMEOUT && put == 0)
    return kPlatformCommFailed;
  return static_cast<int32_t>(put);
}

void platform_comm_purge(PlatformComm* comm, bool input, bool output) {
  if (!comm) return;
  DWORD flags = 0;
  // ABORT ends pending operations, CLEAR empties the driver's queue.
  if (input) flags |= PURGE_RXABORT | PURGE_RXCLEAR;
  if (output) flags |= PURGE_TXABORT | PURGE_TXCLEAR;
  if (flags) PurgeComm(comm->handle, flags);
}

void platform_comm_set_dtr(PlatformComm* comm, bool on) {
  if (comm) EscapeCommFunction(comm->handle, on ? SETDTR : CLRDTR);
}

PlatformCommStatus platform_comm_status(PlatformComm* comm) {
  PlatformCommStatus s;
  DWORD bits = 0;
  // On failure the caller gets s as it was constructed.
  if (!comm || !GetCommModemStatus(comm->handle, &bits)) return s;
  s.carrier = (bits & MS_RLSD_ON) != 0;
  s.dsr = (bits & MS_DSR_ON) != 0;
  s.cts = (bits & MS_CTS_ON) != 0;
  s.ring = (bits & MS_RING_ON) != 0;
  return s;
}
