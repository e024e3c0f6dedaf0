// The replay dispatcher, the replay modes, the highlight choice against a reference written from
// the rules, the clip changes with their slow motion, the clip cameras and the return to the race.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/game/race/replay/vcr_fixture.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"

namespace {

// A clip as the guest table holds it: first and last race clock, then the score byte, which is the
// score plus 128.
struct VcrTestClip {
  int32_t start, end, score;
  bool operator==(const VcrTestClip& o) const { return start == o.start && end == o.end && score == o.score; }
};
// Lets a failed comparison of clip lists print the three numbers of each clip.
std::ostream& operator<<(std::ostream& os, const VcrTestClip& k) {
  return os << "{" << k.start << ", " << k.end << ", " << k.score << "}";
}

// Reference of the highlight table as the recorder fills it: entry (clock mod 28800) / 60 keeps the
// highest score of its second, an entry of an earlier pass of the ring is reset first.
struct VcrTestEvent {
  int32_t clock, score;
};
std::vector<uint32_t> vcr_reference_table(const std::vector<VcrTestEvent>& events) {
  std::vector<uint32_t> t(480, 0);
  for (const VcrTestEvent& e : events) {
    // The entry wraps with the ring but the stored second does not. Clock 29400 goes to entry 10
    // with second 490, which sets it apart from clock 600 in the same entry.
    const int32_t i = (e.clock % 28800) / 60;
    const int32_t second = e.clock / 60;
    // Only a later second resets the entry, so events have to arrive in clock order where two
    // passes of the ring can meet.
    if (static_cast<int32_t>(t[i]) >> 8 < second) t[i] = 0;
    // Expects a score of at least -128, as a lower one would wrap to a huge number and win. The
    // events in these tests go from -20 to 126.
    const uint32_t biased = static_cast<uint32_t>(e.score + 128);
    if (biased > (t[i] & 0xFF)) t[i] = (static_cast<uint32_t>(second) << 8) | (biased & 0xFF);
  }
  return t;
}

// Reference of the highlight choice: the 30 best seconds by score (the later entry first among
// equals) of the usable ones, in time order, each a clip from 2 s before to 5 s after, joined
// where they overlap; the whole recording when nothing qualifies.
std::vector<VcrTestClip> vcr_reference_clips(const std::vector<uint32_t>& table, int32_t end) {
  // The second still running at the end is left out: an end of 5002 gives entries 0 to 82.
  const int32_t entries = std::min(480, end / 60);
  // Near a full ring the oldest part stops being usable. For an end of 28621, -179 / 60 truncates
  // to -2, and adding 60 makes second 58 the earliest. Up to 28620 the limit is -2, which lets
  // second 0 through the lead-in check below.
  const int32_t earliest = end - 28800 > -180 ? (end - 28800) / 60 + 60 : -2;
  std::vector<int32_t> candidates;
  for (int32_t i = 0; i < entries; ++i) {
    // Byte 129 is a score of 1, so a second scored 0 or less is no highlight. The stored second is
    // compared and not the index, since the two part after the first pass of the ring.
    if ((table[i] & 0xFF) >= 129 && static_cast<int32_t>(table[i]) >> 8 >= earliest) candidates.push_back(i);
  }
  std::sort(candidates.begin(), candidates.end(), [&](int32_t a, int32_t b) {
    if ((table[a] & 0xFF) != (table[b] & 0xFF)) return (table[a] & 0xFF) > (table[b] & 0xFF);
    return a > b;
  });
  if (candidates.size() > 30) candidates.resize(30);
  std::vector<int32_t> seconds;
  // From here on real seconds are used. In a wrapped ring entry 0 can hold second 480 while entry
  // 479 holds second 479, so index order would not be time order.
  for (int32_t i : candidates) seconds.push_back(static_cast<int32_t>(table[i]) >> 8);
  std::sort(seconds.begin(), seconds.end());
  std::vector<VcrTestClip> clips;
  for (int32_t s : seconds) {
    // This comes after the cut to 30, so a second dropped here is not replaced by a weaker one.
    // With the limit at 58, second 58 passes the first filter and fails here, as its clip would
    // begin at 56.
    if (s - 2 < earliest) continue;
    // Second 20 gives clocks 1080 to 1500, cut to the recording at both ends. The remainder of the
    // second by 480 leads back to its table entry for the score.
    VcrTestClip k{std::max(0, (s - 2) * 60), std::min(end, s * 60 + 300),
                  static_cast<int32_t>(table[s % 480] & 0xFF)};
    // Clips that merely touch stay apart: seconds 10 and 17 give 480 to 900 and 900 to 1320, while
    // 10 and 16 join into 480 to 1260. The seconds ascend, so the newer end is at least as late as
    // the one it replaces.
    if (!clips.empty() && clips.back().end > k.start) {
      clips.back().end = k.end;
      clips.back().score = std::max(clips.back().score, k.score);
    } else {
      clips.push_back(k);
    }
  }
  // Also reached when the lead-in check has dropped each candidate. The whole recording then
  // carries the fixed score byte 200.
  if (clips.empty()) clips.push_back({0, end, 200});
  return clips;
}

// Runs the dispatcher and the replay modes for real, while the file read, the start of playback
// and the camera and sound routines are fakes that keep the registers of each call. Tests read the
// arguments from eax and edx and the results from guest memory, and fake further routines, such as
// the panel input, where they need to steer the path.
class VcrCommandTest : public VcrFixture {
 protected:
  void SetUp() override {
    VcrFixture::SetUp();
    // The file read as the real one answers: 1 with the file in place, or 0 with the end of the
    // viewing pending and the race mode word at 32 when the file is refused.
    read_file = &fake_routine(kReplayReadFile);
    // The flag is read when the routine is called, so a test can still change it after SetUp.
    read_file->body = [this](GuestCpuState& c) {
      c.eax = file_sound ? 1 : 0;
      if (!file_sound) {
        guest_w32(kReplayPendingCommand, 6);
        guest_w32(kRaceStateWord, 32);
      }
    };
    playback = &fake_routine(kReplayStartPlayback);
    play_step = &fake_routine(kReplayPlayStep);
    // (Beyond their contracts: the camera's pick and placement are only recorded here.)
    pick_target = &contract_fake(kCamPickTargetContract);
    placement = &contract_fake(kCamSetPlacementContract);
    align = &contract_fake(kCamAlignToTrackContract, cam_align_to_track_answer);
    unmute = &contract_fake(kSfxUnmuteAllContract, sfx_unmute_all_answer);
    start_loops = &contract_fake(kSfxStartLoopsContract, sfx_start_loops_answer);
    resume_loops = &contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    stop_loops = &contract_fake(kSfxStopLoopsContract, sfx_stop_loops_answer);
    // Both range checks answer 0, nobody near, until a test changes their eax.
    pursuer = &contract_fake_eax(kRacePursuerInRangeContract, 0);
    rival = &contract_fake_eax(kRaceRivalInRangeContract, 0);
    overlay_input = &fake_routine(kOverlayPanelInput);
    guest_w32(kPlayerCount, 2);
  }
  // Reads as many clips as the guest's own count says, 12 bytes apart.
  std::vector<VcrTestClip> clips() {
    std::vector<VcrTestClip> v;
    for (int32_t i = 0; i < guest_rs32(kReplayClipCount); ++i) {
      const uint32_t a = kReplayClips + 12 * static_cast<uint32_t>(i);
      v.push_back({guest_rs32(a), guest_rs32(a + 4), guest_rs32(a + 8)});
    }
    return v;
  }
  void put_table(const std::vector<uint32_t>& t) {
    for (uint32_t i = 0; i < 480; ++i) guest_w32(kReplayHighlights + 4 * i, t[i]);
  }
  std::vector<uint32_t> table() {
    std::vector<uint32_t> t(480);
    for (uint32_t i = 0; i < 480; ++i) t[i] = guest_r32(kReplayHighlights + 4 * i);
    return t;
  }
  bool file_sound = true;
  FakeRoutine *read_file, *playback, *play_step, *pick_target, *placement, *align, *unmute, *start_loops,
      *resume_loops, *stop_loops, *pursuer, *rival, *overlay_input;
};

// Commands 1 to 3 start the mode of that number. 4, 5 and 8 read a file first and start modes 3, 2
// and 2, and 8 also sets the end-after-highlights flag. With a loaded file, 7 sets the race mode
// word to 32, or to 64 if that flag is set; without one it calls the return routine. 9 is no
// command and stays pending.
TEST_F(VcrCommandTest, PendingCommandsStartModesReadFilesOrEndTheViewing) {
  struct Case {
    uint32_t command;
    uint32_t loaded;
    uint8_t once;
    bool refused;           // the file read refuses the file
    size_t reads;
    uint32_t mode;          // replay_start_mode's eax, 0 when not called
    uint32_t pending_after;
    uint32_t race_mode;     // race mode word after
    uint8_t once_after;
    size_t returns;         // replay_return_to_race calls
  };
  const Case cases[] = {
      {1, 0, 0, false, 0, 1, 0, 0, 0, 0},  {2, 0, 0, false, 0, 2, 0, 0, 0, 0},  {3, 0, 0, false, 0, 3, 0, 0, 0, 0},
      {4, 1, 0, false, 1, 3, 0, 0, 0, 0},  {5, 1, 0, false, 1, 2, 0, 0, 0, 0},  {8, 1, 0, false, 1, 2, 0, 0, 1, 0},
      {6, 1, 0, false, 0, 0, 6, 32, 0, 0}, {7, 1, 0, false, 0, 0, 0, 32, 0, 0}, {7, 1, 1, false, 0, 0, 0, 64, 1, 0},
      {7, 0, 0, false, 0, 0, 0, 0, 0, 1},  {9, 0, 0, false, 0, 0, 9, 0, 0, 0},  {0, 0, 0, false, 0, 0, 0, 0, 0, 0},
      // A refused file starts no mode: the end of the viewing stays pending.
      {4, 1, 0, true, 1, 0, 6, 32, 0, 0},  {5, 1, 0, true, 1, 0, 6, 32, 0, 0},  {8, 1, 0, true, 1, 0, 6, 32, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("command " + std::to_string(k.command));
    // Calls and memory words would carry over between cases, so each gets a fresh set-up. It has
    // to come before the fakes and writes below. SetUp does not reset file_sound, so each case
    // sets it.
    GuestTest::TearDown();
    SetUp();
    FakeRoutine& start = fake_routine(kReplayStartMode);
    FakeRoutine& back = fake_routine(kReplayReturnToRace);
    file_sound = !k.refused;
    guest_w32(kRacePhase, 1);
    guest_w32(kReplayPendingCommand, k.command);
    guest_w32(kReplayLoadedFlag, k.loaded);
    guest_w8(kReplayEndAfterHighlights, k.once);
    guest_w32(kReplayModeWord, 1);
    reg_call(kReplayCommand);
    EXPECT_EQ(read_file->calls.size(), k.reads);
    ASSERT_EQ(start.calls.size(), k.mode != 0 ? 1u : 0u);
    if (k.mode != 0) {
      EXPECT_EQ(start.calls[0].regs.eax, k.mode);
    }
    EXPECT_EQ(guest_r32(kReplayPendingCommand), k.pending_after);
    EXPECT_EQ(guest_r32(kRaceStateWord), k.race_mode);
    EXPECT_EQ(guest_r8(kReplayEndAfterHighlights), k.once_after);
    EXPECT_EQ(back.calls.size(), k.returns);
    EXPECT_EQ(guest_r32(kReplayModeWord), k.command == 7 ? 0u : 1u);
    EXPECT_EQ(guest_r32(kRacePhase), k.refused ? 4u : 1u) << "a refused file leaves the race standing still";
  }
}

TEST_F(VcrCommandTest, CommandSixSetsTheRaceModeOnEveryStep) {
  guest_w32(kRacePhase, 1);
  guest_w32(kReplayPendingCommand, 6);
  for (int step = 0; step < 3; ++step) {
    // Command 6 stays pending, so setting the word back to 0 in between must not cancel the end of
    // the viewing.
    guest_w32(kRaceStateWord, 0);
    reg_call(kReplayCommand);
    EXPECT_EQ(guest_r32(kRaceStateWord), 32u);
  }
}

TEST_F(VcrCommandTest, TheLiveRaceHandsTheStepToTheOverlayPanelOnlyWhileWatching) {
  struct Case {
    uint16_t hold;
    uint32_t watched, local, moved;
    bool overlay;
  };
  FakeRoutine& panel = fake_routine(kReplayPanelInput);
  // The watch-only word, a watched car other than the local player's or a moved view is enough by
  // itself. Watching car 1 as local player 1 is the ordinary race and does not count.
  for (const Case& k : {Case{0, 0, 0, 0, false}, Case{1, 0, 0, 0, true}, Case{0, 2, 0, 0, true},
                        Case{0, 1, 1, 0, false}, Case{0, 0, 0, 1, true}}) {
    overlay_input->calls.clear();
    guest_w32(kRacePhase, 1);
    guest_w16(kLinkWatchOnly, k.hold);
    guest_w32(kWatchedCarIndex, k.watched);
    guest_w32(kLocalPlayerIndex, k.local);
    guest_w32(kViewMovedWord, k.moved);
    reg_call(kReplayCommand);
    EXPECT_EQ(overlay_input->calls.size(), k.overlay ? 1u : 0u) << k.hold << k.watched << k.local << k.moved;
  }
  // In state 1 the replay's own panel must not be read at all.
  EXPECT_TRUE(panel.calls.empty());
}

TEST_F(VcrCommandTest, VcrCodesCountRepeatsAndReachTheirRoutines) {
  FakeRoutine& panel = fake_routine(kReplayPanelInput);
  FakeRoutine& position = fake_routine(kReplayVcrPosition);
  FakeRoutine& speed = fake_routine(kReplayVcrSpeed);
  uint32_t next_code = 0;
  // Also checks that the dispatcher has emptied the code word, without which a step with no input
  // would repeat the old code.
  panel.body = [&](GuestCpuState& c) {
    EXPECT_EQ(guest_r32(kReplayVcrCode), 0u);  // cleared before the input runs
    guest_w32(kReplayVcrCode, next_code);
    c.eax = next_code;
  };
  guest_w32(kRacePhase, 2);
  guest_w32(kReplayPlayRate, 4);
  struct Step {
    uint32_t code;
    uint32_t repeat;      // repeat count after the step
    bool reset_pressed;   // pressed cleared and a redraw asked for
    size_t positions, speeds, picks;  // running totals
  };
  // The same code again raises the repeat count, and code 0 breaks the run: 3, 3, 3, 0, 3 gives 0,
  // 1, 2, 0, 0. Codes 3 and 7 reach their routines on repeats too, so a held button goes on
  // working. Code 10 picks a car on its first step and not on repeats, and 11 reaches none of the
  // three routines.
  const Step steps[] = {
      {3, 0, true, 1, 0, 0},  {3, 1, false, 2, 0, 0}, {3, 2, false, 3, 0, 0}, {0, 0, false, 3, 0, 0},
      {3, 0, true, 4, 0, 0},  {7, 0, true, 4, 1, 0},  {7, 1, false, 4, 2, 0}, {10, 0, true, 4, 2, 1},
      {10, 1, false, 4, 2, 1}, {10, 2, false, 4, 2, 1}, {11, 0, true, 4, 2, 1}, {0, 0, false, 4, 2, 1},
  };
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    next_code = s.code;
    // Put back before each step, so that a reset seen afterwards comes from this step and not an
    // earlier one.
    guest_w32(kVcrPressedButton, 5);
    guest_w32(kVcrRedrawRequest, 0);
    guest_w32(kReplayModeWord, 1);
    reg_call(kReplayCommand);
    EXPECT_EQ(guest_r32(kReplayVcrRepeat), s.repeat);
    EXPECT_EQ(guest_r32(kReplayLastVcrCode), s.code);
    EXPECT_EQ(guest_r32(kVcrPressedButton), s.reset_pressed ? 0u : 5u);
    EXPECT_EQ(guest_r32(kVcrRedrawRequest), s.reset_pressed ? 1u : 0u);
    ASSERT_EQ(position.calls.size(), s.positions);
    ASSERT_EQ(speed.calls.size(), s.speeds);
    ASSERT_EQ(pick_target->calls.size(), s.picks);
    if (s.code >= 1 && s.code <= 4) {
      EXPECT_EQ(position.calls.back().regs.eax, s.code);
      EXPECT_EQ(position.calls.back().regs.edx, s.repeat);
      EXPECT_EQ(guest_r32(kReplayModeWord), 0u);
    }
    if (s.code >= 5 && s.code <= 9) {
      EXPECT_EQ(speed.calls.back().regs.eax, s.code);
      EXPECT_EQ(speed.calls.back().regs.edx, s.repeat);
    }
  }
  EXPECT_EQ(pick_target->calls[0].regs.eax, kMainCamera);
}

TEST_F(VcrCommandTest, NextCarRedrawsAPausedPictureAndDoesNothingWhilePositioning) {
  FakeRoutine& panel = fake_routine(kReplayPanelInput);
  panel.body = [](GuestCpuState&) { guest_w32(kReplayVcrCode, kVcrNextCar); };
  struct Case {
    uint32_t state, rate;
    int32_t single;
    size_t picks;
    int32_t single_after;
    uint32_t mode_after;
  };
  // In state 2 at rate 0 the picture stands still, so two single steps are ordered to show the new
  // car; one already waiting stays at 1. At rate 4 or in state 3 the count is left alone. State 4
  // ignores the button, and the mode word and roll stay as they were.
  for (const Case& k : {Case{2, 0, 0, 1, 2, 0}, Case{2, 0, 1, 1, 1, 0}, Case{2, 4, 0, 1, 0, 0},
                        Case{3, 0, 0, 1, 0, 0}, Case{4, 0, 0, 0, 0, 1}}) {
    pick_target->calls.clear();
    // With the last code at 0 each case is a first press. Otherwise the second case would be a
    // repeat, which picks no car.
    guest_w32(kReplayLastVcrCode, 0);
    guest_w32(kRacePhase, k.state);
    guest_w32(kReplayPlayRate, k.rate);
    guest_w32(kReplaySingleSteps, static_cast<uint32_t>(k.single));
    guest_w32(kReplayModeWord, 1);
    guest_w32(kReplayRollAdjust, 77);
    reg_call(kReplayCommand);
    EXPECT_EQ(pick_target->calls.size(), k.picks) << k.state;
    EXPECT_EQ(guest_rs32(kReplaySingleSteps), k.single_after) << k.state;
    EXPECT_EQ(guest_r32(kReplayModeWord), k.mode_after) << k.state;
    EXPECT_EQ(guest_r32(kReplayRollAdjust), k.picks != 0 ? 0u : 77u);
  }
}

TEST_F(VcrCommandTest, PlainModesStartTheLastStretchOfTheRecording) {
  struct Case {
    uint32_t mode;
    int32_t end;
    int32_t start;  // race clock set
    uint32_t mode_word;
  };
  // Mode 1 goes back 600 units, ten seconds, and mode 3 goes back 27000; both stop at 0. The race
  // clock keeps the exact result, but playback is started at a multiple of 4, the spacing of the
  // recorder: 5002 gives 4402 and then 4400.
  for (const Case& k : {Case{1, 540, 0, 0}, Case{1, 600, 0, 0}, Case{1, 5002, 4402, 0}, Case{3, 26000, 0, 1},
                        Case{3, 40002, 13002, 1}}) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + " end " + std::to_string(k.end));
    playback->calls.clear();
    guest_w32(kReplayRecordingEnd, static_cast<uint32_t>(k.end));
    guest_w32(kReplayModeWord, 0);
    guest_w32(kVcrRedrawRequest, 0);
    guest_w32(kReplaySlowFactor, 4);
    // The -2 has to be checked from inside the call, because -1 replaces it before the mode
    // routine returns.
    playback->body = [&](GuestCpuState&) { EXPECT_EQ(guest_rs32(kReplayCurrentClip), -2); };
    reg_call(kReplayStartMode, k.mode);
    ASSERT_EQ(playback->calls.size(), 1u);
    EXPECT_EQ(guest_rs32(kRaceClock), k.start);
    EXPECT_EQ(playback->calls[0].regs.eax, static_cast<uint32_t>(k.start & ~3));
    EXPECT_EQ(playback->calls[0].regs.edx, static_cast<uint32_t>(k.end));
    EXPECT_EQ(guest_rs32(kReplayCurrentClip), -1);
    EXPECT_EQ(guest_r32(kReplayReturnState), 4u);
    EXPECT_EQ(guest_r32(kReplayPlayRate), 4u);
    EXPECT_EQ(guest_r32(kReplayLoopPointRequest), 1u);
    EXPECT_EQ(guest_r32(kReplaySlowFactor), 0u);
    EXPECT_EQ(guest_r32(kReplayLitButton), 6u);
    EXPECT_EQ(guest_r32(kVcrPressedButton), 6u);
    EXPECT_EQ(guest_r32(kVcrRedrawRequest), 1u);
    EXPECT_EQ(guest_r32(kReplayModeWord), k.mode_word);
  }
}

