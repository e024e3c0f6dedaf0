// The race tools' hook rows.
#include "enhance/tools/race_step.h"
#include "game/race/race_main.h"
#include "host/runtime/dispatch.h"

// extern gives the const table external linkage; without it the table would be private to this
// file.
extern const RoutineRow race_tools_routines[] = {
    {kRaceStep, tool_race_step, "tool_race_step"},
};
extern const size_t race_tools_routine_count = sizeof race_tools_routines / sizeof race_tools_routines[0];
