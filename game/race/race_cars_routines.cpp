/*
 * Registers the race car routines: each row ties a routine's address constant, the one callers
 * pass to call(), to the C++ function and its name.
 */
#include "game/race/race_cars.h"
#include "host/runtime/routine_table.h"

// A const object at namespace scope is private to its file in C++, so without extern here no other
// file could link to the table.
extern const RoutineRow race_cars_routines[] = {
    {kRaceSetupCars, race_setup_cars, "race_setup_cars"},
    {kRaceSetupCar, race_setup_car, "race_setup_car"},
    {kRaceSetupOtherCar, race_setup_other_car, "race_setup_other_car"},
    {kRaceClearCarState, race_clear_car_state, "race_clear_car_state"},
    {kRaceMarkCarStart, race_mark_car_start, "race_mark_car_start"},
    {kRaceSetupCarBody, race_setup_car_body, "race_setup_car_body"},
    {kRaceReleaseCars, race_release_cars, "race_release_cars"},
    {kRaceFreeCarRecords, race_free_car_records, "race_free_car_records"},
    {kLoadCarSpec, load_car_spec, "load_car_spec"},
    {kCarLoadModel, car_load_model, "car_load_model"},
    {kCarMeasureModel, car_measure_model, "car_measure_model"},
    {kRaceChooseCars, race_choose_cars, "race_choose_cars"},
    {kRaceShowLoadingPicture, race_show_loading_picture, "race_show_loading_picture"},
    {kRaceBuildCarPalette, race_build_car_palette, "race_build_car_palette"},
    {kRaceRemapCarArt, race_remap_car_art, "race_remap_car_art"},
};
// Taken from the array itself, so it follows when a row is added.
extern const size_t race_cars_routine_count = sizeof race_cars_routines / sizeof race_cars_routines[0];
