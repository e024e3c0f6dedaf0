#pragma once
// The fixture of the computer drivers' planning tests: a synthetic straight road of 64 nodes
// along z (6.0 apart, two lanes each side of 2.5, lane area 5.0 and road edges 6.0 to either
// side), its chunk speeds, the lane width table the set-up builds, nine car records with their
// bodies on that road, the car table and the road order, the driver parameters at their
// defaults, and the routines of the neighbouring components faked.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/car/car_body.h"
#include "game/car/car_plan.h"
#include "game/car/car_plan_fields.h"
#include "game/car/car_plan_neighbours.h"
#include "game/car/car_record.h"
#include "tests/game/car/car_test_kit.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

constexpr uint32_t kPlanNodes = 0x3800000;   // 64 nodes of 36 bytes
constexpr uint32_t kPlanSpeeds = 0x3810000;  // 16 chunks x 3 bytes
constexpr uint32_t kPlanCars = 0x3900000;    // car records, 0x1000 apart
constexpr uint32_t kPlanProfiles = 0x3A00000;  // profiles, 141 bytes each
constexpr uint32_t kPlanHeader = 0x3B00000;  // track header image (node count word)
constexpr int32_t kFx = 0x10000;

inline uint32_t test_car(uint32_t i) { return kPlanCars + 0x1000 * i; }
inline uint32_t plan_test_node(uint32_t n) { return kPlanNodes + 36 * (n & 63); }
inline int32_t fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

class CarPlanKit : public CarTest {
 protected:
  // Lays the open road's finish `past` nodes behind the car (0: on its node), so that
  // race_distance_past_finish answers `past` for it.
  static void finish_behind(uint32_t carp, int32_t past) {
    guest_w32(rstate(kRsLapNodes), x86_u32(guest_rs32(carp + car::kNode) - past));
  }
  void SetUp() override {
    CarTest::SetUp();
    install_routines(car_plan_routines, car_plan_routine_count);
    guest_w32(kTrackNodeTable, kPlanNodes);
    guest_w32(kTsNodeMask, 63);
    guest_w32(kTsChunkCount, 16);
    guest_w32(kTsCircuit, 0);
    guest_w32(kTsHeader, kPlanHeader);
    guest_w32(kPlanHeader + 4, 64u << 14);
    guest_w32(kTrackChunkSpeedsPtr, kPlanSpeeds);
    for (uint32_t n = 0; n < 64; ++n) road(n, 40, 40, 48, 48, 0x22);
    for (uint32_t k = 0; k < 16; ++k) chunk_speeds(k, 40, 30, 25);
    for (uint32_t lanes = 0; lanes < 4; ++lanes)
      for (uint32_t j = 0; j < 40; ++j)
        guest_w16(kLaneWidthTable + 2 * (40 * lanes + j), lanes == 0 ? 0 : static_cast<uint16_t>(256 * j / lanes));
    guest_w32(kPlayerCount, 1);
    guest_w32(kRacingCars, 2);
    guest_w32(kRacePoliceCars, 1);
    guest_w32(kRaceTrafficCars, 6);
    guest_w32(kCarsInRace, 0);
    guest_w32(kRaceType, 1);
    guest_w8(kRaceFlags, 0);
    guest_w32(kRacePhase, 1);
    guest_w32(kRandomMultiplier, 0x41C64E6D);
    guest_w32(kRandomState, 0x1234);
    default_params();
    guest_w32(kAiLaneChangeCap, 1);
    // The neighbours.
    zones_ = &fake_routine(kAiUpdateTrafficZones);
    zone_of_ = &fake_routine(kAiTrafficZoneOfNode);
    zone_of_->eax = 1;
    bias_ = &fake_routine(kAiDrawLateralBias);
    on_road_ = &fake_routine(kPlaceCarOnRoad);
    visible_ = &fake_routine(kAiCarVisible);
    hear_ = &contract_fake(kSfxHearCarContract, [](GuestCpuState& c) { sfx_hear_car_answer(c); });
    lap_ = &contract_fake(kLapProgressContract, lap_progress_stays);
  }

