// The car showcase: the chosen car's picture with eight buttons lit under the pointer (the movie,
// four information pages, previous and next car, leave), moved between by the arrow keys through
// the screen's neighbour tables and activated by Enter, Space or the left button; Esc, the right
// button and 12000 idle ticks leave. Every picture comes from the car's showcase file.
#include "game/screens/car_showcase/car_showcase_neighbours.h"

namespace {

using car_screens::Spot;

constexpr uint32_t kShowcaseSelf = kScrCarShowcase;

// One button: its hot spot, its lit and plain shapes, whether they are drawn keyed.
struct ShowcaseItem {
  Spot spot;
  uint32_t lit, plain;
  bool keyed;
};
// The index is the item number that the neighbour tables, the page table and action() share. No
// two rectangles overlap, so the order of testing cannot change which item is found.
constexpr ShowcaseItem kShowcaseItemTable[kShowcaseItems] = {
    {{451, 615, 246, 366}, 0x4AD4C4, 0x4AD4EC, true},
    {{308, 444, 209, 321}, 0x4AD4BC, 0x4AD4E4, true},
    {{134, 300, 164, 281}, 0x4AD4CC, 0x4AD4F4, true},
    {{308, 530, 78, 203}, 0x4AD4D4, 0x4AD4FC, true},
    {{82, 335, 326, 412}, 0x4AD4DC, 0x4AD504, true},
    {{360, 420, 430, 480}, kCarNextLit, kCarNextPlain, false},
    {{200, 260, 430, 480}, kCarPrevLit, kCarPrevPlain, false},
    {{0, 130, 430, 480}, kCarLeaveLit, kCarLeavePlain, false},
};
// The order the hot spots are tested in.
constexpr uint32_t kShowcaseHitOrder[kShowcaseItems] = {1, 0, 2, 3, 4, 6, 5, 7};

// The information pages by item: the page routine and its page name (0: not a page).
struct ShowcasePage {
  uint32_t routine, name;
};
// The {0, 0} rows belong to the movie, the car steps and leaving, which action() handles before
// its default case reaches open_page().
constexpr ShowcasePage kShowcasePages[kShowcaseItems] = {
    {kScrCarInfo1, kCarPageMain}, {0, 0}, {kScrCarInfo1, kCarPagePanels}, {kScrCarInfo2, kCarPageSpecs},
    {kScrCarInfo2, kCarPageDetails}, {0, 0}, {0, 0}, {0, 0},
};

// Holds the loop's state. redraw_ asks for a whole composition, hover_changed_ for the two buttons
// involved, and first_ marks a picture that must come up from black. The actions set these flags
// instead of drawing, and a later pass() acts on them.
class ShowcaseScreen {
 public:
  ShowcaseScreen(GuestCpuState& c, uint32_t palette, uint32_t black, uint32_t name)
      : c_(c), palette_(palette), black_(black), name_(name) {}

  uint32_t run() {
    if (car_screens::checked_car("car showcase") < 0) {
      // As on leaving: the music the caller started goes down with the screen still black.
      plain(kFeMusicFadeOut);
      regs(kFeFadeOut, 0, kFePaletteEntries);
      plain(kFeMusicClose);
      return 1;
    }
    // hover_ starts on the movie item, and pass() looks for the item under the mouse even while
    // the pointer is hidden, so the mouse has to be put on that item first.
    if (!car_screens::pointer_visible()) pointer_to(kShowcaseItemMovie);
    load_picture(true);
    call_args(c_, kPalSetEntries, kShowcaseSelf, {0, kFePaletteEntries, palette_});
    call_args(c_, kPalBuildInverseCube, kShowcaseSelf, {});
    plain(kTextInitColours);
    if (car_screens::pointer_visible()) call(c_, guest_r32(kMouseSlotPoll), kShowcaseSelf);
    plain(kFeMouseNotePosition);
    while (result_ == 0) {
      pass();
      if (result_ != 0) break;
      guest_loop_tick();
    }
    plain(kFeMusicFadeOut);
    regs(kFeFadeOut, 0, kFePaletteEntries);
    plain(kFeMusicClose);
    call_args(c_, kMemFree, kShowcaseSelf, {archive_});
    plain(kFeMouseNotePosition);
    return static_cast<uint32_t>(static_cast<int32_t>(result_));
  }

