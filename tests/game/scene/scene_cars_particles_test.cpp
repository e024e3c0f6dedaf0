// Smoke and spark particles against a reference pool written from the rules (emission over driven
// steps with the ring's wrap, ages, rises and spirals), the puff routines, and the art and blend
// table over the real memory manager: loading and freeing leave its block count as before.
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/sys/sys_mem_neighbours.h"
#include "tests/game/scene/scene_cars_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/gfx_sprite_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace {
using namespace cars_test;

// Checks the particle routines by running them and a plain C++ model side by side from the same
// state. The pool tests change the model, copy it to guest memory with put, run a step on both
// sides and compare the whole pool, random state included, so an extra or missing random draw also
// shows. The art tests build on that setup, adding a working heap and a faked shape loader, and
// follow the art and the blend table from loading to freeing. The sine and cosine helpers take
// 65536 units to a turn and answer in 16.16.
int32_t particle_sin16(uint32_t a) { return static_cast<int32_t>(std::lround(std::sin(2 * std::numbers::pi * (a & 0xFFFF) / 65536.0) * 65536)); }
int32_t particle_cos16(uint32_t a) { return static_cast<int32_t>(std::lround(std::cos(2 * std::numbers::pi * (a & 0xFFFF) / 65536.0) * 65536)); }

// The reference pool.
struct RefPool {
  // Parallel arrays of 100 slots. A negative life marks a slot that is not alive, ring is the slot
  // the next particle takes, and order is carried along untouched by emission and update.
  std::array<V3, 100> pos{};
  std::array<int32_t, 100> life{}, order{}, drift{};
  int32_t ring = 0, acc = 0, threshold = 0;
  uint32_t random = 0;

  // The product wraps at 32 bits. The new state is also the value drawn, so the number and order
  // of calls decide all later values.
  uint32_t step() { return random = random * 0x10004005u + 0x11u; }
  // The shift leaves 17 bits, so the result runs from 0x8000 (s = 0) down to -0x8000 (s all ones),
  // in steps of 128.
  static int32_t offset(uint32_t s) { return ((0x10000 - static_cast<int32_t>(s >> 15)) >> 1) & ~0x7F; }
  void emit(V3 body, int32_t amount) {
    acc += amount;
    // The comparison is strict: an accumulator equal to the threshold emits nothing. What remains
    // after the loop carries over to the next call.
    while (acc > threshold) {
      const int32_t i = ring;
      // Each particle takes five draws in a fixed order: drift, x, y, z and the next threshold.
      // Swapping two of them would change the particle and leave the final random state the same.
      drift[i] = static_cast<int32_t>((step() >> 16) & ~0x7Fu);
      // The pool holds z with the opposite sign to the body's.
      V3 p{body.x, body.y, -body.z};
      p.x += offset(step());
      p.y += offset(step());
      p.z += offset(step());
      pos[i] = p;
      life[i] = 0;
      ring = ring == 99 ? 0 : ring + 1;
      // The old threshold is paid before a new one is drawn. The new one runs from 0 to 0xCC65
      // (511 * 0x6666 >> 8), and 0 makes the next particle free.
      acc -= threshold;
      threshold = static_cast<int32_t>(((step() >> 23) * 0x6666u) >> 8);
    }
  }
  int update(int32_t d) {
    const int32_t g = d >> 8, f = d >> 9;
    int alive = 0;
    for (int i = 0; i < 100; ++i) {
      // Dead slots are passed over without ageing, so both -1 and -0x10000 stay as they are.
      if (life[i] < 0) continue;
      const int32_t l = life[i] + 15 * g;
      life[i] = l;
      // A particle that reaches the end of its life is marked dead before it moves, so its last
      // position stays, and it does not count as alive in this update.
      if (l >= 0x10000) {
        life[i] = -0x10000;
        continue;
      }
      alive = 1;
      if (l <= 0x3FFF) {
        // The rise grows with the square of the age. At l = 0x2000 and g = 8, m is 0x80 and its
        // scaled square 0x40, so y gains (8 * 64 >> 8) * 384 = 768, a quarter of the full 3072.
        const int32_t m = (4 * l) >> 8;
        pos[i].y += ((g * ((m * m) >> 8)) >> 8) * 384;
      } else {
        pos[i].y += 384 * g;
        pos[i].x += g * (drift[i] >> 8);
        // The angle is twice the age, so from 0x4000 to the end of life the particle goes through
        // one and a half turns, starting at the half turn.
        pos[i].x += (particle_sin16(static_cast<uint32_t>(2 * l)) >> 8) * f;
        pos[i].z += (particle_cos16(static_cast<uint32_t>(2 * l)) >> 8) * f;
      }
    }
    return alive;
  }
};

