// The control word from keys, joystick and mouse; the mouse as a steering device; and key
// sequences driving a stand-in car tick by tick, the words carried through the local input ring,
// both with the key-state table set directly and with scripted keys on the host's way in (the
// key script, the host key ring, the guest input pump and the window's key handlers).
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_neighbours.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/host_clock.h"
#include "host/shell/host_pads.h"
#include "host/shell/key_script.h"
#include "host/win32/message_queue.h"
#include "platform/pad.h"
#include "tests/game/controls/controls_fixture.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/menu_service_contracts.h"

namespace {

// Key bindings of the stand-in race (scan codes): the keyboard defaults.
constexpr uint32_t kLeft = 0x4B, kRight = 0x4D, kUp = 0x48, kDown = 0x50, kKeyA = 0x1E, kKeyZ = 0x2C;
constexpr uint32_t kSpace = 0x39, kKeyH = 0x23, kKeyC = 0x2E;
// The order is that of the game's binding table: left, right, accelerate, brake, gear flag 1, gear
// flag 2, handbrake, horn, and C last. SetUp copies it entry by entry, so reordering it would swap
// controls.
constexpr uint32_t kBindings[9] = {kLeft, kRight, kUp, kDown, kKeyA, kKeyZ, kSpace, kKeyH, kKeyC};

// The specification record starts 0x1000 bytes after the car, clear of the 1300 bytes that
// write_car zeroes.
constexpr uint32_t kDrivingCar = 0x3100000;
constexpr uint32_t kDrivingSpecRecord = 0x3101000;
// Address of the faked mouse poll. SetUp stores it in the poll slot, so the game code reaches the
// fake through its own pointer.
constexpr uint32_t kPoll = 0x4A0400;
// 1.0 in 16.16 fixed point, the unit in which the car record keeps its steering.
constexpr int32_t kDrivingOne = 0x10000;

// The control word the driving controls' tables give for a set of held keys (keys on all three
// controls, track not mirrored).
uint32_t word_for(const std::set<uint32_t>& held) {
  bool l = held.count(kLeft) != 0, r = held.count(kRight) != 0;
  // Steering takes the low six bits, with 32 as the centre. Both keys together cancel out, just
  // like neither.
  uint32_t steer = l == r ? 32 : l ? 0 : 60;
  // The pedal takes the next six bits, 30 being neutral. Brake is tested first, so it wins over
  // accelerate.
  uint32_t pedal = held.count(kDown) ? 60 : held.count(kUp) ? 5 : 30;
  // One gear key at most sets a flag here, so holding both gives 1 and not 3.
  uint32_t g = held.count(kKeyA) ? 1 : held.count(kKeyZ) ? 2 : 0;
  if (held.count(kSpace)) g |= 8;
  if (held.count(kKeyH)) g |= 4;
  // For left, up, A and H: 0 | 5 << 6 | 5 << 12 = 320 + 20480 = 0x5140. With no keys held, 32 | 30
  // << 6 = 0x7A0.
  return steer | pedal << 6 | g << 12;
}

// Sets up a race with one local player, the default key bindings and a mouse whose position and
// buttons are plain members. Its helpers choose the input devices, hold keys, read the control
// word and pass a word through the local input ring.
class DrivingTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    for (uint32_t i = 0; i < 9; ++i) guest_w32(kKeyBindings + 4 * i, kBindings[i]);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(kWatchedCarIndex, 0);
    guest_w32(kPlayerCount, 1);
    guest_w32(kMouseSlotPoll, kPoll);
    poll = &fake_routine(kPoll);
    // The fake reads the members when it is called, so a test can change mouse_x or mouse_buttons
    // between readings without installing it again.
    poll->body = [this](GuestCpuState& c) {
      guest_w32(kCursorX, static_cast<uint32_t>(mouse_x));
      c.eax = mouse_buttons;
    };
    write_car();
  }

  // Writes the three device dwords of player 0. Each player takes 12 bytes, so player 3 starts at
  // +36.
  void devices(uint32_t steer, uint32_t pedal, uint32_t gear) {
    guest_w32(kPlayerDevices, steer);
    guest_w32(kPlayerDevices + 4, pedal);
    guest_w32(kPlayerDevices + 8, gear);
  }
  // Replaces the whole keyboard state, so keys from an earlier row do not linger.
  void keys(const std::set<uint32_t>& held) {
    release_all();
    for (uint32_t s : held) hold(s);
  }
  uint32_t read_word() { return run(kCtlReadDrivingControls); }

  // A stand-in car record of player 0 with a specification of round numbers: standing still, a
  // manual gearbox in first, steering 2.0 a step, throttle +30 / -20, brake +20 / -12 below 144.
  static void write_car() {
    // The record must be cleared before the fields below are set, or the specification pointer and
    // the clutch would be wiped again.
    for (uint32_t i = 0; i < 1300; i += 4) guest_w32(kDrivingCar + i, 0);
    guest_w32(kDrivingCar + car::kSpec, kDrivingSpecRecord);
    guest_w32(kDrivingCar + car::kCarIndex, 0);
    guest_w32(kDrivingCar + car::kClutch, 1);
    guest_w32(kDrivingCar + car::kGearTimer, 0xFFFFFFFF);
    // The tick tables rest on these numbers: a steering rate of 2 gives -2, -4, -6, throttle goes
    // up by 30 and down by 20, and a shift time of 4 keeps the clutch at 0 for four ticks. Change
    // a value here and the expected rows must change too.
    const std::pair<uint32_t, int32_t> spec[] = {
        {kSpecGearEntries, 8},     {kSpecCentreHold, 0},     {kSpecSteerRate, 2},     {kSpecRateBase, kDrivingOne},
        {kSpecRateSpeed, 0},       {kSpecShiftFaster, 0},    {kSpecShiftSlower, 0},   {kSpecThrottleRise, 30},
        {kSpecThrottleFall, 20},   {kSpecBrakeRiseLow, 16},  {kSpecBrakeRiseHigh, 8}, {kSpecBrakeFallLow, 12},
        {kSpecBrakeFallHigh, 6},   {kSpecShiftTime, 4},
    };
    for (const auto& [offset, value] : spec) guest_w32(kDrivingSpecRecord + offset, static_cast<uint32_t>(value));
  }
  // Signed, because steering to the left and the gears below neutral are negative.
  static int32_t car(uint32_t offset) { return static_cast<int32_t>(guest_r32(kDrivingCar + offset)); }

  // The timer-tick side stores the word in the local ring; the race step takes it into the step
  // control words, as the link session's store and take do.
  static void ring_store(uint32_t word) {
    uint32_t ring = kInputRings;
    uint32_t counter = guest_r32(ring + kRingCounter);
    // The counter goes up by 2 for each word, and the ring has 64 slots. Counter 130 gives 65 &
    // 63, which is slot 1.
    uint32_t slot = (counter / 2) & 63;
    // A slot still marked fresh holds a word that has not been taken, and storing now would
    // overwrite it.
    EXPECT_EQ(guest_r16(ring + kRingFresh + 2 * slot), 0u) << "the reader ran ahead";
    guest_w16(ring + kRingWords + 2 * slot, static_cast<uint16_t>(word));
    guest_w16(ring + kRingFresh + 2 * slot, 1);
    guest_w16(ring + kRingReceived + 2 * slot, 1);
    guest_w32(ring + kRingCounter, counter + 2);
  }
  // Must follow the store of the same step. On a slot that is not fresh the assertion leaves this
  // helper early, and the step control word keeps its old value.
  static void ring_take(uint32_t step) {
    uint32_t slot = step & 63;
    ASSERT_EQ(guest_r16(kInputRings + kRingFresh + 2 * slot), 1u) << "slot " << slot << " not fresh";
    // The word is sign-extended from 16 bits. The handbrake flag is bit 15, so a lone Space,
    // 0x87A0, arrives as 0xFFFF87A0; for this reason the tests cast to 16 bits before comparing.
    guest_w32(kStepControlWords, static_cast<uint32_t>(static_cast<int16_t>(guest_r16(kInputRings + kRingWords + 2 * slot))));
    // Clearing the mark frees the slot for the store that comes round 64 words later.
    guest_w16(kInputRings + kRingFresh + 2 * slot, 0);
  }

  FakeRoutine* poll = nullptr;
  int32_t mouse_x = 0;
  uint32_t mouse_buttons = 0;
};

