#pragma once
// Routines and words of other components that the front end's sound services and cursor use.
#include <cstdint>

#include "game/controls/controls_keys.h"   // key_flush, the mouse layer and its routine slots
#include "game/flow/flow_config.h"         // RaceSettings, PathTable
#include "game/flow/flow_main.h"           // the sound-on, remote, mute and capability words
#include "game/flow/flow_race_config.h"    // the sound switch word
#include "game/lib/crt/crt_io.h"           // rt_sprintf
#include "game/lib/file/file_load.h"       // file_load, file_try_load, file_load_handle
#include "game/lib/file/file_stream.h"     // the streaming reader
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"          // mem_free, mem_free_handle
#include "game/lib/sys/sys_tick.h"         // tick_service, tick_lap, deadlines
#include "game/pending/frontend.h"         // MenuState words of the screen services
#include "game/link/session/link_session.h"             // the link mode word
#include "game/pending/race.h"             // the race state word
#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/music/snd_music_choice.h"  // the small-buffer flag
#include "game/sound/output/snd_output.h"
#include "game/sound/stream/snd_queue.h"
#include "game/sound/stream/snd_stream.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/routine.h"

// Folders of the PathTable.
constexpr uint32_t kFeSpeechFolder = path_entry(2);     // 0x524238
constexpr uint32_t kFeSoundBankFolder = path_entry(3);  // 0x524288
constexpr uint32_t kFeMusicFolder = path_entry(4);      // 0x5242D8
constexpr uint32_t kFeArtFolder = path_entry(5);        // 0x524328

// Calls the routine whose address is in the poll slot of the mouse routines, without arguments,
// through the dispatcher; answers its eax.
inline uint32_t fe_sound_call_poll(GuestCpuState& c, uint32_t return_address) {
  push(c, return_address);
  guest_dispatch(c, guest_r32(kMouseSlotPoll));
  return c.eax;
}
