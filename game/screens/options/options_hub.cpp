// The options hub: three settings changed in place (the two-way choice and the two car options),
// five items that open another screen and come back (audio, race options, key assignment, load
// and save, credits), and the done and cancel buttons. After a visit to the load and save screen,
// leaving keeps the loaded event's race type consistent (opponent, car, laps).
#include "game/screens/options/options.h"
#include "game/screens/options/options_screen.h"

namespace hub_screen {
// Drives a ten-item menu in passes of hit test, repaint, input and exit tests. Items 0 to 2 change
// setting words on the spot; items 3 to 7 fade the menu out, run another screen to its end within
// the same pass and then ask for a full redraw with a new fade in. Just the four words that the
// menu changes itself are saved at entry, and cancel puts those back. The other ways out first
// apply race_type_rules() if the load and save screen was visited.
constexpr uint32_t kSelf = kScrOptions;
constexpr uint32_t kSoundMove = 71, kSoundChoose = 72;
constexpr uint32_t kIdleTicks = 12000;
constexpr int16_t kRepeatTicks = 26;
constexpr uint32_t kButtonLeft = 1, kButtonRight = 2;

// The numbers index the hot spots, the pointer spots and the shape names. Items 0 to 2 also index
// kValues, so these three must stay first.
enum HubItem : uint32_t {
  kItemTwoWay = 0, kItemCarOption1 = 1, kItemCarOption2 = 2, kItemAudio = 3, kItemRaceOptions = 4,
  kItemKeys = 5, kItemLoadSave = 6, kItemCredits = 7, kItemDone = 8, kItemCancel = 9,
};

struct HubRect {
  uint32_t left, right, top, bottom;
};
constexpr HubRect kHotSpots[kOptItemCount] = {
    {0, 640, 0, 133},   {0, 640, 134, 167}, {0, 640, 168, 203}, {0, 640, 204, 236}, {0, 640, 237, 270},
    {0, 640, 271, 306}, {0, 640, 307, 341}, {0, 640, 342, 388}, {0, 321, 389, 480}, {323, 640, 389, 479},
};

// The in-place settings: the word, its value-shape tables (highlighted, plain) and their length.
struct HubValue {
  // lit and plain are guest addresses of tables of 32-bit name pointers, indexed by the setting's
  // value and count entries long.
  uint32_t offset, lit, plain, count;
};
constexpr HubValue kValues[3] = {
    {kRsSetting142, kOptValueLit0, kOptValuePlain0, 2},
    {kRsSetting144, kOptValueLit1, kOptValuePlain1, 3},
    {kRsSetting134, kOptValueLit2, kOptValuePlain2, 3},
};
// A car option that the chosen car does not offer.
constexpr int16_t kOptionNotOffered = 2;

class OptionsHub : OptionsScreenCalls {
 public:
  OptionsHub(GuestCpuState& c, uint32_t palette) : OptionsScreenCalls(c, kSelf), palette_(palette) {}

  // The steps after the loop run for every exit, cancel included. The archive is freed after the
  // fade out, when nothing more is drawn from it.
  uint32_t run() {
    set_up();
    for (;;) {
      pass();
      if (leave_) break;
      guest_loop_tick();
    }
    fade_out();
    plain(kPalFreeInverseCube);
    stack(kMemFree, {archive_});
    plain(kFeMusicPrebuffer);
    deadline(kIdleTicks);
    guest_w16(kLinkSettingsRefresh, 1);
    return static_cast<uint32_t>(static_cast<int32_t>(result_));
  }

 private:
  static bool linked() { return guest_r16(kLinkModeWord) != 0; }
  void to_spot(uint32_t item) { regs(kFeMouseSetPosition, spot(kOptSpotX, item), spot(kOptSpotY, item)); }
  void load_cube() { fe_load_colour_cube(c_, kOptCubeFile, kSelf); }
  void load_hub_palette() { load_palette(palette_, find(archive_, kOptPaletteShape)); }

