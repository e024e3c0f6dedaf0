/*
 * Defines the contracts of the object routines and the answers that stand in for them. An answer
 * takes its arguments from the guest stack and makes only the memory and register changes a caller
 * relies on, leaving vector and drawing work undone. The case tables share one object laid out at
 * fixed guest addresses, which each set-up writes afresh before pushing arguments from last to
 * first. Routines further down are faked, so a case covers one routine's own work. The contracts
 * at the end join address, name, register rules and cases, so an answer and its contract must
 * change together.
 */
#include "tests/kit/contracts/r3d_object_contracts.h"

#include "game/lib/r3d/r3d.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// No register is written, because the contract keeps all of them, eax included.
void obj3d_set_view_position_answer(GuestCpuState& c) {
  for (uint32_t i = 0; i < kVec3Bytes; i += 4) guest_w32(kViewPosition + i, guest_r32(arg<0>(c) + i));
}

// The stale bit is or-ed in so that the other flag bits survive. It has to be set whenever the
// orientation changes, since it tells obj3d_transform to combine the matrix again. eax is the one
// register the contract lets change.
void obj3d_set_orientation_answer(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c);
  for (uint32_t i = 0; i < kMat3Bytes; i += 4) guest_w32(obj + kObjOrientation + i, guest_r32(arg<1>(c) + i));
  guest_w8(obj + kObjFlags, static_cast<uint8_t>(guest_r8(obj + kObjFlags) | kObjFlagStale));
  c.eax = obj;
}

// Clears the stale bit alone and keeps the rest of the flag byte. A test that reads view-space
// vertices after this answer must have written them itself.
void obj3d_transform_answer(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c);
  guest_w8(obj + kObjFlags, static_cast<uint8_t>(guest_r8(obj + kObjFlags) & ~kObjFlagStale));
}

// Materials come from the object, but polygons and texture coordinates come from its model, so the
// model pointer must be set even when the list is empty. The count and list arguments are not
// read.
void obj3d_draw_polygon_list_answer(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c), model = guest_r32(obj + kObjModel), flags = guest_r8(obj + kObjFlags);
  guest_w32(kDrawMaterials, guest_r32(obj + kObjMaterials));
  guest_w32(kDrawPolygons, guest_r32(model + kModelPolygons));
  guest_w32(kDrawModel, model);
  guest_w32(kDrawTexCoords, guest_r32(model + kModelTexCoords));
  // The drawing words hold 0 or 1, not the masked flag bit.
  guest_w32(kDrawAltRows, (flags & kObjFlagAltRows) != 0 ? 1 : 0);
  guest_w32(kDrawObjectPtr, obj);
  guest_w32(kDrawNearReject, (flags & kObjFlagNearReject) != 0 ? 1 : 0);
}

