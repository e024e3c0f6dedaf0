// libFuzzer target for the shadow-keyed textured rasterizers: the input is a list of polygons
// (which entry, the clip rectangle, coordinates that are small or taken raw), each drawn on a
// target fenced by guard bytes after every row, with the texture placed at the top of committed
// guest memory. A write outside the clip rectangle, into the guards or into the texture, a read
// past guest memory (a fault) or a run that does not end is a finding; a fatal stop (the divide
// error of a quadrilateral's set-up, as the processor would give it) ends the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr int32_t kWidth = 160, kHeight = 120;
constexpr uint32_t kGap = 32;                        // guard bytes after every row
constexpr uint32_t kPitch = 2 * kWidth + kGap;      // room for 16-bit rows
constexpr uint32_t kPixels = 0x06100000, kRowTable = 0x060F0000, kArgs = 0x06200000;
constexpr uint32_t kSpanSourceBase = 0x4C7964, kSpanOffsetTable = 0x4C7960;
constexpr uint8_t kFormat8 = 0x7B;
constexpr int32_t kTexW = 32, kTexH = 24;
constexpr uint32_t kTexture = kGuestMemorySize - 16 - kTexW * kTexH;  // its last texel ends memory
constexpr uint32_t kTotal = kPitch * kHeight;

struct Stop {};
void fatal_hook(const char*) { throw Stop{}; }

std::vector<uint8_t> g_before;

void span_set_source(GuestCpuState& c) {
  guest_w32(kSpanSourceBase, arg<0>(c));
  guest_w32(kSpanOffsetTable, arg<1>(c));
  ret(c);
}
// The shadow-keyed span by its contract.
void span_keyed_shadow(GuestCpuState& c) {
  const uint32_t destination = guest_r32(kDrawContext + kBmpImage) + arg<0>(c);
  const uint32_t source = guest_r32(kSpanSourceBase) + arg<1>(c), table = guest_r32(kSpanOffsetTable);
  for (int32_t k = 0; k < arg<2, int32_t>(c); ++k) {
    const uint32_t at = source + guest_r32(table + 4 * static_cast<uint32_t>(k));
    if (at >= kGuestMemorySize) std::abort();  // a read the processor would fault on
    const uint8_t texel = guest_r8(at);
    if (texel < kTexelShadow) guest_w8(destination + static_cast<uint32_t>(k), texel);
    if (texel == kTexelShadow)
      guest_w8(destination + static_cast<uint32_t>(k), guest_r8(kRemapTable + guest_r8(destination + static_cast<uint32_t>(k))));
  }
  ret(c);
}
void same_image(GuestCpuState& c) { ret_eax(c, arg<0>(c)); }
void ret_only(GuestCpuState& c) { ret(c); }
void stop(GuestCpuState&) { throw Stop{}; }

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(r3d_texture_routines, r3d_texture_routine_count);
  dispatch_table_set(kBmpSpanSetSource, span_set_source);
  dispatch_table_set(kBmpSpanKeyedShadow, span_keyed_shadow);
  dispatch_table_set(kShapeGetTexture, same_image);
  dispatch_table_set(kMemFree, ret_only);
  dispatch_table_set(kDiagFatal, stop);
  host_fatal_set_hook(fatal_hook);
  guest_w8(kPixelFormatBits + kFormat8, 8);
  for (uint32_t d = 0; d < 256; ++d) guest_w8(kRemapTable + d, 255 - d);
  guest_w8(kTexture + kShapeType, kFormat8);
  guest_w16(kTexture + kShapeWidth, kTexW);
  guest_w16(kTexture + kShapeHeight, kTexH);
  for (int32_t i = 0; i < kTexW * kTexH; ++i) guest_w8(kTexture + 16 + static_cast<uint32_t>(i), static_cast<uint8_t>(i * 7 % 256));
  for (uint32_t y = 0; y < kHeight; ++y) guest_w32(kRowTable + 4 * y, y * kPitch);
  guest_w32(kDrawContext + kBmpRowTable, kRowTable);
  guest_w32(kDrawContext + kBmpImage, kPixels);
  guest_w8(kDrawContext + kBmpFormat, kFormat8);
  made = true;
}

struct Input {
  const uint8_t* data;
  size_t size, at = 0;
  uint32_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }
  // A coordinate: mostly small, sometimes raw.
  int32_t coord(int32_t lo, int32_t hi) {
    const uint32_t w = word();
    if ((w & 7) == 0) return static_cast<int32_t>(word());
    return lo + static_cast<int32_t>((w >> 3) % static_cast<uint32_t>(hi - lo + 1));
  }
};

struct Clip {
  int32_t left, top, right, bottom;
};

