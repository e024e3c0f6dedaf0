// Control Central: set-up, one pass of its loop, the composition of the screen bitmap, the
// presentation with the first frame's fade-in and the linked-play intro, and the ending.
#include "game/screens/control/control_central.h"

#include "game/screens/control/control_central_screen.h"
#include "game/screens/control/control_settings.h"

namespace {
constexpr int16_t kCcFirstItem = 1, kCcNoDrivingItem = 5;
constexpr uint32_t kCcStartX = 170, kCcStartY = 214;
constexpr uint32_t kCcButtonRight = 2;

void cc_copy_table(uint32_t* out, uint32_t source, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = guest_r32(source + 4 * i);
}
}  // namespace

// Clamps the player count to 0..kCcBarPlayers, the size of the colour table that draw_bar()
// indexes by player.
int32_t ControlCentralScreen::bar_players() {
  const int32_t n = players();
  if (n < 0) return 0;
  return n > static_cast<int32_t>(kCcBarPlayers) ? static_cast<int32_t>(kCcBarPlayers) : n;
}

void ControlCentralScreen::pointer_to(int32_t item) {
  const uint32_t i = static_cast<uint32_t>(item);
  cc_regs(c_, kFeMouseSetPosition, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kCcItemX + 2 * i))),
       static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kCcItemY + 2 * i))));
}

void ControlCentralScreen::load_palette() {
  const uint32_t p = find(main_art(), kCcPaletteShape);
  c_.eax = palette_;
  c_.edx = 0;
  c_.ebx = kFePaletteEntries;
  c_.ecx = p + 16;
  call_stdcall(c_, kFePaletteLoad, kCcSelf, {guest_r8(p)});
}

void ControlCentralScreen::load_art() {
  guest_w32(kBlockShapes, cc_regs(c_, kFeLoadShapeFile, kCcMainArt));
  music_pump();
  // draw_bar() needs both of these, so it is called in linked play alone: the art with the bar's
  // background and the intro shapes, and a 640-wide bitmap to compose the bar in.
  if (linked()) {
    guest_w32(kBlockExtraA, cc_regs(c_, kFeLoadShapeFile, kCcLinkedArt));
    guest_w32(kBlockExtraB, call_args(c_, kBmpCreate, kCcSelf, {640, kCcBarHeight, 0}));
  }
}

void ControlCentralScreen::set_up() {
  cc_copy_table(bar_colours_, kCcBarColours, kCcBarPlayers);
  cc_copy_table(track_names_, kCcTrackNames, kCcTrackNameCount);
  cc_copy_table(mirrored_names_, kCcMirroredNames, kCcVariantNameCount);
  cc_copy_table(rally_names_, kCcRallyNames, kCcVariantNameCount);
  cc_copy_table(car_names_, kCcCarNames, kCcCarNameCount);
  cc_copy_table(opponent_names_, kCcOpponentNames, kCcCarNameCount);
  cc_copy_table(race_type_names_, kCcRaceTypeNames, kCcRaceTypeNameCount);
  item_ = kCcFirstItem;
  set_word(kLinkedOpponentPlayer, 0);
  set_word(kCcHoverCell, -1);
  set_free_opponent(true);

  service_tick();
  cc_regs(c_, kFePaletteClear, palette_);
  cc_regs(c_, kFeMouseSetPosition, kCcStartX, kCcStartY);
  if (no_driving()) item_ = kCcNoDrivingItem;
  pointer_to_item();
  if (linked() && race_type() == 0) {
    set_word(rs(kRsRaceType), 1);
    if (opponent() == 9) set_opponent(car());
  }
  // The earned unlock level, as the unlock routine applies it but from nothing.
  const int16_t level = guest_rs16(kUnlockLevel);
  // The two unlocks and their flags are cleared first and then built up by level: 1 sets the
  // special car word and the mirrored unlock, and 2 or more adds the rally unlock.
  guest_w32(kBonusTrackOpener, 0);
  guest_w32(kMirroredUnlock, 0);
  guest_w32(kRallyUnlock, 0);
  guest_w32(kMirroredFlag, 0);
  guest_w32(kRallyFlag, 0);
  guest_w32(kBonusTrackWord, static_cast<uint32_t>(static_cast<int32_t>(level)));
  if (level >= 1) {
    set_word(kSpecialCarWord, 1);
    guest_w32(kMirroredUnlock, 1);
  }
  if (level >= 2) guest_w32(kRallyUnlock, 1);
  // The choice found on entry may not be open: the bonus track falls back to track 0 at level 0,
  // and car 11 becomes car 0 whatever the level.
  if (level == 0 && track() == kTrackBonus) set_word(rs(kRsTrack), 0);
  if (car() == 11) set_car(0);

  service_tick();
  music_pump();
  load_art();
  service_tick();
  cc_plain(c_, kFeSoundsLoad);
  load_cube();
  cc_plain(c_, kFeMusicPrebuffer);
  cc_plain(c_, kFeMouseNotePosition);
  load_palette();
  // Differs from a track or race type of 0 or more, so the first pass treats both as changed and
  // runs track_changed() and the race type routine.
  saved_track_ = -1;
  saved_race_type_ = -1;
}