namespace {
// The vector takes 12 bytes and the matrix 36, so each fits its slot of 0x100 bytes; larger test
// data here would run into the next slot.
constexpr uint32_t kObCtObject = 0x2448000, kObCtModel = 0x2449000, kObCtVector = 0x244A000;
constexpr uint32_t kObCtMatrix = 0x244A100, kObCtList = 0x244A200;

// An object of a model, with `flags`, its arrays at distinct addresses and the vector and matrix
// arguments filled with distinct words.
void ob_ct_object(uint32_t flags) {
  guest_w32(kObCtObject + kObjModel, kObCtModel);
  guest_w32(kObCtObject + kObjVertexCount, 3);
  guest_w32(kObCtObject + kObjListCount, 0);
  guest_w32(kObCtObject + kObjMaterials, 0x244B000);
  guest_w32(kObCtObject + kObjVertices, 0x244C000);
  guest_w32(kObCtObject + kObjView, 0x244D000);
  guest_w32(kObCtObject + kObjScreen, 0x244E000);
  guest_w32(kObCtObject + kObjList, kObCtList);
  guest_w8(kObCtObject + kObjFlags, static_cast<uint8_t>(flags));
  guest_w32(kObCtModel + kModelPolygons, 0x244F000);
  guest_w32(kObCtModel + kModelTexCoords, 0x2450000);
  // The matrix words run from 0x1000 to 0x9000 and the vector words are 0x300, 0x307 and 0x30E, so
  // a misplaced word shows by its value.
  for (uint32_t i = 0; i < 9; ++i) guest_w32(kObCtMatrix + 4 * i, 0x1000 * (i + 1));
  for (uint32_t i = 0; i < 3; ++i) guest_w32(kObCtVector + 4 * i, 0x300 + 7 * i);
}
// The object goes on the stack last, which makes it argument 0; further arguments would have to be
// pushed before this call.
void ob_ct_push_object(GuestCpuState& c, uint32_t flags) {
  ob_ct_object(flags);
  push(c, kObCtObject);
}
// The transform's vector routines stood in for: their work is not the object's own.
void ob_ct_transform(GuestCpuState& c, uint32_t flags, uint32_t view_changed) {
  for (const uint32_t a : {kMatMul, kVecSub, kVecMulMat, kVecMulMatArray, kVecTranslateArray}) fake_routine(a);
  // Written in every transform case, because a nonzero word makes even an object without the stale
  // mark be combined again.
  guest_w32(kViewChanged, view_changed);
  ob_ct_push_object(c, flags);
}

// The fourth address lies just past the three words the set-up fills, to catch a copy that runs
// too long.
const ContractCase kSetViewPositionCases[] = {
    {"a vector",
     [](GuestCpuState& c) {
       ob_ct_object(0);
       push(c, kObCtVector);
     },
     obj3d_set_view_position_answer,
     {{kViewPosition}, {kViewPosition + 4}, {kViewPosition + 8}, {kViewPosition + 12}}},
};
// Offsets 0, 16 and 32 are the matrix diagonal, and 36 is the first word after its nine. The
// object starts out placed, so the flag byte also shows whether the old bits were kept.
const ContractCase kSetOrientationCases[] = {
    {"a matrix given to a placed object",
     [](GuestCpuState& c) {
       ob_ct_object(kObjFlagPlaced);
       push(c, kObCtMatrix);
       push(c, kObCtObject);
     },
     obj3d_set_orientation_answer,
     {{kObCtObject + kObjFlags, 1},
      {kObCtObject + kObjOrientation},
      {kObCtObject + kObjOrientation + 16},
      {kObCtObject + kObjOrientation + 32},
      {kObCtObject + kObjOrientation + 36},
      {kObCtObject + kObjPosition + 8}}},
};
// The cases cover both reasons to combine the matrix, then neither. In the last one the answer
// leaves the flag byte as it was, with the placed and sub-pixel bits still set.
const ContractCase kTransformCases[] = {
    {"a stale object", [](GuestCpuState& c) { ob_ct_transform(c, kObjFlagStale | kObjFlagPlaced, 0); },
     obj3d_transform_answer, {{kObCtObject + kObjFlags, 1}}},
    {"an object after the view changed", [](GuestCpuState& c) { ob_ct_transform(c, kObjFlagPlaced, 1); },
     obj3d_transform_answer, {{kObCtObject + kObjFlags, 1}}},
    {"an object already combined", [](GuestCpuState& c) { ob_ct_transform(c, kObjFlagPlaced | kObjFlagSubpixel, 0); },
     obj3d_transform_answer, {{kObCtObject + kObjFlags, 1}}},
};
// The sub-pixel flag is clear, so the projection goes through vec_project_array, the only routine
// faked here.
const ContractCase kProjectCases[] = {
    {"whole pixels",
     [](GuestCpuState& c) {
       fake_routine(kVecProjectArray);
       ob_ct_push_object(c, kObjFlagPlaced);
     },
     nullptr,
     {{kObCtObject + kObjFlags, 1}}},
};
// The stack gives object, count 0 and list, in that order from argument 0. With nothing to order,
// the first list word must stay as it is.
const ContractCase kDepthSortCases[] = {
    {"an empty list",
     [](GuestCpuState& c) {
       fake_routine(kObj3dShellSort);
       ob_ct_object(0);
       push(c, kObCtList);
       push(c, 0);
       push(c, kObCtObject);
     },
     nullptr,
     {{kObCtList}}},
};
const ContractCase kSortPolygonsCases[] = {
    {"the object's list",
     [](GuestCpuState& c) {
       fake_routine(kObj3dDepthSort);
       ob_ct_push_object(c, 0);
     },
     nullptr,
     {{kObCtList}}},
};
#define OB_CT_DRAW_WORDS \
  {{kDrawMaterials}, {kDrawPolygons}, {kDrawModel}, {kDrawTexCoords}, {kDrawAltRows}, {kDrawObjectPtr}, {kDrawNearReject}}
// With a count of 0 only the drawing words are left to compare. The two cases take the
// alternate-row and near-reject words through both values, 1 and then 0.
const ContractCase kDrawPolygonListCases[] = {
    {"no polygon, rows of the second kind, near ones rejected",
     [](GuestCpuState& c) {
       fake_routine(kObj3dSetDrawArrays);
       ob_ct_object(kObjFlagAltRows | kObjFlagNearReject);
       push(c, kObCtList);
       push(c, 0);
       push(c, kObCtObject);
     },
     obj3d_draw_polygon_list_answer, OB_CT_DRAW_WORDS},
    {"no polygon, plain",
     [](GuestCpuState& c) {
       fake_routine(kObj3dSetDrawArrays);
       ob_ct_object(kObjFlagPlaced);
       push(c, kObCtList);
       push(c, 0);
       push(c, kObCtObject);
     },
     obj3d_draw_polygon_list_answer, OB_CT_DRAW_WORDS},
};
#undef OB_CT_DRAW_WORDS
const ContractCase kDrawPolygonsCases[] = {
    {"the object's list",
     [](GuestCpuState& c) {
       fake_routine(kObj3dDrawPolygonList);
       ob_ct_push_object(c, 0);
     },
     nullptr,
     {}},
};
// Expands to two initialisers, the table and its length. The name must be a real array, since
// sizeof on a pointer would give a wrong count.
#define OB_CT(name) name, sizeof name / sizeof name[0]
}  // namespace

