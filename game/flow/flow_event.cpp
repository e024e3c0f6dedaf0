// The race event driver: one race on a circuit track or up to three segment races on an open
// road, each with the settings kept safe in the event record, the front end restored after it,
// the local player's bookkeeping, the result and standings screens and the break menus; and the
// tournament's end with its unlocks.
#include <vector>

#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kEventSelf = kGameRunRaceEvent;
// The slots hold the texts handed to the race: slot 0 a fixed one, slot 1 the track name. The
// vector holds the address of each slot.
constexpr uint32_t kSlots = 20, kSlotBytes = 10;
constexpr uint32_t kScratchBytes = 256;
constexpr uint32_t kPaletteBytes = 768;
// Frame layout.
constexpr uint32_t kFrameNames = 0;                        // 9 text addresses
constexpr uint32_t kFrameSlots = 36;                       // 20 x 10 bytes
// Each part starts where the one before ends: slots 36, vector 236, scratch 316, palette 572,
// total 1340 bytes. A new part needs its size added to the chain, or it overlaps its neighbour.
constexpr uint32_t kFrameVector = kFrameSlots + kSlots * kSlotBytes;  // 20 addresses
constexpr uint32_t kFrameScratch = kFrameVector + 4 * kSlots;
constexpr uint32_t kFramePalette = kFrameScratch + kScratchBytes;
constexpr uint32_t kFrameBytes = kFramePalette + kPaletteBytes;

// Reads the live settings block, sign-extended; the copy in the event record is read through the
// kEs addresses instead.
int32_t setting(uint32_t offset) { return guest_rs16(rs(offset)); }
void copy_bytes(uint32_t to, uint32_t from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) guest_w8(to + i, guest_r8(from + i));
}
int32_t r32s(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }

// A step of the sequence after a race: the routine's address and the value it gets in eax.
struct Screen {
  uint32_t routine;
  uint32_t eax;
};
// The digit in a name is the eax value. kAward stands among the screens so that it runs between
// the first standings and the last.
constexpr Screen kSummary1{kScrRaceSummary, 1}, kStandings1{kScrSeriesStandings, 1}, kStandings0{kScrSeriesStandings, 0},
    kOutcome1{kScrRaceOutcome, 1}, kOutcome0{kScrRaceOutcome, 0}, kResults1{kScrRaceResults, 1},
    kResults0{kScrRaceResults, 0}, kAward{kRaceAwardSeriesPoints, 0};

// The screens after a race, by how it ended, the track, the segments run, the link and the race type.
std::vector<Screen> screens_after(bool finished, int32_t track, int32_t segments, bool linked, int32_t type) {
  // `segments` is the counter after the race, so below 3 on an open road means there are segments
  // still to run. The link changes the list only for finished series races, where the standings
  // remain and the screens of the single race drop out.
  const bool series = type == 2 || type == 3;
  const bool open_road = track <= 2;
  if (!finished) {
    if (open_road && segments < 3) return series ? std::vector<Screen>{kSummary1, kStandings1} : std::vector<Screen>{kSummary1};
    if (open_road) {
      if (type == 2) return {kSummary1, kStandings1, kOutcome0};
      if (type == 3) return {kSummary1, kStandings1, kOutcome0, kStandings0};
      return {kSummary1, kOutcome0};
    }
    if (type == 2) return {kResults0, kStandings1};
    if (type == 3) return {kResults0, kStandings1, kStandings0};
    return {kResults0};
  }
  if (open_road && segments < 3) {
    if (!series) return {kSummary1};
    return linked ? std::vector<Screen>{kStandings1} : std::vector<Screen>{kSummary1, kStandings1};
  }
  if (open_road) {
    if (!series) return {kSummary1, kOutcome1};
    if (type == 2) return linked ? std::vector<Screen>{kStandings1} : std::vector<Screen>{kSummary1, kStandings1, kOutcome1};
    return linked ? std::vector<Screen>{kStandings1, kAward, kStandings0}
                  : std::vector<Screen>{kSummary1, kStandings1, kOutcome1, kAward, kStandings0};
  }
  if (!series) return {kResults1};
  if (type == 2) return linked ? std::vector<Screen>{kStandings1} : std::vector<Screen>{kResults1, kStandings1};
  // For example track 5, type 3, finished without a link: results, standings, award, standings
  // again.
  return linked ? std::vector<Screen>{kStandings1, kAward, kStandings0}
                : std::vector<Screen>{kResults1, kStandings1, kAward, kStandings0};
}

// Runs the steps in list order; what they answer is not used.
void show_screens(GuestCpuState& c, const std::vector<Screen>& screens) {
  for (const Screen& s : screens) call_eax(c, s.routine, kEventSelf, s.eax);
}

