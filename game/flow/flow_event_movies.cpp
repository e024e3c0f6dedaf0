// The movies of an event: after a race with the outcome that has one, and when an event was
// completed (the winner's track movie, the tournament's last movie, or a car movie).
#include <algorithm>
#include <cstdint>

#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kNameBytes = 64;

// A still picture in place of a movie: on a screen bitmap of its own.
void show_still(GuestCpuState& c, uint32_t caller, uint32_t picture) {
  const uint32_t bitmap = call_args(c, kBmpCreate, caller, {640, 480, 0});
  guest_w32(kMenuScreenBitmap, bitmap);
  call_regs(c, kFeShowPicture, caller, picture, 0);
  call_args(c, kBmpDestroy, caller, {bitmap});
}

// The track movie by the game's jump table of eight code addresses. Each target is a case block
// that loads the address of its name as an immediate operand; the name is read from the block's
// first bytes (up to the next block, where one follows closely). A target outside the code, or a
// block that names none of the six, plays the last name, with a log line.
constexpr uint32_t kCaseBlockScanBytes = 16;

uint32_t movie_name_in_block(uint32_t target, uint32_t end) {
  if (target < kGuestCodeStart || target >= kGuestCodeEnd) return 0;
  end = std::min({end, target + kCaseBlockScanBytes, kGuestCodeEnd});
  for (uint32_t a = target; a + 4 <= end; ++a) {
    const uint32_t word = guest_r32(a);
    for (uint32_t name : kTrackMovieNames)
      if (word == name) return name;
  }
  return 0;
}

uint32_t track_movie_name(uint32_t track) {
  if (track >= 8) return kTrackMovieNames[5];
  const uint32_t target = guest_r32(kTrackMovieJumpTable + 4 * track);
  uint32_t end = UINT32_MAX;  // the nearest other block above this one
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t other = guest_r32(kTrackMovieJumpTable + 4 * i);
    if (other > target) end = std::min(end, other);
  }
  const uint32_t name = movie_name_in_block(target, end);
  if (name != 0) return name;
  host_log("flow: the track movie's case block for track %u at 0x%08X names no movie: the last one is played", track,
           target);
  return kTrackMovieNames[5];
}
}  // namespace

void game_play_outcome_movie(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGamePlayOutcomeMovie;
  if (guest_r16(kMovieSetting) == 0) {
    show_still(c, self, kOutcomePicture);
    ret(c);
    return;
  }
  GuestFrame frame(c, kNameBytes);
  const uint32_t n = 1 + call_eax(c, kFeRandomThree, self, 0);
  const uint32_t pattern = guest_rs16(kLanguageFlag) != 0 ? kOutcomeMovieSecond : kOutcomeMovieFirst;
  call_args(c, kRtSprintf, self, {frame.at(0), pattern, n});
  call_eax(c, kFePlayMovie, self, frame.at(0));
  ret(c);
}

void game_play_event_end_movie(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGamePlayEventEndMovie;
  const uint32_t local = guest_r32(kLocalPlayerIndex) % kMaxPlayers;
  const auto total = [](uint32_t slot) {
    return static_cast<int32_t>(guest_r32(kEventSave + kRaceResultBytes * slot + kRrTotal));
  };
  bool won = total(local) > 0 && guest_r16(kLinkWatchOnly) == 0 && guest_r16(kLinkOutFlags + 2 * local) == 0;
  const auto cars = static_cast<int32_t>(guest_r32(rc(kRcRacingCars)));
  for (uint32_t k = 0; won && static_cast<int32_t>(k) < cars && k < kMaxPlayers; ++k)
    if (k != local && total(k) < total(local)) won = false;
  const auto track = static_cast<uint32_t>(guest_rs16(rs(kRsTrack))) % kTrackCount;
  guest_w16(kTracksCompleted + 2 * track, 1);
  const int32_t type = guest_rs16(rs(kRsRaceType));
  if (!won || type == 0) {
    ret(c);
    return;
  }
  if (type == 3) {
    guest_w16(kEsTracksWon + 2 * track, 1);
    int32_t won_tracks = 0;
    for (uint32_t t = 0; t < kTrackCount; ++t) won_tracks += guest_rs16(kEsTracksWon + 2 * t);
    const bool bonus = guest_r32(kBonusTrackWord) != 0;
    if ((won_tracks == 9 && bonus) || (won_tracks == 8 && !bonus)) {
      if (guest_r16(kMovieSetting) == 0)
        show_still(c, self, kEventEndPicture);
      else
        call_eax(c, kFePlayMovie, self, kEventEndMovie);
    } else {
      call_eax(c, kFePlayMovie, self, track_movie_name(track));
    }
    ret(c);
    return;
  }
  uint32_t r;
  do {
    r = call_eax(c, kFeRandomThree, self, 0);
    guest_loop_tick();
  } while (r == 2);
  const int32_t car = guest_rs16(rs(kRsCarChoice));
  const uint32_t n = car <= 2 ? r + 1 : car <= 5 ? r + 3 : r + 5;
  GuestFrame frame(c, kNameBytes);
  call_args(c, kRtSprintf, self, {frame.at(0), kCarMoviePattern, n});
  call_eax(c, kFePlayMovie, self, frame.at(0));
  ret(c);
}
