/*
 * Pairs small models of system library routines with cases that set up guest registers, stack and
 * memory for them. A case's setup runs first, faking the system calls and inner routines it needs;
 * its answer then applies the expected effect to the same guest state, and a null answer stands
 * for no effect. Several answers read their input from eax and overwrite it with the result, so
 * they must run on the state as the caller left it. The guarded-block answers also read their
 * guard patterns from guest memory, which has to be filled beforehand.
 */
#include "tests/kit/contracts/sys_util_contracts.h"

#include <cstring>

#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kSysUtCtBlock = 0x2007000;  // bytes the move cases copy within
constexpr uint32_t kSysUtCtFormat = 0x2007800;
constexpr uint32_t kSysUtCtPageFile = 0x5000000;  // the page file the system reports

// Bytes 1, 2, 3... at the block, then a move of `count` bytes from +source to +dest.
void sys_ut_move_case(GuestCpuState& c, uint32_t source, uint32_t dest, uint32_t count) {
  // Each byte has its own value, so a byte copied from the wrong place shows. The arguments are
  // then pushed last to first, which leaves the source as argument 0.
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kSysUtCtBlock + i, static_cast<uint8_t>(i + 1));
  push(c, count);
  push(c, kSysUtCtBlock + dest);
  push(c, kSysUtCtBlock + source);
}
// These eight words span 32 bytes. The farthest move ends at 9 + 18 = 27, so some bytes past each
// destination are covered too.
#define SYS_UT_BLOCK_WORDS                                                                                      \
  {                                                                                                             \
    {kSysUtCtBlock, 4}, {kSysUtCtBlock + 4, 4}, {kSysUtCtBlock + 8, 4}, {kSysUtCtBlock + 12, 4},                \
        {kSysUtCtBlock + 16, 4}, {kSysUtCtBlock + 20, 4}, {kSysUtCtBlock + 24, 4}, { kSysUtCtBlock + 28, 4 } \
  }
// The overlapping cases need opposite copy directions. From +2 to +9, a plain ascending copy would
// overwrite the byte at +9 before reading it as source; from +11 to +3, a descending one would do
// the same at +19.
const ContractCase kMemMoveCases[] = {
    {"21 bytes forward to an unaligned destination", [](GuestCpuState& c) { sys_ut_move_case(c, 0, 5, 21); },
     mem_move_answer, SYS_UT_BLOCK_WORDS},
    {"18 bytes onto an overlapping later place", [](GuestCpuState& c) { sys_ut_move_case(c, 2, 9, 18); },
     mem_move_answer, SYS_UT_BLOCK_WORDS},
    {"17 bytes onto an overlapping earlier place", [](GuestCpuState& c) { sys_ut_move_case(c, 11, 3, 17); },
     mem_move_answer, SYS_UT_BLOCK_WORDS},
    {"3 bytes", [](GuestCpuState& c) { sys_ut_move_case(c, 20, 1, 3); }, mem_move_answer, SYS_UT_BLOCK_WORDS},
    {"nothing", [](GuestCpuState& c) { sys_ut_move_case(c, 20, 1, 0); }, mem_move_answer, SYS_UT_BLOCK_WORDS},
};
#undef SYS_UT_BLOCK_WORDS

const ContractCase kDiagFatalCases[] = {
    {"a fatal stop already under way",
     [](GuestCpuState& c) {
       // With this word at 1 the routine returns to the test instead of ending the process. The
       // null answer means the word must still be 1 afterwards.
       guest_w32(kDiagFatalUnderWay, 1);
       guest_string_write(kSysUtCtFormat, "no room for %d");
       push(c, 7);
       push(c, kSysUtCtFormat);
     },
     nullptr, {{kDiagFatalUnderWay, 4}}},
};

const ContractCase kSysReturnZeroCases[] = {{"zero", [](GuestCpuState&) {}, sys_return_zero_answer, {}}};

