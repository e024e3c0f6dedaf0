// The car information pages: one design in two layouts. scr_car_info_1 shows a page without panels
// and a page with an upper and a lower panel of five pictures each; scr_car_info_2 shows two pages
// of one panel of three pictures (the technical data page two in the second language, each with a second
// picture). Each page loads its file for the current car, fades in with the car's commentary
// queued and started once the page is in, leafs through the panels' pictures by their arrows (mouse
// or arrow keys), steps the car within its group and leaves faded to black.
#include "game/screens/car_showcase/car_showcase_neighbours.h"

namespace {

using car_screens::Spot;

// One picture panel: its hot spot, the arrows' highlight and press spots, its frames and lit arrows.
struct CarPanel {
  // Spots give the x range and then the y range. `right` lights the arrow and `right_press`
  // accepts the click; the left arrow uses one spot for both.
  Spot spot, left, right, right_press;
  uint32_t frame_lit, frame_plain, arrow_left, arrow_right;
};
constexpr CarPanel kUpperPanel = {{372, 596, 111, 231}, {372, 397, 158, 185}, {570, 595, 158, 186},
                                  {570, 595, 158, 185}, kCarUpperFrameLit, kCarUpperFramePlain,
                                  kCarUpperArrowLeft, kCarUpperArrowRight};
constexpr CarPanel kLowerPanel = {{193, 607, 239, 422}, {195, 220, 320, 341}, {580, 605, 320, 341},
                                  {580, 605, 320, 341}, kCarLowerFrameLit, kCarLowerFramePlain,
                                  kCarLowerArrowLeft, kCarLowerArrowRight};
constexpr CarPanel kSpecsPanel = {{34, 596, 104, 333}, {35, 62, 200, 235}, {565, 595, 200, 235},
                                  {565, 595, 200, 235}, kCarPanelFrameLit, kCarPanelFramePlain,
                                  kCarPanelArrowLeft, kCarPanelArrowRight};
constexpr CarPanel kDetailsPanel = {{12, 616, 97, 401}, {14, 45, 225, 270}, {580, 614, 225, 270},
                                    {580, 614, 225, 270}, kCarPanelFrameLit, kCarPanelFramePlain,
                                    kCarPanelArrowLeft, kCarPanelArrowRight};
constexpr Spot kLeaveSpot = {0, 130, 430, 480};
constexpr Spot kLeaveSpotSpecs = {0, 105, 430, 480};
constexpr Spot kPrevSpot = {200, 260, 430, 480};
constexpr Spot kNextSpot = {360, 420, 430, 480};

// What differs between the two routines.
struct CarInfoLayout {
  // `self` is both the caller passed to guest calls and the mark by which first_routine tells the
  // two designs apart.
  uint32_t self, key_site;
  // With 2 panels the buttons leave, previous and next are 2, 3 and 4, and 5 means nothing
  // selected; with 1 panel they are 1 to 3, and 4 is nothing. The numbers stay the same on a page
  // that shows no panels.
  uint32_t panels;  // selection numbers of panels: the leave button comes after them
  uint32_t spot_x, spot_y, up, down, stems;
  const char* log_name;
};
constexpr CarInfoLayout kCarInfo1Layout = {kScrCarInfo1, kSiteCarInfo1Key, 2, kCarInfo1SpotX, kCarInfo1SpotY,
                                           kCarInfo1Up, kCarInfo1Down, kCarInfo1Stems, "car information page"};
constexpr CarInfoLayout kCarInfo2Layout = {kScrCarInfo2, kSiteCarInfo2Key, 1, kCarInfo2SpotX, kCarInfo2SpotY,
                                           kCarInfo2Up, kCarInfo2Down, kCarInfo2Stems, "car information page"};

// Runs one page from loading to fade-out. Input changes the selection, picture numbers or car and
// raises flags; pass() turns `redraw_` and `changed_` into drawing on its next round. The
// selection number ties it together, as it indexes the pointer positions, the up and down tables
// and the panels.
class CarInfoPage {
 public:
  // `palette` and `name` are buffers in the caller's guest frame, which must outlive the page.
  CarInfoPage(GuestCpuState& c, const CarInfoLayout& layout, uint32_t page, uint32_t palette, uint32_t name)
      : c_(c), l_(layout), page_(page), palette_(palette), name_(name) {}