// Keeps a model pool and the guest's pool in step. Tests that set fields of ref directly must call
// put before the next routine runs, or the two sides start from different states.
class ParticlePoolTest : public NodeCarsSceneBase {
 protected:
  void SetUp() override {
    NodeCarsSceneBase::SetUp();
    listed_fake(kFxSin, fx_sin_answer);
    listed_fake(kFxCos, fx_cos_answer);
    listed_fake(kMemFillWords, mem_fill_words_answer);
    car = cars_car(1);
    // The emitter reaches the position through this pointer, here aimed at the body inside the
    // same car record.
    guest_w32(car + car::kBodyPointer, car + car::kBody);
    for (int i = 0; i < 100; ++i) {
      ref.pos[i] = {i * 1000, -i * 77, i * 5};
      // Every fourth slot is alive, with ages on both sides of 0x4000, so the first update already
      // takes both kinds of rise.
      ref.life[i] = i % 4 == 0 ? 0x3000 + i * 300 : -1;
      // Reversed, so a routine that resets the order to 0, 1, 2 by mistake is noticed.
      ref.order[i] = 99 - i;
      ref.drift[i] = i * 128;
    }
    // Three slots before the end, so the fourth particle already wraps.
    ref.ring = 97;
    ref.random = 0x2468ACE1u;
    put();
  }
  void put() {
    for (uint32_t i = 0; i < 100; ++i) {
      write_v3(kParticlePool + 12 * i, ref.pos[i]);
      guest_w32(kParticlePool + kPpLife + 4 * i, x86_u32(ref.life[i]));
      guest_w32(kParticlePool + kPpOrder + 4 * i, x86_u32(ref.order[i]));
      guest_w32(kParticlePool + kPpDrift + 4 * i, x86_u32(ref.drift[i]));
    }
    guest_w32(kParticlePool + kPpRingIndex, x86_u32(ref.ring));
    guest_w32(kParticlePool + kPpAccumulator, x86_u32(ref.acc));
    guest_w32(kParticlePool + kPpThreshold, x86_u32(ref.threshold));
    guest_w32(kParticleRandom, ref.random);
  }
  void expect_pool(const std::string& what) {
    for (uint32_t i = 0; i < 100; ++i) {
      EXPECT_EQ(read_v3(kParticlePool + 12 * i), ref.pos[i]) << what << " particle " << i;
      EXPECT_EQ(guest_rs32(kParticlePool + kPpLife + 4 * i), ref.life[i]) << what << " particle " << i;
      EXPECT_EQ(guest_rs32(kParticlePool + kPpOrder + 4 * i), ref.order[i]) << what << " particle " << i;
      EXPECT_EQ(guest_rs32(kParticlePool + kPpDrift + 4 * i), ref.drift[i]) << what << " particle " << i;
    }
    EXPECT_EQ(guest_rs32(kParticlePool + kPpRingIndex), ref.ring) << what;
    EXPECT_EQ(guest_rs32(kParticlePool + kPpAccumulator), ref.acc) << what;
    EXPECT_EQ(guest_rs32(kParticlePool + kPpThreshold), ref.threshold) << what;
    EXPECT_EQ(guest_r32(kParticleRandom), ref.random) << what;
  }
  void emit(V3 body, int32_t amount) {
    // The position is read from 36 bytes into the body, so it has to be in place before the call.
    write_v3(car + car::kBody + 36, body);
    cpu.eax = kParticlePool;
    cpu.edx = car;
    cpu.ebx = x86_u32(amount);
    cpu.esi = 0x77;
    call_routine(kFxpEmit);
    EXPECT_EQ(cpu.esi, 0x77u);
    EXPECT_EQ(cpu.ebx, x86_u32(amount));
    // The model runs after the routine with the same input; leaving this out would put all later
    // comparisons one step behind.
    ref.emit(body, amount);
  }
  int update(int32_t d) {
    cpu.eax = kParticlePool;
    cpu.edx = x86_u32(d);
    const uint32_t got = call_routine(kFxpUpdate);
    EXPECT_EQ(got, static_cast<uint32_t>(ref.update(d))) << "alive after the update";
    return static_cast<int>(got);
  }

