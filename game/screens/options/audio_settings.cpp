// The audio settings screen: the music choice, three volume sliders heard as they move, the
// announcer speech, the sound mode (the sound device opened again at once) and the race sound
// option, with done and cancel. Called by the options hub (0), the session options menu (1) and
// the pause menu (2), which starts the race music at entry, locks the sound rows and gets its own
// music back at exit.
#include "game/screens/options/options.h"
#include "game/screens/options/options_screen.h"

namespace audio_screen {
// Runs the screen as a loop of passes over a few shared flags and the settings block in guest
// memory. A pass takes the selection from the pointer, repaints if asked to, then reads buttons
// and keys; row actions write their setting at once, and the full picture follows in a later pass.
// Keys move the pointer along with the selection, because the next hit test would otherwise take
// the old row back. The block is copied at entry: cancel and Esc copy it back, while the other
// exits keep what was written.
constexpr uint32_t kSelf = kScrAudioSettings;
constexpr uint32_t kSoundMove = 71, kSoundChoose = 72;
constexpr uint32_t kIdleTicks = 12000, kMessageTicks = 200;
constexpr int16_t kRepeatAbove = 25;
// Counted from the latest step on the music row. Each further step starts the wait anew, so going
// quickly through the settings does not start every piece.
constexpr int32_t kRestartTicks = 101;
constexpr uint32_t kButtonLeft = 1, kButtonRight = 2;
constexpr uint32_t kCallerPause = 2;
constexpr int16_t kStartupSoundLocked = 5;
constexpr uint32_t kMusicSettings = 16, kSoundModes = 3;
constexpr uint32_t kEffectHandleHeld = kMenuState + 0x58, kEffectHandleLast = kMenuState + 0x78;

// The numbers index kHotSpots, the pointer spots and the lit frame names, and key() does
// arithmetic on them, so a row cannot simply be inserted. Rows 1 to 3 less one index kSliders.
enum AudioRow : uint32_t {
  kRowMusic = 0, kRowRaceVolume = 1, kRowMenuVolume = 2, kRowEffects = 3, kRowSpeech = 4, kRowMode = 5,
  kRowRaceSound = 6, kRowDone = 7, kRowCancel = 8,
};

// The order is left, right, top, bottom, as pass() hands the fields to kFeMouseInRect.
struct AudioRect {
  uint32_t left, right, top, bottom;
};
// Indexed by AudioRow. Done ends at x 321 and cancel starts at 323, so x 322 hits neither and the
// selection stays.
constexpr AudioRect kHotSpots[kAudRowCount] = {
    {0, 640, 0, 137},   {0, 640, 138, 179}, {0, 640, 180, 222}, {0, 640, 223, 265}, {0, 640, 266, 309},
    {0, 640, 310, 350}, {0, 640, 351, 397}, {0, 321, 398, 480}, {323, 640, 398, 479},
};
// The sliders of rows 1..3: their setting, where the slider is drawn and the bar's rows.
struct AudioSlider {
  uint32_t offset;
  uint32_t y;
  // Screen rows in which a click counts, 6 to 23 below y: 147 and 164 for the slider drawn at 141.
  uint32_t bar_top, bar_bottom;
  // Guest address of the word the volume is taken from while the mute flag is set.
  uint32_t muted_copy;
};
constexpr AudioSlider kSliders[3] = {
    {kRsVolume108, 141, 147, 164, kMutedVolume},
    {kRsMusicVolume, 184, 190, 207, kMutedMusicVolume},
    {kRsVolume112, 227, 233, 250, kMutedMusicVolume + 2},
};
// Clicks count from just before the bar's origin to just past its end at 306 + 184 = 490;
// slider_click() clamps the surplus.
constexpr uint32_t kSliderX = 300, kBarLeft = 305, kBarRight = 492;
constexpr int32_t kBarOrigin = 306, kBarShapeOffset = 178, kBarY = 6;

}  // namespace audio_screen