// Run just before the race; front_end_after_race is its counterpart and must follow it on each
// path, as it brings back the menu font, the full mouse area and the pointer.
void front_end_for_race(GuestCpuState& c) {
  if (guest_r16(kMenuPointerVisible) != 0) call(c, guest_r32(kMouseSlotHide2), kEventSelf);
  call(c, kFeBlankScreen, kEventSelf);
  call_args(c, kMouseSetArea, kEventSelf, {32, 200, 192, 288});
  c.eax = kSysDefaultFont;
  call_args(c, kFontSet, kEventSelf, {kSysDefaultFont});
  call_args(c, kTickService, kEventSelf, {0});
}

// `palette` is the block in the event's frame that kFePaletteClear was given at the start. It is
// loaded on both sides of the mode set, so the new mode gets the same entries as the old one.
void front_end_after_race(GuestCpuState& c, uint32_t palette) {
  const uint32_t font = guest_r32(kMenuFontData);
  c.eax = font;
  call_args(c, kFontSet, kEventSelf, {font});
  call_args(c, kTickService, kEventSelf, {0});
  call(c, kGfxVblankWait, kEventSelf);
  call_args(c, kPalSetEntries6bit, kEventSelf, {0, 256, palette});
  call(c, kFeBlankScreen, kEventSelf);
  call_args(c, kMouseSetArea, kEventSelf, {0, 0, 640, 480});
  call_args(c, kMouseMoveCursor, kEventSelf, {320, 240});
  call_args(c, kDispSetMode, kEventSelf, {640, 480, 8});
  call(c, kGfxVblankWait, kEventSelf);
  call_args(c, kPalSetEntries6bit, kEventSelf, {0, 256, palette});
  call(c, kFeBlankScreen, kEventSelf);
  call_args(c, kTickService, kEventSelf, {0});
  call_eax(c, kFeCursorLoad, kEventSelf, 0);
  if (guest_r16(kMenuPointerVisible) != 0) call(c, guest_r32(kMouseSlotShow), kEventSelf);
}

// The flag only moves the start of the music before or after the loading of the sounds. The menu
// bitmap is made here, so this has to run before show_screens.
void menus_ready(GuestCpuState& c, bool music_first) {
  if (music_first) call(c, kSndPlayMenuMusic, kEventSelf);
  call(c, kFeSoundsLoad, kEventSelf);
  if (!music_first) {
    call_args(c, kTickService, kEventSelf, {0});
    call(c, kSndPlayMenuMusic, kEventSelf);
  }
  guest_w32(kMenuScreenBitmap, call_args(c, kBmpCreate, kEventSelf, {640, 480, 0}));
}

// Formats the track file name for slot 1; the slot holds 10 bytes, so a longer name is cut there.
void format_track_name(GuestCpuState& c, uint32_t frame, int32_t track, int32_t segment) {
  // `track` indexes the nine name addresses unchecked; the caller has tested its range. Open-road
  // names also carry the segment, counted from 1, while circuit names are used as the format
  // itself.
  const uint32_t scratch = frame + kFrameScratch;
  const uint32_t text = guest_r32(frame + kFrameNames + 4 * static_cast<uint32_t>(track));
  if (track >= 3)
    call_args(c, kRtSprintf, kEventSelf, {scratch, text});
  else
    call_args(c, kRtSprintf, kEventSelf, {scratch, kEventSegmentPattern, text, static_cast<uint32_t>(segment + 1)});
  guest_w8(scratch + kScratchBytes - 1, 0);
  const uint32_t slot = frame + kFrameSlots + kSlotBytes;
  for (uint32_t i = 0; i < kSlotBytes; ++i) {
    // The tenth byte can only be 0, so a name of 12 characters keeps its first 9. A shorter name
    // stops at its own end.
    const uint8_t ch = i + 1 < kSlotBytes ? guest_r8(scratch + i) : 0;
    guest_w8(slot + i, ch);
    if (ch == 0) break;
  }
}

