// The rear-view mirror: a bitmap of the dashboard's mirror size, the rear view's points of the far
// list behind the camera (those nearer than 2.2 projected at twice that depth), a simple backdrop
// (a fill by road class, or the sky strip tiled across), the chunks behind the camera through the
// reversed track quad drawer with the cars standing there, and the picture mirrored left to right.
//
// The mirror's walk takes at most the far list's five chunks, and the points it prepares at most
// their 55; a sky strip without width draws nothing.
#include "game/scene/scene_draw_internal.h"

using namespace scene_draw;

namespace {

// Holds a node number at zero. The chunk walk asks for nodes up to five behind its counter, which
// goes negative near node 0: counter 3 asks for node -2 and gets node 0.
int32_t mirror_max0(int32_t v) { return v < 0 ? 0 : v; }

void mirror_cars(GuestCpuState& c, int32_t node, uint32_t self) {
  call_regs(c, kSceneDrawBehindCars, self, x86_u32(mirror_max0(node)));
}

}  // namespace

// Makes the bitmap the other mirror routines draw into and show. The rectangle's edges are
// inclusive, hence the + 1: left 10 and right 109 give a width of 100.
void view_mirror_create(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kViewMirrorCreate;
  GuestFrame frame(c, 16);
  call_regs(c, kHudGetMirrorRect, self, frame.at(0), frame.at(4), frame.at(8), frame.at(12));
  const uint32_t width = guest_r32(frame.at(8)) - guest_r32(frame.at(0)) + 1;
  const uint32_t height = guest_r32(frame.at(12)) - guest_r32(frame.at(4)) + 1;
  guest_w32(kMirrorWidth, width);
  guest_w32(kMirrorHeight, height);
  guest_w32(kMirrorBitmap, call_args(c, kBmpCreate, self, {width, height, 0}));
  ret(c);
}

// Clears the pointer after freeing, so a second call does nothing and view_draw_mirror finds no
// bitmap to show.
void view_mirror_free(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t bitmap = guest_r32(kMirrorBitmap);
  if (bitmap != 0) {
    call_args(c, kMemFree, kViewMirrorFree, {bitmap});
    guest_w32(kMirrorBitmap, 0);
  }
  ret(c);
}

void view_draw_mirror(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // Shown flags without a bitmap (none was made) draw nothing.
  const uint32_t bitmap = guest_r32(kMirrorBitmap);
  // The caller's eax and edx pass through unchanged as the shape call's last two arguments.
  if (guest_r32(kMirrorShown) != 0 && bitmap != 0)
    call_args(c, kShapeDraw, kViewDrawMirror, {guest_r32(bitmap + kBmpImage), c.eax, c.edx});
  ret(c);
}

// Activates view 1 before preparing points, because the preparation reads the current view's
// descriptor and matrix. View 1 stays active until view_mirror_draw switches back to 0.
void view_mirror_begin(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  call_regs(c, kViewActivate, kViewMirrorBegin, guest_r32(kCurrentCamera), 1);
  call(c, kViewMirrorPreparePoints, kViewMirrorBegin);
  ret(c);
}

// Expects view_mirror_begin to have run, since the chunk walk uses the points prepared there. The
// order matters: the backdrop goes down first, the chunks are painted over it, and only the
// finished picture is mirrored. View 0 is then made active again for whatever is drawn next.
void view_mirror_draw(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kViewMirrorDraw;
  const uint32_t bitmap = guest_r32(kMirrorBitmap);
  call_args(c, kGfxBegin, self, {bitmap});
  call(c, kViewMirrorDrawBackdrop, self);
  call_regs(c, kViewMirrorWalkChunks, self, guest_r32(kTsMirrorDrawn));
  call_args(c, kShapeMirror, self, {guest_r32(bitmap + kBmpImage)});
  call_regs(c, kViewActivate, self, guest_r32(kCurrentCamera), 0);
  ret(c);
}

void view_mirror_prepare_points(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kViewMirrorPreparePoints;
  const uint32_t s = guest_r8(kDepthShift) & 31u;
  // The near depth is stored in the view descriptor, where the chunk walk reads it back for the
  // quad drawer.
  guest_w32(guest_r32(kCurrentViewDescriptor) + kVdNearDepth, x86_u32(sar(guest_rs32(kNearDepthUnshifted), s)));
  const V3 eye = rd_vec(guest_r32(kCurrentCamera) + kCamViewPosition);
  GuestFrame frame(c, 2 * kVec3Bytes);
  const uint32_t offset = frame.at(0), pulled = frame.at(kVec3Bytes);
  // The negated eye is shifted by the same amount as the points, so adding it moves them to the
  // camera in the same scale.
  wr_vec(offset, {sar(neg(eye.x), s), sar(neg(eye.y), s), sar(neg(eye.z), s)});
  const uint32_t total = guest_r32(kFarPointCount);
  const uint32_t n = total < kMirrorPoints ? total : kMirrorPoints;  // the work area's room
  call_args(c, kVecShiftAddArray, self, {n, kFarPointBuffer, s, offset, kMirrorShiftedPoints});
  call_args(c, kVecMulMatArray, self, {n, kMirrorShiftedPoints, guest_r32(kCurrentViewMatrix), kMirrorViewPoints});
  call_args(c, kVecProjectArray, self, {n, kMirrorViewPoints, kMirrorScreenPoints, 16});
  // The limit is scaled like the points. With j = 100, a point at z = -30 is projected again as if
  // at z = 200, which keeps small and negative depths out of the divide.
  const int32_t j = sar(kMirrorNearDepth, s);
  for (uint32_t i = 0; i < n; ++i) {
    V3 p = rd_vec(kMirrorViewPoints + kVec3Bytes * i);
    if (p.z < j) {
      p.z = x86_i32(x86_u32(j) * 2u);
      // Works on a copy: only the screen point is replaced, and the view point keeps its real
      // depth for the quad drawer.
      wr_vec(pulled, p);
      call_args(c, kVecProjectArray, self, {1, pulled, kMirrorScreenPoints + kScreenPointBytes * i, 16});
    }
    guest_loop_tick();
  }
  ret(c);
}

