#pragma once
// The results pages shown after a race and from the race-break menus: the track records page, the
// race outcome page (the end of an open-road event), the race summary page (each open-road
// segment), the lap times page with its three small formatters, and the series standings page.
//
// Register-argument routines; each keeps every register but eax.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ---- entry addresses ----
// ax = the top-ten row just entered (20 none), dx = non-zero when a new top-speed record was entered.
constexpr uint32_t kScrTrackRecords = 0x45C45C;
// ax = non-zero: enter the segment's records first.
constexpr uint32_t kScrRaceSummary = 0x45CEA0;
// ax = non-zero: enter the event's records first and allow the no-record announcements; exactly 1
// opens the track records page at the end.
constexpr uint32_t kScrRaceOutcome = 0x45DE08;
// ax = 1 a best lap was just entered, dx = the visit number; eax = 1 left button taken, else 0.
constexpr uint32_t kScrLapTimes = 0x46067C;
// eax = 0 points mode, else times mode.
constexpr uint32_t kScrSeriesStandings = 0x461540;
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
