// The track choice with its mirrored and rally variants, the opponent steps and the earned unlock
// level.
#include "game/screens/control/control_neighbours.h"
#include "game/screens/control/control_settings.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kTrackNextSelf = kScrControlTrackNext;
// Stands outside the opponent cycle: a step forward from 11 gives 0 and a step back gives the
// caller's limit.
constexpr int16_t kOpponentMarkFree = 11;
constexpr int16_t kTracksAlways = 8;

int16_t tracks_track() { return guest_rs16(rs(kRsTrack)); }
void tracks_set_track(int16_t t) { guest_w16(rs(kRsTrack), static_cast<uint16_t>(t)); }
bool tracks_variants_allowed() { return guest_rs16(rs(kRsRaceType)) != kRaceTypeOfBonusRules; }
bool tracks_mirrored_offered() { return guest_r32(kMirroredUnlock) != 0; }
bool tracks_rally_offered() { return guest_r32(kRallyUnlock) != 0; }
bool tracks_bonus_offered() { return guest_r32(kBonusTrackWord) != 0; }

// The last track before 0 going back: the bonus track when it is offered, else track 7.
int16_t tracks_last_ordinary() { return tracks_bonus_offered() ? kTrackBonus : kTracksAlways - 1; }

int16_t opponent_now() { return guest_rs16(rs(kRsOpponentCar)); }
void opponent_set(int32_t v) { guest_w16(rs(kRsOpponentCar), static_cast<uint16_t>(v)); }
}  // namespace

// Ordinary tracks wrap at 8, or at 9 with the bonus track, and track 9 comes between the last of
// them and 0. Without the bonus track, 7 gives (7 + 1) % 8 = 0, which becomes 9 when the tenth
// track is offered; the next step takes the first branch, from 9 to 0.
void scr_control_track_advance(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int16_t track = tracks_track();
  if (track == kTrackTenth) {
    tracks_set_track(0);
  } else {
    const int32_t n = tracks_bonus_offered() ? kTracksAlways + 1 : kTracksAlways;
    const int32_t r = (track + 1) % n;
    tracks_set_track(static_cast<int16_t>(r == 0 && guest_r32(kTenthTrackWord) != 0 ? kTrackTenth : r));
  }
  ret(c);
}

// Steps from plain to mirrored to rally and then to the next track, leaving out variants that are
// not offered or that the race type rules out. The set flag is cleared before the track advances,
// so the new track starts plain.
void scr_control_track_next(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const bool allowed = tracks_variants_allowed();
  bool advance = false;
  if (guest_r32(kMirroredFlag) != 0) {
    guest_w32(kMirroredFlag, 0);
    if (tracks_rally_offered() && allowed) {
      guest_w32(kRallyFlag, 1);
    } else {
      advance = true;
    }
  } else if (guest_r32(kRallyFlag) != 0) {
    guest_w32(kRallyFlag, 0);
    advance = true;
  } else if (tracks_mirrored_offered() && allowed) {
    guest_w32(kMirroredFlag, 1);
  } else if (tracks_rally_offered() && allowed) {
    guest_w32(kRallyFlag, 1);
  } else {
    advance = true;
  }
  if (advance) call(c, kScrControlTrackAdvance, kTrackNextSelf);
  ret(c);
}

// Runs the cycle the other way: rally to mirrored, mirrored to plain, and from plain to the track
// before, which is entered in its last offered variant.
void scr_control_track_prev(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (guest_r32(kRallyFlag) != 0) {
    guest_w32(kRallyFlag, 0);
    if (tracks_mirrored_offered()) guest_w32(kMirroredFlag, 1);
    ret(c);
    return;
  }
  if (guest_r32(kMirroredFlag) != 0) {
    guest_w32(kMirroredFlag, 0);
    ret(c);
    return;
  }
  const int16_t track = tracks_track();
  if (track == kTrackTenth) {
    tracks_set_track(tracks_last_ordinary());
  } else if (track - 1 < 0) {
    if (guest_r32(kTenthTrackWord) != 0) {
      tracks_set_track(kTrackTenth);  // entered plain
      // Leaves before the variant choice below, which would otherwise set a flag for track 9.
      ret(c);
      return;
    }
    tracks_set_track(tracks_last_ordinary());
  } else {
    tracks_set_track(static_cast<int16_t>(track - 1));
  }
  // Rally is tested before mirrored because it is the last variant going forward.
  const bool allowed = tracks_variants_allowed();
  if (tracks_rally_offered() && allowed) {
    guest_w32(kRallyFlag, 1);
  } else if (tracks_mirrored_offered() && allowed) {
    guest_w32(kMirroredFlag, 1);
  }
  ret(c);
}

// The limit in eax is inclusive: with a limit of 7, car 6 gives 7 and car 7 gives 0.
void scr_control_opponent_next(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const int32_t limit = static_cast<int32_t>(c.eax);
  const int16_t now = opponent_now();
  const int32_t next = now == kOpponentMarkFree ? 0 : now + 1;
  opponent_set(next > limit ? 0 : next);
  ret(c);
}

void scr_control_opponent_prev(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const int32_t limit = static_cast<int32_t>(c.eax);
  const int16_t now = opponent_now();
  const int32_t prev = now == kOpponentMarkFree ? limit : now - 1;
  // From 0 the step gives -1, which wraps to the limit.
  opponent_set(prev < 0 ? limit : prev);
  ret(c);
}

// Sets unlock words and clears none. Level 1 gives the special car and the mirrored variants;
// level 2 and above add the rally variants.
void scr_control_unlocks(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int16_t level = guest_rs16(kUnlockLevel);
  // A word that is already set keeps its value, and level 0 stores 0, which leaves the bonus track
  // closed.
  if (guest_r32(kBonusTrackWord) == 0) guest_w32(kBonusTrackWord, static_cast<uint32_t>(static_cast<int32_t>(level)));
  if (level > 0) {
    guest_w16(kSpecialCarWord, 1);
    guest_w32(kMirroredUnlock, 1);
    if (level != 1) guest_w32(kRallyUnlock, 1);
  }
  ret(c);
}
