// The guest window's message queue and the message calls: the 255-message ring, GetMessageA
// blocking on the scheduler, DispatchMessageA calling the game's window procedure.
#include <string>
#include <vector>

#include "host/win32/window_calls.h"
#include "tests/host/win32/window_family_fixture.h"

namespace {

// Scratch addresses in guest memory. The tests write the class and message records there word by
// word and pass the addresses to the calls.
constexpr uint32_t kWndClass = 0x500000;
constexpr uint32_t kMsg = 0x500100;
constexpr uint32_t kWndProc = 0x402000;
constexpr uint32_t kPoster = 0x402100;

class MessageTest : public WindowFamilyTest {
 protected:
  // RegisterClassA takes a WNDCLASSA, whose second word, at offset 4, is the window procedure.
  // Only that word is filled in here.
  void register_procedure(uint32_t procedure) {
    guest_w32(kWndClass + 4, procedure);
    game_call("RegisterClassA", {kWndClass});
  }
  // Takes messages oldest first until the queue reports none left, so the queue is empty
  // afterwards.
  std::vector<GuestMessage> drain() {
    std::vector<GuestMessage> out;
    GuestMessage m;
    while (emu_message_queue_take(&m)) out.push_back(m);
    return out;
  }
};

TEST_F(MessageTest, RingHolds255AndDropsThe256thWhilePostStillReportsSuccess) {
  for (uint32_t i = 0; i < 255; ++i) {
    // Each message differs in three words, so a lost, repeated or swapped entry shows. For i = 0
    // the lparam is 0xFFFFFFFF, which also checks that all 32 bits survive.
    EXPECT_EQ(game_call("PostMessageA", {0x1234, 0x400 + i, i, ~i}), 1u) << i;
  }
  EXPECT_EQ(emu_message_queue_count(), 255u);
  EXPECT_EQ(game_call("PostMessageA", {0x1234, 0x999, 1, 2}), 1u);        // dropped
  EXPECT_EQ(game_call("SendNotifyMessageA", {0x1234, 0x998, 1, 2}), 1u);  // dropped
  // The direct push does report the drop, unlike the two guest calls above, which return 1 either
  // way.
  EXPECT_FALSE(emu_message_queue_push(0x997, 0, 0));
  EXPECT_EQ(emu_message_queue_count(), 255u);
  std::vector<GuestMessage> got = drain();
  ASSERT_EQ(got.size(), 255u);
  for (uint32_t i = 0; i < 255; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].window, kGuestWindowHandle);  // whatever handle the caller passed
    EXPECT_EQ(got[i].message, 0x400 + i);
    EXPECT_EQ(got[i].wparam, i);
    EXPECT_EQ(got[i].lparam, ~i);
  }
  EXPECT_FALSE(emu_message_queue_ready());
}

TEST_F(MessageTest, RingKeepsOrderAcrossItsEndAndFreedSlotsTakeNewMessages) {
  // Both are running sequence numbers. next_in grows only when a push is accepted, so the wparams
  // in the queue have no gaps and next_out can predict each one.
  uint32_t next_in = 0, next_out = 0;
  for (int round = 0; round < 9; ++round) {
    // Fill to the brim, then take a varying number so the indexes wrap at different points.
    while (emu_message_queue_push(0x500, next_in, 0)) ++next_in;
    EXPECT_EQ(emu_message_queue_count(), 255u) << round;
    // The remainder is taken before 37 is added: round 0 takes 37, round 1 takes 98, round 3 takes
    // 220 and round 4 takes 81. The largest possible take is 236, below the 255 queued, so the
    // inner loop cannot run the queue empty.
    uint32_t take = 37 + 61 * static_cast<uint32_t>(round) % 200;
    for (uint32_t i = 0; i < take; ++i) {
      GuestMessage peeked, m;
      ASSERT_TRUE(emu_message_queue_peek(&peeked));
      ASSERT_TRUE(emu_message_queue_take(&m));
      EXPECT_EQ(peeked.wparam, m.wparam);
      EXPECT_EQ(m.wparam, next_out++) << round;
    }
  }
  // The last round takes 125 of 255, so 130 messages are left to check here.
  for (GuestMessage m : drain()) EXPECT_EQ(m.wparam, next_out++);
  EXPECT_EQ(next_out, next_in);
}