void view_mirror_walk_chunks(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kViewMirrorWalkChunks;
  if (guest_r32(kMirrorNoChunks) != 0) {
    ret(c);
    return;
  }
  const int32_t asked = x86_i32(c.eax);
  // The compare is signed, so a zero or negative request stays as it is and the chunk loop does
  // not run.
  const int32_t n = asked > static_cast<int32_t>(kMirrorChunks) ? static_cast<int32_t>(kMirrorChunks) : asked;
  draw_set_walk_clip();
  const int32_t camera_node = guest_rs32(guest_r32(kCurrentCamera) + kCamNode);
  // Starts three or four chunks behind the camera's: node 41 (chunk 10) gives 44 / 4 - 4 = 7, node
  // 40 gives 6. An open road is held at chunk 0, while a circuit wraps through the chunk mask.
  int32_t first = (camera_node + 3) / 4 - 4;
  if (guest_r32(kTsCircuit) == 0 && first < 0) first = 0;
  uint32_t chunk = x86_u32(first) & draw_chunk_mask();
  int32_t node = x86_i32(4 * chunk);
  const int32_t near = draw_near_depth();
  GuestFrame frame(c, 48);
  const uint32_t quad = frame.at(0), corners = frame.at(32);
  for (int32_t j = 0; j < n; ++j) {
    const uint32_t kind = guest_r8(draw_track_chunk(chunk) + kTcFarKind);
    const uint32_t record = kChunkKinds + kChunkKindBytes * kind;
    // Chunks run forward from the farthest one, so the variant index counts down: with n = 5 the
    // first chunk uses entry 4 and the last entry 0.
    const uint32_t v = guest_r32(kMirrorVariants + 4 * x86_u32(n - 1 - j));
    const uint32_t slot = call_regs(c, kTrackChunkSlot, self, chunk);
    // Section j of the prepared points must belong to the j-th chunk walked; corner numbers are
    // relative to that section.
    const uint32_t base = kFarSectionPoints * x86_u32(j);
    const int32_t count = guest_rs32(record + kCkPolygons), first_polygon = guest_rs32(record + kCkFirstPolygon);
    for (int32_t p = first_polygon + count - 1; p >= first_polygon; --p) {
      const uint32_t polygon = kTrackPolygons + kTrackPolygonBytes * x86_u32(p);
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t index = base + guest_r8(polygon + kTpCorners + i);
        guest_w32(quad + 8 * i, guest_r32(kMirrorScreenPoints + kScreenPointBytes * index));
        guest_w32(quad + 8 * i + 4, guest_r32(kMirrorScreenPoints + kScreenPointBytes * index + 4));
        guest_w32(corners + 4 * i, kMirrorViewPoints + kVec3Bytes * index);
      }
      const uint32_t tile = guest_r32(polygon + kTpTile);
      // A quad out of bounds skips only its drawing. The node step below must still run, or the
      // cars of later chunks would be taken from the wrong nodes.
      if (call_regs(c, kViewQuadInBounds, self, quad) != 0) {
        const uint32_t row = guest_r8(slot + kCsSurfaceRows + guest_r8(polygon + kTpSurface));
        // The row comes from loaded data, so it is checked before it indexes the texture table.
        if (row >= kTrackTextureEntries) scene_track::refuse("chunk texture row %u of %u", row, kTrackTextureEntries);
        const uint32_t texture = guest_r32(kTrackTextures + kTrackTextureEntryBytes * row + 4 * (v + guest_r32(tile + kTtVariant)));
        if (texture != 0) {
          c.eax = texture;
          c.edx = guest_r32(tile + kTtUShift);
          c.ecx = guest_r32(tile + kTtUIndex);
          c.ebx = 0;
          call_stdcall(c, kTrackDrawQuadReversed, self, {0, corners, quad, x86_u32(near)});
        }
      }
      // A marked polygon advances four nodes, with the cars drawn five behind the counter:
      // starting at node 28 it draws nodes 23 to 26 and leaves the counter at 32.
      if (guest_r8(polygon + kTpNodes) != 0) {
        for (uint32_t k = 0; k < 4; ++k) {
          mirror_cars(c, node - 5, self);
          node = x86_i32(x86_u32(node + 1) & draw_node_mask());
        }
      }
      guest_loop_tick();
    }
    chunk = (chunk + 1) & draw_chunk_mask();
  }
  mirror_cars(c, node - 2, self);
  mirror_cars(c, node - 1, self);
  ret(c);
}

