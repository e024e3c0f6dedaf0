// Smoke and spark particles: the pool of 100 particles that a crashing car throws, its own random
// generator, the particle art with its smoke and spark frames, and the blend table that makes the
// smoke translucent.
#include <string>

#include "game/scene/scene_cars_internal.h"
#include "host/runtime/log.h"

namespace {

// Keeps a fixed ring of particles in guest memory, with the art and the blend table used to draw
// them. fxp_load_art readies the art and the pool, fxp_emit turns accumulated amounts into new
// particles around a car's body, and fxp_update ages and moves them until their life runs out. A
// negative life marks an empty slot, which the update passes over. Emission steps a generator word
// kept in guest memory, while the two puff routines pick their frames with kRandBelow. Most
// arguments arrive in registers, but the puffs take theirs from the stack and remove them.
uint32_t particles_step_random(uint32_t s) { return s * 0x10004005u + 0x11u; }

// The random offset of a new particle from one generator value: at most half a unit either way,
// in steps of 1/512.
int32_t particles_offset(uint32_t s) {
  // The shift leaves 17 bits, 0 to 0x1FFFF, so the difference runs from 0x10000 down to -0xFFFF.
  // Halving gives 0x8000 to -0x8000, and the mask rounds down to a multiple of 128.
  const int32_t t = cars_sub(0x10000, static_cast<int32_t>(s >> 15));
  return cars_sar(t, 1) & ~0x7F;
}

int32_t particles_sin_like(GuestCpuState& c, uint32_t routine, int32_t angle) {
  return x86_i32(call_args(c, routine, kFxpUpdate, {x86_u32(angle)}));
}

// The shared part of the two puff routines: the scale of a puff of `size` on this screen.
int32_t particles_puff_scale(int32_t size) { return cars_rs32(kRaceHighResolution) != 0 ? size : size / 2; }

}  // namespace

void fxp_clear_pool(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t pool = c.eax;
  // Filling the lives with -1 is enough to empty the pool, because a slot with a negative life is
  // ignored. Positions, drift, draw order and ring index keep their old values.
  c.eax = pool + kPpLife;
  c.ecx = kParticleSlots;
  c.edx = 0xFFFFFFFFu;
  call(c, kMemFillWords, kFxpClearPool);
  // With accumulator and threshold both zero, the first positive amount given to fxp_emit throws a
  // particle at once.
  guest_w32(pool + kPpAccumulator, 0);
  guest_w32(pool + kPpThreshold, 0);
  ret(c);
}

void fxp_load_art(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t pool = c.eax;
  GuestFrame frame(c, kParticleNameBytes);
  const uint32_t name = frame.at(0);
  char folder[kPathEntryBytes];
  char file[kParticleNameBytes];
  guest_string_read(kParticleArtFolder, folder, sizeof folder);
  guest_string_read(kParticleArtFileName, file, sizeof file);
  // The name is cut to the buffer, never written past it.
  const std::string path = (std::string(folder) + file).substr(0, kParticleNameBytes - 1);
  guest_string_write(name, path.c_str());
  // The art is loaded once and then reused until fxp_free_art zeroes this word; the pool below is
  // reset on each call.
  if (guest_r32(kParticleArt) == 0) {
    const uint32_t art = call_args(c, kShapeLoad, kFxpLoadArt, {name, 0});
    guest_w32(kParticleArt, art);
    guest_w32(kParticleBaseShape, call_args(c, kShapeFind, kFxpLoadArt, {art, kParticleBaseShapeName}));
    for (uint32_t k = 0; k < 4; ++k) {
      guest_w32(kParticleSmokeFrames + 4 * k,
                call_args(c, kShapeFindOrNull, kFxpLoadArt, {art, guest_r32(kParticleSmokeNames + 4 * k)}));
      guest_w32(kParticleSparkFrames + 4 * k,
                call_args(c, kShapeFindOrNull, kFxpLoadArt, {art, guest_r32(kParticleSparkNames + 4 * k)}));
    }
    const uint32_t palette_shape = call_args(c, kShapeFindOrNull, kFxpLoadArt, {art, kParticlePaletteShapeName});
    // Without its palette the filter and the remapping would work on low memory: the art is
    // refused instead.
    if (palette_shape == 0) host_fatal("race: particle art %s refused: it holds no palette", path.c_str());
    const uint32_t palette = palette_shape + 16;
    guest_w32(kParticlePalette, palette);
    c.eax = 0;
    c.edx = 256;
    c.ebx = palette;
    c.ecx = 250;
    call(c, kFeColourFilterApply, kFxpLoadArt);
    c.eax = art;
    c.edx = palette;
    c.ebx = 0;
    call(c, kFeRemapListAdd, kFxpLoadArt);
  }
  for (uint32_t i = 0; i < kParticleSlots; ++i) {
    // The list starts as 0, 1, 2 and so on. The drawing sort only swaps neighbours, so each slot
    // stays in the list exactly once.
    guest_w32(pool + kPpOrder + 4 * i, i);
    guest_w32(pool + kPpLife + 4 * i, x86_u32(-0x10000));
    guest_loop_tick();
  }
  c.eax = kParticlePool;
  call(c, kFxpClearPool, kFxpLoadArt);
  ret(c);
}

