// The find, host and join page with its callees recorded: keys scripted by tick (each pass and
// each wait pumps the music, which moves the tick counter on), the hit test, the tick routines, the
// player panel and the lower-casing real; the link layer's search, host and join recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_session.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/routine_components.h"
#include "game/link/session/link_calls.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

// Guest addresses laid far enough apart that the bitmaps, lists and names written below do not
// overlap. Each is plain guest memory that SetUp and the helpers fill by hand.
constexpr uint32_t kGamesTestArchive = 0x3000000;
constexpr uint32_t kGamesTestBitmap = 0x3100000;
constexpr uint32_t kGamesTestFound = kLinkFoundGames;  // FoundGames: count, entries (the session's list)
constexpr uint32_t kGamesTestEntries = 0x3200100;   // 20 GameEntry records
constexpr uint32_t kGamesTestPlayers = 0x3300000;   // PlayerList: count, entries
constexpr uint32_t kGamesTestNewBitmaps = 0x3400000;
constexpr uint32_t kGamesTestFrameNames = 0x3500000;  // the seven frame names
// With a fixed width per character, the width of a name is its length times 10, so a test can
// choose on which side of a width limit a name falls.
constexpr uint32_t kGamesTestCharWidth = 10;

// Runs the page's own routine against fakes. Scripts keyed by tick feed it keys and buttons, the
// music pump fake moves the tick on, and the drawing, sound and pointer fakes append what they
// receive to vectors that the tests compare after run() returns.
class LinkGamesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(link_screens_routines, link_screens_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(flow_routines, flow_routine_count);  // game_lowercase_string
    // The hot spot tables are twelve x words followed, 24 bytes on, by twelve y words. Item i gets
    // y 100 + 10 * i, so a y alone identifies the item; the pointer fake below relies on that.
    for (uint32_t i = 0; i < 12; ++i) {
      guest_w16(kGamesPointerX + 2 * i, 600);  // away from every hot spot
      guest_w16(kGamesPointerX + 24 + 2 * i, static_cast<uint16_t>(100 + 10 * i));
    }
    guest_w32(kMenuScreenBitmap, kGamesTestBitmap);
    guest_w32(kGamesTestBitmap + 44, kGamesTestBitmap + 0x100);
    guest_w32(kLinkScreenShapes, kGamesTestArchive);
    // Frame k's name lies 8 * k bytes past the base. The keyed drawing fake divides by 8 to get k
    // back, so the spacing here and the division there must change together.
    for (uint32_t k = 1; k <= 7; ++k) guest_w32(kLinkScreenShapes + 4 * k, kGamesTestFrameNames + 8 * k);
    for (uint32_t a : {kFePointerWake, kFePointerHide, kFeCursorDraw, kFeClickFeedback, kGfxBegin, kGfxBeginBack,
                       kGfxVblankSync, kGfxPresent, kSysPrePresentNop, kShapeDrawAndPlace, kShapeDraw, kBmpDestroy,
                       kMouseSetArea, kTextSelectColour})
      log_calls(a);
    // Every creation gets its own block 0x100 further on, with the pointer at offset 44 aimed
    // inside that block, so that two bitmaps alive at once do not share memory.
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const uint32_t b = kGamesTestNewBitmaps + 0x100 * made++;
      guest_w32(b + 44, b + 0x80);
      c.eax = b;
    });
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) { draws.push_back(guest_r32(c.esp + 4)); });
    listed_fake(kShapeDrawKeyedPlaced, [this](GuestCpuState& c) {
      frames.push_back((guest_r32(c.esp + 4) - kGamesTestFrameNames) / 8);
    });
    // The look-up answers with the name it was given, its second stack argument. A "shape" that
    // reaches the drawing fakes is therefore the name's address, which is what draws and frames
    // are compared with.
    listed_fake(kShapeFind, [](GuestCpuState& c) { c.eax = guest_r32(c.esp + 8); });
    listed_fake(kFontTextWidth, [](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(guest_r32(c.esp + 4), t, sizeof t);
      c.eax = kGamesTestCharWidth * static_cast<uint32_t>(std::string(t).size());
    });
    listed_fake(kTextDrawFitted, [this](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(c.eax, t, sizeof t);
      rows.push_back({t, c.ebx});
      EXPECT_EQ(c.edx, 395u);
      EXPECT_EQ(c.ecx, 230u);
    });
    listed_fake(kTextDrawDirect, [this](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(c.eax, t, sizeof t);
      panel.push_back({t, c.ebx});
    });
    // The cursor globals have to be written here because the hit test is real. The item is worked
    // back from y: 130 gives (130 - 100) / 10 = 3.
    listed_fake(kFeMouseSetPosition, [this](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
      pointed.push_back((c.edx - 100) / 10);
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    listed_fake(kFePointerPoll, [this](GuestCpuState& c) { c.eax = at(buttons); });
    listed_fake(kMenuReadKey, [this](GuestCpuState& c) { c.eax = at(keys); });
    // This is the only clock in the fixture: a loop in the page that does not pump the music would
    // see no time pass. The throw turns a page that misses its exit key into a failed test instead
    // of a hang.
    listed_fake(kFeMusicPump, [](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      if (guest_r32(kTickCounter) > 100000) throw std::runtime_error("a page that never ends");
    });
    // The three link layer fakes are kept by pointer so that a test can read their recorded calls
    // or, as the refresh test does, replace the answer. By default each one succeeds.
    find = &contract_fake(kLinkFindGamesContract, [](GuestCpuState& c) {
      EXPECT_EQ(c.eax, 100u);
      link_find_games_answer(c, true);
    });
    host = &contract_fake(kLinkHostGameContract, [](GuestCpuState& c) { link_host_game_answer(c, true); });
    join = &contract_fake(kLinkJoinGameContract, [](GuestCpuState& c) { link_join_game_answer(c, true); });
    listed_fake(kLinkListPlayers, [](GuestCpuState& c) { c.eax = kGamesTestPlayers; });
    guest_w32(kGamesTestFound + 2, kGamesTestEntries);
    guest_w32(kGamesTestPlayers + 2, kGamesTestPlayers + 0x10);
    guest_w16(kMenuPointerVisible, 1);
    guest_w32(kCursorX, 0);
    guest_w32(kCursorY, 0);
  }

  void log_calls(uint32_t address) {
    listed_fake(address, [this, address](GuestCpuState&) { log.push_back(address); });
  }
  // Gives the value of the latest script entry at or before the current tick, and 0 before the
  // first. With {100, Down} and {101, 0}, Down is held during tick 100 only; a last entry with no
  // 0 after it stays held to the end.
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    const uint32_t t = guest_r32(kTickCounter);
    auto it = script.upper_bound(t);
    return it == script.begin() ? 0 : std::prev(it)->second;
  }
  static void games(const std::vector<std::string>& names) {
    guest_w16(kGamesTestFound, static_cast<uint16_t>(names.size()));
    for (uint32_t i = 0; i < names.size(); ++i) {
      const uint32_t e = kGamesTestEntries + kGameEntryBytes * i;
      // The whole record is cleared first, so nothing from an earlier list stays behind a shorter
      // name or in the session bytes.
      for (uint32_t b = 0; b < kGameEntryBytes; ++b) guest_w8(e + b, 0);
      guest_string_write(e, names[i].c_str());
    }
  }
  // Entries are 96 bytes apart, starting 0x10 past the list's head, where SetUp pointed the list.
  static void players(const std::vector<std::string>& names) {
    guest_w16(kGamesTestPlayers, static_cast<uint16_t>(names.size()));
    for (uint32_t i = 0; i < names.size(); ++i) guest_string_write(kGamesTestPlayers + 0x10 + 96 * i, names[i].c_str());
  }
  // Marks ebx and edx before the call and checks that the page gives them back along with the
  // stack pointer. The result is the page's own answer: 0 after leaving, or what the host or join
  // call returned.
  uint32_t run() {
    cpu.ebx = 0xB0B0B0B0;
    cpu.edx = 0xD0D0D0D0;
    const uint32_t esp = cpu.esp;
    const uint32_t r = call_routine(kLinkGamesScreen, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    return r;
  }
  size_t count(uint32_t address) const {
    size_t n = 0;
    for (uint32_t a : log) n += a == address;
    return n;
  }
  // The rows of the last full drawing: every drawing draws the rows from y 179 on.
  std::vector<std::string> last_rows() const {
    // A drawing with no games adds no row at y 179, so the rows of the drawing before it would
    // still be returned. Use this only where the final list is not empty.
    std::vector<std::string> out;
    for (const Line& r : rows) {
      if (r.y == 179) out.clear();
      out.push_back(r.text);
    }
    return out;
  }

  struct Line {
    std::string text;
    uint32_t y;
  };
  std::map<uint32_t, uint32_t> keys, buttons;
  std::vector<uint32_t> log, sounds, draws, frames, pointed;
  std::vector<Line> rows, panel;
  uint32_t made = 0;
  FakeRoutine* find = nullptr;
  FakeRoutine* host = nullptr;
  FakeRoutine* join = nullptr;
};

