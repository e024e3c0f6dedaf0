// Timed events: posting into the two slots, running them in slot order at their tick, the
// relayed copy of a linked race, and clearing.
#include "tests/game/link/session/link_session_fixture.h"

namespace link_session_test {

// Two distinct addresses, so that a recorded run tells which slot's table entry was called: A
// stands in entry 0 and B in entry 1.
constexpr uint32_t kTimedRoutineA = 0x4A1000, kTimedRoutineB = 0x4A1100;

class LinkTimedEventsTest : public LinkSessionFixture {
 protected:
  // The routine table holds one 4-byte address per slot. Both fakes only record the registers they
  // are entered with, so the order of runs_ is the order of the calls.
  void SetUp() override {
    LinkSessionFixture::SetUp();
    guest_w32(kLinkTimedEventRoutines, kTimedRoutineA);
    guest_w32(kLinkTimedEventRoutines + 4, kTimedRoutineB);
    for (uint32_t a : {kTimedRoutineA, kTimedRoutineB}) {
      fake_routine(a).body = [this, a](GuestCpuState& c) {
        runs_.push_back({a, c.eax, c.edx, c.ebx});
      };
    }
    runs_.clear();
  }
  // A slot is 4 bytes: the due tick in the first word and the value in the second. Both are read
  // as signed, so a stored 0x8000 reads as -32768.
  static int16_t due(uint32_t slot) { return guest_rs16(kLinkTimedEvents + 4 * slot); }
  static int16_t value(uint32_t slot) { return guest_rs16(kLinkTimedEvents + 4 * slot + 2); }
  struct Run {
    uint32_t routine, eax, edx, ebx;
  };
  std::vector<Run> runs_;
};

// Twelve bytes are filled with 0x55 although two slots take only eight. The last four would be
// slot 2, so a post to slot 2 that got through would show there.
TEST_F(LinkTimedEventsTest, PostStoresTheSlotAndIgnoresOtherSlotsWithoutALink) {
  guest_w32(rc(kRcLinked), 0);
  for (uint32_t a = kLinkTimedEvents; a < kLinkTimedEvents + 12; ++a) guest_w8(a, 0x55);
  run(kLinkPostTimedEvent, 41, 0, 1);
  run(kLinkPostTimedEvent, 0x18000, 1, 0x20002);  // 16-bit due tick and value
  run(kLinkPostTimedEvent, 99, 2, 3);              // no third slot
  run(kLinkPostTimedEvent, 99, 0xFFFFFFFFu, 3);
  EXPECT_EQ(due(0), 41);
  EXPECT_EQ(value(0), 1);
  EXPECT_EQ(due(1), static_cast<int16_t>(0x8000));
  EXPECT_EQ(value(1), 2);
  EXPECT_EQ(guest_r32(kLinkTimedEvents + 8), 0x55555555u);  // beyond the two slots: untouched
  EXPECT_TRUE(sent_.empty());
}

// A linked post for tick 100 sends four words: 3, the slot 1, the value 7 and the due tick 100 + 8
// = 108. The own copy is due at 108 as well, except with host 0 in mode 1, where it is due at 700.
TEST_F(LinkTimedEventsTest, LinkedPostSendsTheEventDueEightLaterAndMovesTheOwnCopy) {
  struct Case {
    uint32_t host;
    uint16_t mode;
    int16_t own_due;
  } cases[] = {{1, 1, 108}, {0, 1, 700}, {1, 2, 108}, {0, 2, 108}, {0, 3, 108}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "host " << k.host << " mode " << k.mode);
    sent_.clear();
    guest_w32(rc(kRcLinked), 1);
    guest_w32(kRaceHosting, k.host);
    guest_w16(kLinkModeWord, k.mode);
    cpu.esi = 0x1234;
    run(kLinkPostTimedEvent, 100, 1, 7);
    EXPECT_EQ(cpu.esi, 0x1234u);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].destination, 0u);
    ASSERT_EQ(sent_[0].bytes.size(), 8u);
    EXPECT_EQ(word_at(sent_[0], 0), 3);
    EXPECT_EQ(word_at(sent_[0], 2), 1);
    EXPECT_EQ(word_at(sent_[0], 4), 7);
    EXPECT_EQ(word_at(sent_[0], 6), 108);
    EXPECT_EQ(due(1), k.own_due);
    EXPECT_EQ(value(1), 7);
  }
}

