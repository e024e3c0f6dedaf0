// The two mouse pointer picture files: loaded from the front-end art folder, checked as shape
// files, their palette noted, and their pointer images handed to the pointer sprite layer.
#include <string>

#include "game/flow/flow_config.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_palette.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_pointer.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kFePtrpicNameLimit = 64;  // names looked at in the program's name list
constexpr uint32_t kFePtrpicShapes = 3;      // what the sprite layer takes

// The number of 4-character names of the packed list (ended by a zero byte).
uint32_t fe_ptrpic_name_count(uint32_t list) {
  uint32_t n = 0;
  while (n < kFePtrpicNameLimit && guest_r8(list + 4 * n) != 0) ++n;
  return n;
}

// Looks the pointer images up in `file` and hands them to the sprite layer. The array has room for
// every name of the list (at least the three the layer reads).
void fe_ptrpic_hand_over(GuestCpuState& c, uint32_t file, uint32_t self) {
  uint32_t slots = fe_ptrpic_name_count(kFePointerNameList);
  if (slots < kFePtrpicShapes) slots = kFePtrpicShapes;
  GuestFrame frame(c, 4 * slots);
  for (uint32_t i = 0; i < slots; ++i) guest_w32(frame.at(4 * i), 0);
  call_args(c, kShapeFindList, self, {file, kFePointerNameList, frame.at(0)});
  // The sprite layer reads the array's address as its stack argument; eax carries it too.
  c.eax = frame.at(0);
  call_args(c, kCursorSetShapes, self, {frame.at(0)});
}

// Loads the pointer file named by `format` into `slot` and notes its palette at `palette_word`.
uint32_t fe_ptrpic_load(GuestCpuState& c, uint32_t slot, uint32_t format, uint32_t palette_word, uint32_t self) {
  const uint32_t old = guest_r32(slot);
  if (old != 0) call_args(c, kMemFree, self, {old});
  guest_w32(slot, 0);
  const FePath path = fe_path_measure(format, path_entry(5), 0);
  GuestFrame frame(c, path.bytes);
  call_args(c, kRtSprintf, self, {frame.at(0), format, path_entry(5)});
  const uint32_t file = call_args(c, kFileLoad, self, {frame.at(0), 0});
  const std::string name = crt_guest_text(frame.at(0), path.bytes);
  // The file is outside input: it is read as a shape archive only once it is whole.
  const uint32_t size = call_args(c, kMemBlockSize, self, {file});
  const uint32_t magic = size >= 4 ? guest_r32(file) : 0;
  const char* damage = magic == kShapeMagicSHPI || magic == kShapeMagicSHPF ? shape_archive_damage(file, size)
                                                                          : "no shape magic";
  if (damage != nullptr) host_fatal("frontend: pointer file \"%s\" is damaged: %s", name.c_str(), damage);
  guest_w32(slot, file);
  const uint32_t palette = call_args(c, kShapeFind, self, {file, kFePointerPaletteName});
  guest_w32(palette_word, palette + kShapeHeaderBytes);
  fe_ptrpic_hand_over(c, file, self);
  return file;
}

void fe_ptrpic_free(GuestCpuState& c, uint32_t slot, uint32_t self) {
  const uint32_t file = guest_r32(slot);
  if (file != 0) {
    call_args(c, kMemFree, self, {file});
    guest_w32(slot, 0);
  }
}

void fe_ptrpic_select(GuestCpuState& c, uint32_t slot, uint32_t self) {
  const uint32_t file = guest_r32(slot);
  // Nothing is loaded here: without a file the sprite layer keeps its shapes.
  if (file == 0) {
    host_log("frontend: pointer pictures selected before they were loaded");
    return;
  }
  fe_ptrpic_hand_over(c, file, self);
}

}  // namespace

void fe_pointer_load_menu(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  fe_ptrpic_load(c, kFePointerMenuFile, kFePointerMenuFormat, kFePointerMenuPalette, kFePointerLoadMenu);
  ret(c);
}

void fe_pointer_load_race(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t file =
      fe_ptrpic_load(c, kFePointerRaceFile, kFePointerRaceFormat, kFePointerRacePalette, kFePointerLoadRace);
  fe_palette_call(c, kFeRemapListAdd, kFePointerLoadRace, file, guest_r32(kFePointerRacePalette), 0,
               kFePointerRemapLast);
  ret(c);
}

void fe_pointer_free_menu(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  fe_ptrpic_free(c, kFePointerMenuFile, kFePointerFreeMenu);
  ret(c);
}

void fe_pointer_free_race(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  fe_ptrpic_free(c, kFePointerRaceFile, kFePointerFreeRace);
  ret(c);
}

void fe_pointer_select_menu(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  fe_ptrpic_select(c, kFePointerMenuFile, kFePointerSelectMenu);
  ret(c);
}

void fe_pointer_select_race(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  fe_ptrpic_select(c, kFePointerRaceFile, kFePointerSelectRace);
  ret(c);
}
