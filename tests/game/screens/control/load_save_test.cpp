// The load and save screen and its series twin with their callees recorded: keys scripted by
// tick (each pass pumps the music, which moves the tick counter on), the hit test and the tick
// routines real, the pointer moved where the screen puts it, the saved-files list and the race
// session launcher answered by recording fakes.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_session.h"
#include "game/race/race_results_neighbours.h"
#include "game/screens/control/control_words.h"
#include "game/screens/control/load_save.h"
#include "game/screens/control/saves_files.h"
#include "game/sound/music/snd_music_choice.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/contracts/flow_file_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/results_contracts.h"
#include "tests/kit/contracts/screens_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "game/lib/sys/sys_wnd.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/screen_kit.h"
#include "enhance/fixes/fix_menu_keys.h"
#include "game/controls/controls_joy.h"
#include "game/dev/dev_routines.h"

namespace {

// Runs the load and save screen and its twin on guest memory with recording fakes around them,
// then compares what was drawn, moved to, played and called with what a script of keys should
// cause. The tick counter ties it together: the faked music pump adds one tick, and the faked key
// reader looks up the key in force at that tick, so the screen's own loop drives the script. The
// fixture lays out the tables and fakes, tests set words and keys, and run() makes the call and
// checks the registers. The derived fixture swaps the scripted reader for real key handling fed by
// timed host events, and the test on it also checks when the moves happen.
constexpr uint32_t kLsScreen = 0x3100000;
constexpr uint32_t kLsArchive = 0x3000000;
constexpr uint32_t kLsCube = 0x3200000;
// SetUp writes these two addresses into the mouse slots and lists fakes at the same addresses, so
// a call made through a slot ends up in the log.
constexpr uint32_t kLsHide = 0x4771E0, kLsPoll = 0x4771F0;
// Tick of the first scripted key. Before it the reader answers 0, which gives the screen passes to
// draw and place the pointer on its opening item first.
constexpr uint32_t kLsStart = 20;

class LoadSaveTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The real tables go in before the fakes, because a later entry for an address replaces an
    // earlier one. Installed after them, a table could displace a recording fake.
    install_routines(load_save_routines, load_save_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test among them
    // Anchors in all four tables.
    for (uint32_t language = 0; language < 2; ++language) {
      // An anchor pair holds the address of the x words and that of the y words, two bytes per
      // item. Both languages get the same places, so the results do not depend on which one is in
      // force.
      for (uint32_t i = 0; i < 8; ++i) {
        for (const auto* t : {kLoadSaveAnchors[language], kLoadSaveSeriesAnchors[language]}) {
          guest_w16(t[0] + 2 * i, 320);
          guest_w16(t[1] + 2 * i, static_cast<uint16_t>(y_of(i)));
        }
      }
    }
    // Seven action codes fill eight slots. Codes 0 to 4 keep their index, while codes 5 and 6 go
    // to slots 6 and 7, which leaves slot 5 free.
    for (uint32_t i = 0; i < 7; ++i) {
      const uint32_t slot = i < 5 ? i : i + 1;
      guest_w32(kLoadSaveActions + 4 * slot, kLoadSaveActionCode[i]);
      guest_w32(kLoadSaveSeriesActions + 4 * slot, kLoadSaveSeriesActionCode[i]);
    }
    // Slot 5 repeats the code of slot 4, so items 4 and 5 lead to the same action; the replay
    // tests tell them apart by the word kSavedFilesReplayText.
    guest_w32(kLoadSaveActions + 4 * 5, kLoadSaveActionCode[4]);
    guest_w32(kLoadSaveSeriesActions + 4 * 5, kLoadSaveSeriesActionCode[4]);
    guest_w32(kMenuScreenBitmap, kLsScreen);
    // Offset 44 of a bitmap holds the address of its image. The bitmap fakes further down fill the
    // same field for a newly made bitmap.
    guest_w32(kLsScreen + 44, kLsScreen + 0x100);
    guest_w32(kMouseSlotHide2, kLsHide);
    guest_w32(kMouseSlotPoll, kLsPoll);
    for (uint32_t a : {kFePaletteClear, kFeFadeIn, kFeFadeOut, kFeSoundsLoad, kFeSoundsFree, kFeMusicPrebuffer,
                       kFePointerWake, kFePointerHide, kFeCursorDraw, kFeClickFeedback, kFeMouseNotePosition,
                       kGfxBegin, kGfxBeginBack, kGfxVblankSync, kGfxVblankWait, kGfxPresent, kPalFreeInverseCube,
                       kSysPrePresentNop, kMemFree, kLsHide, kLsPoll, kTextInitColours, kFeMusicFadeOut,
                       kFeMusicClose, kBmpDestroy, kFeBlankScreen, kSndPlayMenuMusic, kGameSaveEventDialog,
                       kGameSaveReplayDialog})
      listed_fake(a, [this, a](GuestCpuState& c) {
        log.push_back(a);
        // The save dialogs as left with Esc: nothing saved.
        if (a == kGameSaveEventDialog || a == kGameSaveReplayDialog)
          game_save_dialog_left_answer(c, a == kGameSaveReplayDialog);
      });
    // The return address lies at esp, so the first stack argument is at esp + 4. What it holds
    // here is whatever the shape lookup answered.
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) { draws.push_back(guest_r32(c.esp + 4)); });
    listed_fake(kFeLoadShapeFile, [](GuestCpuState& c) { c.eax = kLsArchive; });
    // The file name's address arrives in eax and is kept before eax is overwritten with the
    // answer.
    listed_fake(kFeLoadFile, [this](GuestCpuState& c) {
      loaded.push_back(c.eax);
      c.eax = kLsCube;
    });
    // The size is read from the member at the time of the call, so a test can shrink the table
    // after SetUp has run.
    listed_fake(kMemBlockSize, [this](GuestCpuState& c) { c.eax = cube_bytes; });
    // Answers with its second argument, the address of the name looked up. That makes the draws
    // list a list of name addresses, which highlights() and drew() depend on.
    listed_fake(kShapeFind, [](GuestCpuState& c) { c.eax = guest_r32(c.esp + 8); });
    listed_fake(kFePaletteLoad);
    // Writes the cursor words as well as recording, so the real hit test finds the pointer on the
    // item the screen has just chosen. Without that the two would disagree about the current item.
    listed_fake(kFeMouseSetPosition, [this](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
      moves.push_back(item_at(static_cast<int32_t>(c.edx)));
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    listed_fake(kFePointerPoll, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kMenuReadKey, [this](GuestCpuState& c) { c.eax = at(keys); });
    listed_fake(kMouseSetArea, [this](GuestCpuState& c) { areas.push_back(arg<0>(c)); });
    // The clock of the whole test. The limit turns a script that fails to end the screen into a
    // test failure instead of a hang.
    listed_fake(kFeMusicPump, [](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      if (guest_r32(kTickCounter) > 30000) throw std::runtime_error("a screen that never ends");
    });
    // Keeps the list's mode from the low half of eax and answers with list_answer as it stands at
    // the call. A test sets it to 1 to have a replay picked; it is 0 otherwise.
    list = &contract_fake(kScrSavedFilesContract, [this](GuestCpuState& c) {
      lists.push_back(c.eax & 0xFFFF);
      saved_files_answer(c, list_answer);
    });
    launcher = &contract_fake(kGameRunRaceContract);
    // Starts the pointer above the first anchor, which is at y 60, so the opening item has to come
    // from the screen's own choice.
    guest_w32(kCursorX, 320);
    guest_w32(kCursorY, 5);
  }

  // Each anchor inside its own item's hot spot (the first layout).
  static constexpr int32_t kAnchorY[8] = {60, 157, 197, 237, 277, 317, 370, 445};
  static int32_t y_of(uint32_t item) { return kAnchorY[item]; }
  // The reverse of y_of, by exact match: 277 gives item 4, 278 gives -1. A pointer placed anywhere
  // but on an anchor therefore shows up as -1 in moves.
  static int32_t item_at(int32_t y) {
    for (int32_t i = 0; i < 8; ++i)
      if (kAnchorY[i] == y) return i;
    return -1;
  }
  // The last entry at or before the current tick stays in force until the next one. With Up at 20
  // and 0 at 21, tick 19 reads 0, tick 20 reads Up and later ticks read 0; leaving out the release
  // means a held key.
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    auto it = script.upper_bound(guest_r32(kTickCounter));
    return it == script.begin() ? 0 : std::prev(it)->second;
  }
  // Calls one of the two screens with the mode in eax. The other registers get patterns first, so
  // a screen that fails to restore one, or leaves the stack unbalanced, fails in whichever test
  // calls it.
  void run(uint32_t address, uint32_t mode) {
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.edx = 0xD0D0D0D0;
    c.ebp = 0xEBEBEBEB;
    const uint32_t esp = c.esp;
    c.eax = mode;
    call(c, address, 0x401000);
    EXPECT_EQ(c.eax, 0u);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.edx, 0xD0D0D0D0u);
    EXPECT_EQ(c.ebp, 0xEBEBEBEBu);
  }
  // The highlighted items drawn, in order.
  std::vector<uint32_t> highlights() const {
    std::vector<uint32_t> out;
    // The lit names lie 8 bytes apart, 64 bytes for eight items, so an address 24 bytes past the
    // first is item 3. The remainder test drops addresses that do not start a name.
    for (uint32_t d : draws)
      if (d >= kLoadSaveHighlighted && d < kLoadSaveHighlighted + 64 && (d - kLoadSaveHighlighted) % 8 == 0)
        out.push_back((d - kLoadSaveHighlighted) / 8);
    return out;
  }
  // Looks at everything drawn since draws was last cleared, so a test with several runs must clear
  // it between them.
  bool drew(uint32_t name) const {
    for (uint32_t d : draws)
      if (d == name) return true;
    return false;
  }
  size_t count(uint32_t a) const {
    size_t n = 0;
    for (uint32_t x : log) n += x == a;
    return n;
  }

  std::map<uint32_t, uint32_t> keys;
  std::vector<uint32_t> log, draws, sounds, areas, lists, loaded;
  std::vector<int32_t> moves;
  // The full table size lets the screen go on, and 0 is the saved-files list's answer unless a
  // test asks for a picked replay.
  uint32_t cube_bytes = kLoadSaveCubeBytes, list_answer = 0;
  FakeRoutine* list = nullptr;
  // Set in SetUp. Tests exchange its body to act as the race and read its calls to see that the
  // race was started.
  FakeRoutine* launcher = nullptr;
};

