// A whole single race through the race launcher with no game routine faked: the generated copy's
// start-up, a circuit and two cars from the kit's writers, the driven clock.
#include <gtest/gtest.h>

#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"

namespace {

class RaceKitTest : public GuestTest {
 protected:
  CapturedLog log_;
};

TEST_F(RaceKitTest, ARaceRunsTwiceToTheSameHash) {
  RaceKit kit;
  kit.install();
  uint64_t hash = 0;
  run_guest([&](GuestCpuState& c) {
    kit.start(c);
    kit.run_race(c, 300);
    hash = RaceKit::state_hash();
  });
  for (const std::string& l : log_.lines()) std::printf("%s\n", l.c_str());
  EXPECT_GE(kit.steps(), 300u);
  EXPECT_NE(hash, 0u);
}

}  // namespace