TEST_F(DrivingTest, KeysGiveTheWordOfTheTables) {
  // Device 0 on all three controls is the keyboard.
  devices(0, 0, 0);
  const std::vector<std::set<uint32_t>> rows = {
      {},       {kLeft},  {kRight}, {kLeft, kRight}, {kUp},   {kDown},  {kUp, kDown},
      {kKeyA},  {kKeyZ},  {kKeyA, kKeyZ},            {kSpace}, {kKeyH}, {kLeft, kUp, kKeyA, kKeyH},
  };
  for (const auto& held : rows) {
    keys(held);
    EXPECT_EQ(read_word(), word_for(held)) << "keys " << held.size();
  }
  // The neutral word, and the fixed values.
  keys({});
  EXPECT_EQ(read_word(), kControlNeutral);
  keys({kLeft, kDown});
  // Spelled out in numbers rather than through word_for, so a mistake shared by the helper and its
  // rows would still show up here.
  EXPECT_EQ(read_word(), 0u | 60u << 6);
  // On a mirrored track the steering keys swap.
  guest_w32(kMirroredTrack, 1);
  // Left now gives 60, the value that right has on a normal track. Only the steering bits are
  // compared.
  keys({kLeft});
  EXPECT_EQ(read_word() & 63, 60u);
  keys({kRight});
  EXPECT_EQ(read_word() & 63, 0u);
}

