// libFuzzer target for the textured rasterizers: the input chooses a routine (triangle bodies,
// integer triangle entries, quadrilateral bodies, whole-shape mappers), the target's depth and
// clip rectangle, the texture's format and size, and the points with their texture coordinates,
// any values at all. The routines they call are stood in for by routines written from their own
// rules (the span routines write where they are told, unclipped). A write outside the clip
// rectangle (into the target's fence or its pixels outside the clip), a fault or a run that does
// not end is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/r3d/r3d_texmap_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 80;
constexpr uint32_t kFence = 256;
constexpr uint8_t kFenceByte = 0xA5;
constexpr uint32_t kPixels = 0x06100000;
constexpr uint32_t kRowTable = 0x060F0000;
constexpr uint32_t kImage = 0x06400000, kCopy = 0x06420000;
constexpr uint32_t kPoints = 0x06480000, kTexels = 0x06480100, kIndexes = 0x06480200;
constexpr uint32_t kSpanSource = 0x4C7964, kSpanTable = 0x4C7960;
constexpr uint8_t kTestFormat8 = 2, kTestFormat16 = 5;

struct Stop {};
void fatal_hook(const char*) { throw Stop{}; }

// Scaled spans: pixel k from the source plus the table's entry k, keyed or not.
void span(GuestCpuState& c, bool keyed) {
  const int8_t depth = static_cast<int8_t>(guest_r8(kDrawContext + kBmpBits));
  const uint32_t size = depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
  const uint32_t out = guest_r32(kDrawContext + kBmpImage) + arg<0>(c);
  const uint32_t in = guest_r32(kSpanSource) + arg<1>(c), table = guest_r32(kSpanTable);
  for (int32_t k = 0; k < arg<2, int32_t>(c); ++k) {
    const uint32_t from = in + size * guest_r32(table + 4 * static_cast<uint32_t>(k));
    const uint32_t s = size == 1 ? guest_r8(from) : guest_r16(from);
    if (keyed && s == (size == 1 ? 255u : 0u)) continue;
    if (size == 1) guest_w8(out + static_cast<uint32_t>(k), static_cast<uint8_t>(s));
    else guest_w16(out + 2 * static_cast<uint32_t>(k), static_cast<uint16_t>(s));
  }
  ret(c);
}
void span_opaque(GuestCpuState& c) { span(c, false); }
void span_keyed(GuestCpuState& c) { span(c, true); }
void span_set_source(GuestCpuState& c) {
  guest_w32(kSpanSource, arg<0>(c));
  guest_w32(kSpanTable, arg<1>(c));
  ret_eax(c, arg<1>(c));
}
void build_offsets(GuestCpuState& c) {
  const int32_t n = arg<6, int32_t>(c);
  for (int32_t k = 0; k < 2 * ((n + 1) / 2) && k < 4096; ++k) {
    const uint32_t kk = static_cast<uint32_t>(k);
    const int32_t col = static_cast<int32_t>(arg<1>(c) + kk * arg<3>(c)) >> 16;
    const int32_t row = static_cast<int32_t>(arg<2>(c) + kk * arg<4>(c)) >> 16;
    guest_w32(arg<0>(c) + 4 * kk, arg<5>(c) * static_cast<uint32_t>(row) + static_cast<uint32_t>(col));
  }
  ret(c);
}
void row_bytes(GuestCpuState& c) {
  const uint8_t type = guest_r8(arg<0>(c));
  if (type & 0x80) host_fatal("packed image");
  uint32_t bits = guest_r8(kPixelFormatBits + (type & 0x7F));
  if (bits == 15) bits = 16;
  ret_eax(c, static_cast<uint32_t>((static_cast<int32_t>(bits) * guest_rs16(arg<0>(c) + 4) + 7) >> 3));
}
// Edge row interpolators: only rows inside the clip rows, in exact arithmetic.
void rows(GuestCpuState& c, bool edge, bool left) {
  const uint32_t list = arg<0>(c);
  const int64_t y = arg<1, int32_t>(c), top = guest_rs32(kDrawContext + kBmpClipTop);
  const int64_t bottom = guest_rs32(kDrawContext + kBmpClipBottom);
  int64_t n = arg<2, int32_t>(c);
  const int32_t start = arg<3, int32_t>(c), end = arg<4, int32_t>(c);
  c.eax = 0;
  if (y >= bottom || y + n < top || n == 0) return ret(c);
  const int32_t shifted = static_cast<int32_t>((static_cast<uint32_t>(end) - static_cast<uint32_t>(start)) << 16);
  const int32_t step = edge ? static_cast<int32_t>(shifted / n)
                            : static_cast<int32_t>((int64_t{end} - start) / n);
  const int64_t first = y > top ? y : top, skipped = first - y;
  n -= skipped;
  const int64_t count = first + n < bottom ? n : bottom - first;
  const int32_t x_step = edge ? step : arg<5, int32_t>(c);
  const bool ahead = left ? x_step < 0 : x_step > 0;
  uint32_t value = (edge ? static_cast<uint32_t>(start) << 16 : static_cast<uint32_t>(start)) +
                   static_cast<uint32_t>(skipped) * static_cast<uint32_t>(step) + (ahead ? static_cast<uint32_t>(step) : 0);
  if (count > 768 && !(edge && !left)) host_fatal("more than 768 rows");
  for (int64_t i = 0; i < count; ++i) {
    guest_w32(list + 4 * static_cast<uint32_t>(first + i), edge ? static_cast<uint32_t>(static_cast<int32_t>(value) >> 16) : value);
    value += static_cast<uint32_t>(step);
  }
  if (edge) c.eax = static_cast<uint32_t>(step);
  ret(c);
}
void edge_left(GuestCpuState& c) { rows(c, true, true); }
void edge_right(GuestCpuState& c) { rows(c, true, false); }
void grad_left(GuestCpuState& c) { rows(c, false, true); }
void grad_right(GuestCpuState& c) { rows(c, false, false); }
// Quadrilateral spans: the source advanced by the steps and the fractions' carries.
void quad_span(GuestCpuState& c, bool keyed) {
  const bool wide = guest_r8(kDrawContext + kBmpBits) == 16;
  uint32_t source = wide ? arg<0>(c) >> 1 : arg<0>(c), out = arg<1>(c);
  uint32_t fu = arg<2>(c) & 0xFFFF, fv = arg<4>(c) & 0xFFFF;
  for (int32_t k = 0; k < arg<8, int32_t>(c); ++k) {
    const uint32_t texel = wide ? guest_r16(2 * source) : guest_r8(source);
    fv += arg<5>(c) & 0xFFFF;
    fu += arg<3>(c) & 0xFFFF;
    source += (fv > 0xFFFF ? arg<6>(c) : arg<7>(c)) + (fu > 0xFFFF ? 1 : 0);
    fv &= 0xFFFF;
    fu &= 0xFFFF;
    if (!keyed || texel != (wide ? 0u : 255u)) {
      if (wide) guest_w16(out, static_cast<uint16_t>(texel));
      else guest_w8(out, static_cast<uint8_t>(texel));
    }
    out += wide ? 2 : 1;
  }
  ret(c);
}
void quad_span_keyed(GuestCpuState& c) { quad_span(c, true); }
void quad_span_opaque(GuestCpuState& c) { quad_span(c, false); }
// A conversion: the image copied with the target's format code.
void get_texture(GuestCpuState& c) {
  std::vector<uint8_t> b(16 + 64 * 64 * 2);
  guest_read(arg<0>(c), b.data(), static_cast<uint32_t>(b.size()));
  b[0] = static_cast<uint8_t>(arg<1>(c));
  guest_write(kCopy, b.data(), static_cast<uint32_t>(b.size()));
  ret_eax(c, kCopy);
}
void nothing(GuestCpuState& c) { ret(c); }

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(r3d_texmap_routines, r3d_texmap_routine_count);
  dispatch_table_set(kBmpSpanSetSource, span_set_source);
  dispatch_table_set(kBmpSpanOpaque, span_opaque);
  dispatch_table_set(kBmpSpanKeyed, span_keyed);
  dispatch_table_set(kRasterBuildTexelOffsets, build_offsets);
  dispatch_table_set(kRasterRowBytes, row_bytes);
  dispatch_table_set(kRasterEdgeRowsLeft, edge_left);
  dispatch_table_set(kRasterEdgeRowsRight, edge_right);
  dispatch_table_set(kRasterGradRowsLeft, grad_left);
  dispatch_table_set(kRasterGradRowsRight, grad_right);
  dispatch_table_set(kRasterSpanTexKeyed, quad_span_keyed);
  dispatch_table_set(kRasterSpanTex, quad_span_opaque);
  dispatch_table_set(kShapeGetTexture, get_texture);
  dispatch_table_set(kMemFree, nothing);
  guest_w8(kPixelFormatBits + kTestFormat8, 8);
  guest_w8(kPixelFormatBits + kTestFormat16, 16);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