// One run of a screen: the words up to the bonus are written before it, the last two members are
// what it must show. The table fills them by position, so a member added in the middle shifts the
// rows.
struct OpenCase {
  const char* name;
  bool series;
  uint32_t mode;
  int16_t link, event, race_type;
  int completed;    // completion words 0..completed-1 set to 1
  int16_t ninth;    // the bonus track's word
  uint32_t bonus;   // the bonus-track unlock word
  uint32_t item;    // opened on
  bool grey0;       // item 0 greyed
};

TEST_F(LoadSaveTest, TheScreensOpenOnTheirInitialItems) {
  const OpenCase cases[] = {
      {"hub, no event", false, 0, 0, 0, 0, 0, 0, 0, 1, true},
      {"hub, event of type 3", false, 0, 0, 1, 3, 0, 0, 0, 0, false},
      {"hub, event of type 1", false, 0, 0, 1, 1, 0, 0, 0, 1, false},
      {"session", false, 1, 0, 1, 3, 0, 0, 0, 3, true},
      {"linked", false, 0, 1, 0, 0, 0, 0, 0, 3, true},
      {"twin, series open", true, 1, 0, 1, 3, 7, 0, 0, 0, false},
      {"twin, eight done", true, 1, 0, 1, 3, 8, 0, 0, 2, true},
      {"twin, eight done, bonus open, ninth not", true, 1, 0, 1, 3, 8, 0, 1, 0, false},
      {"twin, nine done with the bonus", true, 1, 0, 1, 3, 8, 1, 1, 2, true},
      {"twin, eight done and ninth, no bonus", true, 1, 0, 1, 3, 8, 1, 0, 2, true},
      {"twin, other race type", true, 1, 0, 1, 2, 0, 0, 0, 2, true},
      {"twin, linked", true, 1, 1, 1, 3, 0, 0, 0, 2, false},  // greyed by the series rule only
      {"twin, no event", true, 1, 0, 0, 3, 0, 0, 0, 1, false},
  };
  // The rows share one guest memory, so the words they depend on are written again for each. Two
  // rows differ in one input: with eight done and no bonus the twin opens on 2 with item 0 greyed,
  // while with the bonus open and the ninth still to do it opens on 0.
  for (const OpenCase& t : cases) {
    SCOPED_TRACE(t.name);
    // The opening item is read as the first highlight, so drawings left from the row before would
    // give that row's answer.
    draws.clear();
    guest_w32(kTickCounter, 0);
    guest_w16(kLinkModeWord, static_cast<uint16_t>(t.link));
    guest_w16(kEventWord, static_cast<uint16_t>(t.event));
    guest_w16(rs(kRsRaceType), static_cast<uint16_t>(t.race_type));
    for (int k = 0; k < 8; ++k) guest_w16(kLoadSaveCompletion + 2 * k, k < t.completed ? 1 : 0);
    // The ninth word follows the eight before it, at 8 * 2 = 16 bytes. It is kept apart because it
    // counts together with the bonus word.
    guest_w16(kLoadSaveCompletion + 16, static_cast<uint16_t>(t.ninth));
    guest_w32(kBonusTrackWord, t.bonus);
    keys = {{kLsStart, kMenuKeyEsc}};
    run(t.series ? kScrLoadSaveSeries : kScrLoadSave, t.mode);
    // Stops here when nothing was highlighted, since front() on an empty vector is undefined.
    ASSERT_FALSE(highlights().empty());
    EXPECT_EQ(highlights().front(), t.item);
    EXPECT_EQ(drew(kLoadSaveGreyed[0]), t.grey0);
    EXPECT_EQ(guest_r16(kSavedFilesArtSet), t.mode == 1 ? 1u : 0u);
  }
}