TEST_F(VcrCommandTest, HighlightsModeSavesTheCameraAndStartsTheFirstClip) {
  guest_w32(kRacePhase, 1);
  guest_w32((kMainCamera + kCamRequestedMode), 9);
  guest_w32(kReplayRecordingEnd, 6000);
  guest_w32(kReplayReturnState, 1);
  std::vector<uint32_t> t(480, 0);
  // Byte 215 is below the scores that may play in slow motion, so the rate of 4 expected below
  // does not depend on a draw.
  t[40] = (40u << 8) | 215u;
  put_table(t);
  reg_call(kReplayStartMode, 2);
  EXPECT_EQ(guest_r32(kReplaySavedCameraMode), 9u);
  ASSERT_EQ(playback->calls.size(), 1u);
  EXPECT_EQ(playback->calls[0].regs.eax, 38u * 60);
  EXPECT_EQ(playback->calls[0].regs.edx, 40u * 60 + 300);
  EXPECT_EQ(guest_r32(kReplayCurrentClip), 0u);
  EXPECT_EQ(guest_r32(kReplayPlayRate), 4u);
  EXPECT_EQ(guest_r32(kVcrPressedButton), 6u);
  EXPECT_EQ(guest_r32(kReplayReturnState), 1u);  // left as it was
  // From a replay the saved camera mode stays.
  guest_w32(kRacePhase, 2);
  // This 3 belongs to the replay. Saving it would lose the 9 that the race needs when it goes on.
  guest_w32((kMainCamera + kCamRequestedMode), 3);
  reg_call(kReplayStartMode, 2);
  EXPECT_EQ(guest_r32(kReplaySavedCameraMode), 9u);
}

