// The replay dispatcher, the three replay modes, the highlight choice with its clips and cameras,
// and the return to the live race.
#include <algorithm>

#include "game/race/replay/vcr.h"
#include "game/race/replay/vcr_neighbours.h"
#include "host/runtime/routine.h"
#include "game/race/race_cars.h"

namespace {

// Carries out the replay's commands: a step takes the pending command word first, then the VCR
// code that the panel input leaves, and turns them into mode starts, clock moves, speed changes or
// a way out. Highlight mode first builds a table of clips in time order; clip changes then walk it
// by index and wrap to the first clip unless the viewing is to end there. The routines pass
// arguments and results in the registers of the CPU state and share guest words, above all
// kRacePhase, the current clip index and the panel's speed words.
int32_t vcrcmd_rd(uint32_t a) { return guest_rs32(a); }
void vcrcmd_put(uint32_t a, int32_t v) { guest_w32(a, static_cast<uint32_t>(v)); }

// A clip record holds its start at +0, its end at +4 and its score at +8, with times in the
// recording's clock units, 60 to the second.
uint32_t vcrcmd_clip(int32_t index) { return kReplayClips + kHighlightClipBytes * static_cast<uint32_t>(index); }

// The CarRecord of car table entry i.
uint32_t vcrcmd_local_car() { return race_car_at(guest_r32(kLocalPlayerIndex)); }

// n goes in and the draw comes back through eax, so a caller that still needs its own eax must
// copy it first.
uint32_t vcrcmd_rand(GuestCpuState& c, uint32_t n, uint32_t from) {
  c.eax = n;
  call(c, kRandBelow, from);
  return c.eax;
}

// Both times are recording clock values. The clip table holds starts already rounded to 4, while
// callers that compute a start themselves clear its low two bits first.
void vcrcmd_playback(GuestCpuState& c, int32_t start, int32_t end, uint32_t from) {
  c.eax = static_cast<uint32_t>(start);
  c.edx = static_cast<uint32_t>(end);
  call(c, kReplayStartPlayback, from);
}

// The engine loops back on or off by the motion state of the local player's car.
void vcrcmd_engine_loops(GuestCpuState& c, uint32_t from) {
  call(c, kSfxStartLoops, from);
  // Only motion kinds 1 and 2 keep the loops sounding; they are started first in either case and
  // then stopped again for other kinds.
  const int32_t motion = guest_rs32(vcrcmd_local_car() + car::kMotionKind);
  call(c, motion == 1 || motion == 2 ? kSfxResumeLoops : kSfxStopLoops, from);
}

// Speed state back to normal play, as every mode start and clip change leaves it.
void vcrcmd_normal_speed() {
  // The play rate is not part of this reset: callers write kReplayPlayRate themselves, and leaving
  // that out would keep an old slow or paused rate.
  guest_w32(kReplaySlowFactor, 0);
  guest_w32(kReplayLitButton, kVcrPlay);
  guest_w32(kVcrPressedButton, kVcrPlay);
  guest_w32(kVcrSpeedFace, 0);
  guest_w32(kVcrRedrawRequest, 1);
}

// 1 when another player's car stands within 2 track nodes of the local player's car.
bool vcrcmd_close_racing() {
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  const int32_t node = guest_rs32(vcrcmd_local_car() + car::kNode);
  const uint32_t players = guest_r32(kPlayerCount);
  for (uint32_t p = 0; p < players && p < kMaxPlayers; ++p) {
    if (p == local) continue;
    // Widened to 64 bits so that the subtraction cannot overflow; differences from -2 to 2 count
    // as close.
    const int64_t d = static_cast<int64_t>(guest_rs32(race_car_at(p) + car::kNode)) - node;
    if (d > -3 && d < 3) return true;
  }
  return false;
}

// For example -7 becomes -4, where masking with ~3 would give -8.
int32_t vcrcmd_round4(int32_t v) { return v - v % 4; }  // toward zero

}  // namespace

