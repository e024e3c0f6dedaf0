// The menu screen's drawing against a reference painter written from the menu's drawing rules:
// the layers of the full redraw, the car markers by race type, the highlight and presentation,
// the blink of the chat indicator, the highlight update and its redraw a pass later.
#include "tests/game/screens/pause_menu/pause_menu_fixture.h"

namespace pause_menu_test {
namespace {

constexpr uint32_t kTrack = 3;  // origin index 9 with segment 0

// What the reference painter knows of the menu's state.
struct Scene {
  int32_t race_type = 0;
  int32_t viewed = 0;
  int32_t eighth = 0;
  bool linked = false;
  bool chat_indicator = false;
  uint32_t item = 0;
  uint32_t bitmap = kRaceBitmap;
};

// Car c stands on outline point c, map position (c + 1, c + 1).
Draw marker(uint32_t shape, int32_t c) {
  return {"keyed", shape, origin_x(3 * kTrack) + c + 1, origin_y(3 * kTrack) + c + 1};
}

// One full redraw as the drawing rules give it.
std::vector<Draw> reference_frame(const Scene& s) {
  std::vector<Draw> out;
  out.push_back({"begin", s.bitmap});
  out.push_back({"placed", kPauseBackgroundShape});
  out.push_back({"placed", kPauseMapShape});
  out.push_back({"placed", s.linked ? kPauseLinkedPanelShape : kPauseSoloPanelShape});
  if (s.chat_indicator) out.push_back({"placed", kPauseChatShape});
  const auto name = [](int32_t c) { return kMarkerNames + 8 * static_cast<uint32_t>(c); };
  if (s.race_type == 2 || s.race_type == 3) {
    for (int32_t c = 0; c < 8; ++c) out.push_back(marker(name(c), c));
    out.push_back(marker(kPauseViewedCarShape, s.viewed));
    out.push_back(marker(kPauseEighthCarShape, s.eighth));
  } else if (s.race_type == 1) {
    out.push_back(marker(name(1 - s.viewed), 1 - s.viewed));
    out.push_back(marker(name(s.viewed), s.viewed));
    out.push_back(marker(kPauseViewedCarShape, s.viewed));
  } else {
    out.push_back(marker(name(s.viewed), s.viewed));
    out.push_back(marker(kPauseViewedCarShape, s.viewed));
  }
  if (s.item < 6) out.push_back({"placed", kPauseHighlightShapes[s.item]});
  out.push_back({"back"});
  out.push_back({"placed", s.bitmap + 0x100});
  out.push_back({"present"});
  return out;
}

class PauseMenuRedrawTest : public PauseMenuTest {
 protected:
  void SetUp() override {
    PauseMenuTest::SetUp();
    guest_w16(kEsRaceSettings + kRsTrack, kTrack);
    guest_w16(kPauseOutlineCountB, 8);
    for (uint32_t c = 0; c < 8; ++c) {
      guest_w16(0x4C1250 + 4 * c, static_cast<uint16_t>(6 * (c + 1)));
      guest_w16(0x4C1250 + 4 * c + 2, static_cast<uint16_t>(-6 * static_cast<int32_t>(c + 1)));
      guest_w32(car(c) + car::kNode, 4 * c);
    }
  }
  // The draws of the full redraw that starts at draw `from`: up to its presentation.
  std::vector<Draw> frame_from(size_t from) const {
    std::vector<Draw> out;
    for (size_t i = from; i < draws.size(); ++i) {
      out.push_back(draws[i]);
      if (draws[i].what == "present") break;
    }
    return out;
  }
  // Indices of the draws that begin a full redraw (the target begun before the background).
  std::vector<size_t> full_redraws() const {
    std::vector<size_t> out;
    for (size_t i = 0; i + 1 < draws.size(); ++i)
      if (draws[i].what == "begin" && draws[i + 1].shape == kPauseBackgroundShape) out.push_back(i);
    return out;
  }
};

TEST_F(PauseMenuRedrawTest, TheFirstFrameMatchesTheReferenceForEveryRaceType) {
  struct Row {
    int32_t type, viewed, eighth;
  };
  const Row rows[] = {{0, 3, 0}, {1, 0, 0}, {1, 1, 0}, {2, 2, 5}, {3, 7, 0}, {4, 1, 0}, {-1, 2, 0}, {-7, 5, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "race type " << row.type << " viewed car " << row.viewed);
    guest_w32(kRaceType, static_cast<uint32_t>(row.type));
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(row.viewed));
    guest_w32(rstate(kRsPositionOrder) + 4 * 7, static_cast<uint32_t>(row.eighth));
    enter_at(3);
    run();
    Scene scene;
    scene.race_type = row.type;
    scene.viewed = row.viewed;
    scene.eighth = row.eighth;
    const std::vector<size_t> frames = full_redraws();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frame_from(frames[0]), reference_frame(scene));
    for (const auto& [archive, name] : finds)
      EXPECT_EQ(archive, name == kPauseMapShape ? kMapArt : kMenuArt) << std::hex << name;
    restart();
  }
}