TEST_F(VcrCommandTest, HighlightsOfARaceWithKnownContacts) {
  // A 3-minute race: contacts at 20 s (87), 23 s (92, overlapping the first), 70 s (40 and 120 in
  // the same second), 150 s (50) and a negative score at 100 s.
  const std::vector<VcrTestEvent> events = {{1200, 87}, {1390, 92}, {4200, 40}, {4230, 120},
                                            {9000, 50}, {6000, -20}};
  // The score bytes are 215 at second 20, 220 at 23, 248 at 70, 178 at 150 and 108 at 100. The
  // first two clips, 1080 to 1500 and 1260 to 1680, join and keep 220. The 108 is below 129 and
  // gives no clip.
  const std::vector<uint32_t> t = vcr_reference_table(events);
  put_table(t);
  guest_w32(kReplayRecordingEnd, 10800);
  reg_call(kReplaySelectHighlights);
  const std::vector<VcrTestClip> expected = {{18 * 60, 23 * 60 + 300, 220}, {68 * 60, 70 * 60 + 300, 248},
                                             {148 * 60, 150 * 60 + 300, 178}};
  EXPECT_EQ(clips(), expected);
  // The list written by hand checks the reference too, which the random races below rely on.
  EXPECT_EQ(clips(), vcr_reference_clips(t, 10800));
  EXPECT_EQ(table(), t) << "the scores are given back after the choice";
}