// Works in two halves. The pending command may start or end a mode; then, in the live race, only
// the overlay panel is served, and in other phases the VCR panel is read and its code passed on to
// the position, camera or speed routine.
void replay_command(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kReplayCommand;
  const uint32_t pending = guest_r32(kReplayPendingCommand);
  uint32_t mode = 0;
  bool refused = false;
  // A file that cannot be played starts no mode: the read left the end of the viewing pending,
  // there are no snapshots to play, and the race stands still (no live step, nothing recorded,
  // no panel) until the viewing ends at the end of this pass.
  auto read_then = [&](uint32_t then) -> uint32_t {
    call(c, kReplayReadFile, self);
    if (c.eax != 0) return then;
    guest_w32(kRacePhase, kReplayPositioning);
    refused = true;
    return 0;
  };
  switch (pending) {
    case kReplayCmdFileLong:
      mode = read_then(kReplayCmdLong);
      break;
    case kReplayCmdFileHighlights:
      mode = read_then(kReplayCmdHighlights);
      break;
    case kReplayCmdFileHighlightsOnce:
      // Read again when the clips run out, where it ends the viewing instead of starting over, and
      // by the leave command, where it selects the race state to set.
      guest_w8(kReplayEndAfterHighlights, 1);
      mode = read_then(kReplayCmdHighlights);
      break;
    case kReplayCmdLast10:
    case kReplayCmdHighlights:
    case kReplayCmdLong:
      mode = pending;
      break;
    case kReplayCmdEndViewing:
      guest_w32(kRaceStateWord, kRaceModeViewingOver);  // stays pending: set again every step
      break;
    case kReplayCmdLeave:
      // A loaded file ends through the race state word; without one, the race is resumed from the
      // end of its own recording.
      if (guest_r32(kReplayLoadedFlag) != 0) {
        guest_w32(kRaceStateWord,
                  guest_r8(kReplayEndAfterHighlights) != 0 ? kRaceModeHighlightsOver : kRaceModeViewingOver);
      } else {
        call(c, kReplayReturnToRace, self);
      }
      guest_w32(kReplayModeWord, 0);
      guest_w32(kReplayPendingCommand, kReplayCmdNone);
      break;
    default:
      break;  // none, or a value that stays pending and does nothing
  }
  // Returns before the pending word could be cleared, because the end-of-viewing command left
  // there is what closes the viewing.
  if (refused) {
    ret(c);
    return;
  }
  if (mode != 0) {
    c.eax = mode;
    call(c, kReplayStartMode, self);
    // Cleared once the mode is started, otherwise the next step would start it again from its
    // beginning.
    guest_w32(kReplayPendingCommand, kReplayCmdNone);
  }

  // Read after the command has run, since the calls above may have changed the phase.
  const int32_t state = guest_rs32(kRacePhase);
  if (state == 1) {
    if (guest_r16(kLinkWatchOnly) != 0 || guest_r32(kWatchedCarIndex) != guest_r32(kLocalPlayerIndex) ||
        guest_r32(kViewMovedWord) != 0) {
      call(c, kOverlayPanelInput, self);
    }
    ret(c);
    return;
  }

  // Zeroed first because the panel input writes a code only when a button acts, so a value found
  // afterwards belongs to this step.
  guest_w32(kReplayVcrCode, 0);
  call(c, kReplayPanelInput, self);
  const uint32_t code = guest_r32(kReplayVcrCode);
  if (code != 0) {
    // The count is 0 on the first step of a code, 1 on the second and so on; position buttons
    // speed up with it and the next-car button and pause act at 0 only.
    if (code == guest_r32(kReplayLastVcrCode)) {
      guest_w32(kReplayVcrRepeat, guest_r32(kReplayVcrRepeat) + 1);
    } else {
      guest_w32(kReplayVcrRepeat, 0);
      guest_w32(kVcrPressedButton, 0);
      guest_w32(kVcrRedrawRequest, 1);
    }
    const uint32_t repeat = guest_r32(kReplayVcrRepeat);
    const int32_t now = guest_rs32(kRacePhase);
    if (code >= kVcrToStart && code <= kVcrForward) {
      c.eax = code;
      c.edx = repeat;
      call(c, kReplayVcrPosition, self);
      guest_w32(kReplayModeWord, 0);
    } else if (code == kVcrNextCar) {
      if (repeat == 0 && now != 4) {  // once per press; nothing while positioning
        c.eax = kMainCamera;
        call(c, kCamPickTarget, self);
        guest_w32(kReplayRollAdjust, 0);
        if (now == 2 && guest_r32(kReplayPlayRate) == 0 && guest_rs32(kReplaySingleSteps) <= 0) {
          guest_w32(kReplaySingleSteps, 2);  // redraw the paused picture with the new car
        }
        guest_w32(kReplayModeWord, 0);
      }
    } else if (code >= kVcrPause && code <= kVcrSlow3) {
      c.eax = code;
      c.edx = repeat;
      call(c, kReplayVcrSpeed, self);
    }
  } else {
    guest_w32(kReplayVcrRepeat, 0);
  }
  // Stored when it is 0 as well, so that releasing a button and pressing it again counts as a new
  // press with repeat 0.
  guest_w32(kReplayLastVcrCode, code);
  ret(c);
}

