/*
 * Turns the unlock-all option and the typed code into the game's own unlock words in guest memory.
 * The words for the mirrored, rally and bonus tracks stay open once written; only the special-car
 * word is taken back, which is why g_unlock remembers who set it. The pass drops a disallowed
 * extra track last, because extra_track_allowed reads the rally word that the pass may just have
 * opened.
 */
#include "enhance/fixes/fix_unlock.h"

#include "enhance/extra_track/extra_track_state.h"
#include "game/flow/flow_config.h"
#include "game/link/session/link_session.h"
#include "game/screens/control/control_words.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"

namespace {
UnlockState g_unlock;
constexpr int16_t kTrackOfExtraTrack = 3;
constexpr uint32_t kOpened = 1;

int16_t unlock_race_type() { return guest_rs16(rs(kRsRaceType)); }
bool unlock_linked() { return guest_r16(kLinkModeWord) != 0; }
}  // namespace

UnlockState& fix_unlock_state() { return g_unlock; }

bool fix_unlock_all_on() { return host_options().unlock_all; }

bool extra_track_allowed() {
  return guest_rs16(rs(kRsTrack)) == kTrackOfExtraTrack && guest_r32(kRallyFlag) != 0 && guest_r32(kMirroredFlag) == 0 &&
         unlock_race_type() != kRaceTypeOfBonusRules && !unlock_linked() &&
         (g_unlock.code_typed || fix_unlock_all_on() || guest_r32(kRallyUnlock) != 0);
}

void fix_unlock_apply() {
  const bool all = fix_unlock_all_on();
  const bool bonus_rules = unlock_race_type() == kRaceTypeOfBonusRules;
  // On a machine that joined a linked game the host's choice holds: only the car word is local.
  if ((all || g_unlock.code_typed) && (!unlock_linked() || guest_r16(rs(kRsNetworkGame)) != 0)) {
    // Only a zero word is written, so a value already there is kept and a repeated pass changes
    // nothing. The typed code without unlock-all opens the rally word alone.
    if (all && guest_r32(kMirroredUnlock) == 0) guest_w32(kMirroredUnlock, kOpened);
    if (guest_r32(kRallyUnlock) == 0) guest_w32(kRallyUnlock, kOpened);
    if (all && !bonus_rules && guest_r32(kBonusTrackWord) == 0) guest_w32(kBonusTrackWord, kOpened);
  }
  if (all && !bonus_rules) {
    // The flag is raised only when this pass changed the word from 0, so a car word set elsewhere
    // is not cleared when unlock-all goes off.
    if (guest_r16(kSpecialCarWord) == 0) {
      guest_w16(kSpecialCarWord, 1);
      g_unlock.car_word_set = true;
    }
  } else if (!all && g_unlock.car_word_set) {
    guest_w16(kSpecialCarWord, 0);
    g_unlock.car_word_set = false;
  }
  if (extra_track_selected() && !extra_track_allowed()) {
    extra_track_set_selected(false);
    guest_w16(kPictureKeyTrack, static_cast<uint16_t>(-1));
  }
}

void fix_unlock_reset() { g_unlock = UnlockState{}; }