// Volume 127 gives 184, and volume 64 gives 11776 / 127 = 92.
int32_t audio_slider_position(int32_t volume) { return volume * kAudSliderMax / kAudVolumeMax; }
// Position 1 is set apart because 127 / 184 would cut it to 0. The two functions are not exact
// inverses: volume 64 gives position 92, and 92 gives 11684 / 184 = 63.
int32_t audio_slider_volume(int32_t position) { return position == 1 ? 1 : position * kAudVolumeMax / kAudSliderMax; }

namespace audio_screen {

// Lives for one visit. The palette, the settings copy and the message text lie in the guest frame
// of scr_audio_settings() and must outlast run(); the shape archive and the slider bitmap are made
// in set_up() and released in leave().
class AudioSettings : OptionsScreenCalls {
 public:
  AudioSettings(GuestCpuState& c, uint32_t caller, uint32_t palette, uint32_t backup, uint32_t message)
      : OptionsScreenCalls(c, kSelf), caller_(caller & 0xFFFF), palette_(palette), backup_(backup), message_(message) {}

  uint32_t run() {
    set_up();
    for (;;) {
      pass();
      if (leave_) break;
      guest_loop_tick();
    }
    leave();
    return static_cast<uint32_t>(static_cast<int32_t>(result_));
  }

 private:
  static bool linked() { return guest_r16(kLinkModeWord) != 0; }
  bool rows_locked() const { return caller_ == kCallerPause || guest_r16(kFeCapNoStereo) != 0; }
  bool mode_locked() const { return rows_locked() || guest_rs16(kSoundFlagWord) == kStartupSoundLocked; }
  // Serves the pointer test in pass(). key() applies the same rules with its own conditions, so a
  // change to the locking has to be made in both places.
  bool locked(uint32_t row) const {
    return (row == kRowMode && mode_locked()) || (row == kRowRaceSound && rows_locked());
  }
  void to_spot(uint32_t row) { regs(kFeMouseSetPosition, spot(kAudSpotX, row), spot(kAudSpotY, row)); }
  void load_screen_palette() { load_palette(palette_, find(archive_, kAudPaletteShape)); }
  void pump() { plain(race_music_ ? kFeMusicPumpRace : kFeMusicPump); }
  static bool language_second() { return guest_r16(kLanguageFlag) != 0; }

  // Entry `value` of a value-shape table of `count` entries; a value outside is drawn as the
  // nearest entry (the settings check keeps the words in range; this keeps every read inside).
  static uint32_t value_name(uint32_t table, uint32_t count, int32_t value) {
    if (value < 0) value = 0;
    if (value >= static_cast<int32_t>(count)) value = static_cast<int32_t>(count) - 1;
    return guest_r32(table + 4 * static_cast<uint32_t>(value));
  }
  static uint32_t music_name() { return value_name(kAudMusicTable, kMusicSettings, setting(kRsMusicOn)); }
  static uint32_t mode_name(uint32_t table) { return value_name(table, kSoundModes, setting(kRsSoundDevice)); }
  static uint32_t speech_name(uint32_t table) { return value_name(table, 2, setting(kRsSpeech114)); }
  static uint32_t race_sound_name(uint32_t table) { return value_name(table, 2, setting(kRsSound116)); }

