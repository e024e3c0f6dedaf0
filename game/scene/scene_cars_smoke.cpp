// Tyre smoke and particle drawing: puffs behind the viewed car's sliding axles at the wheels'
// points of the newest tyre-mark records, and the particle pool drawn far to near as translucent
// sprites scaled by depth.
#include "game/scene/scene_cars_internal.h"

namespace {

// The step of the puff sizes of one axle from its skid amount.
int32_t smoke_axle_step(GuestCpuState& c, int32_t skid, int32_t u) {
  c.eax = 4;
  call(c, kRandBelow, kCarDrawTyreSmoke);
  // The random factor is 2 to 5, so a skid of 0x100000 gives 8 to 20. The floor of 1 also catches
  // small and negative skids, and the ceiling of 384 bounds the puffs of a violent slide.
  int32_t e = cars_div(cars_mul(x86_i32(c.eax) + 2, skid), 0x40000, kCarDrawTyreSmoke);
  if (e < 1) e = 1;
  if (e > 384) e = 384;
  return cars_mul(e, u / 256);
}

void smoke_wheel(GuestCpuState& c, uint32_t wheel, int32_t step) {
  c.eax = wheel;
  c.edx = x86_u32(step);
  call(c, kCarDrawWheelPuffs, kCarDrawTyreSmoke);
}

}  // namespace

void car_draw_tyre_smoke(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car = c.eax;
  const uint32_t pass = c.edx;
  const int32_t front = cars_rs32(car + car::kFrontSkid), rear = cars_rs32(car + car::kRearSkid);
  if ((guest_r8(car + car::kFrontSliding) == 0 && guest_r8(car + car::kRearSliding) == 0) || (front == 0 && rear == 0)) {
    ret(c);
    return;
  }
  c.eax = car;
  call(c, kCarViewAngle, kCarDrawTyreSmoke);
  const int32_t a = x86_i32(c.eax);
  if (guest_r32(car + car::kLowDetail) == 1) {
    ret(c);
    return;
  }
  // The first pass and replays use full size, other passes half. At a depth of 100 the quotient is
  // 2304, so u / 256 comes to 2304 or 1152.
  const int32_t k = (pass == 0 || guest_r32(kReplayWord) != 0) ? 0x10000 : 0x8000;
  const int32_t z = cars_rs32(car + car::kViewPosition + 8);
  const int32_t u = cars_mul(cars_div(230400, z, kCarDrawTyreSmoke), k >> 8);
  // In 16.16 these bounds lie just inside 12 and 116 on either side of zero. Outside both ranges
  // pass 0 draws no wheel, while later passes ignore the angle and draw both.
  const bool near_side = a >= 0xC0001 && a <= 0x73FFFF, far_side = a >= -0x73FFFF && a <= -0xC0001;
  const int32_t skids[2] = {front, rear};
  for (uint32_t axle = 0; axle < 2; ++axle) {
    if (skids[axle] == 0) continue;
    const int32_t v = smoke_axle_step(c, skids[axle], u);
    // Wheels 0 and 1 are the front axle, 2 and 3 the rear, the numbering by which
    // car_draw_wheel_puffs picks the axle flag.
    if (pass != 0 || near_side) smoke_wheel(c, 2 * axle, v);
    if (pass != 0 || far_side) smoke_wheel(c, 2 * axle + 1, v);
  }
  ret(c);
}

void car_draw_wheel_puffs(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t wheel = c.eax & 3;
  const int32_t step = x86_i32(c.edx);
  uint32_t n = guest_r32(kTyreMarkHead);
  // The record before the head is the newest; a head of 0 wraps to the last record.
  n = n == 0 ? kTyreMarkRecords - 1 : n - 1;
  int32_t size = step;
  const int32_t clock = cars_rs32(kRaceClock);
  for (int i = 0; i < 4; ++i) {
    guest_loop_tick();
    const uint32_t rec = tyre_mark_record(n < kTyreMarkRecords ? n : 0);
    const int32_t age = cars_sub(clock, cars_rs32(rec + kTmStamp));
    const uint32_t x = guest_r32(rec + kTmScreenPoints + 8 * wheel), y = guest_r32(rec + kTmScreenPoints + 8 * wheel + 4);
    // A puff needs a mark from this axle, between 1 and 47 clock ticks old, whose point is not
    // behind the camera.
    if (guest_r32(rec + (wheel < 2 ? kTmFrontFlag : kTmRearFlag)) != 0 && age >= 1 && age <= 47 && x != kScreenPointBehind) {
      const uint32_t puff = guest_r32(rec + kTmKind) == 1 ? kFxpDrawSmokePuff : kFxpDrawSparkPuff;
      call_stdcall(c, puff, kCarDrawWheelPuffs, {x, y, x86_u32(size)});
    }
    n = n == 0 ? kTyreMarkRecords - 1 : n - 1;
    // Size grows even past a skipped record, so the four records get 1, 2, 3 and 4 times the step,
    // the oldest the largest.
    size = cars_add(size, step);
  }
  ret(c);
}

