// The HUD keys, the status strip with its three pages, and the repaint of the area the road inset
// leaves when it goes off.
#include "game/race/hud/hud_keys.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_timing.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

namespace {

// Polls the HUD keys, flips the matching switch words in guest memory and redraws what each switch
// affects. hud_handle_keys tests the keys in a fixed order and uses the kHudKeysReleased word so
// that a held key acts once. Its strip keys lead to hud_draw_status_strip, which builds the page
// picked by kHudStatusMode out of misc-bank shapes. Switching the inset off can lead to
// hud_repaint_inset_area, which tiles the freed area and puts the view's lower and right borders
// back. Routines are called with arguments in the register fields of c, so these must be filled
// right before each call.
bool hud_keys_held(uint32_t scan) { return guest_r8(kKeyStateTable + (scan & 0x7F)) != 0; }

int32_t hud_keys_word(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }

// A misc-bank shape by name; an absent name is the lookup's fatal stop.
uint32_t hud_keys_misc(GuestCpuState& c, uint32_t name, uint32_t from) {
  call_args(c, kShapeFind, from, {guest_r32(kMiscShapeBank), name});
  // The lookup answers in eax, so the result has to be taken before the next routine call
  // overwrites it.
  return c.eax;
}

void hud_keys_placed(GuestCpuState& c, uint32_t shape, uint32_t from) { call_args(c, kShapeDrawPlaced, from, {shape}); }

// The inset key: its binding, or joystick button 2 while the pedals and the third control are not
// on the joystick's buttons.
bool hud_keys_inset_held() {
  if (hud_keys_held(guest_r32(kKeyBindings + 4 * kHudInsetBinding))) return true;
  if (guest_r32(kJoyInUse) == 0) return false;
  const uint32_t devices = kPlayerDevices + kPlayerDevicesBytes * guest_r32(kLocalPlayerIndex);
  // A 3 in either of the two words is enough to take the joystick button away from the inset.
  if (guest_r32(devices + 4) == 3 || guest_r32(devices + 8) == 3) return false;
  return (guest_r8(kJoyDrivingButtons) & 2) != 0;
}

// The time drawer with the strip's layout.
void hud_keys_strip_time(GuestCpuState& c, int32_t t) {
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  // The time drawer takes 300 off again, so adding it here makes a plain duration come out
  // unchanged: 3750 goes in as 4050 and shows as 1 minute, 2 seconds, 5 tenths.
  c.eax = static_cast<uint32_t>(t + 300);
  c.edx = tall ? 31 : 17;
  c.ebx = tall ? 8 : 3;
  c.ecx = tall ? 13 : 6;
  // With the gap passed below, the tall layout puts minutes at 31, seconds at 31 + 2 * 13 + 7 = 64
  // and tenths at 31 + 4 * 13 + 2 * 7 = 97.
  call_args(c, kHudDrawTime, kHudDrawStatusStrip, {tall ? 7u : 2u});
}

// The gap label and the sign of the gap at their own positions.
void hud_keys_strip_gap(GuestCpuState& c) {
  hud_keys_placed(c, hud_keys_misc(c, kHudGapLabelName, kHudDrawStatusStrip), kHudDrawStatusStrip);
  // Entry 13 of the readout set for a negative gap, else entry 12.
  const uint32_t sign = hud_keys_word(kSplitDifference) < 0 ? 13 : 12;
  hud_keys_placed(c, guest_r32(kMiscReadoutDigits + 4 * sign), kHudDrawStatusStrip);
}

// Draws the tiles of the inset area in the current clip.
void hud_keys_tiles(GuestCpuState& c, int32_t w, int32_t h, int32_t yoff) {
  // Starting at half the columns and rows limits the work to the lower right quarter of the
  // screen. The caller must have ruled out a zero w or h, since both are divisors here.
  const int32_t columns = hud_keys_word(kRaceScreenWidth) / w, rows = hud_keys_word(kRaceScreenHeight) / h;
  for (int32_t col = columns / 2; col < columns; ++col) {
    for (int32_t row = rows / 2; row < rows; ++row) {
      // The two names of a row alternate by column, so row 3, column 5 reads entry 2 * 3 + 1 = 7.
      const uint32_t name = guest_r32(kHudInsetTileNames + 4 * (2 * static_cast<uint32_t>(row) + (static_cast<uint32_t>(col) & 1)));
      const uint32_t tile = hud_keys_misc(c, name, kHudRepaintInsetArea);
      call_args(c, kShapeDraw, kHudRepaintInsetArea,
                {tile, static_cast<uint32_t>(col * w), static_cast<uint32_t>(row * h + yoff)});
      guest_loop_tick();
    }
    guest_loop_tick();
  }
}

// Sets the rectangle that the following tile and border draws are cut to; it stays in force until
// the next clip call.
void hud_keys_clip(GuestCpuState& c, int32_t x, int32_t y, int32_t w, int32_t h) {
  c.eax = static_cast<uint32_t>(x);
  c.edx = static_cast<uint32_t>(y);
  c.ebx = static_cast<uint32_t>(w);
  c.ecx = static_cast<uint32_t>(h);
  call(c, kViewClipRect, kHudRepaintInsetArea);
}

}  // namespace

