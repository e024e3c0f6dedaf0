// Control Central in linked play: the player bar (names from the peers bounded, at most eight
// cells), the corrections after the hover, the intro, the rules of the master, the host and the
// guests, the peers' refresh requests and leaving. The link routines of the pass stand in through
// their contracts; the chat test is the link code's own.
#include "tests/game/screens/control/control_central_fixture.h"

namespace {

// Puts Control Central into linked play with the link routines replaced by contract fakes. A test
// calls link() for the player count and this machine's role, schedules mouse, keys and memory
// writes by tick, then calls run() and checks what the fixture recorded. Values that change during
// the pass are sampled by at_tick callbacks, since after run() only the final state is left.
class CcLinkedTest : public ControlCentralTest {
 protected:
  void SetUp() override {
    ControlCentralTest::SetUp();
    sync = &contract_fake(kLinkSyncRaceSettingsContract);
    // Answers 0, no start from the host, so a guest machine stays in Control Central until a test
    // replaces this body.
    guest_begin = &contract_fake(kLinkBeginRaceGuestContract, [](GuestCpuState& c) { c.eax = 0; });
    host_begin = &contract_fake(kLinkBeginRaceHostContract, [this](GuestCpuState&) { log.push_back("begin_host"); });
    set(kRsRaceType, 2);
    set(kRsTrack, 1);
    set(kRsCarChoice, 3);
    // Each player's car number equals the player number, so a test that reads car 2 knows it came
    // from player 2.
    for (uint32_t p = 0; p < 8; ++p) set(kRsLinkedCars + 2 * p, static_cast<int32_t>(p));
    for (uint32_t p = 0; p < 8; ++p) name(p, "P" + std::to_string(p));
  }
  // Writes straight into the player list with no limit on the length. A text longer than one entry
  // runs on into the next player's, and a terminator is added only when the text is shorter than
  // the entry. Names that overlap must therefore be written in ascending player order.
  static void name(uint32_t player, const std::string& text) {
    const uint32_t at = kLinkPlayerList + kPlRacerNames + kPlayerNameBytes * player;
    for (size_t i = 0; i < text.size(); ++i) guest_w8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
    if (text.size() < kPlayerNameBytes) guest_w8(at + static_cast<uint32_t>(text.size()), 0);
  }
  // The texts of one drawing of the bar (the first one, the intro's first step).
  std::vector<Text> first_bar(size_t players) const {
    // The caller must first assert that at least this many texts were recorded; the range is not
    // checked here.
    return std::vector<Text>(texts.begin(), texts.begin() + static_cast<long>(players));
  }
  // Set again by each SetUp, so a body given to one of these must be assigned after any SetUp a
  // test calls itself.
  FakeRoutine *sync = nullptr, *guest_begin = nullptr, *host_begin = nullptr;
};

TEST_F(CcLinkedTest, TheBarShowsAtMostEightPlayersAndBoundsTheirNames) {
  link(12, true, true);  // a count no bar holds, from a peer
  // Player 0's name fills its nine bytes and runs on into player 1's: eight characters are shown.
  name(0, "ABCDEFGHIJKLM");
  name(1, "\x01\x01\x01\x01Bob");
  leave_at(200);
  run();
  ASSERT_GE(texts.size(), 8u);
  const std::vector<Text> bar = first_bar(8);
  EXPECT_EQ(bar[0].text, "ABCDEFGH");
  // Text is centred in a cell 160 pixels wide: the middle is 80, and eight letters of 10 pixels
  // take 40 off it.
  EXPECT_EQ(bar[0].x, 80 - 40);
  EXPECT_EQ(bar[0].y, 1);
  for (uint32_t i = 2; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bar[i].text, "P" + std::to_string(i));
    // Four cells to a row. Player 6 is in column 2 of the second row: x = 160 * 2 + 80 - 10 = 390
    // and y = 29 + 1 = 30.
    EXPECT_EQ(bar[i].x, static_cast<int32_t>(160 * (i % 4) + 80 - 10));
    EXPECT_EQ(bar[i].y, static_cast<int32_t>(29 * (i / 4) + 1));
    EXPECT_EQ(bar[i].colour, kTextSelectBeige) << "the free-opponent flag is set at entry";
  }
  // Eight cells drawn per bar, two frames each, in the player's colour; no ninth.
  for (const Frame& f : frames) EXPECT_LT(f.colour, 0x48u);
  // Eight cells of two frames make 16 per bar, so a remainder would mean a ninth cell or a bar
  // drawn in part.
  EXPECT_EQ(frames.size() % 16, 0u);
  EXPECT_EQ(frames[0].x0, 4);
  EXPECT_EQ(frames[0].x1, 154);
  EXPECT_EQ(frames[0].y1 - frames[0].y0, 26);
  // The cell's second frame starts one pixel inside its first.
  EXPECT_EQ(frames[1].x0, 5);
  EXPECT_EQ(frames[14].y0, 30);  // player 7: second row
  EXPECT_EQ(count("bmp_create 640x56"), 1u);
  EXPECT_EQ(count("load cclink.shp"), 1u);
}