// Called for race type 3 only. The completed words of the nine tracks are added up, and the sum
// decides whether the tournament is over; any other sum leaves the series running.
void tournament_end(GuestCpuState& c) {
  call(c, kRaceClearResultRecords, kEventSelf);
  int32_t completed = 0;
  for (uint32_t t = 0; t < kTrackCount; ++t) completed += guest_rs16(kTracksCompleted + 2 * t);
  const auto n = static_cast<uint32_t>(completed);
  if (guest_r16(kLinkModeWord) == 0) {
    const bool bonus = guest_r32(kBonusTrackWord) != 0;
    // Without a link the last race is the eighth, or the ninth once the bonus word is set. The
    // unlocks need the leader's answer of 1, but the series is reset either way.
    if ((bonus && completed == 9) || (!bonus && completed == 8)) {
      if (call_regs(c, kRaceIsSeriesLeader, kEventSelf, 0, 0, 0, n) == 1) {
        // Nine tracks give level 2; eight give level 1 only where the level is lower than 2, so a
        // level already won is not lost.
        if (completed == 9)
          guest_w16(kUnlockLevel, 2);
        else if (guest_rs16(kUnlockLevel) < 2)
          guest_w16(kUnlockLevel, 1);
        call(c, kScrControlUnlocks, kEventSelf);
      }
      call_regs(c, kRaceResetSeries, kEventSelf, 0, 0);
    }
    return;
  }
  // Over a link there is no leader test: eight tracks open the bonus track and select it as the
  // next, nine set the unlock words and reset the series.
  if (completed == 8) {
    guest_w32(kBonusTrackWord, 1);
    guest_w16(rs(kRsTrack), 8);
  } else if (completed == 9) {
    guest_w16(kSpecialCarWord, 1);  // a 16-bit word: the front end's music word follows it
    guest_w32(kMirroredUnlock, 1);
    guest_w32(kRallyUnlock, 1);
    call_regs(c, kRaceResetSeries, kEventSelf, 0, 1, 0, 9);
  }
  if (guest_r32(kRaceHosting) != 0) guest_w16(kLinkSettingsPending, 1);
}

// The local player's bookkeeping after a race (segments: the counter after it).
void bookkeeping(uint32_t result, int32_t segments, int32_t track) {
  // The counter has already been raised, so 1 to 3 become places 0 to 2 of the segment tables.
  if (segments >= 1 && segments <= 3) {
    const auto i = static_cast<uint32_t>(segments - 1);
    guest_w32(kSegmentTotals + 4 * i, guest_r32(result + kRrTotal));
    guest_w32(kSegmentTimes + 4 * i, guest_r32(result + kRr97));
  }
  const int32_t r93 = r32s(result + kRr93);
  if (r93 >= 1) {
    // An open road adds the value to the sum so far; a circuit multiplies it by the laps, so 4
    // laps of 1500 give 6000.
    if (track <= 2)
      guest_w32(result + kRr105, static_cast<uint32_t>(r32s(result + kRr105) + r93));
    else
      guest_w32(result + kRr105, static_cast<uint32_t>(setting(kRsLaps) * r93));
  } else {
    guest_w32(result + kRr105, 0);
  }
  // Keeps the larger of the two, so the word at kRr109 only grows here.
  if (r32s(result + kRr97) > r32s(result + kRr109)) guest_w32(result + kRr109, guest_r32(result + kRr97));
}
}  // namespace