TEST_F(LoadSaveTest, ArrowsSkipWhatIsNotOffered) {
  // The hub without an event: Down from 7 lands on 1, Up from 1 on 7.
  keys = {{kLsStart, kMenuKeyUp}, {kLsStart + 1, 0}, {kLsStart + 10, kMenuKeyDown}, {kLsStart + 11, 0},
          {kLsStart + 20, kMenuKeyEsc}};
  run(kScrLoadSave, 0);
  // The first entry is the pointer being put on the opening item, before any key; after it comes
  // one entry per press.
  EXPECT_EQ(moves, (std::vector<int32_t>{1, 7, 1}));
  // Linked play from a race session: 3 Up to 2, Up to 7, Up 6, Up 3.
  moves.clear();
  // The first script ends with Esc at tick 40 and the counter is past that by now. Left there, the
  // new script would already be at its own last entry, Esc, and the screen would end without a
  // move.
  guest_w32(kTickCounter, 0);
  guest_w16(kLinkModeWord, 1);
  keys = {{kLsStart, kMenuKeyUp}, {kLsStart + 1, 0}, {kLsStart + 5, kMenuKeyUp}, {kLsStart + 6, 0},
          {kLsStart + 10, kMenuKeyUp}, {kLsStart + 11, 0}, {kLsStart + 15, kMenuKeyUp}, {kLsStart + 16, 0},
          {kLsStart + 20, kMenuKeyEsc}};
  run(kScrLoadSave, 1);
  // In linked play from a session Up from 2 passes over 1 and 0 and wraps to 7, and Up from 6
  // passes over 5 and 4.
  EXPECT_EQ(moves, (std::vector<int32_t>{3, 2, 7, 6, 3}));
  // The twin with the series open: Down from 0 passes over 1.
  moves.clear();
  guest_w32(kTickCounter, 0);
  // The link word from the run before is still in guest memory and would change which items are
  // offered.
  guest_w16(kLinkModeWord, 0);
  guest_w16(kEventWord, 1);
  guest_w16(rs(kRsRaceType), 3);
  keys = {{kLsStart, kMenuKeyDown}, {kLsStart + 1, 0}, {kLsStart + 5, kMenuKeyUp}, {kLsStart + 6, 0},
          {kLsStart + 10, kMenuKeyEsc}};
  run(kScrLoadSaveSeries, 1);
  EXPECT_EQ(moves, (std::vector<int32_t>{0, 2, 0}));
}