// A slot runs when its due tick is not 0 and is at or below the low 16 bits of the tick, both
// signed. With slots 5 and 9 at tick 6, slot 0 runs and is emptied while slot 1 keeps its 9.
TEST_F(LinkTimedEventsTest, RunCallsDueSlotsInOrderWithSlotAndTickThenEmptiesThem) {
  struct Case {
    int16_t due0, due1;
    uint32_t tick;
    std::vector<uint32_t> routines;  // in the order run
    int16_t after0, after1;
  } cases[] = {
      {5, 5, 5, {kTimedRoutineA, kTimedRoutineB}, 0, 0},
      {5, 9, 6, {kTimedRoutineA}, 0, 9},
      {0, 3, 10, {kTimedRoutineB}, 0, 0},  // an empty slot runs nothing
      {5, 5, 4, {}, 5, 5},
      {5, 5, 0x10000, {}, 5, 5},           // a tick whose low 16 bits are 0 runs nothing
      {5, 5, 0x10005, {kTimedRoutineA, kTimedRoutineB}, 0, 0},
      {0x7FF0, 1, 0x8001, {}, 0x7FF0, 1},  // signed: tick 0x8001 is before both
      {-3, 0, 0xFFFE, {kTimedRoutineA}, 0, 0},           // -2 is past -3
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.due0 << " " << k.due1 << " tick " << k.tick);
    runs_.clear();
    guest_w16(kLinkTimedEvents, static_cast<uint16_t>(k.due0));
    guest_w16(kLinkTimedEvents + 4, static_cast<uint16_t>(k.due1));
    cpu.esi = 0x77;
    run(kLinkRunTimedEvents, k.tick, 0, 0x99);
    ASSERT_EQ(runs_.size(), k.routines.size());
    for (size_t i = 0; i < runs_.size(); ++i) {
      EXPECT_EQ(runs_[i].routine, k.routines[i]);
      // The routine gets its slot number in eax and the whole 32-bit tick in edx: 0x10005 arrives
      // uncut although only its low word decides what is due.
      EXPECT_EQ(runs_[i].eax, k.routines[i] == kTimedRoutineA ? 0u : 1u);
      EXPECT_EQ(runs_[i].edx, k.tick);
      EXPECT_EQ(runs_[i].ebx, 0u);
    }
    EXPECT_EQ(due(0), k.after0);
    EXPECT_EQ(due(1), k.after1);
    EXPECT_EQ(cpu.esi, 0x77u);
    // ebx is 0 inside the routine, yet the caller's 0x99 must be back afterwards.
    EXPECT_EQ(cpu.ebx, 0x99u);
  }
}

TEST_F(LinkTimedEventsTest, AReplacedEventRunsOnceWithItsLastValueAndClearEmptiesBoth) {
  guest_w32(rc(kRcLinked), 0);
  guest_w32(kLinkTimedEventRoutines, kTimedRoutineA);
  // This body stores the slot's value in the ebx field instead of the register. It can read 2
  // there only if the slot still holds its event while the routine runs.
  fake_routine(kTimedRoutineA).body = [this](GuestCpuState& c) {
    runs_.push_back({kTimedRoutineA, c.eax, c.edx, static_cast<uint32_t>(value(0))});
  };
  run(kLinkPostTimedEvent, 10, 0, 1);
  run(kLinkPostTimedEvent, 12, 0, 2);  // the slot holds one event: the second replaces the first
  // Tick 11 lies between the two due ticks: the first event, due at 10, would run here if it had
  // survived the second post.
  run(kLinkRunTimedEvents, 11);
  EXPECT_TRUE(runs_.empty());
  run(kLinkRunTimedEvents, 12);
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].ebx, 2u);  // the routine finds the event's value in its slot
  run(kLinkRunTimedEvents, 13);
  EXPECT_EQ(runs_.size(), 1u);
  run(kLinkPostTimedEvent, 20, 0, 3);
  run(kLinkPostTimedEvent, 20, 1, 4);
  run(kLinkClearTimedEvents);
  for (uint32_t a = kLinkTimedEvents; a < kLinkTimedEvents + 8; a += 2) EXPECT_EQ(guest_r16(a), 0u);
}

}  // namespace link_session_test