// Each pass of the loop runs one race: settings copied to the event record, race, bookkeeping,
// settings copied back, screens. A circuit track leaves after one pass; an open road goes round
// again when the checkpoint menu asks for the next segment.
void game_run_race_event(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame_guard(c, kFrameBytes);
  const uint32_t frame = frame_guard.at(0);
  const uint32_t palette = frame + kFramePalette;
  // Stays set for the whole event; each way out has to clear it, the two early returns as well.
  guest_w16(kEventRunning, 1);
  copy_bytes(frame + kFrameNames, kTrackNameTable, 36);
  call_args(c, kTickService, kEventSelf, {0});
  call_eax(c, kFePaletteClear, kEventSelf, palette);
  for (uint32_t i = 0; i < kSlots; ++i) guest_w32(frame + kFrameVector + 4 * i, frame + kFrameSlots + kSlotBytes * i);
  call_args(c, kRtSprintf, kEventSelf, {frame + kFrameSlots, kEventSlot0Pattern});
  for (uint32_t i = 0; i < 24; i += 4) guest_w32(kSegmentTimes + i, 0);
  guest_w16(kEventRaceType, guest_r16(rs(kRsRaceType)));

  bool done = false;
  while (!done) {
    // Taken afresh on each pass, so changes made in the menus between segments are carried into
    // the next race.
    copy_bytes(kEsRaceSettings, kRaceSettings, kRaceSettingsBytes);
    copy_bytes(kEsControlSettings, kControlSettings, kControlSettingsBytes);
    const int32_t track = guest_rs16(kEsTrack);
    int32_t segments = guest_rs16(kEsSegmentCounter);
    // The segment choice picks a record table on the circuit tracks only.
    const int32_t choice = track >= 3 ? setting(kRsSegmentChoice) : 0;
    if (track < 0 || track >= static_cast<int32_t>(kTrackCount) || segments < 0 || segments > 2 || choice < 0 ||
        choice > 2) {
      // Left as Ctrl+F10 leaves an event: no race was run, so no bookkeeping and no series reset.
      host_log("race: the event's track %d, segment %d or segment choice %d is out of range: the event ends", track,
               segments, choice);
      guest_w16(kEventRunning, 0);
      call(c, kSndPlayMenuMusic, kEventSelf);
      ret(c);
      return;
    }
    format_track_name(c, frame, track, segments);
    const uint32_t records = track_record(static_cast<uint32_t>(setting(kRsTrack) >= 0 && setting(kRsTrack) <= 8
                                                                     ? setting(kRsTrack)
                                                                     : track));
    // A circuit has one split table for each segment choice: choice 2 starts 800 bytes in. An open
    // road uses the first.
    const uint32_t splits = records + kTrSplits + (track >= 3 ? kTrSplitBytes * static_cast<uint32_t>(choice) : 0);
    copy_bytes(kSplitTable, splits, kTrSplitBytes);

    front_end_for_race(c);
    // eax holds the count of filled slots, 2, and edx the vector of their addresses.
    call_regs(c, kGameRunRace, kEventSelf, 2, frame + kFrameVector);
    front_end_after_race(c, palette);

    // Left before the counter is raised: a race broken off by the link gets no bookkeeping, no
    // screens and no series reset.
    if (guest_r16(kLinkAbort) != 0) {
      guest_w16(kEventRunning, 0);
      call(c, kSndPlayMenuMusic, kEventSelf);
      ret(c);
      return;
    }
    // The remainder keeps the player's index inside the result array.
    const uint32_t result = kEventSave + kRaceResultBytes * (guest_r32(kLocalPlayerIndex) % kMaxPlayers);
    ++segments;
    guest_w16(kEsSegmentCounter, static_cast<uint32_t>(segments));
    bookkeeping(result, segments, track);
    // Puts back the settings as they stood before the race, so the words read below do not depend
    // on what the race did to the live block.
    copy_bytes(kRaceSettings, kEsRaceSettings, kRaceSettingsBytes);
    copy_bytes(kControlSettings, kEsControlSettings, kControlSettingsBytes);

    // Only 1 counts as finished. 4 plays its movie and then takes the unfinished path like the
    // other values.
    const int32_t end = guest_rs16(kRaceEndCopy);
    if (end == 4) call(c, kGamePlayOutcomeMovie, kEventSelf);
    const int32_t now_track = setting(kRsTrack);
    const bool linked = guest_r16(kLinkModeWord) != 0;
    const int32_t type = setting(kRsRaceType);
    if (end == 1) {
      if (now_track > 2 || segments > 2) {
        const uint32_t s = now_track >= 3 ? static_cast<uint32_t>(choice) : 0;
        const uint32_t own = track_record(static_cast<uint32_t>(now_track >= 0 && now_track <= 8 ? now_track : track));
        // The total is set against the time of the first place in the choice's top ten. Only a
        // strictly lower one stores the splits of this race; a tie keeps the old ones.
        if (r32s(result + kRrTotal) < r32s(own + kTrTopTen + kTrTopTenBytes * s + kReTime))
          copy_bytes(own + kTrSplits + kTrSplitBytes * s, kSplitTable, kTrSplitBytes);
        guest_w16(rs(kRsSegment), 0);
        call_eax(c, kGamePlayEventEndMovie, kEventSelf, 0);
      }
      menus_ready(c, false);
      show_screens(c, screens_after(true, now_track, segments, linked, type));
      if (now_track <= 2 && segments < 3) {
        // Only the low word of the answer counts: 0 ends the event, anything else starts the next
        // segment.
        if ((call_eax(c, kScrCheckpointMenu, kEventSelf, 0) & 0xFFFF) == 0) {
          guest_w16(rs(kRsSegment), 0);
          done = true;
        }
      } else {
        call_regs(c, kScrFinishMenu, kEventSelf, 0, 0, 0, 1);
        done = true;
      }
    } else {
      // An unfinished race ends the event even with segments left to run.
      menus_ready(c, true);
      show_screens(c, screens_after(false, now_track, segments, linked, type));
      call_regs(c, kScrFinishMenu, kEventSelf, 0, 0, 0, 1);
      guest_w16(rs(kRsSegment), 0);
      done = true;
    }
    guest_loop_tick();
  }
  guest_w16(kEventRunning, 0);
  // A tournament carries its series on to the next event and resets it only at its end; for the
  // other types the series ends here.
  if (setting(kRsRaceType) == 3)
    tournament_end(c);
  else
    call_regs(c, kRaceResetSeries, kEventSelf, 0, 0);
  ret(c);
}
