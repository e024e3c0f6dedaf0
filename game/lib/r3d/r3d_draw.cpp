// Object polygon drawing: polygon selection, the back-to-front depth sort, the per-polygon
// routine with its near and facing rejection, material handlers, textured routine rows and flat
// fills, linked polygons, the flat-quadrilateral marking and the shaded thick line.
#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_model_check.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

// Carries an object's polygons from selection to the raster routines, with all data in guest
// memory. Selection fills the object's index list and count, the depth sort reorders that list in
// place, and the draw call walks it in its current order, so the steps must run in that sequence.
// The list walker first publishes the model, materials and switches in the kDraw words, which the
// per-polygon code reads back instead of taking them as arguments. Links between polygons travel
// through one host-side state. The flat-quad marking stores its result in the model's polygon
// flags, where row choice later finds it.
uint32_t model_of(uint32_t obj) { return guest_r32(obj + kObjModel); }

// Linked polygons are drawn one after another by the outermost draw_object, each still entered
// at its guest address; a nested entry reports its link here instead of following it.
struct LinkState {
  uint32_t depth = 0;  // > 0 inside a chain
  bool linked = false;
  uint32_t next = 0;
};
LinkState g_link;

// One nested entry of a chain, left also when the call unwinds.
struct ChainEntry {
  ChainEntry() {
    ++g_link.depth;
    // Clears the previous link, so a nested entry that reports nothing cannot make the chain
    // follow a stale one.
    g_link.linked = false;
  }
  ~ChainEntry() { --g_link.depth; }
  ChainEntry(const ChainEntry&) = delete;
  ChainEntry& operator=(const ChainEntry&) = delete;
};

// A rejected polygon yields eax 1 with no link, which also ends its chain; next is 0 unless linked
// is set.
struct PolygonResult {
  uint32_t eax;
  bool linked;
  uint32_t next;
};

// Gives the address of a row of routine pointers, which draw_one indexes by slot. Triangles ignore
// both flags and the object-wide switch; for other counts either the polygon's own mark or
// kDrawAltRows is enough to pick the flat row.
uint32_t row_for(uint32_t flags, uint32_t count) {
  if (count == 3) return kTexRowTriangle;
  const bool alternative = (flags & kPolyFlatQuad) != 0 || guest_r32(kDrawAltRows) != 0;
  if ((flags & kPolySecondRows) != 0) return alternative ? kTexRowSecondFlat : kTexRowSecond;
  return alternative ? kTexRowFirstFlat : kTexRowFirst;
}

PolygonResult draw_one(GuestCpuState& c, uint32_t n) {
  const uint32_t polygon = guest_r32(kDrawPolygons) + kModelPolygonBytes * n;
  const uint32_t flags = guest_r32(polygon + kPolyFlags), list = guest_r32(polygon + kPolyVertexList);
  const uint32_t count = flags & kPolyCountMask;
  guest_w32(kDrawVertexList, list);
  if (guest_r32(kDrawNearReject) != 0 && call_args(c, kObj3dPolyNearTest, kDrawObject, {count, list}) == 1)
    return {1, false, 0};
  if ((flags & (kPolyNoFacing | kPolyNoFacing2)) == 0) {
    const int32_t area = static_cast<int32_t>(call_args(c, kObj3dPolyFacing, kDrawObject, {list}));
    // Unreversed polygons need a positive area and reversed ones an area of zero or less, so a
    // zero area is dropped only when unreversed.
    if ((area > 0) != ((flags & kPolyReversed) == 0)) return {1, false, 0};
  }
  // Bits 16 to 23 index the object's material table: flags 0x00030000 select material 3.
  const uint32_t material = guest_r32(kDrawMaterials) + kObjMatBytes * ((flags >> 16) & 255u);
  const uint32_t handler = guest_r32(material + kObjMatHandler), image = guest_r32(material + kObjMatImage);
  uint32_t result = 0;
  if (handler != 0) {
    c.eax = guest_r32(kDrawObjectPtr);
    c.edx = polygon;
    c.ebx = material;
    push(c, kDrawObject);
    guest_dispatch(c, handler);
    // A handler that returns 0 suppresses the link as well, even when the polygon has kPolyLinked
    // set.
    if (c.eax == 0) return {0, false, 0};
    result = c.eax;
  } else if ((flags & kPolyTextured) != 0 && image != 0) {
    guest_w32(kDrawImage, image);
    guest_w32(kDrawTextureList, guest_r32(polygon + kPolyTextureList));
    // The slot is bits 3 to 6, so 0 to 15: flags 0x28 give slot 5, which is byte offset 20 in the
    // row.
    const uint32_t slot = (flags >> 3) & 15u;
    c.eax = 4 * slot;
    c.edx = material;
    push(c, kDrawObject);
    guest_dispatch(c, guest_r32(row_for(flags, count) + 4 * slot));
    result = c.eax;
  } else {
    // Also reached by a textured polygon whose material has no image.
    result = call_args(c, kObj3dPolyFillFlat, kDrawObject, {guest_r32(material + kObjMatPixel), count, list});
  }
  const bool linked = (flags & kPolyLinked) != 0;
  // The linked polygon's index sits right behind the vertex indices, at byte 16 for four vertices,
  // and is read only when the flag is set.
  return {result, linked, linked ? guest_r32(list + 4 * count) : 0};
}

}  // namespace