// Every byte of the target outside the clip rectangle, and every texel, as before the drawing.
void check(const Clip& clip, uint32_t bytes_per_pixel) {
  for (uint32_t i = 0; i < kTotal; ++i) {
    const int32_t y = static_cast<int32_t>(i / kPitch), x_byte = static_cast<int32_t>(i % kPitch);
    const bool inside = y >= clip.top && y < clip.bottom && x_byte >= clip.left * static_cast<int32_t>(bytes_per_pixel) &&
                        x_byte < clip.right * static_cast<int32_t>(bytes_per_pixel);
    if (!inside && guest_r8(kPixels + i) != g_before[i]) std::abort();
  }
  for (int32_t i = 0; i < kTexW * kTexH; ++i)
    if (guest_r8(kTexture + 16 + static_cast<uint32_t>(i)) != static_cast<uint8_t>(i * 7 % 256)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  Input in{data, size};
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  for (int polygon = 0; polygon < 8 && in.at < in.size; ++polygon) {
    guest_slice_budget = 0x7FFFFFFF;
    const uint32_t kind = in.byte() % 6;
    const bool sixteen = kind == 2 && (in.byte() & 1) != 0;
    Clip clip{static_cast<int32_t>(in.byte() % 40), static_cast<int32_t>(in.byte() % 30), 0, 0};
    clip.right = clip.left + 1 + static_cast<int32_t>(in.byte() % static_cast<uint32_t>(kWidth - clip.left));
    clip.bottom = clip.top + 1 + static_cast<int32_t>(in.byte() % static_cast<uint32_t>(kHeight - clip.top));
    guest_w32(kDrawContext + kBmpClipLeft, static_cast<uint32_t>(clip.left));
    guest_w32(kDrawContext + kBmpClipTop, static_cast<uint32_t>(clip.top));
    guest_w32(kDrawContext + kBmpClipRight, static_cast<uint32_t>(clip.right));
    guest_w32(kDrawContext + kBmpClipBottom, static_cast<uint32_t>(clip.bottom));
    guest_w8(kDrawContext + kBmpBits, sixteen ? 16 : 8);
    g_before.resize(kTotal);
    for (uint32_t i = 0; i < kTotal; ++i) g_before[i] = static_cast<uint8_t>(i * 13 + 5);
    guest_write(kPixels, g_before.data(), kTotal);
    const uint32_t tex = kArgs, pts = kArgs + 64, idx = kArgs + 128;
    for (uint32_t i = 0; i < 4; ++i) {
      const bool fixed = kind == 1 || kind == 2;
      guest_w32(tex + 8 * i, static_cast<uint32_t>(in.coord(fixed ? -0x10000 : -2, fixed ? kTexW << 16 : kTexW + 1)));
      guest_w32(tex + 8 * i + 4, static_cast<uint32_t>(in.coord(fixed ? -0x10000 : -2, fixed ? kTexH << 16 : kTexH + 1)));
      const bool sub = kind == 1;
      guest_w32(pts + 8 * i, static_cast<uint32_t>(in.coord(sub ? -40 << 16 : -40, sub ? 200 << 16 : 200)));
      guest_w32(pts + 8 * i + 4, static_cast<uint32_t>(in.coord(sub ? -40 << 16 : -40, sub ? 160 << 16 : 160)));
      guest_w32(idx + 4 * i, i);
    }
    try {
      switch (kind) {
        case 0: call_args(c, kRasterTexTriangleShadowInt, 0x401000, {kTexture, tex, pts}); break;
        case 1: call_args(c, kTexturedSpanPolygon, 0x401000, {kTexture, tex, pts}); break;
        case 2: call_args(c, kRasterTexQuadShadow, 0x401000, {kTexture, tex, pts}); break;
        case 3: call_args(c, kRasterDrawShapeQuadShadow, 0x401000, {kTexture, pts}); break;
        case 4: call_args(c, kRasterDrawShapeTrisShadowIdx, 0x401000, {kTexture, pts, idx}); break;
        default:
          // Through the dispatchers, with the arrays of an object.
          guest_w32(kDrawSourceTexCoords, tex);
          guest_w32(kDrawSourceScreen, pts);
          guest_w32(kDrawTextureList, idx);
          guest_w32(kDrawVertexList, idx);
          guest_w32(kDrawImage, kTexture);
          call(c, (in.byte() & 1) != 0 ? kObj3dPolyQuadSplitShadow : kObj3dPolyTriShadow, 0x401000);
          break;
      }
    } catch (const Stop&) {
      check(clip, sixteen ? 2 : 1);
      return 0;  // a fatal stop ends the input
    }
    check(clip, sixteen ? 2 : 1);
  }
  return 0;
}
