#pragma once
// Contracts of the screens' own entries (scr_*), for the tests of the screens and menus that open
// them. A screen built in the product has a case that runs it with every routine it calls stood
// in for; a screen not built yet has its contract from its registers alone, no case, and stays out
// of the kit's list until it lands.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// scr_track_select: no arguments; eax = 1; every other register kept. Its case: the idle deadline
// already passed, so it shows its first frame and leaves.
extern const RoutineContract kScrTrackSelectContract;
void scr_track_select_answer(GuestCpuState& c);  // eax = 1

// scr_car_showcase: no arguments; eax = 1 on every way out; keeps every other register. The case
// covers a car choice the showcase has no pictures for, which it leaves at once after taking the
// music down; a fake without an answer beyond eax = 1 stands in for a visit that changes nothing.
extern const RoutineContract kScrCarShowcaseContract;
// scr_car_info_1 and scr_car_info_2: eax = the page name; eax = 1; every other register kept.
extern const RoutineContract kScrCarInfo1Contract;
extern const RoutineContract kScrCarInfo2Contract;
// The answer of all three: a visit that leaves the car choice as it was.
void car_screen_visit_answer(GuestCpuState& c);

// scr_race_results: eax = mode (1 fresh results, 0 review); every register but eax kept; eax
// undefined. Its case: a review left at once with Esc, which clears the results speech flag.
extern const RoutineContract kScrRaceResultsContract;
void scr_race_results_review_answer(GuestCpuState& c);

// scr_race_options: ax = where it is opened from (0 the menus, 1 the in-race menu, which locks the
// resolution row). Edits the settings block, leaves after fading the whole palette to black and
// freeing the inverse colour cube, and answers eax = 1; every other register kept.
extern const RoutineContract kScrRaceOptionsContract;
// scr_key_assignment: ax = 0 from the options hub, 1 from the session options menu; every other
// register kept (it returns eax = 1, which no caller reads).
extern const RoutineContract kScrKeyAssignmentContract;
// scr_audio_settings: ax = where it is opened from (0 the hub, 1 the session options menu, 2 the
// in-race menu); leaves after the same fade and cube release; every register but eax kept.
extern const RoutineContract kScrAudioSettingsContract;
// scr_session_options: eax = 0 from the checkpoint menu, 1 from the finish menu; saves the
// settings file on every way out; every other register kept (it returns eax = 1, which no caller
// reads).
extern const RoutineContract kScrSessionOptionsContract;

// The way the race options, audio settings and chat screens leave: the palette faded to black
// (fe_fade_out, entries 0..255) and the inverse colour cube freed (pal_free_inverse_cube), through
// the routines at their addresses.
void sub_screen_leave_answer(GuestCpuState& c);
// scr_audio_settings' answer when the player sets the effects and race music volumes and leaves.
void audio_settings_answer(GuestCpuState& c, int16_t effects_volume, int16_t music_volume);
// scr_race_options' answer when the player picks a layout and view set and leaves: eax = 1.
void race_options_answer(GuestCpuState& c, uint16_t layout, uint16_t view_set);

// The load and save screens and the saved-files list: eax = mode, every other register kept.
// scr_saved_files answers 0 or 1 in eax (1 only for a picked replay or a loaded event that continues
// a series on tracks 0..2); scr_load_save (eax = 0 from the hub, 1 from the session menu) and
// scr_load_save_series (eax = 1) answer 0.
extern const RoutineContract kScrSavedFilesContract;
extern const RoutineContract kScrLoadSaveContract;
extern const RoutineContract kScrLoadSaveSeriesContract;
void saved_files_answer(GuestCpuState& c, uint32_t result);
void load_save_answer(GuestCpuState& c);

// scr_link_chat: no argument; every register but eax kept; no result. The local in-chat word is 1
// while it runs and 0 when it returns, after the same fade and cube release; the front-end refresh
// word is 1 afterwards.
extern const RoutineContract kScrLinkChatContract;
void link_chat_answer(GuestCpuState& c);  // in chat while it runs, out again on the way back
// The results pages the race-break menus open: eax = the page's mode; they return when they close,
// every register but eax kept, no result. The race summary clears the results speech flag first.
extern const RoutineContract kScrRaceSummaryContract;
extern const RoutineContract kScrRaceOutcomeContract;
extern const RoutineContract kScrSeriesStandingsContract;
void race_summary_answer(GuestCpuState& c);
// The pages the race results page opens keep ebx, ecx, esi, edi and ebp.
extern const RoutineContract kScrTrackRecordsContract;  // eax = top-ten row, edx = top-speed result
extern const RoutineContract kScrLapTimesContract;      // eax = best-lap result, edx = visits; eax = 1 or 0
void lap_times_answer(GuestCpuState& c, uint32_t result);  // 1 the left button taken, 0 otherwise
// scr_options (the options hub): eax = 0; may change the race settings and the event word; every
// register but eax kept; eax = 0; the front-end refresh word is 1 afterwards.
extern const RoutineContract kScrOptionsContract;
void options_hub_answer(GuestCpuState& c);

// scr_link_modem (the modem and serial link screen): no arguments; every register but eax kept;
// eax = 0 when the line linked the machines (the link mode word set), 1 when left without a link,
// the link settings as they were on entry then.
extern const RoutineContract kScrLinkModemContract;
void link_modem_answer(GuestCpuState& c);  // from the link mode word as the screen leaves it
// scr_link_network (the network link screen): no arguments; every register but eax kept; eax = 0
// linked, 1 back (Esc or the right button), 2 timed out; the watcher switch is cleared on every way
// out but a linked one.
extern const RoutineContract kScrLinkNetworkContract;
void link_network_answer(GuestCpuState& c, uint32_t result, bool watching);
// scr_credits (the credits pages the options hub opens): no arguments, no result; every register
// but eax kept. Each page restarts the page time counter (the music's tick count) as it is shown;
// on the way out the music the hub started is faded out and closed.
extern const RoutineContract kScrCreditsContract;
void credits_answer(GuestCpuState& c);  // the counter as the first page, left at once, leaves it
