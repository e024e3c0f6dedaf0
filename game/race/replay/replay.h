#pragma once
// The instant replay: the per-step replay routine, the recorder (control words on every second
// race step, a snapshot of the cars and of race-wide words every 1800 race clock units, the
// highlight scores), the playback and seek that put a snapshot back and run the race forward on
// the recorded control words, and the replay file that keeps the whole replay after the race.
//
// Register arguments (eax, edx, ebx); every routine keeps the registers it does not return in.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ---------------------------------------------------------------------------------------------
// The replay state word: 0 no replay activity, 1 live race (recording), 2 playback, 3 seeking
// forward without drawing, 4 positioned under the VCR panel. Read by every part of the race.
constexpr uint32_t kRacePhase = 0x4C5390;
constexpr uint32_t kReplayIdle = 0, kReplayLive = 1, kReplayPlaying = 2, kReplaySeeking = 3, kReplayPositioning = 4;

// Step phase mask: bit 0 every step, bit 2 every second step, bit 4 every fourth step.
constexpr uint32_t kStepPhaseMask = 0x4FCDB0;

// Playback words beside the state word.
constexpr uint32_t kReplayReturnState = 0x4C5394;  // state taken at the end of the recording
constexpr uint32_t kReplayPlayRate = 0x4C5398;     // 4 normal, 0 paused, 1..3 slow
constexpr uint32_t kReplaySingleSteps = 0x4C539C;  // steps still to run while paused
constexpr uint32_t kReplaySlowFactor = 0x4C53A0;   // frames per step at rates 3, 2, 1
constexpr uint32_t kReplayCrashFlag = 0x4C538C;    // set by the crash handling; ends a highlight clip

// Recorder words.
constexpr uint32_t kReplayBufferPointer = 0x4C53B4;  // the ReplayBuffer block, or 0
constexpr uint32_t kReplayPosition = 0x512D90;       // race clock mod 28800
constexpr uint32_t kReplayLastScore = 0x4C53C0;
constexpr uint32_t kReplayLastScoreClock = 0x4C53BC;
constexpr uint32_t kReplayBufferName = 0x4B06C8;     // the block's name (game image)

// Ring geometry.
constexpr uint32_t kReplayRing = 28800;             // eight minutes of race clock
constexpr uint32_t kReplaySlotClock = 1800;         // one snapshot slot
constexpr uint32_t kReplaySlots = 16;
constexpr uint32_t kReplaySnapshotRuns = 450;       // recorder runs between snapshots
constexpr uint32_t kReplayControlSteps = 7200;      // control words per player per ring
constexpr uint32_t kReplayPlayers = 2;              // players the buffer has room for
constexpr uint32_t kReplayOtherCars = 8;            // other cars a slot has room for
constexpr uint32_t kReplayCars = 9;                 // the car table
constexpr uint32_t kReplayTrackSegments = 3;        // a track's segments (split and record tables)

// ReplayBuffer (89,600 bytes).
constexpr uint32_t kReplayBufferBytes = 89600;
constexpr uint32_t kRbControlLow = 0;               // + 7200 q + k
constexpr uint32_t kRbControlHigh = 14400;          // + 7200 q + k
constexpr uint32_t kRbPlayerCars = 28800;           // + 6720 q + 420 s
constexpr uint32_t kRbPlayerStride = 6720;
constexpr uint32_t kRbPlayerCarBytes = 420;
constexpr uint32_t kRbOtherCars = 42240;            // + 2960 s + 370 n
constexpr uint32_t kRbOtherSlotStride = 2960;
constexpr uint32_t kRbOtherCarBytes = 370;
constexpr uint32_t kCarSnapshotCommonBytes = 360;
constexpr uint32_t kCarSnapshotNumber = 11;         // the car number byte of a snapshot
constexpr uint32_t kRigidBodySnapshotBytes = 148;
constexpr uint32_t replay_player_car(uint32_t q, uint32_t s) {
  return kRbPlayerCars + kRbPlayerStride * q + kRbPlayerCarBytes * s;
}
constexpr uint32_t replay_other_car(uint32_t s, uint32_t n) {
  return kRbOtherCars + kRbOtherSlotStride * s + kRbOtherCarBytes * n;
}

