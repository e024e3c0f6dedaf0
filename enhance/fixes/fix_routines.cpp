#include "enhance/fixes/fix_menu_keys.h"
#include "game/frontend/fe_keys.h"
#include "host/runtime/routine_table.h"

// Hooks of the game fixes: each takes the place of the game routine at its address.
extern const RoutineRow fixes_routines[] = {
    {kMenuReadKey, fix_menu_read_key, "fix_menu_read_key"},
};
extern const size_t fixes_routine_count = sizeof fixes_routines / sizeof fixes_routines[0];
