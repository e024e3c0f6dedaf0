/*
 * Puts the host's input, queue, autopilot and fix state back to its start on both sides of a test;
 * the switches copied in SetUp are written back in TearDown before that reset.
 */
#include "tests/kit/race_kit_fixture.h"

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/tools/autopilot.h"
#include "host/win32/message_queue.h"

namespace {
void race_kit_host_reset() {
  host_keys_reset();
  emu_message_queue_reset();
  input_guest_pump_reset();
  autopilot_reset();
  game_fix_reset();
}
}  // namespace

void RaceKitFixture::SetUp() {
  GuestTest::SetUp();
  race_kit_host_reset();
  switches_ = host_switches();
}

void RaceKitFixture::TearDown() {
  host_switches() = switches_;
  race_kit_host_reset();
  GuestTest::TearDown();
}