// There are two ways out. returned_ leaves straight away with kControlResultLeft and is tested
// first, because pass() sets exit_ along with it; exit_ alone goes on to free the sounds, fade out
// and release the screen.
uint32_t ControlCentralScreen::run() {
  set_up();
  while (!exit_) {
    pass();
    if (returned_) return kControlResultLeft;
    guest_loop_tick();
  }
  cc_plain(c_, kFeSoundsFree);
  fade_out();
  cc_plain(c_, kScrControlRelease);
  return static_cast<uint32_t>(static_cast<int32_t>(result_));
}

// Maps the length choice to a lap count: 0 and 1 take the first two entries, other values the
// third. Choice 1 gives 6 laps on track 5, which lies in the short range 4 to 7, and 8 laps on
// track 2.
void ControlCentralScreen::derive_laps() {
  static constexpr int16_t kShort[3] = {2, 6, 12}, kOther[3] = {4, 8, 16};
  const int16_t length = guest_rs16(rs(kRsSegmentChoice));
  const uint32_t k = length == 0 ? 0 : length == 1 ? 1 : 2;
  const int16_t t = track();
  set_word(rs(kRsLaps), t >= 4 && t <= 7 ? kShort[k] : kOther[k]);
}

void ControlCentralScreen::track_changed() {
  saved_track_ = track();
  changed_ = true;
  if (race_type() == kRaceTypeOfBonusRules) {
    set_car(guest_rs16(kTrackDefaultCars + 2 * static_cast<uint32_t>(static_cast<uint16_t>(track()))));
    cc_plain(c_, kFeApplyCarOptions);
    // With these rules the opponent picture depends on the car's group, but compose() compares
    // just the opponent number. Resetting the key makes it load the picture again even when that
    // number stays the same.
    picture_key(kPictureKeyOpponent, kPictureKeyNone);
    if (free_opponent()) set_opponent(kCcOpponentFreeMark);
  }
  derive_laps();
}

void ControlCentralScreen::pass() {
  cc_plain(c_, kLinkSyncRaceSettings);
  set_word(kCcHoverPlayerOne, 0);
  hover();
  if (linked()) linked_corrections();
  if (track() != saved_track_) track_changed();
  if (race_type() != saved_race_type_) {
    cc_plain(c_, kScrControlRaceType);
    saved_race_type_ = race_type();
    changed_ = true;
  }
  if (lap() != 0) {
    // Counts passes in which time has moved on, not ticks. The phase flips after kCcBlinkPasses of
    // them, and a new composition is asked for only while a player is in chat.
    if (++blink_count_ >= kCcBlinkPasses) {
      blink_count_ = 0;
      blink_phase_ ^= 1;
      if (cc_regs(c_, kLinkAnyPlayerInChat, 0) != 0) recompose_ = true;
    }
  }
  if (recompose_) {
    recompose_ = false;
    compose();
    present();
  }
  // A quick answer to a change: the race button and the highlighted item are drawn now, and the
  // full composition follows in the next pass, since recompose_ was tested above.
  if (changed_) {
    changed_ = false;
    recompose_ = true;
    if (item_ != kCcItemNone) sound(kCcSoundMove);
    begin_screen();
    draw(!linked() || (players() >= 2 && host_word()) ? kCcRaceItem : kCcRaceBlocked);
    if (item_ >= 0 && item_ < kCcItemCount) item_highlight2();
    intro_step_ = 1;
  }
  const uint32_t probe = read_key();
  // Enter, Esc and Space add nothing to the hold time, so holding one of them does not set ready_
  // here; otherwise it is set after more than kCcRepeatTicks.
  if (probe != kMenuKeyEnter && probe != kMenuKeyEsc && probe != kMenuKeySpace) {
    hold_ticks_ += lap();
    if (hold_ticks_ > kCcRepeatTicks) ready_ = true;
  }
  music_pump();
  typed_codes();
  keys_and_clicks();
  if (returned_) {
    exit_ = true;
    return;
  }
  music_pump();
  refresh_counter();
  if (!linked()) set_free_opponent(false);
  end_checks();
}

