// The drawable window: each time the camera enters another chunk, the world points of its chunk
// and the 60 ahead are emitted, each chunk in the level of detail its road class and distance
// give, with the corner points of the track-side objects standing on them; and a short far list
// of five chunks reaching back from the camera for the rear-view mirror.
//
// The three point buffers have fixed room (4,096, 4,096 and 1,024 points); an emission that would
// pass the end of one stops there, so a window never writes into what lies beyond a buffer.
#include "game/scene/scene_neighbours.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_internal.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"
#include "game/lib/r3d/r3d_fixed.h"

using scene_track::call_eax;

namespace {

constexpr uint8_t kListEnd = 255;

int32_t div4(int32_t v) { return v / 4; }  // toward zero

uint32_t chunk_mask() { return guest_r32(kTsChunkMask); }

// The TrackChunk entry of chunk c, or 0 when the masked number lies outside the 600 entries (an
// open road's chunk numbers are not masked).
uint32_t track_chunk_entry(uint32_t c) {
  const uint32_t n = c & chunk_mask();
  return n < kTrackMaxChunks ? kTrackChunks + kTrackChunkBytes * n : 0;
}

void copy_point(uint32_t from, uint32_t to) {
  uint8_t p[12];
  guest_read(from, p, 12);
  guest_write(to, p, 12);
}

uint32_t sar(uint32_t v, uint32_t n) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> n); }

// The level-of-detail kind of a chunk whose first node is `node`, at `column` chunks from the
// camera's chunk. The column stays inside the table's 64; the open checked the road classes of
// the road's nodes, and a node past an open road's end reads as a class of the table.
uint32_t lod_kind(uint32_t node, int32_t column) {
  const uint32_t road_class = guest_r8(scene_track::node_address(node) + kTnRoadClass) % kRoadClasses;
  const uint32_t col = column < 0 ? 0 : (column >= static_cast<int32_t>(kLodColumns) ? kLodColumns - 1 : static_cast<uint32_t>(column));
  return guest_r32(kTrackKindTable + 4 * (kLodColumns * road_class + col));
}

struct ObjectPoints {
  uint32_t next, count;
  bool room(uint32_t n) const { return next + n <= kObjectPointCapacity; }
  void put(int32_t x, int32_t y, int32_t z) {
    const uint32_t at = kObjectPointBuffer + 12 * next;
    guest_w32(at, static_cast<uint32_t>(x));
    guest_w32(at + 4, static_cast<uint32_t>(y));
    guest_w32(at + 8, static_cast<uint32_t>(z));
    ++next;
    ++count;
  }
};

// The corner points of the object at the cursor, standing at node n.
void emit_object(uint32_t index, uint32_t n) {
  const uint32_t object = guest_r32(kTrackFirstObjectPtr) + kTrackObjectBytes * index;
  const uint32_t type = guest_r32(kTsObjectTypes) + kTrackObjectTypeBytes * guest_r8(object + kToType);
  const uint32_t node = scene_track::node_address(n);
  const int32_t px = static_cast<int32_t>(guest_r32(node + kTnX) + static_cast<uint32_t>(guest_rs16(object + kToOffsetX) * 256));
  const int32_t py = static_cast<int32_t>(guest_r32(node + kTnY) + static_cast<uint32_t>(guest_rs16(object + kToOffsetY) * 256));
  const int32_t pz = static_cast<int32_t>(guest_r32(node + kTnZ) + static_cast<uint32_t>(guest_rs16(object + kToOffsetZ) * 256));
  ObjectPoints out{guest_r32(kTsObjectPointNext), guest_r32(kTsObjectPointCount)};
  const uint8_t form = guest_r8(type + kTotForm);
  const uint32_t points = form == 1 ? 1 : (form == 6 ? 6 : 4);
  if (!out.room(points)) return;  // the buffer is full: the object is left out of this window
  if (form == 1) {
    out.put(px, py, pz);
  } else {
    const uint32_t turn = guest_r8(object + kToTurn);
    const uint32_t heading = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(node + kTnHeading)));
    const uint32_t a = 0u - ((turn << 16) + (heading << 10));
    const uint32_t alpha = sar(a, 14);
    const int32_t width = guest_rs32(type + kTotWidth);
    const int32_t hw = (width + (width < 0 ? 1 : 0)) >> 9;
    const uint32_t s = sar(static_cast<uint32_t>(r3d::table_sin10(alpha)), 8), co = sar(static_cast<uint32_t>(r3d::table_cos10(alpha)), 8);
    const int32_t A = static_cast<int32_t>(s * static_cast<uint32_t>(hw)), B = static_cast<int32_t>(co * static_cast<uint32_t>(hw));
    // Objects past the hit-flag array's end were never counted as hittable: they stand.
    const uint32_t flags = guest_r32(kObjectHitFlags);
    const bool hit = flags != 0 && index < guest_r32(guest_r32(kTsHeader) + kThHitObjects) && guest_r8(flags + 2 * index) != 0;
    const int32_t height = guest_rs32(type + kTotHeight);
    int32_t H = height, dx = 0, dz = 0;
    uint32_t lay = a;
    if (hit) {
      H = 0;
      lay = (turn >= 65 ? 0xC00000u : 0x400000u) - ((turn << 16) + (heading << 10));
      const uint32_t a2 = sar(lay, 14);
      const uint32_t h = sar(static_cast<uint32_t>(height), 8);
      dx = static_cast<int32_t>(sar(static_cast<uint32_t>(r3d::table_cos10(a2)), 8) * h);
      dz = static_cast<int32_t>(sar(static_cast<uint32_t>(r3d::table_sin10(a2)), 8) * h);
    }
    auto add = [](int32_t x, int32_t y) { return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y)); };
    auto sub = [](int32_t x, int32_t y) { return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y)); };
    out.put(add(sub(px, B), dx), add(py, H), add(sub(pz, A), dz));
    out.put(add(add(px, B), dx), add(py, H), add(add(pz, A), dz));
    out.put(add(px, B), py, add(pz, A));
    out.put(sub(px, B), py, sub(pz, A));
    if (form == 6) {
      const uint32_t a3 = sar(lay, 14) + 256;
      const uint32_t e = sar(static_cast<uint32_t>(guest_rs32(type + kTotWidth2)), 8);
      const int32_t U = static_cast<int32_t>(sar(static_cast<uint32_t>(r3d::table_cos10(a3)), 8) * e);
      const int32_t V = static_cast<int32_t>(sar(static_cast<uint32_t>(r3d::table_sin10(a3)), 8) * e);
      const int32_t qx = add(px, B), qz = add(pz, A);
      out.put(add(qx, U), add(py, H), add(qz, V));
      out.put(add(qx, U), py, add(qz, V));
    }
  }
  guest_w32(kTsObjectPointNext, out.next);
  guest_w32(kTsObjectPointCount, out.count);
}

