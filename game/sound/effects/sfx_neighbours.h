#pragma once
// Routines and words of other components that the race's effect channels and engine sounds use.
#include <cstdint>

#include "game/car/car_record.h"         // car::kPosition, kSpeedShown, kThrottle, kEngineSpeed, kSpec
#include "game/controls/controls_ff.h"   // kFfSetBuffeting, kFfSwitch
#include "game/flow/flow_main.h"         // kFlowExitRoutineWord, kRemoteFlag
#include "game/flow/flow_race_config.h"  // player_setup, kLocalPlayerIndex, kWatchedCarIndex, kSoundFlagWord
#include "game/lib/file/file_load.h"     // kFileLoadHandle
#include "game/lib/sys/sys_mem.h"        // kMemFreeHandle
#include "game/lib/sys/sys_start.h"      // kSysRandom
#include "game/pending/frontend.h"       // kFeMusicFadeTo, kFeMusicSetVolume
#include "game/pending/race.h"
#include "game/race/race_cars.h"  // kCarTable
#include "game/pending/race_sound.h"     // the positioning routines, the warning level
#include "game/scene/scene_track.h"      // kCurrentCamera
#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
