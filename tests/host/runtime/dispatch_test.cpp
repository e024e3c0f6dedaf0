// The dispatcher: routine and stub lookup, the stub calling convention, host-to-guest calls, the
// time-slice charge of API calls, traps, CPUID and the forward byte copy.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "tests/kit/guest_test.h"

namespace {

// Both routine addresses lie in the code range 0x401000 to 0x4ACFFF, because registering a routine
// outside it is a fatal stop.
constexpr uint32_t kRoutine = 0x401000;
constexpr uint32_t kNested = 0x402000;
// Pushed as plain data by push_call_frame; no test here registers a routine at it, so finding it
// in a recorded call shows that the frame was read from the right place.
constexpr uint32_t kReturnAddress = 0x401234;
// The esp a test starts with. Several tests compare against it without setting esp first, so it
// must agree with the fixture's initial stack pointer.
constexpr uint32_t kStackTop = 0x10FFFF0;

class DispatchTest : public GuestTest {
 protected:
  // Pushes the stack arguments (right to left) and a return address, as the game's call does.
  uint32_t push_call_frame(std::initializer_list<uint32_t> args) {
    const uint32_t* first = args.begin();
    // Going from the last argument down puts args[0] directly above the return address. The
    // test-then-decrement form also ends at once for an empty list, where an unsigned index would
    // otherwise wrap.
    for (size_t i = args.size(); i-- > 0;) push(cpu, first[i]);
    push(cpu, kReturnAddress);
    // The returned esp points at the return address, so argument i sits at this value + 4 + 4 * i.
    // Tests derive the esp they expect after the call from it.
    return cpu.esp;
  }
};

// ---- game routines ----

TEST_F(DispatchTest, RoutineRunsOnTheGivenRecordAndLeavesItsResults) {
  FakeRoutine& r = fake_routine(0x4ACFFF);  // the last code address
  r.eax = 0x1234;
  // The fake's return removes the 4-byte return address and then these 8 bytes, the two arguments,
  // which gives the rise of 12 checked at the end.
  r.pop_bytes = 8;
  uint32_t e = push_call_frame({5, 6});
  guest_dispatch(cpu, 0x4ACFFF);
  // Fatal on failure, since the checks below index calls[0].
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].return_address, kReturnAddress);
  EXPECT_EQ(r.calls[0].stack[0], 5u);
  EXPECT_EQ(r.calls[0].stack[1], 6u);
  EXPECT_EQ(cpu.eax, 0x1234u);
  EXPECT_EQ(cpu.esp, e + 12) << "the routine's own return sets esp; dispatch adds nothing";
}

TEST_F(DispatchTest, RoutineCallsDoNotChargeTheTimeSlice) {
  fake_routine(kRoutine);
  // 64 calls charged like API calls would use up and refill one budget. 200 is no multiple of 64,
  // so a routine charged at that rate would end 8 charges below the full budget and be noticed.
  for (int i = 0; i < 200; ++i) call_routine(kRoutine);
  EXPECT_EQ(guest_slice_budget, kSliceBudget);
}

TEST_F(DispatchTest, TableBuildEmptiesTheTableAndLaterRowsWin) {
  // Static storage lets the two lambdas write it without a capture, so they still convert to
  // GuestRoutine.
  static int which = 0;
  // The static outlives one run of the test, so it is set back for a repeated run in the same
  // process.
  which = 0;
  GuestRoutine first = [](GuestCpuState& c) {
    which = 1;
    ret(c);
  };
  GuestRoutine hook = [](GuestCpuState& c) {
    which = 2;
    ret(c);
  };
  // Registered before the build and absent from its rows: the lookup after the build must give
  // null, which shows that the build starts from an empty table instead of adding to the old one.
  dispatch_table_set(0x403000, first);
  // Two rows for one address. The second replaces the first, so the order of the rows decides
  // which routine runs, and a hook has to come after the row it overrides.
  const RoutineRow rows[] = {{kRoutine, first, "game"}, {kRoutine, hook, "hook"}};
  dispatch_table_build(rows, 2);
  EXPECT_EQ(dispatch_table_get(0x403000), nullptr);
  EXPECT_EQ(dispatch_table_get(kRoutine), hook);
  call_routine(kRoutine);
  EXPECT_EQ(which, 2);
  // Looking up an address just outside the code range answers null, while setting one there is a
  // fatal stop.
  EXPECT_EQ(dispatch_table_get(0x400FFF), nullptr);
  EXPECT_EQ(dispatch_table_get(0x4AD000), nullptr);
  // Storing null takes the routine out again, after which the address reads as unregistered.
  dispatch_table_set(kRoutine, nullptr);
  EXPECT_EQ(dispatch_table_get(kRoutine), nullptr);
}

