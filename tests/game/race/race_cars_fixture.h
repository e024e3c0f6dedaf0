#pragma once
// Fixture for race control's cars: the component's routines at their addresses, a memory manager
// fake that hands out dirty blocks and counts the live ones, a race configuration writer, and the
// fakes of the neighbours the car set-up calls.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/race/race_cars.h"
#include "game/race/race_cars_neighbours.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contract_fake.h"

namespace race_cars_test {
constexpr uint32_t kArena = 0x07000000;
constexpr uint32_t kTexts = 0x05400000;  // game texts the tests lay out
constexpr uint8_t kDirty = 0xCD;         // what a new block holds

// One race configuration: the counts of RaceConfig and the local player.
struct Race {
  int32_t cars, players, racing, further;
  uint32_t local = 0;
  int32_t type = 2;
};
}  // namespace race_cars_test

class RaceCarsFixture : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(race_cars_routines, race_cars_routine_count);
    alloc = &contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      const uint32_t size = arg<1>(c);
      const uint32_t at = next_block;
      std::memset(guest_ptr(at), race_cars_test::kDirty, size);
      live[at] = size;
      names[at] = guest_string(arg<0>(c));
      next_block = (at + size + 64 + 15) & ~15u;
      c.eax = at;
    });
    free_block = &contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      EXPECT_EQ(live.erase(arg<0>(c)), 1u) << "freed " << std::hex << arg<0>(c) << ", which is no live block";
    });
    block_size = &contract_fake(kMemBlockSizeContract, [this](GuestCpuState& c) {
      auto it = live.find(arg<0>(c));
      EXPECT_NE(it, live.end()) << "size of no block";
      c.eax = it == live.end() ? 0 : it->second;
    });
  }

  // A block handed out as the memory manager would (for stand-in files and records).
  uint32_t block(uint32_t size) {
    const uint32_t at = next_block;
    std::memset(guest_ptr(at), race_cars_test::kDirty, size);
    live[at] = size;
    next_block = (at + size + 64 + 15) & ~15u;
    return at;
  }

  void set_race(const race_cars_test::Race& r) {
    guest_w32(kCarsInRace, static_cast<uint32_t>(r.cars));
    guest_w32(kPlayerCount, static_cast<uint32_t>(r.players));
    guest_w32(kRacingCars, static_cast<uint32_t>(r.racing));
    guest_w32(rc(kRcOpenRoadSolo), static_cast<uint32_t>(r.further));
    guest_w32(kLocalPlayerIndex, r.local);
    guest_w32(kRaceType, static_cast<uint32_t>(r.type));
  }

  // A game text at the next free place of the text area.
  uint32_t text(const std::string& s) {
    const uint32_t at = next_text;
    guest_string_write(at, s.c_str());
    next_text += static_cast<uint32_t>(s.size()) + 1;
    return at;
  }
  void text_at(uint32_t address, const std::string& s) { guest_string_write(address, s.c_str()); }

  static std::string guest_string(uint32_t at) {
    char buffer[512];
    guest_string_read(at, buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
  }

  FakeRoutine* alloc = nullptr;
  FakeRoutine* free_block = nullptr;
  FakeRoutine* block_size = nullptr;
  std::map<uint32_t, uint32_t> live;  // data address -> size
  std::map<uint32_t, std::string> names;
  uint32_t next_block = race_cars_test::kArena;
  uint32_t next_text = race_cars_test::kTexts;
};