TEST_F(DrivingTest, TheThreeKeyCombinationGivesBothGearFlagsOnlyWithATransmissionChoice) {
  devices(0, 0, 0);
  keys({0x30, 0x13, 0x11});
  EXPECT_EQ(read_word(), kControlNeutral);
  guest_w32(kPlayerTransmission, 1);
  // 3 << 12 is both gear flags at once, which the two ordinary gear keys cannot produce. The word
  // stays neutral while the transmission value is unset or one of the three keys is missing.
  EXPECT_EQ(read_word(), kControlNeutral | 3u << 12);
  keys({0x30, 0x13});
  EXPECT_EQ(read_word(), kControlNeutral);
}

TEST_F(DrivingTest, AnOutPlayerReadsTheOutWordWithoutTouchingTheDevices) {
  FakeRoutine& joy = fake_routine(kJoyReadDriving);
  devices(2, 2, 2);
  guest_w32(kLocalPlayerIndex, 3);
  // The flags are 16-bit entries, so +6 is the entry of player 3, the local player chosen above.
  guest_w16(kLinkOutFlags + 6, 1);
  EXPECT_EQ(read_word(), kControlOutDword);
  EXPECT_TRUE(joy.calls.empty());
  EXPECT_TRUE(poll->calls.empty());
  guest_w16(kLinkOutFlags + 6, 0);
  // Offset 36 is 3 * 12, the device entry of player 3. Its three controls go to the keyboard so
  // that the next reading is plain neutral.
  guest_w32(kPlayerDevices + 36, 0);
  guest_w32(kPlayerDevices + 40, 0);
  guest_w32(kPlayerDevices + 44, 0);
  EXPECT_EQ(read_word(), kControlNeutral);
  // With the flag cleared the joystick is read once, even though all three controls are on the
  // keyboard.
  EXPECT_EQ(joy.calls.size(), 1u);
}

