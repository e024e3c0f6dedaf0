// The race scene's routine table: track art and containers, object models, the race view, the
// race scene objects and the race frame.
#include "game/scene/scene_race.h"
#include "host/runtime/routine_table.h"

// Pairs each guest entry address with the C++ function that stands for it and a text name. Callers
// elsewhere in the scene code use the address, not the function, so a row joins the two. The
// function names can differ from the constants: track_load_art calls kTrackContainerPrepare, which
// lands in track_load_art_container, then kTrackContainerEntry for sets 0 to 2, which is
// art_slot_entry. The files inside a set come through kTrackSetCount and kTrackSetFile, the rows
// of container_count and container_entry.
extern const RoutineRow scene_race_routines[] = {
    {kTrackAllocArtBuffer, track_alloc_art_buffer, "track_alloc_art_buffer"},
    {kTrackFreeArtBuffer, track_free_art_buffer, "track_free_art_buffer"},
    {kTrackReadArtFile, track_read_art_file, "track_read_art_file"},
    {kTrackRelocateContainer, track_relocate_container, "track_relocate_container"},
    {kTrackContainerPrepare, track_load_art_container, "track_load_art_container"},
    {kTrackContainerEntry, art_slot_entry, "art_slot_entry"},
    {kTrackSetFile, container_entry, "container_entry"},
    {kTrackSetCount, container_count, "container_count"},
    {kSceneLoadObjectModels, scene_load_object_models, "scene_load_object_models"},
    {kTrackArtModesReset, track_art_modes_reset, "track_art_modes_reset"},
    {kTrackArtAttachSlot, track_art_attach_slot, "track_art_attach_slot"},
    {kTrackLoadContainerFile, track_load_container_file, "track_load_container_file"},
    {kTrackLoadContainerFileInto, track_load_container_file_into, "track_load_container_file_into"},
    {kLoadObjectModel, load_object_model, "load_object_model"},
    {kSceneRaceObjectsInit, scene_race_objects_init, "scene_race_objects_init"},
    {kSceneFreeObjectModels, scene_free_object_models, "scene_free_object_models"},
    {kSceneRaceObjectsFree, scene_race_objects_free, "scene_race_objects_free"},
    {kViewSetScreenSize, view_set_screen_size, "view_set_screen_size"},
    {kViewCreate, view_create, "view_create"},
    {kViewSetupRace, view_setup_race, "view_setup_race"},
    {kViewSetup, view_setup, "view_setup"},
    {kViewTeardownRace, view_teardown_race, "view_teardown_race"},
    {kViewCopyFrameToScreen, view_copy_frame_to_screen, "view_copy_frame_to_screen"},
    {kSceneDrawFrameEntry, scene_draw_frame_entry, "scene_draw_frame_entry"},
    {kDrawRaceFrame, draw_race_frame, "draw_race_frame"},
};
// Derived from the array's size, so a new row is counted without an edit here; the 25 rows above
// give 25. The division has to stay in this file, where the array's full length is known.
extern const size_t scene_race_routine_count = sizeof scene_race_routines / sizeof scene_race_routines[0];
