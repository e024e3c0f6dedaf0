#include "tests/kit/contracts/sys_contracts.h"

#include <initializer_list>
#include <vector>

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_fill.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// A service tick on the main thread, with the tick counter at `now` and the last pass at `last`;
// no periodic routine is listed.
void sys_ct_tick_case(GuestCpuState& c, uint32_t now, uint32_t last) {
  // The start word is 1 rather than 0, so an answer taken from this word can be told from an eax
  // that was merely cleared.
  guest_w32(kServiceResultStart, 1);
  guest_w32(kServiceLastTick, last);
  // The current time is given through the faked kTickNow, not through the counter word, so `now`
  // has no effect on anything that reads kTickCounter directly.
  fake_routine(kThreadIsCurrent).eax = 1;
  fake_routine(kTickNow).eax = now;
  for (uint32_t a : {kGfxSaveContext, kGfxEnd, kGfxRestoreContext}) fake_routine(a);
  fake_routine(kThreadCreateMutex).eax = 0x1234;
  push(c, 0);
}

// 5 against 5 is no new tick, 6 against 5 is one. Both must answer the start word, 1, which is why
// a single answer function serves the two.
const ContractCase kTickServiceCases[] = {
    {"no tick since the last pass", [](GuestCpuState& c) { sys_ct_tick_case(c, 5, 5); }, tick_service_answer,
     {{kServiceBusy, 4}}},
    {"a pass with nothing listed", [](GuestCpuState& c) { sys_ct_tick_case(c, 6, 5); }, tick_service_answer,
     {{kServiceBusy, 4}}},
};

}  // namespace

// Reads the start word when called, so it follows whatever a test has put there. No periodic
// result is ORed in, which limits it to an empty list of routines.
void tick_service_answer(GuestCpuState& c) { c.eax = guest_r32(kServiceResultStart); }

// The flag and the difference come from separate unsigned operations. At 90 against 100 eax is 0
// and edx is 0xFFFFFFF6; at 130 against 100 eax is 1 and edx is 30.
void tick_deadline_passed_answer(GuestCpuState& c) {
  const uint32_t now = guest_r32(kTickCounter), deadline = guest_r32(kTickDeadline);
  c.edx = now - deadline;
  c.eax = now >= deadline ? 1u : 0u;
}

namespace {
void sys_ct_deadline_case(uint32_t now, uint32_t deadline) {
  guest_w32(kTickCounter, now);
  guest_w32(kTickDeadline, deadline);
}
// In the last case the counter is 5 and the deadline 0xFFFFFFF0: the unsigned comparison gives eax
// 0, although the wrapped difference in edx is 21. Taking eax from the sign of the difference
// would pass the first three cases and fail this one.
const ContractCase kTickDeadlinePassedCases[] = {
    {"before the deadline", [](GuestCpuState&) { sys_ct_deadline_case(90, 100); }, tick_deadline_passed_answer, {}},
    {"at the deadline", [](GuestCpuState&) { sys_ct_deadline_case(100, 100); }, tick_deadline_passed_answer, {}},
    {"past it", [](GuestCpuState&) { sys_ct_deadline_case(130, 100); }, tick_deadline_passed_answer, {}},
    {"the counter wrapped, the deadline not: unsigned",
     [](GuestCpuState&) { sys_ct_deadline_case(5, 0xFFFFFFF0u); }, tick_deadline_passed_answer, {}},
};
}  // namespace

// ecx is promised on top of the callee-saved registers, and edx counts as an answer because the
// difference is left there.
const RoutineContract kTickDeadlinePassedContract = {
    kTickDeadlinePassed, "tick_deadline_passed", kCtCalleeSaved | kCtEcx, kCtEax | kCtEdx, 0,
    kTickDeadlinePassedCases, sizeof kTickDeadlinePassedCases / sizeof kTickDeadlinePassedCases[0]};

// ecx and edx are in neither mask, so a caller may assume nothing about them after the call.
const RoutineContract kTickServiceContract = {kTickService, "enh_tick_service", kCtCalleeSaved, kCtEax, 0,
                                              kTickServiceCases, sizeof kTickServiceCases / sizeof kTickServiceCases[0]};

