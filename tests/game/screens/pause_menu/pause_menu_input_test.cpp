// The in-race menu's input loop: key arming and repeat, Esc from the race, clicks, the item ring.
#include "tests/game/screens/pause_menu/pause_menu_fixture.h"

namespace pause_menu_test {
namespace {

class PauseMenuInputTest : public PauseMenuTest {
 protected:
  // The ticks at which the pointer was put on an item after the opening, and the items.
  std::vector<std::pair<uint32_t, uint32_t>> pointer_moves() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    size_t move = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i] != "pointer to") continue;
      const int32_t y = moves[move++];
      for (uint32_t k = 0; k < 6; ++k)
        if (y == kItemY[k]) out.push_back({ticks[i], k});
    }
    if (!out.empty()) out.erase(out.begin());  // the opening's
    return out;
  }
};

TEST_F(PauseMenuInputTest, AHeldArrowActsAtOnceThenEvery26Ticks) {
  keys[5] = kMenuKeyDown;
  keys[70] = 0;
  keys[80] = kMenuKeyEsc;
  keys[82] = 0;
  run();
  EXPECT_EQ(pointer_moves(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 1}, {31, 2}, {57, 3}}));
  EXPECT_EQ(sounds, (std::vector<uint32_t>{kPauseSoundMove, kPauseSoundMove, kPauseSoundMove}));
  EXPECT_GE(first_tick("clear screens"), 82);
}

TEST_F(PauseMenuInputTest, EscHeldFromTheRaceNeedsARelease) {
  keys[0] = kMenuKeyEsc;  // held when the menu opens
  keys[10] = 0;
  keys[20] = kMenuKeyEsc;
  keys[24] = 0;
  run();
  EXPECT_EQ(first_tick("clear screens"), 24) << "the menu waits for Esc to come up, then closes";
  EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
  EXPECT_EQ(count("race music"), 0u) << "music setting 0";
}

// The ring that Up and Down walk, without a linked game: item 4 is left out.
TEST_F(PauseMenuInputTest, UpAndDownWalkTheRingWithoutChat) {
  struct Row {
    uint32_t key;
    std::vector<uint32_t> items;
  };
  const Row rows[] = {{kMenuKeyDown, {1, 2, 3, 5, 0}}, {kMenuKeyUp, {5, 3, 2, 1, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    for (uint32_t i = 0; i < 5; ++i) {
      keys[10 + 4 * i] = row.key;
      keys[12 + 4 * i] = 0;
    }
    keys[40] = kMenuKeyEsc;
    keys[42] = 0;
    run();
    std::vector<uint32_t> items;
    for (const auto& m : pointer_moves()) items.push_back(m.second);
    EXPECT_EQ(items, row.items);
    restart();
  }
}

TEST_F(PauseMenuInputTest, AClickWhileDisarmedChoosesNothing) {
  keys[3] = kMenuKeyDown;  // disarms the keys
  keys[4] = 0;
  buttons[4] = 1;
  buttons[5] = 0;
  keys[40] = kMenuKeyEsc;
  keys[42] = 0;
  run();
  EXPECT_EQ(count("click"), 1u) << "the pressed cursor is shown";
  EXPECT_EQ(sounds, (std::vector<uint32_t>{kPauseSoundMove})) << "no choice sound";
}

TEST_F(PauseMenuInputTest, ALeftClickOverNoItemChoosesNothing) {
  pointer_y[2] = 145;  // between items 0 and 1
  buttons[5] = 1;
  buttons[6] = 0;
  keys[40] = kMenuKeyEsc;
  keys[42] = 0;
  run();
  EXPECT_EQ(count("click"), 1u);
  EXPECT_EQ(sounds, (std::vector<uint32_t>{kPauseSoundChoose}));
  EXPECT_GE(first_tick("clear screens"), 42) << "no handler ran";
}

TEST_F(PauseMenuInputTest, BothButtonsChooseNothing) {
  buttons[5] = 3;
  buttons[6] = 0;
  keys[40] = kMenuKeyEsc;
  keys[42] = 0;
  run();
  EXPECT_EQ(count("click"), 0u);
}

TEST_F(PauseMenuInputTest, ALeftClickOnContinueResumes) {
  buttons[5] = 1;
  buttons[6] = 0;
  run();
  EXPECT_EQ(first_tick("clear screens"), 5) << "closed in the pass of the click";
  EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
}

}  // namespace
}  // namespace pause_menu_test
