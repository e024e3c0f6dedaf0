#pragma once
// The scene's routines that the race launcher calls around a race and that its tests stand in for:
// the track's name, the track art's buffer and the race view's state. Their contracts live with
// the scene's others.
#include <cstdint>

#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/scene_free_contracts.h"

// The state view_get_state reads: the screen view's default and present layout, the view set.
void view_state_set(uint32_t default_layout, uint32_t layout, uint32_t view_set);
