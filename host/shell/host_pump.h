#pragma once
// The main thread's pump: the window's messages, the close request and the run-time limit, the
// input pass every 4 ms, notices, choosing the picture to present and when, frame dumps and the
// statistics lines. Other threads calling it return at once.
#include <cstdint>

#include "devices/ddraw/frame_handoff.h"

// What the pump asks of the presenter and the movie player; each may be missing (nullptr), as
// before the presenter exists.
struct HostPresenter {
  bool (*works)();                                  // Direct3D started
  void (*present)(const FrameHandoff& frame);       // an 8-bit frame with its palette
  void (*present_last)();                           // the last 8-bit frame again, latest palette
  bool (*gpu_draw)(const uint8_t* palette);         // the Enhanced 3D frame; false when none
  bool (*movie_playing)();
  bool (*movie_present)(bool redraw);               // true when a picture was presented
  void (*frame_end)(const char* dump_path);         // scanlines, the dump (path or nullptr), present
  void (*notice_clear)();
  double (*audio_peak)();                           // the mixer's highest level of the period
  uint32_t (*race_steps)();                         // race steps so far
};
void host_pump_set_presenter(const HostPresenter& presenter);

// Remembers the calling thread as the main thread and starts the pump clock.
void host_pump_start();
// Arms the KVR_RUN_S limit: `seconds` of pump clock from now (negative: none). Start-up calls it
// once the switches are read.
void host_pump_run_limit_start(double seconds);
void host_pump();

// Milliseconds of the pump clock: the performance counter since its first use, never paused.
double host_pump_clock_ms();
// Tests drive the pump clock with their own source (nullptr: the performance counter).
void host_pump_set_clock(double (*clock_ms)());

void host_pump_request_redraw();
// A notice shown now expires after `ms` of pump clock.
void host_pump_notice_expires(uint32_t ms);

// Presents again what is on screen (window repaints, resizes, redraw requests).
void present_frame();

// Pictures presented since the pump started (all, and those of the Enhanced 3D renderer).
uint32_t host_pump_pictures();

void host_pump_reset();  // tests
