// Processor detection, the six-word random generator and the exit routines.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_start.h"
#include "host/win32/process_calls.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

using State = std::array<uint32_t, 6>;

class SysStartCpuRandomTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    dispatch_table_set(kSysDetectCpu, sys_detect_cpu);
    dispatch_table_set(kCpuDetect, cpu_detect);
    dispatch_table_set(kSysRandom, sys_random);
    dispatch_table_set(kSysSeedRandom, sys_seed_random);
    dispatch_table_set(kSysExit, sys_exit);
    dispatch_table_set(kSysOnExit, sys_on_exit);
  }

  static void set_state(const State& s) {
    // Word 0 lies at the lowest address. It is the most significant of the six, and its new value
    // is what the generator returns.
    for (uint32_t i = 0; i < 6; ++i) guest_w32(kSysRandomState + 4 * i, s[i]);
  }
  static State state() {
    State s{};
    for (uint32_t i = 0; i < 6; ++i) s[i] = guest_r32(kSysRandomState + 4 * i);
    return s;
  }

  void mark_cpu_words() {
    for (uint32_t a : {kSysCpuProbeA, kSysCpuProbeB, kSysCpuFamily5, kSysCpuFamilyAbove5, kSysCpuMmx}) {
      // The mark contains the low half of the word's own address, so a test can tell that a word
      // was left alone and not overwritten with a neighbour's mark.
      guest_w32(a, 0x5A5A0000u | (a & 0xFFFF));
    }
  }
  static uint32_t mark_of(uint32_t a) { return 0x5A5A0000u | (a & 0xFFFF); }

  void keep_check_start() {
    // Call this directly before the routine and keep_check_end directly after. Together they check
    // that the stack pointer is back and that the registers a 32-bit x86 callee must preserve are
    // unchanged.
    cpu.ebx = 0x11111111;
    cpu.esi = 0x22222222;
    cpu.edi = 0x33333333;
    cpu.ebp = 0x44444444;
    esp_ = cpu.esp;
  }
  void keep_check_end() {
    EXPECT_EQ(cpu.esp, esp_);
    EXPECT_EQ(cpu.ebx, 0x11111111u);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    EXPECT_EQ(cpu.edi, 0x33333333u);
    EXPECT_EQ(cpu.ebp, 0x44444444u);
  }
  uint32_t esp_ = 0;
};

// ---- processor detection ----

TEST_F(SysStartCpuRandomTest, DetectionOnTheDefaultSettingsPathGoesOnWithoutAStop) {
  mark_cpu_words();
  keep_check_start();
  // A non-zero start value, so that the 0 expected below has to come from the routine.
  cpu.eax = 0xDEAD;
  call_routine(kSysDetectCpu);  // a trap would throw a FatalStop here
  keep_check_end();
  EXPECT_EQ(cpu.eax, 0u);
  EXPECT_EQ(guest_r32(kSysCpuProbeA), 1u);
  EXPECT_EQ(guest_r32(kSysCpuProbeB), 1u);
  // This path sets the two probe words and leaves the family and MMX words alone, so these still
  // hold their marks.
  for (uint32_t a : {kSysCpuFamily5, kSysCpuFamilyAbove5, kSysCpuMmx}) EXPECT_EQ(guest_r32(a), mark_of(a));
}

TEST_F(SysStartCpuRandomTest, DetectionAgreesWithTheIdFlagTest) {
  // Both routines answer alike: the flag test finds no CPUID on this system.
  mark_cpu_words();
  const uint32_t a = call_routine(kCpuDetect);
  const uint32_t b = call_routine(kSysDetectCpu);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, a);
}

TEST_F(SysStartCpuRandomTest, IdFlagTestFindsNoCpuidForAnyFlagState) {
  // Each of the six low bits drives one flag, giving all 64 combinations. The value 5, for
  // example, sets carry and zero.
  for (uint32_t bits = 0; bits < 64; ++bits) {
    SCOPED_TRACE(bits);
    mark_cpu_words();
    cpu.cf = bits & 1;
    cpu.pf = bits >> 1 & 1;
    cpu.zf = bits >> 2 & 1;
    cpu.sf = bits >> 3 & 1;
    cpu.df = bits >> 4 & 1;
    cpu.of = bits >> 5 & 1;
    // Taken before the call, since the routine must also leave the flags as it found them.
    const uint32_t image = guest_flags_image(cpu);
    keep_check_start();
    EXPECT_EQ(call_routine(kCpuDetect), 0u);
    keep_check_end();
    EXPECT_EQ(guest_flags_image(cpu), image);
    for (uint32_t w : {kSysCpuProbeA, kSysCpuProbeB, kSysCpuFamily5, kSysCpuFamilyAbove5, kSysCpuMmx}) {
      EXPECT_EQ(guest_r32(w), mark_of(w));
    }
  }
}

// ---- random generator ----

