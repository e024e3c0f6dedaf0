/*
 * Prepares a guest in which game routines run from the program's own routine table against
 * emulated system calls. program_start_install fills the dispatch table and import slots from the
 * host side; the other two functions then run the game's own initialisers through a guest register
 * record.
 */
#include "tests/kit/program_start.h"

#include <gtest/gtest.h>

#include <utility>

#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_table.h"
#include "host/shell/guest_wiring.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/kernel_imports.h"

namespace {

// A missing call fails the test and returns from this helper alone, so the installer still goes on
// to its other slots.
void program_start_bind(uint32_t slot, const char* dll, const char* name) {
  const EmuExport* row = emu_api_lookup(dll, name);
  ASSERT_NE(row, nullptr) << dll << " " << name;
  import_slot_bind(slot, guest_stub_create(row->name, row->arg_count, row->function));
}

}  // namespace

void program_start_install() {
  const RoutineTableView table = routine_table();
  install_routines(table.rows, table.count);
  host_imports_bind();
  kit_bind_kernel_imports();
  program_start_bind(kStartSlotGlobalMemoryStatus, "KERNEL32.dll", "GlobalMemoryStatus");
  const std::pair<uint32_t, const char*> timer[] = {{kImportTimeBeginPeriod, "timeBeginPeriod"},
                                                    {kImportTimeEndPeriod, "timeEndPeriod"},
                                                    {kImportTimeGetDevCaps, "timeGetDevCaps"},
                                                    {kImportTimeSetEvent, "timeSetEvent"}};
  for (const auto& [slot, name] : timer) program_start_bind(slot, "WINMM.dll", name);
  // Every other emulated call by name, the DirectX entries among them.
  uint32_t slot = kProgramStartSlots;
  // This sweep comes after the fixed slots because it skips names already recorded. Binding
  // records the name too, so one listed in two tables gets a single slot. Each table ends at a row
  // with a null name.
  for (const EmuExport* rows : {emu_process_exports, emu_kernel_object_exports, emu_file_exports, emu_window_exports}) {
    for (const EmuExport* e = rows; e->name != nullptr; ++e) {
      if (guest_import_slot(e->name) != 0) continue;
      import_slot_bind(slot, guest_stub_create(e->name, e->arg_count, e->function));
      // Moves on only after a binding, so the slots lie without gaps: 0x0FF00000, 0x0FF00004 and
      // so on. The loop leaves the first free one for DirectDrawCreate.
      slot += 4;
    }
  }
  program_start_bind(slot, "DDRAW.dll", "DirectDrawCreate");
  program_start_bind(slot + 4, "DSOUND.dll", "DirectSoundCreate");
}

// The result is whatever kMemInit leaves in eax, so callers should check it for 0.
uint32_t program_start_memory(GuestCpuState& c, uint32_t arena_bytes) {
  return call_args(c, kMemInit, kKitEntryAddress, {64, arena_bytes, 0, 0, 0});
}

void program_start_threads_and_ticks(GuestCpuState& c, uint32_t ticks_per_second) {
  call_args(c, kThreadModuleInit, kKitEntryAddress, {0});
  call_args(c, kTickStart, kKitEntryAddress, {ticks_per_second});
}
