/*
 * Binds the guest entry addresses of the saved-files list and the two load and save screens to
 * their functions, with a row count.
 */
#include "game/screens/control/load_save.h"
#include "game/screens/control/saves_files.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow load_save_routines[] = {
    {kScrSavedFiles, scr_saved_files, "scr_saved_files"},
    {kScrLoadSave, scr_load_save, "scr_load_save"},
    {kScrLoadSaveSeries, scr_load_save_series, "scr_load_save_series"},
};
extern const size_t load_save_routine_count = sizeof load_save_routines / sizeof load_save_routines[0];