TEST_F(DrivingTest, JoystickAndMouseDevices) {
  int32_t joy_steer = 0, joy_pedal = 0;
  uint32_t joy_buttons = 0;
  // Stands in for the joystick driver: it publishes the locals of this test at each reading, so a
  // row only has to assign them.
  fake_routine(kJoyReadDriving).body = [&](GuestCpuState& c) {
    guest_w32(kJoySteering, static_cast<uint32_t>(joy_steer));
    guest_w32(kJoyPedal, static_cast<uint32_t>(joy_pedal));
    guest_w32(kJoyDrivingButtons, joy_buttons);
    c.eax = static_cast<uint32_t>(joy_pedal);
  };
  struct Row {
    const char* what;
    uint32_t steer_dev, pedal_dev, gear_dev;
    uint32_t in_use, mirrored;
    int32_t steer, pedal;
    uint32_t buttons;
    int32_t mouse_x;
    uint32_t mouse_buttons;
    uint32_t word;
    int32_t stored_steer;  // the joystick steering after the reading
    // At most one poll for a word, even when steering, pedals and gears all come from the mouse.
    uint32_t mouse_reads;
  };
  // Axis values are added to the neutral ones: steering 32 + 31 = 63, pedal 30 - 30 = 0. On a
  // mirrored track the steering is 32 minus the stored axis; full right is first stored as 32 and
  // full left as -31, giving 0 and 63, while a small 5 stays 5 and gives 27. Joystick button bit 0
  // sounds the horn only when the gears are not on buttons. Mouse buttons pressed together cancel
  // out.
  const Row rows[] = {
      {"axis centre", 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 32 | 30 << 6, 0, 0},
      {"axis full right reaches 63", 1, 1, 0, 1, 0, 31, -30, 0, 0, 0, 63 | 0 << 6, 31, 0},
      {"axis full left, full brake", 1, 1, 0, 1, 0, -32, 30, 0, 0, 0, 0 | 60 << 6, -32, 0},
      {"mirrored full right", 1, 0, 0, 1, 1, 31, 0, 0, 0, 0, 0 | 30 << 6, 32, 0},
      {"mirrored full left", 1, 0, 0, 1, 1, -32, 0, 0, 0, 0, 63 | 30 << 6, -31, 0},
      {"mirrored small", 1, 0, 0, 1, 1, 5, 0, 0, 0, 0, 27 | 30 << 6, 5, 0},
      {"pedal buttons: brake wins", 0, 3, 3, 1, 0, 0, 0, 3, 0, 0, 32 | 60 << 6 | 1 << 12, 0, 0},
      {"pedal buttons: accelerate, gear down", 0, 3, 3, 1, 0, 0, 0, 1, 0, 0, 32 | 5 << 6 | 1 << 12, 0, 0},
      {"gear buttons: down", 0, 0, 3, 1, 0, 0, 0, 2, 0, 0, 32 | 30 << 6 | 2 << 12, 0, 0},
      {"joystick handbrake", 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 32 | 30 << 6 | 8 << 12, 0, 0},
      {"joystick handbrake needs the stick in use", 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 32 | 30 << 6, 0, 0},
      {"joystick horn", 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 32 | 30 << 6 | 4 << 12, 0, 0},
      {"no horn with button gears", 1, 1, 3, 1, 0, 0, 0, 1, 0, 0, 32 | 30 << 6 | 1 << 12, 0, 0},
      {"mouse steering", 2, 0, 0, 0, 0, 0, 0, 0, 100, 0, 25 | 30 << 6, 0, 1},
      {"mouse dead zone", 4, 0, 0, 0, 0, 0, 0, 0, 135, 0, 32 | 30 << 6, 0, 1},
      {"mouse pedals and gears: left click", 2, 2, 2, 0, 0, 0, 0, 0, 0, 1, 0 | 5 << 6 | 1 << 12, 0, 1},
      {"mouse pedals and gears: right click", 0, 2, 2, 0, 0, 0, 0, 0, 0, 2, 32 | 60 << 6 | 2 << 12, 0, 1},
      {"mouse: both buttons", 0, 2, 2, 0, 0, 0, 0, 0, 0, 3, 32 | 30 << 6, 0, 1},
      {"gear device 1 reads the mouse", 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 32 | 30 << 6 | 1 << 12, 0, 1},
  };
  for (const Row& r : rows) {
    // The fake keeps its calls between rows, so they are cleared to count the polls of this row
    // alone.
    poll->calls.clear();
    devices(r.steer_dev, r.pedal_dev, r.gear_dev);
    guest_w32(kJoyInUse, r.in_use);
    guest_w32(kMirroredTrack, r.mirrored);
    joy_steer = r.steer;
    joy_pedal = r.pedal;
    joy_buttons = r.buttons;
    mouse_x = r.mouse_x;
    mouse_buttons = r.mouse_buttons;
    EXPECT_EQ(read_word(), r.word) << r.what;
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kJoySteering)), r.stored_steer) << r.what;
    EXPECT_EQ(poll->calls.size(), r.mouse_reads) << r.what;
  }
}

