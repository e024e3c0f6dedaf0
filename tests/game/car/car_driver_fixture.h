#pragma once
// The fixture of the computer-driver tests: a synthetic straight road of 128 nodes 6.0 apart
// along z (lateral row +x, two lanes of 3.0 each side, walls 8.0 out), a car table of computer
// cars beside a human car 0, the lane width table, chunk speeds, and the computer-driver routines
// registered over the car simulation's.
#include <cstdint>

#include "game/car/car_body.h"
#include "game/car/car_driver.h"
#include "game/car/car_driver_neighbours.h"
#include "game/car/car_record.h"
#include "host/runtime/routine_components.h"
#include "tests/game/car/car_test_kit.h"

constexpr uint32_t kDrvNodes = 0x3800000;
constexpr uint32_t kDrvNodeCount = 128;
constexpr uint32_t kDrvCars = 0x3900000;
constexpr uint32_t kDrvCarStride = 0x1000;
constexpr uint32_t kDrvChunkSpeeds = 0x3A00000;
constexpr int32_t kDrvNodeSpacing = 6 << 16;

inline uint32_t drv_car(uint32_t i) { return kDrvCars + kDrvCarStride * i; }
inline uint32_t drv_node(uint32_t n) { return kDrvNodes + 36 * (n & (kDrvNodeCount - 1)); }

// The lane width entry the rules give: floor(256 j / r), row 0 zero.
inline int32_t ref_lane_entry(uint32_t r, uint32_t j) { return r == 0 ? 0 : static_cast<int32_t>(256 * j / r); }

class DriverFixture : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    install_routines(car_driver_routines, car_driver_routine_count);
    install_routines(sys_fill_routines, sys_fill_routine_count);
    guest_w32(kTrackNodeTable, kDrvNodes);
    guest_w32(kTsNodeMask, kDrvNodeCount - 1);
    guest_w32(kTsChunkCount, kDrvNodeCount / 4);
    guest_w32(kTsCircuit, 1);
    for (uint32_t n = 0; n < kDrvNodeCount; ++n) {
      const uint32_t node = drv_node(n);
      for (uint32_t a = node; a < node + 36; a += 4) guest_w32(a, 0);
      guest_w8(node + 0, 48);
      guest_w8(node + 1, 48);    // width class 6: lanes of 3.0 with two lanes a side
      guest_w8(node + 2, 64);    // walls 8.0 to the left and right
      guest_w8(node + 3, 64);
      guest_w8(node + 4, 0x22);
      guest_w32(node + 16, x86_u32(kDrvNodeSpacing * static_cast<int32_t>(n)));
      guest_w16(node + 28, 0x7FFF);  // lateral (1, 0, 0) in 1.15
    }
    for (uint32_t r = 0; r < 4; ++r)
      for (uint32_t j = 0; j < 40; ++j) guest_w16(kLaneWidthTable + 2 * (40 * r + j), static_cast<uint16_t>(ref_lane_entry(r, j)));
    guest_w32(kTrackChunkSpeedsPtr, kDrvChunkSpeeds);
    for (uint32_t k = 0; k < 3 * kDrvNodeCount / 4; ++k) guest_w8(kDrvChunkSpeeds + k, 45);
    guest_w32(kRandomMultiplier, 0x41C64E6Du);
    guest_w32(kRandomState, 0x1234u);
    guest_w32(kPlayerCount, 1);
    guest_w32(kRacingCars, 8);
    guest_w32(kCarsInRace, 9);
    guest_w32(kRaceClock, 1000);
    // The game image's rule tables as the released program holds them.
    const uint32_t yaw_rules[12] = {0x46FC83, 0x46FC8A, 0x46FC91, 0x46FC91, 0x46FC98, 0x46FC98,
                                    0x46FC9F, 0x46FC9F, 0x46FCA6, 0x46FCA6, 0x46FCAD, 0x46FCAD};
    for (uint32_t u = 0; u < 12; ++u) guest_w32(kAiYawFactorRules + 4 * u, yaw_rules[u]);
    const uint32_t type_rules[4] = {kAiRowRuleTimeTrial, kAiRowRuleFlags, kAiRowRuleSameModel, kAiRowRuleByModel};
    for (uint32_t t = 0; t < 4; ++t) guest_w32(kAiRowRulesByRaceType + 4 * t, type_rules[t]);
    const uint32_t model_rules[4] = {kAiRowRuleModelA, kAiRowRuleModelB, kAiRowRuleModelC, kAiRowRuleModelC};
    for (uint32_t m = 0; m < 4; ++m) guest_w32(kAiRowRulesByModel + 4 * m, model_rules[m]);
  }

  // A zeroed car record i in the car table with its body pointer, index and number.
  uint32_t make_car(uint32_t i) {
    const uint32_t carp = drv_car(i);
    for (uint32_t a = carp; a < carp + car::kBytes; a += 4) guest_w32(a, 0);
    guest_w32(kCarTable + 4 * i, carp);
    guest_w32(carp + car::kBodyPointer, carp + car::kBody);
    guest_w32(carp + car::kSelf, carp);
    guest_w32(carp + car::kCarIndex, i);
    guest_w32(carp + car::kCarNumber, i);
    return carp;
  }
  // The road frame of the straight road at node n.
  void put_frame(uint32_t carp, uint32_t n) {
    put_vec(carp + car::kRoadLateral, 1, 0, 0);
    put_vec(carp + car::kRoadUp, 0, 1, 0);
    put_vec(carp + car::kRoadForward, 0, 0, 1);
    car_write_vec3(carp + car::kRoadPoint, {{0, 0, kDrvNodeSpacing * static_cast<int32_t>(n)}});
  }
  uint32_t body_of(uint32_t carp) const { return carp + car::kBody; }
  int32_t r32(uint32_t carp, uint32_t f) const { return guest_rs32(carp + f); }
  void w32(uint32_t carp, uint32_t f, int32_t v) { guest_w32(carp + f, x86_u32(v)); }
};
