#pragma once
// Small helpers the per-frame HUD, the dashboard and the inset share: the drawing targets, shape
// look-ups in the misc bank, the folded sine table and rounded 16.16 products.
#include <cstdint>

#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_frame_neighbours.h"
#include "host/runtime/routine.h"
#include "game/lib/r3d/r3d_fixed.h"
#include "host/runtime/arith.h"

namespace hud_frame {

inline int32_t hf_rd(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }
inline void hf_wr(uint32_t a, int32_t v) { guest_w32(a, static_cast<uint32_t>(v)); }
inline uint32_t hf_u(int32_t v) { return static_cast<uint32_t>(v); }
inline bool hf_hires() { return guest_r32(kRaceHighResolution) != 0; }

// The target the HUD draws on: the overlay bitmap in the 320x200 layout, else the screen.
inline void hf_begin_overlay(GuestCpuState& c, uint32_t from) {
  if (guest_r32(kRaceLowResolution) != 0) call_args(c, kGfxBegin, from, {guest_r32(kRaceOverlayBitmap)});
  else call(c, kGfxBeginScreen, from);
}

// Releases and re-takes the screen between long drawing steps (nothing on the overlay bitmap).
inline void hf_end_overlay(GuestCpuState& c, uint32_t from) {
  if (guest_r32(kRaceLowResolution) != 0) return;
  call(c, kGfxEnd, from);
  call(c, kGfxBeginScreen, from);
}

inline void hf_clip(GuestCpuState& c, int32_t left, int32_t right, int32_t top, int32_t bottom, uint32_t from) {
  call_args(c, kGfxSetClip, from, {hf_u(left), hf_u(right), hf_u(top), hf_u(bottom)});
}

inline void hf_clip_screen(GuestCpuState& c, uint32_t from) {
  hf_clip(c, 0, hf_rd(kRaceScreenWidth), 0, hf_rd(kRaceScreenHeight), from);
}

// A shape of the misc bank by the address of its name; an absent name is the look-up's fatal stop.
inline uint32_t hf_misc_shape(GuestCpuState& c, uint32_t name, uint32_t from) {
  return call_args(c, kShapeFind, from, {guest_r32(kMiscShapeBank), name});
}

// The image of the bitmap whose address is held at `word`.
inline uint32_t hf_bitmap_image(uint32_t word) { return guest_r32(guest_r32(word) + kBmpImage); }

// The inset bitmap's image copied to the screen while the inset is shown.
inline void hf_copy_inset(GuestCpuState& c, uint32_t from) {
  if (guest_r32(kHudInsetShown) == 0) return;
  const bool h = hf_hires();
  call_args(c, kShapeDraw, from, {hf_bitmap_image(kRoadPanelBitmap2), hf_u(h ? 518 : 259), hf_u(h ? 304 : 126)});
}

inline uint32_t hf_car_of(uint32_t index_word) { return guest_r32(kCarTable + 4 * guest_r32(index_word)); }

}  // namespace hud_frame