namespace {
// Serves only as a number to register; the answer does not look at it.
constexpr uint32_t kSysContractRoutine = 0x401234;

const ContractCase kSysOnExitCases[] = {
    {"a routine joins an exit list with room", [](GuestCpuState& c) { push(c, kSysContractRoutine); },
     sys_on_exit_answer, {}},
};
constexpr uint32_t kSysContractFormat = 0x2100000;
const ContractCase kDiagTextPrintfCases[] = {
    {"the debug level is 1: nothing is shown",
     [](GuestCpuState& c) {
       // By the contract only a level above 1 shows text, so 1 is the highest quiet level and
       // tests the edge.
       guest_w32(kDebugTextLevel, 1);
       guest_string_write(kSysContractFormat, "line %d");
       // Arguments are pushed last to first, so the format ends up as the first stack argument and
       // 7 as the value after it.
       push(c, 7);
       push(c, kSysContractFormat);
     },
     nullptr,
     {{kSysContractFormat, 4}}},
};
}  // namespace

// Constant because the list is taken to have room. The routine is not recorded anywhere, so a test
// that wants to see or run it must note the argument in its own fake.
void sys_on_exit_answer(GuestCpuState& c) { c.eax = 0; }

const RoutineContract kSysOnExitContract = {kSysOnExit, "sys_on_exit", kCtCalleeSaved, kCtEax, 0, kSysOnExitCases,
                                            sizeof kSysOnExitCases / sizeof kSysOnExitCases[0]};
const RoutineContract kDiagTextPrintfContract = {kDiagTextPrintf, "diag_text_printf", kCtCalleeSaved, 0, 0,
                                                 kDiagTextPrintfCases,
                                                 sizeof kDiagTextPrintfCases / sizeof kDiagTextPrintfCases[0]};

namespace {
constexpr uint32_t kSysCtRecord = 0x2001000;  // a block record
constexpr uint32_t kSysCtData = 0x2002000;    // a pointer into its block
constexpr uint32_t kSysCtMutex = 0x77;        // a mutex handle

// The two cases follow the look-up's result: a record is passed on to be freed, while 0 leaves
// nothing to free. There is no answer function because nothing comes back in a register.
const ContractCase kMemFreeCases[] = {
    {"the block found and freed",
     [](GuestCpuState& c) {
       // With both the look-up and the release faked, no block list or filled-in record has to
       // exist at this address.
       fake_routine(kMemFindBlock).eax = kSysCtRecord;
       fake_routine(kMemFreeRecord);
       push(c, kSysCtData);
     },
     nullptr,
     {}},
    {"a pointer no block holds, no heap mutex",
     [](GuestCpuState& c) {
       guest_w32(kMemHeapMutexPtr, 0);
       fake_routine(kMemFindBlock).eax = 0;
       push(c, kSysCtData);
     },
     nullptr,
     {}},
};
const ContractCase kThreadLockMutexCases[] = {
    {"the mutex taken",
     [](GuestCpuState& c) {
       // The wait answers with the handle it reads through edx, here 0x77. The result therefore
       // names the mutex the test pushed, where a fixed value would say nothing about which handle
       // was waited for.
       fake_routine(kThreadWaitHandles).body = [](GuestCpuState& w) { w.eax = guest_r32(w.edx); };
       push(c, kSysCtMutex);
     },
     nullptr,
     {}},
};
const ContractCase kThreadUnlockMutexCases[] = {
    {"the mutex released",
     [](GuestCpuState& c) {
       // ReleaseMutex is a Win32 import reached through a slot, so the stub must exist before its
       // address can be bound there. It returns 1 because the call reports success by a non-zero
       // value.
       FakeStub& s = fake_stub("ReleaseMutex", 1);
       s.fn = [](uint32_t) { return 1u; };
       import_slot_bind(kImportSlotReleaseMutex, s.address);
       push(c, kSysCtMutex);
     },
     nullptr,
     {}},
};
}  // namespace