TEST_F(DrivingTest, MouseSteeringFromTheCursor) {
  struct Row {
    int32_t x;
    uint32_t mirrored;
    uint32_t steer;
  };
  // Steering is the cursor x divided by 4 and held within 0 to 60: 40 gives 10, 244 would give 61
  // and is cut to 60, and -20 gives 0. From 120 to 135 the result is 32, the centre, while 119
  // gives 29 and 136 gives 34. A mirrored track turns the range round, so 0 gives 60.
  const Row rows[] = {{0, 0, 0},    {-20, 0, 0},  {40, 0, 10},  {119, 0, 29}, {120, 0, 32}, {135, 0, 32},
                      {136, 0, 34}, {240, 0, 60}, {244, 0, 60}, {400, 0, 60}, {0, 1, 60},   {256, 1, 0}};
  for (const Row& r : rows) {
    mouse_x = r.x;
    mouse_buttons = 1;
    guest_w32(kMirroredTrack, r.mirrored);
    run(kCtlReadMouseControls);
    EXPECT_EQ(guest_r32(kMouseDriveSteer), r.steer) << r.x << (r.mirrored ? " mirrored" : "");
    EXPECT_EQ(guest_r32(kMouseDriveButtons), 1u);
  }
  // The mouse area of the driving controls.
  EXPECT_EQ(guest_r32(kMouseState + kMouseXMax), 256u);
  EXPECT_EQ(guest_r32(kMouseState + kMouseYMax), 64u);
  // Not read while input is held, another car is watched or the view has moved on.
  const uint32_t kHolds[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& h : kHolds) {
    poll->calls.clear();
    // Neither this 7 nor the new button value 2 may survive: steering has to be reset to centre,
    // and the buttons must still show the 1 from the last real poll.
    guest_w32(kMouseDriveSteer, 7);
    mouse_buttons = 2;
    guest_w16(kLinkWatchOnly, static_cast<uint16_t>(h[0]));
    guest_w32(kWatchedCarIndex, h[1]);
    guest_w32(kViewMovedWord, h[2]);
    run(kCtlReadMouseControls);
    EXPECT_EQ(guest_r32(kMouseDriveSteer), 32u);
    EXPECT_EQ(guest_r32(kMouseDriveButtons), 1u);  // the buttons keep their last value
    EXPECT_TRUE(poll->calls.empty());
  }
}

// Per tick: the keys held, and the car's steering (in units of 1.0), throttle, brake, gear,
// clutch, handbrake and horn after the car input step.
struct Tick {
  std::set<uint32_t> held;
  // Clutch is 0 while a gear change is under way and back at 1 when it is done.
  int32_t steer, throttle, brake, gear, clutch, handbrake, horn;
};
struct Sequence {
  const char* what;
  // The start of a race matters to shifting. A sequence that begins at 296 sees 296, 298 and 300
  // with the key held and does not shift; released at 302 and pressed again at 304, it does.
  // Sequences that begin at 400 are past this.
  int32_t clock;  // race clock of the first step (+2 a step)
  std::vector<Tick> ticks;
};