// Emits the objects standing at node n and moves the cursor past them.
void emit_objects_at(uint32_t n) {
  const uint32_t count = guest_r32(kTsObjectCount);
  if (count == 0) return;
  const uint32_t first = guest_r32(kTrackFirstObjectPtr);
  while (guest_r32(kTsObjectKey) == n) {
    uint32_t index = guest_r32(kTsObjectCursor);
    if (index >= count) break;  // a cursor the object drawing left outside the list
    emit_object(index, n);
    ++index;
    guest_w32(kTsObjectsHandled, guest_r32(kTsObjectsHandled) + 1);
    if (index >= count) {
      index = 0;
      const uint32_t key0 = guest_r32(first + kToNode);
      guest_w32(kTsObjectKey, guest_r32(kTsCircuit) != 0 && key0 != n ? key0 : 0xFFFFFFFFu);
    } else {
      guest_w32(kTsObjectKey, guest_r32(first + kTrackObjectBytes * index + kToNode));
    }
    guest_w32(kTsObjectCursor, index);
    guest_loop_tick();
  }
}

}  // namespace

void track_kind_record(GuestCpuState& c) {
  const uint32_t kind = lod_kind(c.eax, static_cast<int32_t>(c.edx));
  c.eax = kChunkKinds + kChunkKindLists + kChunkKindBytes * kind;
  c.edx = kind;
  ret(c);
}

void track_emit_chunk_points(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t camera_chunk = static_cast<int32_t>(c.eax);
  const uint32_t chunk = c.edx, rows = c.ebx;
  const bool objects = c.ecx != 0;
  const uint32_t entry = track_chunk_entry(chunk);
  const uint32_t first = guest_r32(kTrackPointNext);
  if (entry == 0) {  // no such chunk on this road: nothing to emit
    c.eax = 0;
    ret(c);
    return;
  }
  const uint32_t node_mask = guest_r32(kTsNodeMask);
  uint32_t node = (4 * chunk) & node_mask;
  const uint32_t kind = lod_kind(node, static_cast<int32_t>(chunk) - camera_chunk);
  uint32_t list = kChunkKinds + kChunkKindLists + kChunkKindBytes * kind;
  const uint32_t list_end = kChunkKinds + kChunkKindBytes * kind + kChunkKindListsEnd;
  const uint32_t slot = guest_r32(kTsRing) + ((chunk & chunk_mask()) * kChunkSlotBytes) % kChunkRingBytes;
  uint32_t next = first;
  for (uint32_t r = 0; r < rows && r < 4; ++r) {
    // The kind's lists hold ascending indices 0..10; one that does not (or runs past the kind's
    // list bytes) ends where its index passes 10, instead of walking on through memory.
    for (uint32_t j = 0; list < list_end; ++j) {
      const uint8_t want = guest_r8(list);
      if (want == kListEnd) {
        ++list;
        break;
      }
      if (j > 10) {
        while (list < list_end && guest_r8(list) != kListEnd) ++list;
        if (list < list_end) ++list;
        break;
      }
      if (j == want) {
        if (next < kTrackPointCapacity) {
          copy_point(slot + kCsPoints + 132 * r + kCsPointBytes * j, kTrackPointBuffer + 12 * next);
          ++next;
        }
        ++list;
      }
      guest_loop_tick();
    }
    if (objects) emit_objects_at(node);
    node = (node + 1) & node_mask;
  }
  guest_w8(entry + kTcKind, static_cast<uint8_t>(kind));
  guest_w16(entry + kTcFirst, static_cast<uint16_t>(first));
  guest_w16(entry + kTcCount, static_cast<uint16_t>(next - first));
  guest_w32(kTrackPointNext, next);
  guest_w32(kTrackPointTotal, guest_r32(kTrackPointTotal) + (next - first));
  c.eax = next - first;
  ret(c);
}