TEST_F(MessageTest, GetMessageFillsTheRecordAndReportsQuitAsZero) {
  struct Row {
    const char* name;
    uint32_t message;
    uint32_t result;
  };
  const Row rows[] = {{"key down", kWmKeyDown, 1}, {"quit", kWmQuit, 0}, {"zero message", 0, 1}};
  // The fraction shows how the time word is formed: 1234.75 ms must be stored as 1234, cut off and
  // not rounded.
  host_clock_advance(1234.75);
  for (const Row& row : rows) {
    // Fills one word more than the seven of a MSG. The eighth must still hold 0xCCCCCCCC
    // afterwards, which proves that the call writes no further than 28 bytes.
    for (uint32_t i = 0; i < 8; ++i) guest_w32(kMsg + 4 * i, 0xCCCCCCCC);
    game_call("PostMessageA", {0, row.message, 0x41, 0x001E0001});
    EXPECT_EQ(game_call("GetMessageA", {kMsg, 0, 0, 0}), row.result) << row.name;
    EXPECT_EQ(left_on_stack, 0u) << row.name;
    const uint32_t expected[8] = {kGuestWindowHandle, row.message, 0x41, 0x001E0001, 1234, 0, 0, 0xCCCCCCCC};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_r32(kMsg + 4 * i), expected[i]) << row.name << " word " << i;
  }
}

// Counts the pump calls of one test.
int g_host_pumps = 0;
int g_input_pumps = 0;
// Clock readings in milliseconds, one for each input pump call. Being global, they outlive a test
// and must be cleared before use.
std::vector<double> g_input_pump_times;

TEST_F(MessageTest, GetMessageWaitsOnTheSchedulerUntilAnotherThreadPosts) {
  g_host_pumps = 0;
  g_input_pumps = 0;
  emu_host_pump_set([] { ++g_host_pumps; });
  emu_input_pump_set([] { ++g_input_pumps; });
  double posted_at = -1;
  fake_routine(kPoster).body = [&](GuestCpuState& c) {
    // The condition is never true, so this wait can end only by its 25 ms timeout.
    guest_wait([](void*) { return false; }, nullptr, 25);
    posted_at = host_clock_ms();
    game_call(c, "PostMessageA", {0, 0x465, 7, 8});
  };
  uint32_t result = 0;
  run_guest([&](GuestCpuState& c) {
    // The queue is still empty when GetMessageA is called, so it has to give up the processor for
    // this thread to run and post.
    guest_thread_create(kPoster, 0, nullptr, false, false);
    result = game_call(c, "GetMessageA", {kMsg, 0, 0, 0});
  });
  EXPECT_EQ(result, 1u);
  EXPECT_DOUBLE_EQ(posted_at, 25.0);
  EXPECT_EQ(guest_r32(kMsg + 4), 0x465u);
  EXPECT_EQ(guest_r32(kMsg + 8), 7u);
  // The fifth word is the message time. A value of 30 would mean that the post had not woken the
  // waiting call and the next 10 ms look had found it.
  EXPECT_EQ(guest_r32(kMsg + 16), 25u);  // taken as soon as it was posted
  // Pumped before the first look and after every wake: at 0, 10, 20 and 25 ms.
  EXPECT_EQ(g_host_pumps, 4);
  EXPECT_EQ(g_input_pumps, 4);
}

TEST_F(MessageTest, InputPumpMessagesAreSeenWithinTenMilliseconds) {
  g_input_pump_times.clear();
  emu_input_pump_set([] {
    g_input_pump_times.push_back(host_clock_ms());
    // The pump at 30 ms is still too early, so the message is pushed by the one at 40 ms, 7 ms
    // after it became due.
    if (host_clock_ms() >= 33) emu_message_queue_push(kWmKeyDown, 0x26, 1);
  });
  run_guest([&](GuestCpuState& c) { EXPECT_EQ(game_call(c, "GetMessageA", {kMsg, 0, 0, 0}), 1u); });
  EXPECT_EQ(g_input_pump_times, (std::vector<double>{0, 10, 20, 30, 40}));
  EXPECT_EQ(guest_r32(kMsg + 4), kWmKeyDown);
  EXPECT_EQ(guest_r32(kMsg + 16), 40u);
}

