/*
 * Supplies answers and contracts for start-up routines: the random generator, the processor check,
 * two memory queries and the low-memory warning. The generator's answer carries out the full step
 * on the guest state, so successive draws follow from one another, while the memory answers work
 * from a figure the test passes in. Where a routine calls the system, the set-up writes a fake
 * stub's address into the slot for that call, so the figures and replies are the test's own. The
 * warning has no shared answer; its cases write the expected box count themselves.
 */
#include "tests/kit/contracts/sys_start_contracts.h"

#include <memory>
#include <vector>

#include "game/lib/sys/sys_start.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// The state is one large number with word 0 at the top. Working upward from the word above the
// lowest, each word adds the new value of the word below and the carry, then the whole number is
// raised by one. From 0, 0, 0, 0, 0, 1 this gives 1, 1, 1, 1, 1, 2 and eax = 1.
void sys_random_answer(GuestCpuState& c) {
  uint32_t w[kSysRandomWords];
  for (uint32_t i = 0; i < kSysRandomWords; ++i) w[i] = guest_r32(kSysRandomState + 4 * i);
  uint32_t carry = 0;
  for (uint32_t i = kSysRandomWords - 1; i-- > 0;) {
    const uint64_t sum = uint64_t{w[i]} + w[i + 1] + carry;
    w[i] = static_cast<uint32_t>(sum);
    carry = static_cast<uint32_t>(sum >> 32);
  }
  for (uint32_t i = kSysRandomWords; i-- > 0;) {
    // The increment moves up a word only after a wrap to 0. In the carrying case the last word
    // wraps, the one above goes from 0xFFFFFFFE to 0xFFFFFFFF, and the loop stops there.
    if (++w[i] != 0) break;
  }
  for (uint32_t i = 0; i < kSysRandomWords; ++i) guest_w32(kSysRandomState + 4 * i, w[i]);
  c.eax = w[0];
}

// With the lower words 0 nothing is added to the top word, so the next draw is `word` itself. That
// step leaves 1 in the lowest word, so another draw without a new script gives `word` + 1.
void sys_random_state_next(uint32_t word) {
  guest_w32(kSysRandomState, word);
  for (uint32_t i = 1; i < kSysRandomWords; ++i) guest_w32(kSysRandomState + 4 * i, 0);
}

void sys_detect_cpu_answer(GuestCpuState& c) {
  guest_w32(kSysCpuProbeA, 1);
  guest_w32(kSysCpuProbeB, 1);
  c.eax = 0;
}

namespace {
void ss_ct_state(const uint32_t (&w)[kSysRandomWords]) {
  for (uint32_t i = 0; i < kSysRandomWords; ++i) guest_w32(kSysRandomState + 4 * i, w[i]);
}
#define SS_CT_STATE_WORDS                                                                                   \
  {                                                                                                         \
    {kSysRandomState}, {kSysRandomState + 4}, {kSysRandomState + 8}, {kSysRandomState + 12},                \
        {kSysRandomState + 16}, { kSysRandomState + 20 }                                                    \
  }
const ContractCase kSysRandomCases[] = {
    {"from 0, 0, 0, 0, 0, 1", [](GuestCpuState&) { ss_ct_state({0, 0, 0, 0, 0, 1}); }, sys_random_answer,
     SS_CT_STATE_WORDS},
    {"carries through every word",
     [](GuestCpuState&) { ss_ct_state({0x12345678, 0xFFFFFFFF, 0x80000000, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF}); },
     sys_random_answer, SS_CT_STATE_WORDS},
    {"a scripted next word", [](GuestCpuState&) { sys_random_state_next(0xAAAAAAAA); }, sys_random_answer,
     SS_CT_STATE_WORDS},
};
#undef SS_CT_STATE_WORDS

const ContractCase kSysDetectCpuCases[] = {
    {"the detection words set, no processor named",
     [](GuestCpuState&) {
       // Start from 0, so that finding 1 afterwards proves the words were written.
       guest_w32(kSysCpuProbeA, 0);
       guest_w32(kSysCpuProbeB, 0);
     },
     sys_detect_cpu_answer, {{kSysCpuProbeA}, {kSysCpuProbeB}}},
};
}  // namespace

#define SS_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kSysRandomContract = {kSysRandom, "sys_random", kCtAllButEax, kCtEax, 0,
                                            SS_CT_CASES(kSysRandomCases)};
const RoutineContract kSysDetectCpuContract = {kSysDetectCpu, "sys_detect_cpu", kCtCalleeSaved, kCtEax, 0,
                                               SS_CT_CASES(kSysDetectCpuCases)};
#undef SS_CT_CASES

