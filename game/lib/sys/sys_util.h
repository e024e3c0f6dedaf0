#pragma once
// Small routines of the game library: checked block copies and fills, byte-order stores, a
// guarded allocation, the unlink of a counted list, the table-driven 16-bit checksum, the GUID
// formatter, trivial routines and the 16-bit key comparison.
//
// Stack arguments are removed by the caller; ebx, esi, edi and ebp are kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kMemMove = 0x48EC60;            // (source, destination, count)
constexpr uint32_t kMemMoveSrcAligned = 0x48ECC8;  // (source, destination, count)
constexpr uint32_t kMemMoveCore = 0x48EB50;        // eax source, edx destination, ebx count, ecx first bytes
constexpr uint32_t kMemSet = 0x48F158;             // (destination, count, byte value)
constexpr uint32_t kMemClear = 0x48F1D4;           // (destination, count)
constexpr uint32_t kMemSetCore = 0x48F0B0;         // eax destination, edx pattern, ebx count, ecx first bytes
constexpr uint32_t kMemPutBe = 0x49C6A8;           // (address, value, n): most significant byte first
constexpr uint32_t kMemPutLe = 0x49C6CB;           // (address, value, n): least significant byte first
constexpr uint32_t kMemAllocChecked = 0x4A4C90;    // eax = size: eax = data address, or 0
constexpr uint32_t kMemFreeChecked = 0x4A4D18;     // eax = data address
constexpr uint32_t kSysListRemove = 0x49C714;      // (list, item): eax = 1 when removed
constexpr uint32_t kCrc16 = 0x49D158;              // (address, length): eax = checksum
constexpr uint32_t kSysFormatGuid = 0x477B78;      // eax = GUID, edx = buffer: eax = length
constexpr uint32_t kSysReturnArg = 0x49C6F0;       // (value): eax = value
constexpr uint32_t kSysEmptyStub1 = 0x48ED2A;
constexpr uint32_t kSysEmptyStub2 = 0x48ED2C;
constexpr uint32_t kSysCompareU16 = 0x48BFB0;  // eax, edx records: eax = word at eax - word at edx

// Messages for negative counts (game data).
constexpr uint32_t kMemMoveNegativeMessage = 0x4B4814;
constexpr uint32_t kMemMoveSrcAlignedNegativeMessage = 0x4B4834;
constexpr uint32_t kMemSetNegativeMessage = 0x4B4854;
constexpr uint32_t kMemClearNegativeMessage = 0x4B4874;

// Checked blocks: front guard, size, data, back guard. Patterns, name and messages are game data.
constexpr uint32_t kMemCheckedSizeMessage = 0x4B6688;
constexpr uint32_t kMemCheckedName = 0x4B66A4;
constexpr uint32_t kMemCheckedNoMemoryMessage = 0x4B66AC;
constexpr uint32_t kMemCheckedFrontGuard = 0x4B66C0;
constexpr uint32_t kMemCheckedBackGuard = 0x4B66C8;
constexpr uint32_t kMemCheckedFreedMark = 0x4B66D0;
constexpr uint32_t kMemCheckedFreedTwiceMessage = 0x4B66D8;
constexpr uint32_t kMemCheckedDamagedMessage = 0x4B6700;
constexpr uint32_t kMemCheckedOverhead = 12;        // front guard, size, back guard
constexpr uint32_t kMemCheckedSizeLimit = 0x1FFFFFF;  // largest size a release accepts

// Counted list record (owned by the caller).
constexpr uint32_t kSysListCount = 0;  // dword
constexpr uint32_t kSysListFlags = 4;  // byte; bit 0 set by every removal
constexpr uint32_t kSysListFirst = 8;
constexpr uint32_t kSysListLast = 12;

// Checksum: 256 dwords, each a 16-bit value (game data).
constexpr uint32_t kCrc16Table = 0x4F39B0;
constexpr uint32_t kCrc16Initial = 0xFBEA;

constexpr uint32_t kSysGuidFormat = 0x4B2764;

void mem_move(GuestCpuState& c);
void mem_move_src_aligned(GuestCpuState& c);
void mem_move_core(GuestCpuState& c);
void mem_set(GuestCpuState& c);
void mem_clear(GuestCpuState& c);
void mem_set_core(GuestCpuState& c);
void mem_put_be(GuestCpuState& c);
void mem_put_le(GuestCpuState& c);
void mem_alloc_checked(GuestCpuState& c);
void mem_free_checked(GuestCpuState& c);
void sys_list_remove(GuestCpuState& c);
void crc16(GuestCpuState& c);
void sys_format_guid(GuestCpuState& c);
void sys_return_arg(GuestCpuState& c);
void sys_empty_stub1(GuestCpuState& c);
void sys_empty_stub2(GuestCpuState& c);
void sys_compare_u16(GuestCpuState& c);
