/*
 * Stands in for the two routines that load a pointer shape file, one for the menus and one for the
 * race. Both go through one shared load, which frees the file held before, builds the path, loads
 * and checks the archive, and hands palette and images on. The race's answer then queues the file
 * on the remap list. The cases let the path really be formatted, fake the other callees and
 * compare their notes with the words left in memory.
 */
#include "tests/kit/contracts/fe_pointer_contracts.h"

#include <gtest/gtest.h>

#include "game/flow/flow_config.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_palette.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_pointer.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"

namespace {
// The pointer file's load as both loaders make it: the file held before freed, the named file
// loaded and checked whole, its palette noted and its images handed to the sprite layer.
uint32_t fp_load_answer(GuestCpuState& c, uint32_t slot, uint32_t format, uint32_t palette_word, uint32_t self,
                        const char* who) {
  const uint32_t old = guest_r32(slot);
  if (old != 0) call_args(c, kMemFree, self, {old});
  // The slot is cleared before the load, so it does not name a freed file while the new one is
  // being fetched.
  guest_w32(slot, 0);
  // The path is measured first because the frame that receives the formatted text is sized from
  // it.
  const FePath path = fe_path_measure(format, path_entry(5), 0);
  GuestFrame frame(c, path.bytes);
  call_args(c, kRtSprintf, self, {frame.at(0), format, path_entry(5)});
  const uint32_t file = call_args(c, kFileLoad, self, {frame.at(0), 0});
  const uint32_t size = call_args(c, kMemBlockSize, self, {file});
  // The magic is read only when the block holds at least 4 bytes; a smaller one counts as 0 and
  // fails the check below.
  const uint32_t magic = size >= 4 ? guest_r32(file) : 0;
  // The archive is examined for damage only once its magic is known, and a null answer means that
  // none was found.
  const bool whole = (magic == kShapeMagicSHPI || magic == kShapeMagicSHPF) && shape_archive_damage(file, size) == nullptr;
  EXPECT_TRUE(whole) << who << "'s stand-in covers a whole pointer archive (file " << file << ", " << size << " bytes)";
  guest_w32(slot, file);
  const uint32_t palette = call_args(c, kShapeFind, self, {file, kFePointerPaletteName});
  // The stored address skips the shape's header and points at the colours themselves.
  guest_w32(palette_word, palette + kShapeHeaderBytes);
  // Names are 4 bytes long and the list ends at a zero byte or after 64 names. The cases' list has
  // four, so the frame below takes 16 bytes; a shorter list still gets room for three.
  uint32_t slots = 0;
  while (slots < 64 && guest_r8(kFePointerNameList + 4 * slots) != 0) ++slots;
  if (slots < 3) slots = 3;
  GuestFrame shapes(c, 4 * slots);
  // Zeroing the slots first means that one the lookup leaves unfilled reads as 0 and not as old
  // stack contents.
  for (uint32_t i = 0; i < slots; ++i) guest_w32(shapes.at(4 * i), 0);
  call_args(c, kShapeFindList, self, {file, kFePointerNameList, shapes.at(0)});
  // The list's address goes out in eax as well as on the stack.
  c.eax = shapes.at(0);
  call_args(c, kCursorSetShapes, self, {shapes.at(0)});
  return file;
}
}  // namespace

void fe_pointer_load_menu_answer(GuestCpuState& c) {
  fp_load_answer(c, kFePointerMenuFile, kFePointerMenuFormat, kFePointerMenuPalette, kFePointerLoadMenu,
                 "fe_pointer_load_menu");
}

void fe_pointer_load_race_answer(GuestCpuState& c) {
  const uint32_t file = fp_load_answer(c, kFePointerRaceFile, kFePointerRaceFormat, kFePointerRacePalette,
                                       kFePointerLoadRace, "fe_pointer_load_race");
  c.eax = file;
  // The palette word was written by the shared load just before, so this must follow it.
  // fe_remap_list_add takes its four words in registers, hence the plain call.
  c.edx = guest_r32(kFePointerRacePalette);
  c.ebx = 0;
  c.ecx = kFePointerRemapLast;
  call(c, kFeRemapListAdd, kFePointerLoadRace);
}

