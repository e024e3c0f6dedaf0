// The game address a fatal stop names: the return address the innermost open call was made with,
// whatever the routine has put on the stack since; none when that call was made by the host or no
// call is open.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kFaOuter = 0x420000;  // the routines of these tests
constexpr uint32_t kFaInner = 0x420100;
constexpr uint32_t kFaOuterSite = 0x43A111;  // the return addresses their calls push
constexpr uint32_t kFaInnerSite = 0x420123;

uint32_t g_fa_seen_inner = 0xFFFFFFFF, g_fa_seen_outer_after = 0xFFFFFFFF;

// A routine that keeps a file name in a frame of locals on the guest stack, so that the word at
// its esp is text, and then asks what a stop would name.
void fa_routine_with_a_text_local(GuestCpuState& c) {
  GuestFrame frame(c, 32);
  const char text[] = "frontend/art/mouse.fsh";
  for (size_t i = 0; i < sizeof text; ++i) guest_w8(frame.at(static_cast<uint32_t>(i)), static_cast<uint8_t>(text[i]));
  g_fa_seen_inner = host_fatal_game_address();
  ret(c);
}

void fa_outer_calling_inner(GuestCpuState& c) {
  GuestFrame frame(c, 8);
  guest_w32(frame.at(0), 0x6E6F7266);  // "fron"
  call(c, kFaInner, kFaInnerSite);
  g_fa_seen_outer_after = host_fatal_game_address();
  ret(c);
}

void fa_routine_that_stops(GuestCpuState& c) {
  GuestFrame frame(c, 16);
  guest_w32(frame.at(0), 0x6E6F7266);
  host_fatal("frontend: pointer file \"frontend/art/mouse.fsh\" is damaged: count larger than the directory");
}

class FatalAddressTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_fa_seen_inner = g_fa_seen_outer_after = 0xFFFFFFFF;
  }
};

TEST_F(FatalAddressTest, NamesTheReturnAddressOfTheInnermostOpenCallNotTheWordAtEsp) {
  dispatch_table_set(kFaOuter, fa_outer_calling_inner);
  dispatch_table_set(kFaInner, fa_routine_with_a_text_local);
  EXPECT_EQ(host_fatal_game_address(), 0u) << "no call open yet";
  call(cpu, kFaOuter, kFaOuterSite);
  EXPECT_EQ(g_fa_seen_inner, kFaInnerSite);
  EXPECT_EQ(g_fa_seen_outer_after, kFaOuterSite) << "the outer call again once the inner one returned";
  EXPECT_EQ(host_fatal_game_address(), 0u) << "every call returned";
}

TEST_F(FatalAddressTest, NamesNoneForACallTheHostMadeOrWithoutARunningThread) {
  dispatch_table_set(kFaInner, fa_routine_with_a_text_local);
  // The host's call pushes its own return sentinel, which is no address of the game's code.
  guest_call(kFaInner, 0, nullptr);
  EXPECT_EQ(g_fa_seen_inner, 0u);
  // A call into placed code or a stub's address pushed as a return address is not the game's code.
  for (uint32_t site : {kGuestPlacedCodeStart + 8, kGuestStubStart, 0x6E6F7266u}) {
    g_fa_seen_inner = 0xFFFFFFFF;
    call(cpu, kFaInner, site);
    EXPECT_EQ(g_fa_seen_inner, 0u) << std::hex << site;
  }
  GuestCpuState* running = guest_running;
  guest_running = nullptr;
  EXPECT_EQ(host_fatal_game_address(), 0u);
  guest_running = running;
}

TEST_F(FatalAddressTest, AnEmulatedFunctionCalledByTheGameNamesItsCallSite) {
  static uint32_t seen;
  seen = 0;
  FakeStub& stub = fake_stub("ReadFile", 5);
  stub.fn = [](uint32_t) {
    seen = host_fatal_game_address();
    return 1u;
  };
  call_stdcall(cpu, stub.address, 0x4881F3, {0, 0, 0, 0, 0});
  EXPECT_EQ(seen, 0x4881F3u);
  EXPECT_EQ(host_fatal_game_address(), 0u);
}

TEST_F(FatalAddressTest, AStopLeavingByUnwindingClosesItsCalls) {
  dispatch_table_set(kFaInner, fa_routine_that_stops);
  const uint32_t esp = cpu.esp;
  EXPECT_THAT(fatal_message_of([&] { call(cpu, kFaInner, kFaInnerSite); }), ::testing::HasSubstr("is damaged"));
  cpu.esp = esp;
  EXPECT_EQ(host_fatal_game_address(), 0u);
}

// The dialog of a real fatal stop gets the call's return address, also for a call to an address
// no routine lives at (the stop comes before any callee runs).
void fa_dialog_printing_address(const char*, uint32_t address) { std::fprintf(stderr, "dialog at %08x\n", address); }

TEST_F(FatalAddressTest, TheFatalDialogGetsTheReturnAddress) {
  dispatch_table_set(kFaInner, fa_routine_that_stops);
  EXPECT_EXIT(
      {
        host_fatal_set_hook(nullptr);
        host_exit_handlers_reset();
        host_fatal_set_dialog(fa_dialog_printing_address);
        call(cpu, kFaInner, kFaInnerSite);
      },
      ::testing::ExitedWithCode(3), ::testing::HasSubstr("dialog at 00420123\n"));
  EXPECT_EXIT(
      {
        host_fatal_set_hook(nullptr);
        host_exit_handlers_reset();
        host_fatal_set_dialog(fa_dialog_printing_address);
        call(cpu, 0x49F000, 0x476720);
      },
      ::testing::ExitedWithCode(3), ::testing::HasSubstr("dialog at 00476720\n"));
}

}  // namespace
