// The chunk visibility tool: while it runs, the view is filled with the pixel value 255 before
// the walk, the near chunks are drawn as usual, and the far chunks are then drawn from near to
// far through the counting polygon routines, which clear the current item's seen flag when their
// drawing covered no pixel of value 255. After each item (the objects at one node, a side wall, a
// road polygon) the bit of the camera's sub-position and class is ORed into the item's
// visibility byte.
//
// The visibility bytes go into a buffer of the tool's own on the guest heap, one byte per item of
// a pass, each pass starting again at its first byte; items past its end are counted but not
// recorded. The count of pixels stops at the drawing target's last row and column.
#include <algorithm>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/scene/scene_draw_internal.h"

using namespace scene_draw;

namespace {

constexpr uint32_t kVisTracedRoutines[4] = {kPolyShapeQuad, kPolyTexQuad, kPolyTexTris, kPolyShapeTris};
constexpr uint32_t kVisCountingRoutines[4] = {kPolyCountShapeQuad, kPolyCountTexQuad, kPolyCountTexTris, kPolyCountShapeTris};
constexpr uint32_t kVisNameBytes = 256;

// The tool's visibility bytes: its buffer on the guest heap, made when the tool is switched on in
// a guest memory that has none (a fresh guest memory holds an item address of 0).
uint32_t g_vis_items = 0;

void vis_install(const uint32_t (&set)[4]) {
  for (uint32_t s = 0; s < 4; ++s) guest_w32(kPolyRoutineTable + 4 * s, set[s]);
}

void vis_items_rewind() {
  if (guest_r32(kVisItemByte) == 0) g_vis_items = guest_heap_alloc(kVisItemBufferBytes);
  guest_w32(kVisItemByte, g_vis_items);
}

bool vis_items_hold(uint32_t at) { return g_vis_items != 0 && at >= g_vis_items && at < g_vis_items + kVisItemBufferBytes; }

void vis_start_counting(GuestCpuState& c, uint32_t self) {
  guest_w32(kVisComparedA, 6);
  guest_w32(kVisSubPosition, 12);
  vis_items_rewind();
  call(c, kTrackResetCachedChunks, self);
  vis_install(kVisCountingRoutines);
}

void vis_record() {
  if (guest_r32(kVisSeen) != 0) {
    const uint32_t at = guest_r32(kVisItemByte);
    if (vis_items_hold(at)) guest_w8(at, static_cast<uint8_t>(guest_r8(at) | guest_r8(kVisSelectedBit)));
  } else {
    guest_w32(kVisHidden, guest_r32(kVisHidden) + 1);
  }
}

void vis_next() {
  guest_w32(kVisSeen, 1);
  guest_w32(kVisItemByte, guest_r32(kVisItemByte) + 1);
  guest_w32(kVisItems, guest_r32(kVisItems) + 1);
}

void vis_close(GuestCpuState& c, uint32_t self) {
  // A stream the open could not make is not closed.
  const uint32_t stream = guest_r32(kVisOutput);
  if (stream != 0) call_regs(c, kRtFclose, self, stream);
  guest_w32(kVisOutputOpen, 0);
}

uint32_t vis_strlen(uint32_t text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && guest_r8(text + n) != 0) ++n;
  return n;
}

}  // namespace