// With into_screen the bar goes to the target the caller has set, as intro() does with
// begin_screen(). Without it the bar is composed in its own bitmap and then copied to the screen
// bitmap in one draw.
void ControlCentralScreen::draw_bar(bool into_screen) {
  if (!into_screen) call_args(c_, kGfxBegin, kCcSelf, {guest_r32(kBlockExtraB)});
  call_args(c_, kShapeDrawPlaced, kCcSelf, {find(guest_r32(kBlockExtraA), kCcBarBackground)});
  const int32_t n = bar_players();
  const int32_t current = current_player();
  // Gold marks the player whose car compose() shows as the opponent. With a free opponent there is
  // no such player, and in race type 1 compose() takes the other player's car instead.
  const bool gold_allowed = !free_opponent() && race_type() != 1;
  for (int32_t i = 0; i < n; ++i) {
    // A peer's name: at most eight characters, terminated here whatever came.
    const uint32_t source = kLinkPlayerList + kPlRacerNames + kPlayerNameBytes * static_cast<uint32_t>(i);
    uint32_t len = 0;
    for (; len < kCcNameChars; ++len) {
      const uint8_t ch = guest_r8(source + len);
      if (ch == 0) break;
      guest_w8(text_ + len, ch);
    }
    guest_w8(text_ + len, 0);
    // A name that is too wide is put in lower case to narrow it; only A to Z change, and the width
    // is measured again below for the centring.
    if (call_args(c_, kFontTextWidth, kCcSelf, {text_}) >= kCcNameWideAt) {
      for (uint32_t k = 0; k < len; ++k) {
        const uint8_t ch = guest_r8(text_ + k);
        if (ch >= 'A' && ch <= 'Z') guest_w8(text_ + k, static_cast<uint8_t>(ch + ('a' - 'A')));
      }
    }
    cc_regs(c_, kTextSelectColour, gold_allowed && i == current ? kTextSelectGold : kTextSelectBeige);
    const uint32_t width = call_args(c_, kFontTextWidth, kCcSelf, {text_});
    // Four names fill a row. Index 5 lands in column 1, row 1: the centre is x 240, so a name 60
    // wide starts at x 210 and y 30, and its frame runs from y 30 to 56.
    const int32_t column = i % 4, row = i / 4;
    const int32_t x = 160 * column + 80 - static_cast<int32_t>(width / 2);
    cc_regs(c_, kTextDrawShadowed, text_, static_cast<uint32_t>(x), static_cast<uint32_t>(29 * row + 1));
    const int32_t left = static_cast<int32_t>(guest_r32(kCcBarLeft + 4 * static_cast<uint32_t>(column)));
    const int32_t right = left + static_cast<int32_t>(guest_r32(kCcBarWidth + 4 * static_cast<uint32_t>(column)));
    const int32_t top = 30 * row, bottom = top + 26;
    const uint32_t colour = bar_colours_[i];
    call_args(c_, kRasterDrawRectOutline, kCcSelf,
              {static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
               static_cast<uint32_t>(bottom), colour});
    call_args(c_, kRasterDrawRectOutline, kCcSelf,
              {static_cast<uint32_t>(left + 1), static_cast<uint32_t>(top + 1), static_cast<uint32_t>(right - 1),
               static_cast<uint32_t>(bottom - 1), colour});
    guest_loop_tick();
  }
  if (!into_screen) {
    begin_screen();
    call_args(c_, kShapeDrawPlaced, kCcSelf, {guest_r32(guest_r32(kBlockExtraB) + kControlBitmapImage)});
  }
}