  uint32_t run() {
    // Leaves before anything is loaded, so there is nothing to free.
    if (car_screens::checked_car(l_.log_name) < 0) return 1;
    leave_button_ = l_.panels;
    none_ = l_.panels + 3;
    // Pages with panels start on panel 0; the main page, and any page entered with the pointer
    // hidden, starts on the leave button.
    if (first_routine() && same_page(kCarPageMain)) select_both(leave_button_);
    if (!car_screens::pointer_visible()) {
      select_both(leave_button_);
      pointer_to(leave_button_);
    }
    load_pictures();
    if (car_screens::pointer_visible()) call(c_, guest_r32(kMouseSlotPoll), l_.self);
    plain(kFeMouseNotePosition);
    while (leave_ == 0) {
      pass();
      // Once a pass has decided to leave, the loop ends without another tick.
      if (leave_ != 0) break;
      guest_loop_tick();
    }
    // Speech is stopped before its memory is freed, and the picture file is released after the
    // fade.
    plain(kFeSpeechStop);
    plain(kFeSpeechFree);
    regs(kFeFadeOut, 0, kFePaletteEntries);
    call_args(c_, kMemFree, l_.self, {file_});
    plain(kFeMouseNotePosition);
    return static_cast<uint32_t>(static_cast<int32_t>(leave_));
  }

 private:
  void plain(uint32_t target) { call(c_, target, l_.self); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, l_.self, eax, edx, ebx, ecx);
  }
  uint32_t lap() { return call_args(c_, kTickLap, l_.self, {}); }
  void sound(uint32_t n) { regs(kFePlaySound, n); }
  void begin_screen() { call_args(c_, kGfxBegin, l_.self, {car_screens::menu_bitmap()}); }
  // Shapes are looked up by name in the loaded file each time, so nothing here keeps a shape
  // address that change_car would make stale.
  void draw(uint32_t name, bool keyed) {
    const uint32_t shape = call_args(c_, kShapeFind, l_.self, {file_, name});
    call_args(c_, keyed ? kShapeDrawKeyedPlaced : kShapeDrawPlaced, l_.self, {shape});
  }
  // hot_spots selects whatever lies under the pointer on every pass. A keyboard move must
  // therefore bring the pointer along, or the next pass would undo it.
  void pointer_to(uint32_t selection) {
    regs(kFeMouseSetPosition, static_cast<uint32_t>(car_screens::table16(l_.spot_x, selection)),
         static_cast<uint32_t>(car_screens::table16(l_.spot_y, selection)));
  }
  bool first_routine() const { return l_.self == kScrCarInfo1; }
  bool same_page(uint32_t other) { return call_regs(c_, kRtStrcmp, l_.self, page_, other) == 0; }
  static bool second_language() { return guest_r16(kLanguageFlag) != 0; }
  uint32_t stem() const { return guest_r32(l_.stems + 4 * static_cast<uint32_t>(car_screens::car_choice())); }
  bool mouse_in(const Spot& s) { return car_screens::mouse_in(c_, l_.self, s); }

  // The page's panels by selection number; nullptr where the page has none.
  const CarPanel* panel_at(uint32_t selection) {
    // The first routine counts two panels even on its main page, so a number below `panels` can
    // still yield nullptr there. In the second routine selection 0 is a panel on both pages.
    if (selection >= l_.panels) return nullptr;
    if (first_routine()) {
      if (!same_page(kCarPagePanels)) return nullptr;
      return selection == 0 ? &kUpperPanel : &kLowerPanel;
    }
    return same_page(kCarPageDetails) ? &kDetailsPanel : &kSpecsPanel;
  }
  // The panels the page has, in the order their hot spots are tested.
  uint32_t panel_count() {
    if (!first_routine()) return 1;
    return same_page(kCarPagePanels) ? 2 : 0;
  }