void fxp_free_art(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Freeing a null block is a fatal error of the memory manager: an art that was never loaded is
  // skipped.
  const uint32_t art = guest_r32(kParticleArt);
  if (art != 0) call_args(c, kMemFree, kFxpFreeArt, {art});
  const uint32_t table = guest_r32(kParticleBlendTable);
  if (table != 0) {
    call_args(c, kMemFree, kFxpFreeArt, {table});
    guest_w32(kParticleBlendTable, 0);
  }
  // The zero lets the next fxp_load_art load the art again instead of taking it as present.
  guest_w32(kParticleArt, 0);
  ret(c);
}

void fxp_build_blend_table(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, 768);
  const uint32_t entries = frame.at(0);
  call_args(c, kPalGetEntries6bit, kFxpBuildBlendTable, {0, 256, entries});
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t at = kParticleColours + 4 * i;
    // Widens 6-bit components to 8 bits, 63 to 255 and 32 to 129, and reverses their order so that
    // the low byte is blue. The fourth byte plays no part in the blend below.
    guest_w8(at, static_cast<uint8_t>(guest_r8(entries + 3 * i + 2) * 255u / 63u));
    guest_w8(at + 1, static_cast<uint8_t>(guest_r8(entries + 3 * i + 1) * 255u / 63u));
    guest_w8(at + 2, static_cast<uint8_t>(guest_r8(entries + 3 * i) * 255u / 63u));
    guest_w8(at + 3, 0x80);
  }
  guest_w8(kParticleColours + 4 * 255 + 3, 0);
  // A table built again for the same race takes the place of the old one instead of leaving it
  // allocated.
  const uint32_t old = guest_r32(kParticleBlendTable);
  if (old != 0) {
    call_args(c, kMemFree, kFxpBuildBlendTable, {old});
    guest_w32(kParticleBlendTable, 0);
  }
  const uint32_t table = call_args(c, kMemAlloc, kFxpBuildBlendTable, {kParticleBlendBlockName, 0x10000, 0});
  guest_w32(kParticleBlendTable, table);
  for (uint32_t s = 0; s < 256; ++s) {
    const uint32_t src = kParticleColours + 4 * s;
    for (uint32_t d = 0; d < 256; ++d) {
      const uint32_t dst = kParticleColours + 4 * d;
      uint32_t rgb = 0;
      for (uint32_t k = 0; k < 3; ++k) {  // blue, green, red
        const uint32_t sv = guest_r8(src + k), dv = guest_r8(dst + k);
        // Adds three quarters of the source to the destination: 200 over 100 gives 250, and 200
        // over 120 gives 270, cut to 255. A black source leaves the destination colour as it was.
        uint32_t v = dv + sv - sv / 4;
        if (v > 255) v = 255;
        rgb |= v << (8 * k);
      }
      const uint32_t pixel = call_args(c, kGfxRgbToPixel, kFxpBuildBlendTable, {rgb});
      // The block is 256 rows of 256 bytes, with the source colour choosing the row and the
      // destination colour the column. The span code is handed the list of row addresses, not the
      // block itself.
      guest_w8(table + 256 * s + d, static_cast<uint8_t>(pixel));
      guest_loop_tick();
    }
    guest_w32(kParticleBlendRows + 4 * s, table + 256 * s);
  }
  call_args(c, kBmpSpanSetBlendTable, kFxpBuildBlendTable, {kParticleBlendRows});
  ret(c);
}

void fxp_emit(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t pool = c.eax, car = c.edx;
  uint32_t s = guest_r32(kParticleRandom);
  // What is left after the last particle carries over to the next call, so small amounts add up.
  // After a clear, an amount of 16384 exceeds 0 and throws one particle; if the next threshold is
  // 20479, the loop stops with 16384 kept.
  int32_t acc = cars_add(cars_rs32(pool + kPpAccumulator), x86_i32(c.ebx));
  while (acc > cars_rs32(pool + kPpThreshold)) {
    guest_loop_tick();
    const uint32_t i = guest_r32(pool + kPpRingIndex);
    s = particles_step_random(s);
    guest_w32(pool + kPpDrift + 4 * i, (s >> 16) & ~0x7Fu);
    const uint32_t body_position = guest_r32(car + car::kBodyPointer) + 36;
    const uint32_t p = pool + kPpPositions + 12 * i;
    // The particle starts at the body's position with z negated, then each axis gets its own
    // random offset.
    int32_t xyz[3] = {cars_rs32(body_position), cars_rs32(body_position + 4), cars_sub(0, cars_rs32(body_position + 8))};
    for (int32_t& v : xyz) {
      s = particles_step_random(s);
      v = cars_add(v, particles_offset(s));
    }
    for (uint32_t k = 0; k < 3; ++k) cars_ws32(p + 4 * k, xyz[k]);
    guest_w32(pool + kPpLife + 4 * i, 0);
    // The ring takes slots in turn without looking at their life, so a burst longer than the pool
    // overwrites its oldest particles.
    guest_w32(pool + kPpRingIndex, i + 1 >= kParticleSlots ? 0 : i + 1);
    // The old threshold must be paid before a new one is drawn. The new one lies between 0 and
    // 52325, about 0.8 of 0x10000, which makes the spacing uneven.
    acc = cars_sub(acc, cars_rs32(pool + kPpThreshold));
    s = particles_step_random(s);
    guest_w32(pool + kPpThreshold, ((s >> 23) * 0x6666u) >> 8);
  }
  cars_ws32(pool + kPpAccumulator, acc);
  guest_w32(kParticleRandom, s);
  ret(c);
}

