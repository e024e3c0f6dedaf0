#pragma once
// What the replay commands, the VCR controls and the two panels call and read that other
// components own. The replay recorder, playback and file are named here by their entry addresses
// and words until their component defines them.
#include <cstdint>

#include "game/race/replay/vcr.h"
#include "game/race/race_main_neighbours.h"   // play rate, single steps, slow-motion factor, lit button
#include "game/race/race_misc_art.h"          // the VCR art, rectangles and panel state words
#include "game/race/race_state.h"             // race clock, view-moved word, the distance tests
#include "game/race/hud/hud_readouts.h"       // hud_draw_time
#include "game/pending/race.h"                // kRacePhase (the replay state word), kCarTable
#include "game/pending/link.h"                // kLinkInputHold
#include "game/car/car_record.h"              // car::kNode, car::kMotionKind
#include "game/car/car_vecmat.h"              // vec_length
#include "game/controls/controls_keys.h"      // KeyStateTable, MouseRoutines, cursor words, mouse_set_area
#include "game/flow/flow_config.h"            // kLanguageFlag
#include "game/flow/flow_race_config.h"       // RaceConfig, watched car, local player
#include "game/flow/flow_session.h"           // kRaceHighResolution, kRaceLowResolution
#include "game/frontend/fe_cursor.h"          // race cursor, fe_mouse_move, the overlay bitmap
#include "game/frontend/fe_keys.h"            // menu_read_key_race
#include "game/frontend/fe_screen.h"          // fe_mouse_in_rect, MenuState
#include "game/lib/gfx/gfx_context.h"         // gfx_begin, gfx_begin_screen, gfx_set_clip
#include "game/lib/gfx/gfx_shape.h"           // shape_find, shape_draw, shape_draw_placed
#include "game/lib/r3d/r3d_raster.h"          // raster_fill_rect
#include "game/scene/scene_camera.h"          // cam_set_placement, cam_pick_target, cam_align_to_track
#include "game/scene/scene_camera_neighbours.h"  // kReplayRollAdjust: the camera word the replay clears
#include "game/scene/scene_track.h"           // kMainCamera, the node table and mask
#include "game/scene/scene_race_neighbours.h"    // kRaceLineColour: the bar's rest colour
#include "game/sound/effects/sfx_channels.h"  // rand_below, the effect mutes and engine loops

// The playback words race control names already.
using race_nb::kReplayPlayRate;      // 4 normal, 0 paused, 3..1 slow
using race_nb::kReplaySingleSteps;   // race steps still to run while paused
using race_nb::kReplaySlowFactor;    // frames per race step in slow motion

// Replay recording, playback and file.
constexpr uint32_t kReplayReadFile = 0x44D514;
constexpr uint32_t kReplayStartPlayback = 0x44E700;   // eax = start, edx = end
constexpr uint32_t kReplayPlayStep = 0x44ECC4;
constexpr uint32_t kReplaySaveObjectFlags = 0x4501FC;

constexpr uint32_t kReplayPendingCommand = 0x513738;
constexpr uint32_t kReplayLoadedFlag = 0x513740;
constexpr uint32_t kReplayRecordingEnd = 0x5120C8;
constexpr uint32_t kReplayReturnState = 0x4C5394;

// ReplayStateBlock fields.
constexpr uint32_t kReplayClips = 0x512D94;           // 30 x {start, end, score}
constexpr uint32_t kReplayChosenSeconds = 0x512EFC;   // 30 dwords
constexpr uint32_t kReplayClipCount = 0x512F74;
constexpr uint32_t kReplayCurrentClip = 0x512F78;     // -2 positioning, -1 plain replay, 0.. highlights
constexpr uint32_t kReplayLoopRequest = 0x512F7C;
constexpr uint32_t kReplaySavedCameraMode = 0x512F80;
constexpr uint32_t kReplayHighlightTable = 0x512F94;  // 480 dwords
constexpr uint32_t kReplayModeWord = 0x51371C;        // non-zero: the followed car changes by itself

// The main camera's substitute mode.
// Player car 0 (RaceState +196).
constexpr uint32_t kRacePlayerCar0 = 0x509E18;
// RaceColourTable: the progress bar's played colour and the rest colour.
constexpr uint32_t kVcrBarPlayedColour = 0x50B79C;
constexpr uint32_t kVcrBarRestColour = kFeRaceColours + 4 * 9;
// The RaceResult records' driver names.
constexpr uint32_t kOverlayDriverNames = kEventSave;  // the RaceResult records: 149 bytes, name at +0
constexpr uint32_t kOverlayDriverRecordBytes = 149;