TEST_F(VcrCommandTest, HighlightsMatchTheReferenceOnRandomRaces) {
  // The fixed seed gives the same races on each run, so a reported round can be repeated.
  std::mt19937 gen(1234);
  for (int round = 0; round < 60; ++round) {
    // Ends from 60 to 40059 lie on both sides of 28800, so the range includes races that write
    // over the start of the ring.
    const int32_t end = static_cast<int32_t>(gen() % 40000) + 60;
    std::vector<VcrTestEvent> events;
    const int n = static_cast<int>(gen() % 60);
    for (int i = 0; i < n; ++i) {
      const int32_t clock = static_cast<int32_t>(gen() % static_cast<uint32_t>(end)) & ~1;
      const int32_t score = static_cast<int32_t>(gen() % 4 == 0 ? gen() % 3 : gen() % 127);  // ties and zeros too
      events.push_back({clock, score});
    }
    // The reference table needs clock order, or an event of second 10 could compete with an
    // earlier one of second 490 in entry 10. Events of equal clock may swap, since the higher
    // score is kept either way.
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.clock < b.clock; });
    const std::vector<uint32_t> t = vcr_reference_table(events);
    put_table(t);
    guest_w32(kReplayRecordingEnd, static_cast<uint32_t>(end));
    reg_call(kReplaySelectHighlights);
    ASSERT_EQ(clips(), vcr_reference_clips(t, end)) << "round " << round << " end " << end;
    ASSERT_EQ(table(), t) << "round " << round;
  }
}