TEST_F(LoadSaveTest, LoadingAnEventEndsOnTheLeaveItemWithTheSegmentReset) {
  // Starts from a value other than 0 so that the reset can be seen.
  guest_w16(rs(kRsSegment), 2);
  keys = {{kLsStart, kMenuKeyEnter}, {kLsStart + 1, 0}, {kLsStart + 10, kMenuKeyEsc}};
  // Without an event the hub opens on item 1, so the first Enter loads an event with no move
  // needed.
  run(kScrLoadSave, 0);
  EXPECT_EQ(lists, std::vector<uint32_t>{kSavedFilesLoadEvent});
  EXPECT_EQ(guest_r16(rs(kRsSegment)), 0u);
  EXPECT_EQ(moves.back(), 7);
  EXPECT_EQ(highlights().back(), 7u);
}

TEST_F(LoadSaveTest, ASavedNameIsCopiedWithinItsField) {
  // A replay name with no end in its 50 bytes: the dialog gets 50 characters and the end.
  for (uint32_t i = 0; i < 50; ++i) guest_w8(rs(kRsReplayName) + i, 'R');
  // Marks the bytes after the field, so a copy that runs on past 50 would bring an X into the
  // name.
  for (uint32_t i = 0; i < 60; ++i) guest_w8(rs(kRsReplayName) + 50 + i, 'X');
  std::string given;
  // Takes the place of SetUp's fake for this dialog, so it has to give the left-with-Esc answer
  // itself. The name is copied during the call and read up to its zero byte, so a missing end
  // would show as extra characters.
  listed_fake(kGameSaveReplayDialog, [&given](GuestCpuState& c) {
    given = reinterpret_cast<const char*>(guest_ptr(c.eax));
    game_save_dialog_left_answer(c, true);
  });
  keys = {{kLsStart, kMenuKeyEnter}, {kLsStart + 1, 0}, {kLsStart + 10, kMenuKeyEsc}};
  run(kScrLoadSave, 1);  // opens on save replay
  EXPECT_EQ(given, std::string(50, 'R'));
}