void sys_ut_memory_status(GuestCpuState&, bool report_on) {
  guest_w32(kSysMemoryReportOn, report_on ? 1 : 0);
  FakeStub& s = fake_stub("GlobalMemoryStatus", 1);
  // args is the guest address of the call's stack arguments, so the first word read there is the
  // pointer to the caller's status structure. Only the available page file field is filled in; the
  // other fields keep what the caller's memory held.
  s.fn = [](uint32_t args) {
    const uint32_t status = guest_r32(args);
    guest_w32(status + kSysMemoryStatusAvailPageFile, kSysUtCtPageFile);
    return 0u;
  };
  import_slot_bind(kStartSlotGlobalMemoryStatus, s.address);
  // The print routine is stood in for only when the report is on; with it off, no fake is set up
  // for it.
  if (report_on) contract_fake(kDiagTextPrintfContract);
}
// Both cases expect the same eax: printing the report must not disturb the value answered.
const ContractCase kSysMemoryReportCases[] = {
    {"the report off", [](GuestCpuState& c) { sys_ut_memory_status(c, false); },
     [](GuestCpuState& c) { c.eax = kSysUtCtPageFile; }, {}},
    {"the report on", [](GuestCpuState& c) { sys_ut_memory_status(c, true); },
     [](GuestCpuState& c) { c.eax = kSysUtCtPageFile; }, {}},
};

void sys_ut_last_error(uint32_t error) {
  FakeStub& s = fake_stub("GetLastError", 0);
  // The error is captured by value because the fake is called after this function has returned.
  s.fn = [error](uint32_t) { return error; };
  import_slot_bind(kDiagSlotGetLastError, s.address);
}
// The code 0 is stored like any other, so an earlier error does not stay in the word.
const ContractCase kDiagTakeOsErrorCases[] = {
    {"access denied", [](GuestCpuState&) { sys_ut_last_error(5); },
     [](GuestCpuState& c) { diag_take_os_error_answer(c, 5); }, {{kDiagErrorWord, 4}}},
    {"no error", [](GuestCpuState&) { sys_ut_last_error(0); },
     [](GuestCpuState& c) { diag_take_os_error_answer(c, 0); }, {{kDiagErrorWord, 4}}},
};

const ContractCase kSysClockMsCases[] = {
    {"the system's count",
     [](GuestCpuState&) {
       FakeStub& s = fake_stub("GetTickCount", 0);
       // A fixed count makes the expected eax exact, which the real clock could not.
       s.fn = [](uint32_t) { return 0x1234567u; };
       import_slot_bind(kImportSlotGetTickCount, s.address);
     },
     [](GuestCpuState& c) { c.eax = 0x1234567u; }, {}},
};
}  // namespace

// The code comes in as a parameter because this answer asks no system call: the test picks the
// error that the stood-in routine reports.
void diag_take_os_error_answer(GuestCpuState& c, uint32_t error) {
  guest_w32(kDiagErrorWord, error);
  c.eax = error;
}

void mem_move_answer(GuestCpuState& c) {
  // The count is read as signed, so 0xFFFFFFFF is -1 and copies nothing here; as unsigned it would
  // become a huge length.
  const int32_t count = arg<2, int32_t>(c);
  // memmove rather than memcpy, since source and destination may overlap.
  if (count > 0) std::memmove(guest_ptr(arg<1>(c)), guest_ptr(arg<0>(c)), static_cast<size_t>(count));
}

void sys_return_zero_answer(GuestCpuState& c) { c.eax = 0; }

// Expands to two initialisers, the table and its number of cases. The argument must be the array
// itself: with a pointer, sizeof would give a wrong count.
#define SYS_UT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kMemMoveContract = {kMemMove, "mem_move", kCtCalleeSaved, 0, 0, SYS_UT_CASES(kMemMoveCases)};
// Shares the cases of mem_move, since both routines must leave the same bytes whichever side they
// align on.
const RoutineContract kMemMoveSrcAlignedContract = {kMemMoveSrcAligned, "mem_move_src_aligned", kCtCalleeSaved, 0, 0,
                                                    SYS_UT_CASES(kMemMoveCases)};
const RoutineContract kDiagFatalContract = {kDiagFatal, "diag_fatal", kCtCalleeSaved, 0, 0,
                                            SYS_UT_CASES(kDiagFatalCases)};