  RefPool ref;
  uint32_t car = 0;
};

TEST_F(ParticlePoolTest, EmissionAndUpdatesOverDrivenSteps) {
  // A crash: the body moves and the emission comes and goes; the ring wraps several times.
  struct Step {
    int32_t amount, d;
  };
  // A threshold is at most 0xCC65, so 0x500000 alone emits at least 100 particles, a full lap of
  // the ring. The -5 lowers the accumulator without emitting, and 0x7FFF is the longest time step,
  // adding 15 * 127 to each age.
  const Step steps[] = {{0, 0x888},      {1, 0x888},      {0x40000, 0x888}, {0x90000, 0x888}, {0x100000, 0x1110},
                        {0x20, 0x888},   {0x200000, 0x888}, {0x300000, 0x2000}, {0, 0x888},   {0x123456, 0x888},
                        {-5, 0x888},     {0x500000, 0x400}, {0x600000, 0x888}, {0, 0x7FFF},   {0x10000, 0x888}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const int32_t k = static_cast<int32_t>(i);
    emit({0x50000 + k * 0x3000, 0x8000 - k * 0x100, -0x120000 + k * 0x7000}, steps[i].amount);
    expect_pool("after the emission of step " + std::to_string(i));
    update(steps[i].d);
    expect_pool("after the update of step " + std::to_string(i));
    // Each step builds on the one before, so after a first difference the later ones would only
    // repeat it.
    if (HasFailure()) return;
  }
}

TEST_F(ParticlePoolTest, EmissionAtOrBelowTheThresholdOnlyRaisesTheAccumulator) {
  ref.threshold = 5000;
  ref.acc = 1000;
  put();
  // 1000 + 4000 equals the threshold of 5000, which is not yet enough; the single unit added below
  // tips it over.
  emit({1, 2, 3}, 4000);
  EXPECT_EQ(guest_r32(kParticlePool + kPpAccumulator), 5000u);
  EXPECT_EQ(guest_rs32(kParticlePool + kPpRingIndex), 97) << "nothing emitted";
  expect_pool("at the threshold");
  emit({1, 2, 3}, 1);
  EXPECT_EQ(guest_rs32(kParticlePool + kPpRingIndex), 98);
  expect_pool("one above");
}

TEST_F(ParticlePoolTest, TheRingOverwritesTheOldestSlot) {
  ref.ring = 99;
  // Slot 0 is alive, so the wrap has to take a slot that is still in use.
  ref.life[0] = 0x100;
  put();
  // The threshold starts at 0: the first particle takes slot 99, the next wraps to slot 0.
  emit({0x10000, 0, 0}, 1);
  EXPECT_EQ(guest_rs32(kParticlePool + kPpRingIndex), 0);
  // One above the threshold, so an amount of 0 emits a particle and leaves 1 in the accumulator.
  ref.acc = 0x7FFFFFF;
  ref.threshold = 0x7FFFFFE;
  put();
  emit({0x20000, 0, 0}, 0);
  EXPECT_EQ(guest_rs32(kParticlePool + kPpLife), 0) << "slot 0 taken whatever its age";
  EXPECT_EQ(guest_rs32(kParticlePool + kPpRingIndex), 1);
  expect_pool("after the wrap");
}

