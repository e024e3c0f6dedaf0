// Tyre smoke and the particle drawing: the puffs of each pass by the view angle, the step sizes
// from the skid amounts, the puffs along the newest tyre-mark records, and the particle pool
// sorted far to near and drawn with the sizes of a reference written from the rules.
#include <algorithm>
#include <string>

#include "tests/game/scene/scene_cars_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace {
using namespace cars_test;

// Fixture that runs the smoke routine with its view angle, random step and wheel puff calls
// replaced by fakes, so a test sets the inputs in guest memory and reads the result from the
// recorded puff calls.
class ParticleSmokeTest : public NodeCarsSceneBase {
 protected:
  void SetUp() override {
    NodeCarsSceneBase::SetUp();
    car = cars_car(0);
    angle = &fake_routine(kCarViewAngle);
    rnd = &rand_below_draw_fake(0);
    puffs = &fake_routine(kCarDrawWheelPuffs);
    // Byte 1061 is the front slide and 1062 the rear; one of them nonzero is enough, as the last
    // case of the low detail test shows.
    guest_w8(car + 1061, 1);
    guest_w8(car + 1062, 0);
    // This word divides 230400 in the step formula, so 640 gives 360 for a full size puff and 180
    // for a half size one.
    guest_w32(car + 921, 640);
  }
  struct Puff {
    uint32_t wheel;
    int32_t step;
    bool operator==(const Puff&) const = default;
  };
  std::vector<Puff> drawn() const {
    std::vector<Puff> out;
    for (const FakeCall& k : puffs->calls) out.push_back({k.regs.eax, x86_i32(k.regs.edx)});
    return out;
  }
  // Clears the puff calls alone, so drawn() shows the latest pass; a test that counts angle or
  // random calls must clear those itself. The 0xBB checks that the routine preserves ebx.
  void smoke(uint32_t pass) {
    puffs->calls.clear();
    cpu.eax = car;
    cpu.edx = pass;
    cpu.ebx = 0xBB;
    call_routine(kCarDrawTyreSmoke);
    EXPECT_EQ(cpu.ebx, 0xBBu);
  }
  uint32_t car = 0;
  FakeRoutine* angle = nullptr;
  FakeRoutine* rnd = nullptr;
  FakeRoutine* puffs = nullptr;
};

TEST_F(ParticleSmokeTest, ThePassesChooseTheWheelsByTheViewAngle) {
  guest_w32(car + 1029, 0x100000);
  guest_w32(car + 1033, 0x100000);
  rnd->eax = 2;  // e = 4 x 0x100000 / 0x40000 = 16
  // u = 230400 / 640 x 256 for full size; the step is 16 x trunc(u / 256).
  const int32_t full = 16 * (230400 / 640 * 256 / 256), half = 16 * (230400 / 640 * 128 / 256);
  struct Case {
    int32_t a;
    uint32_t pass;
    std::vector<Puff> expected;
  };
  // Pass 0 draws one side of the car, and only strictly between 0x0C0000 and 0x740000 on either
  // side of zero: wheels 0 and 2 for a positive angle, 1 and 3 for a negative one. Pass 1 draws
  // all four wheels at half size. The rows sit on both sides of each limit.
  const Case cases[] = {
      {0x0C0000, 0, {}},
      {0x0C0001, 0, {{0, full}, {2, full}}},
      {0x73FFFF, 0, {{0, full}, {2, full}}},
      {0x740000, 0, {}},
      {-0x0C0000, 0, {}},
      {-0x0C0001, 0, {{1, full}, {3, full}}},
      {-0x73FFFF, 0, {{1, full}, {3, full}}},
      {-0x740000, 0, {}},
      {0, 1, {{0, half}, {1, half}, {2, half}, {3, half}}},
      {0x400000, 1, {{0, half}, {1, half}, {2, half}, {3, half}}},
  };
  for (const Case& k : cases) {
    angle->eax = x86_u32(k.a);
    rnd->calls.clear();
    smoke(k.pass);
    EXPECT_EQ(drawn(), k.expected) << std::hex << k.a << " pass " << k.pass;
    // Both axles skid here, so two draws are expected even in the rows where pass 0 ends up with
    // no puffs.
    EXPECT_EQ(rnd->calls.size(), 2u) << "one random step a marking axle";
  }
  // In a replay both passes are full size.
  guest_w32(kReplayWord, 1);
  // The same angle and pass gave half size in the table above, so the change to full size comes
  // from the replay word alone.
  angle->eax = 0;
  smoke(1);
  EXPECT_EQ(drawn(), (std::vector<Puff>{{0, full}, {1, full}, {2, full}, {3, full}}));
}

