// The size check of the screens' colour-cube files.
#include "game/frontend/fe_colour_cube.h"

#include <string>

#include "game/frontend/fe_loaders.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kShownNameBytes = 64;
}  // namespace

void fe_colour_cube_check(uint32_t data, uint32_t name) {
  const std::string shown = name != 0 ? crt_guest_text(name, kShownNameBytes) : std::string("?");
  if (data == 0) host_fatal("front end: colour-cube file \"%s\" was not loaded", shown.c_str());
  // The loader's data is a block of the memory manager, its size the file's. Data that is no
  // block's (placed by other means) has no size to check.
  const uint32_t block = mem_block_record_of(data);
  if (block == 0) return;
  const uint32_t size = guest_r32(block + kBlockSize);
  if (size >= kInverseCubeCells) return;
  host_fatal("front end: colour-cube file \"%s\" holds %u bytes, not the %u of a colour cube", shown.c_str(), size,
             kInverseCubeCells);
}

uint32_t fe_load_colour_cube(GuestCpuState& c, uint32_t name, uint32_t return_address) {
  c.eax = name;
  call(c, kFeLoadFile, return_address);
  const uint32_t data = c.eax;
  fe_colour_cube_check(data, name);
  guest_w32(kInverseCubePointer, data);
  return data;
}