  void set_up() {
    // Must come before any setting is written, or cancel would bring back a block that is already
    // changed.
    guest_copy_forward(backup_, kRaceSettings, kRaceSettingsBytes);
    // Taken before the mode word is corrected below. A 0 turned into 2 there differs from this
    // copy, so leave() opens the device again unless the mode is changed by hand or the old block
    // is restored.
    mode_copy_ = static_cast<int16_t>(setting(kRsSoundDevice));
    if (setting(kRsMusicOn) > 3 || caller_ == kCallerPause) {
      plain(kFeMusicFadeOut);
      plain(kFeMusicClose);
      plain(kSndPlayRaceMusic);
    }
    if (guest_r16(kSoundCapability) == 0 && setting(kRsSoundDevice) == 0) guest_w16(rs(kRsSoundDevice), 2);
    // While muted, the sliders start from the saved copies and so show the volumes that an unmute
    // brings back.
    const bool muted = guest_r16(kMuteFlag) != 0;
    for (uint32_t i = 0; i < 3; ++i) {
      const AudioSlider& s = kSliders[i];
      const int32_t volume = muted ? guest_rs16(s.muted_copy) : setting(s.offset);
      position_[i] = audio_slider_position(volume);
    }
    slider_bitmap_ = stack(kBmpCreate, {kAudSliderWidth, kAudSliderHeight, 0});
    to_spot(0);
    archive_ = regs(kFeLoadShapeFile, kAudShapeFile);
    fe_load_colour_cube(c_, kAudCubeFile, kSelf);
    plain(kFeMusicPrebuffer);
    load_screen_palette();
    if (pointer_visible()) poll_slot();
    plain(kFeMouseNotePosition);
  }

  void draw_at(uint32_t name, uint32_t x, uint32_t y) { stack(kShapeDraw, {find(archive_, name), x, y}); }
  void draw_keyed(uint32_t name) { stack(kShapeDrawKeyedPlaced, {find(archive_, name)}); }

  // Draws from back to front: a lit frame goes before its value, and the covers of locked rows
  // come last. Clearing changed_ as well means that a selection change found in the same pass is
  // shown here and selection_change() is skipped.
  void full_redraw() {
    begin_screen();
    draw(archive_, kAudBackground);
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t row = kRowRaceVolume + i;
      // The slider is put together in its own bitmap, one bitmap serving all three in turn.
      // begin_screen() has to turn drawing back to the screen before the finished image is placed.
      stack(kGfxBegin, {slider_bitmap_});
      draw_at(selected_ == row ? kAudSliderBackLit[i] : kAudSliderBackPlain[i], 0, 0);
      stack(kGfxSetClip, {6, 200, 0, 100});
      // The bar is one fixed shape moved sideways: position 184 puts its left edge at 184 - 178 =
      // 6, position 0 at -178, and the clip from 6 on hides the rest. That 6 is kBarOrigin less
      // kSliderX.
      draw_at(kAudSliderBar, static_cast<uint32_t>(position_[i] - kBarShapeOffset), kBarY);
      begin_screen();
      stack(kShapeDraw, {guest_r32(slider_bitmap_ + kOptBitmapImage), kSliderX, kSliders[i].y});
    }
    draw(archive_, music_name());
    // Rows 0 to 4 get their lit frame here, rows 5 to 8 further down. The names lie 8 bytes apart,
    // so row 4 is at + 32.
    if (selected_ <= kRowSpeech) draw(archive_, kAudFrameLit + 8 * selected_);
    draw(archive_, speech_name(selected_ == kRowSpeech ? kAudSpeechLit : kAudSpeechPlain));
    if (selected_ == kRowMode) {
      draw(archive_, kAudFrameLit + 8 * kRowMode);
      draw(archive_, mode_name(kAudModeLit));
    } else {
      draw(archive_, mode_name(kAudModePlain));
    }
    if (selected_ == kRowRaceSound) {
      draw(archive_, kAudFrameLit + 8 * kRowRaceSound);
      draw(archive_, race_sound_name(kAudRaceSoundLit));
    } else {
      draw(archive_, race_sound_name(kAudRaceSoundPlain));
    }
    if (selected_ == kRowDone || selected_ == kRowCancel) draw(archive_, kAudFrameLit + 8 * selected_);
    if (rows_locked()) {
      draw(archive_, kAudModeCover);
      draw(archive_, mode_name(kAudModeLocked));
      draw(archive_, kAudRaceSoundCover);
    }
    if (guest_rs16(kSoundFlagWord) == kStartupSoundLocked) {
      draw(archive_, kAudModeCover);
      draw(archive_, mode_name(kAudModeLocked));
    }
    present_screen(false);
    plain(kSysPrePresentNop);
    stack(kGfxPresent, {});
    plain(kFeCursorDraw);
    if (fade_pending_) {
      if (pointer_visible()) regs(kFePointerPoll, 0);
      load_screen_palette();
      plain(kTextInitColours);
      fade_in(palette_);
      fade_pending_ = false;
    }
    // Each full redraw starts the idle time again, so input that changes something puts off the
    // timeout.
    deadline(kIdleTicks);
    changed_ = false;
    redraw_ = false;
  }

