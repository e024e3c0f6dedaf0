// libFuzzer target for the shape archive and image reader: the input is handed to the shape-file
// loader as the file's block (the memory manager and the file loader stood in by small fakes),
// and every image of an accepted archive is looked up by position and by name, with its palette
// searched and read. An accepted archive whose image, pixel rows or palette lie outside the
// block, or a reader that does not return, is a finding; a logged stop is an accepted ending.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_shape_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kFile = 0x02000000;
constexpr uint32_t kRecord = 0x01F00000;
constexpr uint32_t kName = 0x01F00100;
constexpr uint32_t kColours = 0x01F01000;
uint32_t file_size = 0;

struct Stop {};

void fatal_routine(GuestCpuState&) { throw Stop{}; }
void fatal_hook(const char*) { throw Stop{}; }
void reclaim_none(GuestCpuState& c) { ret_eax(c, 0); }
void load_file(GuestCpuState& c) { ret_eax(c, kRecord); }
void handle_size(GuestCpuState& c) { ret_eax(c, file_size); }
void free_nothing(GuestCpuState& c) { ret(c); }

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(gfx_routines, gfx_routine_count);
  install_routines(gfx_shape_routines, gfx_shape_routine_count);
  dispatch_table_set(kDiagFatal, fatal_routine);
  dispatch_table_set(kMemReclaimNamed, reclaim_none);
  dispatch_table_set(kFileLoadPackedHandleEx, load_file);
  dispatch_table_set(kMemHandleSize, handle_size);
  dispatch_table_set(kMemFreeHandle, free_nothing);
  const uint8_t bits[][2] = {{0x7A, 4}, {0x7B, 8}, {0x7E, 15}, {0x78, 16}, {0x7F, 24}, {0x7D, 32},
                             {0x6A, 4}, {0x6B, 8}, {0x6E, 15}, {0x68, 16}, {0x6F, 24}, {0x6D, 32}};
  for (const auto& b : bits) guest_w8(kPixelFormatBits + b[0], b[1]);
  guest_write(kName, "FUZZ.SHP", 9);
  guest_w32(kRecord, kFile);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

bool inside(uint32_t a, uint32_t bytes) { return a >= kFile && uint64_t{a} + bytes <= uint64_t{kFile} + file_size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 4 || size > (1u << 20)) return 0;
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  file_size = static_cast<uint32_t>(size);
  guest_write(kFile, data, file_size);
  uint32_t record = 0;
  try {
    record = call_args(c, kShapeFileLoad, 0x401000, {kName, 0, 0});
  } catch (const Stop&) {
    return 0;
  }
  if (record == 0) return 0;
  const int32_t count = guest_rs32(kFile + kShapeArchiveCount);
  for (int32_t n = 0; n < count; ++n) {
    const uint32_t image = call_args(c, kShapeGet, 0x401000, {kFile, static_cast<uint32_t>(n)});
    if (!inside(image, kShapeHeaderBytes)) std::abort();
    const uint32_t named = call_args(c, kShapeFindOrNull, 0x401000, {kFile, kFile + 16 + 8 * static_cast<uint32_t>(n)});
    if (!inside(named, kShapeHeaderBytes)) std::abort();
    const uint32_t palette = call_args(c, kShapeFindPalette, 0x401000, {image});
    if (palette != 0 && !inside(palette, kShapeHeaderBytes + kShapePaletteBytes)) std::abort();
    c.eax = image;
    c.edx = kColours;
    call(c, kShapePaletteColours, 0x401000);
  }
  return 0;
}