// Reads the input front to back; past its end every value is 0.
struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{byte()} << (8 * i);
    return static_cast<int32_t>(v);
  }
  // A coordinate: raw, or near the target (whole units) with a fraction, by a selector byte.
  int32_t coordinate(bool fixed) {
    const uint8_t how = byte();
    const int32_t raw = word();
    if (how % 4 == 0) return raw;
    const int32_t near = static_cast<int32_t>(static_cast<uint32_t>(raw) % 400) - 150;
    if (!fixed) return near;
    const int32_t fraction = how % 4 == 1 ? 0x8000 : (raw >> 16) & 0xFFFF;
    return static_cast<int32_t>(static_cast<uint32_t>(near) << 16) + fraction;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  Input in{data, size};
  const uint8_t routine = in.byte() % 10;
  const uint32_t bits = in.byte() & 1 ? 16 : 8;
  const uint32_t bpp = bits / 8, pitch = kWidth * bpp + kFence;
  const int32_t clip_left = in.byte() % (kWidth + 1), clip_top = in.byte() % (kHeight + 1);
  const int32_t clip_right = in.byte() % (kWidth + 1), clip_bottom = in.byte() % (kHeight + 1);
  const uint8_t format = in.byte() & 1 ? (bits == 8 ? kTestFormat8 : kTestFormat16) : in.byte();
  const int16_t tex_w = static_cast<int8_t>(in.byte()), tex_h = static_cast<int8_t>(in.byte());

  // The target: fenced rows, a pattern, the drawing context.
  const uint32_t total = kFence + pitch * kHeight + kFence;
  std::vector<uint8_t> before(total);
  for (uint32_t i = 0; i < total; ++i) before[i] = static_cast<uint8_t>(i * 7 + 3);
  for (uint32_t i = 0; i < kFence; ++i) before[i] = before[total - 1 - i] = kFenceByte;
  for (int32_t y = 0; y < kHeight; ++y)
    for (uint32_t i = 0; i < kFence; ++i) before[kFence + static_cast<uint32_t>(y) * pitch + kWidth * bpp + i] = kFenceByte;
  guest_write(kPixels - kFence, before.data(), total);
  for (int32_t y = 0; y < kHeight; ++y) guest_w32(kRowTable + 4 * static_cast<uint32_t>(y), static_cast<uint32_t>(y) * pitch);
  guest_w32(kDrawContext + kBmpWidth, kWidth);
  guest_w32(kDrawContext + kBmpHeight, kHeight);
  guest_w32(kDrawContext + kBmpClipLeft, static_cast<uint32_t>(clip_left));
  guest_w32(kDrawContext + kBmpClipTop, static_cast<uint32_t>(clip_top));
  guest_w32(kDrawContext + kBmpClipRight, static_cast<uint32_t>(clip_right));
  guest_w32(kDrawContext + kBmpClipBottom, static_cast<uint32_t>(clip_bottom));
  guest_w8(kDrawContext + kBmpBits, static_cast<uint8_t>(bits));
  guest_w8(kDrawContext + kBmpFormat, bits == 8 ? kTestFormat8 : kTestFormat16);
  guest_w32(kDrawContext + kBmpRowLength, pitch);
  guest_w32(kDrawContext + kBmpRowTable, kRowTable);
  guest_w32(kDrawContext + kBmpImage, kPixels);

  // The texture: a header and 64 x 64 texels of 16 bits, whatever the header says.
  guest_w8(kImage, format);
  guest_w16(kImage + 4, static_cast<uint16_t>(tex_w));
  guest_w16(kImage + 6, static_cast<uint16_t>(tex_h));
  for (uint32_t i = 0; i < 64 * 64 * 2; ++i) guest_w8(kImage + 16 + i, static_cast<uint8_t>(i * 13 + (i >> 7)));

  const bool fixed = routine < 2;                                      // 16.16 screen points
  const bool fixed_texels = routine < 2 || routine == 4 || routine == 5;  // 16.16 texture points
  for (uint32_t i = 0; i < 4; ++i) {
    guest_w32(kPoints + 8 * i, static_cast<uint32_t>(in.coordinate(fixed)));
    guest_w32(kPoints + 8 * i + 4, static_cast<uint32_t>(in.coordinate(fixed)));
    guest_w32(kTexels + 8 * i, static_cast<uint32_t>(in.coordinate(fixed_texels)));
    guest_w32(kTexels + 8 * i + 4, static_cast<uint32_t>(in.coordinate(fixed_texels)));
    guest_w32(kIndexes + 4 * i, in.byte() % 4);
  }

  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  static const uint32_t kRoutines[10] = {kRasterTexTriangle, kRasterTexTriangleKeyed, kRasterTexTriangleInt,
                                         kRasterTexTriangleKeyedInt, kRasterTexQuad, kRasterTexQuadKeyed,
                                         kRasterDrawShapeTris, kRasterDrawShapeTrisKeyed,
                                         kRasterDrawShapeTrisIndexed, kRasterDrawShapeQuad};
  try {
    if (routine == 8)
      call_args(c, kRoutines[routine], 0x401000, {kImage, kPoints, kIndexes});
    else if (routine >= 6)
      call_args(c, kRoutines[routine], 0x401000, {kImage, kPoints});
    else
      call_args(c, kRoutines[routine], 0x401000, {kImage, kTexels, kPoints});
    // The routines keep the stack as they found it.
    if (c.esp != 0x10FFFF0) std::abort();
  } catch (const Stop&) {
    // A packed image or an edge of more than 768 clipped rows: the game's fatal stop.
  }

  // Only pixels inside the clip rectangle may have changed.
  std::vector<uint8_t> after(total);
  guest_read(kPixels - kFence, after.data(), total);
  for (uint32_t i = 0; i < total; ++i) {
    if (after[i] == before[i]) continue;
    if (i < kFence || i >= kFence + pitch * kHeight) std::abort();
    const uint32_t offset = i - kFence, y = offset / pitch, x = offset % pitch / bpp;
    if (offset % pitch >= kWidth * bpp) std::abort();
    if (static_cast<int32_t>(x) < clip_left || static_cast<int32_t>(x) >= clip_right ||
        static_cast<int32_t>(y) < clip_top || static_cast<int32_t>(y) >= clip_bottom)
      std::abort();
  }
  return 0;
}