// Expected values come from the round numbers of write_car. Full lock to the right climbs by 2 to
// 26 and then stops at 27 instead of 28. A held shift key changes gear on its first tick only, and
// needs a tick without it before the next change. Shifting down stops at gear -2.
std::vector<Sequence> key_sequences() {
  const std::set<uint32_t> none;
  return {
      {"steer left and let go", 400,
       {{{kLeft}, -2, 0, 0, 0, 1, 0, 0},
        {{kLeft}, -4, 0, 0, 0, 1, 0, 0},
        {{kLeft}, -6, 0, 0, 0, 1, 0, 0},
        {none, -4, 0, 0, 0, 1, 0, 0},
        {none, -2, 0, 0, 0, 1, 0, 0}}},
      {"accelerate and lift", 400,
       {{{kUp}, 0, 30, 0, 0, 1, 0, 0},
        {{kUp}, 0, 60, 0, 0, 1, 0, 0},
        {{kUp}, 0, 90, 0, 0, 1, 0, 0},
        {none, 0, 70, 0, 0, 1, 0, 0},
        {none, 0, 50, 0, 0, 1, 0, 0}}},
      {"brake past 144 and release", 400,
       {{{kDown}, 0, 0, 20, 0, 1, 0, 0},
        {{kDown}, 0, 0, 40, 0, 1, 0, 0},
        {{kDown}, 0, 0, 60, 0, 1, 0, 0},
        {{kDown}, 0, 0, 80, 0, 1, 0, 0},
        {{kDown}, 0, 0, 100, 0, 1, 0, 0},
        {{kDown}, 0, 0, 120, 0, 1, 0, 0},
        {{kDown}, 0, 0, 140, 0, 1, 0, 0},
        {{kDown}, 0, 0, 160, 0, 1, 0, 0},
        {{kDown}, 0, 0, 170, 0, 1, 0, 0},
        {none, 0, 0, 88, 0, 1, 0, 0}}},
      {"brake while accelerating", 400,
       {{{kUp}, 0, 30, 0, 0, 1, 0, 0}, {{kUp, kDown}, 0, 10, 20, 0, 1, 0, 0}, {{kUp}, 0, 40, 0, 0, 1, 0, 0}}},
      {"a held shift key shifts once", 400,
       {{{kKeyA}, 0, 0, 0, 1, 0, 0, 0},
        {{kKeyA}, 0, 0, 0, 1, 0, 0, 0},
        {{kKeyA}, 0, 0, 0, 1, 0, 0, 0},
        {{kKeyA}, 0, 0, 0, 1, 0, 0, 0},
        {{kKeyA}, 0, 0, 0, 1, 1, 0, 0},
        {{kKeyA}, 0, 0, 0, 1, 1, 0, 0},
        {none, 0, 0, 0, 1, 1, 0, 0},
        {{kKeyA}, 0, 0, 0, 2, 0, 0, 0}}},
      {"down through neutral to the lowest gear", 400,
       {{{kKeyZ}, 0, 0, 0, -1, 0, 0, 0},
        {none, 0, 0, 0, -1, 0, 0, 0},
        {none, 0, 0, 0, -1, 0, 0, 0},
        {{kKeyZ}, 0, 0, 0, -2, 0, 0, 0},
        {none, 0, 0, 0, -2, 0, 0, 0},
        {none, 0, 0, 0, -2, 1, 0, 0},
        {{kKeyZ}, 0, 0, 0, -2, 1, 0, 0}}},
      {"a key held through the start does not shift", 296,
       {{{kKeyA}, 0, 0, 0, 0, 1, 0, 0},
        {{kKeyA}, 0, 0, 0, 0, 1, 0, 0},
        {{kKeyA}, 0, 0, 0, 0, 1, 0, 0},
        {none, 0, 0, 0, 0, 1, 0, 0},
        {{kKeyA}, 0, 0, 0, 1, 0, 0, 0}}},
      {"both shift keys: the up key wins in the word", 400, {{{kKeyA, kKeyZ}, 0, 0, 0, 1, 0, 0, 0}}},
      {"handbrake and horn", 400,
       {{{kSpace}, 0, 0, 0, 0, 1, 1, 0}, {{kKeyH}, 0, 0, 0, 0, 1, 0, 1}, {none, 0, 0, 0, 0, 1, 0, 0}}},
      {"full lock to the right", 400,
       {{{kRight}, 2, 0, 0, 0, 1, 0, 0},   {{kRight}, 4, 0, 0, 0, 1, 0, 0},   {{kRight}, 6, 0, 0, 0, 1, 0, 0},
        {{kRight}, 8, 0, 0, 0, 1, 0, 0},   {{kRight}, 10, 0, 0, 0, 1, 0, 0},  {{kRight}, 12, 0, 0, 0, 1, 0, 0},
        {{kRight}, 14, 0, 0, 0, 1, 0, 0},  {{kRight}, 16, 0, 0, 0, 1, 0, 0},  {{kRight}, 18, 0, 0, 0, 1, 0, 0},
        {{kRight}, 20, 0, 0, 0, 1, 0, 0},  {{kRight}, 22, 0, 0, 0, 1, 0, 0},  {{kRight}, 24, 0, 0, 0, 1, 0, 0},
        {{kRight}, 26, 0, 0, 0, 1, 0, 0},  {{kRight}, 27, 0, 0, 0, 1, 0, 0},  {{kRight}, 27, 0, 0, 0, 1, 0, 0}}},
      {"steer and accelerate together", 400,
       {{{kLeft, kUp}, -2, 30, 0, 0, 1, 0, 0}, {{kLeft, kUp}, -4, 60, 0, 0, 1, 0, 0}, {{kRight}, -2, 40, 0, 0, 1, 0, 0}}},
  };
}

