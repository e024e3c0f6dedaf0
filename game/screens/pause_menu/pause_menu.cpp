// The in-race menu: set-up, track map outline, opening, the loop (pass start and hot spots, blink
// timer, full redraw with map, markers and highlight, highlight update, input and choices) and
// the closing that puts the race back.
#include "game/screens/pause_menu/pause_menu.h"

#include "game/screens/pause_menu/pause_menu_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kSelf = kScrPauseMenu;
constexpr uint32_t kSettingsBytes = 172;
constexpr uint32_t kPaletteBytes = 768;
constexpr uint32_t kPathBytes = 80;
constexpr uint32_t kNoTimeOut = 0xFFFFFFFFu;

// The locals whose address the menu passes on, on the guest stack below the saved registers.
constexpr uint32_t kFrBlackPalette = 0;
// Offsets add up block by block: 768, 1536, 2304 for the path, 2384 and 2388 for the two view
// words, 2392 bytes in total.
constexpr uint32_t kFrScreenPalette = kFrBlackPalette + kPaletteBytes;
constexpr uint32_t kFrRacePalette = kFrScreenPalette + kPaletteBytes;
constexpr uint32_t kFrPath = kFrRacePalette + kPaletteBytes;
constexpr uint32_t kFrLayoutSet = kFrPath + kPathBytes;
constexpr uint32_t kFrViewSet = kFrLayoutSet + 4;
constexpr uint32_t kFrBytes = kFrViewSet + 4;

uint32_t low16(uint32_t v) { return v & 0xFFFFu; }
uint32_t widen(int32_t v) { return static_cast<uint32_t>(v); }
// Keeps the low 16 bits as a signed value: 40000 becomes 40000 - 65536 = -25536.
int16_t narrow(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu)); }
bool car_slot(int32_t c) { return c >= 0 && c < static_cast<int32_t>(kPauseCars); }

// The menu's calls: no arguments, eax, eax and edx, stack arguments (removed after the call).
void pm_call(GuestCpuState& c, uint32_t target) { call(c, target, kSelf); }
uint32_t pm_eax(GuestCpuState& c, uint32_t target, uint32_t eax) {
  c.eax = eax;
  call(c, target, kSelf);
  return c.eax;
}
uint32_t pm_regs(GuestCpuState& c, uint32_t target, uint32_t eax, uint32_t edx) {
  c.eax = eax;
  c.edx = edx;
  call(c, target, kSelf);
  return c.eax;
}
uint32_t pm_stack(GuestCpuState& c, uint32_t target, std::initializer_list<uint32_t> args) {
  return call_args(c, target, kSelf, args);
}

// One opening of the menu. The members hold the selection, the input gates and the loaded art. The
// settings block at kRaceSettings is the working copy that sub-screens change: set_up() and
// opening() fill it and closing() writes it back to the race. leaving_ ends the loop, and
// resume_race_ tells settle_link() and closing() that the race is to go on.
class PauseMenu {
 public:
  PauseMenu(GuestCpuState& c, const GuestFrame& f)
      : c_(c),
        black_(f.at(kFrBlackPalette)),
        screen_palette_(f.at(kFrScreenPalette)),
        race_palette_(f.at(kFrRacePalette)),
        path_(f.at(kFrPath)),
        layout_set_(f.at(kFrLayoutSet)),
        view_set_(f.at(kFrViewSet)) {}

  // redraw_ and first_frame_ start at 1, so the first pass draws and fades in. closing() runs
  // whichever way the loop ends, because it undoes the timer hold, the display mode and the art of
  // the first two steps.
  uint32_t run() {
    set_up();
    opening();
    if (low16(leaving_) == 0) {
      for (;;) {
        pass_start();
        blink_timer();
        if (low16(redraw_) != 0) {
          full_redraw();
          present();
        }
        highlight_update();
        input();
        if (leaving_ != 0) break;
        guest_loop_tick();
      }
    }
    return closing();
  }

 private:
  // --- calls -----------------------------------------------------------------------------------
  uint32_t lap() { return pm_stack(c_, kTickLap, {}); }
  void sound(uint32_t effect) { pm_eax(c_, kFePlaySound, effect); }
  void fade_out() { pm_regs(c_, kFeFadeOut, 0, kFePaletteEntries); }
  void free_block(uint32_t block) { pm_stack(c_, kMemFree, {block}); }
  uint32_t load_shapes(uint32_t name) { return pm_eax(c_, kFeLoadShapeFile, name); }
  uint32_t find(uint32_t archive, uint32_t name) { return pm_stack(c_, kShapeFind, {archive, name}); }
  void draw(uint32_t archive, uint32_t name) { pm_stack(c_, kShapeDrawPlaced, {find(archive, name)}); }
  void begin_screen() { pm_stack(c_, kGfxBegin, {guest_r32(kMenuScreenBitmap)}); }
  void hide_pointer() {
    push(c_, kSelf);
    guest_dispatch(c_, guest_r32(kMouseSlotHide2));
  }
  void pointer_to(uint32_t item) {
    pm_regs(c_, kFeMouseSetPosition, widen(item_x_[item]), widen(item_y_[item]));
  }
  void popup(uint32_t text, uint32_t time_out) { pm_regs(c_, kMenuPopupMessage, text, time_out); }
  // The result goes to screen_palette_ whatever the source is; closing() relies on that to convert
  // the saved race palette. kind travels on the stack and the callee removes it.
  void palette_load(uint32_t source, uint32_t kind) {
    c_.eax = screen_palette_;
    c_.ecx = source;
    c_.edx = 0;
    c_.ebx = kFePaletteEntries;
    call_stdcall(c_, kFePaletteLoad, kSelf, {kind});
  }
  // Needs black_ filled, which opening() does before the first use. The wait for the vertical
  // blank comes before the palette write so that the colours change between two frames.
  void black_screen() {
    pm_call(c_, kGfxVblankWait);
    pm_stack(c_, kPalSetEntries6bit, {0, kFePaletteEntries, black_});
    pm_call(c_, kFeBlankScreen);
  }
  bool linked() const { return guest_r16(kLinkModeWord) != 0; }
  bool aborted() const { return guest_r16(kLinkAbort) != 0; }
  bool second_language() const { return guest_r16(kLanguageFlag) != 0; }
  bool hires() const { return guest_r32(kRaceHighResolution) != 0; }
  // closing() reads this state word to set the player's volumes to 0 and to leave the race's sound
  // loops alone.
  void abandon() { guest_w32(kRaceStateWord, kPauseRaceAbandoned); }