TEST_F(ParticleSmokeTest, StepFactorsAreHeldBetweenOneAnd384) {
  angle->eax = 0;
  const int32_t unit = 230400 / 640 * 128 / 256;
  struct Case {
    int32_t skid;
    uint32_t random;
    int32_t e;
  };
  // The factor is (2 + random) x skid / 0x40000, truncated and then held to 1..384. A skid of
  // 0x40000 with random 3 gives 5; 0x3000000 with random 0 gives exactly 384, and with random 3 it
  // would be 960 and is held. The negative skid would give -6 and becomes 1.
  const Case cases[] = {{0x3000000, 0, 384}, {0x3000000, 3, 384}, {0x2FFFFFF, 0, 383}, {0x3FFFF, 0, 1},
                        {0x27FFF, 1, 1},     {0x40000, 0, 2},     {0x40000, 3, 5},     {-0x80000, 1, 1}};
  for (const Case& k : cases) {
    guest_w32(car + 1029, x86_u32(k.skid));
    // No skid on the rear axle, so wheels 2 and 3 must stay without puffs and the expected list
    // holds the front pair alone.
    guest_w32(car + 1033, 0);
    rnd->eax = k.random;
    smoke(1);
    EXPECT_EQ(drawn(), (std::vector<Puff>{{0, k.e * unit}, {1, k.e * unit}})) << std::hex << k.skid;
  }
}

TEST_F(ParticleSmokeTest, NothingWithoutSlideOrSkidOrForALowDetailCar) {
  struct Case {
    uint8_t front_slide, rear_slide;
    int32_t front, rear;
    uint32_t low;
    bool angle_asked, drawn;
  };
  // Without a slide, or with a slide but no skid, the routine leaves before asking for the view
  // angle. The low detail car is turned away later, after the angle has been asked, which is why
  // the two results are separate columns.
  const Case cases[] = {{0, 0, 0x100000, 0x100000, 0, false, false}, {0, 2, 0, 0, 0, false, false},
                        {0, 2, 0, 0x100000, 1, true, false},         {0, 2, 0, 0x100000, 0, true, true},
                        {1, 0, 0, 0x100000, 0, true, true}};
  for (const Case& k : cases) {
    guest_w8(car + 1061, k.front_slide);
    guest_w8(car + 1062, k.rear_slide);
    guest_w32(car + 1029, x86_u32(k.front));
    guest_w32(car + 1033, x86_u32(k.rear));
    guest_w32(car + 1934, k.low);
    angle->calls.clear();
    smoke(1);
    EXPECT_EQ(!angle->calls.empty(), k.angle_asked);
    EXPECT_EQ(!puffs->calls.empty(), k.drawn);
    if (k.drawn) {
      EXPECT_EQ(drawn()[0].wheel, 2u) << "the rear axle only";
    }
  }
}

