/*
 * Wraps the game routines that begin a stage of a run so that each logs a line with the stage's
 * name. Two tables work together: one gives the address and name of each stage, the other pairs
 * the same addresses with wrappers that log and call the real routine. A wrapper finds its name by
 * its position in the first table, so both tables must keep the same order. The guest CPU state is
 * passed through to the routine untouched.
 */
#include "host/shell/run_stages.h"

#include "game/flow/flow_main.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_title.h"
#include "game/race/race_main.h"
#include "game/race/replay/vcr.h"
#include "game/screens/car_showcase/car_showcase.h"
#include "game/screens/control/control_central.h"
#include "game/screens/control/control_words.h"
#include "game/screens/control/load_save.h"
#include "game/screens/control/play_mode.h"
#include "game/screens/key_assignment/key_assignment.h"
#include "game/screens/options/options.h"
#include "game/screens/pause_menu/pause_menu.h"
#include "game/screens/race_options/race_options.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_pages_entries.h"
#include "game/screens/track_select/track_select.h"
#include "host/runtime/log.h"
#include "host/runtime/routine_table.h"

namespace {

// Logs the stage's line, then runs the game's routine as it is.
template <size_t I, GuestRoutine Routine>
void enter_stage(GuestCpuState& c) {
  // The line is logged before the call, because the routine may run for the whole stage and open
  // further stages, whose lines must come after this one. The name is looked up when the wrapper
  // runs, by index I.
  host_log("stage: %s", kRunStages[I].name);
  Routine(c);
}

// Runs the game's routine as it is, then logs the stage it returns to.
template <size_t I, GuestRoutine Routine>
void return_to_stage(GuestCpuState& c) {
  // Here the routine ends a stage, so the line is due only when it has returned; logged earlier,
  // it would stand before the lines of the race itself.
  Routine(c);
  host_log("stage: %s", kRunStages[I].name);
}

}  // namespace

// The position of a row is the index used by the wrappers below. A row put in the middle moves the
// ones after it, and their wrappers would then log the wrong name until renumbered. Names may
// repeat: both results routines log "results pages", and "Control Central" stands at 3 for
// entering and at 9 for returning.
const RunStage kRunStages[] = {
    {kFeTitleSequence, "title sequence"},
    {kGameTitlePicture, "title"},
    {kScrPlayMode, "play mode"},
    {kScrControlCentral, "Control Central"},
    {kRaceMain, "race"},
    {kScrRaceSummary, "results pages"},
    {kScrRaceResults, "results pages"},
    {kScrFinishMenu, "finish menu"},
    {kReplayStartMode, "replay"},
    // Control Central again once a race event is over.
    {kGameRunRaceEvent, "Control Central"},
    // The screens Control Central opens, those the options open, and the in-race menu.
    {kScrCarShowcase, "car showcase"},
    {kScrTrackSelect, "track selection"},
    {kScrOptions, "options"},
    {kScrAudioSettings, "audio settings"},
    {kScrRaceOptions, "race options"},
    {kScrKeyAssignment, "key assignment"},
    {kScrLoadSave, "load and save"},
    {kScrPauseMenu, "in-race menu"},
};
const size_t kRunStageCount = sizeof kRunStages / sizeof kRunStages[0];

// Each row repeats the address of the stage with the same index: enter_stage<4, race_main> stands
// with kRaceMain, which is row 4 above and logs "race". Row 9 alone uses return_to_stage. The
// extern is needed because a const array at namespace scope is otherwise private to its source
// file.
extern const RoutineRow run_stages_routines[] = {
    {kFeTitleSequence, enter_stage<0, fe_title_sequence>, "fe_title_sequence"},
    {kGameTitlePicture, enter_stage<1, game_title_picture>, "game_title_picture"},
    {kScrPlayMode, enter_stage<2, scr_play_mode>, "scr_play_mode"},
    {kScrControlCentral, enter_stage<3, scr_control_central>, "scr_control_central"},
    {kRaceMain, enter_stage<4, race_main>, "race_main"},
    {kScrRaceSummary, enter_stage<5, scr_race_summary>, "scr_race_summary"},
    {kScrRaceResults, enter_stage<6, scr_race_results>, "scr_race_results"},
    {kScrFinishMenu, enter_stage<7, scr_finish_menu>, "scr_finish_menu"},
    {kReplayStartMode, enter_stage<8, replay_start_mode>, "replay_start_mode"},
    {kGameRunRaceEvent, return_to_stage<9, game_run_race_event>, "game_run_race_event"},
    {kScrCarShowcase, enter_stage<10, scr_car_showcase>, "scr_car_showcase"},
    {kScrTrackSelect, enter_stage<11, scr_track_select>, "scr_track_select"},
    {kScrOptions, enter_stage<12, scr_options>, "scr_options"},
    {kScrAudioSettings, enter_stage<13, scr_audio_settings>, "scr_audio_settings"},
    {kScrRaceOptions, enter_stage<14, scr_race_options>, "scr_race_options"},
    {kScrKeyAssignment, enter_stage<15, scr_key_assignment>, "scr_key_assignment"},
    {kScrLoadSave, enter_stage<16, scr_load_save>, "scr_load_save"},
    {kScrPauseMenu, enter_stage<17, scr_pause_menu>, "scr_pause_menu"},
};
// Derived from the table, so it follows when rows are added; it should stay equal to
// kRunStageCount, as each stage has one wrapper.
extern const size_t run_stages_routine_count = sizeof run_stages_routines / sizeof run_stages_routines[0];