  // The partial repaint of one row: the plain look of the row left, the highlighted one of the
  // row chosen.
  void repaint(uint32_t row, bool lit) {
    switch (row) {
      case kRowMusic:
        draw(archive_, lit ? kAudFrameLit : kAudFramePlainTop[0]);
        draw(archive_, music_name());
        break;
      case kRowRaceVolume:
      case kRowMenuVolume:
      case kRowEffects: {
        // kAudFramePlainTop has entries for rows 0 to 2 only, so leaving row 3 must not index it.
        // The held effect is stopped instead, and the full redraw of the next pass paints the row.
        if (!lit && row == kRowEffects) {
          plain(kFeSoundStopHeld);
        } else {
          const uint32_t frame = lit ? kAudFrameLit + 8 * row : kAudFramePlainTop[row];
          draw(archive_, frame);
          draw_keyed(frame);
        }
        if (!lit) {
          released_ = false;
          input_enabled_ = false;
        }
        break;
      }
      case kRowSpeech:
        draw(archive_, lit ? kAudFrameLit + 8 * row : kAudFramePlainLow);
        draw(archive_, speech_name(lit ? kAudSpeechLit : kAudSpeechPlain));
        break;
      case kRowMode:
        draw(archive_, lit ? kAudFrameLit + 8 * row : kAudFramePlainLow + 8);
        draw(archive_, mode_name(lit ? kAudModeLit : kAudModePlain));
        break;
      case kRowRaceSound:
        draw(archive_, lit ? kAudFrameLit + 8 * row : kAudFramePlainLow + 16);
        draw(archive_, race_sound_name(lit ? kAudRaceSoundLit : kAudRaceSoundPlain));
        break;
      default:
        // Rows 7 and 8. The plain frames start at row 4, so row 7 is at 8 * 3 = + 24 and row 8 at
        // + 32.
        draw(archive_, lit ? kAudFrameLit + 8 * row : kAudFramePlainLow + 8 * (row - kRowSpeech));
        break;
    }
  }

  // Waits until the deadline just set passes, feeding the music and the pointer.
  void wait_deadline(bool poll_with_slot) {
    while (!deadline_passed()) {
      pump();
      if (pointer_visible()) {
        if (poll_with_slot)
          poll_slot();
        else
          regs(kFePointerPoll, 0);
      }
      guest_loop_tick();
    }
  }

  // Gives a quick answer to a change and leaves the whole picture to the next pass through
  // redraw_. For a slider row there is just the sound and a short wait, and previous_ keeps its
  // value, so pass() can still see that row 3 was left and stop the held effect.
  void selection_change() {
    begin_screen();
    redraw_ = true;
    if (selected_ >= kRowRaceVolume && selected_ <= kRowEffects) {
      sound(kSoundMove);
      deadline(1);
      wait_deadline(true);
    } else {
      sound(kSoundMove);
      hide_sprite();
      stack(kGfxVblankSync, {});
      // Plain before lit matters when both are the same row, as after a music step: the lit look
      // has to end on top.
      repaint(previous_, false);
      repaint(selected_, true);
      previous_ = selected_;
    }
    deadline(kIdleTicks);
    changed_ = false;
  }