TEST_F(ParticlePoolTest, AgesAtTheEndOfLife) {
  struct Case {
    int32_t life, d;
    int32_t expected_life;
    uint32_t alive;
  };
  // One step adds 15 x (d >> 8).
  const Case cases[] = {{0x10000 - 15 * 8, 0x800, -0x10000, 0}, {0xFFFF - 15 * 8, 0x800, 0xFFFF, 1},
                        {0x3FFF - 15, 0x100, 0x3FFF, 1},       {0x4000 - 15, 0x100, 0x4000, 1},
                        {-1, 0x800, -1, 0},                    {-0x10000, 0x800, -0x10000, 0}};
  for (const Case& k : cases) {
    // With the other slots dead, the returned alive flag speaks for slot 42 alone.
    for (auto& l : ref.life) l = -1;
    ref.life[42] = k.life;
    put();
    EXPECT_EQ(static_cast<uint32_t>(update(k.d)), k.alive) << k.life;
    EXPECT_EQ(guest_rs32(kParticlePool + kPpLife + 4 * 42), k.expected_life) << k.life;
    // The positions tell the two rises apart at their border: with d = 0x100, a particle reaching
    // 0x3FFF gains 254 >> 8 = 0 in y, while one reaching 0x4000 gains the full 384.
    expect_pool("life " + std::to_string(k.life));
  }
}

TEST_F(ParticlePoolTest, ClearingKeepsTheRingIndexAndThePositions) {
  ref.acc = 77;
  ref.threshold = 99;
  put();
  cpu.eax = kParticlePool;
  call_routine(kFxpClearPool);
  // Order, drift and the random state are left out here because the clear must not touch them
  // either; the comparison covers them all.
  for (auto& l : ref.life) l = -1;
  ref.acc = ref.threshold = 0;
  expect_pool("after the clear");
  emit({0, 0, 0}, 1);
  // The cleared threshold of 0 lets an amount of 1 emit at once, into slot 97, where the ring
  // stood before the clear.
  EXPECT_EQ(guest_rs32(kParticlePool + kPpLife + 4 * 97), 0) << "the next particle goes after the last one used";
}