TEST_F(LoadSaveTest, WatchingAReplayRunsTheLauncherAndComesBackWithItsWordsRestored) {
  list_answer = 1;
  guest_w32(kLoadSaveMirrored, 1);
  guest_w32(kLoadSaveRally, 0);
  // Byte i holds i + 1, so bytes put back at the wrong offset fail as surely as bytes not put back
  // at all.
  for (uint32_t i = 0; i < kLoadSaveRaceConfigKeptBytes; ++i) guest_w8(kLoadSaveRaceConfigKept + i, static_cast<uint8_t>(i + 1));
  // Starts muted with both volumes put aside. The launcher's body below expects the flag cleared
  // and the volumes back in their settings before the race begins.
  guest_w16(kLoadSaveMuteFlag, 1);
  guest_w16(kLoadSaveMutedVolume16, 55);
  guest_w32(kLoadSaveMutedVolume32, 0x00420033);
  guest_w16(rs(kRsResolution), 1);
  uint16_t kind_seen = 0;
  launcher->body = contract_body(kGameRunRaceContract, [&kind_seen](GuestCpuState& c) {
    EXPECT_EQ(c.eax, 2u);
    // The replay mode is sampled while the race runs, since it is 0 again by the time the screen
    // returns.
    kind_seen = guest_r16(rs(kRsReplayMode));
    EXPECT_EQ(guest_r16(kLoadSaveMuteFlag), 0u);
    EXPECT_EQ(guest_r16(rs(kRsVolume108)), 55u);
    EXPECT_EQ(guest_r32(rs(kRsMusicVolume)), 0x00420033u);
    // The race changes the words the screen keeps.
    guest_w32(kLoadSaveMirrored, 0);
    guest_w32(kLoadSaveRally, 1);
    for (uint32_t i = 0; i < kLoadSaveRaceConfigKeptBytes; ++i) guest_w8(kLoadSaveRaceConfigKept + i, 0xEE);
    c.eax = 1;  // beyond the launcher's contract (which answers 0): the screen reads no answer
  });
  // Counts the bitmaps made on the way back from the race; the screen must make one, and make it
  // 640 by 480.
  uint32_t made = 0;
  listed_fake(kBmpCreate, [&made](GuestCpuState& c) {
    EXPECT_EQ(arg<0>(c), 640u);
    EXPECT_EQ(arg<1>(c), 480u);
    c.eax = 0x3400000;
    guest_w32(c.eax + 44, c.eax + 0x100);
    ++made;
  });
  listed_fake(kDispSetMode);
  listed_fake(kPalSetEntries6bit);
  // Item 4 from the hub without an event: Down from 1 to 2, 3, 4.
  keys = {{kLsStart, kMenuKeyDown}, {kLsStart + 27, kMenuKeyDown}, {kLsStart + 54, kMenuKeyDown},
          {kLsStart + 56, 0}, {kLsStart + 60, kMenuKeyEnter}, {kLsStart + 61, 0}, {kLsStart + 100, kMenuKeyEsc}};
  // The repeated Down entries hold the value already in force, so this is one press from tick 20
  // to 75. With a repeat after about 26 ticks it moves near 20, 46 and 72, to items 2, 3 and 4,
  // and the release at 76 comes before a fourth move.
  run(kScrLoadSave, 0);
  EXPECT_EQ(lists, std::vector<uint32_t>{kSavedFilesPickReplay});
  EXPECT_EQ(guest_r16(kSavedFilesReplayText), 0u);
  // Stops here if the race never started, because the checks after it depend on what the
  // launcher's body saw and changed.
  ASSERT_EQ(launcher->calls.size(), 1u);
  EXPECT_EQ(kind_seen, 1u);
  EXPECT_EQ(guest_r16(rs(kRsReplayMode)), 0u);
  EXPECT_EQ(guest_r32(kLoadSaveMirrored), 1u);
  EXPECT_EQ(guest_r32(kLoadSaveRally), 0u);
  for (uint32_t i = 0; i < kLoadSaveRaceConfigKeptBytes; ++i) EXPECT_EQ(guest_r8(kLoadSaveRaceConfigKept + i), i + 1);
  EXPECT_EQ(made, 1u);
  // The menu screen word must point at the new bitmap and no longer at the one laid in SetUp.
  EXPECT_EQ(guest_r32(kMenuScreenBitmap), 0x3400000u);
  EXPECT_EQ(count(kFeFadeIn), 2u) << "a new fade-in after the replay";
  EXPECT_EQ(loaded.size(), 2u) << "the colour table loaded again";
  EXPECT_EQ(areas, (std::vector<uint32_t>{32, 0}));
}