class CarDrivingTest : public DrivingTest {
 protected:
  void SetUp() override {
    DrivingTest::SetUp();
    devices(0, 0, 0);
    fake_routine(kSteerAlongTrack).eax = 0;  // on the road's line: no centre reference
    // The stage is always answered as racing, so the car step works as it does in the middle of a
    // race.
    contract_fake(kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); });
    guest_w32(kInputRings + kRingInUse, 1);
    // Starting at 0 makes the first store and the first take agree on slot 0.
    guest_w32(kInputRings + kRingCounter, 0);
  }

  // One timer tick and one race step: read, store, take, step.
  void tick(uint32_t step) {
    uint32_t word = read_word();
    // Storing comes before taking, because the take insists on a fresh slot and then clears the
    // mark.
    ring_store(word);
    ring_take(step);
    // The clock is written before the step runs, so the first step of a sequence sees exactly its
    // starting value.
    guest_w32(kRaceClock, static_cast<uint32_t>(clock));
    clock += 2;
    run(kCarInputStep, kDrivingCar, 0x11, 0x22, 0x33);
  }

  void expect(const Tick& t, const std::string& where) {
    // The table holds whole units, so -2 is compared as -2 * 0x10000 = -131072. The other fields
    // are plain integers.
    EXPECT_EQ(car(car::kSteering), t.steer * kDrivingOne) << where << ": steering";
    EXPECT_EQ(car(car::kThrottle), t.throttle) << where << ": throttle";
    EXPECT_EQ(car(car::kBrake), t.brake) << where << ": brake";
    EXPECT_EQ(car(car::kGear), t.gear) << where << ": gear";
    EXPECT_EQ(car(car::kClutch), t.clutch) << where << ": clutch";
    EXPECT_EQ(car(car::kRearLock), t.handbrake) << where << ": handbrake";
    EXPECT_EQ(car(car::kControlFlag), t.horn) << where << ": horn";
  }

  int32_t clock = 0;
};

TEST_F(CarDrivingTest, KeySequencesDriveTheCarTickByTick) {
  for (const Sequence& s : key_sequences()) {
    // The car starts afresh for each sequence, but the ring does not. Its counter runs on through
    // all 65 ticks of the table, so the last one wraps round to slot 0.
    write_car();
    clock = s.clock;
    for (uint32_t i = 0; i < s.ticks.size(); ++i) {
      const Tick& t = s.ticks[i];
      keys(t.held);
      // Taken before the tick, because storing the word advances the counter by 2 and would point
      // at the next slot.
      uint32_t counter = guest_r32(kInputRings + kRingCounter);
      tick(counter / 2);
      uint32_t slot = (counter / 2) & 63;
      EXPECT_EQ(guest_r16(kInputRings + kRingWords + 2 * slot), word_for(t.held)) << s.what << " tick " << i;
      // Checked after the ring as well as inside it, so a word damaged on the way would be told
      // apart from one that was read wrongly.
      EXPECT_EQ(static_cast<uint16_t>(guest_r32(kStepControlWords)), word_for(t.held)) << s.what << " tick " << i;
      expect(t, std::string(s.what) + " tick " + std::to_string(i));
    }
  }
}

// Scripted keys on the host's way in: the script's entries become host key events, the guest
// input pump turns them into key messages, the window's key handlers set the key-state table,
// and the driving controls read it at each timer tick.
class ScriptedKeysTest : public CarDrivingTest {
 protected:
  void SetUp() override {
    CarDrivingTest::SetUp();
    // The script, the key ring and the message queue are reached through free functions and not
    // owned by the fixture, so they are emptied before each test and again in TearDown.
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    platform_pad_script_begin(PlatformPadLibrary{true, true});
    guest_w32(kHudDrawnGear, 3);  // a gear shown: the race-start first gear stays out of the way
    // The window's own key handlers are installed here, not fakes, so the key-state table is
    // filled by the code under test.
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    put_key = &contract_fake(kWndPutKeyContract);
    guest_w32(kKeyRingCapacity, 32);
  }
  void TearDown() override {
    // This part is taken down before the base fixtures, the reverse of the order in SetUp.
    platform_pad_script_end();
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    CarDrivingTest::TearDown();
  }