void hud_handle_keys(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // hud_draw_start_lights moves this limit to the clock plus 10 each time it draws, so the strip
  // cannot paint over the lamps. With lamps last drawn at clock 400, the strip comes back from
  // 411.
  if (hud_keys_word(kRaceClock) > hud_keys_word(kHudStripHoldUntil)) {
    call(c, kHudDrawStatusStrip, kHudHandleKeys);
    guest_w32(kHudTimeReadoutHeld, 0);
  }
  // Zero while a press that has already acted is still down. Moving straight from one HUD key to
  // another therefore does nothing until a call finds none of them active.
  const bool latch = guest_r32(kHudKeysReleased) != 0;
  const uint32_t camera_mode = guest_r32(kMainCamera);
  if (hud_keys_held(kHudKeyStripPage)) {
    if (latch) {
      const uint32_t old = guest_r32(kHudStatusMode);
      const bool test_track = guest_r32(kRaceTrack) == 3 && guest_r32(kRaceType) == 0;
      // On track 3 with race type 0 the pages run 0, 1, 2, 0; elsewhere the key swaps 0 and 1,
      // which keeps the test page out of reach.
      guest_w32(kHudStatusMode, test_track ? (old + 1) % 3 : 1 - old);
      // Choosing a page also switches the strip on, so the new page shows even if the strip was
      // hidden.
      guest_w32(kHudStatusStripShown, 1);
      call(c, kHudDrawStatusStrip, kHudHandleKeys);
      guest_w32(kHudKeysReleased, 0);
    }
  } else if (hud_keys_held(kHudKeyStripShown)) {
    if (latch) {
      guest_w32(kHudStatusStripShown, 1 - guest_r32(kHudStatusStripShown));
      // Called for both directions: when the strip is now off, the same routine fills its band
      // with the plain colour.
      call(c, kHudDrawStatusStrip, kHudHandleKeys);
      guest_w32(kHudKeysReleased, 0);
    }
  } else if (hud_keys_inset_held()) {
    if (latch) {
      const uint32_t old = guest_r32(kHudInsetShown);
      guest_w32(kHudInsetShown, 1 - old);
      // Only switching off uncovers an area that has to be painted again; switching on needs no
      // repaint here.
      if (old == 1) {
        guest_w32(kHudFullRedrawRequest, 1);
        if (camera_mode != 0 || guest_r32(kHudOverlayShown) != 0) call(c, kHudRepaintInsetArea, kHudHandleKeys);
        if (guest_r8(kRaceViewSetByte) == 3) guest_w8(kViewSetThree, 1);
      }
      guest_w32(kHudKeysReleased, 0);
    }
  } else if (hud_keys_held(kHudKeyOverlay) && guest_r16(kLinkWatchOnly) == 0 && guest_r32(kViewMovedWord) == 0 &&
             camera_mode <= 1) {
    if (latch) {
      const uint32_t overlay = 1 - guest_r32(kHudOverlayShown);
      guest_w32(kHudOverlayShown, overlay);
      guest_w32(kCameraModeRecords, overlay);
      c.eax = kMainCamera;
      // The camera is given the mode it already has, so the call applies the new overlay setting
      // without changing the camera mode.
      c.edx = guest_r32(kMainCamera);
      call(c, kCamSetMode, kHudHandleKeys);
      // Written after the mode call, so this value is what remains whatever the call stored there.
      guest_w32(kViewChangedFlag, kHudCameraModeReset);
      guest_w32(kHudKeysReleased, 0);
    }
  } else {
    // Also reached when the overlay key is down but its conditions fail, so that key does not
    // block the others.
    guest_w32(kHudKeysReleased, 1);
  }
  ret(c);
}