// Takes the mode in eax and ignores values other than 1 to 3. Mode 1 plays the last 600 clock
// units (10 seconds), mode 3 the last 27000 (450 seconds), and mode 2 the highlight clips.
void replay_start_mode(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kReplayStartMode;
  const uint32_t mode = c.eax;
  if (mode == 1 || mode == 3) {
    vcrcmd_put(kReplayCurrentClip, -2);
    guest_w32(kReplayLoopPointRequest, 1);
    guest_w32(kReplayRollAdjust, 0);
    vcrcmd_normal_speed();
    const int32_t end = vcrcmd_rd(kReplayRecordingEnd);
    const int32_t span = mode == 1 ? 600 : 27000;
    guest_w32(kReplayReturnState, 4);
    guest_w32(kReplayPlayRate, 4);
    // A recording shorter than the span plays from 0: in mode 1 an end of 1000 gives start 400, an
    // end of 500 gives 0.
    const int32_t start = end > span ? end - span : 0;
    vcrcmd_put(kRaceClock, start);
    vcrcmd_playback(c, start & ~3, end, self);
    if (mode == 3) guest_w32(kReplayModeWord, 1);
    // replay_next_clip adds 1 to this index before using it, so -1 leads to clip 0, while the -2
    // set above leads to -1, which lies outside the clip table.
    vcrcmd_put(kReplayCurrentClip, -1);
  } else if (mode == 2) {
    // Saved only when coming from the live race, so that starting highlights during a viewing does
    // not overwrite the mode that replay_return_to_race restores.
    if (guest_r32(kRacePhase) == 1) guest_w32(kReplaySavedCameraMode, guest_r32((kMainCamera + kCamRequestedMode)));
    call(c, kReplaySelectHighlights, self);
    if (vcrcmd_rd(kReplayClipCount) >= 1) {
      guest_w32(kReplayCurrentClip, 0);
      vcrcmd_playback(c, vcrcmd_rd(vcrcmd_clip(0)), vcrcmd_rd(vcrcmd_clip(0) + 4), self);
      vcrcmd_normal_speed();
      guest_w32(kReplayPlayRate, 4);
    }
  }
  ret(c);
}