TEST_F(DispatchTest, RoutineOutsideTheCodeRangeCannotBeEntered) {
  GuestRoutine r = [](GuestCpuState&) {};
  // The two addresses are the nearest ones outside the range: one below 0x401000 and one above
  // 0x4ACFFF.
  EXPECT_EQ(fatal_message_of([&] { dispatch_table_set(0x400FFF, r); }),
            "routine at 00400fff lies outside the game's code");
  EXPECT_EQ(fatal_message_of([&] { dispatch_table_set(0x4AD000, r); }),
            "routine at 004ad000 lies outside the game's code");
}

// ---- failures ----

struct DispatchFailureCase {
  uint32_t address;
  const char* message;
};

// The message depends on the region. The code range and the placed-code addresses report a missing
// function, the stub area up to 0x00E0FFEC reports an empty stub, and other targets are unmapped.
// The cases sit in pairs at the borders, such as 0x4ACFFF and 0x4AD000, so a border moved by one
// shows up.
TEST_F(DispatchTest, UnmappedTargetsStopWithTheAddress) {
  // Slots are handed out in order, so these two calls must come first and in this order. The first
  // takes 0xE00000 but has no host function, so calling it stops just as calling the unused slot
  // 0xE00008 does.
  guest_stub_create("NotImplemented", 1, nullptr);  // 0xE00000, no host function
  fake_stub("Implemented", 0);                      // 0xE00004
  const DispatchFailureCase cases[] = {
      {0x401000, "no recompiled function at 00401000"},
      {0x4ACFFF, "no recompiled function at 004acfff"},
      {0x4AD000, "dispatch to unmapped address 004ad000"},
      {0x400FFF, "dispatch to unmapped address 00400fff"},
      {0x00000000, "dispatch to unmapped address 00000000"},
      {0x00DFFFFC, "dispatch to unmapped address 00dffffc"},
      {0x00E00000, "call to empty stub 00e00000"},
      {0x00E00008, "call to empty stub 00e00008"},  // never handed out
      {0x00E0FFEC, "call to empty stub 00e0ffec"},
      {0x00E0FFF0, "dispatch to unmapped address 00e0fff0"},
      {0x00E10000, "no recompiled function at 00e10000"},  // the placed-code range
      {0x00E1FFFC, "no recompiled function at 00e1fffc"},
      {0x00E10001, "dispatch to unmapped address 00e10001"},
      {0x00E20000, "dispatch to unmapped address 00e20000"},
      {0xFFFFFFFF, "dispatch to unmapped address ffffffff"},
  };
  for (const DispatchFailureCase& k : cases) {
    SCOPED_TRACE(k.message);
    EXPECT_EQ(fatal_message_of([&] { guest_dispatch(cpu, k.address); }), k.message);
  }
}

TEST_F(DispatchTest, TrapsAndInterruptsStop) {
  EXPECT_EQ(fatal_message_of([] { guest_trap(0x4123AB, "divide error"); }), "trap at 004123ab: divide error");
  EXPECT_EQ(fatal_message_of([] { guest_trap(0x401000, "rep stosw"); }), "trap at 00401000: rep stosw");
  EXPECT_EQ(fatal_message_of([] { guest_interrupt(0x40BEEF, 3); }), "int 3 at 0040beef");
  // The interrupt number is printed in decimal, so 0x21 appears as 33, while the address keeps
  // eight hex digits.
  EXPECT_EQ(fatal_message_of([] { guest_interrupt(0x401000, 0x21); }), "int 33 at 00401000");
}

// ---- stubs ----