void obj3d_select_polygons(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c);
  const int32_t group = arg<1, int32_t>(c);
  const uint32_t model = model_of(obj), list = guest_r32(obj + kObjList);
  // The count stays 0 while the list is being filled and is set once the entries are in place.
  guest_w32(obj + kObjListCount, 0);
  if (group >= 0 && static_cast<uint32_t>(group) < guest_r32(model + kModelGroupCount)) {
    const uint32_t record = guest_r32(model + kModelGroups) + kGroupBytes * static_cast<uint32_t>(group);
    // The group stores a word index into the model's shared index list, not an address: 10 means
    // byte offset 40.
    const uint32_t from = guest_r32(model + kModelIndexList) + 4 * guest_r32(record + kGroupList);
    const uint32_t count = guest_r32(record + kGroupCount);
    for (uint32_t i = 0; i < count; ++i) {
      guest_w32(list + 4 * i, guest_r32(from + 4 * i));
      guest_loop_tick();
    }
    guest_w32(obj + kObjListCount, count);
  } else {
    // The default selection tests the first polygon's flag 0x400 for every polygon and appends
    // the running count: every polygon in model order, or none.
    const uint32_t first = guest_r32(model + kModelPolygons);
    uint32_t count = 0;
    for (uint32_t p = 0; p < guest_r32(model + kModelPolygonCount); ++p) {
      if ((guest_r32(first + kPolyFlags) & kPolyNoFacing2) == 0) {
        guest_w32(list + 4 * count, count);
        ++count;
      }
      guest_loop_tick();
    }
    guest_w32(obj + kObjListCount, count);
  }
  ret(c);
}

void obj3d_depth_sort(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c), list = arg<2>(c);
  int32_t count = arg<1, int32_t>(c);
  // Entries beyond the cap take no part in the sort. The frame below has room for 4064 / 4 = 1016
  // keys, so the cap must not exceed that.
  if (count > static_cast<int32_t>(kDepthSortMaxKeys)) count = kDepthSortMaxKeys;
  GuestFrame frame(c, 4064);
  const uint32_t keys = frame.at(0);
  const uint32_t polygons = guest_r32(model_of(obj) + kModelPolygons), view = guest_r32(obj + kObjView);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t polygon = polygons + kModelPolygonBytes * guest_r32(list + 4 * static_cast<uint32_t>(i));
    const uint32_t vertices = guest_r32(polygon + kPolyVertexList);
    const int32_t z0 = guest_rs32(view + kVec3Bytes * guest_r32(vertices) + 8);
    const int32_t z1 = guest_rs32(view + kVec3Bytes * guest_r32(vertices + 4) + 8);
    // The key is the sum of the first two vertices' view depths, such as 100 + 300 = 400; halving
    // it would not change the order.
    guest_w32(keys + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(wrap_add(z0, z1)));
    guest_loop_tick();
  }
  call_args(c, kObj3dShellSort, kObj3dDepthSort, {static_cast<uint32_t>(count), keys, list});
  ret(c);
}

void obj3d_sort_polygons(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c);
  call_args(c, kObj3dDepthSort, kObj3dSortPolygons, {obj, guest_r32(obj + kObjListCount), guest_r32(obj + kObjList)});
  ret(c);
}

void obj3d_draw_polygons(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c);
  call_args(c, kObj3dDrawPolygonList, kObj3dDrawPolygons,
            {obj, guest_r32(obj + kObjListCount), guest_r32(obj + kObjList)});
  ret(c);
}

void obj3d_draw_polygon_list(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c), count = arg<1>(c), list = arg<2>(c);
  const uint32_t model = model_of(obj), flags = guest_r8(obj + kObjFlags);
  guest_w32(kDrawMaterials, guest_r32(obj + kObjMaterials));
  guest_w32(kDrawPolygons, guest_r32(model + kModelPolygons));
  guest_w32(kDrawModel, model);
  guest_w32(kDrawTexCoords, guest_r32(model + kModelTexCoords));
  // Object-wide switch that row_for combines with each polygon's own flat mark.
  guest_w32(kDrawAltRows, (flags & kObjFlagAltRows) != 0 ? 1 : 0);
  guest_w32(kDrawObjectPtr, obj);
  guest_w32(kDrawNearReject, (flags & kObjFlagNearReject) != 0 ? 1 : 0);
  call_args(c, kObj3dSetDrawArrays, kObj3dDrawPolygonList,
            {guest_r32(obj + kObjView), guest_r32(obj + kObjScreen), guest_r32(model + kModelTexCoords)});
  for (uint32_t i = 0; i < count; ++i) {
    call_args(c, kDrawObject, kObj3dDrawPolygonList, {guest_r32(list + 4 * i)});
    guest_loop_tick();
  }
  ret(c);
}