 private:
  void plain(uint32_t target) { call(c_, target, kShowcaseSelf); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kShowcaseSelf, eax, edx, ebx, ecx);
  }
  uint32_t lap() { return call_args(c_, kTickLap, kShowcaseSelf, {}); }
  void sound(uint32_t n) { regs(kFePlaySound, n); }
  void begin_screen() { call_args(c_, kGfxBegin, kShowcaseSelf, {car_screens::menu_bitmap()}); }
  void draw(uint32_t name, bool keyed) {
    const uint32_t shape = call_args(c_, kShapeFind, kShowcaseSelf, {archive_, name});
    call_args(c_, keyed ? kShapeDrawKeyedPlaced : kShapeDrawPlaced, kShowcaseSelf, {shape});
  }
  void pointer_to(uint32_t item) {
    regs(kFeMouseSetPosition, static_cast<uint32_t>(car_screens::table16(kShowcaseSpotX, item)),
         static_cast<uint32_t>(car_screens::table16(kShowcaseSpotY, item)));
  }
  static bool movies_on() { return guest_r16(kMovieSetting) != 0; }
  // Refuses 8, the number for no item, as well as negatives, so that the button table is not read
  // outside its eight rows.
  static bool is_item(int32_t item) { return item >= 0 && item < static_cast<int32_t>(kShowcaseItems); }
  // The car's name part of its file and movie names.
  static uint32_t name_part() { return guest_r32(kShowcaseNameParts + 4 * static_cast<uint32_t>(car_screens::car_choice())); }

  // The item's lit shape as a full redraw and a move draw it: the movie's only while movies are on.
  void draw_lit(int32_t item) {
    if (!is_item(item)) return;
    if (item == static_cast<int32_t>(kShowcaseItemMovie) && !movies_on()) return;
    const ShowcaseItem& it = kShowcaseItemTable[item];
    draw(it.lit, it.keyed);
  }

  // The car's showcase file and its palette; on entry the pages are cleared before the palette.
  void load_picture(bool entry) {
    car_screens::format_name(c_, kShowcaseSelf, name_, kShowcaseFilePattern,
                             {path_entry(kCarShowFolderEntry), name_part()});
    // The caller must have freed the previous file, as archive_ is overwritten here; step_car()
    // and open_page() do so.
    archive_ = call_args(c_, kShapeLoad, kShowcaseSelf, {name_, 0});
    c_.esi = archive_;
    plain(kFeMusicPrebuffer);
    if (entry) {
      plain(kFeClearScreens);
      // black_ is cleared on entry alone and kept: full_redraw() uses it again for later pictures
      // that come up from black.
      regs(kFePaletteClear, black_);
    }
    const uint32_t shape = call_args(c_, kShapeFind, kShowcaseSelf, {archive_, kCarShapePalette});
    c_.eax = palette_;
    c_.edx = 0;
    c_.ebx = kFePaletteEntries;
    // The colour data is taken from 16 bytes into the shape, while the shape's first byte goes on
    // the stack as an argument.
    c_.ecx = shape + 16;
    call_stdcall(c_, kFePaletteLoad, kShowcaseSelf, {guest_r8(shape)});
  }

  void full_redraw() {
    begin_screen();
    draw(kCarShapeBackground, false);
    draw_lit(hover_);
    // The palette goes black before the new picture is presented, so the picture stays unseen
    // until the fade-in below.
    if (first_) call_args(c_, kPalSetEntries6bit, kShowcaseSelf, {0, kFePaletteEntries, black_});
    call_args(c_, kGfxBeginBack, kShowcaseSelf, {});
    call_args(c_, kShapeDrawPlaced, kShowcaseSelf, {guest_r32(car_screens::menu_bitmap() + kBmpImage)});
    call_args(c_, kGfxPresent, kShowcaseSelf, {});
    begin_screen();
    plain(kFeCursorDraw);
    if (first_) {
      plain(kFeMouseNotePosition);
      if (car_screens::pointer_visible()) plain(kFePointerPoll);
      regs(kFeFadeIn, 0, kFePaletteEntries, palette_);
      call_args(c_, kPalBuildInverseCube, kShowcaseSelf, {});
      plain(kTextInitColours);
      first_ = false;
    }
    // Idle time counts from the last full redraw. A move of the lit button leads to one through
    // redraw_, so moving about keeps the screen open.
    call_args(c_, kTickSetDeadline, kShowcaseSelf, {kCarShowcaseIdleTicks});
    redraw_ = false;
    // The composition has already drawn the current button lit, so move_lit() and its sound are
    // skipped in this pass.
    hover_changed_ = false;
  }