struct StubPopCase {
  // A count of -1 behaves like 0 here: the stub removes the return address and leaves the
  // arguments to the caller.
  int32_t arg_count;
  // 4 bytes for the return address plus 4 for each argument, so 3 arguments give 16 and 6 give 28.
  uint32_t esp_rise;  // esp after the call less esp at the call
};

TEST_F(DispatchTest, StubRemovesItsArgumentsAndReturnsEaxEvenAfterNestedGuestCalls) {
  FakeRoutine& nested = fake_routine(kNested);
  nested.body = [](GuestCpuState& c) {
    c.eax = 0x99;
    // guest_call must put esp back by itself, or this shift would reach the stub's caller.
    c.esp -= 0x100;  // a routine that leaves esp wherever it likes
  };
  // The frame below holds three arguments in every case. The rise follows the stub's declared
  // count, not what was pushed, so counts of 0, 1 and 6 are valid cases too.
  const StubPopCase cases[] = {{3, 16}, {0, 4}, {-1, 4}, {1, 8}, {6, 28}};
  for (const StubPopCase& k : cases) {
    SCOPED_TRACE(k.arg_count);
    // Cases end at different esp values, for example with the arguments still on the stack for a
    // count of 0, so each one starts again from the top.
    cpu.esp = kStackTop;
    uint32_t seen_args = 0;
    std::vector<uint32_t> seen_words;
    uint32_t nested_eax = 0;
    FakeStub& s = fake_stub("Api", k.arg_count);
    s.fn = [&](uint32_t args) {
      // The host function receives the guest address of the first argument, one word above the
      // return address, and reads the words through guest memory.
      seen_args = args;
      for (uint32_t i = 0; i < 3; ++i) seen_words.push_back(guest_r32(args + 4 * i));
      const uint32_t words[] = {7, 8};
      nested_eax = guest_call(kNested, 2, words);
      // A second nested call shows that the first left the stack and registers usable. The sum
      // 0x99 * 2 also proves that both returned the routine's eax.
      nested_eax = guest_call(kNested, 2, words) + nested_eax;
      // The low byte makes the result differ per case: -1 masks to 0xFF and gives 0xC0DE00FF. It
      // must replace the 0x99 that the nested routine left in eax.
      return 0xC0DE0000u + static_cast<uint32_t>(k.arg_count & 0xFF);
    };
    uint32_t e = push_call_frame({0x11, 0x22, 0x33});
    guest_dispatch(cpu, s.address);
    EXPECT_EQ(seen_args, e + 4);
    EXPECT_EQ(seen_words, (std::vector<uint32_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(nested_eax, 0x99u * 2);
    EXPECT_EQ(cpu.esp, e + k.esp_rise);
    EXPECT_EQ(cpu.eax, 0xC0DE0000u + static_cast<uint32_t>(k.arg_count & 0xFF));
  }
}

TEST_F(DispatchTest, StubEspComesFromTheValueReadBeforeTheCall) {
  FakeStub& s = fake_stub("Clobber", 2);
  s.fn = [](uint32_t) {
    // Writes to the same record that dispatch is working on. The new esp is computed from the
    // value read before the call, e + 4 + 2 * 4, so this value must not survive.
    guest_running->esp = 0x12345678;
    return 5u;
  };
  uint32_t e = push_call_frame({1, 2});
  guest_dispatch(cpu, s.address);
  EXPECT_EQ(cpu.esp, e + 12);
  EXPECT_EQ(cpu.eax, 5u);
}

TEST_F(DispatchTest, StubAnyAddressInsideItsFourBytesRunsIt) {
  FakeStub& s = fake_stub("Api", 0);
  s.fn = [](uint32_t) { return 42u; };
  // Occupies the next slot, so an address rounded up instead of down would run this stub and eax
  // would not become 42.
  fake_stub("Other", 0);
  for (uint32_t a = s.address; a < s.address + 4; ++a) {
    SCOPED_TRACE(a);
    // Cleared each time, so that the 42 of the previous pass cannot satisfy the check.
    cpu.eax = 0;
    push_call_frame({});
    guest_dispatch(cpu, a);
    EXPECT_EQ(cpu.eax, 42u);
  }
  EXPECT_EQ(s.calls.size(), 4u);
}

TEST_F(DispatchTest, SixtyFourthApiCallEntersTheYieldPointBeforeTheCall) {
  std::vector<int32_t> seen;
  FakeStub& s = fake_stub("Api", 0);
  s.fn = [&](uint32_t) {
    // Records the budget as the host function sees it, after the charge for this call has been
    // taken and after a refill, if one was due.
    seen.push_back(guest_slice_budget);
    return 0u;
  };
  guest_slice_budget = kSliceBudget;
  for (int i = 0; i < 65; ++i) {
    push_call_frame({});
    guest_dispatch(cpu, s.address);
  }
  ASSERT_EQ(seen.size(), 65u);
  // Call k has already paid for itself and the k - 1 calls before it, hence cost * k. The range
  // stops at 63 because call 64 uses up the budget.
  for (int k = 1; k <= 63; ++k) EXPECT_EQ(seen[k - 1], kSliceBudget - kApiCallCost * k) << "call " << k;
  // The 64th call brought the budget to 0: the yield point refilled it before the stub ran.
  EXPECT_EQ(seen[63], kSliceBudget);
  // The 65th call is the first one charged against the refilled budget.
  EXPECT_EQ(seen[64], kSliceBudget - kApiCallCost);
}

TEST_F(DispatchTest, StubCountersAndEntries) {
  StubFunction fn = [](uint32_t) { return 0u; };
  // Addresses start at 0xE00000 and rise by 4 with each stub, so they depend on the order of
  // creation.
  EXPECT_EQ(guest_stub_create("GetTickCount", 0, fn), 0xE00000u);
  EXPECT_EQ(guest_stub_create("Sleep", 1, fn), 0xE00004u);
  const StubEntry* e = guest_stub_entry(0xE00004);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->name, "Sleep");
  EXPECT_EQ(e->arg_count, 1);
  EXPECT_EQ(e->function, fn);
  // The next slot, not yet handed out, and an address below the area both give null rather than a
  // stop.
  EXPECT_EQ(guest_stub_entry(0xE00008), nullptr);
  EXPECT_EQ(guest_stub_entry(0xDFFFFC), nullptr);
  // Reset drops the entries and also sends the next stub back to the first address, so stub
  // addresses kept from before it no longer name the same stubs.
  guest_stubs_reset();
  EXPECT_EQ(guest_stub_entry(0xE00000), nullptr);
  EXPECT_EQ(guest_stub_create("Again", 0, fn), 0xE00000u);
}

TEST_F(DispatchTest, StubAreaHoldsStubsUpTo00E0FFE8) {
  StubFunction fn = [](uint32_t) { return 0x77u; };
  // From 0xE00000 to 0xE0FFE8 inclusive: 0xFFE8 is 65512, divided by 4 is 16378, plus one for the
  // first slot.
  constexpr uint32_t kStubs = (0xE0FFE8 - 0xE00000) / 4 + 1;  // 16379
  uint32_t last = 0;
  for (uint32_t i = 0; i < kStubs; ++i) {
    last = guest_stub_create("s" + std::to_string(i), 0, fn);
    if (last != 0xE00000 + 4 * i) {
      ADD_FAILURE() << "stub " << i << " at " << std::hex << last;
      // One wrong address makes the following ones wrong too, so the loop stops at the first
      // instead of reporting thousands.
      break;
    }
  }
  EXPECT_EQ(last, 0xE0FFE8u);
  // The next slot would be 0xE0FFEC. It is never given to a stub, yet a dispatch to it still
  // reports an empty stub, not an unmapped address.
  EXPECT_EQ(fatal_message_of([&] { guest_stub_create("one too many", 0, fn); }), "stub area exhausted");
  ASSERT_NE(guest_stub_entry(0xE0FFE8), nullptr);
  EXPECT_EQ(guest_stub_entry(0xE0FFE8)->name, "s16378");
  push_call_frame({});
  guest_dispatch(cpu, 0xE0FFE8);
  EXPECT_EQ(cpu.eax, 0x77u);
  EXPECT_EQ(fatal_message_of([&] { guest_dispatch(cpu, 0xE0FFEC); }), "call to empty stub 00e0ffec");
}

// A host function that hands out stubs while it runs (GetProcAddress, COM object creation) must
// not disturb the stub being called, also when the stub table has never been reset.
TEST(DispatchFreshProcess, StubCreatedInsideAStubCallLeavesTheCallerIntact) {
  // A plain TEST without the fixture, so the child process makes guest memory and sets
  // guest_running itself. The style is a global flag: it is saved here and put back at the end for
  // the tests that follow.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the stub table as at start
  EXPECT_EXIT(
      {
        static GuestCpuState c{};
        if (!guest_memory_make()) std::_Exit(2);
        guest_running = &c;
        c.esp = kStackTop;
        StubFunction maker = [](uint32_t) {
          // Enough new entries to make a growing table move its storage. Anything dispatch still
          // needs after the call, such as the caller's argument count, must not depend on a
          // reference into the old storage.
          for (int i = 0; i < 300; ++i) guest_stub_create("made", 0, [](uint32_t) { return 0u; });
          return 0x600DDu;
        };
        uint32_t stub = guest_stub_create("GetProcAddress", 2, maker);
        push(c, 2);
        push(c, 1);
        push(c, kReturnAddress);
        uint32_t e = c.esp;
        guest_dispatch(c, stub);
        std::_Exit(c.esp == e + 12 && c.eax == 0x600DDu ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// ---- host-to-guest calls ----

TEST_F(DispatchTest, GuestCallLaysOutWordsAboveTheSentinelAndRestoresEsp) {
  FakeRoutine& r = fake_routine(kRoutine);
  r.stack_words = 3;
  r.body = [](GuestCpuState& c) {
    c.eax = 0xABCD;
    // Removes the three words but not the sentinel. guest_call does not rely on where the routine
    // leaves esp and restores the value from before the call.
    c.esp += 12;  // a routine that removes its arguments itself
  };
  // Starting below the top tells restoring the caller's esp apart from resetting it to a fixed
  // value.
  cpu.esp = kStackTop - 0x40;
  const uint32_t words[] = {1, 2, 3};
  EXPECT_EQ(guest_call(kRoutine, 3, words), 0xABCDu);
  ASSERT_EQ(r.calls.size(), 1u);
  // Three words of 4 bytes and the sentinel make 16.
  EXPECT_EQ(r.calls[0].regs.esp, kStackTop - 0x40 - 16);
  EXPECT_EQ(r.calls[0].return_address, kGuestReturnSentinel);
  EXPECT_EQ(r.calls[0].stack, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(cpu.esp, kStackTop - 0x40);
}

TEST_F(DispatchTest, GuestCallWithoutWordsPushesOnlyTheSentinel) {
  FakeRoutine& r = fake_routine(kRoutine);
  r.eax = 9;
  EXPECT_EQ(guest_call(kRoutine, 0, nullptr), 9u);
  EXPECT_EQ(r.calls[0].regs.esp, kStackTop - 4);
  EXPECT_EQ(r.calls[0].return_address, kGuestReturnSentinel);
  EXPECT_EQ(cpu.esp, kStackTop);
}

// guest_call takes a stub's address as well as a routine's. The stub sees the words in order above
// the sentinel, and its own removal of 4 + 4 * 4 bytes agrees with the restored esp.
TEST_F(DispatchTest, GuestCallOfAStubPassesTheWordsAsItsArguments) {
  std::vector<uint32_t> seen;
  FakeStub& s = fake_stub("WndProc", 4);
  s.fn = [&](uint32_t args) {
    for (uint32_t i = 0; i < 4; ++i) seen.push_back(guest_r32(args + 4 * i));
    return 0x31u;
  };
  const uint32_t words[] = {0x100, 0x10, 0x20, 0x30};
  EXPECT_EQ(guest_call(s.address, 4, words), 0x31u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x100, 0x10, 0x20, 0x30}));
  EXPECT_EQ(cpu.esp, kStackTop);
}

TEST_F(DispatchTest, GuestCallsNestOnTheSameStack) {
  std::vector<uint32_t> esps;
  FakeRoutine& inner = fake_routine(kNested);
  inner.body = [&](GuestCpuState& c) {
    // Pushed in the order outer entry, inner entry, outer after the inner call. The outer frame
    // takes two words and a sentinel (12 bytes), the inner one word and a sentinel (8 bytes)
    // directly below it.
    esps.push_back(c.esp);
    c.eax = 2;
  };
  FakeRoutine& outer = fake_routine(kRoutine);
  outer.body = [&](GuestCpuState& c) {
    esps.push_back(c.esp);
    const uint32_t w[] = {5};
    c.eax = guest_call(kNested, 1, w) + 40;
    esps.push_back(c.esp);
  };
  const uint32_t w[] = {1, 2};
  EXPECT_EQ(guest_call(kRoutine, 2, w), 42u);
  EXPECT_EQ(esps, (std::vector<uint32_t>{kStackTop - 12, kStackTop - 12 - 8, kStackTop - 12}));
  // The inner frame's bytes stay in memory after the return: its sentinel at the top less 20 and
  // its single word 5 above that.
  EXPECT_EQ(guest_r32(kStackTop - 20), kGuestReturnSentinel);
  EXPECT_EQ(guest_r32(kStackTop - 16), 5u);
  EXPECT_EQ(cpu.esp, kStackTop);
}

// ---- CPUID ----

struct CpuidCase {
  uint32_t leaf, eax, ebx, ecx, edx;
};

TEST_F(DispatchTest, CpuidAnswersAFamily5ProcessorWithoutMmx) {
  // Leaf 0 gives 1 in eax as the highest leaf, and the leaves above it answer zeros. In leaf 1,
  // 0x525 reads as family 5, model 2, stepping 5.
  const CpuidCase cases[] = {
      {0, 1, 0x756E6547, 0x6C65746E, 0x49656E69},  // "Genu" "ntel" "ineI"
      {1, 0x525, 0, 0, 0x1BF},
      {2, 0, 0, 0, 0},
      {3, 0, 0, 0, 0},
      {0x80000000u, 0, 0, 0, 0},
      {0xFFFFFFFFu, 0, 0, 0, 0},
  };
  for (const CpuidCase& k : cases) {
    SCOPED_TRACE(k.leaf);
    cpu.eax = k.leaf;
    // Filled with a nonzero pattern so that a register the function forgets to write fails the
    // check, also where the expected value is 0.
    cpu.ebx = cpu.ecx = cpu.edx = 0xEEEEEEEE;
    guest_cpuid(cpu);
    EXPECT_EQ(cpu.eax, k.eax);
    EXPECT_EQ(cpu.ebx, k.ebx);
    EXPECT_EQ(cpu.ecx, k.ecx);
    EXPECT_EQ(cpu.edx, k.edx);
  }
  cpu.eax = 1;
  guest_cpuid(cpu);
  EXPECT_EQ(cpu.edx >> 23 & 1, 0u) << "no MMX";
}

TEST_F(DispatchTest, CpuidVendorWordsFollowTheProcessorsOrder) {
  cpu.eax = 0;
  guest_cpuid(cpu);
  // Twelve characters and a terminating zero. The text is spread over ebx, edx and ecx in that
  // order, not in the order of the register names.
  char vendor[13] = {};
  std::memcpy(vendor, &cpu.ebx, 4);
  std::memcpy(vendor + 4, &cpu.edx, 4);
  std::memcpy(vendor + 8, &cpu.ecx, 4);
  EXPECT_STREQ(vendor, "GenuineIntel");
#if defined(__x86_64__) || defined(__i386__)
  // On an Intel host the real leaf 0 holds the same three words.
  unsigned a = 0, b = 0, c = 0, d = 0;
  ASSERT_TRUE(__get_cpuid(0, &a, &b, &c, &d));
  char host[13] = {};
  std::memcpy(host, &b, 4);
  std::memcpy(host + 4, &d, 4);
  std::memcpy(host + 8, &c, 4);
  // A processor of another vendor returns other words, so the comparison applies to Intel hosts
  // alone.
  if (std::string(host) == "GenuineIntel") {
    EXPECT_EQ(cpu.ebx, b);
    EXPECT_EQ(cpu.ecx, c);
    EXPECT_EQ(cpu.edx, d);
  }
#endif
}

// ---- forward copy ----

TEST_F(DispatchTest, CopyForwardSpreadsTheSourceByteWhenOneAhead) {
  guest_write(0x800000, "abcdefgh", 8);
  // The copy must go byte by byte upwards: each step reads the byte the step before it wrote, so
  // the first "a" runs through. An overlap-aware copy like memmove would give "aabcdfgh" instead.
  guest_copy_forward(0x800001, 0x800000, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(0x800000)), 8), "aaaaafgh");
  guest_write(0x800000, "abcdefgh", 8);
  guest_copy_forward(0x800000, 0x800001, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(0x800000)), 8), "bcdeefgh");
  guest_write(0x800000, "abcdefgh", 8);
  // With the destination two ahead, the pair "ab" repeats in the same way.
  guest_copy_forward(0x800002, 0x800000, 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(0x800000)), 8), "abababab");
}