  // --- set-up and the track map outline -------------------------------------------------------
  void set_up() {
    for (uint32_t i = 0; i < kPauseItemCount; ++i) {
      item_x_[i] = guest_rs16(kPauseItemX + 2 * i);
      item_y_[i] = guest_rs16(kPauseItemY + 2 * i);
    }
    for (uint32_t i = 0; i < kPauseMapOrigins; ++i) {
      origin_x_[i] = guest_rs16(kPauseMapOriginX + 2 * i);
      origin_y_[i] = guest_rs16(kPauseMapOriginY + 2 * i);
    }
    // outline() reads count_a_ at 3 * track + slot for tracks 0 to 2, so entries 0 to 8 must
    // exist.
    for (uint32_t i = 0; i < kPauseTracks; ++i) {
      map_name_arg_[i] = guest_r32(kPauseMapNameArg + 4 * i);
      count_a_[i] = guest_rs16(kPauseOutlineCountA + 2 * i);
    }
    for (uint32_t i = 0; i < kPauseCars; ++i) marker_names_[i] = guest_r32(kPauseCarMarkerNames + 4 * i);
    for (uint32_t i = 0; i < 7; ++i) count_b_[i] = guest_rs16(kPauseOutlineCountB + 2 * i);

    // The matching 0 is written near the end of closing(), so the hold spans the whole menu.
    guest_w32(kTimerHold, 1);
    pm_call(c_, kKeyNumLockOff);
    pm_call(c_, kFfDisableForces);
    pm_call(c_, kHudRelease);
    pm_stack(c_, kFontSet, {guest_r32(kMenuFontData)});
    guest_w16(kMusicSmallBuffers, 1);
    guest_copy_forward(kRaceSettings, kEsRaceSettings, kSettingsBytes);

    const uint32_t track = guest_r16(rs(kRsTrack));
    if (track < kPauseTracks) {
      outline(track);
    } else {
      // build_path(), load_art(), free_art() and full_redraw() test this flag, so a bad track word
      // costs the map and its markers but not the menu.
      has_map_ = false;
      host_log("pause menu: track word %u names no track: the menu opens without its map and car markers", track);
    }
  }

  // Tracks 0 to 2 have one outline for each of three segments, and a segment word other than 0 or
  // 1 takes slot 2: track 1, segment 2 uses count_a_[3 * 1 + 2] = count_a_[5]. Higher tracks have
  // a single outline, so track 5 uses circuit entry 2.
  void outline(uint32_t track) {
    uint32_t table;
    int32_t n, divisor;
    if (track <= 2) {
      const uint32_t segment = guest_r16(rs(kRsSegment));
      const uint32_t slot = segment == 0 ? 0 : segment == 1 ? 1 : 2;
      table = kPauseOutlineOpenRoad[track][slot];
      n = count_a_[3 * track + slot];
      divisor = kPauseOpenRoadDivisor;
    } else {
      table = kPauseOutlineCircuit[track - 3];
      n = count_b_[kPauseOutlineCircuitSlot[track - 3]];
      divisor = kPauseCircuitDivisor;
    }
    // outline_points_ then stays 0 and opening() puts the cars on point 0, which is still (0, 0).
    if (n <= 0) return;
    if (n > static_cast<int32_t>(kPauseOutlinePoints)) {
      host_log("pause menu: track %u's outline holds %d points, only the first %u are taken", track, n,
               kPauseOutlinePoints);
      n = static_cast<int32_t>(kPauseOutlinePoints);
    }
    for (int32_t i = 0; i < n; ++i) {
      // A point takes 4 bytes, a signed x word and a signed y word; y is negated below, as screen
      // rows count downwards.
      const int32_t x = guest_rs16(table + 4 * static_cast<uint32_t>(i));
      const int32_t y = guest_rs16(table + 4 * static_cast<uint32_t>(i) + 2);
      outline_x_[i] = narrow(x / divisor);
      outline_y_[i] = narrow(-(y / divisor));
      if (i + 1 < n) guest_loop_tick();
    }
    outline_points_ = n;
  }