TEST_F(ParticleSmokeTest, WheelPuffsTrailThroughTheNewestRecords) {
  // SetUp put a fake at the puff routine's address; installing the table again puts the real one
  // back, so this test can call it directly.
  install_routines(scene_cars_routines, scene_cars_routine_count);  // the real puff walk
  FakeRoutine& smoke_puff = fake_routine(kFxpDrawSmokePuff);
  FakeRoutine& spark_puff = fake_routine(kFxpDrawSparkPuff);
  // Each puff call passes three words on the stack that the callee removes, so the fakes must pop
  // 12 bytes to keep the caller's stack level.
  smoke_puff.pop_bytes = spark_puff.pop_bytes = 12;
  smoke_puff.stack_words = spark_puff.stack_words = 3;
  guest_w32(kRaceClock, 1000);
  guest_w32(kTyreMarkHead, 2);
  // Records 1, 0, 124, 123 (newest first), and the head 2 which gets none.
  struct Rec {
    uint32_t n;
    int32_t stamp;
    uint32_t front, rear, kind;
    int32_t x;
  };
  // The x values differ by record, so a recorded puff tells which record it came from. The head 2
  // and record 122 have ages of 1 and 10, which would draw if the walk wrongly began at the head
  // or went on past 123.
  const Rec recs[] = {{2, 999, 1, 1, 1, 5}, {1, 1000, 1, 1, 1, 10}, {0, 999, 1, 1, 2, 20}, {124, 953, 1, 1, 1, 30},
                      {123, 952, 1, 1, 1, 40}, {122, 990, 1, 1, 1, 50}};
  for (const Rec& r : recs) {
    const uint32_t a = tyre_mark_record(r.n);
    guest_w32(a + kTmStamp, x86_u32(r.stamp));
    guest_w32(a + kTmFrontFlag, r.front);
    guest_w32(a + kTmRearFlag, r.rear);
    guest_w32(a + kTmKind, r.kind);
    // One 8-byte screen point per wheel: wheel 3 of record 0 lands at (23, 103).
    for (uint32_t w = 0; w < 4; ++w) {
      guest_w32(a + kTmScreenPoints + 8 * w, x86_u32(r.x + static_cast<int32_t>(w)));
      guest_w32(a + kTmScreenPoints + 8 * w + 4, 100 + w);
    }
  }
  cpu.eax = 3;
  cpu.edx = 0x1000;
  call_routine(kCarDrawWheelPuffs);
  // Record 1: stamped now, none; record 0: a spark of size 2 steps; 124: 47 ago, smoke of 3 steps;
  // 123: 48 ago, none.
  ASSERT_EQ(spark_puff.calls.size(), 1u);
  // The size is the step times the record's place in the walk, counting records that draw nothing:
  // record 0 is second, hence 0x2000, and record 124 third, hence 0x3000. Kind 2 selects the
  // spark, kind 1 the smoke.
  EXPECT_EQ(spark_puff.calls[0].stack, (std::vector<uint32_t>{23, 103, 0x2000}));
  ASSERT_EQ(smoke_puff.calls.size(), 1u);
  EXPECT_EQ(smoke_puff.calls[0].stack, (std::vector<uint32_t>{33, 103, 0x3000}));
  // A point behind the viewer gets none, the next older record still its own larger one; a record
  // without the axle's flag gets none.
  smoke_puff.calls.clear();
  spark_puff.calls.clear();
  // Now one tick old, record 1 would draw by its age, so only the marker in wheel 1's x word can
  // hold it back.
  guest_w32(tyre_mark_record(1) + kTmStamp, 999);
  guest_w32(tyre_mark_record(1) + kTmScreenPoints + 8, 0x80000000u);
  // Wheel 1 belongs to the front axle; the rear flag stays set, so this shows that the wheel's own
  // axle is the one tested.
  guest_w32(tyre_mark_record(124) + kTmFrontFlag, 0);
  cpu.eax = 1;
  cpu.edx = 0x1000;
  call_routine(kCarDrawWheelPuffs);
  ASSERT_EQ(spark_puff.calls.size(), 1u);
  EXPECT_EQ(spark_puff.calls[0].stack, (std::vector<uint32_t>{21, 101, 0x2000}));
  EXPECT_TRUE(smoke_puff.calls.empty());
}

// The particle drawing against a reference: the working points, the sort and the sizes.
class ParticleDrawTest : public NodeCarsSceneBase {
 protected:
  void SetUp() override {
    NodeCarsSceneBase::SetUp();
    listed_fake(kVecShiftAddArray, [](GuestCpuState& c) {
      const uint32_t n = arg<0>(c), src = arg<1>(c), shift = arg<2>(c), off = arg<3>(c), dst = arg<4>(c);
      const V3 o = read_v3(off);
      for (uint32_t i = 0; i < n; ++i) {
        const V3 p = read_v3(src + 12 * i);
        // The shift comes before the addition, so low bits are dropped from each coordinate on its
        // own, as the reference does by shifting world and camera separately.
        write_v3(dst + 12 * i, {(p.x >> shift) + o.x, (p.y >> shift) + o.y, (p.z >> shift) + o.z});
      }
    });
    listed_fake(kVecMulMatArray, [](GuestCpuState& c) {
      const uint32_t n = arg<0>(c), src = arg<1>(c), dst = arg<3>(c);
      const M3 m = read_m3(arg<2>(c));
      for (uint32_t i = 0; i < n; ++i) write_v3(dst + 12 * i, mul(read_v3(src + 12 * i), m));
    });
    fake_routine(kViewProjectPointsFine).body = [](GuestCpuState& c) {
      for (uint32_t i = 0; i < c.eax; ++i) {
        const Sp s = project(read_v3(c.edx + 12 * i));
        guest_w32(c.ebx + 8 * i, x86_u32(s.x));
        guest_w32(c.ebx + 8 * i + 4, x86_u32(s.y));
      }
    };
    blend = &contract_fake(kShapeDrawScaledBlendCopyContract);
    guest_w32(kParticleBaseShape, 0x6300000);
    guest_w32(kProjFocalX, 300);
    // The first two words are a screen offset: each expected draw is moved by +7 and -3.
    write_v3(kCarsScratch, {7, -3, 0});
  }
  struct Draw {
    int32_t scale;
    uint32_t shape;
    int32_t x, y;
    bool operator==(const Draw&) const = default;
  };
  FakeRoutine* blend = nullptr;
};