  // The value shape of item 0..2 for its setting's current value. A value outside the table (a
  // word no screen writes) is drawn as the table's last entry.
  uint32_t value_name(uint32_t item, bool lit) const {
    const HubValue& v = kValues[item];
    int32_t value = setting(v.offset);
    if (value < 0) value = 0;
    if (value >= static_cast<int32_t>(v.count)) value = static_cast<int32_t>(v.count) - 1;
    return guest_r32((lit ? v.lit : v.plain) + 4 * static_cast<uint32_t>(value));
  }

  void set_up() {
    // Includes kRsSetting132, which has no item of its own but is written by toggle() along with
    // item 0.
    for (uint32_t i = 0; i < 4; ++i) saved_[i] = guest_r16(rs(kSavedOffsets[i]));
    to_spot(0);
    archive_ = regs(kFeLoadShapeFile, kOptShapeFile);
    load_cube();
    plain(kFeMusicPrebuffer);
    load_hub_palette();
    plain(kTextInitColours);
    if (pointer_visible()) poll_slot();
    plain(kFeMouseNotePosition);
  }

  // Records the change without painting it. A change by pointer is painted in the same pass, one
  // by key in the next, since keys are read after the repaint.
  void select(uint32_t item) {
    previous_ = selected_;
    selected_ = item;
    changed_ = true;
  }

  void full_redraw() {
    begin_screen();
    draw(archive_, kOptBackground);
    for (uint32_t i = 0; i < 3; ++i) {
      if (selected_ == i) {
        draw(archive_, kOptItemLit + 8 * i);
        draw(archive_, value_name(i, true));
      } else {
        draw(archive_, value_name(i, false));
      }
    }
    // Items 3 and up have no value shape, so just the selected one is drawn; the others show as
    // the background has them.
    if (selected_ >= 3) draw(archive_, kOptItemLit + 8 * selected_);
    if (linked()) draw(archive_, kOptLinkOverlay);
    present_screen(true);
    plain(kSysPrePresentNop);
    stack(kGfxPresent, {});
    plain(kFeCursorDraw);
    // Set at entry and after each opened screen. The picture is presented first, and the fade then
    // reveals it.
    if (fade_pending_) {
      plain(kFeMouseNotePosition);
      if (pointer_visible()) regs(kFePointerPoll, 0);
      load_hub_palette();
      fade_in(palette_);
      plain(kTextInitColours);
      fade_pending_ = false;
    }
    deadline(kIdleTicks);
    changed_ = false;
    redraw_ = false;
  }

  // Paints the item left and the item chosen at once, and leaves the rest to the full redraw of
  // the next pass. Plain goes first: if item 0 is toggled right after entry, both indexes are 0
  // and the lit look has to remain.
  void item_change() {
    redraw_ = true;
    begin_screen();
    sound(kSoundMove);
    hide_sprite();
    stack(kGfxVblankSync, {});
    draw(archive_, kOptItemPlain + 8 * previous_);
    if (previous_ < 3) draw(archive_, value_name(previous_, false));
    draw(archive_, kOptItemLit + 8 * selected_);
    if (selected_ < 3) draw(archive_, value_name(selected_, true));
    changed_ = false;
  }

  // Items 0..2: the setting toggled and its highlighted value drawn at once.
  void toggle(uint32_t item) {
    const uint32_t word = rs(kValues[item].offset);
    // Flipping bit 0 would turn 2 into 3, past the three entries of the value table, so such an
    // option stays as it is.
    if (item != kItemTwoWay && guest_rs16(word) == kOptionNotOffered) return;
    guest_w8(word, guest_r8(word) ^ 1);
    // Kept as the opposite of item 0's word: when that goes from 0 to 1 this becomes 0, and the
    // other way round.
    if (item == kItemTwoWay) guest_w16(rs(kRsSetting132), guest_r16(word) == 0 ? 1 : 0);
    hide_sprite();
    draw(archive_, value_name(item, true));
    if (!pointer_visible()) to_spot(item);
    changed_ = true;
  }

