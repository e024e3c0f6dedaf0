// The mouse layer: start-up of the state and routines, the area bounding the position (with the
// pointer moved back), the change notice, the readers, the show count and the pointer placement.
#include <cstdint>
#include <string>
#include <vector>

#include "game/controls/controls_neighbours.h"
#include "tests/game/controls/controls_fixture.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_wnd_contracts.h"

namespace {

// Address used for a change-notice routine. The init test only checks that the slot still holds
// it, while the notice test puts a fake routine there that records calls.
constexpr uint32_t kNotice = 0x4A0100;

// The fake lock, unlock and cursor routines append to one shared list, `order`, so a test can
// check their sequence relative to each other. The arguments come from each fake's own `calls`.
class MouseTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    lock = &contract_fake(kThreadLockMutexContract);
    unlock = &contract_fake(kThreadUnlockMutexContract);
    cursor = &contract_fake(kWndSetCursorPosContract);
    contract_answer(*lock, kThreadLockMutexContract, [this](GuestCpuState&) { order.push_back("lock"); });
    contract_answer(*unlock, kThreadUnlockMutexContract, [this](GuestCpuState&) { order.push_back("unlock"); });
    contract_answer(*cursor, kWndSetCursorPosContract, [this](GuestCpuState&) { order.push_back("cursor"); });
    // Must be in place before a test calls init(), which takes the area's maxima from these two
    // values.
    guest_w32(kScreenWidth, 640);
    guest_w32(kScreenHeight, 480);
    // Any nonzero handle will do, since updates are ignored while it is 0. This value is expected
    // back as the lock routine's first argument.
    guest_w32(kInputMutex, 0x77);
  }
  void init() { EXPECT_EQ(call_routine(kMouseInit, {}), 1u); }
  // Read as signed because the show count can go below zero.
  int32_t field(uint32_t offset) { return static_cast<int32_t>(guest_r32(kMouseState + offset)); }
  // The casts keep the bit pattern, so a position such as -5 reaches the routine as 0xFFFFFFFB and
  // has to be treated there as signed.
  void set_state(int32_t x, int32_t y, uint32_t buttons, uint32_t notify) {
    call_routine(kMouseSetState, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), buttons, notify});
  }

  FakeRoutine* lock = nullptr;
  FakeRoutine* unlock = nullptr;
  FakeRoutine* cursor = nullptr;
  std::vector<std::string> order;
};

TEST_F(MouseTest, InitSetsTheAreaToTheScreenAndInstallsTheDefaultRoutines) {
  // Set to a nonzero value first, so that the zero found after init() shows that init wrote it.
  guest_w32(kMouseState + kMouseShowCount, 5);
  guest_w32(kMouseSlotNotice, kNotice);
  init();
  EXPECT_EQ(field(kMouseXMin), 0);
  EXPECT_EQ(field(kMouseYMin), 0);
  EXPECT_EQ(field(kMouseXMax), 640);
  EXPECT_EQ(field(kMouseYMax), 480);
  EXPECT_EQ(field(kMouseShowCount), 0);
  EXPECT_EQ(guest_r32(kMousePresent), 1u);
  EXPECT_EQ(guest_r32(kMouseSlotHide), kMouseHide);
  EXPECT_EQ(guest_r32(kMouseSlotHide2), kMouseHide);
  EXPECT_EQ(guest_r32(kMouseSlotShow), kMouseShow);
  EXPECT_EQ(guest_r32(kMouseSlotPoll), kMousePollPosition);
  EXPECT_EQ(guest_r32(kMouseSlotNotice), kNotice);  // not this layer's
}

TEST_F(MouseTest, PositionsAreBoundedByTheAreaAndThePointerMovedBack) {
  init();
  struct Row {
    int32_t x, y;
    int32_t want_x, want_y;
    bool moved;
  };
  // Both ends of the area are inclusive: 640,480 stays as it is with no pointer move, while x 700
  // becomes 640 and the pointer is moved back to 640,10.
  const Row rows[] = {
      {100, 200, 100, 200, false}, {-5, 10, 0, 10, true},     {700, 10, 640, 10, true},
      {10, 999, 10, 480, true},    {640, 480, 640, 480, false}, {-1, -1, 0, 0, true},
  };
  for (const Row& r : rows) {
    // Emptied for each row so that the call count, calls[0] and the order belong to this row
    // alone.
    cursor->calls.clear();
    order.clear();
    set_state(r.x, r.y, 3, 0);
    EXPECT_EQ(field(kMouseX), r.want_x) << r.x;
    EXPECT_EQ(field(kMouseY), r.want_y) << r.y;
    EXPECT_EQ(field(kMouseButtons), 3);
    ASSERT_EQ(cursor->calls.size(), r.moved ? 1u : 0u) << r.x << "," << r.y;
    if (r.moved) {
      EXPECT_EQ(cursor->calls[0].stack[0], kDisplayObject);
      EXPECT_EQ(static_cast<int32_t>(cursor->calls[0].stack[1]), r.want_x);
      EXPECT_EQ(static_cast<int32_t>(cursor->calls[0].stack[2]), r.want_y);
      // The pointer is moved while the mutex is still held, and the unlock comes last.
      EXPECT_EQ(order, (std::vector<std::string>{"lock", "cursor", "unlock"}));
    }
  }
  EXPECT_EQ(lock->calls.back().stack[0], 0x77u);
}

