#include "tests/kit/contracts/gfx_pointer_contracts.h"

#include "game/controls/controls_keys.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_pointer.h"
#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"

void cursor_init_answer(GuestCpuState& c) {
  constexpr uint32_t self = kCursorInit;
  for (uint32_t field : {kPointerShapes, kPointerShapes + 4, kPointerShapes + 8, kPointerBlockLeft, kPointerArchive,
                         kPointerClipLeft, kPointerClipTop, kPointerShowCount, kPointerBackground, kPointerCompose,
                         kPointerSpare})
    guest_w32(field, 0);
  guest_w32(kPointerClipRight, guest_r32(kScreenWidth));
  guest_w32(kPointerClipBottom, guest_r32(kScreenHeight));
  if (guest_r32(kMousePresent) == 0) {
    call(c, kMouseInit, self);
    call(c, kMousePollPosition, self);
  }
  if (guest_r32(kPointerReady) == 0) {
    guest_w32(kPointerTarget, 0);
    const uint32_t name = guest_r32(kPointerFileName);
    uint32_t archive = 0;
    // A null name and an empty one both skip loading; archive then stays 0 and the start still
    // goes on to the end.
    if (name != 0 && guest_r8(name) != 0) {
      archive = call_args(c, kShapeLoadSoft, self, {name, 0});
      if (archive == 0) {
        // The second name lives in a frame scoped to this block, so the second load has to be made
        // inside it. With the cases' format, "ptr.shp" becomes "art\ptr.shp".
        GuestFrame second(c, kPointerNameBytes);
        call_args(c, kRtSprintf, self, {second.at(0), kPointerNameFormat, name});
        archive = call_args(c, kShapeLoadSoft, self, {second.at(0), 0});
      }
    }
    guest_w32(kPointerArchive, archive);
    GuestFrame shapes(c, 16);
    // Zeroed because the lookup is skipped without an archive, and cursor_set_shapes is handed
    // this list either way.
    for (uint32_t i = 0; i < 16; i += 4) guest_w32(shapes.at(i), 0);
    if (archive != 0) call_args(c, kShapeFindListOrNull, self, {archive, kPointerShapeNames, shapes.at(0)});
    call_args(c, kCursorSetShapes, self, {shapes.at(0)});
    guest_w32(kMouseSlotHide, kCursorHideKeep);
    guest_w32(kMouseSlotHide2, kCursorHide);
    guest_w32(kMouseSlotShow, kCursorShow);
    guest_w32(kMouseSlotPoll, kCursorPoll);
    call(c, kCursorUpdatePosition, self);
    // Guards the block above against a second run. The clearing at the top is outside the guard,
    // so a later call empties the shapes and archive without loading them again.
    guest_w32(kPointerReady, 1);
  }
  // Read again here rather than kept from the test above, since mouse_init may have changed the
  // word.
  c.eax = guest_r32(kMousePresent);
}

namespace {
constexpr uint32_t kCiCtCalls = 0x2143000;   // the calls made: a count, then four words a call
constexpr uint32_t kCiCtName = 0x2144000;    // the pointer file's name
constexpr uint32_t kCiCtArchive = 0x2145000;
// The mouse present or not, the layer started or not, and the pointer file's name (nullptr: none)
// with the load answering `loaded` each time.
void ci_ct_case(GuestCpuState& c, uint32_t mouse, uint32_t ready, const char* name, uint32_t loaded) {
  // The real formatter is installed, so the second file name is truly built.
  dispatch_table_set(kRtSprintf, rt_sprintf);
  callee_note(kCiCtCalls, kMouseInit, 0, 1);
  callee_note(kCiCtCalls, kMousePollPosition, 0);
  callee_note(kCiCtCalls, kShapeLoadSoft, 1, loaded);
  callee_note(kCiCtCalls, kShapeFindListOrNull, 2);
  callee_note(kCiCtCalls, kCursorSetShapes, 0);
  callee_note(kCiCtCalls, kCursorUpdatePosition, 0);
  guest_w32(kMousePresent, mouse);
  guest_w32(kPointerReady, ready);
  guest_w32(kScreenWidth, 640);
  guest_w32(kScreenHeight, 480);
  // Filled with a value that is not 0, so a word the start fails to clear shows up.
  for (uint32_t a = kPointerShapes; a < kPointerCompose + 4; a += 4) guest_w32(a, 0x77);
  guest_w32(kPointerShowCount, 3);
  if (name != nullptr) guest_string_write(kCiCtName, name);
  guest_w32(kPointerFileName, name != nullptr ? kCiCtName : 0);
  guest_string_write(kPointerNameFormat, "art\\%s");
  c.eax = 0x41;
}
#define CI_CT_WORDS                                                                                      \
  {{kCiCtCalls}, {kCiCtCalls + 4}, {kCiCtCalls + 4 + 16}, {kCiCtCalls + 4 + 32}, {kCiCtCalls + 4 + 48 + 4}, \
   {kPointerArchive}, {kPointerClipRight}, {kMouseSlotPoll}}
// The first case makes none of the noted calls. Each of the others makes four: for instance, when
// neither name is found, two loads, cursor_set_shapes and cursor_update_position.
const ContractCase kCursorInitCases[] = {
    {"started before, a mouse", [](GuestCpuState& c) { ci_ct_case(c, 1, 1, nullptr, 0); }, cursor_init_answer,
     CI_CT_WORDS},
    {"a first start without a file name, no mouse", [](GuestCpuState& c) { ci_ct_case(c, 0, 0, nullptr, 0); },
     cursor_init_answer, CI_CT_WORDS},
    {"the file found at once", [](GuestCpuState& c) { ci_ct_case(c, 1, 0, "ptr.shp", kCiCtArchive); },
     cursor_init_answer, CI_CT_WORDS},
    {"neither name finds the file", [](GuestCpuState& c) { ci_ct_case(c, 1, 0, "ptr.shp", 0); }, cursor_init_answer,
     CI_CT_WORDS},
};
#undef CI_CT_WORDS
}  // namespace

const RoutineContract kCursorInitContract = {kCursorInit, "cursor_init", kCtCalleeSaved, kCtEax, 0, kCursorInitCases,
                                             sizeof kCursorInitCases / sizeof kCursorInitCases[0]};