  // Sets the starting selection without raising `changed_`; the first full redraw shows it, with
  // no move sound.
  void select_both(uint32_t selection) {
    selection_ = static_cast<int16_t>(selection);
    previous_ = selection;
  }
  void select(uint32_t selection) {
    // The old selection is kept so that highlight_change can draw it plain again.
    previous_ = static_cast<uint32_t>(static_cast<uint16_t>(selection_));
    selection_ = static_cast<int16_t>(selection);
    changed_ = true;
  }
  uint32_t selection() const { return static_cast<uint32_t>(static_cast<uint16_t>(selection_)); }

  void load_pictures() {
    // stem() reads the current car choice, so a new choice must be stored before this runs.
    car_screens::format_name(c_, l_.self, name_, kCarPageFilePattern, {path_entry(kCarShowFolderEntry), stem(), page_});
    file_ = call_args(c_, kShapeLoad, l_.self, {name_, 0});
    c_.esi = file_;
    plain(kFeMusicPrebuffer);
    const uint32_t shape = call_args(c_, kShapeFind, l_.self, {file_, kCarShapePalette});
    // The registers are filled after the lookup, which returns its result in eax. The palette data
    // starts 16 bytes into the shape, and the shape's first byte goes on the stack.
    c_.eax = palette_;
    c_.edx = 0;
    c_.ebx = kFePaletteEntries;
    c_.ecx = shape + 16;
    call_stdcall(c_, kFePaletteLoad, l_.self, {guest_r8(shape)});
  }

  // The panel's current picture (and, with `second`, the technical data page's second picture).
  void draw_panel_picture(uint32_t selection, bool second) {
    // The first routine builds the picture's name from its number, while the second takes it from
    // a table for the page.
    const uint32_t number = static_cast<uint32_t>(static_cast<uint16_t>(pictures_[selection]));
    if (first_routine()) {
      car_screens::format_name(c_, l_.self, name_, selection == 0 ? kCarUpperPicturePattern : kCarLowerPicturePattern,
                               {number});
      draw(name_, false);
      return;
    }
    const bool details = same_page(kCarPageDetails);
    draw(guest_r32((details ? kCarInfo2DetailsPictures : kCarInfo2SpecsPictures) + 4 * number), false);
    if (second && !details) draw(guest_r32(kCarInfo2SpecsSecond + 4 * number), false);
  }

  // The buttons' pictures by selection, lit or plain.
  void draw_button(uint32_t selection, bool lit) {
    // The subtraction is unsigned: a panel number wraps to a large value and, like the number for
    // nothing selected (3 after subtraction), reaches the default. With two panels, selection 3
    // gives 1, the previous button.
    switch (selection - l_.panels) {
      case 0:
        draw(lit ? kCarLeaveLit : kCarLeavePlain, false);
        break;
      case 1:
        draw(lit ? kCarPrevLit : kCarPrevPlain, false);
        break;
      case 2:
        draw(lit ? kCarNextLit : kCarNextPlain, false);
        break;
      default:
        break;  // none: nothing
    }
  }

  void draw_highlight(uint32_t selection, bool with_arrow) {
    if (const CarPanel* p = panel_at(selection)) {
      draw(p->frame_lit, true);
      if (with_arrow && arrow_ == 1) draw(p->arrow_left, true);
      if (with_arrow && arrow_ == 2) draw(p->arrow_right, true);
      return;
    }
    if (selection >= l_.panels) draw_button(selection, true);
  }

  void full_redraw() {
    begin_screen();
    // The page is put together in the menu bitmap, copied whole to the back screen and presented.
    // The menu bitmap is then selected again for the small updates that follow.
    draw(kCarShapeBackground, false);
    for (uint32_t i = 0, n = panel_count(); i < n; ++i) draw_panel_picture(i, true);
    draw_highlight(selection(), true);
    call_args(c_, kGfxBeginBack, l_.self, {});
    call_args(c_, kShapeDrawPlaced, l_.self, {guest_r32(car_screens::menu_bitmap() + kBmpImage)});
    call_args(c_, kGfxPresent, l_.self, {});
    begin_screen();
    plain(kFeCursorDraw);
    // Runs once per loaded car. The commentary is queued before the fade-in and started after it,
    // so it does not speak over a dark screen.
    if (intro_) {
      plain(kFeMouseNotePosition);
      if (car_screens::pointer_visible()) plain(kFePointerPoll);
      plain(kFeMusicPrebuffer);
      car_screens::format_name(c_, l_.self, name_, kCarSpeechPattern, {stem(), page_});
      regs(kFeSpeechPlay, name_);
      plain(kFeMusicPrebuffer);
      regs(kFeFadeIn, 0, kFePaletteEntries, palette_);
      intro_ = false;
      plain(kFeSpeechStart);
    }
    // Every full redraw restarts the idle time, so moving the highlight or leafing through
    // pictures keeps the page open.
    call_args(c_, kTickSetDeadline, l_.self, {kCarShowcaseIdleTicks});
    redraw_ = false;
  }

