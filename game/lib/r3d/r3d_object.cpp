// Object instances: one block holding the instance header and its arrays, placement and
// orientation, the view globals, the per-frame transform and projection, morph sets and the
// material records.
#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

// Creates object instances of a prepared model and carries their points from model space to the
// screen. obj3d_create makes one block sized from the model's counts, points the instance's arrays
// into it and runs the set-up routines. After that, orientation, position and morphs change the
// instance, obj3d_transform fills the view-space points, and obj3d_project turns those into screen
// points, which obj3d_screen_bounds reads; each step uses the results of the one before. The view
// matrix and position are globals shared by the instances. The model has to outlive its instances,
// which keep addresses into it.
uint32_t object_model_of(uint32_t obj) { return guest_r32(obj + kObjModel); }
// `n` is not compared with the material count; callers must keep it below that.
uint32_t material(uint32_t obj, uint32_t n) { return guest_r32(obj + kObjMaterials) + kObjMatBytes * n; }
// Clears before it sets, so a bit named in both ends up set. Only the lowest byte of the flags
// field is touched.
void set_flags(uint32_t obj, uint32_t set, uint32_t clear) {
  guest_w8(obj + kObjFlags, static_cast<uint8_t>((guest_r8(obj + kObjFlags) & ~clear) | set));
}
// Moves whole 32-bit words, so `bytes` should be a multiple of 4: 10 would move 12.
void copy_bytes(uint32_t to, uint32_t from, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i += 4) guest_w32(to + i, guest_r32(from + i));
}

// `list` and `displacements` are guest addresses, already worked out from the record's entry
// numbers.
struct Morph {
  bool valid;
  uint32_t count, list, displacements;
};
// A negative index, such as the -1 obj3d_find_named_entry answers for an unknown name, gives an
// invalid set. Preparation leaves the morph records' list positions as entry numbers, unlike those
// of polygons, hence the 4 * here.
Morph morph_of(uint32_t model, int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= guest_r32(model + kModelMorphCount)) return {false, 0, 0, 0};
  const uint32_t record = guest_r32(model + kModelMorphs) + kMorphBytes * static_cast<uint32_t>(index);
  return {true, guest_r32(record + kMorphCount),
          guest_r32(model + kModelIndexList) + 4 * guest_r32(record + kMorphList),
          guest_r32(model + kModelVertices) + kVec3Bytes * guest_r32(record + kMorphFirst)};
}

// Moves the morph set's vertices: from their current place (`from_model` false) or from the
// model's place, by the fraction of each displacement.
void morph(GuestCpuState& c, uint32_t self, bool from_model) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c), fraction = arg<2>(c);
  const uint32_t model = object_model_of(obj);
  const Morph m = morph_of(model, arg<1, int32_t>(c));
  // A fraction of 0 still has work to do from the model's place: the vertices must return there.
  if (!m.valid || (fraction == 0 && !from_model)) return;
  GuestFrame frame(c, kVec3Bytes);
  const uint32_t vertices = guest_r32(obj + kObjVertices), model_vertices = guest_r32(model + kModelVertices);
  for (uint32_t i = 0; i < m.count; ++i) {
    const uint32_t k = guest_r32(m.list + 4 * i);
    const uint32_t vertex = vertices + kVec3Bytes * k, displacement = m.displacements + kVec3Bytes * i;
    // Going back to the model's place first keeps repeated calls from adding up. A vertex listed
    // twice in the set keeps only its last displacement.
    if (from_model) copy_bytes(vertex, model_vertices + kVec3Bytes * k, kVec3Bytes);
    // 0x10000 is 1.0 in 16.16, so the displacement is added unscaled.
    if (fraction == 0x10000) {
      call_args(c, kVecAdd, self, {vertex, displacement, vertex});
    } else if (fraction != 0) {
      // The scaled copy goes to the frame, as the model's displacement must stay whole for the
      // next call. A fraction of 0x8000 turns a component of 6 into 3.
      call_args(c, kVecScale, self, {displacement, fraction, frame.at(0)});
      call_args(c, kVecAdd, self, {vertex, frame.at(0), vertex});
    }
    guest_loop_tick();
  }
}