const RoutineContract kMemFreeContract = {kMemFree, "mem_free", kCtCalleeSaved, 0, 0, kMemFreeCases,
                                          sizeof kMemFreeCases / sizeof kMemFreeCases[0]};
const RoutineContract kThreadLockMutexContract = {kThreadLockMutex, "thread_lock_mutex", kCtCalleeSaved, 0, 0,
                                                  kThreadLockMutexCases,
                                                  sizeof kThreadLockMutexCases / sizeof kThreadLockMutexCases[0]};
const RoutineContract kThreadUnlockMutexContract = {kThreadUnlockMutex, "thread_unlock_mutex", kCtCalleeSaved, 0, 0,
                                                    kThreadUnlockMutexCases,
                                                    sizeof kThreadUnlockMutexCases / sizeof kThreadUnlockMutexCases[0]};

namespace {
// The record, the data and the name lie 0x1000 apart, so the 40 bytes of the block cannot overlap
// the other two.
constexpr uint32_t kSysCtBlockRecord = 0x2004000;  // a block record of the allocation cases
constexpr uint32_t kSysCtBlockData = 0x2005000;    // its data
constexpr uint32_t kSysCtBlockName = 0x2006000;

const ContractCase kMemAllocCases[] = {
    {"a block of 40 bytes made",
     [](GuestCpuState& c) {
       guest_w32(kMemHeapMutexPtr, 0);
       guest_string_write(kSysCtBlockName, "block");
       // The faked core answers the record at 0x2004000, but the routine must answer the data
       // address stored inside it, 0x2005000. Because the two differ, handing back the record
       // itself would show.
       guest_w32(kSysCtBlockRecord + kBlockData, kSysCtBlockData);
       guest_w32(kSysCtBlockRecord + kBlockSize, 40);
       fake_routine(kMemAllocCore).eax = kSysCtBlockRecord;
       // Pushed in reverse: the flags, the size, then the name as first argument.
       push(c, 0);
       push(c, 40);
       push(c, kSysCtBlockName);
     },
     [](GuestCpuState& c) { c.eax = kSysCtBlockData; },
     {}},
};
// The faked look-up decides the path: a record gives its size field, 40, and 0 gives 0 with no
// record to read. The pushed pointer itself has no effect on the fake.
const ContractCase kMemBlockSizeCases[] = {
    {"a block of 40 bytes",
     [](GuestCpuState& c) {
       guest_w32(kMemHeapMutexPtr, 0);
       guest_w32(kSysCtBlockRecord + kBlockSize, 40);
       fake_routine(kMemFindBlock).eax = kSysCtBlockRecord;
       push(c, kSysCtBlockData);
     },
     [](GuestCpuState& c) { c.eax = 40; },
     {}},
    {"a pointer no block holds",
     [](GuestCpuState& c) {
       guest_w32(kMemHeapMutexPtr, 0);
       fake_routine(kMemFindBlock).eax = 0;
       push(c, kSysCtBlockData);
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
};
}  // namespace

const RoutineContract kMemAllocContract = {kMemAlloc, "mem_alloc", kCtCalleeSaved, kCtEax, 0, kMemAllocCases,
                                           sizeof kMemAllocCases / sizeof kMemAllocCases[0]};
const RoutineContract kMemBlockSizeContract = {kMemBlockSize, "mem_block_size", kCtCalleeSaved, kCtEax, 0,
                                               kMemBlockSizeCases,
                                               sizeof kMemBlockSizeCases / sizeof kMemBlockSizeCases[0]};

namespace {
// The setup is empty as there is neither argument nor state to prepare; the promise lies in the
// contract's mask, which keeps all registers.
const ContractCase kSysPrePresentNopCases[] = {{"nothing", [](GuestCpuState&) {}, nullptr, {}}};
}  // namespace
const RoutineContract kSysPrePresentNopContract = {kSysPrePresentNop, "sys_pre_present_nop", kCtAll, 0, 0,
                                                   kSysPrePresentNopCases, 1};

namespace {
// The key ring with `count` entries of the given codes from slot 0, the input mutex stood in for
// through its contracts.
void sys_ct_key_ring(const int16_t* codes, uint32_t count) {
  contract_fake(kThreadLockMutexContract);
  contract_fake(kThreadUnlockMutexContract);
  guest_w32(kKeyRingCapacity, kKeyRingSlots);
  // Codes are stored as 16 bits, so -2 goes in as 0xFFFE. The codes used by the cases are
  // non-zero, which keeps them off the path that translates a scan code.
  for (uint32_t i = 0; i < count; ++i) {
    guest_w8(kKeyRingEntries + i * kKeyRingEntryBytes + 1, 0x10 + i);
    guest_w16(kKeyRingEntries + i * kKeyRingEntryBytes + 2, static_cast<uint16_t>(codes[i]));
  }
  // Read at 0 and write at `count` leave that many keys waiting. Equal positions mean an empty
  // ring, so a count of 0 works without clearing the entries.
  guest_w32(kKeyRingRead, 0);
  guest_w32(kKeyRingWrite, count);
}
constexpr int16_t kSysCtKeys[] = {0x1B, 0x0D};

// 0x1B sits in slot 0, where reading starts, so it is older than 0x0D and must come first. The
// negative code is stored as 0xFFFE and must widen to 0xFFFFFFFE, not to 0x0000FFFE.
const ContractCase kWndReadKeyCases[] = {
    {"an empty ring: 0", [](GuestCpuState&) { sys_ct_key_ring(kSysCtKeys, 0); }, wnd_read_key_none_answer, {}},
    {"two keys waiting: the older one",
     [](GuestCpuState&) { sys_ct_key_ring(kSysCtKeys, 2); },
     [](GuestCpuState& c) { wnd_read_key_answer(c, 0x1B); },
     {}},
    {"a key whose code is negative: sign-extended",
     [](GuestCpuState&) {
       static constexpr int16_t kNegative[] = {-2};
       sys_ct_key_ring(kNegative, 1);
     },
     [](GuestCpuState& c) { wnd_read_key_answer(c, 0xFFFFFFFEu); },
     {}},
};
}  // namespace

// The key must be passed in already widened to 32 bits. The ring is not consulted or advanced
// here, so a test that serves several keys keeps its own position.
void wnd_read_key_answer(GuestCpuState& c, uint32_t key) { c.eax = key; }
void wnd_read_key_none_answer(GuestCpuState& c) { wnd_read_key_answer(c, 0); }

const RoutineContract kWndReadKeyContract = {kWndReadKey, "wnd_read_key", kCtCalleeSaved, kCtEax, 0, kWndReadKeyCases,
                                             sizeof kWndReadKeyCases / sizeof kWndReadKeyCases[0]};

// Writes byte by byte for simplicity, then works out the registers as if the run were split into
// leading bytes, whole words and a tail. For 21 bytes from 0x2007001 the lead is 3 and 18 bytes
// remain, which hold 4 words, so eax becomes 0x2007001 + 3 + 16 = 0x2007014, where the last 2
// bytes go.
void mem_fill_answer(GuestCpuState& c) {
  const uint32_t dest = c.eax, count = c.ecx;
  // The outer mask turns the 4 of an aligned address into 0; an address ending in 1 gives 3.
  const uint32_t gap = (4u - (dest & 3u)) & 3u;
  // A run can end before the word boundary: 2 bytes with a gap of 3 give a lead of 2. Without this
  // limit count - lead would wrap below zero and throw eax far off.
  const uint32_t lead = count < gap ? count : gap;
  // Only the low byte of edx is used, which matches the routine only while the pattern's four
  // bytes are alike.
  for (uint32_t i = 0; i < count; ++i) guest_w8(dest + i, static_cast<uint8_t>(c.edx));
  c.eax = dest + lead + 4 * ((count - lead) >> 2);
  c.ecx = 0;
}

// eax has to move on before ecx is cleared, because the step is taken from the count. Seven words
// from 0x2007000 leave eax at 0x200701C; no words leave it unchanged.
void mem_fill_words_answer(GuestCpuState& c) {
  for (uint32_t i = 0; i < c.ecx; ++i) guest_w32(c.eax + 4 * i, c.edx);
  c.eax += 4 * c.ecx;
  c.ecx = 0;
}

namespace {
constexpr uint32_t kSysCtFill = 0x2007000;  // the filled bytes of the cases

// The filler 0xEE occurs in none of the patterns used, so a byte missed or written too far stands
// out. The count is passed on unchanged, as bytes or as words depending on the routine under test.
void sys_ct_fill(GuestCpuState& c, uint32_t offset, uint32_t count, uint32_t pattern) {
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kSysCtFill + i, 0xEE);
  c.eax = kSysCtFill + offset;
  c.ecx = count;
  c.edx = pattern;
}

// Covers offsets 0 to 31. The longest run, seven words, ends at offset 28, so there is still
// untouched filler to compare behind it.
#define SYS_CT_FILL_WORDS                                                                                          \
  {{kSysCtFill}, {kSysCtFill + 4}, {kSysCtFill + 8}, {kSysCtFill + 12}, {kSysCtFill + 16}, {kSysCtFill + 20},      \
   {kSysCtFill + 24}, {kSysCtFill + 28}}

// The 21 bytes split into 3, 16 and 2, so the three stages all run. The aligned 8 have no lead or
// tail, the 2 bytes never reach a word, and a count of 0 must leave eax at the unaligned address
// 0x2007003.
const ContractCase kMemFillCases[] = {
    {"an unaligned run of 21 bytes", [](GuestCpuState& c) { sys_ct_fill(c, 1, 21, 0x5A5A5A5A); }, mem_fill_answer,
     SYS_CT_FILL_WORDS},
    {"an aligned run of 8", [](GuestCpuState& c) { sys_ct_fill(c, 0, 8, 0); }, mem_fill_answer, SYS_CT_FILL_WORDS},
    {"a run shorter than the gap to a word", [](GuestCpuState& c) { sys_ct_fill(c, 1, 2, 0x11111111); },
     mem_fill_answer, SYS_CT_FILL_WORDS},
    {"no bytes", [](GuestCpuState& c) { sys_ct_fill(c, 3, 0, 0x22222222); }, mem_fill_answer, SYS_CT_FILL_WORDS},
};
const ContractCase kMemFillWordsCases[] = {
    {"seven words", [](GuestCpuState& c) { sys_ct_fill(c, 0, 7, 0x12345678); }, mem_fill_words_answer,
     SYS_CT_FILL_WORDS},
    {"no words", [](GuestCpuState& c) { sys_ct_fill(c, 4, 0, 0x12345678); }, mem_fill_words_answer,
     SYS_CT_FILL_WORDS},
};
}  // namespace

// edx counts as an answer although mem_fill_answer never writes it: rotating a pattern of four
// like bytes gives the same value back. For mem_fill_words it is simply kept.
const RoutineContract kMemFillContract = {kMemFill, "mem_fill", kCtCalleeSaved, kCtEax | kCtEcx | kCtEdx, 0,
                                          kMemFillCases, sizeof kMemFillCases / sizeof kMemFillCases[0]};
const RoutineContract kMemFillWordsContract = {kMemFillWords, "mem_fill_words", kCtCalleeSaved | kCtEdx,
                                               kCtEax | kCtEcx, 0, kMemFillWordsCases,
                                               sizeof kMemFillWordsCases / sizeof kMemFillWordsCases[0]};

// The count is compared as unsigned, unlike the signed counts of the two byte writers that follow.
void mem_clear_answer(GuestCpuState& c) {
  for (uint32_t i = 0; i < arg<1>(c); ++i) guest_w8(arg<0>(c) + i, 0);
}
// Byte i is the value shifted right by 8 * i, so 0x11223344 with a count of 3 gives 44 33 22, and
// with 6 gives 44 33 22 11 00 00. The test for i < 4 is needed because shifting a 32-bit value by
// 32 or more is undefined in C++.
void mem_put_le_answer(GuestCpuState& c) {
  for (int32_t i = 0; i < arg<2, int32_t>(c); ++i)
    guest_w8(arg<0>(c) + static_cast<uint32_t>(i), static_cast<uint8_t>(i < 4 ? arg<1>(c) >> (8 * i) : 0));
}
// Counts the shift down from n - 1, so the last byte written is the value's lowest. 0x11223344
// with a count of 3 gives 22 33 44, dropping the high byte, and with 6 gives 00 00 11 22 33 44.
void mem_put_be_answer(GuestCpuState& c) {
  const int32_t n = arg<2, int32_t>(c);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t shift = n - 1 - i;
    guest_w8(arg<0>(c) + static_cast<uint32_t>(i), static_cast<uint8_t>(shift < 4 ? arg<1>(c) >> (8 * shift) : 0));
  }
}
void diag_set_error_answer(GuestCpuState& c) {
  guest_w32(kDiagErrorWord, arg<0>(c));
  c.eax = arg<0>(c);
}
// 0x8876017C is answered as 0x017C, while the stored word keeps its high half. The buffer argument
// is not looked at, so the answer holds only when it is 0.
void diag_last_error_answer(GuestCpuState& c) { c.eax = guest_r32(kDiagErrorWord) & 0xFFFF; }

