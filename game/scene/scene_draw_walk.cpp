// The chunk walk: the draw window painted from far to near with no depth buffer. The chunks past
// the first ten are drawn first, one cross-section each, through the whole-image polygon routine;
// then the near chunks from the farthest to the camera's own, each chunk's road polygons from the
// last to the first through the subdividing track quad drawer, and after each polygon the side
// walls, track-side objects, tyre marks and cars at the nodes it spans.
//
// The texture rows of a chunk come from the track file: a row past the track texture table ends
// the race with one logged stop naming the track file.
#include "game/scene/scene_draw_internal.h"

using namespace scene_draw;

namespace {

// The walk's locals on the guest stack: the screen quad and the four corner view-point pointers.
constexpr uint32_t kWalkQuad = 0, kWalkCorners = 32, kWalkFrameBytes = 48;

int32_t walk_sar2(int32_t v) { return sar(v, 2); }

uint32_t walk_kind(uint32_t kind) { return kChunkKinds + kChunkKindBytes * kind; }

// The track texture at a row and column of the table, the row checked first.
uint32_t walk_texture(uint32_t row, uint32_t column) {
  if (row >= kTrackTextureEntries)
    scene_track::refuse("chunk texture row %u of %u", row, kTrackTextureEntries);
  return guest_r32(kTrackTextures + kTrackTextureEntryBytes * row + 4 * column);
}

// Copies polygon p's corners of the chunk starting at point `first` into the walk's locals.
void walk_corners(uint32_t frame, uint32_t polygon, uint32_t first) {
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t index = first + guest_r8(polygon + kTpCorners + i);
    const uint32_t screen = kTrackScreenPoints + kScreenPointBytes * index;
    guest_w32(frame + kWalkQuad + 8 * i, guest_r32(screen));
    guest_w32(frame + kWalkQuad + 8 * i + 4, guest_r32(screen + 4));
    guest_w32(frame + kWalkCorners + 4 * i, kTrackViewPoints + kVec3Bytes * index);
  }
}

bool walk_key_is(int32_t node) {
  const int32_t key = guest_rs32(kTsObjectKey);
  return key != -1 && key == node;
}

// The cursor object's early flag: 0 means the near walk draws it as soon as its node is reached.
bool walk_cursor_early() {
  return guest_r8(guest_r32(kTrackFirstObjectPtr) + kTrackObjectBytes * guest_r32(kTsObjectCursor) + kToDrawOrder) == 0;
}

void walk_objects_at(GuestCpuState& c, int32_t node, uint32_t u, uint32_t self, bool early_only = false) {
  while (walk_key_is(node) && (!early_only || walk_cursor_early())) {
    call_regs(c, kTrackDrawObject, self, u, 1);
    guest_loop_tick();
  }
}

void walk_sides(GuestCpuState& c, uint32_t kind, uint32_t slot, int32_t node, uint32_t first, uint32_t tile, uint32_t v,
                uint32_t self) {
  const uint8_t walls = guest_r8(slot + kCsWallFlags);
  const uint32_t row = kWallTextureRowBase + (walls & kWallTextureBits);
  const uint32_t tall = (walls & kWallLow) != 0 ? 0 : 1;
  const uint32_t pair = 2 * (x86_u32(node) & 3);
  for (const auto& [bit, offset] : {std::pair{kWallSecondSide, kCkSideSecond}, std::pair{kWallFirstSide, kCkSideFirst}}) {
    if ((walls & bit) == 0) continue;
    c.eax = walk_kind(kind) + offset + pair;
    c.ebx = first;
    c.ecx = tile;
    call_stdcall(c, kTrackDrawSide, self, {v, row, tall});
  }
}

}  // namespace

