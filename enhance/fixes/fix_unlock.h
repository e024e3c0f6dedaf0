#pragma once
// Unlock-all and the unlock state the extra track shares: the player's unlock-all choice (and
// the rally variants the extra track's code opens) written into the game's unlock words before
// every menu key read, the special-car word taken back when unlock-all goes off, and a Rudir
// Eredivo selection dropped once it is no longer allowed.

struct UnlockState {
  bool code_typed = false;    // the Rudir Eredivo code was typed at Control Central (never cleared)
  bool car_word_set = false;  // the unlock pass set the special-car word and will take it back
};
UnlockState& fix_unlock_state();

// The effective unlock-all choice: the setting or KVR_UNLOCK, as the window menu leaves it.
bool fix_unlock_all_on();

// Rudir Eredivo may be offered: the choice is track 3 in its rally variant (not mirrored), the race
// type is not 3, no link, and the code was typed, unlock-all is on or the rally variants are open.
bool extra_track_allowed();

// The unlock pass; idempotent.
void fix_unlock_apply();

void fix_unlock_reset();  // tests