  // For screens called with archive_ still loaded. The pointer goes back to the item, or the next
  // hit test could select another one; full_redraw() loads the palette because fade_pending_ is
  // set.
  void after_screen() {
    to_spot(selected_);
    load_cube();
    redraw_ = true;
    fade_pending_ = true;
  }

  void open_screen(uint32_t entry) {
    fade_out();
    plain(kPalFreeInverseCube);
    call_eax(c_, entry, kSelf, 0);
    after_screen();
  }

  // Frees the shape archive for the length of the visit, unlike open_screen(). It must be loaded
  // again before load_hub_palette(), which looks its shape up in it.
  void open_load_save() {
    fade_out();
    plain(kPalFreeInverseCube);
    stack(kMemFree, {archive_});
    call_eax(c_, kScrLoadSave, kSelf, 0);
    to_spot(selected_);
    archive_ = regs(kFeLoadShapeFile, kOptShapeFile);
    // Set on every return, whether or not an event was loaded there.
    loaded_event_ = true;
    load_hub_palette();
    load_cube();
    plain(kFeMusicPrebuffer);
    redraw_ = true;
    fade_pending_ = true;
  }

  // The menu music is closed before the credits music starts, and started again once the credits
  // are over.
  void open_credits() {
    fade_out();
    plain(kPalFreeInverseCube);
    plain(kFeMusicFadeOut);
    plain(kFeMusicClose);
    c_.eax = kOptCreditsMusic;
    call(c_, kFeMusicStart, kSiteCreditsMusic);
    call_eax(c_, kScrCredits, kSelf, 0);
    plain(kFeMusicFadeOut);
    plain(kFeMusicClose);
    plain(kSndPlayMenuMusic);
    after_screen();
  }

  void cancel() {
    for (uint32_t i = 0; i < 4; ++i) guest_w16(rs(kSavedOffsets[i]), saved_[i]);
    leave_ = true;
    regs(kFeMusicFadeTo, setting_sx(kRsMusicVolume));
  }

  // A loaded event's race type decides the opponent, and in race type 3 the car and the laps.
  void race_type_rules() {
    switch (setting(kRsRaceType)) {
      case 0:
        guest_w16(rs(kRsOpponentCar), 9);
        break;
      case 2:
        if (linked())
          guest_w16(rs(kRsSetting164), 8);
        else
          guest_w16(rs(kRsOpponentCar), 8);
        break;
      case 3: {
        const int32_t track = setting(kRsTrack);
        // The car is written before kFeApplyCarOptions runs, so that the call finds the new car in
        // the settings.
        guest_w16(rs(kRsCarChoice), guest_r16(kTrackDefaultCars + 2 * static_cast<uint32_t>(track)));
        plain(kFeApplyCarOptions);
        guest_w16(rs(kRsOpponentCar), 10);
        guest_w16(rs(kRsSegmentChoice), 1);
        // Tracks 4 to 7 get 6 laps, the others 8.
        guest_w16(rs(kRsLaps), track >= 4 && track <= 7 ? 6 : 8);
        break;
      }
      default:
        // Opponent values above 7 are the ones the cases above write for their own race types.
        // Left over under another type, such a value gives way to the chosen car: 9 with car 3
        // becomes 3.
        if (setting(kRsOpponentCar) > 7) guest_w16(rs(kRsOpponentCar), guest_r16(rs(kRsCarChoice)));
        break;
    }
  }

  void action() {
    switch (selected_) {
      case kItemTwoWay:
      case kItemCarOption1:
      case kItemCarOption2:
        toggle(selected_);
        break;
      case kItemAudio:
        open_screen(kScrAudioSettings);
        break;
      case kItemRaceOptions:
        open_screen(kScrRaceOptions);
        break;
      case kItemKeys:
        open_screen(kScrKeyAssignment);
        break;
      case kItemLoadSave:
        open_load_save();
        break;
      case kItemCredits:
        open_credits();
        break;
      case kItemDone:
        if (loaded_event_) race_type_rules();
        leave_ = true;
        break;
      default:
        cancel();
        break;
    }
  }

