// The play mode screen with its callees recorded: keys scripted by tick (each pass pumps the
// music, which moves the tick counter one tick on), the mouse hit test and the tick deadline and
// lap routines real, the pointer moved where the screen puts it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/link_session.h"
#include "game/pending/link_screens.h"
#include "game/screens/control/control_words.h"
#include "game/screens/control/play_mode.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/results_contracts.h"
#include "tests/kit/contracts/screens_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

// Calls the play mode screen once per test with scripted keys and mouse buttons and checks its
// result, the tick it ended on and the calls it made. The faked music pump moves the tick counter,
// and both scripts and the real deadline routines read that counter, so elapsed ticks can be
// checked exactly. Calls go into one text log, while drawings, sounds and pointer moves have lists
// of their own. The popups and link screens have default answers from SetUp, which a test replaces
// before it calls run().
constexpr uint32_t kArchive = 0x3000000;
constexpr uint32_t kScreenBitmap = 0x3100000;
constexpr uint32_t kHideRoutine = 0x4771E0;
// Written to kLinkConnTypes when a test wants the network to have connection types; a 0 there
// means that it has none.
constexpr uint32_t kConnectionTypes = 0x3200000;
// The pointer moves are recorded as these y values and not as item numbers, so 90, 215, 290 and
// 400 in an expected list mean items 0, 1, 2 and 3.
constexpr int16_t kItemYs[4] = {90, 215, 290, 400};

class PlayModeTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(control_routines, control_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test among them
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w16(kPlayModeItemX + 2 * i, 320);
      guest_w16(kPlayModeItemY + 2 * i, static_cast<uint16_t>(kItemYs[i]));
    }
    guest_w32(kMenuScreenBitmap, kScreenBitmap);
    guest_w32(kScreenBitmap + 44, kScreenBitmap + 0x100);  // its image
    // The screen reaches this routine through the slot; the same address is in the logged list
    // below, so the call is recorded.
    guest_w32(kMouseSlotHide2, kHideRoutine);
    // Every routine the screen calls, recorded in one log.
    for (uint32_t a : {kFePaletteClear, kFeFadeIn, kFeFadeOut, kFeSoundsLoad, kFeSoundsFree,
                       kFeMusicPrebuffer, kFePointerWake, kFePointerHide, kFeCursorDraw, kFeClickFeedback,
                       kFeMouseNotePosition, kGfxBegin, kGfxBeginBack, kGfxVblankSync, kGfxPresent,
                       kPalBuildInverseCube, kPalFreeInverseCube, kSysPrePresentNop, kMemFree, kKeyFlush,
                       kMenuPopupMessage, kHideRoutine})
      log_calls(a);
    // Keeps the first stack argument, above the return address. It is a name's address for a
    // picture found in the archive and the image's address for the screen bitmap.
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) { draws.push_back(guest_r32(c.esp + 4)); });
    // The log holds text, so this entry can carry the file name's address behind a word. Plain
    // calls are logged as the bare decimal address, and count() matches those alone.
    listed_fake(kFeLoadShapeFile, [this](GuestCpuState& c) {
      log.push_back("load " + std::to_string(c.eax));
      c.eax = kArchive;
    });
    listed_fake(kShapeFind, [](GuestCpuState& c) { c.eax = guest_r32(c.esp + 8); });  // the name's address
    listed_fake(kFePaletteLoad, [this](GuestCpuState&) { log.push_back("palette"); });
    // Moves the cursor words too, so that the real hit test finds the pointer on the item just
    // chosen and does not pull the choice back.
    listed_fake(kFeMouseSetPosition, [this](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
      moves.push_back(static_cast<int32_t>(c.edx));
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    // Buttons follow a script of their own on the same ticks as the keys; an empty script reads as
    // nothing pressed.
    listed_fake(kFePointerPoll, [this](GuestCpuState& c) { c.eax = at(buttons_at); });
    listed_fake(kMenuReadKey, [this](GuestCpuState& c) {
      c.eax = at(keys);
      ++reads;
    });
    // The limit lies far above the 4500 ticks of the idle time-out, so a screen that waits
    // properly never reaches it, and one that does not end fails instead of hanging.
    listed_fake(kFeMusicPump, [](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      if (guest_r32(kTickCounter) > 100000) throw std::runtime_error("a screen that never ends");
    });
    // The defaults: the quit question is answered no, a name is entered, and the network screen
    // comes back with 0. Tests that need another outcome replace the answer and keep the
    // recording.
    popup_choose = &contract_fake(kMenuPopupChooseContract, [](GuestCpuState& c) { menu_popup_choose_answer(c, 0); });
    popup_text = &contract_fake(kMenuPopupTextContract, [](GuestCpuState& c) { menu_popup_text_answer(c, 1); });
    reset_connections = &contract_fake(kLinkResetConnectionsContract, link_reset_connections_answer);
    modem = &contract_fake(kScrLinkModemContract, link_modem_answer);
    network = &contract_fake(kScrLinkNetworkContract, [](GuestCpuState& c) { link_network_answer(c, 0, false); });
    // The pointer starts on the first item's spot, in agreement with the item the screen opens on.
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 90);
  }

  void log_calls(uint32_t address) {
    listed_fake(address, [this, address](GuestCpuState& c) {
      log.push_back(std::to_string(address));
      // The key flush has an answer of its own to give besides being logged; the other addresses
      // passed here are just recorded.
      if (address == kKeyFlush) key_flush_answer(c);
    });
  }

  // The value a script holds at the current tick (the last entry at or before it).
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    const uint32_t t = guest_r32(kTickCounter);
    // upper_bound finds the first entry after the tick, so the one before it is in force. With
    // Down at 10 and 0 at 100, ticks 10 to 99 read Down, and a tick before the first entry reads
    // 0.
    auto it = script.upper_bound(t);
    return it == script.begin() ? 0 : std::prev(it)->second;
  }
  // Fills registers with patterns and checks them afterwards, so a test of any outcome also shows
  // that the screen restores them and leaves the stack balanced.
  uint32_t run() {
    cpu.ebx = 0xB0B0B0B0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    const uint32_t esp = cpu.esp;
    const uint32_t r = call_routine(kScrPlayMode, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    return r;
  }
  static uint32_t now() { return guest_r32(kTickCounter); }
  size_t count(uint32_t address) const {
    size_t n = 0;
    for (const std::string& s : log) n += s == std::to_string(address);
    return n;
  }
  // The highlighted pictures drawn, in order (the name's address stands for the picture).
  std::vector<uint32_t> highlights() const {
    std::vector<uint32_t> out;
    // Compares against the four lit names, so backgrounds, plain pictures and the screen image
    // drop out and the order of the lit items remains.
    for (const auto& d : draws)
      for (uint32_t i = 0; i < 4; ++i)
        if (d == kPlayModeHighlighted[i]) out.push_back(i);
    return out;
  }

  std::map<uint32_t, uint32_t> keys, buttons_at;
  std::vector<std::string> log;
  std::vector<uint32_t> sounds, draws;
  std::vector<int32_t> moves;
  uint32_t reads = 0;
  // These are set in SetUp. Tests use them to change an answer and to count how often a popup or
  // link screen was opened.
  FakeRoutine* popup_choose = nullptr;
  FakeRoutine* popup_text = nullptr;
  FakeRoutine* reset_connections = nullptr;
  FakeRoutine* modem = nullptr;
  FakeRoutine* network = nullptr;
};

TEST_F(PlayModeTest, WithoutInputTheScreenFadesOutAfter4500TicksAndReturns2) {
  EXPECT_EQ(run(), kPlayModeResultIdle);
  EXPECT_EQ(now(), 4500u) << "armed at the first drawing (tick 0), passed after 4500 ticks";
  // Sound 72 is played for the time-out even though no key was pressed; the tests with Esc expect
  // the same sound.
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
  EXPECT_EQ(count(kFeFadeIn), 1u);
  EXPECT_EQ(count(kFeFadeOut), 1u);
  EXPECT_EQ(count(kMemFree), 1u);
  // These two words hold 1 after a run in which nothing was chosen, so they do not depend on the
  // player picking an item.
  EXPECT_EQ(guest_r16(rs(kRsNetworkGame)), 1u);
  EXPECT_EQ(guest_r32(kRaceHosting), 1u);
}

