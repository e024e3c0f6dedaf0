#pragma once
// Fixture for the positioned race sounds: the component's routines at their addresses, recorders
// in place of the effect channels, the engine channel, the random draw and the arctangent, a
// stand-in race camera, car records and the race words they read.
#include <numbers>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/sound/effects/sfx_cars.h"
#include "game/sound/effects/sfx_pos.h"
#include "game/sound/effects/sfx_pos_neighbours.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/flow_fixed_contracts.h"
#include "tests/kit/guest_test.h"

// One request made of the effect channels.
struct SfxPosPlay {
  int32_t channel, volume, effect, pitch, pan;
  bool operator==(const SfxPosPlay&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const SfxPosPlay& p) {
  return o << "{ch " << p.channel << " vol " << p.volume << " fx " << p.effect << " pitch " << p.pitch << " pan "
           << p.pan << "}";
}

class SfxPosFixture : public GuestTest {
 protected:
  static constexpr uint32_t kReturn = 0x401FF0;
  static constexpr uint32_t kCars = 0x3000000;  // car records, 0x800 bytes apart
  static constexpr uint32_t kCarStride = 0x800;
  static constexpr uint32_t kScratch = 0x3400000;
  static constexpr int32_t kEffectsVolume = 100;

  static uint32_t car_at(int32_t i) { return kCars + kCarStride * static_cast<uint32_t>(i); }

  // The arctangent's stand-in answers the true direction of (eax z, edx x) as a 24-bit angle.
  static int32_t model_atan(int32_t z, int32_t x) { return fx_true_atan2_24(z, x); }
  // The heading less that direction, brought into 0 .. a turn as the routines bring it.
  static int32_t model_relative(int32_t heading, int32_t z, int32_t x) {
    const int32_t rel = heading - model_atan(z, x);
    return rel < 0 ? rel + 0x1000000 : (rel > 0x1000000 ? rel - 0x1000000 : rel);
  }

  void SetUp() override {
    GuestTest::SetUp();
    install_routines(snd_race_pos_routines, snd_race_pos_routine_count);
    play = &fake_routine(kSfxPlayOnChannel);
    play->pop_bytes = 4;
    play->stack_words = 1;
    play->body = [this](GuestCpuState& c) {
      plays.push_back({as(c.eax), as(c.ecx), as(c.edx), as(c.ebx), as(guest_r32(c.esp + 4))});
      c.eax = 0;
    };
    stop = &fake_routine(kSfxStopChannel);
    stop->body = [this](GuestCpuState& c) {
      stops.push_back(as(c.eax));
      guest_w32(kSfxChannelTable + 8 * c.eax, 0xFFFFFFFFu);
      guest_w32(kSfxChannelTable + 8 * c.eax + 4, 0xFFFFFFFFu);
    };
    engine_on = &fake_routine(kSfxEngineChannelOn);
    engine_off = &fake_routine(kSfxEngineChannelOff);
    rand = &fake_routine(kRandBelow);
    rand->body = [this](GuestCpuState& c) { c.eax = draw; };
    atan = &contract_fake(kFxAtan2_24bitContract, fx_atan2_24bit_answer);

    guest_w32(kCurrentCamera, kMainCamera);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(player_setup(0) + kPsVolume31, kEffectsVolume);
    guest_w32(player_setup(0) + kPsSoundDevice, 1);
    guest_w32(kRacePhase, 1);
    guest_w32(kSfxLoopsRunning, 1);
    guest_w16(kSfxLoopChannelWord, 0);
    guest_w32(kSfxTyreKindOverride, 0xFFFFFFFFu);
    for (int32_t k = 0; k <= 128; ++k) guest_w32(kSfxLoudnessCurve + 4 * k, static_cast<uint32_t>(curve(k)));
    for (int32_t n = 0; n < 16; ++n) free_channel(n);
  }

  static int32_t as(uint32_t v) { return static_cast<int32_t>(v); }
  static int32_t curve(int32_t k) { return (k * k) / 128 + 1; }

  void free_channel(int32_t n) { record(n, -1, -1); }
  void record(int32_t n, int32_t id, int32_t effect) {
    guest_w32(kSfxChannelTable + 8 * n, static_cast<uint32_t>(id));
    guest_w32(kSfxChannelTable + 8 * n + 4, static_cast<uint32_t>(effect));
  }

  void camera(int32_t x, int32_t y, int32_t z, int32_t heading, int32_t mode = 10) {
    guest_w32(kMainCamera + kCamViewPosition, static_cast<uint32_t>(x));
    guest_w32(kMainCamera + kCamViewPosition + 4, static_cast<uint32_t>(y));
    guest_w32(kMainCamera + kCamViewPosition + 8, static_cast<uint32_t>(z));
    guest_w32(kMainCamera + kCamViewAngles + 4, static_cast<uint32_t>(heading));
    guest_w32(kMainCamera + kCamMode, static_cast<uint32_t>(mode));
  }

  // A car record in the car table at index i.
  uint32_t place_car(int32_t i, int32_t x, int32_t y, int32_t z) {
    const uint32_t car = car_at(i);
    guest_w32(kCarTable + 4 * i, car);
    guest_w32(car + 0, static_cast<uint32_t>(x));
    guest_w32(car + 4, static_cast<uint32_t>(y));
    guest_w32(car + 8, static_cast<uint32_t>(z));
    return car;
  }

  // Calls a register routine; checks the registers it keeps and the stack it leaves.
  uint32_t run(uint32_t routine, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0,
               std::vector<uint32_t> stack = {}) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    cpu.esi = 0x5151;
    cpu.edi = 0x6161;
    cpu.ebp = 0x7171;
    const uint32_t esp = cpu.esp;
    for (size_t i = stack.size(); i-- > 0;) {
      cpu.esp -= 4;
      guest_w32(cpu.esp, stack[i]);
    }
    call(cpu, routine, kReturn);
    EXPECT_EQ(cpu.esp, esp) << "the routine removes its own stack arguments";
    EXPECT_EQ(cpu.esi, 0x5151u);
    EXPECT_EQ(cpu.edi, 0x6161u);
    EXPECT_EQ(cpu.ebp, 0x7171u);
    return cpu.eax;
  }

  FakeRoutine* play = nullptr;
  FakeRoutine* stop = nullptr;
  FakeRoutine* engine_on = nullptr;
  FakeRoutine* engine_off = nullptr;
  FakeRoutine* rand = nullptr;
  FakeRoutine* atan = nullptr;
  std::vector<SfxPosPlay> plays;
  std::vector<int32_t> stops;
  uint32_t draw = 0;
};

// Reference formulas, written from the rules of the positioning.
namespace sfx_pos_model {
inline int32_t approx(int64_t a, int64_t b) {
  return static_cast<int32_t>(a >= b ? a + (b >> 2) : b + (a >> 2));
}
inline int32_t pan(int32_t angle) {
  const int32_t a = angle >> 16;  // 256 steps a turn
  int32_t p;
  if (a < 0) {
    p = 0;
  } else if (a <= 64) {
    p = 64 - a;
  } else if (a >= 192 && a <= 256) {
    p = 319 - a;
  } else {
    p = a - 64;
  }
  return p > 127 ? 127 : p;
}
inline int32_t volume(int32_t d) {
  if (d > 0x1FFFFF) return 0;
  return static_cast<int32_t>(((int64_t{0x200000} - d) / 256 - (((int64_t{0x200000} - d) % 256) < 0 ? 1 : 0)) * 127 /
                              8192);
}
}  // namespace sfx_pos_model