TEST_F(LinkGamesTest, WithThreeGamesDownStopsAtTheThirdRowWhichJoinsThatGame) {
  games({"ALPHA", "BRAVO", "CHARLIE"});
  // Each Down lasts one tick and is followed by a 0, so the page sees separate presses; Enter
  // comes last and needs no release.
  keys = {{100, kMenuKeyDown}, {101, 0}, {110, kMenuKeyDown}, {111, 0}, {120, kMenuKeyDown}, {121, 0},
          {130, kMenuKeyEnter}};
  EXPECT_EQ(run(), 1u) << "what link_join_game answered";
  EXPECT_EQ(last_rows(), (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE"}));
  ASSERT_EQ(join->calls.size(), 1u);
  // eax points at the session inside the third record, index 2, while edx holds the start of the
  // records and not the chosen one.
  EXPECT_EQ(join->calls[0].regs.eax, kGamesTestEntries + 2 * kGameEntryBytes + kGameEntrySession);
  EXPECT_EQ(join->calls[0].regs.edx, kGamesTestEntries);
  EXPECT_TRUE(host->calls.empty());
  // Opened on row 1, then rows 2 and 3; the third Down stays on row 3.
  EXPECT_EQ(pointed, (std::vector<uint32_t>{1, 2, 3, 3}));
  // The opening frames 1 to 7, the closing frames 7 down to 1, each with sound 73.
  EXPECT_EQ(frames, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(sounds, (std::vector<uint32_t>{73, 73}));
  EXPECT_EQ(count(kBmpDestroy), 2u);
}

TEST_F(LinkGamesTest, ALongNameIsCutAt19CharactersAndAWideOneDrawnInLowerCase) {
  // The names cover three cases: one cut and lowered, one short, and one of 15 characters, the
  // longest that stays under the limit of 156 at 10 pixels each; 16 would measure 160.
  games({"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "BOB", "FIFTEEN-LETTERS"});
  keys = {{100, kMenuKeyEsc}};
  EXPECT_EQ(run(), 0u);
  // 19 characters of 10 pixels: 190, at least 156; 15 characters: 150, left as they are.
  EXPECT_EQ(last_rows(), (std::vector<std::string>{"abcdefghijklmnopqrs", "BOB", "FIFTEEN-LETTERS"}));
}

TEST_F(LinkGamesTest, EscLeavesWithTheClosingAnimationWithoutTheLinkLayer) {
  games({"ALPHA"});
  keys = {{100, kMenuKeyEsc}};
  EXPECT_EQ(run(), 0u);
  EXPECT_TRUE(join->calls.empty());
  EXPECT_TRUE(host->calls.empty());
  EXPECT_EQ(frames.size(), 14u);
  EXPECT_EQ(count(kMouseSetArea), 2u) << "confined, then the whole screen again";
}

TEST_F(LinkGamesTest, AsASpectatorWithNoGamesThePageOpensOnBackAndNeverOffersHosting) {
  games({});
  guest_w16(kLinkWatchOnly, 1);
  // Left tries to move off the back button. If it reached the host button, Enter would call the
  // host fake and the page would not answer 0.
  keys = {{100, kMenuKeyLeft}, {101, 0}, {110, kMenuKeyEnter}};
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(pointed.front(), static_cast<uint32_t>(kGamesBack));
  for (uint32_t d : draws) EXPECT_NE(d, kGamesHostLit);
  EXPECT_TRUE(host->calls.empty());
}

TEST_F(LinkGamesTest, HostingWithNoGamesCallsTheLinkLayerWithThePlayerName) {
  games({});
  // Enter is pressed without moving first, so this also depends on the page opening on the host
  // button when the list is empty and the player is no spectator.
  keys = {{100, kMenuKeyEnter}};
  EXPECT_EQ(run(), 1u);
  ASSERT_EQ(host->calls.size(), 1u);
  EXPECT_EQ(host->calls[0].regs.eax, kPlayerName);
  EXPECT_EQ(pointed.front(), static_cast<uint32_t>(kGamesHost));
}

TEST_F(LinkGamesTest, After201IdleTicksItSearchesAgainAndShowsTheRowsPlayers) {
  games({"ALPHA", "BRAVO"});
  players({"ANNA", "BO", "CARL"});
  // Two idle waits take at least 402 ticks, so Esc at 400 leaves time for one refresh and not for
  // a second, which would add four more lines to the panel.
  keys = {{400, kMenuKeyEsc}};
  EXPECT_EQ(run(), 0u);
  EXPECT_GE(find->calls.size(), 2u);
  ASSERT_EQ(panel.size(), 4u) << "one refresh before tick 400: the heading and three names";
  EXPECT_EQ(panel[0].y, 248u);
  EXPECT_EQ(panel[1].text, "ANNA");
  // Names start at y 275 and go down by 18, so the third is at 275 + 2 * 18 = 311.
  EXPECT_EQ(panel[1].y, 275u);
  EXPECT_EQ(panel[3].text, "CARL");
  EXPECT_EQ(panel[3].y, 311u);
}

TEST_F(LinkGamesTest, ARefreshThatFindsFewerGamesMovesTheRowUpOrToBack) {
  games({"ALPHA", "BRAVO", "CHARLIE"});
  int searches = 0;
  // The first search, on opening, keeps the three games; the second leaves one and the third none.
  // Only the count changes, as the records stay in memory. This answer replaces the one from
  // SetUp, including its check of eax.
  contract_answer(*find, kLinkFindGamesContract, [&searches](GuestCpuState& c) {
    if (++searches == 2) guest_w16(kGamesTestFound, 1);
    if (searches == 3) guest_w16(kGamesTestFound, 0);
    link_find_games_answer(c, true);
  });
  // Row 3 is reached at tick 110. Two idle waits after that end near 512, so both refreshes are
  // over before Enter at 700.
  keys = {{100, kMenuKeyDown}, {101, 0}, {110, kMenuKeyDown}, {111, 0}, {700, kMenuKeyEnter}};
  EXPECT_EQ(run(), 0u);
  EXPECT_GE(searches, 3);
  EXPECT_TRUE(join->calls.empty()) << "row 3 became row 1, then back";
}

}  // namespace

namespace {

TEST_F(LinkGamesTest, WithTwelveGamesTheDownArrowScrollsFourTimesAndRow8JoinsGame12) {
  std::vector<std::string> names;
  for (char ch = 'A'; ch < 'A' + 12; ++ch) names.push_back(std::string("GAME ") + ch);
  games(names);
  // Down eight times: rows 2 to 8, then the down arrow; five accepts on it; Up to row 8; Enter.
  uint32_t t = 100;
  // The comma joins press and release into one statement, so both belong to the loop without
  // braces. Presses fall at 100 to 170 here and at 180 to 220 in the next loop, which leaves t at
  // 230 for Up.
  for (int i = 0; i < 8; ++i, t += 10) keys[t] = kMenuKeyDown, keys[t + 1] = 0;
  for (int i = 0; i < 5; ++i, t += 10) keys[t] = kMenuKeyEnter, keys[t + 1] = 0;
  keys[t] = kMenuKeyUp;
  keys[t + 1] = 0;
  keys[t + 10] = kMenuKeyEnter;
  EXPECT_EQ(run(), 1u);
  const std::vector<std::string> shown = last_rows();
  ASSERT_EQ(shown.size(), 8u);
  // Eight rows show twelve games, so the list can scroll by 12 - 8 = 4 and the fifth accept
  // changes nothing. The top row is then index 4, GAME E, and row 8 is index 4 + 7 = 11, GAME L.
  EXPECT_EQ(shown.front(), "GAME E");
  EXPECT_EQ(shown.back(), "GAME L");
  ASSERT_EQ(join->calls.size(), 1u);
  EXPECT_EQ(join->calls[0].regs.eax, kGamesTestEntries + 11 * kGameEntryBytes + kGameEntrySession);
}

TEST_F(LinkGamesTest, ThePlayerPanelsHeadingFollowsTheLanguageFlagAndTheNamesDoNot) {
  guest_string_write(kPlayersHeadingFirst, "Players");
  guest_string_write(kPlayersHeadingSecond, "Spieler");
  players({"ANNA", "BO"});
  for (uint16_t language : {0, 1}) {
    // The recorded lines pile up across calls; without the clear, the second pass would count six
    // lines instead of three.
    panel.clear();
    guest_w16(kLanguageFlag, language);
    // The panel routine is called directly, with the game's record in eax and its session in edx.
    // ebx and ecx carry marks because the routine must give them back unchanged.
    cpu.eax = kGamesTestEntries;
    cpu.edx = kGamesTestEntries + kGameEntrySession;
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    call_routine(kLinkPlayersDraw, {});
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    ASSERT_EQ(panel.size(), 3u);
    EXPECT_EQ(panel[0].text, language != 0 ? "Spieler" : "Players");
    EXPECT_EQ(panel[1].text, "ANNA");
    EXPECT_EQ(panel[2].text, "BO");
    EXPECT_EQ(panel[2].y, 293u);
  }
}

}  // namespace
