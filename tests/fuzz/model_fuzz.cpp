// libFuzzer target for the model reader: the input is a model file, placed so that it ends at the
// top of committed guest memory (a read past its end faults), checked and prepared as the loader
// does (through the model file loader), then used as the game uses a model: an instance made, transformed, projected, its groups
// and the default selection sorted and drawn, morph sets moved, names looked up. A fault, a write
// outside the instance's block, or a run that does not end is a finding; a damaged file must end
// in the logged stop.
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/r3d/r3d.h"
#include "game/lib/r3d/r3d_neighbours.h"
#include "game/lib/sys/sys_int64.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kArena = 0x08000000;  // instance and working blocks
constexpr uint32_t kFence = 256;
constexpr uint8_t kFenceByte = 0xA5;
constexpr uint32_t kTable = 0x07000000;
constexpr uint32_t kName = 0x07100000;
constexpr uint32_t kNothing = 0x4A5000;  // stands in for the fills and textured routines

struct Stop {};
uint32_t g_model = 0, g_size = 0, g_next = 0;
uint32_t g_object = 0, g_object_size = 0;

void fatal_hook(const char*) { throw Stop{}; }

uint32_t take(uint32_t size) {
  const uint32_t at = g_next + kFence;
  std::vector<uint8_t> fence(size + 2 * kFence, kFenceByte);
  guest_write(g_next, fence.data(), static_cast<uint32_t>(fence.size()));
  g_next += size + 2 * kFence + 16;
  return at;
}
bool fence_intact(uint32_t at, uint32_t size) {
  for (uint32_t i = 0; i < kFence; ++i) {
    if (guest_r8(at - kFence + i) != kFenceByte || guest_r8(at + size + i) != kFenceByte) return false;
  }
  return true;
}

void mem_alloc_fake(GuestCpuState& c) {
  g_object_size = arg<1>(c);
  g_object = take(g_object_size);
  ret_eax(c, g_object);
}
void mem_alloc_handle_fake(GuestCpuState& c) {
  const uint32_t data = take(arg<1>(c)), record = take(16);
  guest_w32(record, data);
  ret_eax(c, record);
}
void mem_block_size_fake(GuestCpuState& c) { ret_eax(c, arg<0>(c) == g_model ? g_size : 0); }
void nothing(GuestCpuState& c) { ret_eax(c, 1); }
void file_try_load_fake(GuestCpuState& c) { ret_eax(c, g_model); }
void tri_area(GuestCpuState& c) {
  const uint32_t points = arg<0>(c), idx = arg<1>(c);
  auto p = [&](uint32_t i, uint32_t k) { return int64_t{guest_rs32(points + 8 * guest_r32(idx + 4 * i) + 4 * k)}; };
  ret_eax(c, static_cast<uint32_t>((p(0, 0) - p(1, 0)) * (p(2, 1) - p(1, 1)) - (p(2, 0) - p(1, 0)) * (p(0, 1) - p(1, 1))));
}

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(r3d_routines, r3d_routine_count);
  install_routines(sys_int64_routines, sys_int64_routine_count);
  dispatch_table_set(kMemAlloc, mem_alloc_fake);
  dispatch_table_set(kMemAllocHandle, mem_alloc_handle_fake);
  dispatch_table_set(kMemBlockSize, mem_block_size_fake);
  dispatch_table_set(kFileTryLoad, file_try_load_fake);
  for (uint32_t a : {kMemFree, kMemFreeHandle, kGfxRgbToPixel, kRasterFillPolygon, kRasterDrawLine, kNothing})
    dispatch_table_set(a, nothing);
  dispatch_table_set(kGfxTriSignedArea, tri_area);
  for (uint32_t k = 0; k <= 256; ++k) {
    guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(std::lround(std::sin(k * std::numbers::pi / 512) * 65536)));
    guest_w32(kAtanTable + 4 * k, static_cast<uint32_t>(std::lround(std::atan(k / 256.0) / (2 * std::numbers::pi) * 65536)));
    guest_w8(kAtanByteTable + k, static_cast<uint8_t>(std::lround(std::atan(k / 256.0) / (2 * std::numbers::pi) * 1024)));
  }
  for (uint32_t i = 0; i < 15; ++i) guest_w32(kTexRowTriangle + 4 * i, kNothing);
  const uint32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
  for (uint32_t i = 0; i < 9; ++i) guest_w32(kIdentityMatrix + 4 * i, identity[i]);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > (1u << 20)) return 0;
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  g_size = static_cast<uint32_t>(size);
  g_model = kGuestMemorySize - g_size;
  g_next = kArena;
  guest_write(g_model, data, g_size);
  auto call = [&](uint32_t target, std::initializer_list<uint32_t> args) { return call_args(c, target, 0x401000, args); };
  try {
    guest_write(kName, "CAR", 4);
    c.eax = kName;
    c.edx = 0;
    call(kObj3dLoadModelFile, {});
  } catch (const Stop&) {
    return 0;  // refused: the logged stop
  }
  try {
    call(kFxProjSetOrigin, {0, 0});
    call(kFxProjSetFov, {45, 0, 640, 480});
    call(kFxProjSetTable, {kTable});
    call(kFxProjBuildTable, {});
    call(kObj3dSetNearDepth, {0x1000});
    call(kObj3dSetViewMatrix, {kIdentityMatrix});
    c.eax = g_model;
    c.edx = 0;
    c.ebx = 7;
    call(kObj3dCreate, {});
    const uint32_t obj = c.eax, object_size = g_object_size;
    call(kObj3dTransform, {obj});
    call(kObj3dProject, {obj});
    call(kObj3dMarkFlatQuads, {obj});
    const uint32_t groups = guest_r32(g_model + kModelGroupCount);
    for (uint32_t g = 0; g <= groups && g < 8; ++g) {
      call(kObj3dSelectPolygons, {obj, g == groups ? 0xFFFFFFFFu : g});
      call(kObj3dSortPolygons, {obj});
      call(kObj3dDrawPolygons, {obj});
    }
    const uint32_t morphs = guest_r32(g_model + kModelMorphCount);
    for (uint32_t m = 0; m < morphs && m < 8; ++m) {
      call(kObj3dAddMorph, {obj, m, 0x8000});
      call(kObj3dTransformAnimated, {obj, m, 0x4000});
    }
    guest_write(kName, "wheel", 6);
    for (uint32_t find : {kObj3dFindMaterial, kObj3dFindVertex, kObj3dFindNamedValue, kObj3dFindGroup,
                          kObj3dFindNamedEntry})
      call(find, {obj, kName});
    if (!fence_intact(obj, object_size)) std::abort();
  } catch (const Stop&) {
    // A stop after the check passed: only a cycle of linked polygons may end here.
  }
  return 0;
}
