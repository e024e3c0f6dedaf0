#pragma once
// Fixture for the cars of the race scene: their routines registered, stand-in car records in
// guest memory, a camera with a view matrix, and fakes of the 3D library's vector routines and of
// the raster routines that record what they are asked to draw.
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/scene/scene_cars.h"
#include "game/scene/scene_cars_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/guest_test.h"

namespace cars_test {
constexpr uint32_t kCarsRecords = 0x05500000;  // car i at kCarsRecords + 0x1000 i
constexpr uint32_t kCarsRecordBytes = 0x1000;
constexpr uint32_t kCarsCamera = 0x05580000;
constexpr uint32_t kCarsMatrix = 0x05581000;
constexpr uint32_t kCarsScratch = 0x05600000;
constexpr uint32_t kCarsNodes = 0x05700000;

inline uint32_t cars_car(uint32_t i) { return kCarsRecords + kCarsRecordBytes * i; }

struct V3 {
  int32_t x = 0, y = 0, z = 0;
  bool operator==(const V3&) const = default;
};
struct M3 {
  int32_t m[3][3];
};
inline const M3 kCarsIdentity{{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x10000}}};

// v x M with 64-bit sums shifted back by 16: the rule the vector fakes follow.
inline V3 mul(V3 v, const M3& m) {
  auto col = [&](int j) {
    const int64_t s = int64_t{v.x} * m.m[0][j] + int64_t{v.y} * m.m[1][j] + int64_t{v.z} * m.m[2][j];
    return static_cast<int32_t>(s >> 16);
  };
  return {col(0), col(1), col(2)};
}
// The test projection: 256 pixels a view unit at depth 1 from the centre (160, 100); a point not
// in front of depth 1 gives 0x80000000 in both words.
struct Sp {
  int32_t x = 0, y = 0;
  bool operator==(const Sp&) const = default;
};
inline Sp project(V3 p) {
  if (p.z < 1) return {INT32_MIN, INT32_MIN};
  return {static_cast<int32_t>(160 + int64_t{p.x} * 256 / p.z), static_cast<int32_t>(100 - int64_t{p.y} * 256 / p.z)};
}
inline V3 read_v3(uint32_t a) { return {guest_rs32(a), guest_rs32(a + 4), guest_rs32(a + 8)}; }
inline void write_v3(uint32_t a, V3 v) {
  guest_w32(a, x86_u32(v.x));
  guest_w32(a + 4, x86_u32(v.y));
  guest_w32(a + 8, x86_u32(v.z));
}
inline M3 read_m3(uint32_t a) {
  M3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = guest_rs32(a + 4 * static_cast<uint32_t>(3 * i + j));
  return m;
}
inline void write_m3(uint32_t a, const M3& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) guest_w32(a + 4 * static_cast<uint32_t>(3 * i + j), x86_u32(m.m[i][j]));
}
// A rotation about the y axis by `radians`, rounded to 16.16.
inline M3 yaw(double radians) {
  const int32_t c = static_cast<int32_t>(std::lround(std::cos(radians) * 65536)), s = static_cast<int32_t>(std::lround(std::sin(radians) * 65536));
  return {{{c, 0, -s}, {0, 0x10000, 0}, {s, 0, c}}};
}

// One band the shade routine was asked for.
struct Band {
  int32_t x1, y1, x2, y2, width;
  bool operator==(const Band&) const = default;
};
}  // namespace cars_test

class NodeCarsSceneBase : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    using namespace cars_test;
    install_routines(scene_cars_routines, scene_cars_routine_count);
    listed_fake(kVecMulMat, [](GuestCpuState& c) {
      write_v3(arg<2>(c), mul(read_v3(arg<0>(c)), read_m3(arg<1>(c))));
      vec_mul_mat_answer(c);
    });
    listed_fake(kVecProject, [](GuestCpuState& c) {
      const Sp s = project(read_v3(arg<0>(c)));
      guest_w32(arg<1>(c), x86_u32(s.x));
      guest_w32(arg<1>(c) + 4, x86_u32(s.y));
      vec_project_answer(c);
    });
    shade = &contract_fake(kRasterShadeThickLineContract);
    shade->stack_words = 5;
    guest_w32(kCurrentCamera, kCarsCamera);
    guest_w32(kCurrentViewMatrix, kCarsMatrix);
    write_m3(kCarsMatrix, kCarsIdentity);
    guest_w32(kTrackNodeTable, kCarsNodes);
    set_nodes(64);
    guest_w32(kRaceHighResolution, 1);
    for (uint32_t i = 0; i < 9; ++i) {
      guest_w32(kCarTable + 4 * i, cars_car(i));
      guest_w32(cars_car(i) + car::kCarNumber, i);
    }
  }

  void set_nodes(uint32_t count) {
    guest_w32(kTsChunkCount, count / 4);
    guest_w32(kTsNodeMask, count - 1);
  }
  // The current camera's world position.
  void set_camera(cars_test::V3 position) { cars_test::write_v3(guest_r32(kCurrentCamera) + kCamViewPosition, position); }

  std::vector<cars_test::Band> bands() const {
    std::vector<cars_test::Band> out;
    for (const FakeCall& k : shade->calls)
      out.push_back({x86_i32(k.stack[0]), x86_i32(k.stack[1]), x86_i32(k.stack[2]), x86_i32(k.stack[3]), x86_i32(k.stack[4])});
    return out;
  }

  // Calls a routine that removes its own stack arguments; checks that it did.
  uint32_t call_popping(uint32_t address, std::initializer_list<uint32_t> args) {
    const uint32_t esp = cpu.esp;
    call_stdcall(cpu, address, kKitEntryAddress, args);
    EXPECT_EQ(cpu.esp, esp) << "the routine removes its stack arguments";
    return cpu.eax;
  }

  FakeRoutine* shade = nullptr;
};