  // Node n's lane bytes.
  void road(uint32_t n, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t lanes) {
    const uint32_t node = plan_test_node(n);
    for (uint32_t a = node; a < node + 36; a += 4) guest_w32(a, 0);
    guest_w8(node + 0, b0);
    guest_w8(node + 1, b1);
    guest_w8(node + 2, b2);
    guest_w8(node + 3, b3);
    guest_w8(node + 4, lanes);
    guest_w32(node + 16, x86_u32((6 * static_cast<int32_t>(n)) << 16));
    guest_w16(node + 28, 0x4000);  // lateral (0.5, 0, 0) in 1.15
  }
  void chunk_speeds(uint32_t k, uint8_t racing, uint8_t pursuit, uint8_t traffic) {
    guest_w8(kPlanSpeeds + 3 * k, racing);
    guest_w8(kPlanSpeeds + 3 * k + 1, pursuit);
    guest_w8(kPlanSpeeds + 3 * k + 2, traffic);
  }

  void default_params() {
    const uint32_t p = kAiParams;
    for (uint32_t a = p; a < p + 428; a += 4) guest_w32(a, 0);
    guest_w32(p + ai_params::kSpeedMargin, 0x140000);
    guest_w32(p + ai_params::kPursuitThreshold, 400);
    guest_w32(p + ai_params::kHoldStepsA, 60);
    guest_w32(p + ai_params::kHoldStepsB, 60);
    guest_w32(p + ai_params::kReserveWait, 500);
    guest_w32(p + ai_params::kTrafficOnRoad, 4);
    const uint32_t grips[4] = {0x10000, 0xE666, 0xB333, 0xCCCC};
    for (uint32_t i = 0; i < 4; ++i) guest_w32(p + ai_params::kGripFactors + 4 * i, grips[i]);
    guest_w32(p + ai_params::kTrafficSpeed, 0x29AA68);
    for (uint32_t k = 0; k < 21; ++k) {
      guest_w32(p + ai_params::kLadderSpeedHeadToHead + 4 * k, 0x10000);
      guest_w32(p + ai_params::kLadderSpeedOther + 4 * k, 0x10000);
    }
  }