void vis_count_uncovered(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const uint32_t q = c.eax;
  int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
  for (uint32_t i = 0; i < 4; ++i) {
    const int32_t x = guest_rs32(q + 8 * i), y = guest_rs32(q + 8 * i + 4);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  const int32_t width = guest_rs32(kRaceScreenWidth), height = guest_rs32(kRaceScreenHeight);
  if (x0 < 0) x0 = 0;
  if (x1 > width) x1 = width;
  if (y0 < 1) y0 = 0;
  if (y1 > height) y1 = height;
  if (sub(y1, y0) < 2) {
    ret_eax(c, 0xFFFFFFFFu);
    return;
  }
  y1 = add(y1, 1);
  x1 = add(x1, 1);
  if (y1 < 0 || x1 < 0 || x0 >= width || y0 >= height) {
    ret_eax(c, 0xFFFFFFFFu);
    return;
  }
  // The box reaches a row and a column past the clamped maximum: stop at the target's edge.
  const int32_t last_row = std::min({y1, height - 1, guest_rs32(kDrawContext + kBmpHeight) - 1});
  const int32_t last_column = std::min({x1, width - 1, guest_rs32(kDrawContext + kBmpWidth) - 1});
  const uint32_t rows = guest_r32(kDrawContext + kBmpRowTable), image = guest_r32(kDrawContext + kBmpImage);
  uint32_t count = 0;
  for (int32_t y = y0; y <= last_row; ++y) {
    const uint32_t row = image + guest_r32(rows + 4 * x86_u32(y));
    for (int32_t x = x0; x <= last_column; ++x) count += guest_r8(row + x86_u32(x)) == kVisMarker ? 1 : 0;
    guest_loop_tick();
  }
  ret_eax(c, count);
}

void vis_begin_counting(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  guest_w32(kVisRunMode, c.eax);
  vis_start_counting(c, kVisBeginCounting);
  ret(c);
}

void vis_stop(GuestCpuState& c) {
  guest_w32(kVisRunMode, 0);
  guest_w32(kVisPassFlag, 0);
  vis_install(kVisTracedRoutines);
  ret(c);
}

void vis_reset(GuestCpuState& c) {
  guest_w32(kVisSingleSweep, 1);
  guest_w32(kVisRunMode, 0);
  guest_w32(kVisPassFlag, 0);
  vis_install(kVisTracedRoutines);
  ret(c);
}

void vis_select_bit(GuestCpuState& c) {
  guest_w32(kVisSeen, 1);
  guest_w8(kVisSelectedBit, static_cast<uint8_t>((c.eax != 0 ? 16u : 1u) << (guest_r8(kVisSubPosition) & 3)));
  ret(c);
}

void vis_select_bit_for_node(GuestCpuState& c) {
  guest_w8(kVisSelectedBit, static_cast<uint8_t>((c.edx != 0 ? 16u : 1u) << (c.eax & 3)));
  ret(c);
}

void vis_begin_pass(GuestCpuState& c) {
  guest_w32(kVisPassFlag, 1);
  guest_w32(kVisItems, 0);
  guest_w32(kVisHidden, 0);
  // A pass starts again at the buffer's first byte (once the tool has given it one).
  if (g_vis_items != 0 && guest_r32(kVisItemByte) != 0) guest_w32(kVisItemByte, g_vis_items);
  ret(c);
}

void vis_record_item(GuestCpuState& c) {
  vis_record();
  ret(c);
}

void vis_next_item(GuestCpuState& c) {
  vis_next();
  ret(c);
}

void vis_open_output(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kVisOpenOutput;
  if (guest_r32(kVisOutputOpen) != 0) vis_close(c, self);
  GuestFrame frame(c, kVisNameBytes);
  const uint32_t name = frame.at(0);
  // The name is formatted only when it fits the buffer; otherwise nothing is opened.
  uint32_t stream = 0;
  if (vis_strlen(kVisNameFormat, kVisNameBytes) + vis_strlen(kTrackName, kVisNameBytes) < kVisNameBytes) {
    call_args(c, kRtSprintf, self, {name, kVisNameFormat, kTrackName});
    stream = call_regs(c, kRtFopen, self, name, kVisOutputMode);
  }
  guest_w32(kVisOutput, stream);
  guest_w32(kVisOutputOpen, 1);
  ret(c);
}

void vis_close_output(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  vis_close(c, kVisCloseOutput);
  ret(c);
}

void vis_toggle(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kVisToggle;
  if (guest_r32(kVisRunMode) != 0) {
    guest_w32(kTimerHold, 0);
    guest_w32(kVisRunMode, 0);
    guest_w32(kVisPassFlag, 0);
    vis_install(kVisTracedRoutines);
    vis_close(c, self);
  } else {
    guest_w32(kTimerHold, 1);
    call(c, kVisOpenOutput, self);
    guest_w32(kVisRunMode, guest_r32(kVisSingleSweep) != 0 ? 2 : 1);
    vis_start_counting(c, self);
  }
  ret(c);
}

void vis_skip_objects_beyond(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const int32_t u = x86_i32(c.eax & draw_node_mask());
  const int32_t emitted = guest_rs32(kTsObjectsHandled);
  if (emitted <= 0) {
    ret_eax(c, 0);
    return;
  }
  call(c, kTrackObjectsBeginFrame, kVisSkipObjectsBeyond);
  const bool circuit = guest_r32(kTsCircuit) != 0;
  const uint32_t n = guest_r32(kTsObjectCount);
  int32_t a = sub(guest_rs32(kTsObjectKey), u), w = 9999;
  // Stepped back at most once round the list.
  for (uint32_t steps = 0; steps <= n; ++steps) {
    const bool beyond = a > 0 && w >= a;
    if (!beyond && (!circuit || sub(u, guest_rs32(kTsObjectKey)) <= 256)) break;
    const uint32_t cursor = guest_r32(kTsObjectCursor);
    const uint32_t type = guest_r32(kTsObjectTypes) + kTrackObjectTypeBytes *
                                                         guest_r8(guest_r32(kTrackFirstObjectPtr) + kTrackObjectBytes * cursor + kToType);
    guest_w32(kTsObjectPointsLeft, guest_r32(kTsObjectPointsLeft) - guest_r8(type + kTotForm));
    if (cursor >= 1 && cursor - 1 < n) {
      guest_w32(kTsObjectCursor, cursor - 1);
      guest_w32(kTsObjectKey, x86_u32(draw_object_key(cursor - 1)));
    } else {
      guest_w32(kTsObjectCursor, n - 1);
      guest_w32(kTsObjectKey, circuit ? x86_u32(draw_object_key(n - 1)) : 0xFFFFFFFFu);
    }
    const int32_t d = sub(guest_rs32(kTsObjectKey), u);
    w = d > 0 && a < -256 ? d : a;
    a = d;
    guest_loop_tick();
  }
  ret_eax(c, x86_u32(a));
}

void vis_walk_far_chunks(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kVisWalkFarChunks;
  const int32_t d = x86_i32(c.eax), n0 = x86_i32(c.edx), t = x86_i32(c.ebx);
  uint32_t run = guest_r32(kTrackPointTotal) - x86_u32(d - t) * kFarSectionPoints - kFarSectionPoints;
  int32_t g = 4 * t - (n0 & 3) + 3;
  uint32_t v = guest_r8(kNearVariants + x86_u32(g / 4));
  uint32_t chunk = x86_u32(t + sar(n0, 2)) & draw_chunk_mask();
  uint32_t node = 4 * chunk;
  const uint32_t mask = draw_node_mask();
  for (int32_t k = t; k < d; ++k) {
    const uint32_t kind = guest_r8(draw_track_chunk(chunk) + kTcKind);
    const uint32_t record = kChunkKinds + kChunkKindBytes * kind;
    const uint32_t slot = call_regs(c, kTrackChunkSlot, self, chunk);
    const uint32_t screen = kTrackScreenPoints + kScreenPointBytes * run;
    const int32_t count = guest_rs32(record + kCkPolygons), first = guest_rs32(record + kCkFirstPolygon);
    GuestFrame frame(c, 32);
    const uint32_t quad = frame.at(0);
    for (int32_t p = first; p < first + count; ++p) {
      const uint32_t polygon = kTrackPolygons + kTrackPolygonBytes * x86_u32(p);
      const uint32_t tile = guest_r32(polygon + kTpTile), nodes = guest_r8(polygon + kTpNodes);
      if (nodes > 0) {
        for (uint32_t s = 0; s < nodes; ++s) {
          call_regs(c, kVisSkipObjectsBeyond, self, node);
          if (guest_rs32(kTsObjectKey) != -1 && guest_r32(kTsObjectKey) == node) {
            uint32_t seen = 0;
            while (guest_rs32(kTsObjectKey) != -1 && guest_r32(kTsObjectKey) == node) {
              guest_w32(kVisSeen, 1);
              call_regs(c, kTrackDrawObject, self, x86_u32(g), 1);
              seen |= guest_r32(kVisSeen);
              guest_loop_tick();
            }
            guest_w32(kVisSeen, seen);
            vis_record();
          } else {
            guest_w32(kVisHidden, guest_r32(kVisHidden) + 1);
          }
          vis_next();
          node = (node + 1) & mask;
        }
        node = (node - 1) & mask;
        const uint8_t walls = guest_r8(slot + kCsWallFlags);
        for (const auto& [bit, offset] : {std::pair{kWallFirstSide, kCkSideFirst}, std::pair{kWallSecondSide, kCkSideSecond}}) {
          if ((walls & bit) != 0) {
            c.eax = record + offset + 2 * (node & 3);
            c.ebx = run;
            c.ecx = tile;
            call_stdcall(c, kTrackDrawSide, self,
                         {v, kWallTextureRowBase + (walls & kWallTextureBits), (walls & kWallLow) != 0 ? 0u : 1u});
          }
          vis_record();
          vis_next();
        }
      }
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = screen + kScreenPointBytes * guest_r8(polygon + kTpCorners + i);
        guest_w32(quad + 8 * i, guest_r32(at));
        guest_w32(quad + 8 * i + 4, guest_r32(at + 4));
      }
      const uint32_t row = guest_r8(slot + kCsSurfaceRows + guest_r8(polygon + kTpSurface));
      if (row >= kTrackTextureEntries) scene_track::refuse("chunk texture row %u of %u", row, kTrackTextureEntries);
      const uint32_t texture = guest_r32(kTrackTextures + kTrackTextureEntryBytes * row + 4 * (v + guest_r32(tile + kTtVariant)));
      if (texture != 0) draw_poly_slot(c, kPolySlotShapeTris, self, texture, quad);
      vis_record();
      vis_next();
      guest_loop_tick();
    }
    node = (node + 1) & mask;
    chunk = (node / 4) & draw_chunk_mask();
    g += 4;
    v = guest_r8(kNearVariants + x86_u32(g / 4));
    run += guest_r32(record + kCkPoints);
  }
  ret(c);
}
