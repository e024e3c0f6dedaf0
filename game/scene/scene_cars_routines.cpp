// The routine table of the race scene's cars: tyre marks, particles, tyre smoke, car models and
// the cars and objects drawn by track node.
#include "game/scene/scene_cars.h"
#include "host/runtime/routine_table.h"

// Ties each guest entry address to the C++ function that carries it out and to a name in text. The
// routines call one another by these address constants rather than by C++ name;
// car_draw_wheel_puffs even picks between two puff addresses at run time. A row must therefore
// pair the address with the function that expects the same registers and stack arguments, since
// the shared GuestCpuState signature lets the compiler accept a mismatched pair. The extern gives
// the const table external linkage, which a const at namespace scope lacks by default.
extern const RoutineRow scene_cars_routines[] = {
    {kSceneResetSkidMarks, scene_reset_skid_marks, "scene_reset_skid_marks"},
    {kSceneLayTyreMarks, scene_lay_tyre_marks, "scene_lay_tyre_marks"},
    {kSceneDrawTyreMarks, scene_draw_tyre_marks, "scene_draw_tyre_marks"},
    {kSceneBuildMarkNodes, scene_build_mark_nodes, "scene_build_mark_nodes"},
    {kSceneDrawMarkSegment, scene_draw_mark_segment, "scene_draw_mark_segment"},
    {kFxpLoadArt, fxp_load_art, "fxp_load_art"},
    {kFxpFreeArt, fxp_free_art, "fxp_free_art"},
    {kFxpBuildBlendTable, fxp_build_blend_table, "fxp_build_blend_table"},
    {kFxpClearPool, fxp_clear_pool, "fxp_clear_pool"},
    {kFxpEmit, fxp_emit, "fxp_emit"},
    {kFxpUpdate, fxp_update, "fxp_update"},
    {kFxpDrawSmokePuff, fxp_draw_smoke_puff, "fxp_draw_smoke_puff"},
    {kFxpDrawSparkPuff, fxp_draw_spark_puff, "fxp_draw_spark_puff"},
    {kCarDrawTyreSmoke, car_draw_tyre_smoke, "car_draw_tyre_smoke"},
    {kCarDrawWheelPuffs, car_draw_wheel_puffs, "car_draw_wheel_puffs"},
    {kSceneDrawParticles, scene_draw_particles, "scene_draw_particles"},
    {kDrawCar, draw_car, "draw_car"},
    {kDrawCarBody, draw_car_body, "draw_car_body"},
    {kCarSelectWheelImages, car_select_wheel_images, "car_select_wheel_images"},
    {kCarViewAngle, car_view_angle, "car_view_angle"},
    {kCarTurnFrontWheels, car_turn_front_wheels, "car_turn_front_wheels"},
    {kCarDrawMarker, car_draw_marker, "car_draw_marker"},
    {kSceneBuildCarTables, scene_build_car_tables, "scene_build_car_tables"},
    {kSceneBuildBehindTable, scene_build_behind_table, "scene_build_behind_table"},
    {kSceneDrawChunkCars, scene_draw_chunk_cars, "scene_draw_chunk_cars"},
    {kSceneDrawBehindCars, scene_draw_behind_cars, "scene_draw_behind_cars"},
    {kSceneDrawCarShadow, scene_draw_car_shadow, "scene_draw_car_shadow"},
    {kSceneCarViewShadow, scene_car_view_shadow, "scene_car_view_shadow"},
    {kSceneLayIncarMarks, scene_lay_incar_marks, "scene_lay_incar_marks"},
    {kSceneDrawTracksideObject, scene_draw_trackside_object, "scene_draw_trackside_object"},
    {kSceneDrawObjectAt, scene_draw_object_at, "scene_draw_object_at"},
    {kCarNodeAheadOfCamera, car_node_ahead_of_camera, "car_node_ahead_of_camera"},
    {kCarNodeBehindCamera, car_node_behind_camera, "car_node_behind_camera"},
    {kCarNodeDistance, car_node_distance, "car_node_distance"},
};
// Derived from the array itself, so a row added or removed above changes the count without a
// second edit. This works only here, where the array's full size is known.
extern const size_t scene_cars_routine_count = sizeof scene_cars_routines / sizeof scene_cars_routines[0];
