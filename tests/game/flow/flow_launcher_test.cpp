// The race session launcher: a live race from configuration to write-back, the replay modes, a
// damaged replay refused, the link start and the exchange of set-ups.
#include "game/flow/flow_session.h"
#include "game/race/race_main.h"
#include "game/race/race_main_neighbours.h"
#include "game/race/replay/replay.h"
#include "game/scene/scene_race.h"
#include "tests/game/flow/flow_script_fixture.h"
#include <algorithm>

#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/controls_start_contracts.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/race_pacing_contracts.h"
#include "tests/kit/contracts/race_replay_command_contracts.h"
#include "tests/kit/contracts/scene_launch_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {
// The guest address of the argument vector handed to the launcher. SetUp stores two string
// pointers here; the strings lie 0x20 bytes apart, so the first may use at most 31 characters and
// its end before it runs into the second.
constexpr uint32_t kVector = 0x05000000;
constexpr uint32_t kName0 = 0x05000100, kName1 = 0x05000120;
// The one address the memory manager's fake hands out. The fake for giving memory back checks that
// it gets this same address.
constexpr uint32_t kArtBuffer = 0x06000000;

// Runs the launcher against recorded fakes. Each routine given to record leaves its name in the
// shared order list when called, so a test can compare whole call sequences; contract_fake takes
// no name, so those routines do not show up there. A test that needs other behaviour records the
// same address again before it calls run.
class FlowLauncherTest : public FlowScriptTest {
 protected:
  // The base fixture is set up first, then the routines, then the guest state of a plain live race
  // on track 4. Tests change single settings from this base.
  void SetUp() override {
    FlowScriptTest::SetUp();
    // The caller passes a pointer in eax, and the time the tests check is the one stored through
    // it, 0x12345678. The null check keeps a call without a pointer from writing to guest address
    // 0.
    record(kRtTime, "time", {1000}, [](GuestCpuState& c) {
      if (c.eax != 0) guest_w32(c.eax, 0x12345678);
    });
    record(kRtSrand, "srand");
    // Twelve different primes, so that each product of two neighbouring draws shows which pair
    // made it: 3 * 5 gives 15, 7 * 11 gives 77.
    rand_ = &record(kRtRand, "rand", {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41});
    record(kKeyCodeToScan, "key_code_to_scan");
    // These routines only leave their names. As fill_words writes nothing here, the memory it is
    // asked to fill keeps its earlier contents.
    for (auto [a, n] : std::vector<std::pair<uint32_t, std::string>>{
             {kMouseSetArea, "mouse_set_area"},
             {kMemFillWords, "fill_words"},                  {kRaceChooseCars, "choose_cars"},
             {kTickService, "tick_service"},
             {kRaceFinaliseResults, "finalise_results"},     {kFeMusicFadeOut, "fade_music"},
             {kFeMusicClose, "close_music"},                 {kKeyNumLockOff, "num_lock_off"},
             {kFeMusicPump, "music_pump"}}) {
      record(a, n);
    }
    // The pacing, the replay's command words, the track's name and art buffer and the view's
    // state through their contracts, answering as the routines do on the test's state; the art
    // buffer comes from the memory manager's stand-in.
    record(kCtlResetAllInputRingsContract, "reset_input_rings", ctl_reset_all_input_rings_answer);
    // The reset of all rings resets each through ctl_reset_input_ring.
    contract_fake(kCtlResetInputRingContract, ctl_reset_input_ring_answer);
    record(kTrackAllocArtBufferContract, "alloc_art_buffer", track_alloc_art_buffer_answer);
    record(kTrackFreeArtBufferContract, "free_art_buffer", track_free_art_buffer_answer);
    record(kRaceStartPacingContract, "start_pacing", race_start_pacing_answer);
    record(kRaceSetStepPacingContract, "set_step_pacing", race_set_step_pacing_answer);
    record(kRaceStopPacingContract, "stop_pacing", race_stop_pacing_answer);
    record(kReplayClearLoadedFlagContract, "clear_loaded_flag", replay_clear_loaded_flag_answer);
    record(kReplaySetCommandContract, "set_command", replay_set_command_answer);
    record(kTrackSetNameContract, "set_track_name", track_set_name_answer);
    // Allocating raises the count and freeing lowers it, so a test can tell from zero that each
    // art buffer handed out has come back.
    contract_fake(kMemAllocContract, [this](GuestCpuState& c) {
      c.eax = kArtBuffer;
      ++art_buffers;
    });
    contract_fake(kMemFreeContract, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kArtBuffer);
      --art_buffers;
    });
    // The link code's race-start routines through their contracts. (Beyond their contracts: in a
    // linked race they only record; the start wait's own tick and deadline are left out.)
    record(kLinkClearTimedEventsContract, "clear_timed_events", link_clear_timed_events_answer);
    record(kLinkStartWaitContract, "start_wait");
    record(kLinkSyncRaceStartContract, "sync_race_start", [](GuestCpuState& c) { c.eax = 1; });
    record(kLinkMarkAbsentPlayersContract, "mark_absent", link_mark_absent_players_answer);
    record(kLinkCopyPlayerSetupContract, "copy_setup", link_copy_player_setup_answer);
    record(kLinkSendPlayerSetupContract, "send_setup");
    record(kLinkReceiveRaceSetupContract, "receive_setup");
    record(kLinkCollectPlayerSetupsContract, "collect_setups", link_collect_player_setups_answer);
    record(kLinkSendRaceSetupContract, "send_race_setup");
    // An answer of 1 means the wait succeeded. The linked test records this routine again with 0
    // to make the barrier fail.
    wait_all = &record(kLinkWaitAllPlayersContract, "wait_all", [](GuestCpuState& c) { c.eax = 1; });
    race = &record(kRaceMain, "race_main");
    // The race view: two layouts past its default, view set 1.
    view_state_set(1, 3, 1);
    view = &record(kViewGetStateContract, "view_get_state", view_get_state_answer);
    // By default the reader leaves the configuration as it is. The replay tests put in a fake that
    // writes what a file would hold.
    replay_read = &record(kReplayReadRaceConfig, "read_replay_config");
    // Entry 0 is slot0 and entry 1 the track name. With the count of 2 that run passes by default,
    // the launcher takes the track's name from entry 1.
    guest_w32(kVector, kName0);
    guest_w32(kVector + 4, kName1);
    guest_string_write(kName0, "slot0");
    guest_string_write(kName1, "track07");
    guest_w32(kMemFigureFirst, 8000000);
    guest_w32(kMemFigureSecond, 8000000);
    guest_w32(kJoyInUse, 1);
    // The pattern joins folder and file name, so entry 8 must end with its slash: gamedata/replay/
    // and LAST.RPL become gamedata/replay/LAST.RPL.
    guest_string_write(kReplayPathPattern, "%s%s");
    guest_string_write(path_entry(8), "gamedata/replay/");
    // Each of the nine track words gets its own value, 10 to 18, so the word the launcher picks
    // tells which track it used.
    for (uint32_t t = 0; t < 9; ++t) guest_w32(rc(kRcTrackWords) + 4 * t, 10 + t);
    setting(kRsTrack, 4);
    setting(kRsRaceType, 1);
    setting(kRsMusicOn, 1);
  }
  // The session's settings are 16-bit words. The cast keeps the bit pattern of a negative value,
  // so -1 is stored as 0xFFFF.
  static void setting(uint32_t offset, int16_t v) { guest_w16(rs(offset), static_cast<uint16_t>(v)); }
  // Calls the launcher with the argument count and the vector and gives back its result. A count
  // of 1 leaves the track name out of the arguments, as the replay test does.
  uint32_t run(uint32_t argc = 2) { return run_reg(kGameRunRace, argc, kVector); }
  FakeRoutine* rand_ = nullptr;
  FakeRoutine* wait_all = nullptr;
  FakeRoutine* race = nullptr;
  FakeRoutine* view = nullptr;
  FakeRoutine* replay_read = nullptr;
  int art_buffers = 0;  // art buffers handed out and not given back
};