// Held to keeping every register but eax, which is stricter than the callee-saved set used for its
// neighbours: callers may rely on ecx and edx surviving.
const RoutineContract kSysReturnZeroContract = {kSysReturnZero, "sys_return_zero", kCtAllButEax, kCtEax, 0,
                                                SYS_UT_CASES(kSysReturnZeroCases)};
const RoutineContract kSysMemoryReportContract = {kSysMemoryReport, "sys_memory_report", kCtCalleeSaved, kCtEax, 0,
                                                  SYS_UT_CASES(kSysMemoryReportCases)};
const RoutineContract kDiagTakeOsErrorContract = {kDiagTakeOsError, "diag_take_os_error", kCtCalleeSaved, kCtEax, 0,
                                                  SYS_UT_CASES(kDiagTakeOsErrorCases)};
const RoutineContract kSysClockMsContract = {kSysClockMs, "sys_clock_ms", kCtCalleeSaved, kCtEax, 0,
                                             SYS_UT_CASES(kSysClockMsCases)};
#undef SYS_UT_CASES

namespace {
bool sys_ut_same_four(uint32_t a, uint32_t b) { return guest_r32(a) == guest_r32(b); }
}  // namespace

// Lays out the block from the size in eax, which is saved before eax takes the result. For 20
// bytes at 0x2008000 the front guard is at +0, the size at +4, the data at +8 and the back guard
// at +28, and eax becomes 0x2008008.
void mem_alloc_checked_answer(GuestCpuState& c, uint32_t block) {
  const uint32_t size = c.eax;
  guest_w32(block, guest_r32(kMemCheckedFrontGuard));
  guest_w32(block + 4, size);
  guest_w32(block + 8 + size, guest_r32(kMemCheckedBackGuard));
  c.eax = block + 8;
}

void mem_alloc_checked_failed_answer(GuestCpuState& c) { c.eax = 0; }

// Tells whether the block is intact and marks it if so; on any failed check it returns false and
// writes nothing.
bool mem_free_checked_answer(GuestCpuState& c) {
  const uint32_t data = c.eax;
  // Below 8, data - 8 would wrap round to the top of the address range; above the memory size, the
  // header would lie outside the guest's memory or run up to its end.
  if (data < 8 || data > kGuestMemorySize) return false;
  const uint32_t size = guest_r32(data - 4);
  // The order matters: the size must pass its limits before it is used to find the back guard. The
  // sum is taken in 64 bits so that a large size cannot wrap past the bound check. A size of 0
  // counts as damaged, matching the allocation that refuses it.
  const bool intact = sys_ut_same_four(data - 8, kMemCheckedFrontGuard) && size >= 1 &&
                      size <= kMemCheckedSizeLimit && uint64_t{data} + size + 4 <= kGuestMemorySize &&
                      sys_ut_same_four(data + size, kMemCheckedBackGuard);
  // Overwriting the front guard is what makes a second free of the same block fail the check
  // above.
  if (intact) guest_w32(data - 8, guest_r32(kMemCheckedFreedMark));
  return intact;
}

// Each step picks a table entry by the low byte of crc xor the data byte, and xors the entry's low
// 16 bits into crc shifted right by 8. With the cases' table, a start of 0xFBEA and a first byte
// of 1, the index is 0xEB, the entry's low half 0xD8C1, and crc becomes 0xFB ^ 0xD8C1 = 0xD83A.
void crc16_answer(GuestCpuState& c) {
  uint32_t crc = kCrc16Initial;
  const uint32_t p = arg<0>(c);
  // A signed length makes a negative one run no step, so eax gets the start value, as for 0.
  const int32_t n = arg<1, int32_t>(c);
  for (int32_t i = 0; i < n; ++i)
    crc = (crc >> 8) ^ (guest_r32(kCrc16Table + 4 * ((crc ^ guest_r8(p + static_cast<uint32_t>(i))) & 0xFFu)) & 0xFFFFu);
  c.eax = crc;
}