  // --- opening ---------------------------------------------------------------------------------
  // A car's outline point: its track node divided by 4 (a missing car is at point 0).
  int16_t car_node_point(int32_t car) {
    const uint32_t record = guest_r32(kCarTable + 4 * static_cast<uint32_t>(car));
    if (record == 0) return 0;
    // Node 403 gives point 100. Nodes -3 to -1 give 0, and lower ones stay negative until
    // opening() replaces them with 0.
    return narrow(guest_rs32(record + car::kNode) / 4);
  }

  void place_car(int32_t car, const char* which) {
    if (!car_slot(car)) {
      host_log("pause menu: %s %d has no slot on the map", which, car);
      return;
    }
    car_point_[car] = car_node_point(car);
  }

  void opening() {
    // In low resolution a view set of 2 or more is replaced by 1 before the settings take it over.
    if (!hires() && guest_r8(kRaceViewSetByte) >= 2) guest_w8(kRaceViewSetByte, 1);
    // The live race bytes go into the settings so that the options screens start from what the
    // race is using; closing() writes them back.
    guest_w16(rs(kRsViewSet), guest_r8(kRaceViewSetByte));
    guest_w16(rs(kRsDetail), guest_r8(kRaceDetailByte));
    guest_w16(rs(kRsOption126), guest_r8(kRaceOptionByte787));
    guest_w16(rs(kRsPlainSky), guest_r8(kRacePlainSkyByte));
    pm_regs(c_, kViewGetState, layout_set_, view_set_);
    guest_w16(rs(kRsLayout), static_cast<uint16_t>(guest_r32(layout_set_)));

    // black_screen() below sends this buffer to the palette, so it has to be cleared first.
    pm_eax(c_, kFePaletteClear, black_);

    const int32_t type = guest_rs32(kRaceType);
    // Race types 2 and 3 place the whole field. The others place the viewed car, and type 1 also
    // its opponent, where 1 - v turns 0 into 1 and 1 into 0.
    if (type == 2 || type == 3) {
      for (int32_t j = 0; j < static_cast<int32_t>(kPauseCars); ++j) {
        car_point_[j] = car_node_point(j);
        guest_loop_tick();
      }
      // Offset 4 * 7 = 28 is the eighth entry of the position order.
      eighth_car_ = narrow(guest_rs32(rstate(kRsPositionOrder) + 4 * 7));
    } else {
      const int32_t v = guest_rs32(kLocalPlayerIndex);
      place_car(v, "the viewed car");
      if (type == 1) place_car(1 - v, "the other car");
    }
    for (uint32_t j = 0; j < kPauseCars; ++j) {
      int32_t point = car_point_[j];
      // Entries beyond outline_points_ hold no outline, and a larger index could leave the arrays,
      // so such a car is shown at point 0.
      if (point < 0 || point >= outline_points_) point = 0;
      car_x_[j] = outline_x_[point];
      car_y_[j] = outline_y_[point];
      guest_loop_tick();
    }

    // Saved before fade_out() darkens the palette; closing() brings the race colours back from
    // this copy.
    pm_stack(c_, kPalGetEntries6bit, {0, kFePaletteEntries, race_palette_});
    if (guest_r16(rs(kRsMusicOn)) != 0) {
      pm_call(c_, kFeMusicStopNow);
      pm_call(c_, kFeMusicClose);
    }
    pm_call(c_, kSfxStopAllChannels);
    fade_out();
    pm_call(c_, kPalFreeInverseCube);
    if (!hires()) {
      // The palette is made black before the mode change and again after it, so the switch itself
      // stays unseen.
      black_screen();
      pm_stack(c_, kDispSetMode, {640, 480, 8});
      black_screen();
    }
    pm_stack(c_, kMouseSetArea, {0, 0, 640, 480});
    if (!hires()) {
      // In low resolution the race view bitmap is given up here and closing() creates it again at
      // 320 by 200. In high resolution the menu draws straight into the race's bitmap, so nothing
      // is created or destroyed.
      pm_stack(c_, kBmpDestroy, {guest_r32(kRaceViewBitmap)});
      guest_w32(kMenuScreenBitmap, pm_stack(c_, kBmpCreate, {640, 480, 0}));
    } else {
      guest_w32(kMenuScreenBitmap, guest_r32(kRaceViewBitmap));
    }
    pointer_to(item_);
    pm_call(c_, kFeSoundsLoad);
    pm_eax(c_, kFeMusicStart, kPauseMusicName);
    // Must come before load_art(), which loads the map from the path written here.
    build_path();
    load_art();
    guest_w32(kInverseCubePointer, pm_eax(c_, kFeLoadFile, kPauseCubeFile));
    pm_call(c_, kFeMusicPrebuffer);
    load_menu_palette();
    pm_eax(c_, kFeCursorLoad, 0);
    pm_call(c_, kFeMouseNotePosition);
    guest_w32(kMusicNumberCounter, 0);
    pm_call(c_, kFeMemoryMovableTotal);
  }