  // Draws the old button plain and the new one lit without composing the whole picture, and leaves
  // redraw_ set so that the next pass does compose it.
  void move_lit() {
    redraw_ = true;
    begin_screen();
    sound(kCarSoundMove);
    call(c_, guest_r32(kMouseSlotHide2), kShowcaseSelf);
    call_args(c_, kGfxVblankSync, kShowcaseSelf, {});
    const int32_t previous = static_cast<int16_t>(previous_hover_);
    if (is_item(previous)) {
      const ShowcaseItem& it = kShowcaseItemTable[previous];
      draw(it.plain, it.keyed);
    }
    draw_lit(hover_);
    hover_changed_ = false;
  }

  void hover_to(int32_t item) {
    previous_hover_ = static_cast<uint32_t>(hover_);
    hover_ = static_cast<int16_t>(item);
    hover_changed_ = true;
  }

  // A new picture from black: after a page, the movie or a change of car.
  void from_black() {
    // first_ also makes pass() leave out the idle and right button checks until full_redraw() has
    // set a new deadline.
    redraw_ = true;
    first_ = true;
  }

  void step_car(bool forward) {
    // Outside race type 3 the step runs through the eight cars: 7 forward gives 0, and 0 back
    // gives 7. In race type 3 it stays in the track's group, so on track 5 car 5 forward gives 3.
    const int16_t car = showcase_car_step(car_screens::car_choice(), forward, car_screens::race_type(), car_screens::track());
    // Written before load_picture(), which reads the choice again to build the file name.
    guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(car));
    plain(kFeApplyCarOptions);
    regs(kFeFadeOut, 0, kFePaletteEntries);
    plain(kFeMusicPrebuffer);
    call_args(c_, kMemFree, kShowcaseSelf, {archive_});
    load_picture(false);
    from_black();
  }

  void play_movie() {
    if (!movies_on()) return;
    plain(kFeMusicFadeOut);
    regs(kFeFadeOut, 0, kFePaletteEntries);
    plain(kFeMusicClose);
    car_screens::format_name(c_, kShowcaseSelf, name_, kShowcaseMoviePattern, {name_part()});
    regs(kFePlayMovie, name_);
    call_eax(c_, kFeMusicStart, kSiteShowcaseMusic, kShowcaseMusicAfterMovie);
    plain(kFeMusicPrebuffer);
    from_black();
    pointer_to(kShowcaseItemMovie);
  }

  void open_page(uint32_t item) {
    call_args(c_, kMemFree, kShowcaseSelf, {archive_});
    regs(kFeFadeOut, 0, kFePaletteEntries);
    plain(kFeMusicPrebuffer);
    // The page may change the car choice, so the old file is freed before it runs and
    // load_picture() afterwards builds the name from the choice as it then stands.
    regs(kShowcasePages[item].routine, kShowcasePages[item].name);
    plain(kFeMusicPrebuffer);
    // The pages step only within the eight cars, so the car they leave has its picture.
    load_picture(false);
    pointer_to(item);
    from_black();
  }

  void action(int32_t item) {
    switch (item) {
      case kShowcaseItemMovie:
        play_movie();
        break;
      case kShowcaseItemNext:
        step_car(true);
        break;
      case kShowcaseItemPrev:
        step_car(false);
        break;
      case kShowcaseItemLeave:
        result_ = 1;
        break;
      default:
        open_page(static_cast<uint32_t>(item));
        break;
    }
  }

  void activation() {
    plain(kFeClickFeedback);
    if (key_ready_) {
      sound(kCarSoundPress);
      if (is_item(hover_)) action(hover_);
    }
    lap();
    // A held left button cannot act again until a pass has seen the buttons at 0. While Enter or
    // Space keeps being read, each pass comes through here and resets the hold count, so the
    // action does not repeat unless a single pass lasts 26 ticks.
    click_armed_ = false;
    key_ready_ = false;
    hold_ticks_ = 0;
  }

  void arrow(uint32_t table) {
    plain(kFePointerHide);
    hover_to(car_screens::table16(table, static_cast<uint32_t>(static_cast<uint16_t>(hover_))));
    // The next pass works out the item from the mouse position again, so the mouse must follow the
    // arrow key, or hover_ would fall back to the old item. The tables have a row for 8 too, which
    // lets the arrows start from empty ground.
    pointer_to(static_cast<uint32_t>(static_cast<uint16_t>(hover_)));
  }

  void handle_key(uint32_t key) {
    switch (key) {
      case kMenuKeyEsc:
        sound(kCarSoundPress);
        result_ = 1;
        break;
      case kMenuKeyUp:
        arrow(kShowcaseUp);
        break;
      case kMenuKeyDown:
        arrow(kShowcaseDown);
        break;
      case kMenuKeyLeft:
        arrow(kShowcaseLeft);
        break;
      case kMenuKeyRight:
        arrow(kShowcaseRight);
        break;
      default:
        break;
    }
  }

  void pass() {
    int32_t found = kShowcaseNone;
    for (uint32_t item : kShowcaseHitOrder) {
      if (car_screens::mouse_in(c_, kShowcaseSelf, kShowcaseItemTable[item].spot)) {
        found = static_cast<int32_t>(item);
        break;
      }
    }
    if (found != hover_) hover_to(found);
    if (redraw_) full_redraw();
    if (hover_changed_) move_lit();
    if (!key_ready_) {
      hold_ticks_ += lap();
      // A held arrow key repeats after 26 ticks: with laps of 10 the count goes 10, 20, 30, and
      // the third pass lets the key through.
      if (static_cast<int16_t>(hold_ticks_) >= kCarShowcaseRepeatTicks) key_ready_ = true;
    }
    uint32_t buttons = guest_r16(kMenuMouseButtons);
    if (car_screens::pointer_visible()) {
      buttons = call_args(c_, kFePointerPoll, kShowcaseSelf, {}) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(buttons));
    }
    if (buttons == 0) click_armed_ = true;
    plain(kFePointerWake);
    const uint32_t key = call_args(c_, kMenuReadKey, kSiteShowcaseKey, {});
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons == kCarButtonsLeft && click_armed_)) {
      activation();
    } else if (key == 0) {
      // A pass without a key ends the wait at once, so quick separate presses are not held back by
      // the repeat time.
      key_ready_ = true;
    } else if (key_ready_) {
      handle_key(key);
      key_ready_ = false;
      hold_ticks_ = 0;
      lap();
    }
    plain(kFeMusicPump);
    if (first_ || result_ != 0) return;
    if (call_args(c_, kTickDeadlinePassed, kShowcaseSelf, {}) != 0) {
      sound(kCarSoundPress);
      result_ = 1;
    } else if (buttons == kCarButtonsRight && click_armed_) {
      sound(kCarSoundPress);
      result_ = 1;
    }
  }

  GuestCpuState& c_;
  uint32_t palette_, black_, name_;
  uint32_t archive_ = 0;
  int16_t result_ = 0;
  int16_t hover_ = 1;
  uint32_t previous_hover_ = 1;
  bool hover_changed_ = false, redraw_ = true, first_ = true, key_ready_ = true, click_armed_ = true;
  uint32_t hold_ticks_ = 0;
};

}  // namespace

void scr_car_showcase(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Two palette buffers, the picture's and the black one, then the name buffer. The screen keeps
  // their addresses, so the frame must outlive run().
  GuestFrame frame(c, 2 * kFePaletteBufferBytes + kCarShowcaseNameBytes);
  ShowcaseScreen screen(c, frame.at(0), frame.at(kFePaletteBufferBytes), frame.at(2 * kFePaletteBufferBytes));
  const uint32_t result = screen.run();
  ret_eax(c, result);
}