TEST_F(MessageTest, DispatchCallsTheWindowProcedureWithTheRecordsFourWords) {
  struct Row {
    const char* name;
    uint32_t pop_bytes;  // the game's window procedure is stdcall (16); a procedure that removes
                         // nothing must leave the caller's stack as well
  };
  for (const Row& row : {Row{"stdcall procedure", 16}, Row{"procedure removing nothing", 0}}) {
    // Each row needs a fresh fixture, since the check below expects exactly one recorded call. The
    // last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    FakeRoutine& proc = fake_routine(kWndProc);
    proc.pop_bytes = row.pop_bytes;
    proc.eax = 0x1234;
    register_procedure(kWndProc);
    // The record is written straight to guest memory, bypassing the queue, so the window word
    // 0x777 must reach the procedure unchanged. A queued message would carry kGuestWindowHandle.
    const uint32_t record[4] = {0x777, 0x465, 0xAABBCCDD, 0x11223344};
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kMsg + 4 * i, record[i]);
    cpu.ebx = 0x5151;
    // With pop_bytes 0 the procedure leaves its four arguments, 16 bytes, on the stack.
    // DispatchMessageA must still bring esp back to this value.
    uint32_t esp = cpu.esp;
    EXPECT_EQ(game_call("DispatchMessageA", {kMsg}), 0x1234u) << row.name;
    EXPECT_EQ(left_on_stack, 0u) << row.name;  // the record argument was removed
    EXPECT_EQ(cpu.esp, esp) << row.name;
    ASSERT_EQ(proc.calls.size(), 1u) << row.name;
    const FakeCall& call = proc.calls[0];
    EXPECT_EQ(call.return_address, kGuestReturnSentinel) << row.name;
    EXPECT_EQ(call.stack, (std::vector<uint32_t>{0x777, 0x465, 0xAABBCCDD, 0x11223344})) << row.name;
    EXPECT_EQ(call.regs.ebx, 0x5151u) << row.name;
  }
}

TEST_F(MessageTest, DispatchWithoutAClassCallsNothing) {
  guest_w32(kMsg + 4, kWmKeyDown);
  guest_w32(kMsg + 8, 0x41);
  EXPECT_EQ(game_call("DispatchMessageA", {kMsg}), 0u);
  // The key state is updated by the dispatch itself, even when there is no window procedure to
  // call.
  EXPECT_TRUE(emu_key_dispatched_down(0x41));
}

TEST_F(MessageTest, KeyStateFollowsDispatchedMessagesOnly) {
  fake_routine(kWndProc).pop_bytes = 16;
  register_procedure(kWndProc);
  // Expects an empty queue, otherwise GetMessageA would return an older message. A failed ASSERT
  // inside leaves only this lambda, and the test goes on.
  auto dispatch = [&](uint32_t message, uint32_t key) {
    game_call("PostMessageA", {0, message, key, 0});
    ASSERT_EQ(game_call("GetMessageA", {kMsg, 0, 0, 0}), 1u);
    game_call("DispatchMessageA", {kMsg});
  };
  auto key_state = [&](uint32_t key) { return game_call("GetKeyState", {key}); };

  EXPECT_EQ(key_state(0x25), 0u);
  game_call("PostMessageA", {0, kWmKeyDown, 0x25, 0});
  EXPECT_EQ(key_state(0x25), 0u);  // queued, not yet dispatched
  ASSERT_EQ(game_call("GetMessageA", {kMsg, 0, 0, 0}), 1u);
  EXPECT_EQ(key_state(0x25), 0u);  // taken, not yet dispatched
  game_call("DispatchMessageA", {kMsg});
  // As a 16-bit value 0xFF80 is -128: the sign bit means the key is down, and the low toggle bit
  // is clear.
  EXPECT_EQ(key_state(0x25), 0xFF80u);
  EXPECT_EQ(key_state(0x125), 0xFF80u);  // only the low byte of the key counts
  dispatch(kWmKeyDown, 0x25);  // a repeat keeps it down
  EXPECT_EQ(key_state(0x25), 0xFF80u);
  emu_message_queue_push(kWmKeyUp, 0x25, 0xC0000001);  // host key released, not dispatched yet
  EXPECT_EQ(key_state(0x25), 0xFF80u);
  ASSERT_EQ(game_call("GetMessageA", {kMsg, 0, 0, 0}), 1u);
  EXPECT_EQ(guest_r32(kMsg + 4), kWmKeyUp);
  EXPECT_EQ(key_state(0x25), 0xFF80u);
  game_call("DispatchMessageA", {kMsg});
  EXPECT_EQ(key_state(0x25), 0u);
  dispatch(kWmKeyDown, 0x1FF);  // wParam 0x1FF sets key 0xFF
  EXPECT_EQ(key_state(0xFF), 0xFF80u);
  dispatch(0x102, 0x41);  // WM_CHAR changes no key state
  EXPECT_EQ(key_state(0x41), 0u);
}

}  // namespace
