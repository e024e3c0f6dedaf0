#pragma once
// The meeting point of the game's pictures and the main thread: which DirectDraw operations count
// as a change of the picture, the latest 8-bit frame waiting to be drawn, and the arbitration
// between that frame and the Enhanced 3D frame captured from the game's polygons.
//
// Producers are guest threads holding the guest lock (ddraw_present, host_frame_submit,
// host_gpu_frame_submit); the consumer is the main thread. The record is guarded by one small lock
// of its own, taken only around reads and writes of its fields and never while calling out, so a
// frame is always seen whole. No pixels are copied: the record points into guest memory, which is
// read when the frame is drawn. The palette's colours are copied into the record when a frame is
// offered, since the game may release the palette before the main thread draws.
#include <cstdint>

struct EmuSurface;
struct CaptureFrame;  // one captured race frame, defined with the Enhanced 3D capture

// An 8-bit frame: where its pixels are and how they are laid out.
struct FrameHandoffPending {
  const uint8_t* pixels;  // nullptr: none
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
};

struct FrameHandoff {
  const uint8_t* pixels;  // column 0, row 0 of the waiting frame; nullptr when none waits
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  uint8_t palette[768];           // the RGB colours of the waiting frame, copied when it was offered
  double published_ms;            // host clock of the latest publication
  double first_ms;                // host clock of the first publication since the last take
  uint32_t palette_only;          // 1 while every publication since the last take was a palette change
  uint8_t latest_palette[768];    // the colours of the latest submission of any kind
  uint32_t has_latest_palette;    // 1 once any submission gave a palette
  uint32_t gpu_race_on_screen;    // 1 while the Enhanced 3D renderer shows the race
  uint32_t gpu_redraw;            // 1 when a new Enhanced 3D frame or a palette change waits for the GPU
  FrameHandoffPending pending;    // an 8-bit frame held back while a capture frame is open
};

// What the hand-off asks of the Enhanced 3D capture, the widened race view and the presenter. Set
// once at start-up; a member left nullptr answers false, 0 or none (Enhanced 3D off, no wide view).
struct FrameHandoffHooks {
  bool (*enh_enabled)();
  int32_t (*enh_capture_depth)();  // capture frames open
  // With each 8-bit frame that is not a palette change alone while the GPU shows the race: a
  // capture record to upload, or nullptr; sets *race_off_screen when the frame is not the race.
  CaptureFrame* (*enh_overlay_update)(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                                      bool* race_off_screen);
  void (*enh_overlay_reset)();
  bool (*enh_extra_frame_active)();
  bool (*wide_view_shown)();
  bool (*presenter_started)();
  bool (*present_enhanced_upload)(const CaptureFrame* frame, const uint8_t* palette);
};
void frame_handoff_set_hooks(const FrameHandoffHooks& hooks);

// Present triggers, from the DirectDraw methods: counts the present, chooses the palette and the
// width (wide: the spare columns included) and submits the surface's picture.
void ddraw_present(const EmuSurface& surface, uint32_t kind);

// Offers an 8-bit frame (palette_only: the picture changed only by its palette).
void host_frame_submit(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch,
                       const uint8_t* palette, bool palette_only);
// Offers a captured Enhanced 3D frame, or (nullptr) says the frame just ended had no polygons.
void host_gpu_frame_submit(const CaptureFrame* frame);

// ---- main thread ----

// A copy of the record, taken under its lock.
FrameHandoff frame_handoff_snapshot();
// Takes the waiting frame: copies the record into *out and clears its pixels. False when none waits.
bool frame_handoff_take(FrameHandoff* out);
// Drops the waiting frame, if any.
void frame_handoff_drop();
// When GPU redraw is set and a latest palette exists: clears GPU redraw, copies the palette's 768
// bytes into `palette` (when not nullptr) and answers true.
bool frame_handoff_take_gpu_redraw(uint8_t* palette);
// A waiting frame is still young (left for a later pass) while it is a palette change alone or
// less than 3 ms old, and less than 12 ms have passed since the first publication, unless the host
// clock is paused.
bool frame_handoff_is_young(const FrameHandoff& frame, double now_ms, bool clock_paused);

// Present statistics: counters by kind (kPresentOther..kPresentPalette) and by the gap between
// successive presents (below 0.25, 0.5, 1, 2, 4, 8 ms, and 8 ms or more).
struct PresentStats {
  uint32_t kind[6];
  uint32_t gap[7];
  double previous_ms;
  double report_ms;
};
PresentStats present_stats();

// Tests: clears the record, the statistics, the wide choice and the hooks.
void frame_handoff_reset();
