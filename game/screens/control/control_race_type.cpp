// The race type: stepped with the arrows (in linked play never type 0, and type 1 only while fewer
// than three players are linked) and applied to the race settings.
#include "game/flow/flow_calls.h"
#include "game/screens/control/control_neighbours.h"
#include "game/screens/control/control_settings.h"
#include "host/runtime/routine.h"

namespace {
// Steps the race type with the arrows and then makes the other race settings agree with it. The
// step stores the new type first and calls the apply routine, which reads it back from the
// settings and adjusts the opponent, the bonus track and, for type 3, the track, car and laps. A
// running event has to be given up through a popup before the type can change.
constexpr uint32_t kRaceTypeStepSelf = kScrControlRaceTypeStep;
constexpr uint32_t kRaceTypeSelf = kScrControlRaceType;
constexpr int16_t kRaceTypeCount = 4;
constexpr int16_t kOpponentMarkType2 = 8, kOpponentMarkType0 = 9, kOpponentMarkType3 = 10;
constexpr int16_t kLapsShortTracks = 6, kLapsOtherTracks = 8;

bool race_type_linked() { return guest_r16(kLinkModeWord) != 0; }
int16_t race_type_now() { return guest_rs16(rs(kRsRaceType)); }
void race_type_set(int16_t t) { guest_w16(rs(kRsRaceType), static_cast<uint16_t>(t)); }
void race_type_opponent(int16_t v) { guest_w16(rs(kRsOpponentCar), static_cast<uint16_t>(v)); }

// The bonus track is open when the second opener or the unlock level is.
void race_type_open_bonus() {
  guest_w32(kBonusTrackWord, guest_r32(kBonusTrackOpener) != 0 || guest_rs16(kUnlockLevel) != 0 ? 1 : 0);
}

void race_type_pictures_new() {
  guest_w16(kRaceTypePictureMark, 0);
  guest_w16(kPictureKeyRaceType, kPictureKeyNone);
}

// The car of the linked player the opponent word follows.
int16_t race_type_linked_player_car() {
  const int16_t player = guest_rs16(kLinkedOpponentPlayer);
  return guest_rs16(rs(kRsLinkedCars) + 2 * static_cast<uint32_t>(player));
}

// Fixes the whole race for type 3: the track comes first, because the car and the laps are derived
// from it.
void race_type_three(GuestCpuState& c) {
  guest_w32(kMirroredFlag, 0);
  guest_w32(kRallyFlag, 0);
  const int16_t track = guest_rs16(rs(kRsTrack));
  // In linked play, at unlock level 0 or with the bonus track closed, both special tracks fall
  // back to track 0. Otherwise the bonus track may stay and only the tenth is replaced.
  if (race_type_linked() || guest_rs16(kUnlockLevel) == 0 || guest_r32(kBonusTrackWord) == 0) {
    guest_w32(kBonusTrackWord, 0);
    if (track == kTrackBonus || track == kTrackTenth) guest_w16(rs(kRsTrack), 0);
  } else if (track == kTrackTenth) {
    guest_w16(rs(kRsTrack), 0);
  }
  // Read again because the track may just have been set to 0. The car table holds 16-bit entries,
  // so track 3 reads at offset 6.
  const int16_t chosen = guest_rs16(rs(kRsTrack));
  guest_w16(rs(kRsCarChoice), guest_r16(kTrackDefaultCars + 2 * static_cast<uint32_t>(chosen)));
  call(c, kFeApplyCarOptions, kRaceTypeSelf);
  race_type_opponent(kOpponentMarkType3);
  // The mark is written first and replaced by a player's car when the opponent follows a linked
  // player.
  if (race_type_linked() && guest_r16(kLinkedOpponentIsOwn) == 0) race_type_opponent(race_type_linked_player_car());
  guest_w16(rs(kRsSegmentChoice), 1);
  // Tracks 4 to 7 get 6 laps, the others 8.
  guest_w16(rs(kRsLaps), static_cast<uint16_t>(chosen >= 4 && chosen <= 7 ? kLapsShortTracks : kLapsOtherTracks));
}

void race_type_apply(GuestCpuState& c) {
  switch (race_type_now()) {
    case 0:
      race_type_pictures_new();
      race_type_opponent(kOpponentMarkType0);
      race_type_open_bonus();
      break;
    case 1: {
      race_type_open_bonus();
      const int16_t opponent = guest_rs16(rs(kRsOpponentCar));
      // The marks 8, 9 and 10 are what types 2, 0 and 3 leave in the opponent word. Type 1
      // replaces them with the player's own car and keeps any other opponent.
      if (opponent == kOpponentMarkType2 || opponent == kOpponentMarkType0 || opponent == kOpponentMarkType3)
        race_type_opponent(guest_rs16(rs(kRsCarChoice)));
      break;
    }
    case 2:
      race_type_pictures_new();
      if (!race_type_linked()) {
        race_type_opponent(kOpponentMarkType2);
      } else {
        // Only the hosting side writes this setting; the opponent word is set on both sides.
        if (guest_r32(kRaceHosting) != 0) guest_w16(rs(kRsSetting164), static_cast<uint16_t>(kOpponentMarkType2));
        race_type_opponent(guest_r16(kLinkedOpponentIsOwn) == 0 ? race_type_linked_player_car() : kOpponentMarkType2);
      }
      race_type_open_bonus();
      break;
    case 3:
      race_type_pictures_new();
      race_type_three(c);
      break;
    default:
      break;
  }
}
}  // namespace