#if defined(__x86_64__) || defined(__i386__)
// The processor's own forward byte string move.
void cpu_rep_movsb(uint8_t* dst, const uint8_t* src, size_t n) {
  // cld makes the move run upwards. The three registers are listed as read and written because the
  // instruction changes them, and the memory clobber keeps the compiler from reusing bytes it
  // loaded earlier.
  asm volatile("cld\n\trep movsb" : "+D"(dst), "+S"(src), "+c"(n) : : "memory", "cc");
}

TEST_F(DispatchTest, CopyForwardMatchesTheProcessorsRepMovsb) {
  constexpr uint32_t kBase = 0x800000;
  constexpr uint32_t kRegion = 0x4000;
  // Leaves room on both sides for the largest shift of 4097 and the largest count of 4096:
  // destinations start no lower than 0x7FF and end no higher than 0x3804, inside the 0x4000 bytes.
  constexpr uint32_t kSource = 0x1800;  // offset of the source inside the region
  std::vector<int32_t> deltas;
  // Small distances in both directions, including 0, cover the overlapping copies. The larger ones
  // added below lie around powers of two, where a copy working in blocks would change its path.
  for (int32_t d = -40; d <= 40; ++d) deltas.push_back(d);
  for (int32_t d : {63, 64, 65, 255, 256, 257, 1000, 4095, 4096, 4097}) {
    deltas.push_back(d);
    deltas.push_back(-d);
  }
  const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 255, 256, 257, 1000, 4096};
  std::vector<uint8_t> pattern(kRegion), expected(kRegion);
  uint32_t seed = 12345;
  for (uint8_t& b : pattern) {
    // A fixed generator gives the same bytes on each run. Bits 16 to 23 are taken because the low
    // bits of such a generator repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  int failures = 0;
  for (uint32_t align : {0u, 1u, 3u}) {
    for (int32_t delta : deltas) {
      for (uint32_t n : counts) {
        uint32_t src = kSource + align;
        uint32_t dst = static_cast<uint32_t>(static_cast<int32_t>(src) + delta);
        // Both sides start from the same pattern for each combination, since the previous copy
        // changed them.
        std::memcpy(expected.data(), pattern.data(), kRegion);
        guest_write(kBase, pattern.data(), kRegion);
        cpu_rep_movsb(expected.data() + dst, expected.data() + src, n);
        guest_copy_forward(kBase + dst, kBase + src, n);
        // Comparing the whole region also catches bytes written outside the destination. Failures
        // are all counted, but only the first ten are described, as there are 3 * 101 * 24 = 7272
        // combinations.
        if (std::memcmp(guest_ptr(kBase), expected.data(), kRegion) != 0 && ++failures <= 10) {
          // The scan needs no bound, because the comparison has just shown that a difference
          // exists.
          uint32_t i = 0;
          while (guest_r8(kBase + i) == expected[i]) ++i;
          ADD_FAILURE() << "source +" << align << ", destination " << delta << ", count " << n
                        << ": first difference at byte " << static_cast<int64_t>(i) - src << " from the source";
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}
#endif

}  // namespace
