#pragma once
// Routines and data of other components that the audio library calls or reads.
#include <cstdint>

#include "game/frontend/fe_screen.h"
#include "game/lib/crt/crt_text.h"   // rt_rand
#include "game/lib/sys/sys_fill.h"   // mem_fill_words
#include "game/lib/sys/sys_mem.h"    // mem_find_block and the block record
#include "game/lib/sys/sys_start.h"  // sys_on_exit
#include "game/lib/sys/sys_tick.h"   // tick_set_priority_hook
#include "game/lib/sys/sys_wnd.h"    // wnd_set_activation_hook
#include "game/lib/gfx/gfx_display.h"

#include "game/frontend/fe_sound.h"         // fe_music_start, fe_movie_volume
#include "game/sound/stream/snd_stream.h"  // snd_stream_next_block, snd_stream_flush

// The front-end toolkit (not built yet).