TEST_F(PlayModeTest, HoldingDownMovesOnceThenEvery26TicksAndWraps) {
  keys = {{10, kMenuKeyDown}, {100, 0}};
  contract_answer(*popup_text, kMenuPopupTextContract, [](GuestCpuState& c) { menu_popup_text_answer(c, 0); });
  EXPECT_EQ(run(), kPlayModeResultIdle);
  // Moves at ticks 10, 36, 62 and 88: items 1, 2, 3 and back to 0, the pointer on each.
  EXPECT_EQ(moves, (std::vector<int32_t>{90, 215, 290, 400, 90}));
  // One 71 for each of the four moves, then the 72 of the time-out.
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 71, 71, 71, 72}));
  EXPECT_EQ(count(kFePointerHide), 4u);
  // The move at tick 88 is drawn at 89 and presented by the full drawing at 90, which arms the deadline.
  EXPECT_EQ(now(), 90u + 4500u);
}

TEST_F(PlayModeTest, UpFromTheFirstItemSelectsQuit) {
  keys = {{5, kMenuKeyUp}, {6, 0}, {20, kMenuKeyEnter}, {21, 0}};
  EXPECT_EQ(run(), kPlayModeResultQuit);
  // Up from item 0 wraps to the last item, whose y is 400.
  EXPECT_EQ(moves, (std::vector<int32_t>{90, 400}));
  EXPECT_EQ(highlights().back(), 3u);
}

TEST_F(PlayModeTest, SinglePlayNeedsTheNameAndAHeldEnterDoesNotRepeat) {
  // Both words start away from 0, so the checks at the end can tell that choosing single play
  // cleared them.
  guest_w32(kLocalPlayerIndex, 3);
  guest_w32(kLinkedPlay, 1);
  int entries = 0;
  contract_answer(*popup_text, kMenuPopupTextContract, [&entries](GuestCpuState& c) {
    EXPECT_EQ(c.eax, kPlayerName);
    menu_popup_text_answer(c, ++entries == 2 ? 1 : 0);  // cancelled the first time
  });
  // The first press covers ticks 10 to 59 and its name entry is cancelled, so the screen stays.
  // The release at 60 is what lets the press at 70 choose again, and that one ends the screen.
  keys = {{10, kMenuKeyEnter}, {60, 0}, {70, kMenuKeyEnter}};
  EXPECT_EQ(run(), kPlayModeResultControl);
  EXPECT_EQ(entries, 2) << "Enter held from tick 10 to 59 chose once";
  // Ticks 10 to 59 make 50 passes with the key down, and the pass at tick 70 makes 51.
  EXPECT_EQ(count(kFeClickFeedback), 51u) << "the feedback shows on every pass the key is held";
  EXPECT_EQ(guest_r32(kLocalPlayerIndex), 0u);
  EXPECT_EQ(guest_r32(kLinkedPlay), 0u);
  // The cancelled entry must not fade the screen out; the single fade belongs to the choice that
  // ends it.
  EXPECT_EQ(count(kFeFadeOut), 1u);
}

TEST_F(PlayModeTest, EscAsksWhetherToQuit) {
  // Taken from the front in order: the first Esc is answered no and the screen goes on, the second
  // yes and it ends.
  std::vector<uint32_t> answers = {0, 1};
  contract_answer(*popup_choose, kMenuPopupChooseContract, [&answers](GuestCpuState& c) {
    EXPECT_EQ(c.eax, kPlayModeQuitFirst);
    menu_popup_choose_answer(c, answers.front());
    answers.erase(answers.begin());
  });
  keys = {{10, kMenuKeyEsc}, {11, 0}, {3000, kMenuKeyEsc}};
  EXPECT_EQ(run(), kPlayModeResultQuit);
  EXPECT_EQ(now(), 3001u) << "the no at tick 10 restarted the idle deadline";
  EXPECT_EQ(sounds, (std::vector<uint32_t>{72, 72}));
  // The keys are flushed once for each of the two questions.
  EXPECT_EQ(count(kKeyFlush), 2u);
}

TEST_F(PlayModeTest, TheRightButtonAsksWithoutASoundAndWaitsForEverythingUp) {
  buttons_at = {{10, 2}, {40, 0}};
  contract_answer(*popup_choose, kMenuPopupChooseContract, [](GuestCpuState& c) { menu_popup_choose_answer(c, 0); });
  guest_w16(kMenuPointerVisible, 1);
  EXPECT_EQ(run(), kPlayModeResultIdle);
  // The button is down from tick 10 to 39, some thirty passes, and must ask once: a new question
  // needs the buttons to have come up.
  EXPECT_EQ(popup_choose->calls.size(), 1u);
  EXPECT_EQ(sounds, std::vector<uint32_t>{72}) << "only the idle time-out's";
  EXPECT_EQ(now(), 4500u) << "the question does not restart the deadline";
}

