#pragma once
// Race control's core: the race routine (set-up, the fixed-step loop, tear-down), the race step
// and the world update, the step pacing with the race timer, and the in-race menu and pause keys.
//
// Register arguments; each routine keeps the registers its line does not name as changed.
#include <cstdint>

#include "game/race/race_state.h"
#include "host/runtime/cpu_state.h"
#include "game/scene/scene_backdrop.h"

// The race routine.
constexpr uint32_t kRaceMain = 0x455A5C;  // ebx = non-zero forgets the loading pictures shown

// The race step and the world update.
constexpr uint32_t kRaceStep = 0x45597C;               // eax = the simulated tick
constexpr uint32_t kRaceUpdateWorld = 0x440EF0;
constexpr uint32_t kRaceCheckCameraTarget = 0x45573C;  // eax = the watched car
constexpr uint32_t kNeutralControlWord = 0x07A0;
constexpr uint32_t kStartControlClock = 119;           // step control words neutral up to here
constexpr uint32_t kCameraHoldSteps = 60;

// Step pacing and the race timer.
constexpr uint32_t kRaceTimerCallback = 0x43B9E8;
constexpr uint32_t kRacePacingThread = 0x43B950;
constexpr uint32_t kRacePacingTick = 0x43B970;
constexpr uint32_t kRaceStartPacing = 0x43BA6C;        // eax = the speed level
constexpr uint32_t kRaceSetStepPacing = 0x43BB44;
constexpr uint32_t kRaceStopPacing = 0x43BBEC;
constexpr uint32_t kRaceFreeSceneBlock = 0x43B924;
constexpr uint32_t kRaceFreeBlock = 0x43B938;          // eax = block
constexpr uint32_t kRacePacingThreadRecord = 0x4FCD98; // ThreadRecord of the pacing thread

constexpr uint32_t kTimerCallbackCount = 0x4FCD90;
constexpr uint32_t kRaceTimerTick = 0x4BB8D8;          // advanced by one per pacing event
constexpr uint32_t kMusicNumberCounter = 0x4BB8DC;     // i32 tick count, +1 every tick callback
// The timer tick counter beside it (kTimerTickCounter, 0x4BB8E0) also goes +1 every tick callback.
constexpr uint32_t kPacingOn = 0x4BB8E4;
constexpr uint32_t kPacingStop = 0x4BB8E8;
constexpr uint32_t kPacingCountdown = 0x4FCD78;
constexpr uint32_t kPacingPhase = 0x4FCD7C;
constexpr uint32_t kPacingLong = 0x4FCD88;
constexpr uint32_t kPacingShort = 0x4FCD8C;
constexpr uint32_t kPacingEvent = 0x4FCD84;
constexpr uint32_t kTimerHold = 0x4FCDAC;
constexpr uint32_t kRaceSpeedLevel = 0x4FBABC;         // RaceConfig +768

// The in-race menu and pause keys.
constexpr uint32_t kRaceMenuKeys = 0x4557F4;           // eax = the step's tick
constexpr uint32_t kRaceStampMenuTime = 0x4557E8;      // eax = race clock
constexpr uint32_t kRacePause = 0x455600;
constexpr uint32_t kMenuRequest = 0x513E50;
constexpr uint32_t kMenuKeyTime = 0x513E54;

void race_main(GuestCpuState& c);
void race_step(GuestCpuState& c);
void race_update_world(GuestCpuState& c);
void race_check_camera_target(GuestCpuState& c);
void race_timer_callback(GuestCpuState& c);
void race_pacing_thread(GuestCpuState& c);
void race_pacing_tick(GuestCpuState& c);
void race_start_pacing(GuestCpuState& c);
void race_set_step_pacing(GuestCpuState& c);
void race_stop_pacing(GuestCpuState& c);
void race_free_scene_block(GuestCpuState& c);
void race_free_block(GuestCpuState& c);
void race_menu_keys(GuestCpuState& c);
void race_stamp_menu_time(GuestCpuState& c);
void race_pause(GuestCpuState& c);
