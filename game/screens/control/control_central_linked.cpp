// Control Central's typed codes, one letter a pass, and the rules that differ in linked play: the
// player cells of the bar, the corrections after the hover, the opponent following the current
// player and the peers' refresh requests.
#include "game/screens/control/control_central_screen.h"
#include "game/screens/control/control_settings.h"

namespace {
// The codes in the order they are stepped: (match position, code).
constexpr TypedCode kCcCodes[8] = {
    {0x4BAF90, 0x4BAF44}, {0x4BAF94, 0x4BAF4B}, {0x4BAF98, 0x4BAF54}, {0x4BAFA8, 0x4BAF79},
    {0x4BAF9C, 0x4BAF5C}, {0x4BAFA0, 0x4BAF68}, {0x4BAFA4, 0x4BAF73}, {0x4BAFB0, 0x4BAF85},
};
}  // namespace

// Walks A to Z and returns the first letter whose key is down, so with C and T both held it
// answers C; 0 means that no letter is held. The low byte of the scan code indexes the held-key
// table.
uint32_t ControlCentralScreen::first_held_letter() {
  for (uint32_t l = 'A'; l <= 'Z'; ++l) {
    const uint32_t scan = call_args(c_, kKeyCodeToScan, kCcSelf, {l});
    if (guest_r8(kKeyStateTable + (scan & 0xFF)) != 0) return l;
    guest_loop_tick();
  }
  return 0;
}

// The number counts from 1, so it must be 1 to 8: number 1 takes kCcCodes[0]. The result is true
// only on the letter that completes the code; a letter that matches earlier just moves the stored
// match position.
bool ControlCentralScreen::code_step(uint32_t number) {
  const TypedCode& code = kCcCodes[number - 1];
  return cc_regs(c_, kScrControlCodeStep, code.position, code.code) != 0;
}

// Lets one key press count as one letter. The pass that sees a new letter steps the codes and sets
// the guard; later passes just store the held letter in the guard, which falls to 0 once no letter
// is down. Holding K gives guard 1, then 75 until release, so a second letter counts only after a
// pass with no letter held.
void ControlCentralScreen::typed_codes() {
  if (guest_r16(kCcLetterGuard) != 0) {
    set_word(kCcLetterGuard, static_cast<int32_t>(first_held_letter()));
    return;
  }
  if (first_held_letter() == 0) return;
  set_word(kCcLetterGuard, 1);
  const bool link = linked();
  const bool bonus_rules = race_type() == kRaceTypeOfBonusRules;
  const bool variant_link_ok = !link || host_word();
  // code_step stands last in each condition because it changes the match position. A code that is
  // already unlocked or barred here is not stepped at all and keeps its position.
  if (guest_r32(kMirroredUnlock) == 0 && variant_link_ok && code_step(1)) {
    guest_w32(kMirroredUnlock, 1);
    sound(kCcSoundAccept);
    if (!bonus_rules) {
      // The mirrored and rally flags exclude each other, so setting one clears the other. Under
      // the bonus rules just the unlock is recorded and the track variant in use stays.
      guest_w32(kMirroredFlag, 1);
      guest_w32(kRallyFlag, 0);
      recompose_ = true;
    }
  }
  if (guest_r32(kRallyUnlock) == 0 && variant_link_ok && code_step(2)) {
    guest_w32(kRallyUnlock, 1);
    sound(kCcSoundAccept);
    if (!bonus_rules) {
      guest_w32(kRallyFlag, 1);
      guest_w32(kMirroredFlag, 0);
      recompose_ = true;
    }
  }
  if (guest_r32(kShoveEnable) == 0 && !bonus_rules && code_step(3)) {
    guest_w32(kShoveEnable, 1);
    sound(kCcSoundAccept);
  }
  if (guest_r32(kBoostUnlock) == 0 && !link && !bonus_rules && code_step(4)) {
    guest_w32(kBoostUnlock, 1);
    sound(kCcSoundAccept);
  }
  if (guest_r32(kBonusTrackOpener) == 0 && !bonus_rules && code_step(5)) {
    guest_w32(kBonusTrackWord, 1);
    guest_w32(kBonusTrackOpener, 1);
    // The bonus track opens in this copy either way, but the selected track changes only on the
    // master.
    if (master()) {
      set_word(rs(kRsTrack), kTrackBonus);
      recompose_ = true;
    }
  }
  if (!bonus_rules && code_step(6)) {
    set_word(kSpecialCarWord, 1);
    set_car(11);
    recompose_ = true;
    sound(kCcSoundAccept);
  }
  if (!link && !bonus_rules && code_step(7)) {
    guest_w32(kRaceFlagsWord, guest_r32(kRaceFlagsWord) | kCcRaceFlagCode7);
    sound(kCcSoundAccept);
  }
  if (!bonus_rules && code_step(8)) {
    const int16_t was = guest_rs16(kUnlockLevel);
    // The level goes 0 to 1, 1 to 2 and 2 back to 1. The rally unlock below is added only on the
    // step from 1 to 2, which is why the old level is kept in was.
    const int16_t level = was == 1 ? 2 : 1;
    set_word(kUnlockLevel, level);
    if (guest_r32(kBonusTrackWord) == 0) guest_w32(kBonusTrackWord, static_cast<uint32_t>(level));
    set_word(kSpecialCarWord, 1);
    guest_w32(kMirroredUnlock, 1);
    if (was == 1) guest_w32(kRallyUnlock, 1);
  }
}

