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
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kSysUtCtBlock + i, static_cast<uint8_t>(i + 1));
  push(c, count);
  push(c, kSysUtCtBlock + dest);
  push(c, kSysUtCtBlock + source);
}
#define SYS_UT_BLOCK_WORDS                                                                                      \
  {                                                                                                             \
    {kSysUtCtBlock, 4}, {kSysUtCtBlock + 4, 4}, {kSysUtCtBlock + 8, 4}, {kSysUtCtBlock + 12, 4},                \
        {kSysUtCtBlock + 16, 4}, {kSysUtCtBlock + 20, 4}, {kSysUtCtBlock + 24, 4}, { kSysUtCtBlock + 28, 4 } \
  }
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
  s.fn = [](uint32_t args) {
    const uint32_t status = guest_r32(args);
    guest_w32(status + kSysMemoryStatusAvailPageFile, kSysUtCtPageFile);
    return 0u;
  };
  import_slot_bind(kStartSlotGlobalMemoryStatus, s.address);
  if (report_on) contract_fake(kDiagTextPrintfContract);
}
const ContractCase kSysMemoryReportCases[] = {
    {"the report off", [](GuestCpuState& c) { sys_ut_memory_status(c, false); },
     [](GuestCpuState& c) { c.eax = kSysUtCtPageFile; }, {}},
    {"the report on", [](GuestCpuState& c) { sys_ut_memory_status(c, true); },
     [](GuestCpuState& c) { c.eax = kSysUtCtPageFile; }, {}},
};

void sys_ut_last_error(uint32_t error) {
  FakeStub& s = fake_stub("GetLastError", 0);
  s.fn = [error](uint32_t) { return error; };
  import_slot_bind(kDiagSlotGetLastError, s.address);
}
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
       s.fn = [](uint32_t) { return 0x1234567u; };
       import_slot_bind(kImportSlotGetTickCount, s.address);
     },
     [](GuestCpuState& c) { c.eax = 0x1234567u; }, {}},
};
}  // namespace

void diag_take_os_error_answer(GuestCpuState& c, uint32_t error) {
  guest_w32(kDiagErrorWord, error);
  c.eax = error;
}

void mem_move_answer(GuestCpuState& c) {
  const int32_t count = arg<2, int32_t>(c);
  if (count > 0) std::memmove(guest_ptr(arg<1>(c)), guest_ptr(arg<0>(c)), static_cast<size_t>(count));
}

void sys_return_zero_answer(GuestCpuState& c) { c.eax = 0; }

#define SYS_UT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kMemMoveContract = {kMemMove, "mem_move", kCtCalleeSaved, 0, 0, SYS_UT_CASES(kMemMoveCases)};
const RoutineContract kMemMoveSrcAlignedContract = {kMemMoveSrcAligned, "mem_move_src_aligned", kCtCalleeSaved, 0, 0,
                                                    SYS_UT_CASES(kMemMoveCases)};
const RoutineContract kDiagFatalContract = {kDiagFatal, "diag_fatal", kCtCalleeSaved, 0, 0,
                                            SYS_UT_CASES(kDiagFatalCases)};
const RoutineContract kSysReturnZeroContract = {kSysReturnZero, "sys_return_zero", kCtAllButEax, kCtEax, 0,
                                                SYS_UT_CASES(kSysReturnZeroCases)};
const RoutineContract kSysMemoryReportContract = {kSysMemoryReport, "sys_memory_report", kCtCalleeSaved, kCtEax, 0,
                                                  SYS_UT_CASES(kSysMemoryReportCases)};
const RoutineContract kDiagTakeOsErrorContract = {kDiagTakeOsError, "diag_take_os_error", kCtCalleeSaved, kCtEax, 0,
                                                  SYS_UT_CASES(kDiagTakeOsErrorCases)};
const RoutineContract kSysClockMsContract = {kSysClockMs, "sys_clock_ms", kCtCalleeSaved, kCtEax, 0,
                                             SYS_UT_CASES(kSysClockMsCases)};
#undef SYS_UT_CASES
