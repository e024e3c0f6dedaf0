// The link wait: link_start_wait's deadline and link_wait_expired's answers.
#include "tests/game/link/session/link_session_fixture.h"

namespace link_session_test {

class LinkWaitsTest : public LinkSessionFixture {
 protected:
  uint32_t expired() { return call_routine(kLinkWaitExpired); }
};

TEST_F(LinkWaitsTest, StartWaitRunsOneTickThenArmsTheDeadlineKeepingTheRegisters) {
  struct Case {
    uint32_t ticks, timer, deadline;
  } cases[] = {{0xFFFFFFFFu, 500, 0xFFFFFFFFu}, {100, 500, 600}, {0, 7, 7}, {10, 0xFFFFFFFBu, 5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ticks);
    guest_w32(kLinkTimerTicks, k.timer);
    ticks_ = 0;
    // The tick sees the deadline still unset: the deadline is armed after the service tick.
    guest_w32(kLinkWaitDeadline, 0x12345678);
    contract_answer(*tick_, kTickServiceContract, [this](GuestCpuState& c) {
      ++ticks_;
      EXPECT_EQ(guest_r32(kLinkWaitDeadline), 0x12345678u);
      c.ebx = c.ecx = c.edx = 0xDEAD;
      tick_service_answer(c);
    });
    cpu.ebx = 11, cpu.ecx = 22, cpu.edx = 33;
    run(kLinkStartWait, k.ticks, 33, 11);
    EXPECT_EQ(ticks_, 1u);
    EXPECT_EQ(tick_->calls.back().stack[0], 0u);  // the service tick's argument
    EXPECT_EQ(guest_r32(kLinkWaitDeadline), k.deadline);
    EXPECT_EQ(cpu.ebx, 11u);
    EXPECT_EQ(cpu.edx, 33u);
  }
}

TEST_F(LinkWaitsTest, ExpiredAnswersOneOnAbortOrAPassedDeadlineElseTicksAndAnswersZero) {
  struct Case {
    uint16_t abort;
    int32_t deadline, timer;
    uint32_t answer, ticks;
  } cases[] = {
      {0, -1, 100000, 0, 1},  // no deadline: only the abort ends it
      {1, -1, 0, 1, 0},
      {0, 100, 100, 0, 1},  // the deadline reached but not passed
      {0, 100, 101, 1, 0},
      {0, 100, 99, 0, 1},
      {1, 100, 0, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.abort << " " << k.deadline << " " << k.timer);
    guest_w16(kLinkAbort, k.abort);
    guest_w32(kLinkWaitDeadline, static_cast<uint32_t>(k.deadline));
    guest_w32(kLinkTimerTicks, static_cast<uint32_t>(k.timer));
    ticks_ = 0;
    music_->calls.clear();
    EXPECT_EQ(expired(), k.answer);
    EXPECT_EQ(music_->calls.size(), 1u);  // the music step always runs first
    EXPECT_EQ(ticks_, k.ticks);
  }
}

}  // namespace link_session_test
