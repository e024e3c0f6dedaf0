// Track-side objects: the object cursor placed on a chunk's first object when the window is
// rebuilt and on the window's last object before each frame's walk, and the drawing of the object
// under the cursor (a 3D model at one point, a textured quad, or two quads sharing an edge) with
// its distance variant and animation, stepping the cursor back by one object.
//
// The object types and their texture and model numbers come from the track file: a number that
// would reach past the object texture table or the model records ends the race with one logged
// stop naming the track file.
#include "game/scene/scene_draw_internal.h"

using namespace scene_draw;

namespace {

constexpr uint32_t kObjectTextureWords = 4 * kObjectTextureCount;

uint32_t objects_count() { return guest_r32(kTsObjectCount); }
uint32_t objects_record(uint32_t i) { return guest_r32(kTrackFirstObjectPtr) + kTrackObjectBytes * i; }

// The object texture of word j of the table, the word checked first.
uint32_t objects_texture(int32_t word, uint32_t type_index) {
  if (word < 0 || static_cast<uint32_t>(word) >= kObjectTextureWords)
    scene_track::refuse("object type %u uses object texture word %d of %u", type_index, word, kObjectTextureWords);
  return guest_r32(kObjectTextures + 4 * static_cast<uint32_t>(word));
}

bool objects_x_in_range(uint32_t points) {
  for (uint32_t i = 0; i < 4; ++i) {
    const int32_t x = guest_rs32(points + kScreenPointBytes * i);
    if (x < -2048 || x > 2048) return false;
  }
  return true;
}

void objects_copy_point(uint32_t from, uint32_t to) {
  guest_w32(to, guest_r32(from));
  guest_w32(to + 4, guest_r32(from + 4));
}

// Moves the cursor one object back: from the first object to the last, whose key counts only on
// a circuit and only when it differs from the key of the object just left.
void objects_step_back() {
  const uint32_t cursor = guest_r32(kTsObjectCursor);
  const uint32_t n = objects_count();
  if (cursor >= 1 && cursor - 1 < n) {
    guest_w32(kTsObjectCursor, cursor - 1);
    guest_w32(kTsObjectKey, x86_u32(draw_object_key(cursor - 1)));
    return;
  }
  const int32_t left = draw_object_key(cursor < n ? cursor : 0);
  const uint32_t last = n == 0 ? 0 : n - 1;
  guest_w32(kTsObjectCursor, last);
  const int32_t key = draw_object_key(last);
  guest_w32(kTsObjectKey, guest_r32(kTsCircuit) != 0 && key != left ? x86_u32(key) : 0xFFFFFFFFu);
}

}  // namespace

void track_objects_find_first(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  guest_w32(kTsObjectFirst, 0);
  const int32_t n = x86_i32(objects_count());
  int32_t m = 0;
  if (draw_object_key(0) >= 0 && n >= 1) {
    const int32_t a = x86_i32(c.eax * 4u);
    const int32_t hi0 = n - 1;
    if (hi0 < 2) {
      m = hi0 / 2;
    } else {
      int32_t lo = 0, hi = hi0;
      while (lo + 1 < hi) {
        m = (lo + hi) / 2;
        if (draw_object_key(x86_u32(m)) < a) lo = m;
        else hi = m;
        guest_loop_tick();
      }
    }
    if (m > 0) {
      const int32_t run = draw_object_key(x86_u32(m));
      do {
        --m;
        guest_loop_tick();
      } while (m != 0 && draw_object_key(x86_u32(m)) == run);
    }
    while (m < n - 1 && draw_object_key(x86_u32(m)) < a) {
      ++m;
      guest_loop_tick();
    }
    guest_w32(kTsObjectFirst, x86_u32(m));
  }
  guest_w32(kTsObjectCursor, x86_u32(m));
  guest_w32(kTsObjectKey, x86_u32(draw_object_key(x86_u32(m))));
  guest_w32(kTsObjectsHandled, 0);
  guest_w32(kTsObjectPointCount, 0);
  guest_w32(kTsObjectPointNext, 0);
  c.eax = guest_r32(kTsObjectKey);
  ret(c);
}

void track_objects_begin_frame(GuestCpuState& c) {
  KeepAllRegisters keep(c, false);
  const int32_t e = guest_rs32(kTsObjectsHandled);
  const uint32_t n = objects_count();
  if (e > kObjectsPerFrameMax) {
    guest_w32(kTsObjectsHandled, 0);
    guest_w32(kTsObjectKey, 0xFFFFFFFFu);
  } else if (e >= 1 && n >= 1) {
    // The window's last object, wrapped round a circuit's list (as often as a short circuit needs).
    const uint32_t m = (guest_r32(kTsObjectFirst) + x86_u32(e) - 1) % n;
    guest_w32(kTsObjectCursor, m);
    guest_w32(kTsObjectPointsLeft, guest_r32(kTsObjectPointCount));
    guest_w32(kTsObjectKey, x86_u32(draw_object_key(m)));
  } else {
    guest_w32(kTsObjectKey, 0xFFFFFFFFu);
  }
  c.eax = guest_r32(kTsObjectKey);
  ret(c);
}