// The puff routines: the frame picked by the random number, the scale by screen and the cap.
TEST_F(ParticlePoolTest, PuffsPickTheirFramesAndScales) {
  FakeRoutine& rnd = rand_below_draw_fake(0);
  FakeRoutine& blend = contract_fake(kShapeDrawScaledBlendCopyContract);
  FakeRoutine& keyed = contract_fake(kShapeDrawScaledKeyedCopyContract);
  for (uint32_t k = 0; k < 4; ++k) {
    guest_w32(kParticleSmokeFrames + 4 * k, 0x6000000 + 0x100 * k);
    guest_w32(kParticleSparkFrames + 4 * k, 0x6001000 + 0x100 * k);
  }
  struct Case {
    bool high;
    uint32_t random;
    int32_t size;
    int32_t smoke_scale, spark_scale;
  };
  // At low resolution the size is halved, towards zero, so -3 gives -1 and not -2. Sparks are
  // capped at 0x10000 after the halving: 0x30000 becomes 0x18000 and then 0x10000; capping first
  // would give 0x8000. Smoke has no such cap.
  const Case cases[] = {{false, 0, 0x30000, 0x18000, 0x10000}, {true, 1, 0x30000, 0x30000, 0x10000},
                        {false, 1, 0xC000, 0x6000, 0x6000},     {true, 2, 0x8000, 0x8000, 0x8000},
                        {false, 0, -3, -1, -1}};
  for (const Case& k : cases) {
    guest_w32(kRaceHighResolution, k.high);
    rnd.calls.clear();
    blend.calls.clear();
    keyed.calls.clear();
    rnd.eax = k.random % 2;
    call_popping(kFxpDrawSmokePuff, {11, 22, x86_u32(k.size)});
    rnd.eax = k.random;
    call_popping(kFxpDrawSparkPuff, {33, 44, x86_u32(k.size)});
    ASSERT_EQ(rnd.calls.size(), 2u);
    EXPECT_EQ(rnd.calls[0].regs.eax, 2u);
    EXPECT_EQ(rnd.calls[1].regs.eax, 3u);
    ASSERT_EQ(blend.calls.size(), 1u);
    // Smoke draws below 2 and doubles the answer, so it uses frames 0 and 2. Sparks draw below 3
    // and use the answer as it is.
    EXPECT_EQ(blend.calls[0].stack, (std::vector<uint32_t>{x86_u32(k.smoke_scale), 0x6000000 + 0x200 * (k.random % 2), 11, 22}));
    ASSERT_EQ(keyed.calls.size(), 1u);
    EXPECT_EQ(keyed.calls[0].stack, (std::vector<uint32_t>{x86_u32(k.spark_scale), 0x6001000 + 0x100 * k.random, 33, 44}));
  }
  // A frame the art lacks is left out.
  guest_w32(kParticleSmokeFrames, 0);
  rnd.eax = 0;
  blend.calls.clear();
  call_popping(kFxpDrawSmokePuff, {1, 2, 0x10000});
  EXPECT_TRUE(blend.calls.empty());
}

// The art, the blend table and the teardown over the real memory manager.
constexpr uint32_t kParticlePoolRecords = 0x2000000, kParticleHeapStart = 0x2100000, kParticleHeapBytes = 0x200000;
// Any nonzero handle will do; it has to be the same in the create answer and in the manager's
// mutex word.
constexpr uint32_t kParticleMutex = 0x1234;
constexpr uint32_t kParticleArtImage = 0x6200000;  // the stand-in archive's contents