void walk_chunk_ring(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kWalkChunkRing;
  const int32_t d = x86_i32(c.eax), n0 = x86_i32(c.edx);
  const int32_t t = d < kNearChunks ? d : kNearChunks;
  draw_set_walk_clip();
  const bool pass = guest_r32(kVisPassFlag) != 0;
  if (!pass) call_regs(c, kTrackDrawFarChunks, self, x86_u32(d), x86_u32(n0), x86_u32(t));
  GuestFrame frame(c, kWalkFrameBytes);
  const uint32_t locals = frame.at(0);
  uint32_t run = guest_r32(kTrackPointTotal) - x86_u32(d - t) * kFarSectionPoints - kFarSectionPoints;
  uint32_t u = x86_u32(4 * t - (n0 & 3) + 3);
  uint32_t v = guest_r8(kNearVariants + u);
  uint32_t chunk = x86_u32(walk_sar2(n0) + t - 1) & draw_chunk_mask();
  int32_t node = x86_i32((x86_u32(n0) & ~3u) + x86_u32(4 * t - 1)) & x86_i32(draw_node_mask());
  const int32_t near = draw_near_depth();
  for (int32_t j = 0; j < t; ++j) {
    const uint32_t entry = draw_track_chunk(chunk);
    const uint32_t kind = guest_r8(entry + kTcKind);
    run -= guest_r16(entry + kTcCount);
    const uint32_t slot = call_regs(c, kTrackChunkSlot, self, chunk);
    const int32_t count = guest_rs32(walk_kind(kind) + kCkPolygons), first = guest_rs32(walk_kind(kind) + kCkFirstPolygon);
    for (int32_t p = first + count - 1; p >= first; --p) {
      const uint32_t polygon = kTrackPolygons + kTrackPolygonBytes * x86_u32(p);
      walk_corners(locals, polygon, run);
      const uint32_t surface = guest_r8(polygon + kTpSurface);
      const uint32_t tile = guest_r32(polygon + kTpTile);
      if (call_regs(c, kViewQuadVisible, self, locals + kWalkQuad, surface) != 0) {
        const uint32_t texture = walk_texture(guest_r8(slot + kCsSurfaceRows + surface), v + guest_r32(tile + kTtVariant));
        if (texture != 0) {
          c.eax = texture;
          c.edx = guest_r32(tile + kTtUShift);
          c.ecx = guest_r32(tile + kTtUIndex);
          c.ebx = 0;
          call_stdcall(c, kTrackDrawQuad, self, {0, locals + kWalkCorners, locals + kWalkQuad, x86_u32(near)});
        }
      }
      const uint32_t nodes = guest_r8(polygon + kTpNodes);
      if (nodes > 0) {
        walk_sides(c, kind, slot, node, run, tile, v, self);
        for (uint32_t k = 0; k < nodes; ++k) {
          walk_objects_at(c, node, u, self);
          c.eax = x86_u32(kSkidMarksAllCars);
          c.edx = x86_u32(n0);
          c.ebx = x86_u32(node);
          c.ecx = 0;
          // The tyre-mark drawing removes its two stack arguments itself.
          call_stdcall(c, kSceneDrawTyreMarks, self, {locals + kWalkQuad, locals + kWalkQuad + 24});
          call_regs(c, kSceneDrawChunkCars, self, (x86_u32(node) + 1) & draw_node_mask());
          node = x86_i32((x86_u32(node) - 1) & draw_node_mask());
          walk_objects_at(c, node, u, self, true);
          guest_loop_tick();
        }
        u -= nodes;
        v = guest_r8(kNearVariants + u);
      }
      guest_loop_tick();
    }
    chunk = (chunk - 1) & draw_chunk_mask();
  }
  call_regs(c, kSceneDrawChunkCars, self, (x86_u32(node) + 1) & draw_node_mask());
  if (pass) call_regs(c, kVisWalkFarChunks, self, x86_u32(d), x86_u32(n0), x86_u32(t));
  ret(c);
}