// ReplaySnapshotArea (3272 bytes) with its 20 ReplaySnapshot records of 162 bytes.
constexpr uint32_t kReplaySnapshotArea = 0x5120C4;
constexpr uint32_t kReplaySnapshotAreaBytes = 3272;
constexpr uint32_t kReplayRecordingEnd = 0x5120C8;
constexpr uint32_t kSnapshotCountdown = 0x5120D4;
constexpr uint32_t kReplaySnapshots = 0x5120D8;
constexpr uint32_t kReplaySnapshotBytes = 162;
constexpr uint32_t kReplaySavedTimerTick = 0x512D80;
constexpr uint32_t kReplaySavedSimTick = 0x512D84;  // 8 bytes
constexpr uint32_t replay_snapshot(uint32_t s) { return kReplaySnapshots + kReplaySnapshotBytes * s; }
// ReplaySnapshot fields.
constexpr uint32_t kSnNodeOrder = 0, kSnPositionOrder = 36, kSnOtherCars = 80, kSnAiPlan = 84, kSnWord88 = 88,
                   kSnRecords92 = 92, kSnWord116 = 116, kSnWord120 = 120, kSnWord124 = 124, kSnWord128 = 128,
                   kSnWord132 = 132, kSnWord136 = 136, kSnWord140 = 140, kSnWord144 = 144, kSnByte152 = 152,
                   kSnByte153 = 153, kSnSplitsA = 154, kSnSplitsB = 158;

// ReplayStateBlock (2468 bytes).
constexpr uint32_t kReplayStateBlock = 0x512D94;
constexpr uint32_t kReplayStateBlockBytes = 2468;
constexpr uint32_t kReplayClips = 0x512D94;          // 30 x {start, end, score}
constexpr uint32_t kReplayClipCapacity = 30;
constexpr uint32_t kReplayClipBytes = 12;
constexpr uint32_t kReplayChosenSeconds = 0x512EFC;  // 30 dwords
constexpr uint32_t kReplayClipCount = 0x512F74;
constexpr uint32_t kReplayCurrentClip = 0x512F78;    // -2 positioning, -1 plain replay, 0.. highlights
constexpr uint32_t kReplayLoopPointRequest = 0x512F7C;
constexpr uint32_t kReplaySavedCameraMode = 0x512F80;
constexpr uint32_t kReplayLoopStart = 0x512F84;
constexpr uint32_t kReplayHighlights = 0x512F94;     // 480 dwords
constexpr uint32_t kReplayHighlightCount = 480;
constexpr uint32_t kReplayLastHighlight = 0x513714;
constexpr uint32_t kReplayRunCounter = 0x513718;
constexpr uint32_t kReplayModeWord = 0x51371C;
constexpr uint32_t kReplayPlaybackEnd = 0x513720;
constexpr uint32_t kReplaySeekTarget = 0x513724;
constexpr uint32_t kReplayCameraReset = 0x513728;
constexpr uint32_t kReplayRestoreFlag = 0x51372C;
constexpr uint32_t kReplayLitButton = 0x513730;
constexpr uint32_t kReplayRestartSounds = 0x513734;
constexpr uint32_t kReplayEndAfterHighlights = 0x5137E4;  // byte

// Replay command words and the file.
constexpr uint32_t kReplayPendingCommand = 0x513738;
constexpr uint32_t kReplayLoadedFlag = 0x513740;
constexpr uint32_t kReplayPlaybackPath = 0x513744;  // text: the replay file to play back
constexpr uint32_t kReplayPlaybackPathBytes = 80;
constexpr uint32_t kReplayFileFormat = 0x4B06BC;    // the written file's name: folder, fixed name
constexpr uint32_t kReplayFileName = 0x4B06B0;
constexpr uint32_t kReplayWriteMode = 0x4B06C4;
constexpr uint32_t kReplayReadMode = 0x4B06AC;
constexpr uint32_t kReplayFolderPath = 0x524418;    // PathTable entry 8
constexpr uint32_t kReplayNameBytes = 80;           // the written file's name buffer
constexpr uint32_t kReplayCommandMissing = 6;       // the file is missing: the race ends at once
constexpr uint32_t kReplayViewingMode = 32;         // race mode word of a replay viewing
constexpr uint32_t kReplayViewingMode2 = 64;

// ReplayFile (100,374 bytes): the blocks in order.
constexpr uint32_t kReplayFileBytes = 100374;
constexpr uint32_t kRfRaceConfig = 0, kRfStateBlock = 840, kRfBuffer = 3308, kRfSnapshotArea = 92908,
                   kRfTimings = 96180;
constexpr uint32_t kRaceConfigLocalPlayer = 0x4FBACC;  // RaceConfig +784