void scr_control_race_type(GuestCpuState& c) {
  KeepAllButEax keep(c);
  race_type_apply(c);
  ret(c);
}

void scr_control_race_type_step(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Any key other than right steps backwards.
  const bool forward = c.eax == kMenuKeyRight;
  if (guest_r16(kEventWord) != 0) {
    const uint32_t message = guest_rs16(kLanguageFlag) != 0 ? kMsgNewEventSecond : kMsgNewEventFirst;
    // An answer of 0 leaves the type and the event untouched. Any other answer resets the series,
    // ends the event and applies type 1, whichever arrow was pressed.
    if (call_eax(c, kMenuPopupChoose, kRaceTypeStepSelf, message) == 0) {
      ret(c);
      return;
    }
    race_type_set(1);
    call_regs(c, kRaceResetSeries, kRaceTypeStepSelf, 1, 0, 0, 1);
    guest_w16(kEventWord, 0);
    call(c, kScrControlRaceType, kRaceTypeStepSelf);
    ret(c);
    return;
  }
  const int16_t type = race_type_now();
  int16_t next;
  if (!race_type_linked()) {
    // Stepping back adds 3 instead of subtracting 1, so type 0 goes to 3 without a negative
    // remainder.
    next = static_cast<int16_t>((type + (forward ? 1 : kRaceTypeCount - 1)) % kRaceTypeCount);
  } else {
    const bool three_or_more = guest_rs16(kLinkedPlayerCount) >= 3;
    if (forward) {
      next = static_cast<int16_t>((type + 1) % kRaceTypeCount);
      // The order of the two tests matters: from type 3 with three players linked, 0 becomes 1 and
      // then 2.
      if (next == 0) next = 1;
      if (next == 1 && three_or_more) next = 2;
    } else {
      next = static_cast<int16_t>((type + kRaceTypeCount - 1) % kRaceTypeCount);
      // Going back, both barred types lead to 3: type 1 steps to 0 and wraps, and type 2 with
      // three players skips over 1.
      if (next == 0) next = 3;
      if (next == 1 && three_or_more) next = 3;
    }
  }
  race_type_set(next);
  call(c, kScrControlRaceType, kRaceTypeStepSelf);
  ret(c);
}