void view_mirror_draw_backdrop(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kViewMirrorDrawBackdrop;
  const uint32_t camera = guest_r32(kCurrentCamera);
  const uint32_t behind = (guest_r32(camera + kCamNode) - 3) & draw_node_mask();
  const uint8_t road_class = guest_r8(scene_track::node_address(behind) + kTnRoadClass);
  // These road classes get a plain fill instead of the sky strip, judged three nodes behind the
  // camera.
  if (road_class == 4 || road_class == 7 || road_class == 9 || road_class == 8) {
    call_args(c, kRasterFillClipRect, self, {guest_r32(road_class == 8 ? kMirrorFillGreen : kMirrorFillGrey)});
    ret(c);
    return;
  }
  GuestFrame frame(c, 32);
  const uint32_t quad = frame.at(0);
  const uint32_t shape = call_args(c, kShapeFind, self, {guest_r32(kArtSetExtra), kMirrorStripName});
  const int32_t w = guest_rs16(shape + 4), h = guest_rs16(shape + 6), yc = guest_rs16(shape + 10);
  if (w == 0) {  // no width: nothing to tile
    ret(c);
    return;
  }
  const int32_t mirror_width = guest_rs32(kMirrorWidth), mirror_height = guest_rs32(kMirrorHeight);
  // Yaw becomes a horizontal start from 0 to 511; angle 0 gives 256.
  int32_t x0 = x86_i32((256u - x86_u32(sar(guest_rs32(camera + kCamViewAngles + 4), 15))) & 511u);
  int32_t p = static_cast<int16_t>(sar(guest_rs32(camera + kCamViewAngles), 14));
  // Brings the pitch into a signed range around zero: 1000 becomes -24.
  if (p > 512) p -= 1024;
  const bool layout_set = guest_r32(kLayoutSet) != 0;
  if (layout_set) p = p * 480 / 200;
  const uint32_t descriptor = guest_r32(kCurrentViewDescriptor);
  const int32_t horizon = p + guest_rs32(guest_r32(descriptor + kVdWindowPtr) + kVwY) +
                          guest_rs32(guest_r32(descriptor + kVdLayoutPtr) + 32) / 2;
  // A 16.16 scale that makes one tile about 256 pixels wide: w = 64 gives 4.0. Without the layout
  // set, scale and start are both halved, giving 128-pixel tiles.
  int32_t a = 0x1000000 / w;
  if (!layout_set) a /= 2, x0 /= 2;
  const int32_t strip = x86_fxmul_round(a, h - 1), tile = x86_fxmul_round(a, w);
  const bool fixed_top = guest_r16(rs(kRsTrack)) == kMirrorStripTopTrack;
  // Puts the strip's row yc on the horizon, except on the one track with a fixed top.
  const int32_t top = fixed_top ? kMirrorStripTopFixed : sub(horizon, x86_fxmul_round(a, yc));
  const uint32_t image = shape + 16;
  call_args(c, kRasterFillRect, self, {0, 0, x86_u32(mirror_width), x86_u32(top), guest_r8(image)});
  int32_t x = x0;
  uint32_t alternate = 0;
  const bool mirrored_panels = guest_r32(kPanelAlternation) != 0;
  // Both loops step by tile and would not end if it were zero.
  if (tile > 0) {
    while (x > mirror_width) x -= tile, alternate ^= 1, guest_loop_tick();
    // Tiles leftwards until a panel would lie wholly left of the mirror: with tile = 256, x = 200
    // draws at 200 and -56, then stops at -312.
    while (x > -tile) {
      // Swapping left and right flips every second panel, so neighbouring panels meet at the same
      // image edge. The skipping loop above toggles the flag too, keeping each panel's side
      // steady.
      const bool flip = mirrored_panels && alternate == 1;
      const int32_t left = flip ? x + tile : x, right = flip ? x : x + tile;
      const int32_t pts[8] = {left, top, right, top, right, top + strip, left, top + strip};
      for (uint32_t i = 0; i < 8; ++i) guest_w32(quad + 4 * i, x86_u32(pts[i]));
      call_args(c, kRasterDrawShapeTris, self, {shape, quad});
      x -= tile;
      alternate ^= 1;
      guest_loop_tick();
    }
  }
  // The image's last byte gives the colour used below the strip, as its first byte does above it.
  const uint32_t last = guest_r8(image + x86_u32(w * h - 1));
  call_args(c, kRasterFillRect, self,
            {0, x86_u32(top + strip), x86_u32(mirror_width), x86_u32(mirror_height - top + strip), last});
  ret(c);
}