  void apply_volume(uint32_t row) {
    const AudioSlider& s = kSliders[row - kRowRaceVolume];
    if (row == kRowEffects)
      regs(kFeSoundSetVolume, setting_sx(s.offset));
    else
      regs(kFeMusicFadeTo, setting_sx(s.offset));
  }

  // Expects a position within 0 to 184, which both callers ensure. The setting is written first
  // because apply_volume() reads it from there.
  void set_volume_from_position(uint32_t row) {
    const uint32_t i = row - kRowRaceVolume;
    guest_w16(rs(kSliders[i].offset), static_cast<uint16_t>(audio_slider_volume(position_[i])));
    apply_volume(row);
  }

  // Turns the pointer's x into a position: x 398 gives 92 and so volume 63. Unlike the toggles it
  // leaves released_ and input_enabled_ alone, so a further step needs no new press on their
  // account.
  void slider_click(uint32_t row) {
    const uint32_t i = row - kRowRaceVolume;
    const AudioSlider& s = kSliders[i];
    if (regs(kFeMouseInRect, kBarLeft, kBarRight, s.bar_top, s.bar_bottom) == 0) return;
    int32_t position = guest_rs32(kCursorX) - kBarOrigin;
    if (position < 0) position = 0;
    if (position > kAudSliderMax) position = kAudSliderMax;
    position_[i] = position;
    // Neighbouring positions can share a volume, as 93 and 94 both give 64. Then neither the sound
    // nor the picture is touched.
    if (position * kAudVolumeMax / kAudSliderMax == setting(s.offset)) return;
    // A slider move ends the mute. The saved volumes come back first and the new one is written
    // over its own afterwards; the other way round the restore would undo the click.
    if (guest_r16(kMuteFlag) != 0) {
      // One 32-bit copy moves two adjacent words, the music volume and the one after it, whose
      // saved copy kSliders lists at kMutedMusicVolume + 2.
      guest_w32(rs(kRsMusicVolume), guest_r32(kMutedMusicVolume));
      guest_w16(rs(kRsVolume108), guest_r16(kMutedVolume));
      const uint32_t effects = setting_sx(kRsVolume112);
      regs(kSndSetVolume, guest_r32(kEffectHandleLast), effects);
      regs(kSndSetVolume, guest_r32(kEffectHandleHeld), effects);
      const uint32_t speech = stack(kFeEffectsVolume, {});
      regs(kSndSetVolume, kFeSpeechVoice, speech);
      // For row 3 apply_volume() reaches the effects only, so the music is brought back here.
      if (row == kRowEffects) regs(kFeMusicFadeTo, setting_sx(kRsMusicVolume));
      guest_w16(kMuteFlag, 0);
    }
    set_volume_from_position(row);
    changed_ = true;
  }

  void message_for(uint32_t ticks_or_zero, uint32_t text) {
    regs(kMenuPopupDraw, text);
    if (ticks_or_zero != 0) {
      deadline(ticks_or_zero);
      wait_deadline(false);
      deadline(kIdleTicks);
    }
  }

