// The Rudir Eredivo hooks over Control Central's own settings routines: its place in the track
// choice, its code typed beside the game's codes, and the race start with Arcade Mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "enhance/extra_track/extra_track_hooks.h"
#include "enhance/extra_track/extra_track_state.h"
#include "enhance/fixes/fix_unlock.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/frontend/fe_sound.h"
#include "game/link/session/link_session.h"
#include "game/race/race_main.h"
#include "game/scene/scene_track.h"
#include "game/lib/sys/sys_thread.h"
#include "game/screens/control/control_settings.h"
#include "game/screens/control/control_words.h"
#include "host/config/host_switches.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace {

// The code step is called as if from this address, and the sound call must report the same return
// address, so the hook has to play its sound as though the game's own loop had asked for it.
constexpr uint32_t kCodeSite = 0x433AB0;  // a call site of the code step in Control Central's loop
constexpr const char* kShownLine = "Control Central: Rudir Eredivo";
constexpr const char* kCodeLine = "Control Central: code KESTO (rally and Rudir Eredivo open)";

// The buffer starts zeroed, and its 16 bytes are ample for the short rule names compared here,
// "tr5" and "tr6".
std::string hooks_text(uint32_t at) {
  char buf[16] = {};
  guest_string_read(at, buf, sizeof buf);
  return buf;
}

// The tests call the game's own routine addresses, such as kScrControlTrackNext, with the control
// and extra track routines installed, and then look at guest memory, the extra track state and the
// log. Options and extra track state outlive a test, so both are put into a known state before it
// and cleaned up after it.
class ExtraTrackHooksTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Copied before the switches are changed, because TearDown puts the whole set of options back
    // from this copy.
    saved_ = host_options();
    host_options().unlock_all = false;
    host_options().arcade_mode = false;
    extra_track_reset();
    install_routines(control_routines, control_routine_count);
    install_routines(controls_routines, controls_routine_count);
    install_routines(extra_track_routines, extra_track_routine_count);
    control_codes_reset();
  }
  void TearDown() override {
    host_options() = saved_;
    extra_track_reset();
    GuestTest::TearDown();
  }

  // What the track choice shows: the game's choice, or Rudir Eredivo.
  static std::string shown() {
    // The selection has to be asked first: while Rudir Eredivo is shown, the guest's track word
    // and flags still describe track 3's rally variant and would be reported as "3 rally".
    if (extra_track_selected()) return "Rudir Eredivo";
    // Rally is tested before mirrored, so a state with both flags set reads as rally.
    const char* variant = guest_r32(kRallyFlag) ? " rally" : guest_r32(kMirroredFlag) ? " mirrored" : " plain";
    return std::to_string(guest_rs16(rs(kRsTrack))) + variant;
  }
  // Sets only the game's own choice. The extra track's selection is separate state and stays as it
  // was, so a test that needs it off must clear it itself.
  static void choose(int16_t track, bool mirrored, bool rally) {
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(track));
    guest_w32(kMirroredFlag, mirrored ? 1 : 0);
    guest_w32(kRallyFlag, rally ? 1 : 0);
  }
  // The picture key is set to 3 before the call, so a -1 found afterwards was written by this very
  // step. The odd ebx value is a marker: the routine must hand the register back unchanged.
  std::string step(uint32_t routine) {
    guest_w16(kPictureKeyTrack, 3);
    cpu.ebx = 0xB0B0B0B0;
    call_routine(routine, {});
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    return shown();
  }
  HostRunOptions saved_{};
};