TEST_F(MouseTest, ChangingTheAreaReclampsAtOnceAndAnInvertedAreaYieldsItsMaximum) {
  init();
  set_state(300, 300, 1, 0);
  // The third and fourth arguments are the maxima of x and y, so 300,300 becomes 256,64 without a
  // new position being reported.
  call_routine(kMouseSetArea, {0, 0, 256, 64});
  EXPECT_EQ(field(kMouseX), 256);
  EXPECT_EQ(field(kMouseY), 64);
  EXPECT_EQ(field(kMouseButtons), 1);
  // The maximum has the last word: x is 256 and is cut to 50, and the minimum of 100 does not
  // raise it again.
  call_routine(kMouseSetXRange, {100, 50});  // minimum above maximum
  EXPECT_EQ(field(kMouseX), 50);
  // This time the minimum acts: y was 64 and is raised to 70.
  call_routine(kMouseSetYRange, {70, 80});
  EXPECT_EQ(field(kMouseY), 70);
  EXPECT_EQ(field(kMouseXMin), 100);
  EXPECT_EQ(field(kMouseYMax), 80);
}

TEST_F(MouseTest, NothingChangesBeforeInitOrWithoutTheMutex) {
  set_state(10, 20, 1, 1);
  EXPECT_EQ(field(kMouseX), 0);
  EXPECT_EQ(field(kMouseButtons), 0);
  init();
  guest_w32(kInputMutex, 0);
  set_state(10, 20, 1, 1);
  EXPECT_EQ(field(kMouseX), 0);
  // The list has been filling since SetUp, so this also shows that neither the first set_state nor
  // init() took the lock.
  EXPECT_TRUE(lock->calls.empty());
}

TEST_F(MouseTest, TheChangeNoticeRunsOnlyWhenAskedAndInstalled) {
  init();
  FakeRoutine& notice = fake_routine(kNotice);
  set_state(1, 1, 2, 1);  // slot 4 empty
  guest_w32(kMouseSlotNotice, kNotice);
  // The opposite half of the condition: the routine is now installed, but the last argument does
  // not ask for the notice.
  set_state(1, 1, 2, 0);
  EXPECT_TRUE(notice.calls.empty());
  set_state(1, 1, 4, 1);
  ASSERT_EQ(notice.calls.size(), 1u);
  // The notice gets the new buttons twice, on the stack and in ebx, and both have to stay in step.
  EXPECT_EQ(notice.calls[0].stack[0], 4u);
  EXPECT_EQ(notice.calls[0].regs.ebx, 4u);
}

TEST_F(MouseTest, ReadersCopyTheStateAndSkipNullPointers) {
  init();
  set_state(12, 34, 5, 0);
  // Polling returns the buttons and also copies x, y and the buttons to the cursor globals.
  EXPECT_EQ(call_routine(kMousePollPosition, {}), 5u);
  EXPECT_EQ(guest_r32(kCursorX), 12u);
  EXPECT_EQ(guest_r32(kCursorY), 34u);
  EXPECT_EQ(guest_r32(kCursorButtons), 5u);
  constexpr uint32_t kOut = 0x3000000;
  // The second pointer, the one for x, is passed as null. The marker lies between the two outputs
  // that are written, so a stray store of x there would show.
  guest_w32(kOut + 4, 0xAAAA);
  call_routine(kMouseGetState, {kOut, 0, kOut + 8});
  EXPECT_EQ(guest_r32(kOut), 5u);
  EXPECT_EQ(guest_r32(kOut + 4), 0xAAAAu);
  EXPECT_EQ(guest_r32(kOut + 8), 34u);
}

TEST_F(MouseTest, HideTwiceShowOnceLeavesThePointerHidden) {
  init();
  call_routine(kMouseHide, {});
  call_routine(kMouseHide, {});
  call_routine(kMouseShow, {});
  // The count goes 0, -1, -2, -1: hides add up, and one show undoes only one of them.
  EXPECT_EQ(field(kMouseShowCount), -1);
}

TEST_F(MouseTest, MoveCursorPlacesThePointerAroundTheDrawingContext) {
  init();
  set_state(5, 6, 0, 0);
  FakeRoutine& save = contract_fake(kGfxSaveContextContract, gfx_save_context_answer);
  FakeRoutine& end = contract_fake(kGfxEndContract, gfx_end_answer);
  FakeRoutine& restore = contract_fake(kGfxRestoreContextContract, [](GuestCpuState& c) { gfx_restore_context_answer(c, 1); });
  // Replaces the answer given just above with one that logs the step and then still does the
  // drawing library's part.
  contract_answer(save, kGfxSaveContextContract, [this](GuestCpuState& c) { order.push_back("save"); gfx_save_context_answer(c); });
  contract_answer(end, kGfxEndContract, [this](GuestCpuState& c) { order.push_back("end"); gfx_end_answer(c); });
  contract_answer(restore, kGfxRestoreContextContract, [this](GuestCpuState& c) {
    order.push_back("restore");
    gfx_restore_context_answer(c, 1);  // the saved context's bitmap locks
  });
  // Drops the lock and unlock entries that set_state left, so the list below holds only the move's
  // own steps. No lock appears among them.
  order.clear();
  call_routine(kMouseMoveCursor, {200, 100});
  EXPECT_EQ(order, (std::vector<std::string>{"save", "end", "cursor", "restore"}));
  // Restore must be given the same context buffer that save was given.
  EXPECT_EQ(save.calls[0].stack[0], restore.calls[0].stack[0]);
  EXPECT_EQ(cursor->calls[0].stack[1], 200u);
  EXPECT_EQ(cursor->calls[0].stack[2], 100u);
  EXPECT_EQ(field(kMouseX), 5);  // the state follows when the window reports the move
}

}  // namespace