  // The window procedure's part: each key message goes to its handler.
  void deliver_messages() {
    // Guest address given to the handler as its single stack argument.
    constexpr uint32_t kResult = 0x3200000;
    GuestMessage m{};
    while (emu_message_queue_take(&m)) {
      // Messages other than key down and key up have no handler here and are dropped, while the
      // loop goes on to drain the queue.
      uint32_t handler = m.message == kWmKeyDown ? kWndOnKeyDown : m.message == kWmKeyUp ? kWndOnKeyUp : 0;
      if (handler == 0) continue;
      cpu.eax = kDisplayObject;
      cpu.edx = m.message;
      cpu.ebx = m.wparam;
      cpu.ecx = m.lparam;
      // With stdcall the handler removes its own argument, so the stack pointer has to come back
      // to this value. A handler that popped the wrong amount would shift the stack for each later
      // call.
      uint32_t esp = cpu.esp;
      call_stdcall(cpu, handler, kKitEntryAddress, {kResult});
      EXPECT_EQ(cpu.esp, esp);
    }
  }

  FakeRoutine* put_key = nullptr;
};

TEST_F(ScriptedKeysTest, ScriptedKeysReachTheControlWordAndTheCar) {
  // Times are in milliseconds and keys are virtual key codes, whereas the bindings are scan codes.
  // The test passes only if the translation in between turns 0x25 into 0x4B, 0x26 into 0x48 and
  // 0x41 into 0x1E.
  const std::string script =
      "4 down 0x25\n"    // Left arrow
      "12 down 0x26\n"   // Up arrow: accelerate
      "20 up 0x25\n"
      "24 down 0x41\n"   // A: shift up
      "28 up 0x41\n"
      "28 up 0x26\n";
  // All six lines must parse, or the ticks below would fail for reasons that have nothing to do
  // with the controls.
  ASSERT_EQ(key_script_parse(script.data(), script.size(), "test keys", &key_script()), 6u);
  struct Expect {
    uint32_t word;
    int32_t steer, throttle, gear;
  };
  // Ticks at 4, 8, ... 32 ms of host clock.
  const Expect expected[] = {
      {0 | 30 << 6, -2, 0, 0},           {0 | 30 << 6, -4, 0, 0},    {0 | 5 << 6, -6, 30, 0},
      {0 | 5 << 6, -8, 60, 0},           {32 | 5 << 6, -6, 90, 0},   {32 | 5 << 6 | 1 << 12, -4, 120, 1},
      {32 | 30 << 6, -2, 100, 1},        {32 | 30 << 6, 0, 80, 1},
  };
  // Past the start of the race, so the shift key at 24 ms is not held back.
  clock = 400;
  double pump_ms = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    // The host clock and the time passed to the input pass move on together by 4 ms, which keeps
    // the script's times in line with the ticks.
    host_clock_advance(4);
    pump_ms += 4;
    // These stages run in this order before the tick. If one of them came after it, a key would
    // reach the control word a tick late and the rows would no longer match.
    host_input_pass(pump_ms);
    input_guest_pump();
    deliver_messages();
    uint32_t counter = guest_r32(kInputRings + kRingCounter);
    tick(counter / 2);
    EXPECT_EQ(static_cast<uint16_t>(guest_r32(kStepControlWords)), expected[i].word) << "tick " << i;
    EXPECT_EQ(car(car::kSteering), expected[i].steer * kDrivingOne) << "tick " << i;
    EXPECT_EQ(car(car::kThrottle), expected[i].throttle) << "tick " << i;
    EXPECT_EQ(car(car::kGear), expected[i].gear) << "tick " << i;
  }
  // The key-up event must have gone all the way through as well, or left would still be marked as
  // held.
  EXPECT_EQ(guest_r8(kKeyStateTable + kLeft), 0u);
  EXPECT_FALSE(put_key->calls.empty());  // the arrows were queued as keys as well
}

}  // namespace