// Walks forward from plain track 3 to plain track 4 and back again. Both unlock words are set so
// that no variant is skipped, which puts Rudir Eredivo between "3 rally" and "4 plain" in either
// direction.
TEST_F(ExtraTrackHooksTest, RudirEredivoComesAfterTrack3sRallyVariantBothWays) {
  CapturedLog log;
  guest_w32(kMirroredUnlock, 1);
  guest_w32(kRallyUnlock, 1);
  guest_w16(rs(kRsRaceType), 1);
  choose(3, false, false);
  EXPECT_EQ(step(kScrControlTrackNext), "3 mirrored");
  EXPECT_EQ(step(kScrControlTrackNext), "3 rally");
  EXPECT_EQ(step(kScrControlTrackNext), "Rudir Eredivo");
  EXPECT_EQ(guest_rs16(kPictureKeyTrack), -1) << "the picture is loaded again";
  EXPECT_EQ(shown(), "Rudir Eredivo");
  EXPECT_EQ(guest_rs16(rs(kRsTrack)), 3) << "the game's choice stays at track 3's rally variant";
  EXPECT_EQ(step(kScrControlTrackNext), "4 plain");
  EXPECT_EQ(guest_rs16(kPictureKeyTrack), -1);
  EXPECT_EQ(step(kScrControlTrackPrev), "Rudir Eredivo");
  EXPECT_EQ(step(kScrControlTrackPrev), "3 rally");
  EXPECT_EQ(guest_rs16(kPictureKeyTrack), -1);
  EXPECT_EQ(step(kScrControlTrackPrev), "3 mirrored");
  // Two steps land on Rudir Eredivo, one forward from "3 rally" and one back from "4 plain", and
  // each logs the line once.
  EXPECT_EQ(log.count_containing(kShownLine), 2u);
}

// Only the mirrored variants are unlocked at first, so the step after "3 mirrored" goes straight
// to track 4 and the step back returns to "3 mirrored".
TEST_F(ExtraTrackHooksTest, NotOfferedWhileTheRallyVariantsAreClosed) {
  guest_w32(kMirroredUnlock, 1);
  guest_w16(rs(kRsRaceType), 1);
  choose(3, true, false);
  EXPECT_EQ(step(kScrControlTrackNext), "4 plain");
  EXPECT_EQ(step(kScrControlTrackPrev), "3 mirrored");
  // Unlock-all opens the rally variants (through the unlock pass) and Rudir Eredivo with them.
  host_options().unlock_all = true;
  // Starts from track 3's rally variant, the one place from which a forward step can reach Rudir
  // Eredivo.
  choose(3, false, true);
  EXPECT_EQ(step(kScrControlTrackNext), "Rudir Eredivo");
  // Linked play or race type 3 offers it not.
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k ? "race type 3" : "linked");
    // The step before this loop left Rudir Eredivo selected. Without clearing it, shown() would
    // report it whatever the next step did.
    extra_track_set_selected(false);
    choose(3, false, true);
    if (k) guest_w16(rs(kRsRaceType), 3);
    else guest_w16(kLinkModeWord, 1);
    EXPECT_NE(step(kScrControlTrackNext), "Rudir Eredivo");
    // Linked play is switched off again so that the second round is refused for its race type
    // alone.
    guest_w16(kLinkModeWord, 0);
    guest_w16(rs(kRsRaceType), 1);
  }
}

// The code KESTO, typed letter by letter while Control Central steps its eighth code.
class ExtraTrackCodeTest : public ExtraTrackHooksTest {
 protected:
  // Builds a small keyboard and two codes in guest memory. The eighth game code becomes "XX",
  // which shares no letter with KESTO, so typing one code never advances the other.
  void SetUp() override {
    ExtraTrackHooksTest::SetUp();
    sound = &contract_fake(kFePlaySoundContract);
    static constexpr struct {
      char letter;
      uint8_t scan;
    } kLetters[] = {{'K', 0x25}, {'E', 0x12}, {'S', 0x1F}, {'T', 0x14}, {'O', 0x18}, {'X', 0x2D}};
    for (const auto& l : kLetters) {
      // The letters go into the second key table, one table length past the start, indexed by scan
      // code. scan_ keeps the reverse mapping so that type() can find the key to hold down.
      guest_w8(kKeyTables + kKeyTableBytes + l.scan, static_cast<uint8_t>(l.letter));
      scan_[l.letter - 'A'] = l.scan;
    }
    store(kExtraTrackCode.code, "KESTO");
    store(kTypedCodes[7].code, "XX");
  }
  // Codes are stored with kOffset added to each letter, so 'K' (0x4B) becomes 0x6C. The loop runs
  // one past the last letter to write the terminator, which stays a plain zero.
  static void store(uint32_t at, const std::string& letters) {
    for (size_t i = 0; i <= letters.size(); ++i)
      guest_w8(at + static_cast<uint32_t>(i), i < letters.size() ? static_cast<uint8_t>(letters[i] + kOffset) : 0);
  }
  // One pass of Control Central: the letter held, the eighth code stepped.
  uint32_t type(char letter) {
    // The whole state table is cleared first, so exactly one key is down in each pass and the
    // previous letter counts as released.
    for (uint32_t s = 0; s < kKeyStateTableBytes; ++s) guest_w8(kKeyStateTable + s, 0);
    // Only the letters listed in SetUp have a scan code. Any other capital would find 0 in scan_
    // and mark the table's first byte.
    if (letter) guest_w8(kKeyStateTable + scan_[letter - 'A'], 1);
    // The routine takes the address of the code's position in eax and of its letters in edx, and
    // answers in eax. ecx and esi carry markers that must survive the extra code being stepped
    // within the same call.
    cpu.eax = kTypedCodes[7].position;
    cpu.edx = kTypedCodes[7].code;
    cpu.ecx = 0xC0C0C0C0;
    cpu.esi = 0x51515151;
    call(cpu, kScrControlCodeStep, kCodeSite);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    return cpu.eax;
  }
  static constexpr int32_t kOffset = 0x21;
  FakeRoutine* sound = nullptr;
  uint8_t scan_[26] = {};
};