void sys_available_memory_answer(GuestCpuState& c, uint32_t page_file_bytes) { c.eax = page_file_bytes; }
// The subtraction is unsigned, so the figure must not be below the reserve. The 64 MB case,
// 0x4000000 less 2 MB, gives 0x3E00000.
void sys_usable_physical_memory_answer(GuestCpuState& c, uint32_t physical_bytes) {
  c.eax = physical_bytes - kSysReservedPhysical;
}

namespace {
constexpr uint32_t kSsCtPageFile = 0x5F00000, kSsCtPhysical = 0x4000000;
constexpr uint32_t kSsCtText = 0x2A60000, kSsCtWindow = 0x1234;
constexpr uint32_t kSsCtBoxSeen = 0x2A60100;  // the text of each box shown, in turn

void ss_ct_memory_status(uint32_t page_file, uint32_t physical) {
  FakeStub& s = fake_stub("GlobalMemoryStatus", 1);
  // The figures are captured by value because the stub runs after this set-up has returned. `args`
  // is the address of the call's arguments, the first of which points at the status record to
  // fill.
  s.fn = [page_file, physical](uint32_t args) {
    const uint32_t status = guest_r32(args);
    guest_w32(status + kSysMemoryStatusAvailPageFile, page_file);
    guest_w32(status + kSysMemoryStatusTotalPhysical, physical);
    return 0u;
  };
  guest_w32(kStartSlotGlobalMemoryStatus, s.address);
}
const ContractCase kSysAvailableMemoryCases[] = {
    {"95 MB of page file", [](GuestCpuState&) { ss_ct_memory_status(kSsCtPageFile, kSsCtPhysical); },
     [](GuestCpuState& c) { sys_available_memory_answer(c, kSsCtPageFile); }, {}},
};
const ContractCase kSysUsablePhysicalMemoryCases[] = {
    {"64 MB of physical memory", [](GuestCpuState&) { ss_ct_memory_status(kSsCtPageFile, kSsCtPhysical); },
     [](GuestCpuState& c) { sys_usable_physical_memory_answer(c, kSsCtPhysical); }, {}},
};

// The box answers `answers` in turn (the last repeats); the box count is noted.
void ss_ct_boxes(GuestCpuState& c, std::vector<uint32_t> answers) {
  FakeStub& owner = fake_stub("GetActiveWindow", 0);
  owner.fn = [](uint32_t) { return kSsCtWindow; };
  guest_w32(kStartSlotOwnerWindow, owner.address);
  FakeStub& box = fake_stub("MessageBoxA", 4);
  // Shared, so that copies of the stub's function use up one list of answers between them. The
  // list needs at least one entry, since its front is read for each box.
  auto left = std::make_shared<std::vector<uint32_t>>(std::move(answers));
  box.fn = [left](uint32_t args) {
    EXPECT_EQ(guest_r32(args), kSsCtWindow);
    EXPECT_EQ(guest_r32(args + 4), kSsCtText);
    // The word holds a count of boxes; the text is checked above and not stored.
    guest_w32(kSsCtBoxSeen, guest_r32(kSsCtBoxSeen) + 1);
    const uint32_t a = left->front();
    if (left->size() > 1) left->erase(left->begin());
    return a;
  };
  guest_w32(kStartSlotMessageBoxA, box.address);
  guest_string_write(kSsCtText, "short of memory");
  guest_w32(kSsCtBoxSeen, 0);
  // The routine takes its text in eax, so nothing is pushed.
  c.eax = kSsCtText;
}
const ContractCase kSysWarnLowMemoryCases[] = {
    {"OK at once", [](GuestCpuState& c) { ss_ct_boxes(c, {1}); }, [](GuestCpuState&) { guest_w32(kSsCtBoxSeen, 1); },
     {{kSsCtBoxSeen}}},
    {"Cancel", [](GuestCpuState& c) { ss_ct_boxes(c, {2}); }, [](GuestCpuState&) { guest_w32(kSsCtBoxSeen, 1); },
     {{kSsCtBoxSeen}}},
};
}  // namespace

#define SS_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kSysAvailableMemoryContract = {kSysAvailableMemory, "sys_available_memory", kCtCalleeSaved,
                                                     kCtEax, 0, SS_CT_CASES(kSysAvailableMemoryCases)};
const RoutineContract kSysUsablePhysicalMemoryContract = {kSysUsablePhysicalMemory, "sys_usable_physical_memory",
                                                          kCtCalleeSaved, kCtEax, 0,
                                                          SS_CT_CASES(kSysUsablePhysicalMemoryCases)};
const RoutineContract kSysWarnLowMemoryContract = {kSysWarnLowMemory, "sys_warn_low_memory", kCtCalleeSaved, 0, 0,
                                                   SS_CT_CASES(kSysWarnLowMemoryCases)};
#undef SS_CT_CASES