// Follows one unlinked race through three stages: the calls before the race, the configuration
// built from the settings, and the settings and display copies written back afterwards.
TEST_F(FlowLauncherTest, ALiveRaceFromConfigurationToWriteBack) {
  setting(kRsLayout, 1);
  setting(kRsViewSet, 3);
  setting(kRsDetail, 2);
  setting(kRsOption126, 1);
  setting(kRsPlainSky, 1);
  guest_w16(kSoundFlagWord, 0xFFFF);
  setting(kRsVolume112, 90);
  setting(kRsVolume108, 80);
  setting(kRsSoundDevice, 2);
  // The race leaves values that differ from the settings made above, view set 2 instead of 3 and
  // detail 1 instead of 2. Without that difference the write-back checks could not tell a copied
  // value from an untouched one.
  record(kRaceMain, "race_main", {0}, [](GuestCpuState&) {
    guest_w8(kRaceViewSetByte, 2);
    guest_w8(kRaceDetailByte, 1);
    guest_w16(kRaceEndWord, 1);
  });
  EXPECT_EQ(run(), 0u);
  const std::vector<std::string> expected = {
      "time", "srand", "rand", "rand", "rand", "rand", "rand", "rand", "rand", "rand", "rand", "rand", "rand", "rand",
      "reset_input_rings", "mouse_set_area"};
  // Sixteen calls are one time, one srand, twelve rand, the ring reset and the mouse area. Calls
  // between these and the art buffer's allocation are not compared.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 16), expected);
  const std::vector<std::string> tail = {
      "alloc_art_buffer", "start_pacing", "fill_words", "time", "collect_setups", "tick_service", "send_race_setup",
      "clear_loaded_flag", "set_command", "choose_cars", "set_track_name", "mark_absent", "tick_service",
      "race_main", "tick_service", "stop_pacing", "view_get_state", "finalise_results", "fade_music",
      "close_music", "num_lock_off"};
  // If the allocation was not recorded, the index is the size of the list, and the comparison with
  // the tail fails.
  const size_t from = std::find(order.begin(), order.end(), "alloc_art_buffer") - order.begin();
  EXPECT_EQ(since(from), tail);
  const uint32_t products[6] = {15, 77, 221, 437, 899, 1517};
  // Each word of the random state is the product of two draws in turn, so six words use up the
  // twelve answers of the rand fake.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(guest_r32(kSysRandomState + 4 * i), products[i]);
  EXPECT_EQ(guest_r32(rc(kRcTimeStamp)), 0x12345678u);
  // Both generator words come out odd although the time stamp is even: 0x12345678 gives
  // 0x12345679, and three times the stamp, 0x369D0368, gives 0x369D0369.
  EXPECT_EQ(guest_r32(kRandomMultiplier), 0x12345679u);
  EXPECT_EQ(guest_r32(kRandomState), (3u * 0x12345678u) | 1u);
  EXPECT_EQ(text_at(rc(kRcTrackName)), "track07");
  EXPECT_EQ(guest_r32(kRaceHighResolution), 1u);
  EXPECT_EQ(guest_r32(kRaceLowResolution), 0u);
  // Track 4 selects the word 10 + 4 from the nine words that SetUp wrote.
  EXPECT_EQ(guest_r32(kRaceTrackWord), 14u);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(guest_r32(rc(kRcProfiles) + 4 * i), 0u) << "the fill is a fake";
  const uint32_t local = player_setup(0);
  // The 16-bit volume and device settings arrive widened to 32 bits in the set-up of player 0, the
  // local player of an unlinked race.
  EXPECT_EQ(guest_r32(local + kPsVolume31), 90u);
  EXPECT_EQ(guest_r32(local + kPsVolume35), 80u);
  EXPECT_EQ(guest_r32(local + kPsSoundDevice), 2u);
  // Written back: the layout from the view, the option bytes as the race left them.
  EXPECT_EQ(guest_r16(rs(kRsLayout)), 2u);
  EXPECT_EQ(guest_r16(rs(kRsViewSet)), 2u);
  EXPECT_EQ(guest_r16(rs(kRsDetail)), 1u);
  EXPECT_EQ(guest_r16(rs(kRsOption126)), 1u);
  EXPECT_EQ(guest_r16(rs(kRsPlainSky)), 1u);
  // The copy holds 2, 2 and 1 in three neighbouring 16-bit words, the same values as the layout,
  // view set and detail checked above.
  EXPECT_EQ(guest_r16(kEventDisplayCopy + 0), 2u);
  EXPECT_EQ(guest_r16(kEventDisplayCopy + 2), 2u);
  EXPECT_EQ(guest_r16(kEventDisplayCopy + 4), 1u);
  EXPECT_EQ(guest_r16(kRaceEndCopy), 1u);
}