void sys_compare_u16_answer(GuestCpuState& c) {
  // Both words are widened to 32 bits before subtracting, so the sign is right over the whole
  // unsigned range: 0x20 less 0x8241 gives 0xFFFF7DDF, which is negative.
  c.eax = static_cast<uint32_t>(int32_t{guest_r16(c.eax)} - int32_t{guest_r16(c.edx)});
}

namespace {
constexpr uint32_t kSysUtCtChecked = 0x2008000;  // the block mem_alloc gives the guarded allocation
constexpr uint32_t kSysUtCtBytes = 0x2008800;    // bytes the checksum reads

// Guard patterns and the freed mark as the game's data holds them.
void sys_ut_guards() {
  guest_write(kMemCheckedFrontGuard, "FRNT", 4);
  guest_write(kMemCheckedBackGuard, "BACK", 4);
  guest_write(kMemCheckedFreedMark, "FREE", 4);
}
void sys_ut_alloc_checked(GuestCpuState& c, uint32_t size) {
  sys_ut_guards();
  // mem_alloc is made to give a known address, so the answer can be told the same block that the
  // routine receives.
  contract_fake(kMemAllocContract, [](GuestCpuState& a) { a.eax = kSysUtCtChecked; });
  c.eax = size;
}
// The back guard starts at +28 for 20 bytes and at +29 for 21, so both places are listed for every
// case. The two words overlap, which is harmless for reading.
#define SYS_UT_CHECKED_WORDS {{kSysUtCtChecked}, {kSysUtCtChecked + 4}, {kSysUtCtChecked + 8 + 20}, {kSysUtCtChecked + 8 + 21}}
const ContractCase kMemAllocCheckedCases[] = {
    {"20 bytes guarded", [](GuestCpuState& c) { sys_ut_alloc_checked(c, 20); },
     [](GuestCpuState& c) { mem_alloc_checked_answer(c, kSysUtCtChecked); }, SYS_UT_CHECKED_WORDS},
    {"21 bytes: the back guard unaligned", [](GuestCpuState& c) { sys_ut_alloc_checked(c, 21); },
     [](GuestCpuState& c) { mem_alloc_checked_answer(c, kSysUtCtChecked); }, SYS_UT_CHECKED_WORDS},
    {"a size of 0 while a fatal stop is under way: 0",
     [](GuestCpuState& c) {
       // A size of 0 leads to a fatal report; this flag lets that report return, so the routine
       // goes on to answer 0.
       guest_w32(kDiagFatalUnderWay, 1);
       sys_ut_alloc_checked(c, 0);
     },
     mem_alloc_checked_failed_answer, SYS_UT_CHECKED_WORDS},
};

// A guarded block of 20 bytes at kSysUtCtChecked, its back guard `back`; mem_free stood in for.
void sys_ut_free_checked(GuestCpuState& c, const char* front, const char* back) {
  sys_ut_guards();
  // Set for all the cases, though only the damaged and twice-freed blocks need the fatal report to
  // return.
  guest_w32(kDiagFatalUnderWay, 1);
  guest_write(kSysUtCtChecked, front, 4);
  guest_w32(kSysUtCtChecked + 4, 20);
  // +28 is the 8 header bytes plus the 20 data bytes stored as the size just above.
  guest_write(kSysUtCtChecked + 28, back, 4);
  contract_fake(kMemFreeContract);
  c.eax = kSysUtCtChecked + 8;
}
// Only the front guard word is listed, as it is the one word the answer may write. It turns to
// FREE for the intact block, stays FRNT when the back guard is bad, and stays FREE for the second
// free, where it no longer matches FRNT.
const ContractCase kMemFreeCheckedCases[] = {
    {"an intact block marked freed", [](GuestCpuState& c) { sys_ut_free_checked(c, "FRNT", "BACK"); },
     [](GuestCpuState& c) { mem_free_checked_answer(c); }, {{kSysUtCtChecked}}},
    {"a damaged back guard, a fatal stop under way: nothing marked",
     [](GuestCpuState& c) { sys_ut_free_checked(c, "FRNT", "BAD!"); },
     [](GuestCpuState& c) { mem_free_checked_answer(c); }, {{kSysUtCtChecked}}},
    {"freed twice, a fatal stop under way", [](GuestCpuState& c) { sys_ut_free_checked(c, "FREE", "BACK"); },
     [](GuestCpuState& c) { mem_free_checked_answer(c); }, {{kSysUtCtChecked}}},
};

// A table whose entries carry bits above 16 (only the low 16 count), and `n` bytes 1, 2, 3...
void sys_ut_crc(GuestCpuState& c, uint32_t n) {
  // Entry 5, for example, is 0x05050A0F, of which only 0x0A0F may reach the checksum; a routine
  // that let the upper half through would give another result.
  for (uint32_t i = 0; i < 256; ++i) guest_w32(kCrc16Table + 4 * i, i * 0x01010203u);
  for (uint32_t i = 0; i < 16; ++i) guest_w8(kSysUtCtBytes + i, static_cast<uint8_t>(i + 1));
  push(c, n);
  push(c, kSysUtCtBytes);
}
// Seven bytes make both the grouped and the single-byte path run. The length 0xFFFFFFFF is -1 when
// read as signed.
const ContractCase kCrc16Cases[] = {
    {"no bytes: the start value", [](GuestCpuState& c) { sys_ut_crc(c, 0); }, crc16_answer, {}},
    {"seven bytes: a round of four and three single", [](GuestCpuState& c) { sys_ut_crc(c, 7); }, crc16_answer, {}},
    {"a negative length: the start value", [](GuestCpuState& c) { sys_ut_crc(c, 0xFFFFFFFFu); }, crc16_answer, {}},
};

const ContractCase kSysEmptyStubCases[] = {{"nothing", [](GuestCpuState&) {}, nullptr, {}}};

void sys_ut_compare(GuestCpuState& c, uint16_t a, uint16_t b) {
  guest_w16(kSysUtCtBytes, a);
  guest_w16(kSysUtCtBytes + 8, b);
  c.eax = kSysUtCtBytes;
  c.edx = kSysUtCtBytes + 8;
}
// 0x8241 has its top bit set, so a signed 16-bit comparison would put it below 0x20 and fail both
// unequal cases.
const ContractCase kSysCompareU16Cases[] = {
    {"equal", [](GuestCpuState& c) { sys_ut_compare(c, 0x41, 0x41); }, sys_compare_u16_answer, {}},
    {"the first above, unsigned", [](GuestCpuState& c) { sys_ut_compare(c, 0x8241, 0x20); }, sys_compare_u16_answer,
     {}},
    {"the first below", [](GuestCpuState& c) { sys_ut_compare(c, 0x20, 0x8241); }, sys_compare_u16_answer, {}},
};
}  // namespace

