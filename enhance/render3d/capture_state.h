#pragma once
// The capture's host state, shared by the files of the capture (frame life cycle, capture by draw
// kind, pixel blocks). One instance; zero at start but for the log switches and the dirty rows.
#include <cstdint>

#include "enhance/render3d/capture.h"

struct CornerNote {
  int32_t sx, sy;  // the game's whole-pixel screen point
  float fx, fy;    // the unrounded projection, pixel centre included
};

struct CaptureRepair {
  uint32_t surface;       // 0: none pending
  const uint8_t* source;  // the snapshot whose colours the leftover 255 pixels take back
  int32_t length;
};

struct CaptureFill {
  uint32_t surface;
  int32_t pitch;
  int32_t height;
};

constexpr int32_t kCornerRing = 32;

struct CaptureState {
  bool frame_open;
  CaptureFrame current;
  CaptureFrame slots[2];
  int32_t depth;
  int32_t was_in_force;
  int32_t latest;  // index of the slot published last; -1: none
  uint32_t latest_surface;
  int32_t latest_pitch;
  int32_t latest_height;
  bool fallback;
  int32_t sequence_counter;
  CaptureRepair pending_repair;
  CaptureFill last_fill;
  int32_t last_own_count;
  // capture by draw kind
  CornerNote corner_ring[kCornerRing];
  int32_t corner_count;
  uint32_t scale_table;
  int32_t scale_entry_1023;
  double scale;
  CaptureProbeCounts probe;
  int32_t nplog_enabled;     // -1: not read yet
  int32_t shadelog_enabled;  // -1: not read yet
  // pixel blocks
  int32_t dirty_first;  // -1: none
  int32_t dirty_last;
  uint8_t dirty_rows[kCaptureMaxSide];
};

CaptureState& capture_state();

// The frame address the current drawing target would have (0 when it cannot be a frame), with its
// pitch, height and x offset.
struct CaptureTarget {
  uint32_t frame;
  int32_t pitch;
  int32_t height;
  int32_t x_offset;
};
CaptureTarget capture_target();

// Grows the open frame's primitive array for one more record; false when that fails.
bool capture_prims_reserve(CaptureFrame& f);

// The widened race view is the current screen picture (the widescreen view's test).
bool capture_wide_view_current();