// At resolution setting 1 the requested view set 3 comes down to 1. The race fake changes nothing
// here, so the byte still holds what the launcher put there, and the same 1 is written back to the
// setting.
TEST_F(FlowLauncherTest, MouseAreaResolutionAndTheViewSetClampAtLowResolution) {
  setting(kRsResolution, 1);
  setting(kRsViewSet, 3);
  FakeRoutine& area = record(kMouseSetArea, "mouse_set_area");
  run();
  EXPECT_EQ(std::vector<uint32_t>(area.calls[0].stack.begin(), area.calls[0].stack.begin() + 4),
            (std::vector<uint32_t>{32, 180, 288, 200}));
  EXPECT_EQ(guest_r32(kRaceLowResolution), 1u);
  EXPECT_EQ(guest_r8(kRaceViewSetByte), 1u);
  EXPECT_EQ(guest_r16(rs(kRsViewSet)), 1u);
}

// The field has ten bytes, so nine of the 22 characters and the end fit. The race type is checked
// as well because a longer copy would run into it.
TEST_F(FlowLauncherTest, ALongTrackNameIsCutToItsField) {
  guest_string_write(kName1, "averyverylongtrackname");
  run();
  EXPECT_EQ(text_at(rc(kRcTrackName)), "averyvery");
  EXPECT_EQ(guest_r32(rc(kRcRaceType)), 1u) << "the field after the name is left";
}