TEST_F(PlayModeTest, ALinkScreenComingBackShowsTheScreenAgainAndALinkedGameEndsIt) {
  guest_w16(kLinkModeWord, 0);                  // the modem screen comes back without a link
  guest_w32(kLinkConnTypes, kConnectionTypes);  // the network has its connection types
  // Down and Enter open the modem screen from item 1. The choice is still there on return, so one
  // more Down reaches the network on item 2, where Space chooses as Enter does.
  keys = {{5, kMenuKeyDown}, {6, 0}, {10, kMenuKeyEnter}, {11, 0}, {20, kMenuKeyDown}, {21, 0},
          {50, kMenuKeySpace}, {51, 0}};
  EXPECT_EQ(run(), kPlayModeResultControl);
  EXPECT_EQ(modem->calls.size(), 1u);
  EXPECT_EQ(network->calls.size(), 1u);
  EXPECT_EQ(count(kFeFadeIn), 2u) << "the screen faded in again after the modem screen";
  // Set by the linked game that ends the screen, while single play leaves this word at 0.
  EXPECT_EQ(guest_r32(kLinkedPlay), 1u);
  EXPECT_EQ(count(kPalBuildInverseCube), 3u);
}

TEST_F(PlayModeTest, NoConnectionTypeKeepsTheScreen) {
  guest_w32(kLinkConnTypes, 0);
  // Two presses of Down reach the network item, and Enter at tick 10 then finds no connection
  // type.
  keys = {{5, kMenuKeyDown}, {6, 0}, {7, kMenuKeyDown}, {8, 0}, {10, kMenuKeyEnter}, {11, 0}};
  EXPECT_EQ(run(), kPlayModeResultIdle);
  EXPECT_EQ(popup_text->calls.size(), 0u) << "no name entry without a connection type";
  EXPECT_EQ(network->calls.size(), 0u);
  // The refused choice restarts the idle time: the 4500 ticks count from tick 11, the pass after
  // the Enter.
  EXPECT_EQ(now(), 11u + 4500u);
}

TEST_F(PlayModeTest, AnAbortedLinkedGameIsReportedAtTheFirstFadeIn) {
  guest_w16(kLinkModeWord, 1);
  guest_w16(kLinkAbort, 1);
  EXPECT_EQ(run(), kPlayModeResultIdle);
  EXPECT_EQ(count(kMenuPopupMessage), 1u);
  // Both words must be back at 0 after the report, so the same abort is not reported a second
  // time.
  EXPECT_EQ(guest_r16(kLinkModeWord), 0u);
  EXPECT_EQ(guest_r16(kLinkAbort), 0u);
}

TEST_F(PlayModeTest, AMoveRedrawsThePreviousItemPlainAndTheNewOneHighlighted) {
  keys = {{5, kMenuKeyDown}, {6, 0}, {20, kMenuKeyEsc}, {21, 0}};
  // Answers yes, so the Esc at tick 20 ends the screen and the drawings stop after the move.
  contract_answer(*popup_choose, kMenuPopupChooseContract, [](GuestCpuState& c) { menu_popup_choose_answer(c, 1); });
  EXPECT_EQ(run(), kPlayModeResultQuit);
  // The address SetUp stored at offset 44 of the bitmap. It marks the point in draws where the
  // finished bitmap is copied out.
  const uint32_t screen_image = kScreenBitmap + 0x100;
  // The first drawing; the move drawn into the screen bitmap; the full drawing that presents it.
  const std::vector<uint32_t> expected = {kPlayModeBackground, kPlayModeHighlighted[0], screen_image,
                                          kPlayModeNormal[0],  kPlayModeHighlighted[1], kPlayModeBackground,
                                          kPlayModeHighlighted[1], screen_image};
  // The order matters: the move's plain and lit pictures have no screen image after them, so they
  // are not shown until the full drawing that follows has gone over them.
  EXPECT_EQ(draws, expected);
  // One for each screen image in the list; drawing the move into the bitmap presents nothing by
  // itself.
  EXPECT_EQ(count(kGfxPresent), 2u);
  EXPECT_EQ(count(kFeFadeIn), 1u) << "only the first drawing fades in";
}

}  // namespace