uint32_t colour_pixel(GuestCpuState& c, uint32_t self, uint32_t colour) {
  return call_args(c, kObj3dColourToPixel, self, {colour});
}

}  // namespace

void obj3d_create(GuestCpuState& c) {
  // Keeps ecx, esi, edi and ebp; ebx and edx are not kept.
  const uint32_t ecx = c.ecx, esi = c.esi, edi = c.edi, ebp = c.ebp;
  // The arguments come in registers here, not on the stack as in the other routines of this file.
  const uint32_t model = c.eax, flags = c.edx, options = c.ebx;
  const uint32_t vertices = guest_r32(model + kModelVertexCount), polygons = guest_r32(model + kModelPolygonCount);
  const uint32_t materials = guest_r32(model + kModelMaterialCount), extra = guest_r32(model + kModelExtraCount);
  // Counts the instances on the model; obj3d_destroy takes one off again.
  guest_w32(model + kModelInstances, guest_r32(model + kModelInstances) + 1);
  const bool own = options & kObjOptionOwnVertices, own2 = options & kObjOptionOwnVertices2;
  const bool subpixel = options & kObjOptionSubpixel;
  // Must equal the sum of the take() calls below. The booleans count as 0 or 1: 100 vertices with
  // one own copy and 50 polygons need 2400 + 800 + 200 bytes, besides the header, materials and
  // extra records.
  const uint32_t size = kObjHeaderBytes + 12 * vertices * (1 + own + own2) + 8 * vertices * (1 + subpixel) +
                        4 * polygons + kObjMatBytes * materials + kExtraRecordBytes * extra;
  const uint32_t obj = call_args(c, kMemAlloc, kObj3dCreate, {kObjectBlockName, size, flags});
  guest_w32(obj + kObjModel, model);
  guest_w32(obj + kObjVertexCount, vertices);
  guest_w32(obj + kObjListCount, 0);
  guest_w32(obj + kObjMaterialCount, materials);
  // Every flag starts known: the block is not cleared, and the near-rejection and spare bits are
  // read by the drawing code.
  guest_w32(obj + kObjFlags, (own ? kObjFlagOwnVertices : 0) | (own2 ? kObjFlagOwnVertices2 : 0) |
                                 (subpixel ? kObjFlagSubpixel : 0));
  guest_w32(obj + kObjSpare, 0);
  uint32_t at = obj + kObjHeaderBytes;
  // Hands out the block piece by piece: answers the current place and moves on by `bytes`.
  const auto take = [&at](uint32_t bytes) {
    const uint32_t here = at;
    at += bytes;
    return here;
  };
  // Without own vertices this is the model's table itself, so a write through it, as morphing
  // does, reaches the other instances that share it.
  guest_w32(obj + kObjVertices, own ? take(12 * vertices) : guest_r32(model + kModelVertices));
  // Falls back on the field written just above, so the order of the two lines matters.
  guest_w32(obj + kObjVertices2, own2 ? take(12 * vertices) : guest_r32(obj + kObjVertices));
  guest_w32(obj + kObjView, take(12 * vertices));
  guest_w32(obj + kObjSubpixel, subpixel ? take(8 * vertices) : 0);
  guest_w32(obj + kObjScreen, take(8 * vertices));
  guest_w32(obj + kObjList, take(4 * polygons));
  guest_w32(obj + kObjMaterials, take(kObjMatBytes * materials));
  guest_w32(obj + kObjExtra, take(kExtraRecordBytes * extra));

  // These calls read and change the instance, so they come after its fields are filled in. Setting
  // the orientation also marks it stale, which makes the first transform build the combined
  // matrix.
  call_args(c, kObj3dSetOrientation, kObj3dCreate, {obj, kIdentityMatrix});
  call_args(c, kObj3dSetPosition, kObj3dCreate, {obj, kObjectStartPosition});
  call_args(c, kObj3dSelectPolygons, kObj3dCreate, {obj, 0xFFFFFFFFu});
  // Own vertices start as unset memory and need the model's points; a shared table has them
  // already.
  if (own) call_args(c, kObj3dCopyVertices, kObj3dCreate, {obj});
  call_args(c, kObj3dMapMaterialColours, kObj3dCreate, {obj});
  guest_w32(obj + kObjMaterialCount, materials);
  for (uint32_t n = 0; n < materials; ++n) {
    // obj3d_bind_textures leaves this field alone when it finds no shape, so it needs a known
    // start.
    guest_w32(material(obj, n) + kObjMatImage, 0);
    guest_w32(material(obj, n) + kObjMatHandler, 0);
  }
  c.ecx = ecx, c.esi = esi, c.edi = edi, c.ebp = ebp;
  ret_eax(c, obj);
}

