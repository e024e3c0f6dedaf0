// libFuzzer target for the track art: with KVRPV_FUZZ_ART=1 the input is the whole art file, read
// into the art buffer (placed so that it ends at the top of committed guest memory: a read past it
// faults), relocated, checked and its object models loaded as at race start; with
// KVRPV_FUZZ_ART=2 the input is one model's sub-container, set into a sound art file as its only
// model, so that mutations go to the model loading. A fault, a write outside the blocks the load
// owns, or a run that does not end is a finding; a damaged file must end in the logged stop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_int64.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_race_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

#ifndef KVRPV_FUZZ_ART
#define KVRPV_FUZZ_ART 1
#endif

namespace {

constexpr uint32_t kArena = 0x08000000;  // blocks the load allocates
constexpr uint32_t kFence = 256;
constexpr uint8_t kFenceByte = 0xA5;
constexpr uint32_t kBuffer = kGuestMemorySize - kTrackArtBufferBytes;
constexpr uint32_t kGuard = 0x07F00000;  // a fenced word on each side of the model table

struct Stop {};
uint32_t g_next = 0;
std::vector<std::pair<uint32_t, uint32_t>> g_blocks;
std::vector<uint8_t> g_file;

void fatal_hook(const char*) { throw Stop{}; }

uint32_t take(uint32_t size) {
  std::vector<uint8_t> fence(size + 2 * kFence, kFenceByte);
  guest_write(g_next, fence.data(), static_cast<uint32_t>(fence.size()));
  const uint32_t at = g_next + kFence;
  g_blocks.push_back({at, size});
  g_next += size + 2 * kFence + 16;
  return at;
}
void mem_alloc_fake(GuestCpuState& c) { ret_eax(c, take(arg<1>(c))); }
void mem_alloc_handle_fake(GuestCpuState& c) {
  const uint32_t data = take(arg<1>(c)), record = take(16);
  guest_w32(record, data);
  ret_eax(c, record);
}
void zero(GuestCpuState& c) { ret_eax(c, 0); }
void diag_fatal(GuestCpuState&) { throw Stop{}; }
void name_fake(GuestCpuState& c) {
  guest_write(arg<0>(c), "fuzz.art", 9);
  ret_eax(c, 8);
}
void open_fake(GuestCpuState& c) {
  guest_w32(arg<1>(c), 5);
  ret_eax(c, 5);
}
void read_fake(GuestCpuState& c) {
  const uint32_t n = std::min<uint32_t>(arg<2>(c), static_cast<uint32_t>(g_file.size()));
  if (n) guest_write(arg<1>(c), g_file.data(), n);
  ret_eax(c, n);
}

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(scene_race_routines, scene_race_routine_count);
  install_routines(r3d_routines, r3d_routine_count);
  install_routines(sys_int64_routines, sys_int64_routine_count);
  dispatch_table_set(kShapeFind, shape_find);
  dispatch_table_set(kShapeFindOrNull, shape_find_or_null);
  dispatch_table_set(kMemAlloc, mem_alloc_fake);
  dispatch_table_set(kMemAllocHandle, mem_alloc_handle_fake);
  dispatch_table_set(kMemBlockSize, zero);
  dispatch_table_set(kDiagFatal, diag_fatal);
  dispatch_table_set(kRtSprintf, name_fake);
  dispatch_table_set(kFileOpen, open_fake);
  dispatch_table_set(kFileRead, read_fake);
  for (uint32_t a : {kFileClose, kGfxRgbToPixel, kFeColourFilterApply, kFeRemapListAdd, kMemFree, kMemFreeHandle})
    dispatch_table_set(a, zero);
  guest_write(kObjectModelPaletteName, "!pal", 4);
  const uint32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
  for (uint32_t i = 0; i < 9; ++i) guest_w32(kIdentityMatrix + 4 * i, identity[i]);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(&v[at], &x, 4); }

// A sound top level of three leaf art sets and a model container holding the input as its model.
std::vector<uint8_t> wrap_model(const uint8_t* data, size_t size) {
  std::vector<uint8_t> v(8 + 4 * 5 + 12 + 8 + 4 * 2);
  const uint32_t leaves = 28, models = 40, model = 56;
  put32(v, 0, 0x77777777);
  put32(v, 4, 4);
  put32(v, 8, leaves);
  put32(v, 12, leaves + 4);
  put32(v, 16, leaves + 8);
  put32(v, 20, models);
  put32(v, 24, 0);
  put32(v, models, 0x77777777);
  put32(v, models + 4, 1);
  put32(v, models + 8, model - models);
  put32(v, models + 12, 0);
  v.insert(v.end(), data, data + size);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > kTrackArtBufferBytes - 64) return 0;
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  g_next = kArena;
  g_blocks.clear();
  g_file = KVRPV_FUZZ_ART == 2 ? wrap_model(data, size) : std::vector<uint8_t>(data, data + size);
  track_art_file_forget();
  guest_w32(kArtContainers, kBuffer);
  guest_w32(kMirroredTrack, size & 1);
  const uint32_t table_end = kTrackObjectModels + kTrackObjectModelBytes * kTrackObjectModelCount;
  guest_w32(kTrackObjectModels - 4, 0x5A5A5A5A);
  guest_w32(table_end, 0x5A5A5A5A);
  for (uint32_t n = 0; n < kTrackObjectModelCount; ++n) guest_w32(kTrackObjectModels + kTrackObjectModelBytes * n, 0);
  try {
    c.eax = 1;
    c.edx = 0;
    call(c, kTrackContainerPrepare, 0x401000);
  } catch (const Stop&) {
    // refused: the logged stop
  }
  if (guest_r32(kTrackObjectModels - 4) != 0x5A5A5A5A || guest_r32(table_end) != 0x5A5A5A5A) std::abort();
  for (const auto& [at, n] : g_blocks) {
    for (uint32_t i = 0; i < kFence; ++i)
      if (guest_r8(at - kFence + i) != kFenceByte || guest_r8(at + n + i) != kFenceByte) std::abort();
  }
  return 0;
}