  void build_path() {
    guest_w8(path_, 0);
    if (!has_map_) return;
    const int32_t track = guest_rs16(rs(kRsTrack));
    if (track <= 2) {
      const int32_t segment = guest_rs16(rs(kRsSegment));
      pm_stack(c_, kRtSprintf, {path_, kPauseMapFormatOpenRoad, map_name_arg_[track], widen(segment + 1)});
    } else {
      pm_stack(c_, kRtSprintf, {path_, kPauseMapFormatCircuit, map_name_arg_[track]});
    }
    uint32_t end = 0;
    while (end < kPathBytes && guest_r8(path_ + end) != 0) {
      ++end;
      guest_loop_tick();
    }
    for (uint32_t i = 0;; ++i) {
      // If the name ends at byte 76, the suffix may use bytes 76 to 79; when its zero has not been
      // copied by then, byte 79 is forced to zero and the suffix is cut short.
      if (end + i >= kPathBytes) {  // keep the name inside its buffer, terminated
        guest_w8(path_ + kPathBytes - 1, 0);
        host_log("pause menu: the track map's file name does not fit in %u bytes", kPathBytes);
        break;
      }
      const uint8_t ch = guest_r8(kPauseMapSuffix + i);
      guest_w8(path_ + end + i, ch);
      if (ch == 0) break;
      guest_loop_tick();
    }
  }

  // The menu art, the map art and the colour cube file (the opening and after a sub-screen).
  void load_art() {
    menu_art_ = load_shapes(kPauseMenuArtFile);
    c_.esi = menu_art_;
    // Same condition as in free_art(), so the map block is freed just when it was loaded.
    if (has_map_) map_art_ = load_shapes(path_);
    c_.esi = menu_art_;
  }
  void load_menu_palette() {
    const uint32_t shape = find(menu_art_, kPausePaletteShape);
    palette_load(shape + 16, guest_r8(shape));
  }
  void free_art() {
    if (has_map_) free_block(map_art_);
    free_block(menu_art_);
  }

  // --- pass start, blink timer -----------------------------------------------------------------
  void pass_start() {
    pm_call(c_, kLinkSyncRaceSettings);
    // esc_released_ starts at 0, so an Esc press that is still down when the menu opens does not
    // close it at once.
    if (guest_r8(kKeyStateTable + 1) == 0) esc_released_ = 1;
    // A pointer outside the hot spots yields kPauseItemNone, which takes the highlight away.
    // Replay while linked and chat while not linked are passed over, and the search goes on with
    // the later items.
    uint32_t hit = kPauseItemNone;
    for (uint32_t k = 0; k < kPauseItemCount && hit == kPauseItemNone; ++k) {
      const PauseHotSpot& r = kPauseHotSpots[k];
      c_.eax = widen(r.left);
      c_.edx = widen(r.right);
      c_.ebx = widen(r.top);
      c_.ecx = widen(r.bottom);
      call(c_, kFeMouseInRect, kSelf);
      if (low16(c_.eax) == 0) continue;
      if (k == kPauseItemReplay && linked()) continue;
      if (k == kPauseItemChat && !linked()) continue;
      hit = k;
    }
    if (hit != low16(item_)) {
      prev_item_ = item_;
      item_ = hit;
      highlight_changed_ = 1;
    }
  }

  // Acts when the counter reaches kPauseBlinkTicks, then starts it again and flips the phase
  // between 0 and 1. While somebody is in chat this asks for a redraw per period; once nobody is,
  // chat_shown_ gives one more redraw that takes the sign away.
  void blink_timer() {
    if (guest_rs32(kMusicNumberCounter) < kPauseBlinkTicks) return;
    blink_phase_ = 1 - blink_phase_;
    guest_w32(kMusicNumberCounter, 0);
    call(c_, kLinkAnyPlayerInChat, kSelf);
    if (low16(c_.eax) != 0) {
      chat_shown_ = 1;
      redraw_ = 1;
    } else if (low16(chat_shown_) != 0) {
      chat_shown_ = 0;
      redraw_ = 1;
    }
  }

  // --- full redraw -----------------------------------------------------------------------------
  void mark(int32_t car, uint32_t name, int32_t ox, int32_t oy) {
    if (!car_slot(car)) {
      // The map is redrawn many times while the menu is open, so the flag limits this message to
      // one line per opening.
      if (!car_logged_) host_log("pause menu: car %d has no marker on the map: left out", car);
      car_logged_ = true;
      return;
    }
    const uint32_t shape = find(menu_art_, name);
    pm_stack(c_, kShapeDrawKeyedCentred, {shape, widen(ox + car_x_[car]), widen(oy + car_y_[car])});
  }

  void markers() {
    // Track 1, segment 2 gives 3 * 1 + 2 = 5. With an index out of range the map is still drawn,
    // just without markers.
    const int32_t index = 3 * guest_rs16(rs(kRsTrack)) + guest_rs16(rs(kRsSegment));
    if (index < 0 || index >= static_cast<int32_t>(kPauseMapOrigins)) {
      if (!origin_logged_) host_log("pause menu: track and segment give map origin %d: no car markers", index);
      origin_logged_ = true;
      return;
    }
    const int32_t ox = origin_x_[index], oy = origin_y_[index];
    const int32_t type = guest_rs32(kRaceType);
    const int32_t v = guest_rs32(kLocalPlayerIndex);
    if (type == 2 || type == 3) {
      // Later marks are drawn over earlier ones, so the shapes for the viewed car and the eighth
      // car come after the whole field.
      for (int32_t car = 0; car < static_cast<int32_t>(kPauseCars); ++car) {
        mark(car, marker_names_[car], ox, oy);
        if (car + 1 < static_cast<int32_t>(kPauseCars)) guest_loop_tick();
      }
      mark(v, kPauseViewedCarShape, ox, oy);
      mark(eighth_car_, kPauseEighthCarShape, ox, oy);
    } else if (type == 1) {
      const int32_t other = 1 - v;
      mark(other, car_slot(other) ? marker_names_[other] : 0, ox, oy);
      mark(v, car_slot(v) ? marker_names_[v] : 0, ox, oy);
      mark(v, kPauseViewedCarShape, ox, oy);
    } else {
      mark(v, car_slot(v) ? marker_names_[v] : 0, ox, oy);
      mark(v, kPauseViewedCarShape, ox, oy);
    }
  }