  // Car i on the straight road at lateral x, node n (position z = 6n + dz), with its road frame,
  // body half extents (1.0, 0.7, 2.3) along the road, car number `number`, active, motion kind 3.
  uint32_t make_car(uint32_t i, double x, int32_t n, int32_t number, double dz = 0.0) {
    const uint32_t carp = test_car(i);
    for (uint32_t a = carp; a < carp + 0x1000; a += 4) guest_w32(a, 0);
    guest_w32(kCarTable + 4 * i, carp);
    guest_w32(carp + car::kSelf, carp);
    guest_w32(carp + car::kBodyPointer, carp + car::kBody);
    guest_w32(carp + car::kCarIndex, i);
    guest_w32(carp + car::kCarNumber, x86_u32(number));
    guest_w32(carp + car::kNode, x86_u32(n));
    guest_w32(carp + car::kTrackPosition, x86_u32(n));
    guest_w32(carp + car::kLap, 1);
    guest_w32(carp + car::kMotionKind, 3);
    guest_w8(carp + car::kActiveFlags, 0x07);
    guest_w32(carp + car::kOrientationValid, 1);
    put_vec(carp + car::kPosition, x, 0, 6.0 * n + dz);
    put_vec(carp + car::kRoadLateral, 1, 0, 0);
    put_vec(carp + car::kRoadUp, 0, 1, 0);
    put_vec(carp + car::kRoadForward, 0, 0, 1);
    put_vec(carp + car::kRoadPoint, 0, 0, 6.0 * n);
    car_write_mat3(carp + car::kOrientation, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
    const uint32_t b = carp + car::kBody;
    car_write_mat3(b, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
    put_vec(b + body::kHalfExtents, 1.0, 0.7, 2.3);
    guest_w32(b + body::kGripFactor, 0x10000);
    guest_w32(carp + car::kLateralOffset, x86_u32(fx(x)));
    guest_w32(carp + car::kHalfAcross, x86_u32(fx(1.0)));
    guest_w32(kCarsInRace, std::max(guest_r32(kCarsInRace), i + 1));
    return carp;
  }
  void set_flags(uint32_t carp, uint32_t flags) {
    guest_w32(carp + car::kFlags372, (guest_r32(carp + car::kFlags372) & 0xFF000000u) | flags);
  }
  void order(const std::vector<uint32_t>& indices) {
    for (uint32_t p = 0; p < indices.size(); ++p) guest_w32(kRoadOrder + 4 * p, indices[p]);
  }
  void speed(uint32_t carp, double v) { guest_w32(carp + car::kRoadSpeed, x86_u32(fx(v))); }
  int32_t i32(uint32_t carp, uint32_t field) const { return guest_rs32(carp + field); }
  uint32_t plan_flags_of(uint32_t carp) const { return guest_r32(carp + car::kFlags372) & 0xFFFFFFu; }

  // Calls a routine whose stack arguments the caller removes; checks esi, edi, ebp come back
  // and esp is as before once the arguments are removed.
  uint32_t caller_pops_call(uint32_t address, uint32_t eax, uint32_t edx, uint32_t ebx, uint32_t ecx,
                            std::initializer_list<uint32_t> stack) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    cpu.esi = 0x44444444;
    cpu.edi = 0x55555555;
    cpu.ebp = 0x66666666;
    const uint32_t esp = cpu.esp;
    const uint32_t* first = stack.begin();
    for (size_t i = stack.size(); i-- > 0;) push(cpu, first[i]);
    call(cpu, address, kKitEntryAddress);
    cpu.esp += 4 * static_cast<uint32_t>(stack.size());
    EXPECT_EQ(cpu.esp, esp) << "routine 0x" << std::hex << address;
    EXPECT_EQ(cpu.esi, 0x44444444u);
    EXPECT_EQ(cpu.edi, 0x55555555u);
    EXPECT_EQ(cpu.ebp, 0x66666666u);
    return cpu.eax;
  }

  // A profile for car index i.
  uint32_t make_profile(uint32_t i) {
    const uint32_t p = kPlanProfiles + 141 * i;
    for (uint32_t a = p; a < p + 141; ++a) guest_w8(a, 0);
    for (uint32_t k = 0; k < 21; ++k) guest_w32(p + ai_profile::kSpeedLadder + 4 * k, 0x10000);
    guest_w32(p + ai_profile::kSpeedFactor, 0x10000);
    guest_w32(p + ai_profile::kCurvatureFactor, 0x10000);
    guest_w32(p + ai_profile::kBlockReach, 10);
    guest_w32(p + ai_profile::kBlockBehind, 0x20000);
    guest_w32(p + ai_profile::kLateralRateCap, 0x33333);
    guest_w32(p + ai_profile::kLateralRateGain, 0x4000);
    guest_w32(p + ai_profile::kOncomingLookAhead, 27);
    guest_w32(kAiCarProfiles + 4 * i, p);
    return p;
  }

  // The game's random generator, stepped by the test's own rule.
  uint32_t ref_random() {
    const uint32_t p = guest_r32(kRandomState) * guest_r32(kRandomMultiplier);
    guest_w32(kRandomState, p & 0xFFFF);
    guest_w32(kRandomProduct, p);
    return p;
  }

  FakeRoutine *zones_ = nullptr, *zone_of_ = nullptr, *bias_ = nullptr, *on_road_ = nullptr, *visible_ = nullptr,
              *hear_ = nullptr, *lap_ = nullptr;
};
