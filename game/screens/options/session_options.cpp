// The session options menu of a running race event: audio settings, race options, key
// assignment, load and save, done and cancel. Cancel and Esc put the race settings back as they
// were on entry; every way out saves the settings file.
#include "game/screens/options/options.h"
#include "game/screens/options/options_screen.h"

namespace session_screen {
constexpr uint32_t kSelf = kScrSessionOptions;
constexpr uint32_t kSoundMove = 71, kSoundChoose = 72;
// A full redraw sets this deadline again, so the menu closes by itself after 12000 ticks without a
// selection change or a return from another screen.
constexpr uint32_t kIdleTicks = 12000;
// Ticks before a key that stays down is taken again; a pass without a key or a fresh click ends
// the wait at once.
constexpr int16_t kRepeatTicks = 26;
constexpr uint32_t kButtonLeft = 1, kButtonRight = 2;

enum SessionItem : uint32_t { kItemAudio = 0, kItemRaceOptions = 1, kItemKeys = 2, kItemLoadSave = 3, kItemDone = 4, kItemCancel = 5 };

struct SessionRect {
  uint32_t left, right, top, bottom;
};
// Indexed by SessionItem. A pointer in a gap, such as y = 156, hits no entry and the selection
// stays as it was.
constexpr SessionRect kHotSpots[kSesItemCount] = {
    {0, 640, 0, 155}, {0, 640, 157, 233}, {0, 640, 235, 310}, {0, 640, 312, 420}, {0, 321, 422, 480}, {323, 640, 422, 479},
};

class SessionOptions : OptionsScreenCalls {
 public:
  SessionOptions(GuestCpuState& c, uint32_t mode, uint32_t palette, uint32_t backup)
      : OptionsScreenCalls(c, kSelf), mode_(mode & 0xFFFF), palette_(palette), backup_(backup) {}

  uint32_t run() {
    // The backup is taken before a sub-screen can touch the settings, since restore() copies it
    // back whole.
    guest_copy_forward(backup_, kRaceSettings, kRaceSettingsBytes);
    to_spot(0);
    load_pictures();
    if (pointer_visible()) poll_slot();
    plain(kFeMouseNotePosition);
    for (;;) {
      pass();
      if (leave_) break;
      guest_loop_tick();
    }
    fade_out();
    plain(kFeMusicPrebuffer);
    stack(kMemFree, {archive_});
    plain(kPalFreeInverseCube);
    deadline(kIdleTicks);
    plain(kCfgSaveConfig);
    plain(kFeMouseNotePosition);
    return 1;
  }

 private:
  static bool linked() { return guest_r16(kLinkModeWord) != 0; }
  void to_spot(uint32_t item) { regs(kFeMouseSetPosition, spot(kSesSpotX, item), spot(kSesSpotY, item)); }
  void load_cube() { fe_load_colour_cube(c_, kSesCubeFile, kSelf); }
  void load_menu_palette() { load_palette(palette_, find(archive_, kSesPaletteShape)); }
  // The archive comes first: the palette is a shape inside it.
  void load_pictures() {
    archive_ = regs(kFeLoadShapeFile, kSesShapeFile);
    load_cube();
    load_menu_palette();
  }

  void full_redraw() {
    begin_screen();
    draw(archive_, kSesBackground);
    if (guest_r16(kLanguageFlag) == 0 && linked()) draw(archive_, kSesLinkCover);
    // Shape names stand 8 bytes apart, so item 3 uses kSesItemLit + 24.
    draw(archive_, kSesItemLit + 8 * selected_);
    present_screen(false);
    stack(kGfxPresent, {});
    plain(kFeCursorDraw);
    // The picture has already been presented at this point, so the fade brings up a finished
    // screen.
    if (fade_pending_) {
      plain(kFeMouseNotePosition);
      if (pointer_visible()) regs(kFePointerPoll, 0);
      fade_in(palette_);
      fade_pending_ = false;
    }
    deadline(kIdleTicks);
    changed_ = false;
    redraw_ = false;
  }

  void item_change() {
    begin_screen();
    sound(kSoundMove);
    hide_sprite();
    stack(kGfxVblankSync, {});
    // The item images go to the menu bitmap and nothing here presents it; this flag makes the next
    // pass do a full redraw, which does.
    redraw_ = true;
    const uint32_t previous = previous_ & 0xFFFF;
    if (previous < kSesItemCount) draw(archive_, kSesItemPlain + 8 * previous);
    if (selected_ < kSesItemCount) draw(archive_, kSesItemLit + 8 * selected_);
    changed_ = false;
  }

  void restore() {
    guest_copy_forward(kRaceSettings, backup_, kRaceSettingsBytes);
    leave_ = true;
    // Read after the copy, so the music fades to the volume set on entry, undoing a change made in
    // a sub-screen.
    regs(kFeMusicFadeTo, setting_sx(kRsMusicVolume));
  }

  // Used after the three screens that are opened with archive_ still loaded: the colour cube was
  // freed and comes back here, the palette is reloaded on request. Both flags go up together so
  // that the next pass redraws and fades in.
  void back_from_screen(bool palette) {
    if (!pointer_visible()) to_spot(selected_);
    load_cube();
    if (palette) load_menu_palette();
    redraw_ = true;
    fade_pending_ = true;
  }

