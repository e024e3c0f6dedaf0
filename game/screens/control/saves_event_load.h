#pragma once
// The saved-files list's event load: the confirmed event file replaces the race event in
// progress, with the race settings, control settings and unlock level stored with it.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kSavedEventUnlock = 0x52B2B2;  // i16 at +1390 of the event block: the unlock level
constexpr uint32_t kSavedEventSettingsBytes = 172;
constexpr uint32_t kSavedEventControlBytes = 26;   // the control settings copy at +1364
constexpr uint32_t kSavedEventRaceType = 3;
constexpr uint32_t kSavedEventLapTimes = 9, kSavedEventLapCount = 20;  // i32 lap times at +9 of each result
constexpr uint32_t kSavedEventClearedWords[6] = {89, 93, 97, 101, 105, 109};
constexpr uint32_t kSavedEventRacers = 8;
constexpr uint32_t kSavedEventTracksWithResult = 3;  // tracks 0..2 with a segment run give result 1

// What the load draws on: the menu screen bitmap, the band bitmap kept under the message, and
// the event-loaded message.
struct SavedEventLoad {
  uint32_t screen_bitmap, band_bitmap, message;
};

// Loads the event named by the guest text `name` (relative to the current folder, the savegame
// folder); true when the loaded event's track is 0..2 and its current segment 1 or more. Calls
// are made with `caller` as their return address.
bool saved_files_load_event(GuestCpuState& c, uint32_t caller, uint32_t name, const SavedEventLoad& load);