namespace {
constexpr uint32_t kFpCtCalls = 0x2140000;    // the calls made: a count, then four words a call
constexpr uint32_t kFpCtArchive = 0x2141000;  // the loaded pointer archive
constexpr uint32_t kFpCtPalette = 0x2141400;  // the palette shape shape_find answers
// An empty whole archive (count 0); `held` the file loaded before (0: none).
void fp_ct_case(GuestCpuState& c, uint32_t held) {
  // The formatter is the real one, so "%sptr.shp" and "art/" become "art/ptr.shp". It leaves no
  // record among the noted calls.
  dispatch_table_set(kRtSprintf, rt_sprintf);
  callee_note(kFpCtCalls, kMemFree, 1);
  callee_note(kFpCtCalls, kFileLoad, 2, kFpCtArchive);
  callee_note(kFpCtCalls, kMemBlockSize, 1, 0x40);
  callee_note(kFpCtCalls, kShapeFind, 2, kFpCtPalette);
  callee_note(kFpCtCalls, kShapeFindList, 2);
  callee_note(kFpCtCalls, kCursorSetShapes, 0);
  guest_write(kFpCtArchive, "SHPI", 4);
  guest_w32(kFpCtArchive + kShapeArchiveCount, 0);
  guest_string_write(kFePointerMenuFormat, "%sptr.shp");
  guest_string_write(path_entry(5), "art/");
  // The 17 bytes include the terminating zero, which ends the count of names at four.
  guest_write(kFePointerNameList, "AAAABBBBCCCCDDDD", 17);
  guest_w32(kFePointerMenuFile, held);
  c.eax = 0x31;
  c.ecx = 0x32;
  c.edx = 0x33;
}
// With nothing held there are five noted calls and the third is shape_find. A held file puts
// mem_free in front, which makes six, and the third is then mem_block_size.
#define FP_CT_WORDS                                                                                          \
  {{kFpCtCalls}, {kFpCtCalls + 4}, {kFpCtCalls + 4 + 16 * 2}, {kFpCtCalls + 4 + 16 * 4 + 4},                 \
   {kFpCtCalls + 4 + 16 * 5 + 8}, {kFePointerMenuFile}, {kFePointerMenuPalette}}
const ContractCase kLoadMenuCases[] = {
    {"nothing held before", [](GuestCpuState& c) { fp_ct_case(c, 0); }, fe_pointer_load_menu_answer, FP_CT_WORDS},
    {"a file held before is freed", [](GuestCpuState& c) { fp_ct_case(c, 0x2142000); }, fe_pointer_load_menu_answer,
     FP_CT_WORDS},
};
#undef FP_CT_WORDS
}  // namespace

namespace {
// The race's pointer file: the same archive, then its remap entry added (fe_remap_list_add's
// four registers noted apart, the call counted with the others).
constexpr uint32_t kFpCtRemap = 0x2143000;
void fp_race_ct_case(GuestCpuState& c, uint32_t held) {
  fp_ct_case(c, 0);
  // Filling the four words with 0x77 shows a missing call, above all in the third word, where the
  // expected value is 0.
  for (uint32_t w = 0; w < 4; ++w) guest_w32(kFpCtRemap + 4 * w, 0x77);
  fake_routine(kFeRemapListAdd).body = [](GuestCpuState& g) {
    // Only the count is raised here: the race ends with 6 calls when nothing was held and 7 when a
    // file was freed.
    guest_w32(kFpCtCalls, guest_r32(kFpCtCalls) + 1);
    guest_w32(kFpCtRemap, g.eax);
    guest_w32(kFpCtRemap + 4, g.edx);
    guest_w32(kFpCtRemap + 8, g.ebx);
    guest_w32(kFpCtRemap + 12, g.ecx);
  };
  guest_string_write(kFePointerRaceFormat, "%sptrrace.shp");
  // The shared set-up was given 0 for the menu's slot; the file held before belongs in the race's
  // own slot.
  guest_w32(kFePointerRaceFile, held);
}
#define FP_RACE_CT_WORDS                                                                                      \
  {{kFpCtCalls}, {kFpCtCalls + 4 + 16 * 2}, {kFpCtRemap}, {kFpCtRemap + 4}, {kFpCtRemap + 8}, {kFpCtRemap + 12}, \
   {kFePointerRaceFile}, {kFePointerRacePalette}}
const ContractCase kLoadRaceCases[] = {
    {"nothing held before", [](GuestCpuState& c) { fp_race_ct_case(c, 0); }, fe_pointer_load_race_answer,
     FP_RACE_CT_WORDS},
    {"a file held before is freed", [](GuestCpuState& c) { fp_race_ct_case(c, 0x2142000); },
     fe_pointer_load_race_answer, FP_RACE_CT_WORDS},
};
#undef FP_RACE_CT_WORDS
}  // namespace

const RoutineContract kFePointerLoadRaceContract = {kFePointerLoadRace, "fe_pointer_load_race", kCtAll, 0, 0,
                                                    kLoadRaceCases, sizeof kLoadRaceCases / sizeof kLoadRaceCases[0]};

const RoutineContract kFePointerLoadMenuContract = {kFePointerLoadMenu, "fe_pointer_load_menu", kCtAll, 0, 0,
                                                    kLoadMenuCases, sizeof kLoadMenuCases / sizeof kLoadMenuCases[0]};