// Object hit flags: 2 bytes per track-side object, byte 0 live, byte 1 backup.
constexpr uint32_t kReplayHitFlagsCount = 90648;       // offset in the open track's data block

// ---------------------------------------------------------------------------------------------
// Routines.
constexpr uint32_t kReplayStep = 0x450020;
constexpr uint32_t kReplayBufferAlloc = 0x44EDD8;
constexpr uint32_t kReplayBufferRelease = 0x44EEF8;
constexpr uint32_t kReplayRecordStep = 0x44E8F8;
constexpr uint32_t kReplayRecordControls = 0x44DB34;
constexpr uint32_t kReplaySaveCar = 0x44E154;          // eax = car, edx = other-car index
constexpr uint32_t kReplaySaveCarState = 0x44DC40;     // eax = car, edx = 360-byte destination
constexpr uint32_t kReplaySaveObjectFlags = 0x4501FC;
constexpr uint32_t kReplaySetStepMask = 0x44DAF4;
constexpr uint32_t kReplayAddHighlightScore = 0x44D744;  // eax = score

constexpr uint32_t kReplaySeek = 0x44E354;             // eax = position, edx = -1
constexpr uint32_t kReplayRestoreCar = 0x44DF20;       // eax = 1 player / 0 other, edx = slot, ebx = index
constexpr uint32_t kReplayRestoreCarState = 0x44DD9C;  // eax = car, edx = 360-byte source
constexpr uint32_t kReplayRestoreObjectFlags = 0x450250;
constexpr uint32_t kReplayClearLaterObjectFlags = 0x4501A8;  // eax = slot count
constexpr uint32_t kReplayStartPlayback = 0x44E700;    // eax = start, edx = requested end
constexpr uint32_t kReplayPlayControls = 0x44DBC8;
constexpr uint32_t kReplayPlayStep = 0x44ECC4;
constexpr uint32_t kReplayViewStep = 0x44FE84;
constexpr uint32_t kReplayRestartLoop = 0x44FBF8;

constexpr uint32_t kReplayReadRaceConfig = 0x44D3B0;
constexpr uint32_t kReplayReadFile = 0x44D514;         // eax = 1 read, 0 refused
constexpr uint32_t kReplayWriteFile = 0x44D420;        // eax = fclose result, or 0
constexpr uint32_t kReplayClearLoadedFlag = 0x44F528;
constexpr uint32_t kReplaySetCommand = 0x44F534;       // eax = command

// True when this machine records: the host machine flag is set and the link mode is not 1.
bool replay_recording_on();
// The step phase mask for race clock `clock`.
uint32_t replay_step_mask_for(uint32_t clock);
// Why the race configuration a replay brought cannot be played (its track name, player, track
// and car counts, local player and car models), or an empty text when it can.
const char* replay_config_fault();
// Why the replay read into its blocks cannot be played in the race now set up (its cars, the
// open track), or an empty text when it can.
const char* replay_file_fault();

void replay_step(GuestCpuState& c);
void replay_buffer_alloc(GuestCpuState& c);
void replay_buffer_release(GuestCpuState& c);
void replay_record_step(GuestCpuState& c);
void replay_record_controls(GuestCpuState& c);
void replay_save_car(GuestCpuState& c);
void replay_save_car_state(GuestCpuState& c);
void replay_save_object_flags(GuestCpuState& c);
void replay_set_step_mask(GuestCpuState& c);
void replay_add_highlight_score(GuestCpuState& c);

void replay_seek(GuestCpuState& c);
void replay_restore_car(GuestCpuState& c);
void replay_restore_car_state(GuestCpuState& c);
void replay_restore_object_flags(GuestCpuState& c);
void replay_clear_later_object_flags(GuestCpuState& c);
void replay_start_playback(GuestCpuState& c);
void replay_play_controls(GuestCpuState& c);
void replay_play_step(GuestCpuState& c);
void replay_view_step(GuestCpuState& c);
void replay_restart_loop(GuestCpuState& c);

void replay_read_race_config(GuestCpuState& c);
void replay_read_file(GuestCpuState& c);
void replay_write_file(GuestCpuState& c);
// The replay file is written under a temporary name beside it and then put in the old file's
// place by this step (guest names; true when the old file was replaced). It is the host's rename
// in the user folder; tests whose C run-time streams are stand-ins put their own here.
extern bool (*replay_replace_file)(uint32_t temporary, uint32_t name);
void replay_clear_loaded_flag(GuestCpuState& c);
void replay_set_command(GuestCpuState& c);