TEST_F(LoadSaveTest, TheTwinKeepsNoVariantWordsAcrossAReplay) {
  list_answer = 1;
  guest_w16(kEventWord, 1);
  guest_w16(rs(kRsRaceType), 2);  // opens on item 2
  // Set to 1 here and cleared by the race. The hub would put the 1 back; the twin leaves the
  // race's 0, as the last checks expect.
  guest_w32(kLoadSaveMirrored, 1);
  // Beyond the launcher's contract (which answers 0): a launcher answering 1 changes nothing here.
  launcher->body = contract_body(kGameRunRaceContract, [](GuestCpuState& c) {
    guest_w32(kLoadSaveMirrored, 0);
    c.eax = 1;
  });
  listed_fake(kBmpCreate, [](GuestCpuState& c) {
    c.eax = 0x3400000;
    guest_w32(c.eax + 44, c.eax + 0x100);
  });
  listed_fake(kPalSetEntries6bit);
  keys = {{kLsStart, kMenuKeyDown}, {kLsStart + 27, kMenuKeyDown}, {kLsStart + 54, kMenuKeyDown},
          {kLsStart + 56, 0}, {kLsStart + 60, kMenuKeyEnter}, {kLsStart + 61, 0}, {kLsStart + 100, kMenuKeyEsc}};
  // The same held Down as in the hub's replay test, but from item 2, so its three moves end on
  // item 5.
  run(kScrLoadSaveSeries, 1);
  ASSERT_EQ(launcher->calls.size(), 1u);
  EXPECT_EQ(guest_r16(kSavedFilesReplayText), 1u) << "item 5";
  EXPECT_EQ(guest_r32(kLoadSaveMirrored), 0u);
  EXPECT_EQ(guest_r16(rs(kRsReplayMode)), 0u);
}

TEST_F(LoadSaveTest, AShortColourTableIsALoggedStopNamingTheFile) {
  guest_string_write(kLoadSaveCubeHub, "loadsave.pal");
  // Less than the size the screen asks for, which must stop it with a message before the table is
  // used.
  cube_bytes = 1000;
  const std::string message = fatal_message_of([&] { run(kScrLoadSave, 0); });
  EXPECT_NE(message.find("loadsave.pal"), std::string::npos) << message;
}