namespace {
constexpr uint32_t kSysCtBytes = 0x2008000;  // the bytes the helpers' cases write

#define SYS_CT_BYTES {{kSysCtBytes}, {kSysCtBytes + 4}, {kSysCtBytes + 8}, {kSysCtBytes + 12}}

// Takes the arguments in the order the routine declares them and pushes them from last to first,
// so the first one listed becomes arg<0>. The list is copied to a vector because an
// initializer_list has no indexing.
void sys_ct_bytes(GuestCpuState& c, std::initializer_list<uint32_t> args) {
  for (uint32_t i = 0; i < 16; ++i) guest_w8(kSysCtBytes + i, 0xEE);
  std::vector<uint32_t> a(args);
  // Testing before decrementing lets the unsigned index stop at 0 instead of wrapping, also for an
  // empty list.
  for (size_t i = a.size(); i-- > 0;) push(c, a[i]);
}

// Eleven bytes from offset 1 end at offset 11, which leaves filler at offset 0 and from 12 to 15
// to show a write outside the run.
const ContractCase kMemClearCases[] = {
    {"eleven bytes from an odd address", [](GuestCpuState& c) { sys_ct_bytes(c, {kSysCtBytes + 1, 11}); },
     mem_clear_answer, SYS_CT_BYTES},
    {"three bytes", [](GuestCpuState& c) { sys_ct_bytes(c, {kSysCtBytes + 2, 3}); }, mem_clear_answer, SYS_CT_BYTES},
    {"none", [](GuestCpuState& c) { sys_ct_bytes(c, {kSysCtBytes, 0}); }, mem_clear_answer, SYS_CT_BYTES},
};
// In the last case 0xFFFFFFFF is read as the signed count -1, so the loop never starts; taken as
// unsigned it would be a huge length.
const ContractCase kMemPutLeCases[] = {
    {"three bytes, low first", [](GuestCpuState& c) { sys_ct_bytes(c, {kSysCtBytes + 1, 0x11223344, 3}); },
     mem_put_le_answer, SYS_CT_BYTES},
    {"six bytes: zeros past the word", [](GuestCpuState& c) { sys_ct_bytes(c, {kSysCtBytes, 0x11223344, 6}); },
     mem_put_le_answer, SYS_CT_BYTES},
    {"a count of 0 or less writes nothing",
     [](GuestCpuState& c) { sys_ct_bytes(c, {kSysCtBytes, 0x11223344, 0xFFFFFFFF}); }, mem_put_le_answer, SYS_CT_BYTES},
};
const ContractCase kMemPutBeCases[] = {
    {"three bytes, high first", [](GuestCpuState& c) { sys_ct_bytes(c, {kSysCtBytes + 1, 0x11223344, 3}); },
     mem_put_be_answer, SYS_CT_BYTES},
    {"six bytes: zeros before the word", [](GuestCpuState& c) { sys_ct_bytes(c, {kSysCtBytes, 0x11223344, 6}); },
     mem_put_be_answer, SYS_CT_BYTES},
    {"a count of 0 or less writes nothing",
     [](GuestCpuState& c) { sys_ct_bytes(c, {kSysCtBytes, 0x11223344, 0xFFFFFFFF}); }, mem_put_be_answer, SYS_CT_BYTES},
};
const ContractCase kDiagSetErrorCases[] = {
    {"an error code kept and answered",
     [](GuestCpuState& c) {
       // Cleared first, so a code found here afterwards can only come from the call.
       guest_w32(kDiagErrorWord, 0);
       push(c, 0x8876017C);
     },
     diag_set_error_answer,
     {{kDiagErrorWord}}},
};
const ContractCase kDiagLastErrorCases[] = {
    {"no text buffer: the code's low half",
     [](GuestCpuState& c) {
       guest_w32(kDiagErrorWord, 0x8876017C);
       push(c, 0);
     },
     diag_last_error_answer,
     {}},
};
}  // namespace

