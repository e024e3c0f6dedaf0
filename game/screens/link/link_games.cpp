// The find, host and join page over the network link screen: the games found on the current
// connection type in a list of eight rows between an up and a down arrow, the players of the
// highlighted game in a panel, a host button and a back button. The search runs again after 201
// ticks without input; the page opens and closes with an animation of seven frames.
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"

namespace {
constexpr uint32_t kGamesSelf = kLinkGamesScreen;
// Items 1 to 8 are the visible rows; the other four are buttons.
constexpr uint32_t kGamesItems = 12, kGamesRows = 8;
constexpr uint32_t kListX = 358, kListY = 108, kListW = 210, kListH = 266;
constexpr uint32_t kPanelX = 0, kPanelY = 185, kPanelW = 260, kPanelH = 240;
constexpr uint32_t kRowX = 395, kRowFirstY = 179, kRowStep = 21, kRowLimit = 230, kRowLowerWidth = 156;
constexpr uint32_t kFrameTicks = 10, kFrameCount = 7, kOpened = 9;
// Left, right, top and bottom, the order in which hot_spots() also builds its row rectangles.
constexpr LinkHotSpot kUpSpot = {449, 473, 169, 183}, kDownSpot = {449, 473, 350, 366};
constexpr LinkHotSpot kHostSpot = {364, 381, 211, 327}, kBackSpot = {543, 560, 222, 315};
constexpr uint32_t kRowLeft = 383, kRowRight = 542, kRowTop = 186, kRowBottom = 205;

// One visit to the page. Each pass first lets the pointer choose an item, searches again when
// enough idle time has gathered, redraws if something changed and then reads input. current_ is a
// place on the page, not a game: the game in a row is number scroll_ + row - 1.
class GamesPage {
 public:
  GamesPage(GuestCpuState& c, uint32_t name) : c_(c), name_(name) {}

  uint32_t run() {
    set_up();
    while (!leave_) {
      pass();
      guest_loop_tick();
    }
    return leave();
  }

 private:
  void plain(uint32_t target) { call(c_, target, kGamesSelf); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kGamesSelf, eax, edx, ebx, ecx);
  }
  uint32_t shape(uint32_t name) { return call_args(c_, kShapeFind, kGamesSelf, {guest_r32(kLinkScreenShapes), name}); }
  void draw(uint32_t name) { call_args(c_, kShapeDrawPlaced, kGamesSelf, {shape(name)}); }
  void begin_screen() {
    const uint32_t bitmap = guest_r32(kMenuScreenBitmap);
    c_.eax = bitmap;
    call_args(c_, kGfxBegin, kGamesSelf, {bitmap});
  }
  uint32_t image(uint32_t bitmap) const { return guest_r32(bitmap + kLinkBitmapImage); }
  uint32_t lap() { return call_args(c_, kTickLap, kGamesSelf, {}); }
  void deadline(uint32_t ticks) { call_args(c_, kTickSetDeadline, kGamesSelf, {ticks}); }
  void wait_deadline() {
    while (call_args(c_, kTickDeadlinePassed, kGamesSelf, {}) == 0) {
      plain(kFeMusicPump);
      guest_loop_tick();
    }
  }
  // After a key has changed the item the pointer must follow, or hot_spots() would select the item
  // under the old position again on the next pass.
  void pointer_to(uint32_t item) { regs(kFeMouseSetPosition, x_[item], y_[item]); }
  void hide() { plain(kFePointerHide); }
  void sound(uint32_t n) { regs(kFePlaySound, n); }
  bool pointer_visible() const { return guest_r16(kMenuPointerVisible) != 0; }
  bool hosting_offered() const { return guest_r16(kLinkWatchOnly) == 0 && guest_r16(kRemoteFlag) == 0; }
  // A search that gave no record counts as no games. Otherwise the record starts with a 16-bit
  // count, followed at offset 2 by the address of the entries.
  int32_t count() const { return games_ == 0 ? 0 : guest_rs16(games_); }
  // Needs a found list and an index from 0 to count() - 1; neither is checked here.
  uint32_t entry(int32_t index) const {
    return guest_r32(games_ + 2) + kGameEntryBytes * static_cast<uint32_t>(index);
  }
  static bool is_row(uint32_t item) { return item >= 1 && item <= kGamesRows; }
  static bool is_button(uint32_t item) { return !is_row(item); }
  // Meant for buttons: any item not named, a row included, yields the back button's picture.
  static uint32_t lit(uint32_t item) {
    switch (item) {
      case kGamesUp: return kGamesUpLit;
      case kGamesDown: return kGamesDownLit;
      case kGamesHost: return kGamesHostLit;
      default: return kGamesBackLit;
    }
  }
  void search() { games_ = call_eax(c_, kLinkFindGames, kGamesSelf, kGamesSearchTicks); }

