#pragma once
// The Rudir Eredivo hooks: the entry put into Control Central's track choice after track 3's rally
// variant (the game's choice stays there; a host flag says Rudir Eredivo is shown), its code
// stepped beside the game's typed codes, and the race start that makes a race on "tr5" the
// Rudir Eredivo race and applies Arcade Mode.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// In place of scr_control_track_next and scr_control_track_prev.
void extra_track_next(GuestCpuState& c);
void extra_track_prev(GuestCpuState& c);
// In place of scr_control_code_step.
void extra_track_code_step(GuestCpuState& c);
// In place of track_set_name (eax = the race's track file name).
void extra_track_race_start(GuestCpuState& c);

// The game's words the hooks write.
constexpr uint32_t kSpecialRuleTrackName = 0x4AE280;  // 3 letters and a zero
constexpr uint32_t kTrackNameReadMax = 15;