  void highlight_change() {
    // This is a quick direct update; the flag makes the next pass compose the whole page again,
    // which also adds the lit arrow and the second picture left out here.
    redraw_ = true;
    begin_screen();
    sound(kCarSoundMove);
    call(c_, guest_r32(kMouseSlotHide2), l_.self);
    call_args(c_, kGfxVblankSync, l_.self, {});
    const uint32_t previous = static_cast<uint16_t>(previous_);
    if (const CarPanel* p = panel_at(previous)) {
      // The old selection is restored before the new highlight is drawn. For a panel the plain
      // frame goes first and the picture after it.
      draw(p->frame_plain, true);
      draw_panel_picture(previous, false);
    } else if (previous >= l_.panels) {
      draw_button(previous, false);
    }
    draw_highlight(selection(), false);
    changed_ = false;
  }

  void hot_spots() {
    for (uint32_t i = 0, n = panel_count(); i < n; ++i) {
      // panel_at cannot return nullptr here, because panel_count reports a panel under the same
      // page conditions.
      const CarPanel& p = *panel_at(i);
      if (!mouse_in(p.spot)) continue;
      if (selection() != i) select(i);
      // 1 is the left arrow, 2 the right and 0 neither. A change of arrow within the same panel
      // also raises `changed_`, so moving between the arrows redraws the highlight.
      const uint32_t arrow = mouse_in(p.left) ? 1 : mouse_in(p.right) ? 2 : 0;
      if (arrow != arrow_) {
        arrow_ = arrow;
        changed_ = true;
      }
      return;
    }
    // The technical data page has a narrower leave spot, ending at 105 instead of 130.
    const bool specs = !first_routine() && !same_page(kCarPageDetails);
    uint32_t found = none_;
    if (mouse_in(specs ? kLeaveSpotSpecs : kLeaveSpot)) {
      found = leave_button_;
    } else if (mouse_in(kPrevSpot)) {
      found = leave_button_ + 1;
    } else if (mouse_in(kNextSpot)) {
      found = leave_button_ + 2;
    }
    // Off every spot the selection becomes `none_`, which puts out the last highlight.
    if (found != selection()) select(found);
  }

  // A picture number stepped by one within `count`.
  static int16_t picture_step(int16_t number, bool forward, int16_t count) {
    // Wraps at both ends: with a count of 5, forward from 4 gives 0 and back from 0 gives 4.
    if (forward) return static_cast<int16_t>((number + 1) % count);
    const int16_t previous = static_cast<int16_t>(number - 1);
    return previous < 0 ? static_cast<int16_t>(count - 1) : previous;
  }
  // The technical data page's rule: two pictures in the second language.
  static int16_t specs_step(int16_t number, bool forward) {
    // In the second language the XOR swaps 0 and 1. Going back from 0 first gives 2, which is then
    // lowered to 1, so both directions stay within two pictures.
    if (forward) return second_language() ? static_cast<int16_t>(number ^ 1) : picture_step(number, true, 3);
    int16_t previous = picture_step(number, false, 3);
    if (second_language() && previous == 2) previous = 1;
    return previous;
  }