void track_quad_x_in_range(GuestCpuState& c) {
  ret_eax(c, objects_x_in_range(c.eax) ? 1 : 0);
}

void track_draw_object(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  constexpr uint32_t self = kTrackDrawObject;
  const uint32_t u = c.eax;
  const bool draw = c.edx != 0;
  const uint32_t object = objects_record(guest_r32(kTsObjectCursor));
  const uint32_t type_index = guest_r8(object + kToType);
  const uint32_t type = guest_r32(kTsObjectTypes) + kTrackObjectTypeBytes * type_index;
  const uint8_t form = guest_r8(type + kTotForm);
  const uint8_t flags = guest_r8(type + kTotFlags);
  const int32_t emitted = guest_rs32(kTsObjectPointCount);
  GuestFrame frame(c, 10 * kScreenPointBytes);
  if (form == 1) {
    const int32_t h = sub(guest_rs32(kTsObjectPointsLeft), 1);
    guest_w32(kTsObjectPointsLeft, x86_u32(h));
    const uint32_t model = guest_r8(type + kTotTexture);
    if (model >= kObjectModelCount)
      scene_track::refuse("object type %u uses model %u of %u", type_index, model, kObjectModelCount);
    if (h >= 0 && h < emitted) {
      const uint32_t point = frame.at(0);
      const V3 p = rd_vec(kObjectPointBuffer + kVec3Bytes * x86_u32(h));
      wr_vec(point, p);
      const uint32_t node = scene_track::node_address(guest_r32(kTsObjectKey) & draw_node_mask());
      const uint32_t heading = x86_u32(static_cast<int32_t>(guest_rs16(node + kTnHeading)));
      const uint32_t yaw = heading * 1024u + uint32_t{guest_r8(object + kToTurn)} * 65536u;
      call_regs(c, kSceneDrawTracksideObject, self, kTrackObjectModels + kObjectModelBytes * model, point, yaw);
    }
  } else {
    const int32_t h = sub(guest_rs32(kTsObjectPointsLeft), form);
    guest_w32(kTsObjectPointsLeft, x86_u32(h));
    // Points outside those emitted (a form the emission counted otherwise) are never read.
    const bool drawable = draw && (form == 4 || form == 6) && h >= 0 && h + form <= emitted;
    bool near_enough = drawable;
    for (uint32_t i = 0; near_enough && i < form; ++i)
      near_enough = guest_rs32(kObjectViewPoints + kVec3Bytes * (x86_u32(h) + i) + 8) >= kObjectMinDepth;
    if (near_enough) {
      const uint32_t s = kObjectScreenPoints + kScreenPointBytes * x86_u32(h);
      if (form == 6) {
        // The point list of both quads: the object's six points, the first four turned by one
        // when the type asks for it.
        const uint32_t list = frame.at(0), second = frame.at(6 * kScreenPointBytes);
        const bool turned = (flags & kTotFlagRotateFirst) != 0;
        for (uint32_t i = 0; i < 6; ++i)
          objects_copy_point(s + kScreenPointBytes * (i < 4 && turned ? (i + 1) % 4 : i), list + kScreenPointBytes * i);
        const uint32_t v = guest_r8(kObjectVariantsEarly + u);
        const uint32_t first_texture = objects_texture(x86_i32(guest_r8(type + kTotTexture) + v), type_index);
        if (objects_x_in_range(list)) draw_poly_slot(c, kPolySlotShapeQuad, self, first_texture, list);
        const uint32_t order[2][4] = {{1, 4, 5, 2}, {4, 5, 2, 1}};
        const uint32_t* o = order[(flags & kTotFlagSecondOrder) != 0 ? 1 : 0];
        for (uint32_t i = 0; i < 4; ++i) objects_copy_point(list + kScreenPointBytes * o[i], second + kScreenPointBytes * i);
        const uint32_t second_texture = objects_texture(x86_i32(guest_r8(type + kTotTexture2) + v), type_index);
        const uint32_t saved = guest_r32(kVisSeen);
        guest_w32(kVisSeen, 1);
        if (objects_x_in_range(second)) draw_poly_slot(c, kPolySlotShapeQuad, self, second_texture, second);
        guest_w32(kVisSeen, guest_r32(kVisSeen) | saved);
      } else {
        const uint32_t v = guest_r8((guest_r8(object + kToDrawOrder) != 0 ? kObjectVariantsLate : kObjectVariantsEarly) + u);
        int32_t word = x86_i32(guest_r8(type + kTotTexture) + v);
        const uint8_t frames = guest_r8(type + kTotFrames), ticks = guest_r8(type + kTotFrameTicks);
        // An animation without frames or without ticks per frame shows its first frame.
        if ((flags & kTotFlagAnimated) != 0 && frames != 0 && ticks != 0)
          word = add(word, 4 * ((guest_rs32(kRaceClock) / ticks) % frames));
        const uint32_t texture = objects_texture(word, type_index);
        if (objects_x_in_range(s)) draw_poly_slot(c, kPolySlotShapeTris, self, texture, s);
      }
    }
  }
  objects_step_back();
  ret(c);
}
