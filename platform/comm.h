#pragma once
// A host serial device: a tty or pseudo-terminal (posix) or a COM port (Windows), opened by its
// host name, set to a line rate and character format, read and written without ever blocking.
#include <cstdint>

struct PlatformComm;  // opaque

enum PlatformCommParity : uint8_t {
  kPlatformCommParityNone = 0,
  kPlatformCommParityOdd = 1,
  kPlatformCommParityEven = 2,
  kPlatformCommParityMark = 3,
  kPlatformCommParitySpace = 4,
};
enum PlatformCommStopBits : uint8_t {
  kPlatformCommStopOne = 0,
  kPlatformCommStopOneAndHalf = 1,
  kPlatformCommStopTwo = 2,
};

struct PlatformCommLine {
  uint32_t rate = 9600;  // bits per second
  uint8_t data_bits = 8; // 5..8
  PlatformCommParity parity = kPlatformCommParityNone;
  PlatformCommStopBits stop_bits = kPlatformCommStopOne;
};

// What a read or write did: the bytes moved (0 when nothing could be moved now), or -1 when the
// device failed or its far end is gone for good.
constexpr int32_t kPlatformCommFailed = -1;

// Opens the host device by name (e.g. "/dev/ttyUSB0", "/dev/pts/3", "COM3") for reading and
// writing, without making it the process's controlling terminal, in raw mode at 9600 8N1; nullptr
// when it cannot be opened.
PlatformComm* platform_comm_open(const char* name);
// Closes the device; nullptr is ignored.
void platform_comm_close(PlatformComm* comm);

// Sets the line's rate, data bits, parity and stop bits; false when the device refuses them (a
// rate the host cannot set, a pseudo-terminal that keeps no rate is not a refusal).
bool platform_comm_set_line(PlatformComm* comm, const PlatformCommLine& line);
// The line as the device holds it now.
bool platform_comm_get_line(PlatformComm* comm, PlatformCommLine* line);

// Reads what has arrived, at most `size` bytes, without waiting.
int32_t platform_comm_read(PlatformComm* comm, void* buffer, uint32_t size);
// Writes what the device takes now, at most `length` bytes, without waiting.
int32_t platform_comm_write(PlatformComm* comm, const void* data, uint32_t length);
// Drops what is waiting to be read (input) and/or what is waiting to be sent (output).
void platform_comm_purge(PlatformComm* comm, bool input, bool output);

// Raises or drops the data-terminal-ready line (a no-op where the device has none).
void platform_comm_set_dtr(PlatformComm* comm, bool on);

struct PlatformCommStatus {
  bool carrier = false;  // carrier detect: the far end is there
  bool dsr = false;      // data set ready
  bool cts = false;      // clear to send
  bool ring = false;     // ring indicator
};
// The modem status lines. A pseudo-terminal has none: carrier, DSR and CTS show while its far end
// is open.
PlatformCommStatus platform_comm_status(PlatformComm* comm);