const RoutineContract kMemClearContract = {kMemClear, "mem_clear", kCtCalleeSaved, 0, 0, kMemClearCases,
                                           sizeof kMemClearCases / sizeof kMemClearCases[0]};
// Both byte writers promise all registers, eax included, which is stricter than mem_clear.
const RoutineContract kMemPutLeContract = {kMemPutLe, "mem_put_le", kCtAll, 0, 0, kMemPutLeCases,
                                           sizeof kMemPutLeCases / sizeof kMemPutLeCases[0]};
const RoutineContract kMemPutBeContract = {kMemPutBe, "mem_put_be", kCtAll, 0, 0, kMemPutBeCases,
                                           sizeof kMemPutBeCases / sizeof kMemPutBeCases[0]};
const RoutineContract kDiagSetErrorContract = {kDiagSetError, "diag_set_error", kCtCalleeSaved, kCtEax, 0,
                                               kDiagSetErrorCases,
                                               sizeof kDiagSetErrorCases / sizeof kDiagSetErrorCases[0]};
const RoutineContract kDiagLastErrorContract = {kDiagLastError, "diag_last_error", kCtCalleeSaved, kCtEax, 0,
                                                kDiagLastErrorCases,
                                                sizeof kDiagLastErrorCases / sizeof kDiagLastErrorCases[0]};

