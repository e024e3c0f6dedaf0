// The span routines and their state. Destination pixel i of a span is written at the context's
// image base + destination offset + i pixels; its source pixel is read at the span state's source
// base + source offset + entry i of the column-offset table (in pixels), except for the doubling
// and copying spans, which read the source in order.
#include "game/lib/gfx/gfx_span.h"

#include <cstring>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// One span's addresses and count, from the stack arguments and the span state.
struct Span {
  GuestView m;
  uint32_t dst;     // guest address of the first destination pixel
  uint32_t src;     // guest address of the first source row
  uint32_t table;   // guest address of column-offset entry 0
  int32_t count;
};

Span span_of(const GuestCpuState& c) {
  const GuestView m = guest_view();
  return Span{m, m.r32(kDrawContext + kBmpImage) + arg<0>(c), m.r32(kSpanSourceBase) + arg<1>(c),
              m.r32(kSpanColumnTable), arg<2, int32_t>(c)};
}

uint32_t entry(const Span& s, int32_t i) { return s.m.r32(s.table + 4 * static_cast<uint32_t>(i)); }

// The spans whose count must be at least 1 draw one pixel for a smaller count, where a count
// taken as unsigned would run past every row of the target.
int32_t at_least_one(int32_t n) { return n < 1 ? 1 : n; }

}  // namespace

uint32_t span_pixel_bytes(uint8_t bits) {
  const int8_t b = static_cast<int8_t>(bits);
  if (b <= 8) return 1;
  if (b <= 16) return 2;
  return 4;
}

void bmp_span_set_source(GuestCpuState& c) {
  guest_w32(kSpanSourceBase, arg<0>(c));
  guest_w32(kSpanColumnTable, arg<1>(c));
  ret_eax(c, arg<1>(c));
}

void bmp_span_set_blend_table(GuestCpuState& c) {
  guest_w32(kSpanBlendTable, arg<0>(c));
  ret_eax(c, arg<0>(c));
}

void bmp_span_opaque(GuestCpuState& c) {
  const Span s = span_of(c);
  const GuestView& m = s.m;
  switch (span_pixel_bytes(m.r8(kDrawContext + kBmpBits))) {
    case 1: {
      uint8_t* d = m.ptr(s.dst);
      const uint8_t* t = m.ptr(s.table);
      for (int32_t i = 0; i < s.count; ++i) {
        uint32_t e;
        std::memcpy(&e, t + 4 * i, 4);
        d[i] = m.r8(s.src + e);
      }
      break;
    }
    case 2:
      for (int32_t i = 0; i < s.count; ++i) m.w16(s.dst + 2 * static_cast<uint32_t>(i), m.r16(s.src + 2 * entry(s, i)));
      break;
    default:
      for (int32_t i = 0; i < s.count; ++i) m.w32(s.dst + 4 * static_cast<uint32_t>(i), m.r32(s.src + 4 * entry(s, i)));
      break;
  }
  ret(c);
}

void bmp_span_keyed(GuestCpuState& c) {
  const Span s = span_of(c);
  const GuestView& m = s.m;
  switch (span_pixel_bytes(m.r8(kDrawContext + kBmpBits))) {
    case 1: {
      uint8_t* d = m.ptr(s.dst);
      const uint8_t* t = m.ptr(s.table);
      for (int32_t i = 0; i < s.count; ++i) {
        uint32_t e;
        std::memcpy(&e, t + 4 * i, 4);
        const uint8_t v = m.r8(s.src + e);
        if (v != 255) d[i] = v;
      }
      break;
    }
    case 2:
      for (int32_t i = 0; i < s.count; ++i) {
        const uint16_t v = m.r16(s.src + 2 * entry(s, i));
        if (v != 0) m.w16(s.dst + 2 * static_cast<uint32_t>(i), v);
      }
      break;
    default:
      for (int32_t i = 0; i < s.count; ++i) {
        const uint32_t v = m.r32(s.src + 4 * entry(s, i));
        if (v != 0) m.w32(s.dst + 4 * static_cast<uint32_t>(i), v);
      }
      break;
  }
  ret(c);
}

void bmp_span_mapped_keyed(GuestCpuState& c) {
  const Span s = span_of(c);
  const GuestView& m = s.m;
  const uint8_t* map = m.ptr(kColourMap);
  uint8_t* d = m.ptr(s.dst);
  for (int32_t i = 0; i < s.count; ++i) {
    const uint8_t v = map[m.r8(s.src + entry(s, i))];
    if (v != 255) d[i] = v;
  }
  ret(c);
}

void bmp_span_mapped(GuestCpuState& c) {
  const Span s = span_of(c);
  const GuestView& m = s.m;
  const uint8_t* map = m.ptr(kColourMap);
  uint8_t* d = m.ptr(s.dst);
  const int32_t n = at_least_one(s.count);
  for (int32_t i = 0; i < n; ++i) d[i] = map[m.r8(s.src + entry(s, i))];
  ret(c);
}

namespace {

void shadow_span(const Span& s, const uint8_t* map) {
  const GuestView& m = s.m;
  const uint8_t* remap = m.ptr(kRemapTable);
  uint8_t* d = m.ptr(s.dst);
  const int32_t n = at_least_one(s.count);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t v = m.r8(s.src + entry(s, i));
    if (map != nullptr) v = map[v];
    if (v < 254) {
      d[i] = v;
    } else if (v == 254) {
      d[i] = remap[d[i]];
    }
  }
}

}  // namespace

void bmp_span_keyed_shadow(GuestCpuState& c) {
  shadow_span(span_of(c), nullptr);
  ret(c);
}

void bmp_span_mapped_shadow(GuestCpuState& c) {
  const Span s = span_of(c);
  shadow_span(s, s.m.ptr(kColourMap));
  ret(c);
}

void bmp_span_blend(GuestCpuState& c) {
  const Span s = span_of(c);
  const GuestView& m = s.m;
  const uint32_t rows = m.r32(kSpanBlendTable);
  uint8_t* d = m.ptr(s.dst);
  for (int32_t i = 0; i < s.count; ++i) {
    const uint8_t v = m.r8(s.src + entry(s, i));
    d[i] = m.r8(m.r32(rows + 4 * uint32_t{v}) + d[i]);
  }
  ret(c);
}

void bmp_span_double(GuestCpuState& c) {
  const Span s = span_of(c);
  const GuestView& m = s.m;
  if (s.count > 0) {
    const uint32_t n = static_cast<uint32_t>(s.count), groups = n / 4;
    uint8_t* d = m.ptr(s.dst);
    const uint8_t* b = m.ptr(s.src);
    for (uint32_t k = 0; k < groups; ++k) {
      d[4 * k] = d[4 * k + 1] = b[2 * k];
      d[4 * k + 2] = d[4 * k + 3] = b[2 * k + 1];
    }
    // The last 1 to 3 bytes all take the byte after the last pair.
    for (uint32_t i = 4 * groups; i < n; ++i) d[i] = b[2 * groups];
  }
  ret(c);
}

void bmp_span_copy(GuestCpuState& c) {
  const Span s = span_of(c);
  // A negative count copies nothing, where taken as unsigned it would copy past the target.
  if (s.count > 0) std::memmove(s.m.ptr(s.dst), s.m.ptr(s.src), static_cast<uint32_t>(s.count));
  ret(c);
}
