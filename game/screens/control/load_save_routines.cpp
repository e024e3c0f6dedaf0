#include "game/screens/control/saves_files.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow load_save_routines[] = {
    {kScrSavedFiles, scr_saved_files, "scr_saved_files"},
};
extern const size_t load_save_routine_count = sizeof load_save_routines / sizeof load_save_routines[0];