TEST_F(VcrCommandTest, HighlightEdgeCases) {
  struct Case {
    const char* name;
    int32_t end;
    std::vector<uint32_t> seconds;  // seconds with an event, all of score byte `byte`
    uint32_t byte;
    std::vector<VcrTestClip> expected;
  };
  // For 28621, second 60 alone gives 3480 to 3900. In "merge", 480 to 900 and 660 to 1080 become
  // 480 to 1080. In "cut" the recording has 21 whole seconds, so second 20 still counts and its
  // end of 1500 falls to 1290.
  const Case cases[] = {
      // E = 28620: every recorded second qualifies (second 1 too: its clip starts below 0 -> 0).
      {"28620", 28620, {1}, 200, {{0, 360, 200}}},
      // E = 28621: the earliest usable second is 58; second 58 cannot start 2 s before it.
      {"28621", 28621, {58, 60}, 200, {{58 * 60, 60 * 60 + 300, 200}}},
      // Nothing above score 0: the whole recording.
      {"zero", 5000, {10, 20}, 128, {{0, 5000, 200}}},
      // Two seconds 3 apart merge into one clip.
      {"merge", 9000, {10, 13}, 150, {{480, 13 * 60 + 300, 150}}},
      // A clip reaching past the end is cut there.
      {"cut", 1290, {20}, 190, {{1080, 1290, 190}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint32_t> t(480, 0);
    for (uint32_t s : k.seconds) t[s % 480] = (s << 8) | k.byte;
    put_table(t);
    guest_w32(kReplayRecordingEnd, static_cast<uint32_t>(k.end));
    reg_call(kReplaySelectHighlights);
    EXPECT_EQ(clips(), k.expected);
    EXPECT_EQ(clips(), vcr_reference_clips(t, k.end));
  }
}

TEST_F(VcrCommandTest, ThirtyOneEqualSecondsKeepTheThirtyLatest) {
  std::vector<uint32_t> t(480, 0);
  for (uint32_t i = 0; i < 31; ++i) t[10 + 10 * i] = ((10 + 10 * i) << 8) | 180u;  // 10 s apart: no merging
  put_table(t);
  guest_w32(kReplayRecordingEnd, 28000);
  reg_call(kReplaySelectHighlights);
  const std::vector<VcrTestClip> got = clips();
  ASSERT_EQ(got.size(), 30u);
  EXPECT_EQ(got.front().start, 18 * 60);  // second 10 dropped, second 20 first
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1].start, got[i].start);
  // The chosen seconds are left in time order, 20 to 310, although the choice ranks them by score.
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(guest_r32(kReplayChosenSeconds + 4 * i), 20 + 10 * i);
}

