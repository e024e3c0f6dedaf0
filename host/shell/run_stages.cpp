#include "host/shell/run_stages.h"

#include "game/flow/flow_main.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_title.h"
#include "game/race/race_main.h"
#include "game/race/replay/vcr.h"
#include "game/screens/control/control_central.h"
#include "game/screens/control/control_words.h"
#include "game/screens/control/play_mode.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_pages_entries.h"
#include "host/runtime/log.h"
#include "host/runtime/routine_table.h"

namespace {

// Logs the stage's line, then runs the game's routine as it is.
template <size_t I, GuestRoutine Routine>
void enter_stage(GuestCpuState& c) {
  host_log("stage: %s", kRunStages[I].name);
  Routine(c);
}

// Runs the game's routine as it is, then logs the stage it returns to.
template <size_t I, GuestRoutine Routine>
void return_to_stage(GuestCpuState& c) {
  Routine(c);
  host_log("stage: %s", kRunStages[I].name);
}

}  // namespace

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
};
const size_t kRunStageCount = sizeof kRunStages / sizeof kRunStages[0];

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
};
extern const size_t run_stages_routine_count = sizeof run_stages_routines / sizeof run_stages_routines[0];