// Adds a heap run by the game's own memory manager, so tests can count its blocks. The shape
// loader is faked but takes its block from that heap, which makes the art a real allocation that
// the free routine has to give back.
class ParticleArtTest : public ParticlePoolTest {
 protected:
  void SetUp() override {
    ParticlePoolTest::SetUp();
    install_routines(sys_mem_routines, sys_mem_routine_count);
    dispatch_table_set(kRtStrncpy, rt_strncpy);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    contract_fake_eax(kThreadCreateMutexContract, kParticleMutex);
    contract_fake_eax(kThreadLockMutexContract, 1);
    contract_fake_eax(kThreadUnlockMutexContract, 1);
    contract_fake_eax(kSysMemoryReportContract, 0x6000000);
    contract_fake_eax(kSysReturnZeroContract, 0);
    guest_string_write(kMemHeapName, "main");
    guest_string_write(kMemHeadNameFormat, "H:%s");
    guest_string_write(kMemTailNameFormat, "T:%s");
    guest_string_write(kMemGapName, "gap");
    guest_string_write(kMemDefaultName, "noname");
    guest_w32(kMemLowWater, 0x7FFFFFFF);
    guest_w32(kMemArenaBase, kParticlePoolRecords);
    guest_w32(kMemArenaEnd, kParticleHeapStart + kParticleHeapBytes);
    guest_w32(kMemHeapMutex, kParticleMutex);
    guest_w32(kMemHeapMutexPtr, kMemHeapMutex);
    // Throwing ends the routine at the fatal call, so it cannot run on past an error it expects
    // never to return from.
    fatal_ = &contract_fake(kDiagFatalContract, [](GuestCpuState&) { throw FatalStop{"memory manager fatal error"}; });
    // The record pool comes first, because the heap created next describes its blocks with records
    // from it.
    call_routine(kMemInitRecordPool, {kParticlePoolRecords, 64});
    call_routine(kHeapCreate, {kMemHeapName, 0, kParticleHeapStart, kParticleHeapStart + kParticleHeapBytes, 16, 16, 0, 0});

    // The game's data: folder, names, the shape names.
    guest_string_write(kParticleArtFolder, "gamedata\\art\\");
    guest_string_write(kParticleArtFileName, "smoke.fsh");
    guest_string_write(kParticleBaseShapeName, "base");
    guest_string_write(kParticlePaletteShapeName, "pal!");
    guest_string_write(kParticleBlendBlockName, "bld");
    const char* smoke[] = {"sm0", "sm1", "sm2", "sm3"};
    const char* spark[] = {"sp0", "sp1", "sp2", "sp3"};
    for (uint32_t k = 0; k < 4; ++k) {
      // Names lie 8 bytes apart, room for three or four letters and the closing zero, and are
      // reached through the pointer tables filled below.
      guest_string_write(0x4B1100 + 8 * k, smoke[k]);
      guest_string_write(0x4B1140 + 8 * k, spark[k]);
      guest_w32(kParticleSmokeNames + 4 * k, 0x4B1100 + 8 * k);
      guest_w32(kParticleSparkNames + 4 * k, 0x4B1140 + 8 * k);
    }
    // The shape-file loader puts the file into a block of the manager; the finders answer offsets
    // into it by name (sm3 and sp3 missing).
    load_ = &contract_fake(kShapeLoadContract, [this](GuestCpuState& c) {
      loaded_name_ = guest_text(arg<0>(c), 200);
      c.eax = call_args(c, kMemAlloc, kShapeLoad, {arg<0>(c), 4096, 0});
    });
    // A shape's offset is 64 times its place in the list counted from 1: base at 64, pal! at 128,
    // sm0 at 192, sp0 at 384. An unknown name answers 0.
    auto find = [this](GuestCpuState& c) {
      const std::string n = guest_text(arg<1>(c), 8);
      const std::vector<std::string> names = {"base", "pal!", "sm0", "sm1", "sm2", "sp0", "sp1", "sp2"};
      c.eax = 0;
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == n) c.eax = arg<0>(c) + 64 * static_cast<uint32_t>(i + 1);
    };
    contract_fake(kShapeFindContract, find);
    contract_fake(kShapeFindOrNullContract, find);
    filter_ = &contract_fake(kFeColourFilterApplyContract);
    remap_ = &contract_fake(kFeRemapListAddContract, fe_remap_list_add_answer);
  }

  static std::string guest_text(uint32_t a, uint32_t n) {
    std::vector<char> b(n + 1);
    guest_string_read(a, b.data(), n + 1);
    return b.data();
  }
  // The manager's records of heap 0, head to tail.
  static uint32_t block_count() {
    uint32_t n = 0;
    // The bound stops the walk if damaged links form a loop, so the test fails on the count and
    // does not hang.
    for (uint32_t r = guest_r32(kHeapTable + kHeapHead); r != 0 && n < 10000; r = guest_r32(r + kBlockNext)) ++n;
    return n;
  }

  FakeRoutine* load_ = nullptr;
  FakeRoutine* filter_ = nullptr;
  FakeRoutine* remap_ = nullptr;
  FakeRoutine* fatal_ = nullptr;
  std::string loaded_name_;
};

