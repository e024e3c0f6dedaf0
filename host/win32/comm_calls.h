#pragma once
// The emulated serial ports: "COM1".."COM4" open the host device a setting names for that port
// (serial_port_1..4) and are driven through the comm calls and overlapped ReadFile and WriteFile.
// Overlapped transfers are carried forward on the host whenever a guest thread looks at them
// (the wait on their event, GetOverlappedResult), never blocking the guest scheduler.
#include <cstdint>

constexpr uint32_t kErrorIoIncomplete = 996;
constexpr uint32_t kErrorIoPendingWord = 997;
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorGenFailure = 31;

// The guest port number (1..) a CreateFileA name names ("COMn", "comn:", "\\.\COMn"), or 0.
uint32_t emu_comm_port_of_name(const char* name);
// Opens guest port `port` over its host device: the new handle, or kInvalidHandleValue with last
// error 2 when no setting names a device for it or the device does not open.
uint32_t emu_comm_open(uint32_t port);
// True when the handle is an open serial port.
bool emu_comm_is(uint32_t handle);
// ReadFile and WriteFile on a serial port (the same argument words).
uint32_t emu_comm_read(uint32_t args);
uint32_t emu_comm_write(uint32_t args);
// CloseHandle's part: closes the host device; pending transfers are dropped.
void emu_comm_close(uint32_t handle);
// Carries every serial port's outstanding transfers forward (what arrived is copied in, what the
// device takes is sent, time-outs end reads) and signals the events of the finished ones.
void emu_comm_poll_all();
// True while some port has a transfer outstanding.
bool emu_comm_any_pending();

uint32_t GetCommState(uint32_t args);
uint32_t SetCommState(uint32_t args);
uint32_t SetCommTimeouts(uint32_t args);
uint32_t GetCommTimeouts(uint32_t args);
uint32_t SetupComm(uint32_t args);
uint32_t PurgeComm(uint32_t args);
uint32_t ClearCommError(uint32_t args);
uint32_t EscapeCommFunction(uint32_t args);
uint32_t GetCommModemStatus(uint32_t args);
uint32_t GetOverlappedResult(uint32_t args);