void obj3d_destroy(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c), model = object_model_of(obj);
  // The count lives in the model, so instances have to be destroyed before their model is freed.
  guest_w32(model + kModelInstances, guest_r32(model + kModelInstances) - 1);
  call_args(c, kMemFree, kObj3dDestroy, {obj});
  ret(c);
}

void obj3d_set_orientation(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c);
  copy_bytes(obj + kObjOrientation, arg<1>(c), kMat3Bytes);
  // The combined matrix no longer fits the new orientation; obj3d_transform rebuilds it when it
  // next runs.
  set_flags(obj, kObjFlagStale, 0);
  ret_eax(c, obj);
}

// Does not mark the instance stale: the combined matrix holds no position, and obj3d_transform
// reads the position on each run.
void obj3d_set_position(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c);
  copy_bytes(obj + kObjPosition, arg<1>(c), kVec3Bytes);
  set_flags(obj, kObjFlagPlaced, 0);
  ret(c);
}

// Replaces the whole orientation, so an earlier pitch or roll is lost. The matrix may live in the
// frame because obj3d_set_orientation copies it.
void obj3d_set_yaw(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c), angle = arg<1>(c);
  GuestFrame frame(c, kMat3Bytes);
  call_args(c, kMatFromYaw, kObj3dSetYaw, {frame.at(0), angle});
  call_args(c, kObj3dSetOrientation, kObj3dSetYaw, {obj, frame.at(0)});
  ret(c);
}

// Puts the vertices back to the model's shape, undoing morphs where the instance has its own copy.
void obj3d_copy_vertices(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c);
  copy_bytes(guest_r32(obj + kObjVertices), guest_r32(object_model_of(obj) + kModelVertices),
             kVec3Bytes * guest_r32(obj + kObjVertexCount));
  ret(c);
}

void obj3d_set_view_matrix(GuestCpuState& c) {
  copy_bytes(kViewMatrix, arg<0>(c), kMat3Bytes);
  // The stale flag belongs to one instance, while a new view concerns them all; as long as this is
  // nonzero, obj3d_transform rebuilds the matrix for whichever object it is given.
  guest_w32(kViewChanged, 1);
  ret(c);
}

void obj3d_set_view_position(GuestCpuState& c) {
  copy_bytes(kViewPosition, arg<0>(c), kVec3Bytes);
  ret(c);
}

// Keeps the depth and a limit one unit lower: 0x10000 gives a limit of 0xFFFF, and 0 wraps to
// 0xFFFFFFFF.
void obj3d_set_near_depth(GuestCpuState& c) {
  const uint32_t depth = arg<0>(c);
  guest_w32(kViewNearDepth, depth);
  guest_w32(kProjectionNearLimit, depth - 1);
  ret_eax(c, depth - 1);
}

