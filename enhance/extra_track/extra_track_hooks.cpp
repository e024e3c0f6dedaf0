/*
 * Wraps four game routines so that one more track can be chosen and raced while the game's own
 * track word never holds it. The two choice hooks turn a host flag on and off around the game's
 * stepping, and the path rule reads that flag when the picture is loaded. The race start then
 * turns the choice into the race flag that the road file and texture code follow. Each hook must
 * leave the guest registers and stack as the replaced routine would.
 */
#include "enhance/extra_track/extra_track_hooks.h"

#include <cstring>

#include "enhance/extra_track/extra_track_state.h"
#include "enhance/fixes/fix_unlock.h"
#include "game/flow/flow_config.h"
#include "game/frontend/fe_sound.h"
#include "game/link/session/link_session.h"
#include "game/race/race_main.h"
#include "game/scene/scene_track.h"
#include "game/screens/control/control_settings.h"
#include "game/screens/control/control_words.h"
#include "host/config/host_switches.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kCodeSteppedWith = 0x4BAF85;  // the game's code the extra code is stepped beside
constexpr uint32_t kCodeDoneSound = 72;
constexpr int16_t kTrackAfterExtra = 4;
constexpr uint32_t kArcadeSpeedLevel = 2, kArcadeTicksLong = 2, kArcadeTicksShort = 3;

bool hooks_linked() { return guest_r16(kLinkModeWord) != 0; }

// Sets the flag before spoiling the picture key, because the reload asks the path rule, which
// looks at the flag, for the file.
void hooks_show_extra_track(bool on) {
  extra_track_set_selected(on);
  guest_w16(kPictureKeyTrack, static_cast<uint16_t>(-1));  // the track picture is loaded again
  if (on) host_log("Control Central: Rudir Eredivo");
}

void hooks_special_rule_name(const char* name) { guest_write(kSpecialRuleTrackName, name, 4); }
}  // namespace

void extra_track_next(GuestCpuState& c) {
  fix_unlock_apply();
  if (extra_track_selected()) {
    hooks_show_extra_track(false);
    scr_control_track_next(c);  // on from track 3's rally variant
  } else if (extra_track_allowed()) {
    // Only the flag changes here; the game's choice stays where it is, so the next press finds the
    // flag set and takes the branch above.
    hooks_show_extra_track(true);
    ret(c);
  } else {
    scr_control_track_next(c);
  }
}

void extra_track_prev(GuestCpuState& c) {
  fix_unlock_apply();
  if (extra_track_selected()) {
    hooks_show_extra_track(false);  // back to track 3's rally variant
    ret(c);
    return;
  }
  // Read before the game steps, since the extra entry sits just below track 4 and only a step down
  // from there may land on it.
  const int16_t before = guest_rs16(rs(kRsTrack));
  scr_control_track_prev(c);
  if (before == kTrackAfterExtra && extra_track_allowed() && !extra_track_selected()) hooks_show_extra_track(true);
}

void extra_track_code_step(GuestCpuState& c) {
  // Both values are taken first, as the game's step overwrites the registers and pops the return
  // address.
  const uint32_t code = c.edx;
  const uint32_t from = guest_return_address(c);
  scr_control_code_step(c);
  const UnlockState& unlock = fix_unlock_state();
  if (code != kCodeSteppedWith || hooks_linked() || (unlock.code_typed && guest_r32(kRallyUnlock) != 0)) return;
  // The second step runs on the live registers and is then undone, so the caller sees only the
  // result of the game's own code.
  const GuestCpuState saved = c;
  c.eax = kExtraTrackCode.position;
  c.edx = kExtraTrackCode.code;
  // The first step used up the return address, so the routine needs another to return through.
  push(c, from);
  scr_control_code_step(c);
  if (c.eax != 0) {
    fix_unlock_state().code_typed = true;
    guest_w32(kRallyUnlock, 1);
    host_log("Control Central: code KESTO (rally and Rudir Eredivo open)");
    c.eax = kCodeDoneSound;
    call(c, kFePlaySound, from);
  }
  c = saved;
}

void extra_track_race_start(GuestCpuState& c) {
  char name[kTrackNameReadMax + 1] = {};
  for (uint32_t i = 0; i < kTrackNameReadMax; ++i) {
    name[i] = static_cast<char>(guest_r8(c.eax + i));
    if (name[i] == 0) break;
  }
  const bool linked = hooks_linked();
  if (extra_track_selected() && guest_r32(kRallyFlag) != 0 && std::strcmp(name, "tr5") == 0) {
    extra_track_set_race(!linked);
    hooks_special_rule_name(linked ? "tr6" : "tr5");
    if (!linked) host_log("race: Rudir Eredivo (the road of tr5, the textures of TR8_R01.FAM, the Moon's landing)");
  } else {
    // Written on this branch too, so a race after the extra one does not inherit its flag or its
    // rule name.
    extra_track_set_race(false);
    hooks_special_rule_name("tr6");
  }
  // Only level 1 is raised, to 2; three steps then take 3 + 3 + 2 = 8 timer ticks.
  if (host_options().arcade_mode && !linked && guest_r32(kRaceSpeedLevel) == 1) {
    guest_w32(kRaceSpeedLevel, kArcadeSpeedLevel);
    guest_w32(kPacingLong, kArcadeTicksLong);
    guest_w32(kPacingShort, kArcadeTicksShort);
    host_log("race: Arcade Mode (3, 3, 2 timer ticks a step)");
  }
  track_set_name(c);
}