  // While linked, the mode stays and a message stands for 200 ticks. Otherwise the mode steps 0,
  // 1, 2, 0; with a zero capability word mode 0 is passed over, so 2 goes to 1.
  void sound_mode_change() {
    sound(kSoundChoose);
    if (linked()) {
      hide_sprite();
      uint32_t text = kAudLinkMessageFirst;
      if (language_second()) {
        stack(kRtSprintf, {message_, kAudLinkMessagePattern, kAudLinkMessageCharacter});
        text = message_;
      }
      message_for(kMessageTicks, text);
      redraw_ = true;
    } else {
      int32_t mode = setting(kRsSoundDevice);
      if (mode < 0 || mode >= static_cast<int32_t>(kSoundModes)) mode = 0;
      mode = (mode + 1) % static_cast<int32_t>(kSoundModes);
      if (mode == 0 && guest_r16(kSoundCapability) == 0) mode = 1;
      guest_w16(rs(kRsSoundDevice), static_cast<uint16_t>(mode));
      // leave() compares against this. If mode 1 is changed to 2 and then cancelled, the restored
      // 1 differs from the 2 kept here, and the device is opened once more.
      mode_copy_ = static_cast<int16_t>(mode);
      if (guest_r16(kSoundOn) != 0) {
        regs(kMenuPopupDraw, language_second() ? kAudReopenSecond : kAudReopenFirst);
        // Music and effects are given up before the device is opened again and set up anew after
        // it, the music only if its setting is not 0.
        plain(kFeMusicStopNow);
        plain(kFeSoundsFree);
        plain(kFeMusicClose);
        plain(kFeSoundOpen);
        if (setting(kRsMusicOn) != 0) {
          plain(kSndPlayRaceMusic);
          plain(kFeMusicPrebuffer);
        }
        plain(kFeSoundsLoad);
      }
      to_spot(kRowMode);
      redraw_ = true;
    }
    // Asks for a fresh press, so a button still held does not step the mode again in the next
    // pass.
    released_ = false;
    input_enabled_ = false;
  }

  // Flips bit 0, which takes the word between 0 and 1, and draws the new value at once. The offset
  // and the table must belong to the same setting.
  void toggle_row(uint32_t row, uint32_t offset, uint32_t lit_table) {
    sound(kSoundChoose);
    const uint32_t word = rs(offset);
    guest_w8(word, guest_r8(word) ^ 1);
    hide_sprite();
    draw(archive_, value_name(lit_table, 2, setting(offset)));
    redraw_ = true;
    released_ = false;
    input_enabled_ = false;
    to_spot(row);
  }

  // Does not touch the sound device: leave() sees the restored mode word and opens the device
  // again if needed.
  void restore() {
    guest_copy_forward(kRaceSettings, backup_, kRaceSettingsBytes);
    regs(kFeMusicFadeTo, setting_sx(kRsMusicVolume));
    leave_ = true;
  }

  void action() {
    switch (selected_) {
      case kRowMusic: {
        plain(kFeMusicStopNow);
        plain(kFeMusicClose);
        int32_t music = setting(kRsMusicOn);
        // A word outside 0 to 15 counts as 0 and so becomes 1; 15 wraps to 0. The old music is
        // already closed, and pass() starts the new one after the wait.
        if (music < 0 || music >= static_cast<int32_t>(kMusicSettings)) music = 0;
        guest_w16(rs(kRsMusicOn), static_cast<uint16_t>((music + 1) % static_cast<int32_t>(kMusicSettings)));
        music_restart_ = true;
        music_change_time_ = stack(kTickNow, {});
        changed_ = true;
        break;
      }
      case kRowRaceVolume:
      case kRowMenuVolume:
      case kRowEffects:
        slider_click(selected_);
        break;
      case kRowSpeech:
        toggle_row(kRowSpeech, kRsSpeech114, kAudSpeechLit);
        break;
      case kRowMode:
        sound_mode_change();
        break;
      case kRowRaceSound:
        toggle_row(kRowRaceSound, kRsSound116, kAudRaceSoundLit);
        break;
      case kRowDone:
        sound(kSoundChoose);
        leave_ = true;
        break;
      default:
        sound(kSoundChoose);
        restore();
        break;
    }
  }

  // Steps a slider by one position, not by one volume, so some steps leave the volume as it was.
  // Between done and cancel either arrow goes to the other button; on the remaining rows nothing
  // happens.
  void arrow_step(bool right) {
    if (selected_ >= kRowRaceVolume && selected_ <= kRowEffects) {
      plain(kFePointerHide);
      int32_t& p = position_[selected_ - kRowRaceVolume];
      if (right && p < kAudSliderMax) ++p;
      if (!right && p > 0) --p;
      set_volume_from_position(selected_);
      changed_ = true;
      to_spot(selected_);
    } else if (selected_ == kRowDone || selected_ == kRowCancel) {
      plain(kFePointerHide);
      previous_ = selected_;
      selected_ = selected_ == kRowDone ? kRowCancel : kRowDone;
      changed_ = true;
      to_spot(selected_);
    }
  }