// Frees a picture block, formats the file name (pattern with the front-end art folder and a name,
// or the pattern with the folder alone when name is 0), appends the ending and loads it.
void ControlCentralScreen::load_picture(uint32_t block, uint32_t pattern, uint32_t name) {
  if (guest_r32(block) != 0) call_args(c_, kMemFree, kCcSelf, {guest_r32(block)});
  guest_w32(block, 0);
  if (name != 0)
    call_args(c_, kRtSprintf, kCcSelf, {text_, pattern, path_entry(5), name});
  else
    call_args(c_, kRtSprintf, kCcSelf, {text_, pattern, path_entry(5)});
  // Stops at the last byte at the latest, and the loop below keeps that byte for the terminator,
  // so an ending that does not fit is cut short.
  uint32_t end = 0;
  while (end + 1 < kCcTextBytes && guest_r8(text_ + end) != 0) ++end;
  for (uint32_t k = 0; end + 1 < kCcTextBytes; ++k, ++end) {
    const uint8_t ch = guest_r8(kCcPictureEnding + k);
    if (ch == 0) break;
    guest_w8(text_ + end, ch);
  }
  guest_w8(text_ + end, 0);
  guest_w32(block, call_args(c_, kShapeLoad, kCcSelf, {text_, 0}));
}