void hud_draw_status_strip(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  // The start count ends at clock 300, so the strip's contents stay away for another 60 units, one
  // second.
  if (guest_r32(kHudStatusStripShown) == 0 || hud_keys_word(kRaceClock) < 360) {
    call_args(c, kRasterFillRect, kHudDrawStatusStrip,
              {0, 0, tall ? 640u : 320u, tall ? 32u : 16u, guest_r32(kHudStripColour)});
    ret(c);
    return;
  }
  // The background goes first because the titles, labels and digits are laid over it.
  hud_keys_placed(c, hud_keys_misc(c, kHudStripBackgroundName, kHudDrawStatusStrip), kHudDrawStatusStrip);
  const uint32_t mode = guest_r32(kHudStatusMode);
  const uint32_t track = guest_r32(kRaceTrack);
  const bool circuit = guest_r32(kTsCircuit) != 0;
  if (mode == 1) {
    hud_keys_placed(c, hud_keys_misc(c, kHudRecordTitleName, kHudDrawStatusStrip), kHudDrawStatusStrip);
    // Without a circuit there is no lap choice, so the track's first entry is read. Offsets are in
    // bytes: track 2 with choice 1 lies 2 * 2667 + 390 = 5724 past the base.
    const uint32_t lap_choice = circuit ? guest_r32(kHudRecordGroup) : 0;
    hud_keys_strip_time(c, hud_keys_word(kHudCircuitRecordTimes + kTrackRecordsBytes * track + 390 * lap_choice));
    hud_keys_strip_gap(c);
  } else if (mode == 2) {
    hud_keys_placed(c, guest_r32(kMiscTestPagePicture), kHudDrawStatusStrip);
    call(c, kHudDrawTestReadouts, kHudDrawStatusStrip);
  } else {
    hud_keys_placed(c, hud_keys_misc(c, kHudLapTitleName, kHudDrawStatusStrip), kHudDrawStatusStrip);
    // While the split countdown runs, the gap takes the place of the lap or distance label.
    if (hud_keys_word(kSplitCountdown) <= 0) {
      hud_keys_placed(c, hud_keys_misc(c, circuit ? kHudLapLabelName : kHudDistanceLabelName, kHudDrawStatusStrip),
                      kHudDrawStatusStrip);
    } else {
      hud_keys_strip_gap(c);
    }
    const uint32_t segment = guest_r32(kRaceSegment);
    hud_keys_strip_time(c, circuit ? hud_keys_word(rstate(kRsBestLap))
                                   : hud_keys_word(kHudSegmentRecordTimes + kTrackRecordsBytes * track + 39 * segment));
  }
  if (mode == 0 || mode == 1) {
    const uint32_t type = guest_r32(kRaceType);
    hud_keys_placed(c, hud_keys_misc(c, type <= 1 ? kHudRaceTypeTitleName : kHudRaceTypeTitleOtherName, kHudDrawStatusStrip),
                    kHudDrawStatusStrip);
  }
  call(c, kHudReset, kHudDrawStatusStrip);
  // Makes the next hud_draw_start_lights wipe the strip's band once before it draws the lamps.
  guest_w32(kHudStripClearRequest, 1);
  ret(c);
}