  void present() {
    call_args(c_, kGfxBeginBack, kGamesSelf, {});
    call_args(c_, kGfxVblankSync, kGamesSelf, {});
    call_args(c_, kShapeDrawPlaced, kGamesSelf, {image(guest_r32(kMenuScreenBitmap))});
    plain(kSysPrePresentNop);
    call_args(c_, kGfxPresent, kGamesSelf, {});
  }

  // Settles the first item as well: the host button by default, the back button if hosting is not
  // offered, and row 1 in either case once a game is found.
  void set_up() {
    for (uint32_t i = 0; i < kGamesItems; ++i) {
      x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kGamesPointerX + 2 * i)));
      // The twelve y words follow the twelve x words, so item 3 has its x at offset 6 and its y at
      // 24 + 6 = 30.
      y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kGamesPointerX + 2 * kGamesItems + 2 * i)));
    }
    list_ = call_args(c_, kBmpCreate, kGamesSelf, {kListW, kListH, 0});
    panel_ = call_args(c_, kBmpCreate, kGamesSelf, {kPanelW, kPanelH, 0});
    begin_screen();
    call_args(c_, kShapeDrawAndPlace, kGamesSelf, {image(panel_), kPanelX, kPanelY});
    call_args(c_, kShapeDrawAndPlace, kGamesSelf, {image(list_), kListX, kListY});
    if (!hosting_offered()) current_ = previous_ = kGamesBack;
    search();
    if (count() != 0) current_ = previous_ = 1;
    call_args(c_, kMouseSetArea, kGamesSelf, {358, 160, 567, 374});
    pointer_to(current_);
    // Drops the time the search took, so that it does not count as idle time.
    lap();
  }

  // Remembers the item left behind, which key_left() and key_right() use to return from the side
  // buttons.
  void select(uint32_t item) {
    if (item == current_) return;
    previous_ = current_;
    current_ = item;
    changed_ = true;
  }

  bool in(const LinkHotSpot& r) { return regs(kFeMouseInRect, r.left, r.right, r.top, r.bottom) != 0; }

  // The first rectangle that holds the pointer wins, and a pointer over none of them leaves the
  // selection alone.
  void hot_spots() {
    if (in(kUpSpot)) return select(kGamesUp);
    if (in(kDownSpot)) return select(kGamesDown);
    if (hosting_offered() && in(kHostSpot)) return select(kGamesHost);
    if (in(kBackSpot)) return select(kGamesBack);
    for (uint32_t k = 1; k <= kGamesRows; ++k) {
      // Rows without a game cannot be picked: with 10 games and scroll_ at 4, just rows 1 to 6
      // respond.
      if (static_cast<int32_t>(k) > count() - scroll_) break;
      // Row 3 spans 186 + 42 = 228 to 205 + 42 = 247.
      const LinkHotSpot row = {kRowLeft, kRowRight, kRowTop + kRowStep * (k - 1), kRowBottom + kRowStep * (k - 1)};
      if (in(row)) return select(k);
    }
  }

  // The name of a game in the page's 20-byte buffer: a longer name is cut at 19 characters.
  void copy_name(uint32_t from) {
    uint32_t i = 0;
    for (; i + 1 < kGamesNameBytes && guest_r8(from + i) != 0; ++i) guest_w8(name_ + i, guest_r8(from + i));
    guest_w8(name_ + i, 0);
  }

  void rows() {
    regs(kTextSelectColour, kLinkBeige);
    for (uint32_t r = 0; r < kGamesRows && scroll_ + static_cast<int32_t>(r) < count(); ++r) {
      copy_name(entry(scroll_ + static_cast<int32_t>(r)));
      if (static_cast<int32_t>(call_args(c_, kFontTextWidth, kGamesSelf, {name_})) >= static_cast<int32_t>(kRowLowerWidth)) {
        // A name too wide for its row is put in lower case in the page's own buffer; the game's
        // entry keeps its spelling.
        regs(kGameLowercaseString, name_);
      }
      // The highlight waits until the opening animation has reached its last frame.
      const bool gold = current_ == r + 1 && step_ > 6;
      if (gold) regs(kTextSelectColour, kLinkGold);
      regs(kTextDrawFitted, name_, kRowX, kRowFirstY + kRowStep * r, kRowLimit);
      if (gold) regs(kTextSelectColour, kLinkBeige);
    }
  }

  // Draws the whole page, and on the first call also plays the opening. step_ runs from 1 to 7
  // over the animation frames, 8 is a plain page without a frame, and from 9 on each call makes
  // one round and ends.
  void redraw() {
    for (;;) {
      if (step_ == 1) sound(kLinkSoundAnimation);
      if (step_ < 8) deadline(kFrameTicks);
      begin_screen();
      draw(kGamesBackground);
      if (is_button(current_)) draw(lit(current_));
      rows();
      if (step_ < 8) {
        // The table's first word is the shape file itself, so frames 1 to 7 sit in the words after
        // it.
        call_args(c_, kShapeDrawKeyedPlaced, kGamesSelf, {shape(guest_r32(kLinkScreenShapes + 4 * step_))});
        // The last two frames are drawn over the lit button, so it is drawn once more on top.
        if ((step_ == 6 || step_ == 7) && is_button(current_)) draw(lit(current_));
      }
      if (step_ < kOpened) ++step_;
      // The player list appears just in the redraw that follows an idle search. After a quicker
      // change, such as a move to another row, the panel is put back empty until the next search.
      if (gathered_ < kGamesRefreshTicks) {
        call_args(c_, kShapeDraw, kGamesSelf, {image(panel_), kPanelX, kPanelY});
      } else if (is_row(current_)) {
        call_args(c_, kShapeDraw, kGamesSelf, {image(panel_), kPanelX, kPanelY});
        const uint32_t game = entry(scroll_ + static_cast<int32_t>(current_) - 1);
        regs(kLinkPlayersDraw, game, game + kGameEntrySession);
      }
      // Idle time starts afresh after each drawing, and the lap below keeps the drawing itself out
      // of it.
      gathered_ = 0;
      lap();
      present();
      if (step_ > 8) plain(kFeCursorDraw);
      if (step_ < 8) wait_deadline();
      if (step_ == 8) {
        // Input that came in during the opening is dropped here.
        armed_ = false;
        guest_w16(kLinkSearchKey, 0);
      }
      if (step_ >= kOpened) break;
      guest_loop_tick();
    }
    changed_ = false;
  }

  void action() {
    switch (current_) {
      case kGamesUp:
        if (scroll_ > 0) {
          --scroll_;
          changed_ = true;
        }
        break;
      case kGamesDown:
        // Stops with the last game in row 8: with 10 games scroll_ goes no higher than 2.
        if (scroll_ < count() - static_cast<int32_t>(kGamesRows)) {
          ++scroll_;
          changed_ = true;
        }
        break;
      case kGamesHost:
      case kGamesBack:
        leave_ = true;
        break;
      default:
        // A click on an empty row does nothing: with 3 games, row 4 fails this test.
        if (count() >= static_cast<int32_t>(current_) + scroll_) leave_ = true;
        break;
    }
  }

  // Walks up the rows and, if the list is scrolled, from row 1 onto item 0; on the up arrow each
  // further press scrolls by one game. The side buttons ignore it.
  void key_up() {
    if (current_ == kGamesHost || current_ == kGamesBack) return;
    hide();
    if (current_ == kGamesUp) {
      if (scroll_ > 0) --scroll_;
    } else if (!(current_ == 1 && scroll_ == 0)) {
      --current_;
    }
    pointer_to(current_);
    changed_ = true;
  }

  void key_down() {
    if (current_ == kGamesHost || current_ == kGamesBack) return;
    hide();
    if (current_ <= kGamesRows) {
      // Stops at the last game in a short list. With more than 8 games, row 8 steps on to item 9,
      // from where further presses scroll.
      if (static_cast<int32_t>(current_) < count()) ++current_;
    } else if (scroll_ < count() - static_cast<int32_t>(kGamesRows)) {
      ++scroll_;
    }
    pointer_to(current_);
    changed_ = true;
  }

  // Goes from the list to the host button, or from the back button to the item it was reached
  // from.
  void key_left() {
    if (current_ == kGamesHost) return;
    if (current_ == kGamesBack) {
      hide();
      // There is no earlier item to return to, so the first game is taken, else the host button;
      // if neither is there, the selection stays.
      if (previous_ == kGamesBack) {
        if (count() > 0) current_ = 1;
        else if (hosting_offered()) current_ = kGamesHost;
      } else {
        current_ = previous_;
      }
    } else {
      if (!hosting_offered()) return;
      hide();
      previous_ = current_;
      current_ = kGamesHost;
    }
    pointer_to(current_);
    changed_ = true;
  }

  // The mirror of key_left(): from the list to the back button, or from the host button back to
  // the earlier item.
  void key_right() {
    hide();
    if (current_ == kGamesHost) {
      if (previous_ == kGamesHost) current_ = count() > 0 ? 1u : static_cast<uint32_t>(kGamesBack);
      else current_ = previous_;
    } else if (current_ != kGamesBack) {
      previous_ = current_;
      current_ = kGamesBack;
    }
    pointer_to(current_);
    changed_ = true;
  }

  // Two latches stop one press from acting twice. armed_ must be set for a key or click to count
  // and is cleared by each one that is handled; released_ does the same for the mouse buttons.
  // Both return when the input is let go or after more than kGamesArmTicks, so a held key repeats
  // at that pace.
  void input() {
    if (!armed_) {
      // Each lap adds just the time since the one before, so the additions here and in pass() do
      // not count the same ticks twice.
      gathered_ += lap();
      if (gathered_ > kGamesArmTicks) armed_ = true;
    }
    uint32_t buttons;
    if (pointer_visible()) {
      buttons = call_args(c_, kFePointerPoll, kGamesSelf, {}) & 0xFFFF;
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(buttons));
    } else {
      buttons = guest_r16(kMenuMouseButtons);
    }
    if (buttons == 0) released_ = true;
    if (!released_) {
      gathered_ += lap();
      if (gathered_ > kGamesArmTicks) released_ = true;
    }
    plain(kFePointerWake);
    plain(kFeMusicPump);
    uint32_t key = call_args(c_, kMenuReadKey, kGamesSelf, {}) & 0xFFFF;
    // A key noted in kLinkSearchKey is used when the menu has none of its own, and it passes
    // without waiting for armed_.
    if (key == 0 && guest_r16(kLinkSearchKey) != 0) {
      key = guest_r16(kLinkSearchKey);
      armed_ = true;
      guest_w16(kLinkSearchKey, 0);
    }
    if (buttons == kLinkButtonRight && released_) {
      // The right button is turned into Enter on the back button, so leave() finds that item and
      // returns 0.
      current_ = kGamesBack;
      armed_ = true;
      key = kMenuKeyEnter;
    }
    // Kept for leave(), where Esc must win over a highlighted game.
    last_key_ = key;
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons != 0 && released_)) {
      if (!armed_) return;
      plain(kFeClickFeedback);
      if (buttons == kLinkButtonRight) leave_ = true;
      else action();
      armed_ = false;
      released_ = false;
      gathered_ = 0;
      lap();
      return;
    }
    if (key == 0) {
      armed_ = true;
      return;
    }
    if (!armed_) return;
    switch (key) {
      case kMenuKeyEsc: leave_ = true; break;
      case kMenuKeyUp: key_up(); break;
      case kMenuKeyDown: key_down(); break;
      case kMenuKeyLeft: key_left(); break;
      case kMenuKeyRight: key_right(); break;
      default: break;
    }
    armed_ = false;
    gathered_ = 0;
    lap();
  }

  void pass() {
    hot_spots();
    gathered_ += lap();
    if (gathered_ >= kGamesRefreshTicks) {
      search();
      // The new list may be shorter: a highlight on row 5 with 3 games left moves to row 3, and
      // with none left to the back button.
      if (is_row(current_) && count() < static_cast<int32_t>(current_)) {
        current_ = count() == 0 ? static_cast<uint32_t>(kGamesBack) : static_cast<uint32_t>(count());
      }
      changed_ = true;
    }
    if (changed_) redraw();
    input();
  }

  // Plays the opening backwards, puts the page and the mouse area back and then carries out the
  // choice. The result is 0 for going back; otherwise it tells how hosting or joining went.
  uint32_t leave() {
    sound(kLinkSoundAnimation);
    for (uint32_t j = kFrameCount; j-- > 0;) {
      deadline(kFrameTicks);
      begin_screen();
      // j runs from 6 down to 0, so frames 7 to 1 are shown.
      call_args(c_, kShapeDrawKeyedPlaced, kGamesSelf, {shape(guest_r32(kLinkScreenShapes + 4 * (j + 1)))});
      present();
      wait_deadline();
    }
    deadline(kLinkIdleTicks);
    call_args(c_, kBmpDestroy, kGamesSelf, {panel_});
    begin_screen();
    call_args(c_, kShapeDraw, kGamesSelf, {image(list_), kListX, kListY});
    call_args(c_, kGfxBeginBack, kGamesSelf, {});
    call_args(c_, kShapeDrawPlaced, kGamesSelf, {image(guest_r32(kMenuScreenBitmap))});
    call_args(c_, kGfxPresent, kGamesSelf, {});
    plain(kFeCursorDraw);
    call_args(c_, kBmpDestroy, kGamesSelf, {list_});
    call_args(c_, kMouseSetArea, kGamesSelf, {0, 0, 640, 480});
    // Tested first because Esc leaves current_ on whatever item was highlighted, which could be a
    // game.
    if (current_ == kGamesBack || last_key_ == kMenuKeyEsc) return 0;
    if (current_ == kGamesHost) return call_eax(c_, kLinkHostGame, kGamesSelf, kPlayerName) != 0 ? 1 : 0;
    if (is_row(current_)) {
      const uint32_t game = entry(scroll_ + static_cast<int32_t>(current_) - 1);
      return regs(kLinkJoinGame, game + kGameEntrySession, entry(0));
    }
    return 0;
  }

  GuestCpuState& c_;
  uint32_t name_;
  uint32_t x_[kGamesItems] = {}, y_[kGamesItems] = {};
  uint32_t list_ = 0, panel_ = 0, games_ = 0;
  // gathered_ counts the ticks since the last drawing or handled input and serves both the search
  // and the latches in input().
  uint32_t previous_ = kGamesHost, current_ = kGamesHost, gathered_ = 0, step_ = 1, last_key_ = 0;
  int32_t scroll_ = 0;
  bool armed_ = false, changed_ = true, leave_ = false, released_ = false;
};
}  // namespace

// The name buffer lies in the guest frame because the text routines are given its address.
void link_games_screen(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kGamesNameBytes);
  GamesPage page(c, frame.at(0));
  const uint32_t result = page.run();
  ret_eax(c, result);
}
