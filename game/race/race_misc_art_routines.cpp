// The routine table of the race misc art.
#include "game/race/race_misc_art.h"
#include "host/runtime/routine_table.h"

// Pairs each guest address of the misc art routines with the host function and the name that
// belong to it; the table is constant data and runs no code itself.
extern const RoutineRow race_misc_art_routines[] = {
    {kMiscArtFindShapes, misc_art_find_shapes, "misc_art_find_shapes"},
    {kMiscArtRemap, misc_art_remap, "misc_art_remap"},
    {kRaceLoadMiscArt, race_load_misc_art, "race_load_misc_art"},
    {kRaceFreeMiscArt, race_free_misc_art, "race_free_misc_art"},
    {kContainerLoadFile, container_load_file, "container_load_file"},
    {kContainerSlot, container_slot, "container_slot"},
};
extern const size_t race_misc_art_routine_count = sizeof race_misc_art_routines / sizeof race_misc_art_routines[0];