  void key(uint32_t k) {
    switch (k) {
      case kMenuKeyLeft:
      case kMenuKeyRight:
        arrow_step(k == kMenuKeyRight);
        input_enabled_ = false;
        break;
      case kMenuKeyDown: {
        plain(kFePointerHide);
        previous_ = selected_;
        // The cycle covers rows 0 to 7; cancel lies beside done and goes to 0 as done does. From
        // speech the next row is 7 with both sound rows locked, and 6 with the mode alone locked.
        uint32_t row = selected_ == kRowCancel ? 0 : (selected_ + 1) % 8;
        if (row == kRowMode && rows_locked()) row = kRowDone;
        if (row == kRowMode && guest_rs16(kSoundFlagWord) == kStartupSoundLocked) row = kRowRaceSound;
        selected_ = row;
        to_spot(selected_);
        changed_ = true;
        input_enabled_ = false;
        break;
      }
      case kMenuKeyUp: {
        plain(kFePointerHide);
        previous_ = selected_;
        // Cancel counts as done, so both lead up to row 6, or to row 4 when the sound rows are
        // locked.
        const uint32_t from = selected_ == kRowCancel ? kRowDone : selected_;
        uint32_t row = from == 0 ? kRowDone : from - 1;
        if (row == kRowRaceSound && rows_locked()) row = kRowSpeech;
        if (row == kRowMode && guest_rs16(kSoundFlagWord) == kStartupSoundLocked) row = kRowSpeech;
        selected_ = row;
        to_spot(selected_);
        changed_ = true;
        input_enabled_ = false;
        break;
      }
      case kMenuKeyEsc:
        // No further pass runs after this one to stop the held effect.
        if (selected_ == kRowEffects) plain(kFeSoundStopHeld);
        sound(kSoundChoose);
        restore();
        break;
      default:
        break;
    }
  }

  void pass() {
    // The unsigned difference read as signed stays right when the tick counter wraps.
    if (music_restart_ && static_cast<int32_t>(stack(kTickNow, {}) - music_change_time_) >= kRestartTicks) {
      music_restart_ = false;
      if (setting(kRsMusicOn) != 0) {
        plain(kSndPlayRaceMusic);
        plain(kFeMusicPrebuffer);
      }
    }
    if (selected_ == kRowEffects) {
      if (stack(kFeSoundHeldPlaying, {}) != 0) sound(kFeHeldEffect);
    } else if (previous_ == kRowEffects) {
      plain(kFeSoundStopHeld);
    }
    // The first area hit decides. Locked rows are skipped, so the pointer over one of them leaves
    // the selection unchanged.
    for (uint32_t row = 0; row < kAudRowCount; ++row) {
      if (locked(row)) continue;
      const AudioRect& r = kHotSpots[row];
      if (regs(kFeMouseInRect, r.left, r.right, r.top, r.bottom) == 0) continue;
      // The slider rows also choose the music pump, the key reader and the volume to be heard:
      // rows 1 and 3 the race side, row 2 the menu side. Other rows keep the last choice.
      if (row == kRowRaceVolume || row == kRowEffects) {
        race_music_ = true;
        regs(kFeMusicSetVolume, setting_sx(kRsVolume108));
      } else if (row == kRowMenuVolume) {
        race_music_ = false;
        regs(kFeMusicSetVolume, setting_sx(kRsMusicVolume));
      }
      if (row != selected_) {
        previous_ = selected_;
        selected_ = row;
        changed_ = true;
      }
      break;
    }
    if (redraw_) full_redraw();
    if (changed_) selection_change();
    // Input that was switched off comes back after more than 25 ticks, or sooner in a pass that
    // reads no key.
    if (!input_enabled_) {
      repeat_ += lap();
      if (static_cast<int16_t>(repeat_) > kRepeatAbove) input_enabled_ = true;
    }
    poll_buttons(released_);
    plain(kFePointerWake);
    const uint32_t k = stack(race_music_ ? kMenuReadKeyAudio : kMenuReadKey, {}) & 0xFFFF;
    if (k == kMenuKeyEnter || k == kMenuKeySpace || (buttons() == kButtonLeft && released_)) {
      plain(kFeClickFeedback);
      if (input_enabled_) {
        begin_screen();
        action();
      }
      repeat_ = 0;
      lap();
    } else if (k == 0) {
      input_enabled_ = true;
    } else if (input_enabled_) {
      key(k);
      repeat_ = 0;
      lap();
    }
    pump();
    if (fade_pending_) return;
    if (guest_r16(kEventRunning) == 0) plain(kLinkSyncRaceSettings);
    // The idle time, the right button and the link barrier leave as done does: nothing is
    // restored.
    if (deadline_passed() || (buttons() == kButtonRight && released_) || guest_r16(kLinkHostBarrier) == 1) {
      if (selected_ == kRowEffects) plain(kFeSoundStopHeld);
      sound(kSoundChoose);
      leave_ = true;
    }
  }

