#pragma once
// The results pages shown after a race and from the race-break menus: the track records page, the
// race outcome page (the end of an open-road event), the race summary page (each open-road
// segment), the lap times page with its three small formatters, and the series standings page.
//
// Register-argument routines; each keeps every register but eax.
#include <cstdint>

#include "game/screens/results/results_entries.h"
#include "host/runtime/cpu_state.h"

// ---- entry addresses ----
// The pages' own entries (kScrTrackRecords, kScrRaceSummary, kScrRaceOutcome, kScrLapTimes,
// kScrSeriesStandings) are named in results_entries.h.
// eax = text buffer (40 bytes), edx = value; eax = length of the text.
constexpr uint32_t kFeFormatSpeedTenths = 0x45B778;
constexpr uint32_t kFeFormatScaled3000 = 0x45B7E8;
constexpr uint32_t kFeFormatScaled3857 = 0x45B878;

void scr_track_records(GuestCpuState& c);
void scr_race_summary(GuestCpuState& c);
void scr_race_outcome(GuestCpuState& c);
void scr_lap_times(GuestCpuState& c);
void scr_series_standings(GuestCpuState& c);
void fe_format_speed_tenths(GuestCpuState& c);
void fe_format_scaled_3000(GuestCpuState& c);
void fe_format_scaled_3857(GuestCpuState& c);
