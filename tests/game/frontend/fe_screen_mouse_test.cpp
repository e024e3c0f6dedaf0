// Hot spots and the mouse, the pointer flag, the page clears and the car options.
#include <string>
#include <vector>

#include "host/runtime/routine_table.h"
#include "tests/game/frontend/fe_screen_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/contracts/settings_screen_contracts.h"

namespace {

using namespace fescreentest;

// Drives the pointer, page-clear and car-option routines through guest memory and registers, then
// compares what they return, store and call. Tests that depend on the cursor place it with
// mouse(), run a routine by its address and read the guest cells back. Routines reached through
// the mouse slots, like the drawing calls, are fakes that append a name to the shared `order`
// list, so the sequence of calls is compared and not just their presence. The last test leaves
// this fixture aside and reaches the hot-spot test through the program's own routine table.
class FeScreenMouseTest : public FeScreenFixture {
 protected:
  static void mouse(int32_t x, int32_t y) {
    guest_w32(kCursorX, static_cast<uint32_t>(x));
    guest_w32(kCursorY, static_cast<uint32_t>(y));
  }
  // Mouse routine slots pointing at logged fakes.
  void mouse_slots() {
    // The slots hold routine addresses in guest memory, so a fake must stand at each address
    // written there. The addresses only have to differ from one another and match between slot and
    // fake.
    const uint32_t poll = 0x4A0000, hide2 = 0x4A0010;
    logged(poll, "poll");
    logged(hide2, "hide2");
    guest_w32(kMouseSlotPoll, poll);
    guest_w32(kMouseSlotHide2, hide2);
    guest_w32(kMouseSlotHide, 0x4A0020);
    guest_w32(kMouseSlotShow, 0x4A0030);
    logged(0x4A0020, "hide");
    logged(0x4A0030, "show");
  }
};

TEST_F(FeScreenMouseTest, InRectIsInclusiveAndSignedOnEveryEdge) {
  struct Case {
    int32_t x, y;
    uint32_t left, right, top, bottom;
    uint32_t inside;
  };
  // Bounds are read as signed 16-bit words: 0xFFFB is -5, so x = -3 lies inside -5..0 and x = -6
  // does not. The last row tells a whole compare from a truncated one: the low word of -70000 is
  // 0xEE90, or -4464, which would pass as inside -32768..32767.
  const Case cases[] = {
      {100, 50, 100, 200, 50, 80, 1},   // top-left corner
      {200, 80, 100, 200, 50, 80, 1},   // bottom-right corner
      {99, 60, 100, 200, 50, 80, 0},    // one left of the left edge
      {201, 60, 100, 200, 50, 80, 0},   // one right of the right edge
      {150, 49, 100, 200, 50, 80, 0},   // one above
      {150, 81, 100, 200, 50, 80, 0},   // one below
      {-3, 10, 0xFFFB, 0, 0, 20, 1},    // a bound of 0x8000 or above is negative
      {-6, 10, 0xFFFB, 0, 0, 20, 0},
      {5, 5, 0x8000, 0x7FFF, 0x8000, 0x7FFF, 1},
      {5, 5, 0x10005, 0x10005, 0x10005, 0x10005, 1},  // only the low 16 bits count
      {-70000, 5, 0x8000, 0x7FFF, 0, 10, 0},          // the mouse word is compared whole
  };
  for (const Case& k : cases) {
    mouse(k.x, k.y);
    // The rectangle travels as left in eax, right in edx, top in ebx and bottom in ecx. The
    // routine may change ebx and edx, but ecx has to come back as it went in.
    EXPECT_EQ(run(kFeMouseInRect, k.left, k.right, k.top, k.bottom, kChangesEbx | kChangesEdx), k.inside)
        << k.x << "," << k.y << " in " << std::hex << k.left << ".." << k.right << " x " << k.top << ".." << k.bottom;
  }
}

TEST_F(FeScreenMouseTest, SetPositionMovesTheCursorStoresAndNotesIt) {
  FakeRoutine& move = contract_fake(kMouseMoveCursorContract, [this](GuestCpuState&) { order.push_back("move"); });
  // This fake reads the cursor cells at the moment it is called, so the logged text proves that
  // the new position was stored before it was noted.
  listed_fake(kFeMouseNotePosition, [this](GuestCpuState&) {
    order.push_back("note " + std::to_string(guest_rs32(kCursorX)) + "," + std::to_string(guest_rs32(kCursorY)));
  });
  mouse(1, 1);
  // Only the low word of each register counts, and it is sign-extended: 0xABCD0140 gives 0x0140 =
  // 320, and 0xFFF0 gives -16, which reaches the move call as 0xFFFFFFF0.
  run(kFeMouseSetPosition, 0xABCD0140, 0xFFF0);
  ASSERT_EQ(move.calls.size(), 1u);
  EXPECT_EQ(move.calls[0].stack[0], 320u);
  EXPECT_EQ(move.calls[0].stack[1], 0xFFFFFFF0u);
  EXPECT_EQ(order, (std::vector<std::string>{"move", "note 320,-16"}));
}

TEST_F(FeScreenMouseTest, NudgeStepsTowardTheCentreOfEachAxis) {
  struct Case {
    int32_t x, y, nx, ny;
  };
  // Up to 320 in x and 240 in y the step is +1, above that it is -1. No position stays put: 320
  // goes to 321 and 321 goes back to 320, so each nudge is a real movement. Positions off the
  // screen follow the same rule, as -5 to -4 and 600 to 599 show.
  const Case cases[] = {{320, 240, 321, 241}, {321, 241, 320, 240}, {0, 0, 1, 1}, {639, 479, 638, 478},
                        {-5, 600, -4, 599}};
  FakeRoutine& move = contract_fake(kMouseMoveCursorContract);
  FakeRoutine& note = fake_routine(kFeMouseNotePosition);
  for (const Case& k : cases) {
    move.calls.clear();
    mouse(k.x, k.y);
    run(kFeMouseNudge);
    EXPECT_EQ(guest_rs32(kCursorX), k.nx) << k.x;
    EXPECT_EQ(guest_rs32(kCursorY), k.ny) << k.y;
    ASSERT_EQ(move.calls.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(move.calls[0].stack[0]), k.nx);
    EXPECT_EQ(static_cast<int32_t>(move.calls[0].stack[1]), k.ny);
  }
  // Unlike move.calls, the note calls are not cleared between cases, so the total must equal the
  // number of cases. It has to be checked before the two extra nudges below add to it.
  EXPECT_EQ(note.calls.size(), std::size(cases));
  mouse(320, 0);
  run(kFeMouseNudge);
  run(kFeMouseNudge);
  EXPECT_EQ(guest_rs32(kCursorX), 320) << "321 and back";
}

TEST_F(FeScreenMouseTest, WakeShowsTheFlagOnlyForMovementOrButtons) {
  struct Case {
    uint16_t visible, buttons;
    int16_t noted_x, noted_y;
    int32_t x, y;
    uint16_t after;
  };
  // The noted position is kept in 16-bit words while the cursor is 32-bit. In the -1 row a
  // zero-extended word would read as 65535, differ from the cursor and wake the pointer by
  // mistake.
  const Case cases[] = {
      {0, 0, 100, 100, 100, 100, 0},  // still, no button: stays hidden
      {0, 1, 100, 100, 100, 100, 1},  // a button
      {0, 0, 100, 100, 101, 100, 1},  // moved in x
      {0, 0, 100, 100, 100, 99, 1},   // moved in y
      {0, 0, -1, 5, -1, 5, 0},        // remembered words are sign-extended
      {1, 0, 0, 0, 9, 9, 1},          // already shown
  };
  // The slots are filled although no call is expected, so that a call through one of them would
  // show up in `order`.
  mouse_slots();
  for (const Case& k : cases) {
    guest_w16(kMenuPointerVisible, k.visible);
    guest_w16(kMenuMouseButtons, k.buttons);
    guest_w16(kMenuMouseX, static_cast<uint16_t>(k.noted_x));
    guest_w16(kMenuMouseY, static_cast<uint16_t>(k.noted_y));
    mouse(k.x, k.y);
    run(kFePointerWake);
    EXPECT_EQ(guest_r16(kMenuPointerVisible), k.after) << k.x << "," << k.y << " buttons " << k.buttons;
  }
  EXPECT_TRUE(order.empty()) << "waking draws and calls nothing";
}

// The visible flag decides everything here: at 0 the routine returns without a call, at 1 it
// polls, hides through the second hide slot and clears the flag.
TEST_F(FeScreenMouseTest, HidePollsThenHidesOnlyAShownPointer) {
  mouse_slots();
  guest_w16(kMenuPointerVisible, 0);
  run(kFePointerHide);
  EXPECT_TRUE(order.empty());
  guest_w16(kMenuPointerVisible, 1);
  run(kFePointerHide);
  EXPECT_EQ(order, (std::vector<std::string>{"poll", "hide2"}));
  EXPECT_EQ(guest_r16(kMenuPointerVisible), 0u);
}

TEST_F(FeScreenMouseTest, ClearsRunTheirDrawingCallsInOrder) {
  mouse_slots();
  logged(kGfxBeginBack, "back");
  logged(kGfxBeginScreen, "screen");
  logged(kGfxVblankSync, "sync");
  logged(kSysPrePresentNop, "nop");
  logged(kGfxPresent, "present");
  // (Beyond its contract: the fill is only logged; nothing is drawn.)
  contract_fake(kRasterFillClipRectContract, [this](GuestCpuState& c) { order.push_back("fill " + std::to_string(arg<0>(c))); });
  struct Case {
    uint32_t routine;
    std::vector<std::string> calls;
  };
  // Clearing the screens runs the same four calls twice. The two blanking routines hide the
  // pointer first, without a poll. The visible-screen one selects the screen, waits for the sync
  // before it fills, and presents nothing.
  const Case cases[] = {
      {kFeClearScreens, {"back", "fill 0", "nop", "present", "back", "fill 0", "nop", "present"}},
      {kFeBlankScreen, {"hide2", "fill 0", "nop", "present"}},
      {kFeBlankVisibleScreen, {"hide2", "screen", "sync", "fill 0"}},
  };
  for (const Case& k : cases) {
    order.clear();
    run(k.routine);
    EXPECT_EQ(order, k.calls) << std::hex << k.routine;
  }
}

TEST_F(FeScreenMouseTest, CarOptionsFollowTheTwoTables) {
  // Any nonzero entry counts as set, negative ones included. Car 9 has -1 in the first table and 0
  // in the second, so it gets settings 0 and 2; car 10 has 0 and -4 and gets 2 and 1; car 0 has
  // zeros in both and gets 2 and 2.
  const int16_t t144[12] = {0, 1, 0, 5, 0, 0, 7, 0, 0, -1, 0, 3};
  const int16_t t134[12] = {0, 0, 9, 0, 0, 2, 0, 0, 0, 0, -4, 0};
  for (uint32_t i = 0; i < 12; ++i) {
    guest_w16(kCarOptionTable144 + 2 * i, static_cast<uint16_t>(t144[i]));
    guest_w16(kCarOptionTable134 + 2 * i, static_cast<uint16_t>(t134[i]));
  }
  for (uint32_t car = 0; car < 12; ++car) {
    guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(car));
    // 0x5555 is none of the expected results, so a setting the routine failed to write would be
    // noticed.
    guest_w16(rs(kRsSetting144), 0x5555);
    guest_w16(rs(kRsSetting134), 0x5555);
    const uint32_t want134 = t134[car] == 0 ? 2 : 1;
    EXPECT_EQ(run(kFeApplyCarOptions) & 0xFFFF, want134) << car;
    EXPECT_EQ(guest_r16(rs(kRsSetting144)), t144[car] == 0 ? 2u : 0u) << car;
    EXPECT_EQ(guest_r16(rs(kRsSetting134)), want134) << car;
    EXPECT_EQ(guest_r16(rs(kRsCarChoice)), car);
  }
}

}  // namespace

