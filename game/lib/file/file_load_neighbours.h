#pragma once
// Routines of other components that the whole-file loaders and the drive speed probe call (entry
// addresses in the game image). The fatal-error stop and mem_move come with the file layer's list.
#include <cstdint>

#include "game/lib/file/file_layer_neighbours.h"
#include "game/lib/file/file_unpack.h"  // unpack_size, unpack_data
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