// ---- keys on the host's way in ----
// The screen's keys typed as a player types them: host key events, the guest input pump, the
// window's key messages, the held-key table and the game's menu key reader behind the host's menu
// key fix; each music pump is one tick (4 ms of host time) of the driven clock.
class LoadSaveHostPathTest : public LoadSaveTest {
 protected:
  void SetUp() override {
    LoadSaveTest::SetUp();
    // The controls table brings the real mouse-area routine with it. Keeping the fake and setting
    // it again after the install leaves the area calls recorded.
    const GuestRoutine area = dispatch_table_get(kMouseSetArea);  // the fixture's record stays
    install_routines(controls_routines, controls_routine_count);  // the key tests
    dispatch_table_set(kMouseSetArea, area);
    install_routines(fe_keys_routines, fe_keys_routine_count);
    install_routines(sys_wnd_routines, sys_wnd_routine_count);
    // Set after the key tables so that this reader is the one the screen reaches, in place of both
    // the scripted fake and the table's own entry.
    dispatch_table_set(kMenuReadKey, fix_menu_read_key);
    // The reader's state lives outside the fixture, so a key held at the end of an earlier test
    // could otherwise carry over into this one.
    fix_menu_keys_reset();
    input.set_up();
    screenkit::write_menu_key_layout();
    guest_w32(kJoyInUse, 0);
    guest_w32(kInputMutex, 0x77);
    contract_fake(kThreadLockMutexContract);
    contract_fake(kThreadUnlockMutexContract);
    listed_fake(kJoyReadMenuKeys, joy_read_menu_keys_none_answer);  // no joystick in use
    for (uint32_t a : {kDevCaptureScreen, kHeapBrowserScreen}) listed_fake(a);
    listed_fake(kFeSoundMuteToggle, fe_sound_mute_toggle_answer);
    // Tick t stands for 4 * t ms of host time, so an event at 80 ms arrives at tick 20. The
    // counter is written before the input is pumped, so the key handling sees the new tick.
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      if (t > 30000) throw std::runtime_error("a screen that never ends");
      input.tick(4.0 * t);
    });
    // Does what the base fixture's fake does and also notes the tick, so move_ticks[i] is the time
    // of moves[i].
    listed_fake(kFeMouseSetPosition, [this](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
      moves.push_back(item_at(static_cast<int32_t>(c.edx)));
      move_ticks.push_back(guest_r32(kTickCounter));
    });
  }
  // Undone in the reverse order of SetUp: the host input was set up on top of the base fixture and
  // goes first.
  void TearDown() override {
    input.tear_down();
    LoadSaveTest::TearDown();
  }
  screenkit::HostInput input;
  std::vector<uint32_t> move_ticks;
};

TEST_F(LoadSaveHostPathTest, AHeldArrowMovesAtOnceThenOnce26TicksHaveBeenCounted) {
  // Down held from 80 ms to 300 ms (ticks 20..75), Esc at 400 ms.
  input.script("80 down 0x28\n" "300 up 0x28\n" "400 down 0x1B\n" "440 up 0x1B\n", 4);
  run(kScrLoadSave, 0);
  // Item 1 at the start, then 2, 3 and 4.
  EXPECT_EQ(moves, (std::vector<int32_t>{1, 2, 3, 4}));
  // The checks below index the ticks, so a wrong count has to stop the test first.
  ASSERT_EQ(move_ticks.size(), 4u);
  EXPECT_GE(move_ticks[1], 20u);
  EXPECT_LE(move_ticks[1], 21u) << "the first move as the key comes down";
  for (size_t i = 2; i < move_ticks.size(); ++i) {
    // The gap may not be shorter than the 26 ticks of the repeat; the two ticks above it leave
    // room for the passes in which the move is handled. The next repeat would fall at 98 or later,
    // after the release at tick 75.
    EXPECT_GE(move_ticks[i] - move_ticks[i - 1], 26u) << "move " << i;
    EXPECT_LE(move_ticks[i] - move_ticks[i - 1], 28u) << "move " << i;
  }
  EXPECT_EQ(sounds.back(), 72u);
}

}  // namespace