  void full_redraw() {
    begin_screen();
    draw(menu_art_, kPauseBackgroundShape);
    if (has_map_) draw(map_art_, kPauseMapShape);
    if (!linked()) draw(menu_art_, kPauseSoloPanelShape);
    if (linked()) draw(menu_art_, kPauseLinkedPanelShape);
    call(c_, kLinkAnyPlayerInChat, kSelf);
    // Drawn in phase 1 and left out in phase 0, so the redraws asked for by blink_timer() make it
    // blink.
    if (low16(c_.eax) != 0 && low16(blink_phase_) != 0) draw(menu_art_, kPauseChatShape);
    if (has_map_) markers();
    const uint32_t k = low16(item_);
    if (k < kPauseItemCount) draw(menu_art_, kPauseHighlightShapes[k]);
  }

  void present() {
    hide_pointer();
    pm_stack(c_, kGfxBeginBack, {});
    pm_stack(c_, kShapeDrawPlaced, {guest_r32(guest_r32(kMenuScreenBitmap) + kBmpImage)});
    pm_stack(c_, kGfxPresent, {});
    pm_call(c_, kFeCursorDraw);
    // The first picture after the opening or a sub-screen is presented in the dark and then faded
    // in. pass_start() may have marked a new item just before; clearing highlight_changed_ avoids
    // a move sound for it, and full_redraw() has already drawn its highlight.
    if (low16(first_frame_) != 0) {
      pm_call(c_, kFeMouseNotePosition);
      if (guest_r16(kMenuPointerVisible) != 0) pm_call(c_, kFePointerPoll);
      pm_call(c_, kTextInitColours);
      c_.eax = 0;
      c_.edx = kFePaletteEntries;
      c_.ebx = screen_palette_;
      call(c_, kFeFadeIn, kSelf);
      first_frame_ = 0;
      highlight_changed_ = 0;
    }
    redraw_ = 0;
  }

  // One item image through a jump table of the routine: its cases by item, any other entry is
  // followed as a jump.
  void table_image(uint32_t table, const uint32_t (&cases)[kPauseItemCount],
                   const uint32_t (&names)[kPauseItemCount], uint32_t k) {
    const uint32_t entry = guest_r32(table + 4 * k);
    for (uint32_t i = 0; i < kPauseItemCount; ++i) {
      if (entry == cases[i]) {
        draw(menu_art_, names[i]);
        return;
      }
    }
    guest_dispatch(c_, entry);
  }

  void highlight_update() {
    if (low16(highlight_changed_) == 0) return;
    // The images below go into the menu bitmap after the point where this pass presents, so it
    // takes the next pass's redraw to show them.
    redraw_ = 1;
    begin_screen();
    if (low16(item_) != kPauseItemNone) sound(kPauseSoundMove);
    hide_pointer();
    if (low16(prev_item_) < kPauseItemCount)
      table_image(kPausePlainTable, kPausePlainCases, kPausePlainShapes, low16(prev_item_));
    if (low16(item_) < kPauseItemCount)
      table_image(kPauseHighlightTable, kPauseHighlightCases, kPauseHighlightShapes, low16(item_));
    highlight_changed_ = 0;
  }

  // --- input -----------------------------------------------------------------------------------
  void rearm() {
    button_released_ = 0;
    key_armed_ = 0;
    held_ticks_ = 0;
    lap();
  }

