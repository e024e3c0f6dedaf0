// 3D models: preparation of a loaded block in place (offsets made addresses), loading a model
// file by name, release, and the look-ups by name (at most 8 characters, letter case ignored).
#include <string>

#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_model_check.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

// The model the model file loader has just checked against its whole file, handed to the
// preparation it calls next so that the one load checks the model once.
uint32_t g_checked_by_loader = 0;

constexpr uint32_t kTableFields[] = {kModelVertices, kModelTexCoords, kModelPolygons, kModelMaterials,
                                     kModelMorphs,   kModelGroups,    kModelIndexList, kModelNames1,
                                     kModelNames2,   kModelExtra};

int lower(uint8_t ch) { return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch; }

// The run-time strnicmp with a limit of 8 characters: true when it answers 0.
bool name_matches(uint32_t a, uint32_t b) {
  for (uint32_t i = 0; i < kNameChars; ++i) {
    const int ca = lower(guest_r8(a + i)), cb = lower(guest_r8(b + i));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
  return true;
}

// Index of the first of `count` records of `bytes` at `table` whose name matches, or -1.
int32_t find_name(uint32_t table, uint32_t count, uint32_t bytes, uint32_t name) {
  for (uint32_t i = 0; i < count; ++i) {
    if (name_matches(table + bytes * i, name)) return static_cast<int32_t>(i);
    guest_loop_tick();
  }
  return -1;
}

uint32_t model_model_of(uint32_t obj) { return guest_r32(obj + kObjModel); }

void answer_index(GuestCpuState& c, uint32_t count_field, uint32_t table_field, uint32_t bytes) {
  const uint32_t model = model_model_of(arg<0>(c));
  ret_eax(c, static_cast<uint32_t>(find_name(guest_r32(model + table_field), guest_r32(model + count_field),
                                             bytes, arg<1>(c))));
}

void answer_value(GuestCpuState& c, uint32_t count_field, uint32_t table_field) {
  const uint32_t model = model_model_of(arg<0>(c));
  const uint32_t table = guest_r32(model + table_field);
  const int32_t i = find_name(table, guest_r32(model + count_field), kNamedValueBytes, arg<1>(c));
  ret_eax(c, i < 0 ? 0xFFFFFFFFu : guest_r32(table + kNamedValueBytes * static_cast<uint32_t>(i) + kNamedValue));
}

// A zero-ended guest string of at most `limit` characters.
std::string guest_text(uint32_t address, uint32_t limit) {
  std::string s;
  for (uint32_t i = 0; i < limit; ++i) {
    const uint8_t ch = guest_r8(address + i);
    if (ch == 0) break;
    s += static_cast<char>(ch);
  }
  return s;
}

}  // namespace

void obj3d_prepare_model(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t model = arg<0>(c), flags = arg<1>(c);
  // A model that is a block of its own is checked against the block; a part of a larger block
  // (a track's or a car's art) was checked by the loader that cut it out. The memory manager's
  // own lookup would stop the game on such an address, so the heap is looked at directly.
  // A model the file loader has just checked is not checked again.
  const bool checked = model != 0 && model == g_checked_by_loader;
  g_checked_by_loader = 0;
  const uint32_t block = checked ? 0 : mem_block_record_of(model);
  const uint32_t size = block != 0 ? guest_r32(block + kBlockSize) : 0;
  if (size != 0) r3d_model_check_or_stop(model, size, r3d_model_name(model));
  const uint32_t extra = guest_r32(model + kModelExtraCount);
  uint32_t work = 0;
  if (extra != 0) {
    work = call_args(c, kMemAllocHandle, kObj3dPrepareModel, {kModelWorkName, extra * kExtraRecordBytes, flags});
  }
  guest_w32(model + kModelWork, work);
  guest_w32(model + kModelInstances, 0);
  for (uint32_t field : kTableFields) guest_w32(model + field, guest_r32(model + field) + model);
  const uint32_t polygons = guest_r32(model + kModelPolygons), list = guest_r32(model + kModelIndexList);
  for (uint32_t p = 0; p < guest_r32(model + kModelPolygonCount); ++p) {
    const uint32_t record = polygons + kModelPolygonBytes * p;
    guest_w32(record + kPolyVertexList, guest_r32(record + kPolyVertexList) * 4 + list);
    guest_w32(record + kPolyTextureList, guest_r32(record + kPolyTextureList) * 4 + list);
    guest_loop_tick();
  }
  ret(c);
}

