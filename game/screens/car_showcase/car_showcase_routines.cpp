/*
 * Lists the three car screens by entry address, host routine and name, and takes the row count
 * from the table.
 */
#include "game/screens/car_showcase/car_showcase.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow car_showcase_routines[] = {
    {kScrCarInfo2, scr_car_info_2, "scr_car_info_2"},
    {kScrCarInfo1, scr_car_info_1, "scr_car_info_1"},
    {kScrCarShowcase, scr_car_showcase, "scr_car_showcase"},
};
extern const size_t car_showcase_routine_count = sizeof car_showcase_routines / sizeof car_showcase_routines[0];