// Works on entries that hold a second in the upper 24 bits and its score in the low byte. The best
// scores are picked, sorted by time and widened into clips, and at least one clip is left in the
// table in any case.
void replay_select_highlights(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t end = vcrcmd_rd(kReplayRecordingEnd);
  const int32_t entries = std::min<int32_t>(kHighlightEntries, end / 60);
  const int32_t back = end - 28800;
  // Limits the choice to about the last 420 seconds: an end of 36000 (second 600) gives 180. Short
  // recordings get -2, so that second 0 still passes the s - 2 test further down.
  const int32_t earliest = back > -180 ? back / 60 + 60 : -2;
  auto entry = [](int32_t i) { return kReplayHighlights + 4 * static_cast<uint32_t>(i); };

  // Thirty passes, each taking the best remaining second (the later entry wins a tie).
  uint32_t consumed[kHighlightMaxClips];
  int32_t chosen = 0;
  for (uint32_t pass = 0; pass < kHighlightMaxClips; ++pass) {
    uint32_t threshold = 128;
    int32_t best = -1;
    for (int32_t i = 0; i < entries; ++i) {
      const uint32_t e = guest_r32(entry(i));
      if ((e & 0xFF) >= threshold && static_cast<int32_t>(e) >> 8 >= earliest) {
        best = i;
        threshold = e & 0xFF;
      }
      guest_loop_tick();
    }
    // A score of exactly 128 leaves the threshold at 128 and is refused here, so 129 is the lowest
    // score that makes a highlight.
    if (threshold >= 129) {
      const uint32_t e = guest_r32(entry(best));
      vcrcmd_put(kReplayChosenSeconds + 4 * static_cast<uint32_t>(chosen), static_cast<int32_t>(e) >> 8);
      consumed[chosen++] = static_cast<uint32_t>(best);
      // Taking 128 off puts the entry below the starting threshold for later passes without
      // touching its second: 0x1EE6 (second 30, score 230) becomes 0x1E66. The loop after the
      // passes undoes it.
      guest_w32(entry(best), e - 128);
    }
    guest_loop_tick();
  }
  // Give the consumed entries their scores back. Only those: an entry whose own score byte lies
  // below 128 keeps it, so a second of negative score never turns into a highlight later.
  for (int32_t k = 0; k < chosen; ++k) {
    const uint32_t a = entry(static_cast<int32_t>(consumed[k]));
    guest_w32(a, guest_r32(a) + 128);
  }

  // Chosen seconds in ascending order (exchange sort, one pass per second at most).
  auto sec = [](int32_t k) { return kReplayChosenSeconds + 4 * static_cast<uint32_t>(k); };
  // The seconds were stored in order of score, but the joining below looks only at the clip
  // before, so they must ascend.
  for (int32_t pass = 0; pass < chosen; ++pass) {
    bool exchanged = false;
    for (int32_t k = 0; k + 1 < chosen; ++k) {
      const int32_t a = vcrcmd_rd(sec(k)), b = vcrcmd_rd(sec(k + 1));
      if (a > b) {
        vcrcmd_put(sec(k), b);
        vcrcmd_put(sec(k + 1), a);
        exchanged = true;
      }
      guest_loop_tick();
    }
    if (!exchanged) break;
  }

  // Clips from 2 seconds before each chosen second to 5 seconds after its start; overlaps join.
  int32_t clips = 0;
  for (int32_t k = 0; k < chosen; ++k) {
    const int32_t s = vcrcmd_rd(sec(k));
    if (s - 2 < earliest) continue;
    int32_t start = vcrcmd_round4((s - 2) * 60);
    int32_t stop = vcrcmd_round4(s * 60 + 300);
    if (start < 0) start = 0;
    if (stop > end) stop = end;
    // The entry of second s sits at s modulo the table size. Its score is right again only because
    // the 128 was given back before this point.
    const uint32_t slot = static_cast<uint32_t>(s) % kHighlightEntries;
    const int32_t score = static_cast<int32_t>(guest_r32(kReplayHighlights + 4 * slot) & 0xFF);
    // Second 30 gives 1680 to 2100. Second 33 would start at 1860, inside it, so the clip is
    // stretched to 2280 and keeps the higher score; second 37 starts at 2100 and opens a new clip.
    if (clips > 0 && vcrcmd_rd(vcrcmd_clip(clips - 1) + 4) > start) {
      const uint32_t prev = vcrcmd_clip(clips - 1);
      vcrcmd_put(prev + 4, stop);
      vcrcmd_put(prev + 8, std::max(vcrcmd_rd(prev + 8), score));
    } else {
      const uint32_t clip = vcrcmd_clip(clips++);
      vcrcmd_put(clip, start);
      vcrcmd_put(clip + 4, stop);
      vcrcmd_put(clip + 8, score);
    }
    guest_loop_tick();
  }
  // With no highlight found, the whole recording becomes the single clip, so highlight mode still
  // has something to play.
  if (clips == 0) {
    vcrcmd_put(vcrcmd_clip(0), 0);
    vcrcmd_put(vcrcmd_clip(0) + 4, end);
    vcrcmd_put(vcrcmd_clip(0) + 8, kHighlightWholeScore);
    clips = 1;
  }
  vcrcmd_put(kReplayClipCount, clips);
  ret(c);
}

void replay_next_clip(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kReplayNextClip;
  guest_w32(kReplayPlayRate, 4);
  vcrcmd_normal_speed();
  guest_w32(kReplayRollAdjust, 0);
  const int32_t index = vcrcmd_rd(kReplayCurrentClip) + 1;
  vcrcmd_put(kReplayCurrentClip, index);
  if (index >= 0 && index < vcrcmd_rd(kReplayClipCount) && index < static_cast<int32_t>(kHighlightMaxClips)) {
    const uint32_t r = vcrcmd_rand(c, 10, self);
    const uint32_t clip = vcrcmd_clip(index);
    const int32_t score = vcrcmd_rd(clip + 8);
    const bool counts = score != 228 || vcrcmd_close_racing();
    // Slow motion needs a score from 219 to 247, a draw of 5 or more and a clip before it that was
    // not slow. Score 228 also needs another player close by.
    if (score >= 219 && score <= 247 && r >= 5 && guest_r32(kReplayPreviousSlow) == 0 && counts) {
      // The same four speed values as the second row of kSpeeds in replay_vcr_speed; the two
      // places must agree for the panel to show the speed being played.
      guest_w32(kReplayPlayRate, 3);
      guest_w32(kReplaySlowFactor, 2);
      guest_w32(kReplayLitButton, 8);
      guest_w32(kVcrPressedButton, kVcrPlay);
      guest_w32(kVcrSpeedFace, 1);
      guest_w32(kVcrRedrawRequest, 1);
      guest_w32(kReplayPreviousSlow, 1);
    } else {
      guest_w32(kReplayPreviousSlow, 0);
    }
    vcrcmd_playback(c, vcrcmd_rd(clip), vcrcmd_rd(clip + 4), self);
    call(c, kReplayPlayStep, self);
  } else if (guest_r8(kReplayEndAfterHighlights) != 0) {
    guest_w32(kRaceStateWord, kRaceModeViewingOver);
  } else {
    guest_w32(kReplayCurrentClip, 0);
    vcrcmd_playback(c, vcrcmd_rd(vcrcmd_clip(0)), vcrcmd_rd(vcrcmd_clip(0) + 4), self);
    call(c, kReplayPlayStep, self);
    guest_w32(kReplayPreviousSlow, 0);
  }
  ret(c);
}