#define SYS_UT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kMemAllocCheckedContract = {kMemAllocChecked, "mem_alloc_checked", kCtCalleeSaved, kCtEax, 0,
                                                  SYS_UT_CASES(kMemAllocCheckedCases)};
const RoutineContract kMemFreeCheckedContract = {kMemFreeChecked, "mem_free_checked", kCtCalleeSaved, 0, 0,
                                                 SYS_UT_CASES(kMemFreeCheckedCases)};
const RoutineContract kCrc16Contract = {kCrc16, "crc16", kCtCalleeSaved, kCtEax, 0, SYS_UT_CASES(kCrc16Cases)};
// An empty routine must leave even eax alone, hence the full register set; both stubs share the
// one case with no setup and no effect.
const RoutineContract kSysEmptyStub1Contract = {kSysEmptyStub1, "sys_empty_stub1", kCtAll, 0, 0,
                                                SYS_UT_CASES(kSysEmptyStubCases)};
const RoutineContract kSysEmptyStub2Contract = {kSysEmptyStub2, "sys_empty_stub2", kCtAll, 0, 0,
                                                SYS_UT_CASES(kSysEmptyStubCases)};
const RoutineContract kSysCompareU16Contract = {kSysCompareU16, "sys_compare_u16", kCtAllButEax, kCtEax, 0,
                                                SYS_UT_CASES(kSysCompareU16Cases)};
#undef SYS_UT_CASES
