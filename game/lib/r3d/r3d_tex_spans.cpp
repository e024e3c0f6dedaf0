// The texture spans of the textured quadrilaterals: count pixels of one row, the texture walked
// with a 16-bit u and v fraction whose carries pick one of two precomputed texel advances.
#include <cstdint>

#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/routine.h"

namespace {

// The texture walk of one span: source in texels (bytes for 8-bit textures).
struct Walk {
  uint32_t source;
  uint32_t u, du, v, dv;  // low 16 bits used
  uint32_t advance_carry, advance;
  // Steps to the next texel.
  void step() {
    const uint32_t vf = (v & 0xFFFFu) + (dv & 0xFFFFu), uf = (u & 0xFFFFu) + (du & 0xFFFFu);
    v = vf;
    u = uf;
    source += ((vf >> 16) != 0 ? advance_carry : advance) + (uf >> 16);
  }
};

struct Span {
  Walk walk;
  uint32_t destination;
  int32_t count;
};

Span span_args(const GuestCpuState& c) {
  return {{arg<0>(c), arg<2>(c), arg<3>(c), arg<4>(c), arg<5>(c), arg<6>(c), arg<7>(c)}, arg<1>(c), arg<8, int32_t>(c)};
}

bool sixteen_bit_target() { return guest_r8(kDrawContext + kBmpBits) == 16; }

// Runs `pixel(texel, destination)` for each pixel of an 8-bit span.
template <typename Pixel>
void span8(Span s, Pixel pixel) {
  for (int32_t k = 0; k < s.count; ++k) {
    const uint8_t texel = guest_r8(s.walk.source);
    s.walk.step();
    pixel(texel, s.destination);
    ++s.destination;
    guest_loop_tick();
  }
}

// The same for a 16-bit span: the source address is halved and the advances count 16-bit texels.
template <typename Pixel>
void span16(Span s, Pixel pixel) {
  s.walk.source >>= 1;
  for (int32_t k = 0; k < s.count; ++k) {
    const uint16_t texel = guest_r16(2 * s.walk.source);
    s.walk.step();
    pixel(texel, s.destination);
    s.destination += 2;
    guest_loop_tick();
  }
}

}  // namespace

void raster_span_tex_keyed(GuestCpuState& c) {
  KeepRegisters keep(c);
  const Span s = span_args(c);
  if (sixteen_bit_target()) {
    span16(s, [](uint16_t t, uint32_t d) {
      if (t != 0) guest_w16(d, t);
    });
  } else {
    span8(s, [](uint8_t t, uint32_t d) {
      if (t != kTexelTransparent) guest_w8(d, t);
    });
  }
  ret(c);
}

void raster_span_tex_shadow(GuestCpuState& c) {
  KeepRegisters keep(c);
  const Span s = span_args(c);
  if (sixteen_bit_target()) {
    span16(s, [](uint16_t t, uint32_t d) {
      if (t != 0) guest_w16(d, (guest_r16(d) >> 1) & 0x7BEFu);
    });
  } else {
    span8(s, [](uint8_t t, uint32_t d) {
      if (t < kTexelShadow) {
        guest_w8(d, t);
      } else if (t == kTexelShadow) {
        guest_w8(d, guest_r8(kRemapTable + guest_r8(d)));
      }
    });
  }
  ret(c);
}

// Every texel drawn, 8-bit targets only: whole words where at least 16 pixels remain, texels in
// screen order.
void raster_span_tex(GuestCpuState& c) {
  KeepRegisters keep(c);
  Span s = span_args(c);
  auto next = [&s]() {
    const uint8_t texel = guest_r8(s.walk.source);
    s.walk.step();
    return texel;
  };
  auto word = [&]() {
    uint32_t w = next();
    w |= uint32_t{next()} << 8;
    w |= uint32_t{next()} << 16;
    w |= uint32_t{next()} << 24;
    guest_w32(s.destination, w);
    s.destination += 4;
    s.count -= 4;
  };
  if (s.count >= 16) {
    while ((s.destination & 3u) != 0) {
      guest_w8(s.destination++, next());
      --s.count;
    }
    while (s.count >= 16) {
      for (int i = 0; i < 4; ++i) word();
      guest_loop_tick();
    }
    while (s.count >= 4) {
      word();
      guest_loop_tick();
    }
  }
  while (s.count > 0) {
    guest_w8(s.destination++, next());
    --s.count;
    guest_loop_tick();
  }
  ret(c);
}