TEST_F(VcrCommandTest, ANegativeScoreStaysOutOfLaterChoices) {
  // A second scored -20 (byte 108) is neither chosen nor turned into a highlight by the choice.
  std::vector<uint32_t> t(480, 0);
  t[30] = (30u << 8) | 108u;
  t[60] = (60u << 8) | 160u;
  put_table(t);
  guest_w32(kReplayRecordingEnd, 6000);
  // An entry given back wrongly by the first pass would change what the second one chooses.
  for (int pass = 0; pass < 2; ++pass) {
    reg_call(kReplaySelectHighlights);
    EXPECT_EQ(clips(), (std::vector<VcrTestClip>{{58 * 60, 60 * 60 + 300, 160}}));
    EXPECT_EQ(table(), t);
  }
}

TEST_F(VcrCommandTest, NextClipChoosesSlowMotionForSomeOfTheBest) {
  struct Case {
    int32_t score;
    uint32_t draw;
    uint32_t previous_slow;
    int32_t other_node;  // the other player's node; the local player's car is at node 100
    bool slow;
  };
  // Slow motion takes a score byte from 219 to 247, a draw of 5 or more and a previous clip at
  // normal speed, so two slow clips do not follow each other. Byte 228 also needs the other player
  // within two nodes: 98 and 102 pass, 97 and 103 fail. 219 and 247 pass with that car 100 nodes
  // away.
  const Case cases[] = {
      {219, 5, 0, 0, true},   {247, 9, 0, 0, true},   {218, 9, 0, 0, false}, {248, 9, 0, 0, false},
      {230, 4, 0, 0, false},  {230, 5, 1, 0, false},  {228, 5, 0, 102, true}, {228, 5, 0, 98, true},
      {228, 5, 0, 103, false}, {228, 5, 0, 97, false}, {200, 9, 0, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("score " + std::to_string(k.score) + " draw " + std::to_string(k.draw));
    playback->calls.clear();
    play_step->calls.clear();
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(car(0) + car::kNode, 100);
    guest_w32(car(1) + car::kNode, static_cast<uint32_t>(k.other_node));
    guest_w32(kReplayClipCount, 2);
    guest_w32(kReplayCurrentClip, 0);
    // The current clip is 0, so the next one is entry 1, which starts 12 bytes into the table.
    guest_w32(kReplayClips + 12, 3000);
    guest_w32(kReplayClips + 16, 3600);
    guest_w32(kReplayClips + 20, static_cast<uint32_t>(k.score));
    guest_w32(kReplayPreviousSlow, k.previous_slow);
    rand_script = {k.draw};
    draws.clear();
    reg_call(kReplayNextClip);
    // One draw out of 10 is made even for a score that cannot be slowed, so the random sequence
    // moves on by the same amount.
    EXPECT_EQ(draws, std::vector<uint32_t>{10});
    EXPECT_EQ(guest_r32(kReplayCurrentClip), 1u);
    // A slow clip has rate 3 and slow factor 2, and the panel has to agree with it: lit button 8
    // and speed face 1. The previous-slow word then carries the result to the next choice.
    EXPECT_EQ(guest_r32(kReplayPlayRate), k.slow ? 3u : 4u);
    EXPECT_EQ(guest_r32(kReplaySlowFactor), k.slow ? 2u : 0u);
    EXPECT_EQ(guest_r32(kReplayLitButton), k.slow ? 8u : 6u);
    EXPECT_EQ(guest_r32(kVcrSpeedFace), k.slow ? 1u : 0u);
    EXPECT_EQ(guest_r32(kVcrPressedButton), 6u);
    EXPECT_EQ(guest_r32(kReplayPreviousSlow), k.slow ? 1u : 0u);
    ASSERT_EQ(playback->calls.size(), 1u);
    EXPECT_EQ(playback->calls[0].regs.eax, 3000u);
    EXPECT_EQ(playback->calls[0].regs.edx, 3600u);
    EXPECT_EQ(play_step->calls.size(), 1u);
  }
}

TEST_F(VcrCommandTest, AfterTheLastClipTheHighlightsStartAgainOrTheViewingEnds) {
  for (uint8_t once : {0, 1}) {
    playback->calls.clear();
    play_step->calls.clear();
    guest_w32(kRaceStateWord, 0);
    guest_w8(kReplayEndAfterHighlights, once);
    guest_w32(kReplayClipCount, 2);
    guest_w32(kReplayCurrentClip, 1);
    guest_w32(kReplayClips, 120);
    guest_w32(kReplayClips + 4, 720);
    guest_w32(kReplayPreviousSlow, 1);
    draws.clear();
    reg_call(kReplayNextClip);
    // The first clip comes round again without a draw and so at normal speed. Clearing the
    // previous-slow word below lets the clip after it be slowed again.
    EXPECT_TRUE(draws.empty());
    if (once != 0) {
      EXPECT_EQ(guest_r32(kRaceStateWord), 32u);
      EXPECT_TRUE(playback->calls.empty());
    } else {
      EXPECT_EQ(guest_r32(kReplayCurrentClip), 0u);
      ASSERT_EQ(playback->calls.size(), 1u);
      EXPECT_EQ(playback->calls[0].regs.eax, 120u);
      EXPECT_EQ(playback->calls[0].regs.edx, 720u);
      EXPECT_EQ(play_step->calls.size(), 1u);
      EXPECT_EQ(guest_r32(kReplayPreviousSlow), 0u);
    }
  }
}

TEST_F(VcrCommandTest, ADamagedClipIndexFromAReplayFileStaysInsideTheTable) {
  // The table has room for 30 clips, so 29 is the last index whatever the count says. Going by the
  // count of 500, the routine would read past the table.
  guest_w32(kReplayClipCount, 500);
  guest_w32(kReplayCurrentClip, 29);
  guest_w32(kReplayClips, 60);
  guest_w32(kReplayClips + 4, 600);
  reg_call(kReplayNextClip);
  ASSERT_EQ(playback->calls.size(), 1u);
  EXPECT_EQ(playback->calls[0].regs.eax, 60u);  // clip 30 does not exist: clip 0 again
  EXPECT_EQ(guest_r32(kReplayCurrentClip), 0u);
}

TEST_F(VcrCommandTest, ClipCameraByWhoIsNearAndTheScore) {
  struct Case {
    const char* name;
    bool pursuer, rival;
    int32_t score, index;
    std::vector<uint32_t> script;
    uint32_t local;
    uint32_t mode;
    uint32_t target;            // car table entry
    std::vector<uint32_t> draws;  // the n of every draw
  };
  // With both cars near, a draw decides: 6 gives mode 7 on the pursuer, car 2, and 5 gives mode 6
  // on the rival, the other player. One of them alone is taken without that draw. For a clip index
  // of 0 or more a further draw of 10 follows, except where the mode came out as 0.
  const Case cases[] = {
      {"both, chase", true, true, 200, 0, {6, 0}, 0, 7, 2, {10, 10}},
      {"both, rival", true, true, 200, 0, {5, 0}, 0, 6, 1, {10, 10}},
      {"both, rival of player 1", true, true, 200, -1, {2}, 1, 6, 0, {10}},
      {"pursuer", true, false, 200, 3, {0}, 0, 7, 2, {10}},
      {"rival", false, true, 200, 3, {0}, 0, 6, 1, {10}},
      {"high score, mode 2", false, false, 214, 0, {8, 0}, 0, 2, 0, {10, 10}},
      {"high score, failed draw", false, false, 220, 0, {7, 0, 0}, 0, 0, 0, {10, 5}},
      {"band 219..227", false, false, 225, 0, {1, 3, 0}, 0, 3, 0, {10, 5, 10}},
      {"other score", false, false, 200, 0, {2, 0}, 0, 3, 0, {4, 10}},
      {"plain replay", false, false, 248, -1, {0}, 1, 1, 1, {4}},
  };
  // With nobody near the score decides. At 214 a draw of 8 gives mode 2; at 220 and 225 the draws
  // 7 and 1 fail and a draw of 5 becomes the mode itself, 0 and 3. Byte 200 draws from 4 and uses
  // the number plus one, as does the plain replay with index -1.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    placement->calls.clear();
    pursuer->eax = k.pursuer;
    rival->eax = k.rival;
    guest_w32(kLocalPlayerIndex, k.local);
    // The script feeds the draws in order and the draws list keeps the range asked for, so an
    // extra draw fails the test even if the mode is right.
    rand_script.assign(k.script.begin(), k.script.end());
    draws.clear();
    guest_w32(kReplayRollAdjust, 5);
    reg_call(kReplayPickCamera, static_cast<uint32_t>(k.score), 0, static_cast<uint32_t>(k.index));
    EXPECT_EQ(guest_r32((kMainCamera + kCamRequestedMode)), k.mode);
    ASSERT_EQ(placement->calls.size(), 1u);
    EXPECT_EQ(placement->calls[0].regs.eax, kMainCamera);
    EXPECT_EQ(placement->calls[0].regs.edx, car(k.target));
    EXPECT_EQ(draws, k.draws);
    EXPECT_EQ(guest_r32(kReplayRollAdjust), 0u);
    // Two range questions are asked in each case, also when a car is already known to be near.
    ASSERT_EQ(pursuer->calls.size() + rival->calls.size(), 2u);
    EXPECT_EQ(pursuer->calls[0].regs.eax, 0u);
    EXPECT_EQ(pursuer->calls[0].regs.edx, 5u);
    pursuer->calls.clear();
    rival->calls.clear();
  }
}

