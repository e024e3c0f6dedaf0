/*
 * Stands in for the menu pointer's refresh when nothing has to be drawn. The answer checks that
 * the mouse is at the remembered place and that edx is 0, then writes the place and the race's
 * cursor stamp; the cases set up such a still pointer.
 */
#include "tests/kit/contracts/fe_cursor_update_contracts.h"

#include <gtest/gtest.h>

#include "game/controls/controls_keys.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_screen.h"
#include "host/runtime/guest_memory.h"

void fe_cursor_update_answer(GuestCpuState& c) {
  const uint32_t x = guest_r32(kCursorX), y = guest_r32(kCursorY);
  // The remembered place is 16 bits wide and is sign-extended before the comparison, so a stored
  // 0xFFFF matches a mouse at -1 but not one at 65535.
  const auto rx = static_cast<uint32_t>(guest_rs16(kMenuMouseX)), ry = static_cast<uint32_t>(guest_rs16(kMenuMouseY));
  EXPECT_TRUE(rx == x && ry == y && c.edx == 0)
      << "fe_cursor_update's stand-in covers a pointer that did not move, with no redraw forced";
  guest_w16(kMenuMouseX, x & 0xFFFF);
  guest_w16(kMenuMouseY, y & 0xFFFF);
  guest_w32(kRaceCursorStamp, 0xFFFFFFFF);
}

namespace {
void fc_ct_still(GuestCpuState& c, uint32_t x, uint32_t y) {
  guest_w32(kCursorX, x);
  guest_w32(kCursorY, y);
  guest_w16(kMenuMouseX, x & 0xFFFF);
  guest_w16(kMenuMouseY, y & 0xFFFF);
  // A stamp of 7 makes the answer's write of -1 visible.
  guest_w32(kRaceCursorStamp, 7);
  c.eax = 0x2A90000;
  c.edx = 0;
}
const ContractCase kUpdateCases[] = {
    {"a pointer at rest", [](GuestCpuState& c) { fc_ct_still(c, 120, 200); }, fe_cursor_update_answer,
     {{kMenuMouseX, 2}, {kMenuMouseY, 2}, {kRaceCursorStamp}}},
    {"a pointer at rest at the origin", [](GuestCpuState& c) { fc_ct_still(c, 0, 0); }, fe_cursor_update_answer,
     {{kMenuMouseX, 2}, {kMenuMouseY, 2}, {kRaceCursorStamp}}},
};
}  // namespace

const RoutineContract kFeCursorUpdateContract = {kFeCursorUpdate, "fe_cursor_update", kCtAllButEax, 0, 0, kUpdateCases,
                                                 sizeof kUpdateCases / sizeof kUpdateCases[0]};
