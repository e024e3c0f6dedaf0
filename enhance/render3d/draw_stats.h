#pragma once
// The draw statistics: microseconds spent in each hooked draw routine, by DrawKind. The draw hooks
// add to it in every screen; the race frame hook reports and clears it.
#include <cstdint>

#include "game/lib/r3d/r3d_draw_kind.h"

uint64_t* enh_draw_kind_time_us();  // kDrawKindSlots entries
void enh_draw_kind_time_clear();