TEST_F(PauseMenuRedrawTest, A320x200RaceDrawsIntoTheMenusOwnBitmap) {
  guest_w32(kRaceHighResolution, 0);
  enter_at(3);
  run();
  Scene scene;
  scene.bitmap = kNewBitmap;
  EXPECT_EQ(frame_from(full_redraws().at(0)), reference_frame(scene));
}

// The pointer moves from item 0 to item 2: the highlight update repaints both images in that
// pass, with the move sound, and the next pass presents a full redraw with item 2 highlighted.
TEST_F(PauseMenuRedrawTest, AHighlightChangeIsPresentedAPassLater) {
  pointer_y[10] = 216;
  keys[20] = kMenuKeyEsc;
  keys[22] = 0;
  run();
  std::vector<Draw> at_10;
  for (const Draw& d : draws)
    if (d.tick == 10) at_10.push_back(d);
  EXPECT_EQ(at_10, (std::vector<Draw>{{"begin", kRaceBitmap},
                                       {"placed", kPausePlainShapes[0]},
                                       {"placed", kPauseHighlightShapes[2]}}));
  EXPECT_EQ(sounds, (std::vector<uint32_t>{kPauseSoundMove}));
  const std::vector<size_t> frames = full_redraws();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(draws[frames[1]].tick, 11u);
  Scene scene;
  scene.item = 2;
  EXPECT_EQ(frame_from(frames[1]), reference_frame(scene));
  EXPECT_EQ(count("fade in"), 1u) << "only the first frame fades in";
}

// Over no item: the previous item is repainted plain, no sound, no highlight.
TEST_F(PauseMenuRedrawTest, LeavingEveryItemRepaintsThePreviousPlain) {
  pointer_y[10] = 145;
  keys[20] = kMenuKeyEsc;
  keys[22] = 0;
  run();
  std::vector<Draw> at_10;
  for (const Draw& d : draws)
    if (d.tick == 10) at_10.push_back(d);
  EXPECT_EQ(at_10, (std::vector<Draw>{{"begin", kRaceBitmap}, {"placed", kPausePlainShapes[0]}}));
  EXPECT_TRUE(sounds.empty());
  Scene scene;
  scene.item = 6;
  EXPECT_EQ(frame_from(full_redraws().at(1)), reference_frame(scene));
}

// A jump-table entry that is none of the routine's cases is followed through the dispatcher,
// which stops the program when no routine starts there.
TEST_F(PauseMenuRedrawTest, AnUnknownJumpTableEntryIsFollowedThroughTheDispatcher) {
  guest_w32(kPausePlainTable, 0x4A3000);
  pointer_y[10] = 216;
  const std::string message = fatal_message_of([&] { run(); });
  EXPECT_NE(message.find("004a3000"), std::string::npos) << message;
}

// In a linked race with a player in the chat screen: the blink timer steps at counter 31 and
// redraws; the indicator shows in every other step's redraw.
TEST_F(PauseMenuRedrawTest, TheChatIndicatorBlinksEvery31Ticks) {
  guest_w16(kLinkModeWord, 1);
  guest_w16(kLinkInChat + 2 * 3, 1);
  contract_fake(kLinkSyncRaceSettingsContract);  // the settings exchange of linked play is not under test
  enter_at(70);
  run();
  std::vector<uint32_t> redraw_ticks, indicator_ticks;
  for (size_t i : full_redraws()) redraw_ticks.push_back(draws[i].tick);
  for (const Draw& d : draws)
    if (d.what == "placed" && d.shape == kPauseChatShape) indicator_ticks.push_back(d.tick);
  EXPECT_EQ(redraw_ticks, (std::vector<uint32_t>{0, 31, 62}));
  EXPECT_EQ(indicator_ticks, (std::vector<uint32_t>{31}));
  Scene scene;
  scene.linked = true;
  scene.chat_indicator = true;
  EXPECT_EQ(frame_from(full_redraws().at(1)), reference_frame(scene));
  EXPECT_EQ(barriers, (std::vector<uint32_t>{kPauseBarrierEnd})) << "the second barrier of a linked game";
}

// Without a linked game item 4 never stays highlighted: it becomes item 5 at the loop end. Here
// the linked game ends inside the loop end's music pump, after item 4 was highlighted.
TEST_F(PauseMenuRedrawTest, ChatHighlightedWithoutALinkedGameBecomesLeave) {
  guest_w16(kLinkModeWord, 1);
  contract_fake(kLinkSyncRaceSettingsContract);
  pointer_y[5] = 311;  // item 4
  on_tick = [](uint32_t t) {
    if (t == 10) guest_w16(kLinkModeWord, 0);
  };
  keys[30] = kMenuKeyEsc;
  keys[32] = 0;
  run();
  EXPECT_EQ(moves.back(), kItemY[5]);
  Scene scene;
  scene.item = 5;
  const std::vector<size_t> frames = full_redraws();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(draws[frames.back()].tick, 10u);
  EXPECT_EQ(frame_from(frames.back()), reference_frame(scene));
}

}  // namespace
}  // namespace pause_menu_test