// Works out v x orientation x view + (position - view position) x view. Joining the two matrices
// first leaves one matrix product and one addition per vertex.
void obj3d_transform(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c);
  if ((guest_r8(obj + kObjFlags) & kObjFlagStale) != 0 || guest_r32(kViewChanged) != 0) {
    // Vectors are rows, so the orientation comes first. mat_mul stores each element as soon as it
    // is computed, so the result needs a place apart from both inputs.
    call_args(c, kMatMul, kObj3dTransform, {obj + kObjOrientation, kViewMatrix, obj + kObjCombined});
    set_flags(obj, 0, kObjFlagStale);
  }
  GuestFrame frame(c, 2 * kVec3Bytes);
  const uint32_t offset = frame.at(0), moved = frame.at(kVec3Bytes);
  call_args(c, kVecSub, kObj3dTransform, {obj + kObjPosition, kViewPosition, offset});
  // Turns the offset from the viewer into view axes, the same axes the rotated vertices are in
  // when it is added to them.
  call_args(c, kVecMulMat, kObj3dTransform, {offset, kViewMatrix, moved});
  const uint32_t count = guest_r32(obj + kObjVertexCount), view = guest_r32(obj + kObjView);
  call_args(c, kVecMulMatArray, kObj3dTransform, {count, guest_r32(obj + kObjVertices), obj + kObjCombined, view});
  // Runs in place on the view array; each point is read whole before it is written back.
  call_args(c, kVecTranslateArray, kObj3dTransform, {count, view, moved, view});
  ret(c);
}

void obj3d_project(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c);
  const uint32_t count = guest_r32(obj + kObjVertexCount), view = guest_r32(obj + kObjView);
  const uint32_t screen = guest_r32(obj + kObjScreen);
  if ((guest_r8(obj + kObjFlags) & kObjFlagSubpixel) == 0) {
    call_args(c, kVecProjectArray, kObj3dProject, {count, view, screen, 16});
  } else {
    const uint32_t subpixel = guest_r32(obj + kObjSubpixel);
    // Keeps the 16.16 points for subpixel use and derives the whole-pixel ones from them, so both
    // arrays come from one projection.
    call_args(c, kVecProjectArraySubpixel, kObj3dProject, {count, view, subpixel});
    for (uint32_t i = 0; i < 2 * count; ++i) {
      // Rounds to the nearest pixel, halves upward: 0x28000 (2.5) gives 3, 0x27FFF gives 2 and
      // -1.5 gives -1. The loop runs to 2 * count because each point is an x and a y.
      guest_w32(screen + 4 * i, static_cast<uint32_t>(wrap_add(guest_rs32(subpixel + 4 * i), 0x8000) >> 16));
      guest_loop_tick();
    }
  }
  ret(c);
}

// Starts from where the vertices are now, so sets can be laid over one another, and calling twice
// with the same fraction moves them twice.
void obj3d_add_morph(GuestCpuState& c) {
  morph(c, kObj3dAddMorph, false);
  ret(c);
}

// Sets the listed vertices from the model's place plus the fraction; vertices outside the set keep
// theirs. The view-space points do not change until obj3d_transform runs.
void obj3d_transform_animated(GuestCpuState& c) {
  morph(c, kObj3dTransformAnimated, true);
  ret(c);
}

void obj3d_screen_bounds(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c);
  const uint32_t count = guest_r32(obj + kObjVertexCount), screen = guest_r32(obj + kObjScreen);
  // With no vertices the four results are left unwritten, so the caller's old values remain.
  if (count != 0) {
    int32_t min_x = guest_rs32(screen), max_x = min_x, min_y = guest_rs32(screen + 4), max_y = min_y;
    for (uint32_t i = 1; i < count; ++i) {
      const int32_t x = guest_rs32(screen + 8 * i), y = guest_rs32(screen + 8 * i + 4);
      // One test can exclude the other because both limits start from the same point: a value
      // below the minimum cannot also exceed the maximum.
      if (x < min_x) {
        min_x = x;
      } else if (x > max_x) {
        max_x = x;
      }
      if (y < min_y) {
        min_y = y;
      } else if (y > max_y) {
        max_y = y;
      }
      guest_loop_tick();
    }
    guest_w32(arg<1>(c), static_cast<uint32_t>(min_x));
    guest_w32(arg<2>(c), static_cast<uint32_t>(max_x));
    guest_w32(arg<3>(c), static_cast<uint32_t>(min_y));
    guest_w32(arg<4>(c), static_cast<uint32_t>(max_y));
  }
  ret(c);
}