void track_draw_far_chunks(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kTrackDrawFarChunks;
  const int32_t d = x86_i32(c.eax), n0 = x86_i32(c.edx), t = x86_i32(c.ebx);
  GuestFrame frame(c, kWalkFrameBytes);
  const uint32_t locals = frame.at(0);
  uint32_t run = guest_r32(kTrackPointTotal) - kFarSectionPoints;
  int32_t u = 4 * d - (n0 & 3) + 3;
  uint32_t v = guest_r8(kFarVariants + x86_u32(u / 4));
  int32_t node = x86_i32((x86_u32(n0) & ~3u) + x86_u32(4 * d - 1)) & x86_i32(draw_node_mask());
  int32_t e = 4 * (d - 1);
  const uint32_t mode = guest_r32(guest_r32(kCurrentCamera) + kCamMode);
  guest_w8(kVisSelectedBit, static_cast<uint8_t>((1u << (x86_u32(n0) & 3)) << (mode != 0 ? 4 : 0)));
  // A far kind whose polygons span no node would never bring e down: the far chunks are at most d - t.
  for (int32_t drawn = 0; e >= 4 * t && drawn < d - t; ++drawn) {
    const uint32_t chunk = x86_u32(walk_sar2(node)) & draw_chunk_mask();
    const uint32_t kind = guest_r8(draw_track_chunk(chunk) + kTcKind);
    run -= guest_r32(walk_kind(kind) + kCkPoints);
    const uint32_t slot = call_regs(c, kTrackChunkSlot, self, chunk);
    const int32_t count = guest_rs32(walk_kind(kind) + kCkPolygons), first = guest_rs32(walk_kind(kind) + kCkFirstPolygon);
    for (int32_t p = first + count - 1; p >= first; --p) {
      const uint32_t polygon = kTrackPolygons + kTrackPolygonBytes * x86_u32(p);
      walk_corners(locals, polygon, run);
      const uint32_t surface = guest_r8(polygon + kTpSurface);
      const uint32_t tile = guest_r32(polygon + kTpTile);
      if (call_regs(c, kViewQuadVisibleClipped, self, locals + kWalkQuad, surface) != 0 &&
          guest_rs32(guest_r32(locals + kWalkCorners + 12) + 8) > 0) {
        const uint32_t texture = walk_texture(guest_r8(slot + kCsSurfaceRows + surface), v + guest_r32(tile + kTtVariant));
        if (texture != 0) draw_poly_slot(c, kPolySlotShapeTris, self, texture, locals + kWalkQuad);
      }
      const uint32_t nodes = guest_r8(polygon + kTpNodes);
      if (nodes > 0) {
        walk_sides(c, kind, slot, node, run, tile, v, self);
        for (uint32_t k = 0; k < nodes; ++k) {
          walk_objects_at(c, node, x86_u32(u), self);
          call_regs(c, kSceneDrawChunkCars, self, (x86_u32(node) + 1) & draw_node_mask());
          node = x86_i32((x86_u32(node) - 1) & draw_node_mask());
          guest_loop_tick();
        }
      }
      e -= static_cast<int32_t>(nodes);
      u -= static_cast<int32_t>(nodes);
      v = guest_r8(kFarVariants + x86_u32(u / 4));
      guest_loop_tick();
    }
  }
  ret(c);
}

void track_draw_side(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kTrackDrawSide;
  const uint32_t pair = c.eax, first = c.ebx, tile = c.ecx;
  const uint32_t w = arg<0>(c), row = arg<1>(c), tall = arg<2>(c);
  const uint32_t g = first + guest_r8(pair), k = first + guest_r8(pair + 1);
  const int32_t near = draw_near_depth();
  if (guest_rs32(kTrackViewPoints + kVec3Bytes * k + 8) < near) {
    ret(c, 12);
    return;
  }
  const int32_t height = tall == 1 ? kWallHeightTall : kWallHeightLow;
  // Locals: the raised world points, their view and screen points, the quad and its corners.
  constexpr uint32_t kWorld = 0, kView = 24, kScreen = 48, kQuad = 64, kCorners = 96, kBytes = 112;
  GuestFrame frame(c, kBytes);
  const uint32_t at = frame.at(0);
  const uint32_t ends[2] = {k, g};
  for (uint32_t i = 0; i < 2; ++i) {
    V3 p = rd_vec(kTrackPointBuffer + kVec3Bytes * ends[i]);
    p.y = add(p.y, height);
    wr_vec(at + kWorld + kVec3Bytes * i, p);
    call_regs(c, kTrackProjectPoint, self, at + kWorld + kVec3Bytes * i, at + kView + kVec3Bytes * i,
              at + kScreen + kScreenPointBytes * i);
  }
  const uint32_t screens[4] = {at + kScreen, at + kScreen + 8, kTrackScreenPoints + 8 * g, kTrackScreenPoints + 8 * k};
  const uint32_t views[4] = {at + kView, at + kView + 12, kTrackViewPoints + kVec3Bytes * g, kTrackViewPoints + kVec3Bytes * k};
  for (uint32_t i = 0; i < 4; ++i) {
    guest_w32(at + kQuad + 8 * i, guest_r32(screens[i]));
    guest_w32(at + kQuad + 8 * i + 4, guest_r32(screens[i] + 4));
    guest_w32(at + kCorners + 4 * i, views[i]);
  }
  if (call_args(c, kRasterPolyOutsideClip, self, {4, at + kQuad}) == 0) {
    const uint32_t variant = guest_r32(tile + kTtVariant);
    const uint32_t texture = walk_texture(row, w + variant);
    if (texture != 0) {
      if (variant != 0) {
        draw_poly_slot(c, kPolySlotShapeQuad, self, texture, at + kQuad, w);
      } else {
        c.eax = texture;
        c.edx = guest_r32(tile + kTtUShift);
        c.ecx = guest_r32(tile + kTtUIndex);
        c.ebx = 0;
        call_stdcall(c, kTrackDrawQuad, self, {0, at + kCorners, at + kQuad, x86_u32(near)});
      }
    }
  }
  ret(c, 12);
}