const RoutineContract kObj3dSetViewPositionContract = {kObj3dSetViewPosition, "obj3d_set_view_position", kCtAll, 0, 0,
                                                       OB_CT(kSetViewPositionCases)};
// eax carries the answer, so it is left out of the kept registers and named as answered instead.
const RoutineContract kObj3dSetOrientationContract = {kObj3dSetOrientation, "obj3d_set_orientation", kCtAllButEax, kCtEax,
                                                      0, OB_CT(kSetOrientationCases)};
const RoutineContract kObj3dTransformContract = {kObj3dTransform, "obj3d_transform", kCtCalleeSaved, 0, 0,
                                                 OB_CT(kTransformCases)};
const RoutineContract kObj3dProjectContract = {kObj3dProject, "obj3d_project", kCtCalleeSaved, 0, 0, OB_CT(kProjectCases)};
const RoutineContract kObj3dDepthSortContract = {kObj3dDepthSort, "obj3d_depth_sort", kCtCalleeSaved, 0, 0,
                                                 OB_CT(kDepthSortCases)};
const RoutineContract kObj3dSortPolygonsContract = {kObj3dSortPolygons, "obj3d_sort_polygons", kCtCalleeSaved, 0, 0,
                                                    OB_CT(kSortPolygonsCases)};
const RoutineContract kObj3dDrawPolygonListContract = {kObj3dDrawPolygonList, "obj3d_draw_polygon_list", kCtCalleeSaved,
                                                       0, 0, OB_CT(kDrawPolygonListCases)};
const RoutineContract kObj3dDrawPolygonsContract = {kObj3dDrawPolygons, "obj3d_draw_polygons", kCtCalleeSaved, 0, 0,
                                                    OB_CT(kDrawPolygonsCases)};
#undef OB_CT