void tick_now_answer(GuestCpuState& c) { c.eax = guest_r32(kTickCounter); }
// Unsigned subtraction stays right across a wrap of the counter: 500 less 120 is 380, and 5 less 9
// is 0xFFFFFFFC.
void tick_since_answer(GuestCpuState& c) { c.eax = guest_r32(kTickCounter) - arg<0>(c); }

namespace {
const ContractCase kTickNowCases[] = {
    {"the counter", [](GuestCpuState&) { guest_w32(kTickCounter, 0x12345); }, tick_now_answer, {}},
};
const ContractCase kTickSinceCases[] = {
    {"ticks since an earlier count",
     [](GuestCpuState& c) {
       guest_w32(kTickCounter, 500);
       push(c, 120);
     },
     tick_since_answer, {}},
    {"a count past the counter: the difference wraps",
     [](GuestCpuState& c) {
       guest_w32(kTickCounter, 5);
       push(c, 9);
     },
     tick_since_answer, {}},
};
}  // namespace

const RoutineContract kTickNowContract = {kTickNow, "tick_now", kCtAllButEax, kCtEax, 0, kTickNowCases, 1};
const RoutineContract kTickSinceContract = {kTickSince, "tick_since", kCtAllButEax, kCtEax, 0, kTickSinceCases,
                                            sizeof kTickSinceCases / sizeof kTickSinceCases[0]};