  void input() {
    if (key_armed_ == 0) {
      held_ticks_ += lap();
      if (static_cast<int16_t>(low16(held_ticks_)) > kPauseRepeatTicks) key_armed_ = 1;
    }
    if (guest_r16(kMenuPointerVisible) != 0) {
      call(c_, kFePointerPoll, kSelf);
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(c_.eax));
      if (c_.eax == 0) button_released_ = 1;
    } else if (guest_r16(kMenuMouseButtons) == 0) {
      button_released_ = 1;
    }
    pm_call(c_, kFePointerWake);
    call(c_, kMenuReadKey, kSelf);
    uint32_t key = low16(c_.eax);
    const uint32_t buttons = guest_r16(kMenuMouseButtons);
    bool choose = false;
    // A right click counts as choosing Leave, so it opens the question rather than ending the race
    // at once. key_armed_ is set so that the repeat wait cannot swallow it.
    if (buttons == 2 && button_released_ != 0) {
      item_ = kPauseItemLeave;
      key_armed_ = 1;
      key = kMenuKeyEnter;
      choose = true;
    } else if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons == 1 && button_released_ != 0)) {
      choose = true;
    }
    if (choose) {
      pm_call(c_, kFeClickFeedback);
      if (key_armed_ == 0) {
        // A press during the wait starts the wait over, so holding Enter does not choose a second
        // time, while a held arrow key leaves held_ticks_ counting and moves on.
        rearm();
      } else {
        sound(kPauseSoundChoose);
        const uint32_t k = low16(item_);
        if (k >= kPauseItemCount) {
          rearm();
        } else {
          choice(k);
        }
      }
    } else if (key == 0) {
      key_armed_ = 1;
    } else if (key_armed_ != 0) {
      menu_key(key);
      lap();
      key_armed_ = 0;
      held_ticks_ = 0;
    }
    // Runs after a choice too, so a link abort seen in the same pass overrides a choice to go on.
    loop_end();
  }

  void menu_key(uint32_t key) {
    if (key == kMenuKeyEsc) {
      if (esc_released_ == 0) return;
      // Waits until Esc is up, so that the same press is not still down when the race reads its
      // keys; the music is pumped here because the main loop stands still. While linked, this wait
      // is the whole effect of Esc.
      while (guest_r8(kKeyStateTable + 1) != 0) {
        pm_call(c_, kFeMusicPump);
        if (guest_r16(kMenuPointerVisible) != 0) {
          push(c_, kSelf);
          guest_dispatch(c_, guest_r32(kMouseSlotPoll));
        }
        guest_loop_tick();
      }
      if (!linked()) {
        leaving_ = 1;
        resume_race_ = 1;
      }
      return;
    }
    if (key != kMenuKeyUp && key != kMenuKeyDown) return;
    pm_call(c_, kFePointerHide);
    prev_item_ = item_;
    int32_t item = static_cast<int16_t>(low16(item_));
    if (key == kMenuKeyUp) {
      // Up from item 0 gives -1 and wraps to 5. If the step lands on the item that is not offered
      // in this mode, chat or replay, a fixed neighbour takes its place.
      item -= 1;
      if (item < 0) item = 5;
      if (!linked() && item == kPauseItemChat) item = kPauseItemRaceOptions;
      if (linked() && item == kPauseItemReplay) item = kPauseItemContinue;
    } else {
      item = (item + 1) % 6;
      if (!linked() && item == kPauseItemChat) item = kPauseItemLeave;
      if (linked() && item == kPauseItemReplay) item = kPauseItemAudio;
    }
    item_ = static_cast<uint32_t>(item) & 0xFFFFu;
    pointer_to(static_cast<uint32_t>(item));
    highlight_changed_ = 1;
  }

  void loop_end() {
    if (leaving_ == 0) {
      pm_call(c_, kFeMusicPump);
      // The link can end while chat is selected; chat is not offered then, so the selection moves
      // to Leave.
      if (!linked() && low16(item_) == kPauseItemChat) {
        item_ = kPauseItemLeave;
        pointer_to(kPauseItemLeave);
        prev_item_ = kPauseItemLeave;
        redraw_ = 1;
      }
    }
    if (aborted()) {
      leaving_ = 1;
      resume_race_ = 0;
      abandon();
    } else if (linked() && guest_rs16(kLinkHostBarrier) == static_cast<int16_t>(kPauseBarrierResume)) {
      leaving_ = 1;
      resume_race_ = 1;
    }
  }

  // --- choices ---------------------------------------------------------------------------------
  void choice(uint32_t k) {
    switch (k) {
      case kPauseItemContinue:
        leaving_ = 1;
        resume_race_ = 1;
        break;
      case kPauseItemReplay:
        pm_eax(c_, kReplaySetCommand, kPauseReplayInstant);
        // Keeps closing() from sending the stopped command over the replay just asked for.
        replay_chosen_ = 1;
        leaving_ = 1;
        resume_race_ = 1;
        pm_call(c_, kFfClearForces);
        break;
      case kPauseItemLeave:
        leave_question();
        break;
      default:
        sub_screen(k);
        break;
    }
    rearm();
  }

  void sub_screen(uint32_t k) {
    fade_out();
    pm_call(c_, kFeMusicPrebuffer);
    pm_call(c_, kPalFreeInverseCube);
    // Art and colour cube are freed before the sub-screen opens and loaded again after it; path_
    // still holds the map's file name for that.
    free_art();
    if (k == kPauseItemAudio) {
      pm_eax(c_, kScrAudioSettings, kPauseOpenedFromMenuAudio);
    } else if (k == kPauseItemRaceOptions) {
      pm_eax(c_, kScrRaceOptions, kPauseOpenedFromMenuOptions);
    } else {
      pm_call(c_, kScrLinkChat);
    }
    load_art();
    guest_w32(kInverseCubePointer, pm_eax(c_, kFeLoadFile, kPauseCubeFile));
    load_menu_palette();
    pm_call(c_, kFeMusicPrebuffer);
    redraw_ = 1;
    // Makes present() fade in again, since fade_out() left the palette dark.
    first_frame_ = 1;
    pointer_to(low16(item_));
  }

  void leave_question() {
    free_art();
    const uint32_t answer =
        pm_eax(c_, kMenuPopupChoose, second_language() ? kPauseLeaveQuestionSecond : kPauseLeaveQuestionFirst);
    // Loaded again whatever the answer is, because closing() frees the art once more.
    load_art();
    if (low16(answer) != 0) {
      abandon();
      leaving_ = 1;
      if (linked()) guest_w16(kLinkAbort, 1);
    }
  }

  // --- closing ---------------------------------------------------------------------------------
  void link_failure() {
    guest_w16(kLinkAbort, 1);
    abandon();
    resume_race_ = 0;
  }

  // Three cases: an abort shows its message and gives the race up, going on needs the other
  // players at the barrier, and leaving sets the abort word. This runs before closing() reads the
  // state word, as a failure here turns a resume into an abandoned race.
  void settle_link() {
    const uint32_t message_b = second_language() ? kPauseLinkMessageAB : kPauseLinkMessageB;
    if (aborted()) {
      popup(second_language() ? kPauseLinkMessageAB : kPauseLinkMessageA, kNoTimeOut);
      resume_race_ = 0;
      abandon();
    } else if (low16(resume_race_) != 0) {
      // The host starts the race again itself and a failure shows in the abort word; another
      // player waits at the barrier, where an answer of 0 is taken as a failure.
      if (guest_r32(kRaceHosting) != 0) {
        pm_call(c_, kLinkBeginRaceHost);
        if (aborted()) {
          popup(message_b, kPauseLinkFailTicks);
          link_failure();
        }
      } else {
        popup(second_language() ? kPauseLinkMessageCSecond : kPauseLinkMessageC, kNoTimeOut);
        pm_eax(c_, kLinkStartWait, kNoTimeOut);
        if (pm_eax(c_, kLinkWaitAllPlayers, kPauseBarrierResume) == 0) {
          popup(message_b, kPauseLinkFailTicks);
          link_failure();
        } else {
          // Left at the resume value, this word would make loop_end() close the next pause menu on
          // its first pass.
          guest_w16(kLinkHostBarrier, 0);
        }
      }
    } else {
      guest_w16(kLinkAbort, 1);
      popup(message_b, kPauseLinkFailTicks);
      abandon();
    }
  }

  uint32_t closing() {
    if (guest_r32(kLinkedPlay) == 1) settle_link();

    fade_out();
    if (guest_r16(kMenuPointerVisible) != 0) hide_pointer();
    pm_call(c_, kFeClearScreens);
    free_art();
    pm_call(c_, kPalFreeInverseCube);
    pm_call(c_, kFeMusicFadeOut);
    pm_call(c_, kFeSoundsFree);
    pm_call(c_, kFeMusicClose);

    if (!hires()) {
      pm_stack(c_, kBmpDestroy, {guest_r32(kMenuScreenBitmap)});
      guest_w32(kRaceViewBitmap, pm_stack(c_, kBmpCreate, {320, 200, 0}));
      black_screen();
      pm_stack(c_, kDispSetMode, {320, 200, 8});
      black_screen();
    }

    if (guest_r16(kMuteFlag) != 0) {
      // The volumes from before the mute have to be back before the player set-up below takes them
      // over. Four bytes cover the music volume word and the word after it.
      guest_copy_forward(rs(kRsMusicVolume), kMutedMusicVolume, 4);
      guest_w16(rs(kRsVolume108), guest_r16(kMutedVolume));
      guest_w16(kMuteFlag, 0);
    }
    const int32_t p = guest_rs32(kLocalPlayerIndex);
    if (p >= 0 && p < static_cast<int32_t>(kMaxPlayers)) {
      const uint32_t setup = player_setup(static_cast<uint32_t>(p));
      const bool abandoned = guest_r32(kRaceStateWord) == kPauseRaceAbandoned;
      guest_w32(setup + kPsVolume31, abandoned ? 0 : widen(guest_rs16(rs(kRsVolume112))));
      guest_w32(setup + kPsVolume35, abandoned ? 0 : widen(guest_rs16(rs(kRsVolume108))));
    } else {
      host_log("pause menu: the local player index %d names no player set-up: its volumes are not written", p);
    }

    guest_w8(kRaceLayoutByte, guest_r8(rs(kRsLayout)));
    guest_w8(kRaceViewSetByte, guest_r8(rs(kRsViewSet)));
    guest_w8(kRaceDetailByte, guest_r8(rs(kRsDetail)));
    guest_w8(kRaceOptionByte787, guest_r8(rs(kRsOption126)));
    guest_w8(kRacePlainSkyByte, guest_r8(rs(kRsPlainSky)));
    guest_copy_forward(kEsRaceSettings, kRaceSettings, kSettingsBytes);
    if (guest_r32(kHudOverlayShown) != 0) {
      guest_w32(kCameraModeRecords, 1);
    } else {
      guest_w32(kCameraModeRecords, 0);
      pm_call(c_, kHudRequestFullRedraw);
    }
    pm_regs(c_, kCamSetMode, kMainCamera, guest_r32(kMainCamera));
    const uint32_t view_set = guest_r8(kRaceViewSetByte);
    // View sets above 2 are passed as 2, so a byte of 3 gives 2.
    pm_regs(c_, kViewSetupLayouts, guest_r8(kRaceLayoutByte), view_set >= 2 ? 2 : view_set);

    // Skipped after the replay choice, whose command must stand, and while the race phase is 1.
    if (low16(replay_chosen_) == 0 && guest_r32(kRacePhase) != 1) pm_eax(c_, kReplaySetCommand, kPauseReplayStopped);
    if (guest_r32(kRaceStateWord) != kPauseRaceAbandoned) {
      pm_call(c_, kSfxStartLoops);
      // Motion kinds 1 and 2 resume the loops; another kind, or a player index that names no car,
      // stops them.
      uint32_t motion = 0;
      if (p >= 0 && p < static_cast<int32_t>(kCarTableEntries)) {
        motion = guest_r32(guest_r32(kCarTable + 4 * static_cast<uint32_t>(p)) + car::kMotionKind);
      } else {
        host_log("pause menu: the local player index %d names no car: its loops are stopped", p);
      }
      pm_call(c_, motion == 1 || motion == 2 ? kSfxResumeLoops : kSfxStopLoops);
    }
    // The word set to 1 in set_up() drops to 0 and goes back to 1 when race music is started.
    guest_w16(kMusicSmallBuffers, 0);
    if (low16(resume_race_) != 0 && guest_r16(rs(kRsMusicOn)) != 0) {
      guest_w16(kMusicSmallBuffers, 1);
      pm_call(c_, kSndPlayRaceMusic);
      pm_call(c_, kFeMusicPrebuffer);
    }

    pm_call(c_, kPalFreeInverseCube);
    // The palette saved in opening() is converted into screen_palette_ and set before the inverse
    // cube and the dim table are built, as those follow the colours in use.
    palette_load(race_palette_, kPausePaletteKind8bit);
    pm_stack(c_, kPalSetEntries6bit, {0, kFePaletteEntries, screen_palette_});
    // Read before the HUD reload and written back after it, so the best lap survives whatever the
    // reload does to that word.
    const uint32_t best_lap = guest_r32(rstate(kRsBestLap));
    pm_call(c_, kHudSetPanelFlag);
    pm_call(c_, kHudReload);
    pm_call(c_, kHudClearPanelFlag);
    guest_w32(rstate(kRsBestLap), best_lap);
    pm_stack(c_, kPalBuildInverseCube, {});
    pm_call(c_, kFeDimTableBuild);
    pm_eax(c_, kFeCursorLoad, 1);
    pm_call(c_, kFeMouseConfineRace);
    guest_w32(kMenuRequest, 0);
    pm_call(c_, kRaceStampMenuTime);
    pm_stack(c_, kFontSet, {kSysDefaultFont});
    pm_call(c_, kFeMouseNotePosition);
    pm_call(c_, kFfEnableForces);

    // A second barrier holds the players together until they have closed their menus; a miss sets
    // the abort word, which the test after it turns into an abandoned race.
    if (linked() && !aborted()) {
      pm_eax(c_, kLinkStartWait, kNoTimeOut);
      if (pm_eax(c_, kLinkWaitAllPlayers, kPauseBarrierEnd) == 0) guest_w16(kLinkAbort, 1);
    }
    if (aborted()) abandon();

    // Released after the barrier, so the hold also covers the wait for the others.
    guest_w32(kTimerHold, 0);
    if (guest_r32(kSoundSwitch) != 0) {
      pm_call(c_, kFeSoundMuteToggle);
      // The toggle's eax becomes the menu's result; without the toggle the result is 0.
      return c_.eax;
    }
    return 0;
  }

  GuestCpuState& c_;
  // Guest addresses inside the frame made by scr_pause_menu(), valid as long as that frame.
  const uint32_t black_, screen_palette_, race_palette_, path_, layout_set_, view_set_;

  uint32_t item_ = 0, prev_item_ = 0;
  uint32_t highlight_changed_ = 0, redraw_ = 1, first_frame_ = 1;
  // key_armed_ is the gate for keys and choices, button_released_ the one for clicks; held_ticks_
  // sums the laps while key_armed_ is 0.
  uint32_t key_armed_ = 1, held_ticks_ = 0, button_released_ = 1, esc_released_ = 0;
  uint32_t blink_phase_ = 0, chat_shown_ = 0, leaving_ = 0, resume_race_ = 0, replay_chosen_ = 0;
  int16_t item_x_[kPauseItemCount] = {}, item_y_[kPauseItemCount] = {};
  int16_t origin_x_[kPauseMapOrigins] = {}, origin_y_[kPauseMapOrigins] = {};
  uint32_t map_name_arg_[kPauseTracks] = {}, marker_names_[kPauseCars] = {};
  int16_t count_a_[kPauseTracks] = {}, count_b_[7] = {};
  int16_t outline_x_[kPauseOutlinePoints] = {}, outline_y_[kPauseOutlinePoints] = {};
  int32_t outline_points_ = 0;
  int16_t car_point_[kPauseCars] = {}, car_x_[kPauseCars] = {}, car_y_[kPauseCars] = {};
  int16_t eighth_car_ = 0;
  uint32_t map_art_ = 0, menu_art_ = 0;
  bool has_map_ = true, car_logged_ = false, origin_logged_ = false;
};
}  // namespace

void scr_pause_menu(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Six registers take 6 * 4 = 24 bytes, which are dropped below by adding 24 to esp rather than
  // popped. The inner block ends before that, so the frame lying under them is given up first.
  for (uint32_t r : {c.ebx, c.ecx, c.edx, c.esi, c.edi, c.ebp}) push(c, r);
  uint32_t result;
  {
    GuestFrame frame(c, kFrBytes);
    PauseMenu menu(c, frame);
    result = menu.run();
  }
  c.esp += 24;
  c.eax = result;
  ret(c);
}