void obj3d_load_model_file(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t name = c.eax, flags = c.edx;
  // Folder, then the name, cut at the first '.', then the game's extension; a path that does not
  // fit the 80-byte buffer is not loaded.
  std::string path = guest_text(kModelFolder, kModelFolderBytes) + guest_text(name, kModelPathBytes);
  const size_t dot = path.find('.');
  if (dot != std::string::npos) path.resize(dot);
  path += guest_text(kModelExtension, kModelPathBytes);
  if (path.size() + 1 > kModelPathBytes) {
    host_log("r3d: model path too long: %s", path.c_str());
    c.eax = 0;
    ret(c);
    return;
  }
  GuestFrame frame(c, kModelPathBytes);
  guest_write(frame.at(0), path.c_str(), static_cast<uint32_t>(path.size() + 1));
  const uint32_t model = call_args(c, kFileTryLoad, kObj3dLoadModelFile, {frame.at(0), flags});
  if (model != 0) {
    // The whole file is the block: checked against its size (an empty file included).
    r3d_model_name_set(model, path.c_str());
    r3d_model_check_or_stop(model, call_args(c, kMemBlockSize, kObj3dLoadModelFile, {model}), path.c_str());
    g_checked_by_loader = model;
    call_args(c, kObj3dPrepareModel, kObj3dLoadModelFile, {model, flags});
    g_checked_by_loader = 0;
  }
  c.eax = model;
  ret(c);
}

void obj3d_load_model(GuestCpuState& c) {
  KeepRegisters keep(c);
  call(c, kObj3dLoadModelFile, kObj3dLoadModel);
  ret(c);
}

void obj3d_free_model(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t model = arg<0>(c);
  const uint32_t work = guest_r32(model + kModelWork);
  if (work != 0) call_args(c, kMemFreeHandle, kObj3dFreeModel, {work});
  r3d_model_name_forget(model);
  call_args(c, kMemFree, kObj3dFreeModel, {model});
  ret(c);
}

void obj3d_set_model_folder(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = kModelFolder;
  c.edx = arg<0>(c);
  c.ebx = kModelFolderBytes;
  call(c, kRtStrncpy, kObj3dSetModelFolder);
  ret(c);
}

void obj3d_find_material(GuestCpuState& c) { answer_index(c, kModelMaterialCount, kModelMaterials, kMaterialBytes); }
void obj3d_find_vertex(GuestCpuState& c) { answer_value(c, kModelNames1Count, kModelNames1); }
void obj3d_find_named_value(GuestCpuState& c) { answer_value(c, kModelNames2Count, kModelNames2); }
void obj3d_find_group(GuestCpuState& c) { answer_index(c, kModelGroupCount, kModelGroups, kGroupBytes); }
void obj3d_find_named_entry(GuestCpuState& c) { answer_index(c, kModelMorphCount, kModelMorphs, kMorphBytes); }

void obj3d_get_group(GuestCpuState& c) {
  const uint32_t model = model_model_of(arg<0>(c));
  const uint32_t group = guest_r32(model + kModelGroups) + kGroupBytes * arg<1>(c);
  const uint32_t list = guest_r32(model + kModelIndexList) + guest_r32(group + kGroupList) * 4;
  guest_w32(arg<2>(c), guest_r32(group + kGroupCount));
  guest_w32(arg<3>(c), list);
  ret_eax(c, list);
}