  void pause_music() {
    guest_w16(kMusicSmallBuffers, 1);
    regs(kFeMusicStart, kAudPauseMusic);
  }

  void leave() {
    fade_out();
    plain(kPalFreeInverseCube);
    stack(kBmpDestroy, {slider_bitmap_});
    stack(kMemFree, {archive_});
    // An equal word means that no mode change is outstanding, and only the pause menu needs its
    // own music back. Otherwise everything is closed, opened in the mode now set, and the caller's
    // kind of music started.
    if (static_cast<int16_t>(setting(kRsSoundDevice)) == mode_copy_) {
      if (caller_ == kCallerPause) {
        plain(kFeMusicFadeOut);
        plain(kFeMusicClose);
        pause_music();
      }
    } else {
      plain(kFeMusicFadeOut);
      plain(kFeSoundsFree);
      plain(kFeMusicClose);
      plain(kFeSoundOpen);
      plain(kFeSoundsLoad);
      if (caller_ != kCallerPause)
        plain(kSndPlayMenuMusic);
      else
        pause_music();
    }
    // Rows 1 and 3 set the music to the race volume, so it returns to the music volume here.
    regs(kFeMusicFadeTo, setting_sx(kRsMusicVolume));
    plain(kFeMusicPrebuffer);
    deadline(kIdleTicks);
    plain(kFeMouseNotePosition);
  }

  uint32_t caller_, palette_, backup_, message_;
  uint32_t archive_ = 0, slider_bitmap_ = 0;
  int16_t mode_copy_ = 0;
  // Kept beside the volume words, not worked out from them: position 94 gives volume 64, which
  // would come back as 92, and arrow steps would lose ground.
  int32_t position_[3] = {};
  uint32_t selected_ = 0, previous_ = 0;
  bool race_music_ = true, music_restart_ = false;
  uint32_t music_change_time_ = 0;
  bool redraw_ = true, fade_pending_ = true, changed_ = false, input_enabled_ = true, released_ = true;
  bool leave_ = false;
  uint32_t repeat_ = 0;
  // Stays 0, which is what the caller gets in eax.
  int16_t result_ = 0;
};
}  // namespace audio_screen

void scr_audio_settings(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // One block for three buffers in a row: palette, settings copy, message text. The offsets below
  // must add up to this size.
  GuestFrame frame(c, kFePaletteBufferBytes + kRaceSettingsBytes + kAudMessageBytes);
  audio_screen::AudioSettings screen(c, c.eax, frame.at(0), frame.at(kFePaletteBufferBytes),
                       frame.at(kFePaletteBufferBytes + kRaceSettingsBytes));
  const uint32_t result = screen.run();
  ret_eax(c, result);
}