TEST_F(ParticleArtTest, LoadingFindsTheFramesAndEmptiesThePool) {
  cpu.eax = kParticlePool;
  call_routine(kFxpLoadArt);
  EXPECT_EQ(loaded_name_, "gamedata\\art\\smoke.fsh");
  const uint32_t art = guest_r32(kParticleArt);
  ASSERT_NE(art, 0u);
  EXPECT_EQ(guest_r32(kParticleBaseShape), art + 64);
  // The palette's colours start 16 bytes into its shape, hence 128 + 16 = 144 in the calls checked
  // below.
  EXPECT_EQ(guest_r32(kParticlePalette), art + 128 + 16);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(guest_r32(kParticleSmokeFrames + 4 * k), k < 3 ? art + 64 * (3 + k) : 0u) << k;
    EXPECT_EQ(guest_r32(kParticleSparkFrames + 4 * k), k < 3 ? art + 64 * (6 + k) : 0u) << k;
  }
  ASSERT_EQ(filter_->calls.size(), 1u);
  EXPECT_EQ(filter_->calls[0].regs.eax, 0u);
  EXPECT_EQ(filter_->calls[0].regs.edx, 256u);
  EXPECT_EQ(filter_->calls[0].regs.ebx, art + 144);
  EXPECT_EQ(filter_->calls[0].regs.ecx, 250u);
  ASSERT_EQ(remap_->calls.size(), 1u);
  EXPECT_EQ(remap_->calls[0].regs.eax, art);
  EXPECT_EQ(remap_->calls[0].regs.edx, art + 144);
  EXPECT_EQ(remap_->calls[0].regs.ebx, 0u);
  // Loading also puts the order back to 0 to 99. The ring index, the positions and the drift keep
  // the values set up before, which the comparison confirms.
  for (int i = 0; i < 100; ++i) {
    ref.order[i] = i;
    ref.life[i] = -1;
  }
  ref.acc = ref.threshold = 0;
  expect_pool("after loading");
  // A second load keeps the art that is there.
  call_routine(kFxpLoadArt);
  EXPECT_EQ(load_->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kParticleArt), art);
}

TEST_F(ParticleArtTest, AnArtWithoutItsPaletteIsRefused) {
  // The finder does not know this name, so the palette lookup answers 0.
  guest_string_write(kParticlePaletteShapeName, "none");
  cpu.eax = kParticlePool;
  const std::string message = fatal_message_of([&] { call_routine(kFxpLoadArt); });
  EXPECT_NE(message.find("smoke.fsh"), std::string::npos) << message;
  // The refusal has to come before the colour filter, which would otherwise be handed an address
  // worked out from a null shape.
  EXPECT_TRUE(filter_->calls.empty());
}

