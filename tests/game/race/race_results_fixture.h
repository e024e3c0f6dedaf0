#pragma once
// Race timing and results at their addresses, with the game library's word fill, the car table
// and its records in guest memory, and game_map_car_entry faked.
#include <cmath>
#include <cstdint>

#include "game/lib/sys/sys_fill.h"
#include "game/race/race_results.h"
#include "game/race/race_results_neighbours.h"
#include "game/race/race_timing.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/flow_config_contracts.h"

constexpr uint32_t kResultsCaller = 0x401234;
constexpr uint32_t kResultsCars = 0x05000000;  // car record i at kResultsCars + 0x800 i

class RaceResultsFixture : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(race_results_routines, race_results_routine_count);
    install_routines(sys_fill_routines, sys_fill_routine_count);
    // Stand-in entries of the game image's car entry table: model m maps to 0x700 + m.
    for (uint32_t m = 0; m < 16; ++m) guest_w16(kCarEntryTable + 2 * m, static_cast<uint16_t>(0x700 + m));
    map_entry = &contract_fake(kGameMapCarEntryContract, game_map_car_entry_answer);
    for (uint32_t i = 0; i < kCarTimingCount; ++i) guest_w32(kCarTable + 4 * i, kResultsCars + 0x800 * i);
  }

  // Calls a register-argument routine; every register but eax comes back as it went in.
  uint32_t reg_call(uint32_t address, uint32_t eax = 0, uint32_t edx = 0) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = 0xB0B0B0B0;
    c.ecx = 0xC0C0C0C0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    const uint32_t esp = c.esp;
    call(c, address, kResultsCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.edx, edx);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    return c.eax;
  }

  static uint32_t car(uint32_t i) { return kResultsCars + 0x800 * i; }
  static int32_t timing(uint32_t record, uint32_t offset) {
    return static_cast<int32_t>(guest_r32(car_timing(record) + offset));
  }
  static void set_timing(uint32_t record, uint32_t offset, int32_t v) {
    guest_w32(car_timing(record) + offset, static_cast<uint32_t>(v));
  }
  static int32_t result(uint32_t racer, uint32_t offset) {
    return static_cast<int32_t>(guest_r32(race_result(racer) + offset));
  }
  static void set_result(uint32_t racer, uint32_t offset, int32_t v) {
    guest_w32(race_result(racer) + offset, static_cast<uint32_t>(v));
  }
  static int16_t word16(uint32_t a) { return static_cast<int16_t>(guest_r16(a)); }

  // The game's rounded 16.16 product, worked out in floating point.
  static int32_t rounded_product(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::floor(static_cast<double>(a) * b / 65536.0 + 0.5));
  }

  FakeRoutine* map_entry = nullptr;
};