// Four letters bring the position to 4 without any effect; the fifth sets code_typed, opens the
// rally variants and plays sound 72. Typing the code a second time must add neither a sound nor a
// log line.
TEST_F(ExtraTrackCodeTest, KestoOpensTheRallyVariantsWithOneSoundAndOneLine) {
  CapturedLog log;
  for (char l : std::string("KEST")) EXPECT_EQ(type(l), 0u) << l;
  EXPECT_EQ(guest_r32(kExtraTrackCode.position), 4u);
  EXPECT_FALSE(fix_unlock_state().code_typed);
  EXPECT_EQ(type('O'), 0u) << "the caller gets its own code's answer";
  EXPECT_TRUE(fix_unlock_state().code_typed);
  EXPECT_EQ(guest_r32(kRallyUnlock), 1u);
  ASSERT_EQ(sound->calls.size(), 1u);
  EXPECT_EQ(sound->calls[0].regs.eax, 72u);
  EXPECT_EQ(sound->calls[0].return_address, kCodeSite);
  for (char l : std::string("KESTO")) type(l);
  EXPECT_EQ(sound->calls.size(), 1u) << "the code is stepped no more";
  EXPECT_EQ(guest_r32(kExtraTrackCode.position), 5u) << "left where it was completed";
  EXPECT_EQ(log.count_containing(kCodeLine), 1u);
}

// The first X answers 0 and the second completes "XX" and answers 1. With the link word set, all
// five letters of KESTO then leave the extra code's position at 0.
TEST_F(ExtraTrackCodeTest, TheGamesOwnCodeAnswersAsBeforeAndLinkedPlayStepsNoExtraCode) {
  EXPECT_EQ(type('X'), 0u);
  EXPECT_EQ(type('X'), 1u) << "the eighth code completes as it would without the hook";
  guest_w16(kLinkModeWord, 1);
  for (char l : std::string("KESTO")) type(l);
  EXPECT_EQ(guest_r32(kExtraTrackCode.position), 0u);
  EXPECT_FALSE(fix_unlock_state().code_typed);
  EXPECT_TRUE(sound->calls.empty());
}

// Open rally variants must not be taken as a sign that the code was already typed: code_typed is a
// record of its own and still has to be set.
TEST_F(ExtraTrackCodeTest, TypedWhileTheRallyVariantsAreOpenStillCountsOnce) {
  guest_w32(kRallyUnlock, 1);
  for (char l : std::string("KESTO")) type(l);
  EXPECT_TRUE(fix_unlock_state().code_typed);
  EXPECT_EQ(sound->calls.size(), 1u);
}