TEST_F(ParticleDrawTest, ParticlesAreSortedAndScaledByDepthAndAge) {
  for (const uint32_t shift : {9u, 10u, 12u}) {
    SCOPED_TRACE(shift);
    blend->calls.clear();
    guest_w8(kDepthShift, static_cast<uint8_t>(shift));
    const V3 camera{0x123456, 0x8000, -0x210000};
    set_camera(camera);
    const M3 m = yaw(0.35);
    write_m3(kCarsMatrix, m);
    std::vector<V3> world(100);
    std::vector<int32_t> life(100), order(100);
    for (int i = 0; i < 100; ++i) {
      // 37 and 100 share no factor, so di takes each value 0..99 once and the depths are scattered
      // over the indices; the 13 below shuffles the starting order the same way.
      const int32_t di = (i * 37) % 100;
      world[i] = {camera.x + (di - 50) * 0x3000, camera.y + i * 0x800, camera.z + (di * 0x9000) - 0x50000};
      // Every fifth particle is free, leaving 80 live ones; the nearness limit must then bring the
      // count below 80.
      life[i] = i % 5 == 4 ? -1 : (i * 977) % 0x10000;
      order[i] = (i * 13) % 100;
      write_v3(kParticlePool + 12 * i, world[i]);
      guest_w32(kParticlePool + kPpLife + 4 * i, x86_u32(life[i]));
      guest_w32(kParticlePool + kPpOrder + 4 * i, x86_u32(order[i]));
    }
    cpu.eax = kParticlePool;
    cpu.edx = kCarsScratch;
    call_routine(kSceneDrawParticles);
    // Reference.
    std::vector<V3> view(100);
    for (int i = 0; i < 100; ++i) {
      view[i] = mul({(world[i].x >> shift) - (camera.x >> shift), (world[i].y >> shift) - (camera.y >> shift),
                     (world[i].z >> shift) - (camera.z >> shift)},
                    m);
      // Clamping precedes the sort, so particles behind the viewer all tie at depth 1.
      view[i].z = std::clamp(view[i].z, 1, 0x7FFF);
    }
    // The sort must be stable, since tied particles keep the order they had in the pool's list
    // before the call.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return view[a].z > view[b].z; });
    for (int i = 0; i < 100; ++i) EXPECT_EQ(guest_rs32(kParticlePool + kPpOrder + 4 * i), order[i]) << i;
    std::vector<Draw> expected;
    for (const int32_t p : order) {
      const int32_t z = view[p].z;
      // The near limit scales with the depth shift: 38 at shift 9, 19 at 10 and 4 at 12.
      if (life[p] < 0 || z <= (0x4CCC >> shift)) continue;
      const int64_t q = (int64_t{300} << (16 - shift) << 16) / z;  // the 16.16 quotient
      // A life of 0 gives t = 256 and f = 12, while 0xFFFF gives t = 0 and f = 268, so the puff is
      // smaller the lower its life value.
      const int32_t t = (0x10000 - life[p]) >> 8, f = (0x10CCC - t * t) >> 8;
      // At shift 9, depth 100 and f = 268, q >> 9 is 49152, the product 13172736 has a clear low
      // byte already, and the scale is 2469888.
      const int32_t scale = static_cast<int32_t>(((int64_t{f} * (q >> 9)) & ~int64_t{0xFF}) * 3 >> 4);
      const Sp s = project(view[p]);
      expected.push_back({scale, 0x6300000, s.x + 7, s.y - 3});
    }
    std::vector<Draw> got;
    for (const FakeCall& k : blend->calls)
      got.push_back({x86_i32(k.stack[0]), k.stack[1], x86_i32(k.stack[2]), x86_i32(k.stack[3])});
    // Compares the sequence as well as the values, so drawing in any order but far to near fails.
    EXPECT_EQ(got, expected);
    EXPECT_GT(expected.size(), 30u);
    EXPECT_LT(expected.size(), 80u) << "some particles are too near or free";
  }
}

TEST_F(ParticleDrawTest, FreeParticlesAreSortedButNotDrawn) {
  guest_w8(kDepthShift, 9);
  set_camera({});
  for (uint32_t i = 0; i < 100; ++i) {
    // Depth rises with the index, 128 apart after the shift, so there are no ties and the sorted
    // list must be the exact reverse of the starting one.
    write_v3(kParticlePool + 12 * i, {0, 0, static_cast<int32_t>(i) << 16});
    guest_w32(kParticlePool + kPpLife + 4 * i, x86_u32(-0x10000));
    guest_w32(kParticlePool + kPpOrder + 4 * i, i);
  }
  cpu.eax = kParticlePool;
  cpu.edx = kCarsScratch;
  call_routine(kSceneDrawParticles);
  EXPECT_TRUE(blend->calls.empty());
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(guest_r32(kParticlePool + kPpOrder + 4 * i), 99 - i);
}

}  // namespace