void draw_object(GuestCpuState& c) {
  KeepRegisters keep(c);
  PolygonResult r = draw_one(c, arg<0>(c));
  // Inside a chain the link is only handed back, so long chains do not deepen the call stack.
  if (g_link.depth > 0) {
    g_link.linked = r.linked;
    g_link.next = r.next;
    ret_eax(c, r.eax);
    return;
  }
  // A chain without a cycle visits each polygon at most once, so it follows fewer links than
  // the model has polygons.
  const uint32_t model = guest_r32(kDrawModel);
  const uint32_t limit = guest_r32(model + kModelPolygonCount);
  uint32_t followed = 0;
  while (r.linked) {
    // With 5 polygons, four links may be followed and the fifth is fatal.
    if (++followed >= limit) {
      const char* name = r3d_model_name(model);
      if (name[0] != 0) {
        host_fatal("r3d: linked polygons of model %s form a cycle", name);
      }
      host_fatal("r3d: linked polygons of model at %08X form a cycle", model);
    }
    {
      ChainEntry entry;
      call_args(c, kDrawObject, kDrawObject, {r.next});
    }
    // Leaving the entry lowers only the depth, so the link is still readable here; it must be
    // copied before the next entry clears it.
    r = {c.eax, g_link.linked, g_link.next};
    guest_loop_tick();
  }
  ret_eax(c, r.eax);
}

void obj3d_mark_flat_quads(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c), model = model_of(obj);
  // The flatness call gets only a vertex list, so the object's arrays must be set first.
  call_args(c, kObj3dSetDrawArrays, kObj3dMarkFlatQuads, {guest_r32(obj + kObjView), guest_r32(obj + kObjScreen), 0});
  const uint32_t polygons = guest_r32(model + kModelPolygons);
  for (uint32_t p = 0; p < guest_r32(model + kModelPolygonCount); ++p) {
    const uint32_t record = polygons + kModelPolygonBytes * p;
    const uint32_t flags = guest_r32(record + kPolyFlags);
    // Requires the low three bits to be 4 and bit 7 to be set: 0xA4 qualifies, 0x83 does not.
    if ((flags & 0x87u) == 0x84u) {
      const uint32_t flat = call_args(c, kObj3dQuadDepthFlat, kObj3dMarkFlatQuads, {guest_r32(record + kPolyVertexList)});
      // The old mark is replaced on every run, and it lives in the model, so objects sharing that
      // model share it.
      guest_w32(record + kPolyFlags, (flags & ~kPolyFlatQuad) | (flat != 0 ? kPolyFlatQuad : 0));
    }
    guest_loop_tick();
  }
  ret(c);
}

void raster_shade_thick_line(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t x0 = arg<0, int32_t>(c), y0 = arg<1, int32_t>(c), x1 = arg<2, int32_t>(c), y1 = arg<3, int32_t>(c);
  const int32_t w = arg<4, int32_t>(c);
  const int32_t dx = wrap_sub(x1, x0), dy = wrap_sub(y1, y0);
  // Stretches dy by 5/4 before taking the angle: 40 becomes 50.
  const uint32_t a = call_args(c, kFxAtan2_10, kRasterShadeThickLine,
                               {static_cast<uint32_t>(dx), static_cast<uint32_t>(wrap_add(dy, dy >> 2))});
  const int32_t s = static_cast<int32_t>(call_args(c, kFxSin10, kRasterShadeThickLine, {a}));
  const int32_t co = static_cast<int32_t>(call_args(c, kFxCos10, kRasterShadeThickLine, {a}));
  const int32_t S = x86_fx_round64(int64_t{w} * s);
  const int32_t C = x86_fx_round64(-(int64_t{w} * co));
  // Scales by 13/16, roughly undoing the 5/4 stretch: 160 - 40 + 10 = 130.
  const int32_t L = wrap_add(wrap_sub(S, S >> 2), S >> 4);
  const int32_t h = C >> 1, k = L >> 1;
  // Runs along one side and back along the other, so the outline does not cross itself. Using C -
  // h rather than h keeps odd widths whole: C = 5 splits into 2 and 3.
  const int32_t corners[8] = {wrap_add(x0, h), wrap_add(y0, k), wrap_add(x1, h), wrap_add(y1, k),
                              wrap_sub(x1, wrap_sub(C, h)), wrap_sub(y1, wrap_sub(L, k)),
                              wrap_sub(x0, wrap_sub(C, h)), wrap_sub(y0, wrap_sub(L, k))};
  GuestFrame frame(c, 32);
  for (uint32_t i = 0; i < 8; ++i) guest_w32(frame.at(4 * i), static_cast<uint32_t>(corners[i]));
  ret_eax(c, call_args(c, kRasterShadePolygonList, kRasterShadeThickLine, {4, frame.at(0)}));
}
