/*
 * Checks how host key and mouse input reaches the guest side. A table remembers which sources hold
 * each key, and only a change of the combined state enters the key ring. Mouse input waits
 * separately and becomes guest messages when the ring is popped, so the mouse test pops before it
 * reads the queue. The fixture resets keys and queue around its tests because they are shared.
 */
#include "devices/input/host_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/win32/message_queue.h"

namespace {

class HostKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_keys_reset();
    emu_message_queue_reset();
  }
  void TearDown() override {
    host_keys_reset();
    emu_message_queue_reset();
  }

  std::vector<HostKeyEvent> drain() {
    std::vector<HostKeyEvent> out;
    HostKeyEvent e{};
    while (host_input_pop(&e)) out.push_back(e);
    return out;
  }
  std::vector<GuestMessage> messages() {
    std::vector<GuestMessage> out;
    GuestMessage m{};
    while (emu_message_queue_take(&m)) out.push_back(m);
    return out;
  }
};

TEST_F(HostKeysTest, KeyHeldByTwoSourcesChangesStateOnce) {
  host_key_event_push(0x26, kKeySourceKeyboard, true);
  host_key_event_push(0x26, kKeySourcePad, true);
  host_key_event_push(0x26, kKeySourceKeyboard, false);  // still held by the pad
  EXPECT_EQ(host_key_sources(0x26), kKeySourcePad);
  host_key_event_push(0x26, kKeySourcePad, false);
  auto events = drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, 0x26);
  EXPECT_EQ(events[0].down, 1);
  EXPECT_EQ(events[1].down, 0);
}

TEST_F(HostKeysTest, ReleasingASourceLetsItsKeysUp) {
  host_key_event_push('A', kKeySourceKeyboard, true);
  host_key_event_push('B', kKeySourceKeyboard | kKeySourcePad, true);
  host_key_event_push('C', kKeySourcePad, true);
  drain();
  // Only A loses its last holder. B is still held by the pad, and C never had the keyboard as a
  // source.
  host_key_sources_release(kKeySourceKeyboard);
  auto events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, 'A');
  EXPECT_EQ(events[0].down, 0);
  EXPECT_EQ(host_key_sources('B'), kKeySourcePad);
}

TEST_F(HostKeysTest, FullKeyRingDropsNewEvents) {
  // The pattern is Y down, X down, Y up, X up, so each push is a real change of state and asks for
  // a place in the ring; 255 of the 300 find one.
  for (uint32_t i = 0; i < 300; ++i) host_key_event_push(i % 2 ? 'X' : 'Y', kKeySourceKeyboard, (i / 2) % 2 == 0);
  EXPECT_EQ(drain().size(), 255u);
  host_key_event_push('Z', kKeySourceKeyboard, true);
  auto after = drain();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].key, 'Z');
}

TEST_F(HostKeysTest, MouseMovesCollapseAndClicksComeWithTheirPosition) {
  for (uint32_t i = 1; i <= 5; ++i) host_mouse_position_set(i * 0x10001);
  host_mouse_button_push(0x201, 0xFF, 0x00F000A0);
  HostKeyEvent e{};
  EXPECT_FALSE(host_input_pop(&e));
  auto m = messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].message, 0x200u);
  EXPECT_EQ(m[0].lparam, 5u * 0x10001);
  EXPECT_EQ(m[1].message, 0x200u);
  EXPECT_EQ(m[1].lparam, 0x00F000A0u);
  EXPECT_EQ(m[2].message, 0x201u);
  // Of the 0xFF pushed only the low five bits arrive.
  EXPECT_EQ(m[2].wparam, 0x1Fu);
  EXPECT_EQ(m[2].lparam, 0x00F000A0u);
  EXPECT_FALSE(host_input_pop(&e));
  EXPECT_TRUE(messages().empty());

  for (uint32_t i = 0; i < 40; ++i) host_mouse_button_push(0x204, 0, i);
  host_input_pop(&e);
  // 31 of the 40 clicks are kept, and each brings a move to its position first, which makes 62
  // messages.
  EXPECT_EQ(messages().size(), 31u * 2);
}

}  // namespace

namespace {

TEST(HostKeyRing, ScriptedEventsGoToTheRingWithoutTheTable) {
  host_keys_reset();
  host_key_event_push('K', kKeySourceKeyboard, true);
  host_key_ring_push('K', true);  // the table's state does not hold it back
  host_key_ring_push('K', false);
  EXPECT_EQ(host_key_sources('K'), kKeySourceKeyboard);
  HostKeyEvent e{};
  int n = 0;
  while (host_input_pop(&e)) ++n;
  // One event from the table's press and two pushed straight into the ring.
  EXPECT_EQ(n, 3);
  host_keys_reset();
}

}  // namespace