void hud_repaint_inset_area(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  // This tile only supplies the grid size; the shapes actually drawn come from the name table in
  // hud_keys_tiles.
  const uint32_t tile = hud_keys_misc(c, kHudTileName, kHudRepaintInsetArea);
  const int32_t w = guest_rs16(tile + 4), h = guest_rs16(tile + 6);
  // The view window record of the current view descriptor (its word +24).
  const uint32_t window = guest_r32(guest_r32(kCurrentViewDescriptor) + 24);
  const int32_t x0 = guest_rs32(window + 36), y0 = guest_rs32(window + 40);
  const int32_t vw = guest_rs32(window + 44), vh = guest_rs32(window + 48);
  // Both are the last pixel inside the window, not one past it.
  const int32_t right = x0 + vw - 1, bottom = y0 + vh - 1;
  const int32_t yoff = guest_r32(kLayoutSet) != 0 ? 32 : 13;
  // Raises the divide fault before any clip or drawing, as hud_keys_tiles divides by both sizes.
  if (w == 0 || h == 0) x86_divide_error(kHudRepaintInsetArea);
  if (tall) {
    // The height shrinks as the window reaches lower, so the band ends at row 447 either way: a
    // window ending at 300 gives 302 plus 145.
    hud_keys_clip(c, 518, y0 + vh + 2, 116, 445 - (y0 + vh));
  } else {
    hud_keys_clip(c, 254, y0 + vh + 1, 80, 179 - (y0 + vh));
  }
  hud_keys_tiles(c, w, h, yoff);
  if (tall) {
    hud_keys_clip(c, x0 + vw + 2, 304, 116, 132);
  } else {
    hud_keys_clip(c, x0 + vw + 1, 117, 80, 63);
  }
  // The second area uses the same grid as the first, so the tile pattern runs on unbroken where
  // they meet.
  hud_keys_tiles(c, w, h, yoff);
  if (tall) {
    call(c, kViewClipScreen, kHudRepaintInsetArea);
  } else {
    hud_keys_clip(c, 254, 117, 80, 63);
  }
  // The top piece's width and the left piece's height serve as the steps for the bottom and right
  // borders.
  const int32_t tw = guest_rs16(hud_keys_misc(c, kHudBorderTopName, kHudRepaintInsetArea) + 4);
  const int32_t lh = guest_rs16(hud_keys_misc(c, kHudBorderLeftName, kHudRepaintInsetArea) + 6);
  auto centred = [&](uint32_t name, int32_t x, int32_t y) {
    const uint32_t piece = hud_keys_misc(c, name, kHudRepaintInsetArea);
    call_args(c, kShapeDrawCentred, kHudRepaintInsetArea, {piece, static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
  };
  if (tw > 0) {
    // With right 319 and pieces 16 wide, x runs 240, 256, 272, 288, 304. A width of zero would
    // never advance, hence the test above.
    for (int32_t x = right + 1 - 5 * tw; x < right; x += tw) {
      centred(kHudBorderBottomName, x, bottom);
      guest_loop_tick();
    }
  }
  if (lh > 0) {
    for (int32_t y = bottom - 4 * lh; y <= bottom - lh; y += lh) {
      centred(kHudBorderRightName, right, y + 1);
      guest_loop_tick();
    }
  }
  // Drawn last so that it covers the ends of both borders.
  centred(kHudCornerBottomRightName, right, bottom);
  ret(c);
}
