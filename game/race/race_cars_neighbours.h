#pragma once
// Routines and words of other components that race control's cars call or read.
#include <cstdint>

#include "game/car/car_body.h"         // kCarInitBody
#include "game/car/car_neighbours.h"   // rstate(kRsRivalCar), kRoadOrder, kRacingCars, kCarsInRace
#include "game/car/car_spec.h"         // kCarPrepareSpecCurve
#include "game/car/car_surface.h"      // kCarDeriveSpecConstants
#include "game/car/car_vecmat.h"       // kVecLength
#include "game/flow/flow_config.h"     // path_entry
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"    // kRaceOptionByte787
#include "game/frontend/fe_palette.h"  // palette list, colour filter, car art remap, car colour bytes
#include "game/lib/crt/crt_io.h"       // kRtSprintf
#include "game/lib/file/file_load.h"   // kFileTryLoad, kFileTryLoadPacked
#include "game/lib/gfx/gfx_context.h"  // kGfxBeginScreen, kGfxEnd
#include "game/lib/gfx/gfx_palette.h"  // kPalSetEntries6bit
#include "game/lib/gfx/gfx_present.h"  // kGfxClearScreens
#include "game/lib/gfx/gfx_shape.h"    // kShapeLoad, kShapeFind, kShapeDrawPlacedCopy
#include "game/lib/r3d/r3d.h"          // the 3D library's object routines
#include "game/lib/sys/sys_fill.h"     // kMemFillWords
#include "game/lib/sys/sys_mem.h"      // kMemAlloc, kMemFree, kMemBlockSize
#include "game/link/session/link_session.h"         // kLinkModeWord
#include "game/sound/effects/sfx_channels.h"  // kRandBelow
#include "game/race/race_misc_art.h"
#include "game/race/race_state.h"
#include "game/race/hud/hud_setup.h"

// Race state and rules (built beside these cars): the reset of the race state before the cars
// are built, and the sort of the two race order tables.
// Race state words written by the car set-up: the record of car 0 when it is a player's, and the
// two order tables (nine car numbers each; the node order is kRoadOrder).

// HUD: the per-car HUD shapes of the local player's car (eax = car name, edx = 1).

// Race misc art: a nested resource container loaded and relocated (eax = file name, edx = 0;
// eax = the container or 0).