// Flag value 8 brings in a call of set_step_pacing that the plain live race does not make, and the
// speed level becomes 3.
TEST_F(FlowLauncherTest, SpeedFlagEightRederivesThePacing) {
  guest_w32(kRaceFlagsWord, 8);
  run();
  EXPECT_EQ(guest_r32(rc(kRcSpeedLevel)), 3u);
  EXPECT_EQ(count("set_step_pacing"), 1u);
  EXPECT_EQ(guest_r32(kPacingShort), 2u) << "level 3's step counts";
  EXPECT_EQ(guest_r32(kPacingLong), 3u);
}

// Each replay mode has its own command word: mode 1 gives 4, mode 2 gives 5 and mode 3 gives 8.
// The configuration then comes from the replay reader and no longer from the arguments.
TEST_F(FlowLauncherTest, ReplayModesPlayTheNamedReplay) {
  struct Case {
    int16_t mode;
    uint32_t command;
    uint32_t state;
    uint32_t result;
  };
  // The result is 1 only for mode 3 with the state word at 0x40 after the race. State 0x41 in mode
  // 3 gives 0, and so does 0x40 in mode 1.
  for (const Case& k : {Case{1, 4, 0x40, 0}, Case{2, 5, 0, 0}, Case{3, 8, 0x40, 1}, Case{3, 8, 0x41, 0}}) {
    SCOPED_TRACE(k.mode);
    order.clear();
    setting(kRsReplayMode, k.mode);
    guest_string_write(rs(kRsReplayName), "LAST.RPL");
    // Recorded anew in each pass, so its list of calls starts empty and must hold exactly one call
    // at the end.
    FakeRoutine& command = record(kReplaySetCommandContract, "set_command", replay_set_command_answer);
    // A sound file's configuration, as the replay reader leaves it: one player of two cars.
    record(kReplayReadRaceConfig, "read_replay_config", {0}, [](GuestCpuState&) {
      // The literal spells out nine bytes and its implicit end is the tenth, which fills the track
      // name field completely.
      guest_write(rc(kRcTrackName), "trk03\0\0\0\0", 10);
      guest_w32(rc(kRcPlayers), 1);
      guest_w32(rc(kRcTrack), 3);
      guest_w32(rc(race_nb::kRcCarCount), 2);
      guest_w32(kRaceConfigLocalPlayer, 0);
    });
    record(kRaceMain, "race_main", {0}, [&](GuestCpuState&) { guest_w32(kRaceStateWord, k.state); });
    // The argument's name differs from the replay's, and the count is 1. Finding trk03 afterwards
    // shows that the replay's own name was used.
    guest_string_write(kName1, "ignored");
    EXPECT_EQ(run(1), k.result);
    ASSERT_EQ(command.calls.size(), 1u);
    EXPECT_EQ(command.calls[0].regs.eax, k.command);
    EXPECT_EQ(guest_r32(kReplayLoadedFlag), 1u) << "the command plays a loaded replay";
    EXPECT_EQ(text_at(kReplayPlaybackPath), "gamedata/replay/LAST.RPL");
    EXPECT_EQ(text_at(rc(kRcTrackName)), "trk03");
    EXPECT_EQ(count("collect_setups"), 0u) << "no exchange in playback";
    EXPECT_EQ(count("race_main"), 1u);
  }
}

