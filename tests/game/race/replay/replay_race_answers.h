#pragma once
// The answers of the race's neighbours that the replay's whole-race fixtures stand in for: each
// routine with a listed contract answers as its contract's helper does on a race of one machine
// with the sound, the stick and the speech off, no heard car and an empty key ring.
#include <cstdint>

#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/car_free_contracts.h"
#include "tests/kit/contracts/controls_ff_contracts.h"
#include "tests/kit/contracts/controls_ring_contracts.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/contracts/file_layer_contracts.h"
#include "tests/kit/contracts/fe_race_colours_contracts.h"
#include "tests/kit/contracts/fe_race_end_contracts.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/hud_contracts.h"
#include "tests/kit/contracts/hud_strip_contracts.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/scene_free_contracts.h"
#include "tests/kit/contracts/scene_race_objects_contracts.h"
#include "tests/kit/contracts/scene_replay_contracts.h"
#include "tests/kit/contracts/settings_screen_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/sound_heard_contracts.h"
#include "game/controls/controls_keys.h"
#include "game/race/race_main_neighbours.h"
#include "game/scene/scene_race.h"

namespace replay_test {

// The contract's answer for the neighbour at `address`, or nullptr for one that answers nothing
// on these races (its contract has no answer, or the fixture says why it goes beyond it).
inline void (*replay_race_answer(uint32_t address))(GuestCpuState&) {
  using namespace race_nb;
  struct Row {
    uint32_t address;
    void (*answer)(GuestCpuState&);
  };
  static const Row rows[] = {
      {kFfClearForces, ff_clear_forces_answer},
      {kFfSetTyreForces, ff_set_tyre_forces_answer},
      // The player's car has no forward velocity in these stand-ins: it is at rest.
      {kFfUpdateVibrations, ff_update_vibrations_at_rest_answer},
      {kSfxInitChannels, sfx_init_channels_answer},
      {kSfxFreeRaceBanks, sfx_free_race_banks_answer},
      {kSfxStartLoops, sfx_start_loops_answer},
      {kSfxResumeLoops, sfx_resume_loops_answer},
      {kSfxStopLoops, sfx_stop_loops_answer},
      {kSfxStopAllChannels, sfx_stop_all_channels_answer},
      // One player, who is watched: no heard opponent, so no heard car counts down.
      {kSfxPickHeardOpponent, sfx_pick_heard_opponent_answer},
      {kSfxUpdateHeardCar, sfx_update_heard_car_idle_answer},
      {kFeSpeechPlayPath, fe_speech_play_path_silent_answer},
      {kViewSetScreenSize, view_set_screen_size_answer},
      {kSceneRaceObjectsInit, scene_race_objects_init_answer},
      {kSceneRaceObjectsFree, scene_race_objects_free_answer},
      {kViewTeardownRace, view_teardown_race_answer},
      {kCollInitRace, coll_init_race_answer},
      {kCollFreeObjectFlags, coll_free_object_flags_answer},
      {kHudAddPalettePiece, hud_add_palette_piece_answer},
      {kHudFreeRaceBlocks, hud_free_race_blocks_answer},
      {kHudAckStopNotice, hud_ack_stop_notice_answer},
      {kHudRequestStripRedraw, hud_request_strip_redraw_answer},
      {kFePaletteListApply, fe_palette_list_apply_answer},
      {kFeRemapListApply, fe_remap_list_apply_answer},
      {kFePaletteSetGrey255, fe_palette_set_grey255_answer},
      {kFeRaceColoursBuild, fe_race_colours_build_answer},
      {kFeMouseConfineRace, fe_mouse_confine_race_answer},
      {kFeMemoryMovableTotal, fe_memory_movable_total_answer},
      {kFePointerFreeRace, fe_pointer_free_race_answer},
      {kCtlResetInputRing, ctl_reset_input_ring_answer},
      {kCtlPrimeInputRing, ctl_prime_input_ring_answer},
      {kTrackFreeArtBuffer, track_free_art_buffer_answer},
      {kFxpFreeArt, fxp_free_art_answer},
      {kFxpClearPool, fxp_clear_pool_answer},
      {kSceneResetSkidMarks, scene_reset_skid_marks_answer},
      {kGfxEnd, gfx_end_answer},
      {kKeyGet, [](GuestCpuState& c) { key_get_answer(c, 0); }},
      {kCamAlignToTrack, cam_align_to_track_answer},
      {kCamSetPlacement, cam_set_placement_answer},
      {kTrackAllocArtBuffer, track_alloc_art_buffer_answer},
  };
  // Going beyond their contracts, with no answer: view_reapply_layout (these races set up no
  // current camera, whose layout the routine would apply again) and key_num_lock_off (the
  // keyboard lights' state comes from a system these races do not start), cam_pick_target (it
  // runs in a viewing's phase, past the racing phase its contract covers), and cam_target_usable
  // and cam_set_mode (these races set up no camera whose mode they would set).
  for (const Row& r : rows)
    if (r.address == address) return r.answer;
  return nullptr;
}

// What those answers call that needs the system's start-up: the system cursor's move, and the
// file layer's close of the track's file, which is not open.
inline void replay_race_answer_callees() {
  contract_fake(kMouseMoveCursorContract);
  contract_fake_eax(kFileCloseContract, 0);
  // (Beyond its contract: the particles' blend table that the remap list's apply builds is left
  // unbuilt; these races draw no particles.)
  contract_fake(kFxpBuildBlendTableContract);
}

}  // namespace replay_test