// Takes the score in eax and the clip index in ecx. A pursuer or rival in range decides mode and
// target; with neither, the local player's car is shown in a mode drawn by chance.
void replay_pick_camera(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kReplayPickCamera;
  const int32_t score = static_cast<int32_t>(c.eax);
  const int32_t index = static_cast<int32_t>(c.ecx);
  // Kept because the calls below may change ebx, and the camera placement expects the caller's
  // value in it.
  const uint32_t ebx = c.ebx;
  c.eax = 0;
  c.edx = 5;
  call(c, kRacePursuerInRange, self);
  const bool pursuer = c.eax != 0;
  c.eax = 0;
  c.edx = 5;
  call(c, kRaceRivalInRange, self);
  const bool rival = c.eax != 0;
  const uint32_t other = race_car_at(guest_r32(kLocalPlayerIndex) == 0 ? 1 : 0);
  uint32_t mode = 0;
  uint32_t target = 0;
  if (pursuer && rival) {
    const bool chase = vcrcmd_rand(c, 10, self) >= 6;
    mode = chase ? 7 : 6;
    target = chase ? race_car_at(2) : other;
  } else if (pursuer) {
    mode = 7;
    target = race_car_at(2);
  } else if (rival) {
    mode = 6;
    target = other;
  } else {
    bool picked = false;
    if (score >= 214 && score <= 247 && vcrcmd_rand(c, 10, self) > 7) {
      mode = 2;
      picked = true;
    }
    // Scores 219 to 227 draw from modes 0 to 4, others from 1 to 4, so mode 0 appears only in that
    // range.
    if (!picked) mode = score >= 219 && score <= 227 ? vcrcmd_rand(c, 5, self) : vcrcmd_rand(c, 4, self) + 1;
    target = vcrcmd_local_car();
  }
  guest_w32((kMainCamera + kCamRequestedMode), mode);
  c.eax = kMainCamera;
  c.edx = target;
  c.ebx = ebx;
  call(c, kCamSetPlacement, self);
  if (index >= 0 && mode > 0) vcrcmd_rand(c, 10, self);  // drawn and not used
  guest_w32(kReplayRollAdjust, 0);
  ret(c);
}

void replay_return_to_race(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kReplayReturnToRace;
  const int32_t end = vcrcmd_rd(kReplayRecordingEnd);
  // Replays just the last few units to bring the cars to the end of the recording: an end of 1003
  // gives 995, rounded down to 992.
  const int32_t start = end - 8 > 0 ? end - 8 : 0;
  vcrcmd_playback(c, start & ~3, end, self);
  vcrcmd_put(kReplayCurrentClip, -2);
  guest_w32(kReplayPlayRate, 4);
  guest_w32(kReplayLitButton, kVcrPlay);
  // 1 is the kRacePhase value of the live race, where the replay modes ask for 4.
  guest_w32(kReplayReturnState, 1);
  guest_w32(kReplayRollAdjust, 0);
  guest_w32(kReplaySlowFactor, 0);
  guest_w32(kVcrPressedButton, 0);
  guest_w32(kVcrSpeedFace, 0);
  guest_w32(kVcrRedrawRequest, 1);
  guest_w32(kOverlayRedraw, 1);
  const uint32_t saved = guest_r32(kReplaySavedCameraMode);
  guest_w32((kMainCamera + kCamRequestedMode), saved);
  // Writes the camera's current mode word rather than the requested one, and only if the value
  // lies strictly between 0x1E0000 and 0xDC0000.
  if (saved == 0) {
    const int32_t v = guest_rs32(guest_r32(rstate(kRsPlayerCar)) + 20);
    if (v >= 0x1E0001 && v <= 0xDBFFFF) guest_w32(kMainCamera, 4);
  }
  call(c, kSfxUnmuteAll, self);
  vcrcmd_engine_loops(c, self);
  call(c, kCamAlignToTrack, self);
  ret(c);
}