// Builds the screen bitmap from back to front for present() to show. The picture keys remember
// what the loaded pictures stand for, so a file is read again only when its key differs from the
// current choice.
void ControlCentralScreen::compose() {
  begin_screen();
  draw(kCcBackground);
  if (linked()) {
    if (!race_can_start()) draw(kCcRaceBlocked);
  } else {
    draw(kCcLinkedOnly);
  }
  if (cc_regs(c_, kLinkAnyPlayerInChat, 0) != 0 && blink_phase_ == 1) draw(kCcChatMark);
  const int16_t rt = race_type();
  if (linked() && (rt == 2 || rt == 3))
    draw(free_opponent() ? kCcPanelFree : guest_r16(kLinkModeWord) == 1 ? kCcPanelNetwork : kCcPanelOther);
  music_pump();

  // The first composition leaves the bar out, as intro() draws it itself after the fade-in.
  if (linked() && !first_) {
    if (players() != saved_players_ || current_player() != guest_rs16(kCcShownPlayer)) {
      saved_players_ = players();
      set_word(kCcShownPlayer, current_player());
      bar_redraw_ = true;
    }
    if (bar_redraw_) {
      bar_redraw_ = false;
      draw_bar(false);
    }
  }

  // The track picture: a variant name where its table has one for the track, else the plain name.
  const int16_t t = track();
  const uint32_t mirrored = guest_r32(kMirroredFlag), rally = guest_r32(kRallyFlag);
  // The name depends on the track and on both flags, so a change in one of the three loads the
  // picture again. Mirrored wins over rally when both are set.
  if (t != guest_rs16(kPictureKeyTrack) || static_cast<int16_t>(mirrored) != guest_rs16(kPictureKeyMirrored) ||
      static_cast<int16_t>(rally) != guest_rs16(kPictureKeyRally)) {
    const uint32_t ti = static_cast<uint32_t>(static_cast<uint16_t>(t));
    uint32_t name = ti < kCcTrackNameCount ? track_names_[ti] : guest_r32(kCcTrackNames + 4 * ti);
    if (mirrored != 0 && ti < kCcVariantNameCount)
      name = mirrored_names_[ti];
    else if (rally != 0 && ti < kCcVariantNameCount)
      name = rally_names_[ti];
    load_picture(kBlockTrackPicture, kCcPicturePattern, name);
    picture_key(kPictureKeyTrack, t);
    picture_key(kPictureKeyMirrored, static_cast<int16_t>(mirrored));
    picture_key(kPictureKeyRally, static_cast<int16_t>(rally));
  }
  call_args(c_, kShapeDrawPlaced, kCcSelf, {find(guest_r32(kBlockTrackPicture), kCcPictureShape)});
  if (rt == kRaceTypeOfBonusRules &&
      guest_r16(kTracksCompleted + 2 * static_cast<uint32_t>(static_cast<uint16_t>(t))) != 0)
    draw_keyed(kCcSeriesMark);

  const int16_t cw = car();
  if (cw != guest_rs16(kPictureKeyCar)) {
    const uint32_t ci = static_cast<uint32_t>(static_cast<uint16_t>(cw));
    load_picture(kBlockCarPicture, kCcPicturePattern2,
                 ci < kCcCarNameCount ? car_names_[ci] : guest_r32(kCcCarNames + 4 * ci));
    picture_key(kPictureKeyCar, cw);
  }
  call_args(c_, kShapeDrawPlaced, kCcSelf, {find(guest_r32(kBlockCarPicture), kCcPictureShape)});
  if (no_driving()) {
    cc_regs(c_, kTextSelectColour, kTextSelectRed);
    cc_regs(c_, kTextDrawShadowed, kCcNoDrivingNotice, 32, 122);
  }

  // Done before opponent() is read below, so that the key test sees the new car. In race type 1
  // the other of two players counts: local index 0 gives player 1, and 1 gives player 0.
  if (linked()) {
    if (!free_opponent()) set_opponent(player_car(current_player()));
    if (rt == 1) set_opponent(player_car(1 - static_cast<int32_t>(guest_r32(kLocalPlayerIndex))));
  }
  const int16_t ow = opponent();
  if (ow != guest_rs16(kPictureKeyOpponent)) {
    if (rt == 2 && linked() && free_opponent()) {
      const uint32_t k = static_cast<uint32_t>(static_cast<uint16_t>(guest_rs16(rs(kRsSetting164))));
      load_picture(kBlockOpponentPicture, kCcPicturePattern,
                   k < kCcCarNameCount ? opponent_names_[k] : guest_r32(kCcOpponentNames + 4 * k));
    } else if (rt == kRaceTypeOfBonusRules && !(linked() && !free_opponent())) {
      // Cars 0 to 2 are group 0, 3 to 5 group 1 and the rest group 2, so car 4 takes the second
      // pattern. The name 0 tells load_picture() that the pattern takes the folder alone.
      const uint32_t group = cw >= 0 && cw <= 2 ? 0 : cw >= 3 && cw <= 5 ? 1 : 2;
      load_picture(kBlockOpponentPicture, kCcGroupPatterns[group], 0);
    } else {
      const uint32_t k = static_cast<uint32_t>(static_cast<uint16_t>(ow));
      load_picture(kBlockOpponentPicture, kCcPicturePattern,
                   k < kCcCarNameCount ? opponent_names_[k] : guest_r32(kCcOpponentNames + 4 * k));
    }
    picture_key(kPictureKeyOpponent, ow);
  }
  call_args(c_, kShapeDrawPlaced, kCcSelf, {find(guest_r32(kBlockOpponentPicture), kCcPictureShape)});

  if (rt != guest_rs16(kPictureKeyRaceType)) {
    const bool variant = rt == 1 && guest_r16(kRaceTypePictureMark) != 0;
    const uint32_t ri = variant ? kCcRaceTypeNameCount - 1 : static_cast<uint32_t>(static_cast<uint16_t>(rt));
    load_picture(kBlockRaceTypePicture, kCcPicturePattern2,
                 ri < kCcRaceTypeNameCount ? race_type_names_[ri] : guest_r32(kCcRaceTypeNames + 4 * ri));
    picture_key(kPictureKeyRaceType, rt);
  }
  call_args(c_, kShapeDrawPlaced, kCcSelf, {find(guest_r32(kBlockRaceTypePicture), kCcPictureShape)});
  if (item_ >= 0 && item_ < kCcItemCount) item_highlight();
}

void ControlCentralScreen::present() {
  music_pump();
  call_args(c_, kGfxBeginBack, kCcSelf, {});
  call_args(c_, kShapeDrawPlaced, kCcSelf, {guest_r32(guest_r32(kMenuScreenBitmap) + kControlBitmapImage)});
  cc_plain(c_, kSysPrePresentNop);
  call_args(c_, kGfxPresent, kCcSelf, {});
  cc_plain(c_, kFeCursorDraw);
  if (first_) first_frame();
}

