// The HUD's palette and colour set-up at race start, its palette piece, and the pause and wait
// pictures.
#include "game/race/hud/hud_setup.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kHudStartAllEntries = 256;

void hud_start_pal_get(GuestCpuState& c, uint32_t destination) {
  call_args(c, kPalGetEntries6bit, kHudRaceStartSetup, {0, kHudStartAllEntries, destination});
}

// The pause and wait pictures: on the overlay bitmap in the 320x200 layout (then shown through the
// back buffer), else straight on the screen.
void hud_start_picture(GuestCpuState& c, uint32_t picture_word, bool blank, uint32_t self) {
  KeepAllButEax keep(c);
  const bool overlay = guest_r32(kRaceLowResolution) != 0;
  if (overlay) {
    call_args(c, kGfxBegin, self, {guest_r32(kRaceOverlayBitmap)});
  } else {
    call(c, kGfxBeginScreen, self);
  }
  if (blank) {
    call_args(c, kGfxRgbToPixel, self, {0xFF000000u});
    call_args(c, kRasterFillClipRect, self, {c.eax});
  }
  call_args(c, kShapeDrawPlaced, self, {guest_r32(picture_word)});
  if (overlay) {
    call(c, kGfxBeginBack, self);
    call_args(c, kShapeDrawPlaced, self, {guest_r32(guest_r32(kRaceOverlayBitmap) + 44)});
    call(c, kGfxPresent, self);
  } else {
    call(c, kGfxEnd, self);
  }
  ret(c);
}

}  // namespace

void hud_race_start_setup(GuestCpuState& c) {
  KeepAllButEax keep(c);
  hud_start_pal_get(c, kFePaletteCopy);

  // Entries 0..254 usable for nearest-colour matching but the fixed ones and the cars' colours.
  c.eax = kUsableEntries;
  c.ecx = 255;
  c.edx = 0x01010101;
  call(c, kMemFill, kHudRaceStartSetup);
  const uint32_t race_type = guest_r32(kRaceType);
  if (race_type == 0 || race_type == 1) guest_w8(kUsableEntries + 95, 0);
  guest_w8(kUsableEntries + 71, 0);
  for (uint32_t k = 250; k <= 255; ++k) guest_w8(kUsableEntries + k, 0);
  const uint32_t cars = guest_r32(kCarsInRace);
  for (uint32_t i = 0; i < cars; ++i) {
    const uint8_t entry = guest_r8(kCarColourBytes + i);
    if (entry != 0) guest_w8(kUsableEntries + entry, 0);
    guest_loop_tick();
  }
  guest_w32(kInverseCubePointer, 0);
  call(c, kPalBuildInverseCube, kHudRaceStartSetup);

  // The shade table of the dashboard's needles, toward the car model's colour.
  const uint32_t car = guest_r32(kCarTable + 4 * guest_r32(kLocalPlayerIndex));
  const uint32_t row = kHudShadeColours + 20 * guest_r32(car + car::kCarModel);
  c.eax = guest_r32(row);
  c.edx = guest_r32(row + 4);
  c.ebx = guest_r32(row + 8);
  c.ecx = kFePaletteCopy;
  call(c, kRasterBuildShadeTable, kHudRaceStartSetup);
  guest_w32(kHudShadeTable, c.eax);

  // The edge-walking line drawer's clip: the race screen.
  guest_w32(kLineWalkState + kLwClipRight, guest_r32(kRaceScreenWidth) << 16);
  guest_w32(kLineWalkState + kLwClipBottom, guest_r32(kRaceScreenHeight) << 16);
  guest_w32(kLineWalkState + kLwClipTop, 0);
  guest_w32(kLineWalkState + kLwClipLeft, 0);

  c.eax = guest_r32(kHudShapeBank);
  c.edx = guest_r32(kHudPaletteSource);
  c.ebx = 0;
  call(c, kFeShapeRemap, kHudRaceStartSetup);
  call(c, kHudReset, kHudRaceStartSetup);
  guest_w32(kHudFullRedrawRequest, 0);
  guest_w32(kHudStripRedrawRequest, 0);
  c.eax = 0;
  c.edx = kHudStartAllEntries;
  c.ebx = guest_r32(kHudPaletteSource);
  call(c, kFeColourFilterApply, kHudRaceStartSetup);
  hud_start_pal_get(c, kHudPaletteSaved);
  ret(c);
}

void hud_add_palette_piece(GuestCpuState& c) {
  KeepAllButEax keep(c);
  c.eax = 0;
  c.edx = 48;
  c.ebx = guest_r32(kHudPaletteSource);
  call(c, kFePaletteListAdd, kHudAddPalettePiece);
  ret(c);
}

void hud_draw_pause_picture(GuestCpuState& c) { hud_start_picture(c, kMiscPausePicture, false, kHudDrawPausePicture); }

void hud_draw_wait_picture(GuestCpuState& c) { hud_start_picture(c, kMiscWaitPicture, true, kHudDrawWaitPicture); }