TEST_F(SysStartCpuRandomTest, RandomStepsAddUpwardThenIncrement) {
  // Steps within a case run on from one another. From {1, 1, 1, 1, 1, 2} the words are summed from
  // the last one up, giving 3, 4, 5, 6 and 7. Then the last word is incremented to 3, and the top
  // word, 7, is the result.
  struct Step {
    uint32_t result;
    State after;
  };
  struct Case {
    const char* name;
    State start;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"small numbers",
       {0, 0, 0, 0, 0, 1},
       {{1, {1, 1, 1, 1, 1, 2}}, {7, {7, 6, 5, 4, 3, 3}}, {28, {28, 21, 15, 10, 6, 4}}}},
      // The carry of one word's addition goes into the next one up.
      {"carry upward", {0, 0, 0, 0, 0xFFFFFFFF, 1}, {{1, {1, 1, 1, 1, 0, 2}}}},
      {"carry out of the top is dropped", {0xFFFFFFFF, 1, 0, 0, 0, 0}, {{0, {0, 1, 0, 0, 0, 1}}}},
      // The increment runs through every word and wraps the whole number to 0.
      {"increment wraps",
       {0, 0, 0, 0, 0, 0xFFFFFFFF},
       {{0, {0, 0, 0, 0, 0, 0}}, {0, {0, 0, 0, 0, 0, 1}}}},
      {"increment stops at the first word that does not wrap",
       {0, 0, 0, 0, 1, 0xFFFFFFFF},
       {{1, {1, 1, 1, 1, 1, 0}}}},
      {"sum of the top word wraps", {5, 0, 0, 0, 0xFFFFFFFF, 0}, {{4, {4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1}}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    set_state(k.start);
    for (const Step& s : k.steps) {
      keep_check_start();
      EXPECT_EQ(call_routine(kSysRandom), s.result);
      keep_check_end();
      EXPECT_EQ(state(), s.after);
    }
  }
}

TEST_F(SysStartCpuRandomTest, SeedSetsSixOffsetsAndStartsAKnownSequence) {
  // Seeding adds the argument to six fixed offsets and answers with the last word, so seed 0 shows
  // the bare offsets.
  EXPECT_EQ(call_routine(kSysSeedRandom, {0}), 0x6FDF3B64u);
  EXPECT_EQ(state(), (State{0xF22D0E56, 0x883126E9, 0xC624DD2F, 0x0702C49C, 0x9E353F7D, 0x6FDF3B64}));
  EXPECT_EQ(call_routine(kSysRandom), 0x559A51EDu);
  EXPECT_EQ(call_routine(kSysRandom), 0x274EA7F5u);
  EXPECT_EQ(call_routine(kSysRandom), 0xE827F7E0u);
  // Offsets wrap modulo 2^32.
  EXPECT_EQ(call_routine(kSysSeedRandom, {0x90000000}), 0xFFDF3B64u);
  EXPECT_EQ(state(), (State{0x822D0E56, 0x183126E9, 0x5624DD2F, 0x9702C49C, 0x2E353F7D, 0xFFDF3B64}));
}

// ---- exit ----

TEST_F(SysStartCpuRandomTest, ExitEndsThroughTheRunTimeExitWithStatusZero) {
  FakeRoutine& exit = contract_fake(kRtExitContract);
  cpu.eax = 0x1234;
  try {
    call_routine(kSysExit);
    ADD_FAILURE() << "the exit came back";
  } catch (const ContractProgramEnd& end) {
    EXPECT_EQ(end.status, 0u);
  }
  ASSERT_EQ(exit.calls.size(), 1u);
  // The exit status travels in eax. The 0x1234 put there earlier shows that the routine clears it
  // itself.
  EXPECT_EQ(exit.calls[0].regs.eax, 0u);
  EXPECT_EQ(exit.calls[0].return_address, kSysExit);
}

TEST_F(SysStartCpuRandomTest, ExitListTakesThirtyTwoRoutines) {
  // The exit list outlives a single test, so it is emptied before counting and again afterwards.
  // The same handler may be registered repeatedly; the call after the last free place answers
  // 0xFFFFFFFF.
  crt_io_reset();
  constexpr uint32_t kHandler = 0x401100;
  for (uint32_t i = 0; i < kRtExitListCapacity; ++i) {
    keep_check_start();
    EXPECT_EQ(call_routine(kSysOnExit, {kHandler}), 0u) << i;
    keep_check_end();
  }
  EXPECT_EQ(call_routine(kSysOnExit, {kHandler}), 0xFFFFFFFFu);
  crt_io_reset();
}

TEST_F(SysStartCpuRandomTest, RegisteredRoutinesRunAtExitLastFirst) {
  crt_io_reset();
  emu_process_reset();
  // Uses the real run-time exit, because the handlers have to run for their order to be seen.
  dispatch_table_set(kRtExit, [](GuestCpuState& c) { rt_exit(c); });
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    fake_routine(0x401100 + 0x10 * static_cast<uint32_t>(i)).body = [&order, i](GuestCpuState&) {
      order.push_back(i);
    };
  }
  bool came_back = false;
  run_guest([&](GuestCpuState& c) {
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(call_args(c, kSysOnExit, 0x401000, {0x401100 + 0x10 * i}), 0u);
    call(c, kSysExit, 0x401000);
    // Reached only if the exit returns to its caller, which it must not do.
    came_back = true;
  });
  EXPECT_FALSE(came_back);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
  crt_io_reset();
  emu_process_reset();
}

}  // namespace
