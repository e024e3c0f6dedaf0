#pragma once
// Helpers the serial port driver and its reader thread share: the port table and the port lock.
#include <cstdint>

#include "game/lib/sys/sys_thread.h"
#include "game/link/serial/serial_line.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// The port's SerialPort record, or 0 when the port is closed or its number is above 7.
inline uint32_t serial_record(uint32_t port) {
  return port < kSerialPortCount ? guest_r32(kSerialPortTable + 4 * port) : 0;
}
inline void serial_lock(GuestCpuState& c, uint32_t self) {
  call_args(c, kThreadLockMutex, self, {guest_r32(kSerialPortLock)});
}
inline void serial_unlock(GuestCpuState& c, uint32_t self) {
  call_args(c, kThreadUnlockMutex, self, {guest_r32(kSerialPortLock)});
}