// In each row the fields up to speed are the input and the rest is the expected outcome. The Rudir
// Eredivo race needs the selection, the rally flag, no link and the exact name "tr5"; "tr50" shows
// that a matching prefix is not enough. Arcade Mode raises the speed level only from 1 to 2 and
// only without a link.
TEST_F(ExtraTrackHooksTest, TheRaceStartMakesTheRudirEredivoRaceAndAppliesArcadeMode) {
  struct Case {
    const char* name;
    bool selected, rally, linked, arcade;
    const char* track;
    uint32_t speed;
    bool race;
    const char* rule_name;
    uint32_t speed_after;
  };
  const Case cases[] = {
      {"Rudir Eredivo", true, true, false, false, "tr5", 1, true, "tr5", 1},
      {"Rudir Eredivo shown, linked", true, true, true, false, "tr5", 1, false, "tr6", 1},
      {"tr5 rally, not shown", false, true, false, false, "tr5", 1, false, "tr6", 1},
      {"another track", true, true, false, false, "tr50", 1, false, "tr6", 1},
      {"Arcade Mode", false, false, false, true, "tr1", 1, false, "tr6", 2},
      {"Arcade Mode at another speed", false, false, false, true, "tr1", 3, false, "tr6", 3},
      {"Arcade Mode, linked", false, false, true, true, "tr1", 1, false, "tr6", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CapturedLog log;
    // The race flag is not reset between rows. The first row leaves it set and the second expects
    // it clear, so setting the track name must clear the flag as well as set it.
    extra_track_set_selected(k.selected);
    guest_w32(kRallyFlag, k.rally ? 1 : 0);
    guest_w16(kLinkModeWord, k.linked ? 1 : 0);
    host_options().arcade_mode = k.arcade;
    guest_w32(kRaceSpeedLevel, k.speed);
    // The 7s are markers: they must survive unless Arcade Mode applies, which writes 2 and 3.
    guest_w32(kPacingLong, 7);
    guest_w32(kPacingShort, 7);
    guest_write(0x2000000, k.track, static_cast<uint32_t>(std::string(k.track).size() + 1));
    // A name that no row expects, so "tr5" or "tr6" found later must have been written by this
    // call.
    guest_write(kSpecialRuleTrackName, "xyz", 4);
    cpu.eax = 0x2000000;
    call_routine(kTrackSetName, {});
    EXPECT_EQ(extra_track_race(), k.race);
    EXPECT_EQ(hooks_text(kSpecialRuleTrackName), k.rule_name);
    EXPECT_EQ(guest_r32(kRaceSpeedLevel), k.speed_after);
    // Taken from the speed change, not from the switch: the row at speed 3 has Arcade Mode on, yet
    // expects untouched pacing and no log line.
    const bool arcade = k.speed_after != k.speed;
    EXPECT_EQ(guest_r32(kPacingLong), arcade ? 2u : 7u);
    EXPECT_EQ(guest_r32(kPacingShort), arcade ? 3u : 7u);
    EXPECT_EQ(log.count_containing("race: Rudir Eredivo (the road of tr5"), k.race ? 1u : 0u);
    EXPECT_EQ(log.count_containing("race: Arcade Mode (3, 3, 2 timer ticks a step)"), arcade ? 1u : 0u);
  }
}

// A race started with Arcade Mode on runs its steps at 3, 3 and 2 timer ticks: the pacing the race
// starts from the speed level the hook left.
TEST_F(ExtraTrackHooksTest, ARaceStartedInArcadeModeIsPacedFaster) {
  // The fixture does not install the race's own routines, and this test needs its real pacing
  // start and timer callback.
  install_routines(race_main_routines, race_main_routine_count);
  std::vector<uint32_t> ticks;
  uint32_t tick = 0;
  // Records the pacing thread's wake-ups.
  contract_fake(kThreadSetEventContract, [&](GuestCpuState& c) {
    // tick is captured by reference, so each wake-up is recorded under the number of the timer
    // call that caused it.
    ticks.push_back(tick);
    thread_set_event_answer(c);
  });
  for (bool arcade : {false, true}) {
    SCOPED_TRACE(arcade ? "Arcade Mode" : "plain");
    host_options().arcade_mode = arcade;
    // Set again in each round, because the hook raises the level to 2 in Arcade Mode.
    guest_w32(kRaceSpeedLevel, 1);
    guest_string_write(0x2000000, "tr2");
    cpu.eax = 0x2000000;
    // Must run before the pacing starts, since it leaves the speed level that kRaceStartPacing
    // then picks up.
    call_routine(kTrackSetName, {});
    EXPECT_EQ(call_routine(kRaceStartPacing, {}), arcade ? 2u : 1u);
    ticks.clear();
    for (tick = 1; tick <= 21; ++tick) call_routine(kRaceTimerCallback, {});
    // Arcade Mode steps come after 3, 3, 3, 2, 3, 3 and 2 ticks. Both lists hold seven steps
    // within 21 ticks, so the times are compared and not just the count.
    EXPECT_EQ(ticks, arcade ? (std::vector<uint32_t>{3, 6, 9, 11, 14, 17, 19})
                            : (std::vector<uint32_t>{3, 6, 9, 12, 15, 18, 21}));
  }
}

}  // namespace