  void change_car(bool forward) {
    const int16_t car = car_info_car_step(car_screens::car_choice(), forward, car_screens::race_type(), car_screens::track());
    // The choice is stored first because the options and the new file name depend on it. The old
    // file is freed after the fade and before load_pictures overwrites `file_`. Selection and
    // picture numbers carry over to the new car.
    guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(car));
    plain(kFeApplyCarOptions);
    plain(kFeSpeechStop);
    plain(kFeSpeechFree);
    regs(kFeFadeOut, 0, kFePaletteEntries);
    plain(kFeMusicPrebuffer);
    call_args(c_, kMemFree, l_.self, {file_});
    load_pictures();
    redraw_ = true;
    // Makes the next redraw fade in and play the commentary again.
    intro_ = true;
  }

  void press() {
    const uint32_t s = selection();
    if (const CarPanel* p = panel_at(s)) {
      bool forward;
      // The pointer's place decides the direction, even when the press came from Enter or Space.
      // On a panel but off both arrows nothing happens.
      if (mouse_in(p->right_press)) {
        forward = true;
      } else if (mouse_in(p->left)) {
        forward = false;
      } else {
        return;
      }
      if (first_routine()) {
        pictures_[s] = picture_step(pictures_[s], forward, kCarInfo1Pictures);
      } else if (same_page(kCarPageDetails)) {
        // The second routine has one panel, so it uses the first picture number throughout.
        pictures_[0] = picture_step(pictures_[0], forward, kCarInfo2Pictures);
      } else {
        pictures_[0] = specs_step(pictures_[0], forward);
      }
      redraw_ = true;
      return;
    }
    if (s == leave_button_) {
      leave_ = 1;
    } else if (s == leave_button_ + 1) {
      change_car(false);
    } else if (s == leave_button_ + 2) {
      change_car(true);
    }
  }

  // Left or right on a panel: its arrow lit, the picture stepped, the pointer on the panel.
  void panel_key(uint32_t s, const CarPanel& p, bool forward) {
    // The arrow is drawn at once as feedback; the redraw on the next pass shows the new picture.
    draw(forward ? p.arrow_right : p.arrow_left, true);
    sound(kCarSoundPress);
    if (first_routine()) {
      pictures_[s] = picture_step(pictures_[s], forward, kCarInfo1Pictures);
    } else if (same_page(kCarPageSpecs)) {
      pictures_[0] = specs_step(pictures_[0], forward);
    } else {
      pictures_[0] = picture_step(pictures_[0], forward, kCarInfo2Pictures);
    }
    redraw_ = true;
    pointer_to(s);
  }

  void left_right(bool forward) {
    plain(kFePointerHide);
    const uint32_t s = selection();
    // With nothing selected, the first arrow key just goes to the leave button, without stepping
    // further.
    if (s == none_) {
      const uint32_t to = first_routine() ? 2 : 1;
      if (first_routine()) {
        // With `none_` as the previous selection, highlight_change has nothing to draw plain.
        previous_ = none_;
      } else {
        previous_ = to;
      }
      selection_ = static_cast<int16_t>(to);
      changed_ = true;
      pointer_to(to);
      return;
    }
    if (const CarPanel* p = panel_at(s)) {
      panel_key(s, *p, forward);
      return;
    }
    if (s < l_.panels) return;  // a panel the page does not have
    const uint32_t first = leave_button_, last = leave_button_ + 2;
    // The arrows circle through the three buttons: left from leave goes to next, right from next
    // to leave. As leave is at least 1, s - 1 cannot wrap below zero.
    uint32_t to = forward ? s + 1 : s - 1;
    if (forward && to > last) to = first;
    if (!forward && to < first) to = last;
    select(to);
    pointer_to(to);
  }

  void up_down(bool up) {
    const uint32_t table = up ? l_.up : l_.down;
    if (first_routine()) {
      if (selection() == none_) {
        selection_ = 2;
        plain(kFePointerHide);
        pointer_to(2);
        previous_ = 2;
        changed_ = true;
        return;
      }
      // On the main page the buttons form a single row, so up and down do nothing once something
      // is selected.
      if (!same_page(kCarPagePanels)) return;
    }
    plain(kFePointerHide);
    // The table needs an entry for every selection that gets here; in the second routine that
    // includes 4, nothing selected.
    select(static_cast<uint32_t>(car_screens::table16(table, selection())) & 0xFFFF);
    pointer_to(selection());
  }

  void handle_key(uint32_t key) {
    switch (key) {
      case kMenuKeyEsc:
        sound(kCarSoundPress);
        leave_ = 1;
        break;
      case kMenuKeyLeft:
        left_right(false);
        break;
      case kMenuKeyRight:
        left_right(true);
        break;
      case kMenuKeyUp:
        up_down(true);
        break;
      case kMenuKeyDown:
        up_down(false);
        break;
      default:
        break;
    }
  }

  void pass() {
    // Hot spots come first so that a selection made by the pointer is drawn in this pass. The full
    // redraw precedes the highlight change, whose own redraw request must last until the next
    // pass.
    hot_spots();
    if (redraw_) full_redraw();
    if (changed_) highlight_change();
    // After an action, keys are held back until enough ticks add up or a pass reads no key. This
    // gives a held arrow key a steady repeat.
    if (!armed_) {
      repeat_ticks_ += lap();
      if (static_cast<int16_t>(repeat_ticks_) >= kCarShowcaseRepeatTicks) armed_ = true;
    }
    uint32_t buttons = guest_r16(kMenuMouseButtons);
    if (car_screens::pointer_visible()) {
      buttons = call_args(c_, kFePointerPoll, l_.self, {}) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(buttons));
    }
    // The left button must be seen up before it can press again, so holding it acts once.
    if (buttons == 0) released_ = true;
    plain(kFePointerWake);
    begin_screen();
    const uint32_t key = call_args(c_, kMenuReadKey, l_.key_site, {});
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons == kCarButtonsLeft && released_)) {
      plain(kFeClickFeedback);
      if (armed_) {
        sound(kCarSoundPress);
        if (selection() != none_) press();
      }
      // Discards the time spent in the action, so that a slow car change does not use up the
      // repeat delay. An Enter, Space or click read while not armed sets the count back to zero
      // too, so holding Enter does not repeat.
      lap();
      released_ = false;
      armed_ = false;
      repeat_ticks_ = 0;
    } else if (key != 0 && armed_) {
      handle_key(key);
      lap();
      armed_ = false;
      repeat_ticks_ = 0;
    } else if (key == 0) {
      armed_ = true;
    }
    plain(kFeMusicPump);
    // After a car change the deadline still belongs to the old page; the redraw that is due sets a
    // new one. On leaving, the test would just add a second sound.
    if (intro_ || leave_ != 0) return;
    if (call_args(c_, kTickDeadlinePassed, l_.self, {}) != 0 || (buttons == kCarButtonsRight && released_)) {
      sound(kCarSoundPress);
      leave_ = 1;
    }
  }

  GuestCpuState& c_;
  const CarInfoLayout& l_;
  // Guest addresses of the page name, the palette buffer and the buffer shared by all file,
  // picture and speech names.
  uint32_t page_, palette_, name_;
  uint32_t file_ = 0;
  uint32_t leave_button_ = 0, none_ = 0;
  int16_t leave_ = 0;
  // `redraw_` and `intro_` start true so that the first pass draws the page and fades it in.
  bool armed_ = true, released_ = true, changed_ = false, redraw_ = true, intro_ = true;
  uint32_t repeat_ticks_ = 0;
  int16_t selection_ = 0;
  uint32_t previous_ = 0;
  uint32_t arrow_ = 0;
  // One picture number per panel.
  int16_t pictures_[2] = {0, 0};
};

void car_info_run(GuestCpuState& c, const CarInfoLayout& layout) {
  KeepAllButEax keep(c);
  // The page name arrives in eax and is read before any guest call can overwrite it.
  const uint32_t page = c.eax;
  // One guest frame holds the palette buffer and, right behind it, the name buffer; both last
  // until run() has returned.
  GuestFrame frame(c, kFePaletteBufferBytes + kCarShowcaseNameBytes);
  CarInfoPage screen(c, layout, page, frame.at(0), frame.at(kFePaletteBufferBytes));
  const uint32_t result = screen.run();
  ret_eax(c, result);
}

}  // namespace

void scr_car_info_1(GuestCpuState& c) { car_info_run(c, kCarInfo1Layout); }
void scr_car_info_2(GuestCpuState& c) { car_info_run(c, kCarInfo2Layout); }