void scene_draw_particles(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t pool = c.eax, offset = c.edx;
  const uint32_t s = guest_r8(kDepthShift) & 31;
  // Byte offsets into the frame for 100 slots: two arrays of 12-byte points, one of 8-byte screen
  // points, then the negated camera position.
  constexpr uint32_t kShifted = 0, kView = 1200, kScreen = 2400, kOffset = 3200;
  GuestFrame frame(c, 3212);
  const uint32_t cam = cars_camera_position();
  for (uint32_t k = 0; k < 3; ++k)
    cars_ws32(frame.at(kOffset) + 4 * k, cars_sub(0, cars_sar(cars_rs32(cam + 4 * k), s)));
  call_args(c, kVecShiftAddArray, kSceneDrawParticles, {kParticleSlots, pool + kPpPositions, s, frame.at(kOffset), frame.at(kShifted)});
  call_args(c, kVecMulMatArray, kSceneDrawParticles, {kParticleSlots, frame.at(kShifted), cars_view_matrix(), frame.at(kView)});
  auto depth_of = [&](uint32_t p) { return cars_rs32(frame.at(kView) + 12 * p + 8); };
  for (uint32_t i = 0; i < kParticleSlots; ++i) {
    const uint32_t z = frame.at(kView) + 12 * i + 8;
    const int32_t v = cars_rs32(z);
    // Keeps depth positive for the divisions below and within 15 bits. It must come before both
    // the sort and the projection, which read these same points.
    cars_ws32(z, v < 1 ? 1 : v > 0x7FFF ? 0x7FFF : v);
  }
  // The order of the previous frame changes little: an insertion sort far to near.
  const uint32_t order = pool + kPpOrder;
  for (uint32_t i = 1; i < kParticleSlots; ++i) {
    for (uint32_t j = i; j > 0; --j) {
      const uint32_t before = guest_r32(order + 4 * (j - 1)), here = guest_r32(order + 4 * j);
      // Equal depths are not swapped, so such particles keep their order from frame to frame.
      if (!(depth_of(before % kParticleSlots) < depth_of(here % kParticleSlots))) break;
      guest_w32(order + 4 * (j - 1), here);
      guest_w32(order + 4 * j, before);
      guest_loop_tick();
    }
    guest_loop_tick();
  }
  c.eax = kParticleSlots;
  c.edx = frame.at(kView);
  c.ebx = frame.at(kScreen);
  call(c, kViewProjectPointsFine, kSceneDrawParticles);
  const uint32_t focal = guest_r32(kProjFocalX);
  const int32_t nearest = cars_sar(0x4CCC, s);
  const uint32_t numerator = focal << ((16 - s) & 31);
  for (uint32_t i = 0; i < kParticleSlots; ++i) {
    guest_loop_tick();
    const uint32_t p = guest_r32(order + 4 * i) % kParticleSlots;
    const int32_t w = cars_rs32(pool + kPpLife + 4 * p);
    const int32_t z = depth_of(p);
    if (w < 0 || z <= nearest) continue;
    const uint32_t zd = static_cast<uint32_t>(z);
    // Divides in two parts to get a 16.16 quotient: 1000 over 400 gives 2 * 65536 + 32768, which
    // is 2.5. The shifted remainder fits in 32 bits because z is at most 0x7FFF.
    const uint32_t q = (numerator / zd) * 0x10000u + ((numerator % zd) << 16) / zd;
    const int32_t t = cars_sar(cars_sub(0x10000, w), 8);
    // Growth is fast at first and then levels off: f is 12 at birth, 204 at half life and 268 at
    // the end. With q at 2.5 and f at 204, the scale comes to 12240.
    const int32_t f = cars_sar(cars_sub(0x10CCC, cars_mul(t, t)), 8);
    const int32_t scale = cars_sar(cars_mul(cars_mul(f, cars_sar(static_cast<int32_t>(q), 9)) & ~0xFF, 3), 4);
    const uint32_t sp = frame.at(kScreen) + 8 * p;
    call_args(c, kShapeDrawScaledBlendCopy, kSceneDrawParticles,
              {x86_u32(scale), guest_r32(kParticleBaseShape), guest_r32(sp) + guest_r32(offset),
               guest_r32(sp + 4) + guest_r32(offset + 4)});
  }
  ret(c);
}