// Takes the colours from the model again, replacing those set on the instance. Images and handlers
// are not touched.
void obj3d_map_material_colours(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c);
  const uint32_t count = guest_r32(obj + kObjMaterialCount);
  const uint32_t model_materials = guest_r32(object_model_of(obj) + kModelMaterials);
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t colour = guest_r32(model_materials + kMaterialBytes * n + kMaterialColour);
    guest_w32(material(obj, n) + kObjMatColour, colour);
    guest_w32(material(obj, n) + kObjMatPixel, colour_pixel(c, kObj3dMapMaterialColours, colour));
    guest_loop_tick();
  }
  ret_eax(c, count);
}

void obj3d_colour_to_pixel(GuestCpuState& c) {
  KeepRegisters keep(c);
  // Drops the top byte before the conversion: 0xFF102030 is passed on as 0x102030.
  ret_eax(c, call_args(c, kGfxRgbToPixel, kObj3dColourToPixel, {arg<0>(c) & 0xFFFFFFu}));
}

// Works from the instance's stored colour, not the model's, so a colour set by
// obj3d_set_material_colour is kept.
void obj3d_update_material_pixel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t m = material(arg<0>(c), arg<1>(c));
  guest_w32(m + kObjMatPixel, colour_pixel(c, kObj3dUpdateMaterialPixel, guest_r32(m + kObjMatColour)));
  ret(c);
}

void obj3d_set_material_colour(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t m = material(arg<0>(c), arg<1>(c)), colour = arg<2>(c);
  guest_w32(m + kObjMatColour, colour);
  guest_w32(m + kObjMatPixel, colour_pixel(c, kObj3dSetMaterialColour, colour));
  ret(c);
}

// Goes the other way from obj3d_set_material_colour: the index is the pixel value as it stands,
// and the palette is asked for the colour to store beside it.
void obj3d_set_material_index(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t m = material(arg<0>(c), arg<1>(c)), index = arg<2>(c);
  guest_w32(m + kObjMatPixel, index);
  call_args(c, kPalGetEntries, kObj3dSetMaterialIndex, {index, 1, m + kObjMatColour});
  ret(c);
}

void obj3d_set_material_image(GuestCpuState& c) {
  guest_w32(material(arg<0>(c), arg<1>(c)) + kObjMatImage, arg<2>(c));
  ret_eax(c, arg<2>(c));
}

void obj3d_set_material_handler(GuestCpuState& c) {
  guest_w32(material(arg<0>(c), arg<1>(c)) + kObjMatHandler, arg<2>(c));
  ret(c);
}

// Looks up each material's texture name in the archive. A name that is not found keeps its earlier
// image, so several archives can be bound in turn; an answer below the material count means that
// some were not in this one.
void obj3d_bind_textures(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t obj = arg<0>(c), archive = arg<1>(c);
  const uint32_t count = guest_r32(obj + kObjMaterialCount);
  const uint32_t model_materials = guest_r32(object_model_of(obj) + kModelMaterials);
  uint32_t found = 0;
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t shape = call_args(c, kShapeFindOrNull, kObj3dBindTextures,
                                     {archive, model_materials + kMaterialBytes * n + kMaterialTextureName});
    if (shape != 0) {
      guest_w32(material(obj, n) + kObjMatImage, shape);
      ++found;
    }
    guest_loop_tick();
  }
  ret_eax(c, found);
}