TEST_F(CcLinkedTest, AWideNameIsShownWithSmallLetters) {
  link(2, true, true);
  char_width = 20;  // eight letters: 160 pixels
  name(0, "ABCDEFGH");
  name(1, "Abc");
  leave_at(200);
  run();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "abcdefgh");
  EXPECT_EQ(texts[1].text, "Abc");
}

TEST_F(CcLinkedTest, TheIntroRunsEightStepsWithItsShapesAndSound73) {
  link(2, true, true);
  leave_at(400);
  run();
  EXPECT_EQ(sounds.front(), kCcSoundIntro);
  std::vector<std::string> intro;
  // Keeps the shapes whose name starts with "in", in drawing order. Eight steps show seven shapes,
  // so the step count is checked through the sync calls instead.
  for (const Shape& s : shapes)
    if (s.name.rfind("in", 0) == 0) intro.push_back(s.name);
  EXPECT_EQ(intro, (std::vector<std::string>{"in1", "in2", "in3", "in4", "in5", "in6", "in7"}));
  EXPECT_GE(sync->calls.size(), 8u) << "the settings are kept in step at every intro step";
}

TEST_F(CcLinkedTest, CorrectionsAfterTheHover) {
  // The current player and the free-opponent flag are written at tick 300, and the "after" values
  // are what tick 310 must find. In the second case player 6 does not exist among three players,
  // so the last one, 2, is expected.
  struct Case {
    const char* name;
    int32_t players;
    int16_t race_type, current;
    bool free_before;
    int16_t race_type_after, current_after;
    bool free_after;
  };
  const Case cases[] = {
      {"three players give up race type 1", 3, 1, 0, true, 2, 0, true},
      {"a current player from a larger game is the last one", 3, 2, 6, false, 2, 2, false},
      {"more than seven players: no free opponent", 8, 2, 0, true, 2, 0, false},
      {"two players keep race type 1", 2, 1, 1, false, 1, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The framework sets the fixture up once per test, so each case rebuilds it to start without
    // the previous case's memory, schedule and records.
    TearDown();
    SetUp();
    // The exchange changes nothing here, so it cannot account for a corrected value.
    sync->body = contract_body(kLinkSyncRaceSettingsContract, [](GuestCpuState&) {});
    link(k.players, true, true);
    set(kRsRaceType, k.race_type);
    // Written well after entry, because entry sets the free-opponent flag and would overwrite a
    // value laid earlier.
    at_tick[300] = [&k] {
      guest_w16(kLinkedOpponentPlayer, static_cast<uint16_t>(k.current));
      guest_w16(kLinkedOpponentIsOwn, k.free_before ? 1 : 0);
    };
    // The fixture's general sample fields are reused: track_seen holds the current player and
    // shown the free-opponent flag.
    at_tick[310] = [this] {
      seen = guest_rs16(rs(kRsRaceType));
      track_seen = guest_rs16(kLinkedOpponentPlayer);
      shown = guest_rs16(kLinkedOpponentIsOwn);
    };
    leave_at(320);
    run();
    EXPECT_EQ(seen, k.race_type_after);
    EXPECT_EQ(track_seen, k.current_after);
    EXPECT_EQ(shown != 0, k.free_after);
  }
}

TEST_F(CcLinkedTest, TheIdleDeadlineNeverEndsItAndTheLinkAbortFlagDoes) {
  link(2, true, true);
  // Tick 13000 lies beyond the 12000 idle ticks that end an unlinked visit. The value 5 differs
  // from the 1 expected afterwards, which shows that leaving writes the flag itself.
  at_tick[13000] = [] { guest_w16(kLinkAbort, 5); };
  EXPECT_EQ(run(), kControlResultLeft);
  EXPECT_GE(now(), 13000u);
  EXPECT_LE(now(), 13002u);
  EXPECT_EQ(guest_r16(kLinkAbort), 1u);
  EXPECT_EQ(sounds.back(), kCcSoundAccept);
}

TEST_F(CcLinkedTest, EscSetsTheLinkAbortFlag) {
  link(2, true, true);
  leave_at(300);
  EXPECT_EQ(run(), kControlResultLeft);
  EXPECT_EQ(guest_r16(kLinkAbort), 1u);
}

TEST_F(CcLinkedTest, OnAGuestMachineTheHostsStartRunsTheRace) {
  link(2, false, false);
  // The start is reported from tick 300 on, so the race begins from the running screen and not at
  // entry.
  guest_begin->body = contract_body(kLinkBeginRaceGuestContract, [](GuestCpuState& c) {
    c.eax = guest_r32(kTickCounter) >= 300 ? 1 : 0;
  });
  race_event->body = contract_body(kGameRunRaceEventContract, [this](GuestCpuState&) {
    log.push_back("race_event");
    guest_w16(kLinkAbort, 1);  // the linked game ended during the event
  });
  EXPECT_EQ(run(), kControlResultLeft);
  EXPECT_EQ(count("race_event"), 1u);
  EXPECT_EQ(count("begin_host"), 1u) << "called on every machine; it acts on the master only";
  EXPECT_EQ(count("sounds_free"), 1u) << "the race event's; Control Central returned at once after it";
  EXPECT_EQ(guest_r16(kEventWord), 1u);
}

TEST_F(CcLinkedTest, TheVariantCodesNeedTheHostWord) {
  for (const bool host : {false, true}) {
    SCOPED_TRACE(host);
    TearDown();
    SetUp();
    // Both role flags follow the loop value, so the same typed code is tried without and with the
    // host's role.
    link(2, host, host);
    const uint32_t t = type(300, "MIRRORQ");
    leave_at(t + 2);
    run();
    EXPECT_EQ(guest_r32(kMirroredUnlock), host ? 1u : 0u);
  }
}

TEST_F(CcLinkedTest, OnTheMasterAcceptingOverPlayerOnesCellAsksToRemoveIt) {
  link(2, true, true);
  set(kRsRaceType, 1);  // the cells do not take the current player in race type 1
  guest_string_write(kMsgDropPlayerFirst, "Remove?");
  // Cells are 160 pixels wide, so x 240 falls in cell 1 (160 to 319) of the first row. The mouse
  // rests there ten ticks before Enter.
  mouse_at = {{300, {240, 10}}};
  press(310, kMenuKeyEnter);
  leave_at(330);
  run();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], kMsgDropPlayerFirst);
  EXPECT_EQ(count("drop"), 1u) << "the answer was yes";
}