void ControlCentralScreen::player_cells() {
  const int32_t n = bar_players();
  for (int32_t i = 0; i < n; ++i) {
    // Cells are 160 by 30, four to a row: player 5 lies at x 160, y 30.
    const int32_t x = 160 * (i % 4), y = 30 * (i / 4);
    if (in_rect(x, x + 160, y, y + 30)) {
      if (i == 1) set_word(kCcHoverPlayerOne, 1);
      // Acts only when the pointer reaches another cell than the remembered one, so resting on a
      // player does not reset the item and opponent on each pass.
      if (race_type() != 1 && i != guest_rs16(kCcHoverCell)) {
        set_word(kCcHoverCell, i);
        set_word(kLinkedOpponentPlayer, i);
        item_ = 0;
        set_free_opponent(false);
        picture_key(kPictureKeyOpponent, kPictureKeyNone);
        set_opponent(player_car(i));
        changed_ = true;
      }
    }
    guest_loop_tick();
  }
}

// Brings the settings back into range after the number of linked players has changed: type 1 gives
// way to type 2 from three players on, and a free opponent is dropped above seven.
void ControlCentralScreen::linked_corrections() {
  const int32_t n = players();
  if (race_type() == 1 && n >= 3) set_word(rs(kRsRaceType), 2);
  if (n > 7 && free_opponent()) {
    set_free_opponent(false);
    picture_key(kPictureKeyOpponent, -1);
  }
  // With three players left and player 4 followed, the word becomes 2. The test for n above 0
  // keeps -1 from being stored as a player index.
  if (n > 0 && current_player() >= n) set_word(kLinkedOpponentPlayer, n - 1);
}

void ControlCentralScreen::follow_current_player() {
  // Copies the car again on each call, so a new choice by the followed player reaches the opponent
  // word.
  if (linked() && !free_opponent()) set_opponent(player_car(current_player()));
}

void ControlCentralScreen::refresh_counter() {
  if (guest_r16(kLinkSettingsRefresh) == 0) return;
  if (linked()) {
    if (!host_word() && race_type() == 1 && free_opponent()) {
      set_free_opponent(false);
      // Item 9 is left for item 1 once the free opponent has been withdrawn.
      if (item_ == 9) item_ = 1;
      picture_key(kPictureKeyOpponent, kPictureKeyNone);
    }
    if (free_opponent()) picture_key(kPictureKeyOpponent, kPictureKeyNone);
  } else {
    set_word(kLinkSettingsRefresh, 0);
  }
  recompose_ = true;
}