TEST_F(FlowLauncherTest, ADamagedReplayIsRefusedAndNothingElseChanges) {
  struct Case {
    const char* label;
    std::string name;  // 10 bytes of the track name field
    int32_t players, track;
    const char* why;
  };
  // The explicit length of 10 keeps the zero bytes inside each string. The counts and tracks lie
  // just outside their ranges: 0 and 9 players, and track 9 or -1 where the tracks run from 0 to
  // 8.
  const Case cases[] = {
      {"name without an end", std::string(10, 'n'), 1, 3, "its track name has no end"},
      {"name with a folder", std::string("..\\x\0\0\0\0\0\0", 10), 1, 3, "is not a file name"},
      {"no players", std::string("trk\0\0\0\0\0\0\0", 10), 0, 3, "player count"},
      {"nine players", std::string("trk\0\0\0\0\0\0\0", 10), 9, 3, "player count"},
      {"track 9", std::string("trk\0\0\0\0\0\0\0", 10), 1, 9, "track number"},
      {"track -1", std::string("trk\0\0\0\0\0\0\0", 10), 1, -1, "track number"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    order.clear();
    setting(kRsReplayMode, 2);
    guest_string_write(rs(kRsReplayName), "LAST");
    // The reader answers 0 as it does for a sound replay, so the refusal must come from the
    // contents. The 0xEE bytes mark a large part of the configuration, and any of them left behind
    // fails the comparison.
    record(kReplayReadRaceConfig, "read_replay_config", {0}, [&](GuestCpuState&) {
      guest_write(rc(kRcTrackName), k.name.data(), 10);
      guest_w32(rc(kRcPlayers), static_cast<uint32_t>(k.players));
      guest_w32(rc(kRcTrack), static_cast<uint32_t>(k.track));
      for (uint32_t i = 60; i < 660; ++i) guest_w8(kRaceConfig + i, 0xEE);
    });
    guest_w32(rc(kRcTrack), 4);
    std::vector<uint8_t> before(kRaceConfigBytes);
    CapturedLog log;
    // What the configuration is just before the file is read: after the set-up steps.
    record(kReplaySetCommandContract, "set_command", [&](GuestCpuState& c) {
      // The copy is taken inside the command's fake because the launcher itself changes the
      // configuration before this point. A copy made before run would differ even after a correct
      // restore.
      for (uint32_t i = 0; i < kRaceConfigBytes; ++i) before[i] = guest_r8(kRaceConfig + i);
      replay_set_command_answer(c);
    });
    EXPECT_EQ(run(), 0u);
    for (uint32_t i = 0; i < kRaceConfigBytes; ++i) ASSERT_EQ(guest_r8(kRaceConfig + i), before[i]) << "byte " << i;
    EXPECT_EQ(count("race_main"), 0u);
    EXPECT_EQ(count("choose_cars"), 0u);
    // The pacing and the art buffer were already started when the file was refused, so both have
    // to be undone although no race ran.
    EXPECT_EQ(count("stop_pacing"), 1u);
    EXPECT_EQ(count("alloc_art_buffer"), 1u);
    EXPECT_EQ(count("free_art_buffer"), 1u) << "the art buffer goes back with the refused replay";
    EXPECT_EQ(art_buffers, 0);
    EXPECT_EQ(guest_r32(kArtContainers), 0u);
    EXPECT_EQ(guest_r32(kReplayPendingCommand), 5u) << "the command to play the named replay";
    EXPECT_EQ(log.count_containing(k.why), 1u);
  }
}

// The names cover a way up the folders, a slash, a drive colon, an empty name and the Windows
// device names, which stay reserved even with an extension, as in nul.rpl. The refusal comes
// before the reader is called.
TEST_F(FlowLauncherTest, AReplayNameOutsideTheReplayFolderIsNotOpened) {
  for (const char* name : {"..\\config\\config.dat", "a/b", "c:x", "con", "", "nul.rpl"}) {
    SCOPED_TRACE(name);
    order.clear();
    setting(kRsReplayMode, 1);
    guest_string_write(rs(kRsReplayName), name);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(count("read_replay_config"), 0u);
    EXPECT_EQ(count("race_main"), 0u);
    // The two counts are compared with each other, so the test holds whether the name is refused
    // before or after the buffer is allocated.
    EXPECT_EQ(count("free_art_buffer"), count("alloc_art_buffer"));
    EXPECT_EQ(art_buffers, 0);
  }
}

TEST_F(FlowLauncherTest, LinkedStartAndTheExchangeOfSetups) {
  struct Case {
    const char* label;
    uint32_t wait_answer;
    int16_t hosting;
    bool link_drops;
    std::vector<std::string> exchange;
    uint32_t end_word;
  };
  // The host collects the set-ups and sends the race set-up. The guest pumps the music, sends its
  // own set-up and receives the race's. With a failed barrier only the local copy is made, and the
  // race still runs.
  const Case cases[] = {
      {"host", 1, 1, false, {"collect_setups", "send_race_setup"}, 1},
      {"guest", 1, 0, false, {"music_pump", "send_setup", "receive_setup"}, 1},
      {"barrier fails", 0, 0, false, {"copy_setup"}, 1},
      {"link drops in the race", 1, 1, true, {"collect_setups", "send_race_setup"}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    order.clear();
    // Set in each pass because the race fake of the last case clears the link mode word to act out
    // a lost link.
    guest_w16(kLinkModeWord, 1);
    guest_w16(kLinkPlayerCount, 2);
    guest_w16(kLinkLocalPlayer, 1);
    setting(kRsNetworkGame, k.hosting);
    // The answer is captured by value, so the fake does not depend on the loop's reference to the
    // case.
    record(kLinkWaitAllPlayersContract, "wait_all", [answer = k.wait_answer](GuestCpuState& c) { c.eax = answer; });
    record(kLinkSyncRaceStartContract, "sync_race_start", [](GuestCpuState& c) { c.eax = 1; });
    // A leftover value, so that finding 1 later shows the launcher wrote the handshake itself once
    // the barrier had passed.
    guest_w32(kRaceHandshake, 0x55);
    // The race reports end word 1 in all four cases. When the link mode is 0 on return, the copied
    // end word must be 2 instead, so the launcher has to look at the link again after the race.
    record(kRaceMain, "race_main", {0}, [&](GuestCpuState&) {
      guest_w16(kRaceEndWord, 1);
      if (k.link_drops) guest_w16(kLinkModeWord, 0);
    });
    run();
    // Only the calls of the exchange are kept, in the order they were made. The rest of the
    // sequence does not matter to this test.
    std::vector<std::string> seen;
    for (const auto& n : order)
      if (n == "collect_setups" || n == "send_race_setup" || n == "music_pump" || n == "send_setup" ||
          n == "receive_setup" || n == "copy_setup")
        seen.push_back(n);
    EXPECT_EQ(seen, k.exchange);
    EXPECT_EQ(guest_r32(kRaceLinkLost), k.wait_answer == 0 ? 1u : 0u);
    if (k.wait_answer) {
      EXPECT_EQ(guest_r32(kRaceHandshake), 1u);
    }
    EXPECT_EQ(guest_r16(kRaceEndCopy), k.end_word);
    EXPECT_EQ(guest_r32(rc(kRcPlayers)), 2u);
  }
}
}  // namespace