TEST_F(ParticleArtTest, TheBlendTableAddsThreeQuartersOfTheSource) {
  // A palette of 6-bit entries; the pixel of a colour is the index of the nearest palette colour.
  std::array<std::array<uint8_t, 3>, 256> pal{};
  // The three channels run at different rates, so mixing up red, green and blue changes the
  // result.
  for (uint32_t i = 0; i < 256; ++i) pal[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>((i * 7) % 64), static_cast<uint8_t>((i / 4) % 64)};
  contract_fake(kPalGetEntries6bitContract, [&pal](GuestCpuState& c) {
    EXPECT_EQ(arg<0>(c), 0u);
    EXPECT_EQ(arg<1>(c), 256u);
    for (uint32_t i = 0; i < 256; ++i)
      for (uint32_t k = 0; k < 3; ++k) guest_w8(arg<2>(c) + 3 * i + k, pal[i][k]);
  });
  // The pixel for 0x00RRGGBB, its stack argument: a hash the test can recompute, standing for the
  // palette context's pixel (beyond the contract's direct-colour cases).
  listed_fake(kGfxRgbToPixel, [](GuestCpuState& c) { c.eax = (arg<0>(c) * 2654435761u) >> 24; });
  FakeRoutine& span = contract_fake(kBmpSpanSetBlendTableContract, bmp_span_set_blend_table_answer);
  const uint32_t before = block_count();
  call_routine(kFxpBuildBlendTable);
  const uint32_t table = guest_r32(kParticleBlendTable);
  ASSERT_NE(table, 0u);
  EXPECT_EQ(block_count(), before + 1);
  // Widens 0 to 63 to 0 to 255, rounding down: 63 gives 255 and 32 gives 129.
  auto eight = [](uint8_t v) { return static_cast<uint32_t>(v) * 255 / 63; };
  for (uint32_t i = 0; i < 256; ++i) {
    // The colours are stored blue first, the reverse of the palette's order. The fourth byte is
    // 0x80 except for entry 255, where it is 0.
    EXPECT_EQ(guest_r8(kParticleColours + 4 * i), eight(pal[i][2])) << i;
    EXPECT_EQ(guest_r8(kParticleColours + 4 * i + 1), eight(pal[i][1])) << i;
    EXPECT_EQ(guest_r8(kParticleColours + 4 * i + 2), eight(pal[i][0])) << i;
    EXPECT_EQ(guest_r8(kParticleColours + 4 * i + 3), i == 255 ? 0 : 0x80) << i;
    // One row of 256 bytes for each source colour, indexed by the colour already on the screen.
    EXPECT_EQ(guest_r32(kParticleBlendRows + 4 * i), table + 256 * i);
  }
  int wrong = 0;
  for (uint32_t s = 0; s < 256; ++s)
    for (uint32_t d = 0; d < 256; ++d) {
      uint32_t rgb = 0;
      for (int k = 0; k < 3; ++k) {  // red, green, blue of the 6-bit entries
        const uint32_t sv = eight(pal[s][k]), dv = eight(pal[d][k]);
        // The quarter is rounded down before it is taken off: a source of 129 adds 129 - 32 = 97,
        // where 129 * 3 / 4 would give 96. Sums stop at 255, so 192 from a full source over 100
        // does not spill into the next channel.
        rgb = rgb << 8 | std::min<uint32_t>(dv + sv - sv / 4, 255);
      }
      // Mismatches are counted, so a broken table gives one failure and not up to 65536.
      wrong += guest_r8(table + 256 * s + d) != ((rgb * 2654435761u) >> 24);
    }
  EXPECT_EQ(wrong, 0);
  ASSERT_EQ(span.calls.size(), 1u);
  // The span routine receives the array of row pointers, not the table itself.
  EXPECT_EQ(span.calls[0].stack[0], kParticleBlendRows);
  // Built again (the remapping ran twice): the old table does not stay behind.
  call_routine(kFxpBuildBlendTable);
  EXPECT_EQ(block_count(), before + 1);
}

TEST_F(ParticleArtTest, LoadingBuildingAndFreeingLeaveTheBlockCountAsBefore) {
  contract_fake(kPalGetEntries6bitContract, pal_get_entries_6bit_answer);
  contract_fake_eax(kGfxRgbToPixelContract, 0);  // a palette context whose every colour is entry 0
  contract_fake(kBmpSpanSetBlendTableContract, bmp_span_set_blend_table_answer);
  const uint32_t before = block_count();
  // Repeating the round shows a block left behind by one load, and also a stale pointer that would
  // make the next load skip its work.
  for (int race = 0; race < 3; ++race) {
    cpu.eax = kParticlePool;
    call_routine(kFxpLoadArt);
    call_routine(kFxpBuildBlendTable);
    EXPECT_EQ(block_count(), before + 2) << "the art and the table";
    call_routine(kFxpFreeArt);
    EXPECT_EQ(block_count(), before) << "race " << race;
    // Both pointers must be cleared: a load keeps art whose pointer is set, and a second free
    // would hand the same blocks to the manager again.
    EXPECT_EQ(guest_r32(kParticleArt), 0u);
    EXPECT_EQ(guest_r32(kParticleBlendTable), 0u);
  }
  // Freeing with nothing loaded: no null block reaches the manager.
  call_routine(kFxpFreeArt);
  EXPECT_EQ(block_count(), before);
  EXPECT_TRUE(fatal_->calls.empty());
  // The table alone (the art never loaded) is freed all the same.
  call_routine(kFxpBuildBlendTable);
  call_routine(kFxpFreeArt);
  EXPECT_EQ(block_count(), before);
}

}  // namespace