void fxp_update(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t pool = c.eax;
  const int32_t d = x86_i32(c.edx), g = cars_sar(d, 8), f = cars_sar(d, 9);
  uint32_t alive = 0;
  for (uint32_t i = 0; i < kParticleSlots; ++i) {
    guest_loop_tick();
    const uint32_t life = pool + kPpLife + 4 * i;
    const int32_t l = cars_rs32(life);
    if (l < 0) continue;
    // Life runs from 0 up to 0x10000. With a step of 0x10000, g is 256 and each update adds 3840,
    // so a particle survives 17 updates and ends on the 18th.
    const int32_t age = cars_add(l, cars_mul(15, g));
    cars_ws32(life, age);
    if (age >= 0x10000) {
      cars_ws32(life, -0x10000);
      continue;
    }
    alive = 1;
    const uint32_t p = pool + kPpPositions + 12 * i;
    if (age <= 0x3FFF) {
      // In the first quarter of its life a particle only rises, with a speed that grows with the
      // square of its age. For g of 256 and age 7680, m is 120 and the rise 56 * 384 = 21504,
      // against 98304 at full speed.
      const int32_t m = cars_sar(cars_mul(4, age), 8);
      const int32_t rise = cars_mul(cars_sar(cars_mul(g, cars_sar(cars_mul(m, m), 8)), 8), 384);
      cars_ws32(p + 4, cars_add(cars_rs32(p + 4), rise));
    } else {
      cars_ws32(p + 4, cars_add(cars_rs32(p + 4), cars_mul(384, g)));
      // Later the rise is steady, x gains the particle's own drift, which is never negative, and
      // sine and cosine of twice the age add a swirl in x and z.
      const int32_t drift = cars_rs32(pool + kPpDrift + 4 * i);
      cars_ws32(p, cars_add(cars_rs32(p), cars_mul(g, cars_sar(drift, 8))));
      const int32_t a = cars_mul(2, age);
      const int32_t sine = particles_sin_like(c, kFxSin, a);
      cars_ws32(p, cars_add(cars_rs32(p), cars_mul(cars_sar(sine, 8), f)));
      const int32_t cosine = particles_sin_like(c, kFxCos, a);
      cars_ws32(p + 8, cars_add(cars_rs32(p + 8), cars_mul(cars_sar(cosine, 8), f)));
    }
  }
  // Reports 1 while at least one particle is still living after this step, otherwise 0.
  c.eax = alive;
  ret(c);
}

void fxp_draw_smoke_puff(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t x = arg<0>(c), y = arg<1>(c);
  const int32_t size = arg<2, int32_t>(c);
  c.eax = 2;
  call(c, kRandBelow, kFxpDrawSmokePuff);
  // The factor of 8 steps over two entries, so the choice falls on frame 0 or frame 2 of the four
  // loaded.
  const uint32_t shape = guest_r32(kParticleSmokeFrames + 8 * (c.eax & 1));
  // A frame the art does not hold is left out rather than drawn from address 0.
  if (shape != 0)
    call_args(c, kShapeDrawScaledBlendCopy, kFxpDrawSmokePuff, {x86_u32(particles_puff_scale(size)), shape, x, y});
  ret(c, 12);
}

void fxp_draw_spark_puff(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t x = arg<0>(c), y = arg<1>(c);
  const int32_t size = arg<2, int32_t>(c);
  c.eax = 3;
  call(c, kRandBelow, kFxpDrawSparkPuff);
  const uint32_t shape = guest_r32(kParticleSparkFrames + 4 * (c.eax < 3 ? c.eax : 2));
  int32_t scale = particles_puff_scale(size);
  // Sparks are capped at 0x10000, unlike smoke: a size of 0x18000 is cut to that in high
  // resolution but passes as 0xC000 when halved.
  if (scale > 0x10000) scale = 0x10000;
  if (shape != 0) call_args(c, kShapeDrawScaledKeyedCopy, kFxpDrawSparkPuff, {x86_u32(scale), shape, x, y});
  ret(c, 12);
}
