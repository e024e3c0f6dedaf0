#pragma once
// The widescreen race view: the race view's frame bitmap is made 848 columns wide and handed to
// the game as a 640-wide bitmap whose rows start 104 columns in. In a wide frame the bitmap is
// widened to 848 when the frame sets the 3D view's clip and narrowed again at the next drawing
// set-up, so the 3D scene, the backdrop and its ring fill the extra columns while everything else
// keeps the 640 layout; the projection and the backdrop columns are widened to match, camera mode
// 0 becomes mode 1, and the frame's copy to the screen surface takes the spare columns along.
// Every decision is taken per frame from the current `widescreen` setting.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kWideColumns = 848;
constexpr uint32_t kWideSpare = 104;    // spare columns on each side
constexpr uint32_t kWideVisible = 640;  // the game's columns, 104..743 of a wide row

struct WideState {
  uint32_t wide_bitmap;        // the race view frame bitmap made 848 wide; 0 none
  bool widened;                // that bitmap is widened to 848 now
  bool wide_frame;             // the current race frame is drawn wide
  uint32_t backdrop_args[4];   // eax, edx, ebx, ecx of the main view's last backdrop column set-up
  bool backdrop_args_valid;
  bool backdrop_wide;          // the main view's backdrop columns were last built for 848
};

WideState& wide_state();
// Tests and program start: the initial state.
void wide_state_reset();

// The widened race view is the current screen picture: widescreen on, the wide bitmap is the race
// view bitmap, a race frame is being drawn and the view set is 0.
bool wide_view_current();

// Run by the race frame hook around the game's frame routine.
void wide_frame_begin();
void wide_frame_end();

// The horizontal field of view f (degrees) widened from 640 to 848 columns, and the backdrop's
// derived value for a field of view.
int32_t wide_fov(int32_t f);
int32_t wide_backdrop_derived(int32_t f);

// The hooks, each in place of the game routine named.
void wide_bmp_create(GuestCpuState& c);          // bmp_create
void wide_shape_draw_image(GuestCpuState& c);    // shape_draw_image
void wide_fx_proj_set_fov(GuestCpuState& c);     // fx_proj_set_fov
void wide_backdrop_columns(GuestCpuState& c);    // scene_setup_backdrop_columns
void wide_cam_set_mode(GuestCpuState& c);        // cam_set_mode
void wide_backdrop_ring(GuestCpuState& c);       // scene_draw_backdrop_ring
void wide_gfx_begin(GuestCpuState& c);           // gfx_begin
void wide_gfx_set_clip(GuestCpuState& c);        // gfx_set_clip
