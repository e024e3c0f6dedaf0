#pragma once
// The fixture of tests that run whole kit races: a fresh guest, and the host's key path, message
// queue, guest pump, autopilot, game fixes and switches as a program starts them, before and
// after each test (a kit race leaves them as its last step did).
#include "host/config/host_switches.h"
#include "tests/kit/guest_test.h"

class RaceKitFixture : public GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  HostSwitches switches_{};
};
