#pragma once
// Shared set-up of the replay command, VCR and panel tests: the component's routines at their
// addresses, the neighbours they call faked, a car table of stand-in car records.
#include <cstdint>
#include <deque>
#include <vector>

#include "game/race/replay/vcr.h"
#include "game/race/replay/vcr_neighbours.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/sound_contracts.h"

constexpr uint32_t kVcrTestCaller = 0x401234;
constexpr uint32_t kVcrTestCars = 0x05000000;  // car i at kVcrTestCars + 0x1000 i

class VcrFixture : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(race_vcr_routines, race_vcr_routine_count);
    for (uint32_t i = 0; i < 9; ++i) guest_w32(kCarTable + 4 * i, car(i));
    guest_w32(rstate(kRsPlayerCar), car(0));
    rand = &contract_fake(kRandBelowContract, [this](GuestCpuState& c) {
      draws.push_back(c.eax);
      uint32_t v = 0;
      if (!rand_script.empty()) {
        v = rand_script.front();
        rand_script.pop_front();
      }
      rand_below_draw_answer(c, v);  // fails on a draw out of range
    });
  }
  static uint32_t car(uint32_t i) { return kVcrTestCars + 0x1000 * i; }

  // Calls a register routine as the game does and checks that it keeps every register but eax.
  uint32_t reg_call(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ecx = 0xC0C0C0C0u) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = 0xB0B0B0B0u;
    c.ecx = ecx;
    c.esi = 0x51515151u;
    c.edi = 0xD1D1D1D1u;
    c.ebp = 0xE0E0E0E0u;
    const uint32_t esp = c.esp;
    call(c, address, kVcrTestCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.edx, edx);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, ecx);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(c.ebp, 0xE0E0E0E0u);
    return c.eax;
  }

  FakeRoutine* rand = nullptr;
  std::deque<uint32_t> rand_script;
  std::vector<uint32_t> draws;
};