TEST_F(CcLinkedTest, ACellUnderTheMouseMakesItsPlayerTheOpponent) {
  link(3, true, true);
  set(kRsRaceType, 2);
  // 400 / 160 gives column 2, and y 10 is in the first row.
  mouse_at = {{300, {400, 10}}};  // player 2's cell
  at_tick[310] = [this] {
    seen = guest_rs16(rs(kRsOpponentCar));
    track_seen = guest_rs16(kLinkedOpponentPlayer);
  };
  leave_at(320);
  run();
  EXPECT_EQ(track_seen, 2);
  EXPECT_EQ(seen, 2) << "player 2's car";
  EXPECT_EQ(guest_r16(kLinkedOpponentIsOwn), 0u);
}

TEST_F(CcLinkedTest, ARefreshOnAGuestWithoutTheHostWordEndsTheFreeOpponentOfRaceType1) {
  link(2, false, false);
  set(kRsRaceType, 1);
  at_tick[300] = [] {
    guest_w16(kLinkSettingsRefresh, 1);
    guest_w16(kLinkedOpponentIsOwn, 1);
  };
  // Sampled while the refresh request is still standing, two ticks before it is withdrawn.
  at_tick[306] = [this] { shown = guest_rs16(kLinkedOpponentIsOwn); };
  // Stands in for the exchange, which would clear the request in a real linked game.
  at_tick[308] = [] { guest_w16(kLinkSettingsRefresh, 0); };
  leave_at(320);
  run();
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 0u) << "in linked play only the exchange clears it";
}

TEST_F(CcLinkedTest, TheChatIndicatorBlinksWhileAPlayerIsInTheChat) {
  link(2, true, true);
  // The second 16-bit word of the chat flags.
  guest_w16(kLinkInChat + 2, 1);
  leave_at(600);
  run();
  EXPECT_GT(drawn_count("ccmain.shp:chat"), 1u) << "drawn in the recompositions of blink phase 1";
}

}  // namespace

namespace {
TEST_F(CcLinkedTest, TheOpponentKindSwitchTakesTheCurrentPlayersCar) {
  link(3, true, true);
  set(kRsRaceType, 2);
  set(kRsLinkedCars + 0, 6);
  // Enter at 310 switches the free opponent off, tick 320 samples the result, and Space at 330
  // switches it back, so the flag read after the run is 1 again. Car 6 differs from player 0's
  // usual car 0, so the sample proves that the car was taken from the linked list.
  mouse_at = {{300, {430, 232}}};  // item 9
  press(310, kMenuKeyEnter);
  at_tick[320] = [this] {
    shown = guest_rs16(kLinkedOpponentIsOwn);
    seen = guest_rs16(rs(kRsOpponentCar));
  };
  press(330, kMenuKeySpace);  // and back to a free opponent
  leave_at(350);
  run();
  EXPECT_EQ(shown, 0) << "the free-opponent flag set at entry, switched off";
  EXPECT_EQ(seen, 6) << "player 0's car";
  EXPECT_EQ(guest_r16(kLinkedOpponentIsOwn), 1u);
  bool kind_drawn = false;
  // Either of the switch's two shapes is enough.
  for (const std::string& d : draws) kind_drawn |= d == "ccmain.shp:kfre" || d == "ccmain.shp:knet";
  EXPECT_TRUE(kind_drawn) << "the switch's highlight";
}
}  // namespace
