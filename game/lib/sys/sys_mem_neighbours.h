#pragma once
// Routines outside the memory manager that it calls.
#include <cstdint>

constexpr uint32_t kThreadCreateMutex = 0x476C68;  // thread_create_mutex: eax = new mutex handle
constexpr uint32_t kThreadLockMutex = 0x476C78;    // thread_lock_mutex: mutex; waits, eax = 1 when taken
constexpr uint32_t kThreadUnlockMutex = 0x476CFC;  // thread_unlock_mutex: mutex
constexpr uint32_t kSysMemoryReport = 0x4891D0;    // sys_memory_report: eax = available page file
constexpr uint32_t kSysReturnZero = 0x473320;      // sys_return_zero: eax = 0
constexpr uint32_t kDiagFatal = 0x477A40;          // diag_fatal: format, values...
constexpr uint32_t kMemMove = 0x48EC60;            // mem_move: source, destination, count
constexpr uint32_t kMemPutBe = 0x49C6A8;           // mem_put_be: address, value, n
constexpr uint32_t kCrc16 = 0x49D158;              // crc16: address, length; eax = checksum
