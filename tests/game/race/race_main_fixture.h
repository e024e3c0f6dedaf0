#pragma once
// Race control's test fixture: a fresh guest memory with race control's routines at their
// addresses, stand-in car records in the guest heap, the car table filled, and register calls
// that check the kept registers.
#include <numbers>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/race/race_main.h"
#include "game/race/race_main_neighbours.h"
#include "game/race/race_state.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/race_step_contracts.h"
#include "tests/kit/guest_test.h"

namespace race_main_test {
using namespace race_nb;

class RaceMainFixture : public GuestTest {
 protected:
  static constexpr uint32_t kCars = 0x6000000;
  static constexpr uint32_t kCarBytes = 0x800;

  void SetUp() override {
    GuestTest::SetUp();
    install_routines(race_main_routines, race_main_routine_count);
    for (uint32_t i = 0; i < kRaceOrderSlots; ++i) guest_w32(kCarTable + 4 * i, car(i));
  }

  static uint32_t car(uint32_t i) { return kCars + kCarBytes * i; }
  static void set(uint32_t i, uint32_t offset, int32_t v) { guest_w32(car(i) + offset, static_cast<uint32_t>(v)); }
  static int32_t get(uint32_t i, uint32_t offset) { return guest_rs32(car(i) + offset); }

  // A fresh whole race: the race state and the car records cleared (the timing records filled
  // with `timing_fill`), the car table set, and the race's clocks and flags at 0.
  static void clear_race(uint8_t timing_fill = 0) {
    for (uint32_t a = kRaceState; a < kRaceState + kRaceStateBytes + 36; ++a) guest_w8(a, 0);
    for (uint32_t a = kCarTimingRecords; a < kCarTimingRecords + kCarTimingCount * kCarTimingBytes; ++a) {
      guest_w8(a, timing_fill);
    }
    for (uint32_t i = 0; i < 9; ++i) {
      for (uint32_t k = 0; k < kCarBytes; k += 4) guest_w32(car(i) + k, 0);
      guest_w32(kCarTable + 4 * i, car(i));
    }
    for (uint32_t a : {kRaceTimerTick, kSimulatedTick, kStepTarget, kRaceClock, kTimerHold, kPacingStop, kRaceLinkLost,
                       kViewSwitched, kWatchedCarIndex, kLocalPlayerIndex}) {
      guest_w32(a, 0);
    }
    guest_w16(kLinkAbort, 0);
  }

  // The words of a race of two cars, one player, on a circuit of `lap_nodes` nodes.
  static void configure_two_car_circuit(uint32_t lap_nodes, uint32_t laps, uint32_t mouse_hide) {
    guest_w32(kTsCircuit, 1);
    guest_w32(kTsChunkCount, lap_nodes / 4);
    guest_w32(kTsNodeMask, 0xFF);
    guest_w32(kTrackNodeTable, 0x6300000);
    guest_w32(rc(kRcLaps), laps);
    guest_w32(kRaceType, 1);
    guest_w32(kPlayerCount, 1);
    guest_w32(rc(kRcRacingCars), 2);
    guest_w32(rc(kRcCarCount), 2);
    guest_w32(kMouseSlotHide2, mouse_hide);
  }

  // The race state reset and the two cars on the grid: car 0 the player's (input kind 1, motion 2),
  // car 1 a computer car (2, 3).
  void place_two_cars() {
    call_routine(kRaceResetState);
    for (uint32_t i = 0; i < 2; ++i) {
      set(i, car::kCarIndex, static_cast<int32_t>(i));
      set(i, car::kLap, 1);
      set(i, car::kPositionZ, static_cast<int32_t>((3 + i) << 16));
      set(i, car::kNode, static_cast<int32_t>(3 + i));
      guest_w8(car(i) + car::kActiveFlags, 4);
      guest_w32(rstate(kRsNodeOrder) + 4 * i, i);
      guest_w32(rstate(kRsPositionOrder) + 4 * i, i);
    }
    set(0, car::kInputKind, 1);
    set(0, car::kMotionKind, 2);
    set(1, car::kInputKind, 2);
    set(1, car::kMotionKind, 3);
    guest_w32(rstate(kRsBestLap), 99999);
  }

  // Calls a register routine; checks esp and the registers it must keep (all but eax when
  // `returns_eax`).
  uint32_t run(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, bool returns_eax = false) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    cpu.esi = 0x51515151;
    cpu.edi = 0xD1D1D1D1;
    cpu.ebp = 0xB9B9B9B9;
    const uint32_t esp = cpu.esp;
    uint32_t result = call_routine(address, {});
    EXPECT_EQ(cpu.esp, esp) << std::hex << address;
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u) << std::hex << address;
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u) << std::hex << address;
    EXPECT_EQ(cpu.edx, edx) << std::hex << address;
    EXPECT_EQ(cpu.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(cpu.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(cpu.ebp, 0xB9B9B9B9u) << std::hex << address;
    if (!returns_eax) {
      EXPECT_EQ(result, eax) << std::hex << address;
    }
    return result;
  }

  // fx_sin / fx_cos faked from libm over the game's 65536ths of a turn.
  static void fake_trigonometry() {
    listed_fake(kFxSin, fx_sin_answer);
    listed_fake(kFxCos, fx_cos_answer);
  }

  // Speech: records the clip names spoken.
  std::vector<std::string>* fake_speech() {
    spoken_.clear();
    contract_fake(kFeSpeechPlayPathContract, [this](GuestCpuState& c) {
      std::string s;
      for (uint32_t a = c.eax; guest_r8(a) != 0 && s.size() < 64; ++a) s += static_cast<char>(guest_r8(a));
      spoken_.push_back(s);
      fe_speech_play_path_silent_answer(c);
    });
    contract_fake(kFeSpeechStartContract);
    return &spoken_;
  }
  static void write_string(uint32_t at, const char* s) {
    for (; *s; ++s, ++at) guest_w8(at, static_cast<uint8_t>(*s));
    guest_w8(at, 0);
  }
  // The clip names of the game image (our own stand-in strings).
  static void write_clip_names() {
    write_string(kClipBestLap, "best");
    write_string(kClipBestLapLast, "bestlast");
    write_string(kClipLastLap, "last");
    for (uint32_t p = 0; p < kClipPositionCount; ++p) {
      uint32_t at = 0x4B0000 + 16 * p;
      write_string(at, ("pos" + std::to_string(p + 1)).c_str());
      guest_w32(kClipPositions + 4 * p, at);
    }
  }

  // A fake that appends its name to the call log and then runs `then` (when given). Another
  // component's routine is stood in for through its listed contract (its kept registers and
  // removed argument bytes); a routine of race control's own is recorded raw.
  FakeRoutine& logged(uint32_t address, const std::string& name,
                      std::function<void(GuestCpuState&)> then = nullptr) {
    return listed_fake(address, [this, name, then](GuestCpuState& c) {
      log_.push_back(name);
      if (then) then(c);
    });
  }

  // The same for another component's routine, through its contract: `then` is the answer.
  FakeRoutine& logged(const RoutineContract& contract, const std::string& name,
                      std::function<void(GuestCpuState&)> then = nullptr) {
    return contract_fake(contract, [this, name, then](GuestCpuState& c) {
      log_.push_back(name);
      if (then) then(c);
    });
  }

  std::vector<std::string> spoken_;
  std::vector<std::string> log_;
};

}  // namespace race_main_test