void track_emit_far_points(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t chunk = c.eax;
  const uint32_t entry = track_chunk_entry(chunk);
  if (entry == 0) {
    ret(c);
    return;
  }
  const uint32_t node = (4 * chunk) & guest_r32(kTsNodeMask);
  const uint32_t road_class = guest_r8(scene_track::node_address(node) + kTnRoadClass) % kRoadClasses;
  const uint32_t kind = guest_r32(kFarKindTable + kFarKindRowBytes * road_class);
  uint32_t list = kChunkKinds + kChunkKindLists + kChunkKindBytes * kind;
  const uint32_t slot = guest_r32(kTsRing) + ((chunk & chunk_mask()) * kChunkSlotBytes) % kChunkRingBytes;
  uint32_t count = guest_r32(kFarPointCount);
  for (uint32_t j = 0; j <= 10; ++j) {
    if (guest_r8(list) == j) {
      if (count < kFarPointCapacity) {
        copy_point(slot + kCsPoints + kCsPointBytes * j, kFarPointBuffer + 12 * count);
        ++count;
      }
      ++list;
    }
  }
  guest_w32(kFarPointCount, count);
  guest_w8(entry + kTcFarKind, static_cast<uint8_t>(kind));
  ret(c);
}

void track_build_window(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kTrackBuildWindow;
  const int32_t camera_node = static_cast<int32_t>(c.eax);
  const uint32_t first = c.edx;
  const int32_t n = static_cast<int32_t>(c.ebx);
  const uint32_t cc = static_cast<uint32_t>(div4(camera_node));
  guest_w32(kTsCachedCameraNode, static_cast<uint32_t>(camera_node));
  guest_w32(kTsWindowFirstChunk, cc);
  guest_w32(kTrackPointNext, 0);
  guest_w32(kTrackPointTotal, 0);
  call_eax(c, kTrackObjectsFindFirst, self, cc & chunk_mask());
  for (int32_t k = 0; k + 1 < n; ++k) {
    call_eax(c, kTrackEmitChunkPoints, self, cc, first + static_cast<uint32_t>(k), 4, 1);
    guest_loop_tick();
  }
  const uint32_t last = n <= 1 ? first : first + static_cast<uint32_t>(n - 1);
  call_eax(c, kTrackEmitChunkPoints, self, cc, last, 4, 0);
  call_eax(c, kTrackEmitChunkPoints, self, cc, last + 1, 1, 0);
  ret(c);
}

void track_update_for_camera(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kTrackUpdateForCamera;
  const uint32_t camera = c.eax;
  const int32_t node = guest_rs32(camera + kCamNode);
  const int32_t chunk = div4(node);
  call_eax(c, kTrackStreamWindow, self, static_cast<uint32_t>(chunk));
  if (guest_r32(kFarListFlag) != 0) guest_w32(kFarListFlag, 0);
  const int32_t cached = guest_rs32(kTsCachedCameraNode);
  if (cached < 0 || div4(cached) != chunk)
    call_eax(c, kTrackBuildWindow, self, static_cast<uint32_t>(node), static_cast<uint32_t>(chunk), guest_r32(kTsDrawn));
  if (guest_r32(camera + kCamRefresh) != 0) {
    const uint32_t mask = chunk_mask();
    const uint32_t far = static_cast<uint32_t>(div4(node + 3) - 4) & mask;
    if (far != guest_r32(kTsCachedFarChunk)) {
      guest_w32(kTsCachedFarChunk, far);
      guest_w32(kFarPointCount, 0);
      uint32_t f = far;
      for (int i = 0; i < 5; ++i) {
        call_eax(c, kTrackEmitFarPoints, self, static_cast<int32_t>(f) < 0 ? 0 : f);
        f = (f + 1) & mask;
      }
    }
    guest_w32(camera + kCamRefresh, 0);
  }
  ret(c);
}

void track_copy_chunk_points(GuestCpuState& c) {
  const uint32_t slot = guest_r32(kTsRing) + ((c.eax & chunk_mask()) * kChunkSlotBytes) % kChunkRingBytes;
  // Runs of 12 points from each cross-section's first point: the last of a run is the next
  // section's first. The fourth run has no next section in the slot, and its entry would lie on
  // the current track name: it is left as it is.
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t k = 0; k < 12; ++k) {
      if (r == 3 && k == 11) break;
      copy_point(slot + kCsPoints + kCsPointBytes * (kSectionPoints * r + k), kChunkPointCopy + 132 * r + 12 * k);
    }
  }
  ret(c);
}