// Runs once, from the first present(). The idle time is armed at the end because intro() uses the
// tick deadline for its own steps.
void ControlCentralScreen::first_frame() {
  cc_plain(c_, kFeMusicPrebuffer);
  if (guest_r16(kMenuPointerVisible) != 0) cc_plain(c_, kFePointerPoll);
  cc_regs(c_, kFeFadeIn, 0, kFePaletteEntries, palette_);
  call_args(c_, kPalBuildInverseCube, kCcSelf, {});
  cc_plain(c_, kTextInitColours);
  first_ = false;
  if (linked()) {
    sound(kCcSoundIntro);
    intro();
  }
  arm_idle();
}

// Shows steps 1 to kCcIntroSteps, each for at least kCcIntroStepTicks. A shape named after the
// step number is drawn after the bar, except in the last step, which shows the bar without one.
void ControlCentralScreen::intro() {
  for (uint32_t step = 1; step <= kCcIntroSteps; ++step) {
    intro_step_ = static_cast<int16_t>(step);
    service_tick();
    begin_screen();
    draw_bar(true);
    if (step != kCcIntroSteps) {
      call_args(c_, kRtSprintf, kCcSelf, {text_, kCcIntroPattern, step});
      call_args(c_, kShapeDrawPlaced, kCcSelf, {find(guest_r32(kBlockExtraA), text_)});
    }
    call_args(c_, kTickSetDeadline, kCcSelf, {kCcIntroStepTicks});
    music_pump();
    call_args(c_, kGfxBeginBack, kCcSelf, {});
    call_args(c_, kShapeDrawPlaced, kCcSelf, {guest_r32(guest_r32(kMenuScreenBitmap) + kControlBitmapImage)});
    cc_plain(c_, kSysPrePresentNop);
    call_args(c_, kGfxPresent, kCcSelf, {});
    cc_plain(c_, kFeCursorDraw);
    cc_plain(c_, kLinkSyncRaceSettings);
    while (call_args(c_, kTickDeadlinePassed, kCcSelf, {}) == 0) {
      cc_plain(c_, kFePointerPoll);
      service_tick();
      guest_loop_tick();
    }
    guest_loop_tick();
  }
}

// Waits until one read finds neither a key nor a button down, so that the press which answered the
// popup is not taken by the screen as a new one.
void ControlCentralScreen::wait_all_up() {
  cc_plain(c_, kKeyFlush);
  for (;;) {
    music_pump();
    const uint32_t b = cc_regs(c_, kFePointerPoll, 0) & 0xFFFF;
    guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
    if (read_key() == 0 && b == 0) break;
    guest_loop_tick();
  }
}

void ControlCentralScreen::end_checks() {
  if (first_) return;
  // Idle time ends the screen only outside linked play and the bonus rules. If an abort is waiting
  // at the same moment, the result is that of leaving, not of idling.
  if (call_args(c_, kTickDeadlinePassed, kCcSelf, {}) != 0 && !linked() && race_type() != kRaceTypeOfBonusRules) {
    result_ = static_cast<int16_t>(guest_r16(kLinkAbort) != 0 ? kControlResultLeft : kControlResultIdle);
    sound(kCcSoundAccept);
    exit_ = true;
  } else if (guest_r16(kLinkAbort) != 0) {
    set_word(kLinkAbort, 1);
    result_ = kControlResultLeft;
    sound(kCcSoundAccept);
    exit_ = true;
  } else if (guest_r16(kMenuMouseButtons) == kCcButtonRight && released_) {
    if (cc_regs(c_, kMenuPopupChoose, second_language() ? kCcMsgLeaveSecond : kCcMsgLeaveFirst) != 0) {
      if (linked()) set_word(kLinkAbort, 1);
      exit_ = true;
      result_ = kControlResultLeft;
    }
    wait_all_up();
  }
}

void scr_control_central(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Holds the palette buffer and then the text buffer. The screen keeps both addresses, so the
  // frame must outlive run().
  GuestFrame frame(c, kFePaletteBufferBytes + kCcTextBytes);
  for (uint32_t i = 0; i < kFePaletteBufferBytes; ++i) guest_w8(frame.at(i), 0);
  ControlCentralScreen screen(c, frame.at(0), frame.at(kFePaletteBufferBytes));
  const uint32_t result = screen.run();
  ret_eax(c, result);
}