namespace {

using namespace fescreentest;

// The program's own routine table holds every row of the component, and a hot-spot test run
// through that table answers as the component's routine.
class FeScreenWiringTest : public GuestTest {};

// Built on GuestTest and not on FeScreenFixture, whose SetUp installs the component's routines
// itself and would hide a row absent from the program's table.
TEST_F(FeScreenWiringTest, TheProgramTableCarriesTheScreenAndTextRoutines) {
  const RoutineTableView t = routine_table();
  for (size_t i = 0; i < t.count; ++i) dispatch_table_set(t.rows[i].address, t.rows[i].routine);
  guest_w32(kCursorX, 40);
  guest_w32(kCursorY, 30);
  // With the cursor at 40,30 the first rectangle, 40..41 by 0..30, touches it on the left and
  // bottom edges. The second starts at x = 41 and misses by one, so a routine that gives a
  // constant answer cannot pass both.
  cpu.eax = 40, cpu.edx = 41, cpu.ebx = 0, cpu.ecx = 30;
  EXPECT_EQ(call_routine(kFeMouseInRect), 1u);
  cpu.eax = 41, cpu.edx = 50, cpu.ebx = 0, cpu.ecx = 30;
  EXPECT_EQ(call_routine(kFeMouseInRect), 0u);
}

}  // namespace