TEST_F(VcrCommandTest, ReturnToTheRacePlaysTheLastUnitsAndRestoresCameraAndSound) {
  struct Case {
    int32_t end;
    uint32_t saved_mode;
    int32_t speed;
    int32_t motion;
    uint32_t start;
    uint32_t camera_mode;  // main camera mode after (it starts at 1)
    bool resume;
  };
  // Playback begins 8 units before the end, rounded down to a multiple of 4: 6003 gives 5995 and
  // then 5992, and an end of 6 stops at 0. The camera goes to mode 4 if the saved mode is 0 and
  // the speed lies strictly between 0x1E0000 and 0xDC0000. Motion kinds 1 and 2 resume the sound
  // loops, 0 and 3 stop them.
  for (const Case& k : {Case{6003, 0, 0x1E0001, 1, 5992, 4, true}, Case{6003, 0, 0x1E0000, 2, 5992, 1, true},
                        Case{6003, 0, 0xDBFFFF, 0, 5992, 4, false}, Case{6003, 0, 0xDC0000, 3, 5992, 1, false},
                        Case{6003, 5, 0x500000, 1, 5992, 1, true}, Case{6, 0, 0, 1, 0, 1, true}}) {
    SCOPED_TRACE("end " + std::to_string(k.end) + " speed " + std::to_string(k.speed));
    playback->calls.clear();
    resume_loops->calls.clear();
    stop_loops->calls.clear();
    guest_w32(kReplayRecordingEnd, static_cast<uint32_t>(k.end));
    guest_w32(kReplaySavedCameraMode, k.saved_mode);
    guest_w32(kMainCamera, 1);
    guest_w32((kMainCamera + kCamRequestedMode), 9);
    // The speed goes into car 0 and the motion kind into car 1, the local player's, so the two
    // conditions are fed from different records.
    guest_w32(car(0) + 20, static_cast<uint32_t>(k.speed));
    guest_w32(kLocalPlayerIndex, 1);
    guest_w32(car(1) + car::kMotionKind, static_cast<uint32_t>(k.motion));
    guest_w32(kOverlayRedraw, 0);
    guest_w32(kVcrPressedButton, 4);
    reg_call(kReplayReturnToRace);
    ASSERT_EQ(playback->calls.size(), 1u);
    EXPECT_EQ(playback->calls[0].regs.eax, k.start);
    EXPECT_EQ(playback->calls[0].regs.edx, static_cast<uint32_t>(k.end));
    EXPECT_EQ(guest_rs32(kReplayCurrentClip), -2);
    EXPECT_EQ(guest_r32(kReplayReturnState), 1u);
    EXPECT_EQ(guest_r32(kReplayPlayRate), 4u);
    EXPECT_EQ(guest_r32(kReplayLitButton), 6u);
    EXPECT_EQ(guest_r32(kVcrPressedButton), 0u);
    EXPECT_EQ(guest_r32(kOverlayRedraw), 1u);
    // The requested mode goes back to the saved one even where the current mode is forced to 4.
    EXPECT_EQ(guest_r32((kMainCamera + kCamRequestedMode)), k.saved_mode);
    EXPECT_EQ(guest_r32(kMainCamera), k.camera_mode);
    EXPECT_EQ(resume_loops->calls.size(), k.resume ? 1u : 0u);
    EXPECT_EQ(stop_loops->calls.size(), k.resume ? 0u : 1u);
    EXPECT_EQ(align->calls.size(), 1u);
    align->calls.clear();
  }
}

TEST_F(VcrCommandTest, LeavingThroughTheDispatcherReturnsToTheRace) {
  // Command 7 in a replay of the live race goes through the real return routine.
  guest_w32(kRacePhase, 2);
  // A replay in state 2 reads its panel, so that input is faked. The return routine stays real,
  // unlike in the command table test.
  fake_routine(kReplayPanelInput);
  guest_w32(kReplayPendingCommand, 7);
  guest_w32(kReplayRecordingEnd, 2000);
  reg_call(kReplayCommand);
  ASSERT_EQ(playback->calls.size(), 1u);
  // 2000 - 8 is already a multiple of 4. The command is cleared as well, or it would run again on
  // the next step.
  EXPECT_EQ(playback->calls[0].regs.eax, 1992u);
  EXPECT_EQ(guest_r32(kReplayReturnState), 1u);
  EXPECT_EQ(guest_r32(kReplayPendingCommand), 0u);
}

}  // namespace