  void key(uint32_t k) {
    switch (k) {
      case kMenuKeyEsc:
        sound(kSoundChoose);
        cancel();
        break;
      case kMenuKeyUp: {
        plain(kFePointerHide);
        // Done and cancel both lead up to credits, and item 0 wraps to done. While linked, load
        // and save is passed over, so 7 leads to 5.
        int32_t item = selected_ == kItemCancel ? int32_t{kItemCredits} : static_cast<int32_t>(selected_) - 1;
        if (item < 0) item = kItemDone;
        if (item == kItemLoadSave && linked()) item = kItemKeys;
        select(static_cast<uint32_t>(item));
        to_spot(selected_);
        break;
      }
      case kMenuKeyDown: {
        plain(kFePointerHide);
        // Done and cancel both wrap to item 0; while linked, 5 leads to 7.
        uint32_t item = selected_ >= kItemDone ? 0 : (selected_ + 1) % kOptItemCount;
        if (item == kItemLoadSave && linked()) item = kItemCredits;
        select(item);
        to_spot(selected_);
        break;
      }
      case kMenuKeyLeft:
      case kMenuKeyRight:
        if (selected_ == kItemDone || selected_ == kItemCancel) {
          plain(kFePointerHide);
          select(selected_ == kItemDone ? kItemCancel : kItemDone);
          to_spot(selected_);
        }
        break;
      default:
        break;
    }
  }

  void pass() {
    // The first area hit decides. While linked, the load and save area leaves the selection as it
    // was.
    for (uint32_t i = 0; i < kOptItemCount; ++i) {
      const HubRect& r = kHotSpots[i];
      if (regs(kFeMouseInRect, r.left, r.right, r.top, r.bottom) == 0) continue;
      if (i != selected_ && !(i == kItemLoadSave && linked())) select(i);
      break;
    }
    if (redraw_) full_redraw();
    if (changed_) item_change();
    // Input returns after 26 ticks, or sooner in a pass that reads no key.
    if (!input_enabled_) {
      repeat_ += lap();
      if (static_cast<int16_t>(repeat_) >= kRepeatTicks) input_enabled_ = true;
    }
    poll_buttons(released_);
    plain(kFePointerWake);
    const uint32_t k = call_eax(c_, kMenuReadKey, kSiteOptionsMenuKey, 0) & 0xFFFF;
    if (k == kMenuKeyEnter || k == kMenuKeySpace || (buttons() == kButtonLeft && released_)) {
      plain(kFeClickFeedback);
      if (input_enabled_) {
        begin_screen();
        sound(kSoundChoose);
        action();
      }
      // Also reached when an opened screen has just returned, so a button still down from there
      // does not start another item.
      released_ = false;
      input_enabled_ = false;
      repeat_ = 0;
      lap();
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
    // Still pending here only when another screen has just been opened. The exit tests then wait
    // for the full redraw, which sets a fresh idle deadline.
    if (fade_pending_) return;
    if (guest_r16(kEventRunning) == 0) plain(kLinkSyncRaceSettings);
    if (deadline_passed() || (buttons() == kButtonRight && released_) || guest_r16(kLinkHostBarrier) == 1) {
      if (loaded_event_) race_type_rules();
      sound(kSoundChoose);
      leave_ = true;
    }
  }

  // saved_ runs parallel to this list. A further in-place setting needs an entry here, a larger
  // saved_ and both loops extended.
  static constexpr uint32_t kSavedOffsets[4] = {kRsSetting142, kRsSetting132, kRsSetting144, kRsSetting134};

  uint32_t palette_;
  uint32_t archive_ = 0;
  uint16_t saved_[4] = {};
  uint32_t selected_ = 0, previous_ = 0;
  bool redraw_ = true, fade_pending_ = true, input_enabled_ = true, released_ = true, changed_ = false;
  bool leave_ = false, loaded_event_ = false;
  uint32_t repeat_ = 0;
  int16_t result_ = 0;
};
}  // namespace hub_screen

void scr_options(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kFePaletteBufferBytes);
  hub_screen::OptionsHub hub(c, frame.at(0));
  const uint32_t result = hub.run();
  ret_eax(c, result);
}
