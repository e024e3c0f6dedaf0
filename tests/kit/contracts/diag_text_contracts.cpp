#include "tests/kit/contracts/diag_text_contracts.h"

#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"

void diag_text_clear_answer(GuestCpuState& c) {
  // The level is read signed, so a negative level also does nothing.
  if (guest_rs32(kDebugTextLevel) <= 1) return;
  if (guest_r32(kDebugTextMutex) == 0) {
    call(c, kThreadCreateMutex, kDiagTextClear);
    guest_w32(kDebugTextMutex, c.eax);
  }
  // A wait that answers 0 returns before the cells are touched and without an unlock, since the
  // mutex was not taken.
  if (call_args(c, kThreadLockMutexTicks, kDiagTextClear, {guest_r32(kDebugTextMutex), guest_r32(kTickRate)}) == 0)
    return;
  const uint32_t cells = guest_r32(kDebugTextCells);
  for (uint32_t i = 0; i < kDebugTextAreaBytes; ++i) guest_w8(cells + i, 0);
  call_args(c, kThreadUnlockMutex, kDiagTextClear, {guest_r32(kDebugTextMutex)});
}

namespace {
constexpr uint32_t kDtCtCalls = 0x213B000;  // the calls made: a count, then four words a call
constexpr uint32_t kDtCtCells = 0x213C000;
// The level, the mutex made before (0: none) and whether the wait takes it.
void dt_ct_case(GuestCpuState& c, int32_t level, uint32_t mutex, bool taken) {
  callee_note(kDtCtCalls, kThreadCreateMutex, 0, 0x4D);
  callee_note(kDtCtCalls, kThreadLockMutexTicks, 2, taken ? 1 : 0);
  callee_note(kDtCtCalls, kThreadUnlockMutex, 1);
  guest_w32(kDebugTextLevel, static_cast<uint32_t>(level));
  guest_w32(kDebugTextMutex, mutex);
  guest_w32(kDebugTextCells, kDtCtCells);
  guest_w32(kTickRate, 60);
  // The fill runs 4 bytes past the area: the last word inside must turn to 0 and the word after it
  // must stay 0x37, which shows a clear that stops short or runs over.
  for (uint32_t i = 0; i < kDebugTextAreaBytes + 4; ++i) guest_w8(kDtCtCells + i, 0x37);
  c.eax = 0xD1;
  c.ecx = 0xD2;
  c.edx = 0xD3;
}
// With no mutex yet, offsets 4, 20 and 36 start the records of create, lock and unlock.
#define DT_CT_WORDS                                                                                          \
  {{kDtCtCalls}, {kDtCtCalls + 4}, {kDtCtCalls + 20}, {kDtCtCalls + 28}, {kDtCtCalls + 36}, {kDebugTextMutex}, \
   {kDtCtCells + kDebugTextAreaBytes - 4}, {kDtCtCells + kDebugTextAreaBytes}}
const ContractCase kClearCases[] = {
    {"level 2, no mutex yet", [](GuestCpuState& c) { dt_ct_case(c, 2, 0, true); }, diag_text_clear_answer,
     DT_CT_WORDS},
    {"a mutex made before", [](GuestCpuState& c) { dt_ct_case(c, 5, 0x61, true); }, diag_text_clear_answer,
     DT_CT_WORDS},
    {"the wait runs out", [](GuestCpuState& c) { dt_ct_case(c, 2, 0x61, false); }, diag_text_clear_answer,
     DT_CT_WORDS},
    {"level 1: nothing", [](GuestCpuState& c) { dt_ct_case(c, 1, 0, true); }, diag_text_clear_answer, DT_CT_WORDS},
};
#undef DT_CT_WORDS
}  // namespace

const RoutineContract kDiagTextClearContract = {kDiagTextClear, "diag_text_clear", kCtCalleeSaved, 0, 0, kClearCases,
                                                sizeof kClearCases / sizeof kClearCases[0]};
