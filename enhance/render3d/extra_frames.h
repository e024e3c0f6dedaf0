#pragma once
// Extra frames between race steps: a set of tracked guest words (a block of scene data, the main
// camera's block and the leading bytes of every car record) is snapshotted at the first race frame
// after new steps and classified; between steps the service tick hook draws the game's race frame
// once more with the movable words pushed forward by the fraction of a step that has passed, and
// every touched word gets its true value back afterwards.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kTrackedRangesMax = 18;
constexpr uint32_t kTrackedWordsMax = 512 + 128 + 16 * 47;

struct TrackedRange {
  uint32_t start, end;  // guest addresses, end exclusive, multiples of 4
};

struct ExtraFrameCar {
  uint32_t address;
  int32_t chunk;      // +833
  int32_t after;      // +837
};

struct ExtraFrameState {
  TrackedRange ranges[kTrackedRangesMax];
  uint32_t range_count;
  uint32_t word_count;
  int32_t buffers[2][kTrackedWordsMax];  // previous and current swap roles at every snapshot
  uint32_t current_buffer;               // index of the current values
  int32_t delta[kTrackedWordsMax];
  uint32_t average[kTrackedWordsMax];
  uint8_t cooldown[kTrackedWordsMax];
  uint8_t is_value[kTrackedWordsMax];
  uint8_t moved[kTrackedWordsMax];
  int32_t saved[kTrackedWordsMax];
  uint32_t restore_address[kTrackedWordsMax];
  int32_t restore_value[kTrackedWordsMax];
  uint32_t restore_count;
  uint32_t angle_index[5];
  uint32_t angle_count;
  ExtraFrameCar cars[16];
  uint32_t car_count;
  int32_t enhanced_frame_count;  // snapshots since the table was built: 0, 1, then 2
  double snapshot_ms;
  bool player_car_drawn;
  uint32_t stamped_car;
  int32_t stamp_saved;
};

ExtraFrameState& extra_frame_state();

void tracked_words_snapshot();
void extra_frame_cars_record();
// The race frame hook's sentinel on the viewed car (before the game's frame routine) and the
// verdict after it: true when the frame is not to be shown.
void extra_frame_stamp_car();
bool extra_frame_verdict();
// True while an extra frame lacks the player's car that the latest own frame had.
bool extra_frame_car_missing();
void enh_extra_frame_draw(double h);
// The race step hook, for every step while the Enhanced 3D setting is off.
void enh_extra_frames_forget_snapshots();

void enh_tick_service(GuestCpuState& c);
void enh_draw_chunk_cars(GuestCpuState& c);

// Tests.
void extra_frames_reset();