  void action() {
    switch (selected_) {
      case kItemAudio:
      case kItemRaceOptions:
      case kItemKeys: {
        fade_out();
        plain(kPalFreeInverseCube);
        if (selected_ == kItemAudio) call_eax(c_, kScrAudioSettings, kSelf, 1);
        else if (selected_ == kItemRaceOptions) call_eax(c_, kScrRaceOptions, kSelf, 0);
        else call_eax(c_, kScrKeyAssignment, kSelf, 1);
        back_from_screen(selected_ == kItemKeys);
        break;
      }
      case kItemLoadSave:
        if (linked()) break;
        fade_out();
        // Unlike the other screens, this one is opened with the archive freed too, so
        // load_pictures() has to load it again afterwards.
        stack(kMemFree, {archive_});
        plain(kPalFreeInverseCube);
        if (mode_ != 0)
          call_eax(c_, kScrLoadSaveSeries, kSelf, 1);
        else
          call_eax(c_, kScrLoadSave, kSelf, 1);
        if (!pointer_visible()) to_spot(selected_);
        load_pictures();
        plain(kFeMusicPrebuffer);
        redraw_ = true;
        fade_pending_ = true;
        break;
      case kItemDone:
        leave_ = true;
        break;
      default:
        restore();
        break;
    }
  }

  // previous_ must hold the old item before the call. The mouse moves along because pass() tests
  // the hot spots first and could otherwise select the old item again.
  void move(uint32_t item) {
    selected_ = item;
    to_spot(selected_);
    changed_ = true;
  }

  void key(uint32_t k) {
    switch (k) {
      case kMenuKeyEsc:
        sound(kSoundChoose);
        restore();
        break;
      case kMenuKeyUp: {
        plain(kFePointerHide);
        previous_ = selected_;
        int32_t item = static_cast<int32_t>(selected_) - 1;
        if (linked() && item == kItemLoadSave) item = kItemKeys;
        // Up from item 0 gives -1 and wraps to Done; the vertical keys do not land on Cancel, Left
        // and Right do.
        if (item < 0) item = kItemDone;
        move(static_cast<uint32_t>(item));
        break;
      }
      case kMenuKeyDown: {
        plain(kFePointerHide);
        previous_ = selected_;
        // Modulo 5 keeps Down among items 0 to 4: from Done it gives (4 + 1) % 5 = 0.
        uint32_t item = (selected_ + 1) % 5;
        if (linked() && item == kItemLoadSave) item = kItemDone;
        move(item);
        break;
      }
      case kMenuKeyLeft:
      case kMenuKeyRight:
        if (selected_ == kItemDone || selected_ == kItemCancel) {
          plain(kFePointerHide);
          previous_ = selected_;
          move(selected_ == kItemDone ? kItemCancel : kItemDone);
        }
        break;
      default:
        break;
    }
  }

  void pass() {
    for (uint32_t i = 0; i < kSesItemCount; ++i) {
      if (i == kItemLoadSave && linked()) continue;
      const SessionRect& r = kHotSpots[i];
      if (regs(kFeMouseInRect, r.left, r.right, r.top, r.bottom) == 0) continue;
      if (i != selected_) {
        previous_ = selected_;
        selected_ = i;
        changed_ = true;
      }
      break;
    }
    if (redraw_) full_redraw();
    if (changed_) item_change();
    if (!input_enabled_) {
      repeat_ += lap();
      if (static_cast<int16_t>(repeat_) >= kRepeatTicks) input_enabled_ = true;
    }
    poll_buttons(released_);
    plain(kFePointerWake);
    const uint32_t k = call_eax(c_, kMenuReadKey, kSelf, 0) & 0xFFFF;
    if (k == kMenuKeyEnter || k == kMenuKeySpace || (buttons() == kButtonLeft && released_)) {
      plain(kFeClickFeedback);
      if (input_enabled_) {
        sound(kSoundChoose);
        action();
      }
      lap();
      released_ = false;
      input_enabled_ = false;
      // A blocked Enter or click also sets the count back to 0, so holding Enter does not choose
      // again, while a held arrow key leaves the count running and moves on after 26 ticks.
      repeat_ = 0;
    } else if (k != 0) {
      if (input_enabled_) {
        key(k);
        input_enabled_ = false;
        repeat_ = 0;
        lap();
      }
    } else {
      input_enabled_ = true;
    }
    plain(kFeMusicPump);
    // After a sub-screen the old deadline may have run out, so the checks below wait until
    // full_redraw() has set a new one.
    if (fade_pending_) return;
    // Time-out, right click and the host's barrier leave without restore(), so changed settings
    // are kept as with Done.
    if (deadline_passed() || (buttons() == kButtonRight && released_) || guest_r16(kLinkHostBarrier) == 1) {
      sound(kSoundChoose);
      stack(kTickService, {0});
      leave_ = true;
    }
  }

  uint32_t mode_, palette_, backup_;
  uint32_t archive_ = 0;
  uint32_t selected_ = 0, previous_ = 0;
  bool redraw_ = true, fade_pending_ = true, input_enabled_ = true, released_ = true, changed_ = false;
  bool leave_ = false;
  uint32_t repeat_ = 0;
};
}  // namespace session_screen

void scr_session_options(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // The palette buffer lies at the start of the frame and the settings backup right behind it.
  GuestFrame frame(c, kFePaletteBufferBytes + kRaceSettingsBytes + 4);
  session_screen::SessionOptions menu(c, c.eax, frame.at(0), frame.at(kFePaletteBufferBytes));
  const uint32_t result = menu.run();
  ret_eax(c, result);
}
