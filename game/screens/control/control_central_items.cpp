// Control Central's ten items: the hover over their hot spots, the keys and clicks, and the blocks
// the program's tables of code addresses select for each item. A table entry that names none of
// the blocks below runs the code at that address through the dispatcher.
#include "game/flow/flow_main.h"  // the muted volume words
#include "game/screens/control/control_central_screen.h"
#include "game/screens/control/control_settings.h"

namespace {
// Fields run left, right, top, bottom, the argument order of in_rect(), so the initialisers below
// are not x, y pairs.
struct CcRect {
  int32_t l, r, t, b;
};
// spot is the whole area of an item. left and right are the arrows inside it, which hover() tests
// only once the item has been chosen.
struct CcItemSpots {
  CcRect spot, left, right;
};
// Indexed by item_ for items 0 to 3. The accept functions use the same order: 0 opponent, 1 car, 2
// track, 3 race type.
constexpr CcItemSpots kCcSpots[4] = {
    {{339, 625, 97, 218}, {341, 362, 145, 168}, {605, 623, 145, 168}},
    {{19, 330, 112, 282}, {21, 40, 186, 209}, {310, 329, 186, 209}},
    {{339, 549, 252, 383}, {341, 360, 305, 334}, {527, 548, 305, 334}},
    {{90, 332, 314, 384}, {92, 107, 340, 365}, {310, 325, 340, 365}},
};
// A click on the opponent's right arrow is tested against this rectangle, one pixel wider than the
// right arrow hover() uses for item 0.
constexpr CcRect kCcOpponentRightClick = {605, 624, 145, 168};
constexpr CcRect kCcItem4 = {0, 112, 442, 465}, kCcItem5 = {165, 293, 442, 465};
constexpr CcRect kCcItem6 = {363, 437, 440, 470}, kCcItem7 = {504, 639, 442, 465};
constexpr CcRect kCcItem9 = {337, 523, 219, 246}, kCcBar = {0, 640, 0, 56};
constexpr uint32_t kCcButtonLeft = 1;
constexpr int16_t kCcOpponentType2Mark = 8;
// Passed to navigate() when an arrow key has no target in the present state. It must stay outside
// the item numbers.
constexpr int32_t kCcNoChange = -1;
constexpr uint32_t kCcSeriesWords = 8;

// Blocks of the highlight tables.
enum CcHighlightBlock : uint32_t {
  // These values are compared with the dwords read from the highlight tables. A value that no
  // longer matches its table entry sends that item to the default case of block().
  kHlItem0 = 0x434595, kHlItem1 = 0x43466A, kHlItem2 = 0x4346DB, kHlItem3 = 0x43474D, kHlKind = 0x434607,
  kHl9A0 = 0x4347B5, kHl9A8 = 0x4347C3, kHlChat = 0x4347D0, kHl9B0 = 0x4347DE, kHlNothing = 0x4347FB,
  kHl2_9A0 = 0x434C04, kHl2Chat = 0x434C12, kHl2_9A8 = 0x434C20, kHl2_9B0 = 0x434C2E, kHl2Kind = 0x434C3C,
  kHl2Nothing = 0x434C88,
};
// Blocks of the accept table.
enum CcAcceptBlock : uint32_t {
  kAcOpponent = 0x435215, kAcCar = 0x43561F, kAcTrack = 0x435A0D, kAcRaceType = 0x4358C2, kAcRace = 0x435DF6,
  kAcOptions = 0x435B3E, kAcLeave = 0x435C7C, kAcChat = 0x435CF7, kAcKind = 0x43518C, kAcNothing = 0x4360BC,
};
// Arrow blocks of the Right and Left tables.
enum CcArrowBlock : uint32_t {
  // Each of these blocks changes a setting of the selected item and leaves item_ alone. The
  // navigation blocks, which move between items, appear as plain addresses in block().
  kArOpponentNext = 0x4366F1, kArCarNext = 0x436868, kArTrackNext = 0x43698D, kArRaceTypeNext = 0x43658A,
  kArOpponentPrev = 0x436BED, kArCarPrev = 0x436D5F, kArTrackPrev = 0x436E7B, kArRaceTypePrev = 0x436A2F,
};
}  // namespace

// ---- hover ----

void ControlCentralScreen::hover() {
  // The old item and arrow are kept so that changed_ is raised only when this pass ends with a
  // different pair. Nothing here clears changed_.
  const int16_t before_item = item_, before_arrow = arrow_;
  auto in = [this](const CcRect& r) { return in_rect(r.l, r.r, r.t, r.b); };
  const bool link = linked();
  const int16_t rt = race_type();
  auto none = [this] {
    item_ = kCcItemNone;
    set_word(kCcHoverCell, -1);
  };
  bool decided = false;
  if (in(kCcSpots[0].spot)) {
    // Item 0 can be selected without a link in race types 1 and 2, with a link in type 2 by the
    // master or when the opponent is not free, and with a link in type 3 when it is not free.
    // States that match neither branch go on to the chain below, where no other rectangle overlaps
    // this spot, so they end in none() as well.
    const bool offered = (!link && (rt == 1 || rt == 2)) || (link && rt == 2 && (master() || !free_opponent())) ||
                         (link && rt == 3 && !free_opponent());
    if (offered) {
      item_ = 0;
      decided = true;
    } else if (link && (rt == 1 || (rt == 2 && !master() && free_opponent()))) {
      none();
      decided = true;
    }
  }
  if (!decided) {
    if (in(kCcSpots[1].spot) && !no_driving()) {
      item_ = 1;
    } else if (in(kCcSpots[2].spot)) {
      // Over the spot but not permitted, item_ keeps its earlier value instead of going to none().
      // The spots of items 3, 4 and 6 work the same way.
      if (!link || host_word()) item_ = 2;
    } else if (in(kCcSpots[3].spot)) {
      if (!link || host_word()) item_ = 3;
    } else if (in(kCcItem5)) {
      item_ = 5;
    } else if (in(kCcItem7)) {
      item_ = 7;
    } else if (in(kCcItem6)) {
      if (link) item_ = 6;
    } else if (in(kCcItem4)) {
      if (!link || race_can_start()) item_ = 4;
    } else if (link && (rt == 2 || rt == 3) && in(kCcItem9)) {
      item_ = 9;
    } else if (link && in(kCcBar)) {
      player_cells();
    } else {
      none();
    }
  }
  // The arrow is worked out anew on each pass, and items above 3 have none. With item 0 offered, a
  // pointer at 350,150 lies inside 341..362 by 145..168, so arrow_ becomes 1 and the highlight
  // adds the left arrow shape.
  arrow_ = 0;
  if (item_ >= 0 && item_ <= 3) {
    const CcItemSpots& s = kCcSpots[item_];
    if (in(s.left))
      arrow_ = 1;
    else if (in(s.right))
      arrow_ = 2;
  }
  if (item_ != before_item || arrow_ != before_arrow) changed_ = true;
}

// ---- highlight blocks ----

void ControlCentralScreen::item_highlight() {
  run_block(kCcHighlightTable, static_cast<uint32_t>(kCcItemCount));
}
void ControlCentralScreen::item_highlight2() {
  run_block(kCcHighlight2Table, static_cast<uint32_t>(kCcItemCount));
}

// entries must be the real length of the table, because the dword is read without a further check.
// Item 4 in the accept table reads 0x432F34 + 16 = 0x432F44. A negative item, or item 9 with a
// table of 9, does nothing.
void ControlCentralScreen::run_block(uint32_t table, uint32_t entries) {
  if (item_ < 0 || static_cast<uint32_t>(item_) >= entries) return;
  block(guest_r32(table + 4 * static_cast<uint32_t>(item_)));
}

// ---- keys and clicks ----

void ControlCentralScreen::keys_and_clicks() {
  // The variant lasts as long as the key is held in race type 1. Comparing it with the stored mark
  // limits the picture reset and the flag update to the pass where the state flips.
  const bool variant = race_type() == 1 && call_args(c_, kKeyIsDown, kCcSelf, {kCcVariantScan}) != 0;
  if (variant != (guest_r16(kRaceTypePictureMark) != 0)) {
    set_word(kRaceTypePictureMark, variant ? 1 : 0);
    picture_key(kPictureKeyRaceType, kPictureKeyNone);
    recompose_ = true;
    const uint32_t flags = guest_r32(kRaceFlagsWord);
    // Only the variant bit changes and the other race flags survive: 8 becomes 12 while the key is
    // held and 8 again after it.
    guest_w32(kRaceFlagsWord, variant ? flags | kCcRaceFlagVariant : flags & ~kCcRaceFlagVariant);
  }
  if (guest_r16(kMenuPointerVisible) != 0) {
    const uint32_t b = cc_regs(c_, kFePointerPoll, 0) & 0xFFFF;
    guest_w16(kMenuMouseButtons, static_cast<uint16_t>(b));
    // A click needs a pass with no button down first, so holding the button gives one accept and
    // not one per pass.
    if (b == 0) released_ = true;
  } else if (guest_r16(kMenuMouseButtons) == 0) {
    released_ = true;
  }
  cc_plain(c_, kFePointerWake);
  const uint32_t key = read_key();

  bool host_started = false;
  // A linked player who is not the master follows the start of the race from here. Item 4 is
  // forced and its accept block runs even if ready_ is false.
  if (linked() && !master() && cc_regs(c_, kLinkBeginRaceGuest, 0) != 0) {
    item_ = 4;
    host_started = true;
  }
  const bool click = guest_r16(kMenuMouseButtons) == kCcButtonLeft && released_;
  if (host_started || key == kMenuKeyEnter || key == kMenuKeySpace || click) {
    if (!host_started) cc_regs(c_, kFeClickFeedback, 0, ready_ ? 1 : 0);
    // ready_ comes back on a pass that reads no key, so a held Enter acts once. A press that
    // arrives too early still falls into the code below and uses up released_.
    if (ready_ || host_started) {
      sound(kCcSoundAccept);
      // With the mouse over player 1's cell, the master's accept drops that player, and the block
      // of the selected item does not run.
      if (!host_started && linked() && master() && guest_r16(kCcHoverPlayerOne) != 0)
        cc_regs(c_, kScrControlDropPlayer, 1);
      else
        run_block(kCcAcceptTable, static_cast<uint32_t>(kCcItemCount));
    }
    // race_event() sets returned_ when the link was aborted. The screen is then being left, so its
    // input state is not touched again.
    if (returned_) return;
    released_ = false;
    ready_ = false;
    lap();
    hold_ticks_ = 0;
    follow_current_player();
    return;
  }
  if (key == 0) {
    ready_ = true;
    return;
  }
  if (!ready_) return;
  // Esc asks to leave whatever item is selected, without going through a table.
  if (key == kMenuKeyEsc) {
    sound(kCcSoundAccept);
    leave_asked();
  } else if (key == kMenuKeyUp || key == kMenuKeyDown || key == kMenuKeyRight || key == kMenuKeyLeft) {
    cc_plain(c_, kFePointerHide);
    // The counts are the table lengths. Right and Left have no entry for item 9, so those keys
    // change nothing there.
    if (key == kMenuKeyUp) run_block(kCcUpTable, 10);
    if (key == kMenuKeyDown) run_block(kCcDownTable, 10);
    if (key == kMenuKeyRight) run_block(kCcRightTable, 9);
    if (key == kMenuKeyLeft) run_block(kCcLeftTable, 9);
  } else {
    // Any other key leaves ready_ set and does not restart the idle time.
    return;
  }
  arm_idle();
  lap();
  ready_ = false;
  hold_ticks_ = 0;
  follow_current_player();
}

// ---- the blocks ----

void ControlCentralScreen::navigate(int32_t to) {
  // Without a target the item, the pointer and changed_ stay as they are, though the caller still
  // counts the key as used.
  if (to == kCcNoChange) return;
  item_ = static_cast<int16_t>(to);
  pointer_to_item();
  changed_ = true;
}

// Common end of a click on an arrow. The argument is not used. The accept sound has already been
// played by keys_and_clicks().
void ControlCentralScreen::arrow_done(int32_t) {
  recompose_ = true;
  pointer_to_item();
}

// The link, race type, opponent, player count and item are read once before the switch, so the
// navigation rules judge the state as it was when the key arrived.
void ControlCentralScreen::block(uint32_t address) {
  const bool link = linked();
  const int16_t rt = race_type();
  const bool free = free_opponent();
  const int32_t n = players();
  const int32_t item = item_;
  // Plays the sound itself because the arrow key path in keys_and_clicks() plays none. The setting
  // changes before the pointer is placed and the redraw is asked for.
  auto arrow_key = [this](auto rule) {
    sound(kCcSoundAccept);
    rule();
    pointer_to_item();
    recompose_ = true;
  };
  switch (address) {
    // Highlight drawing in the composition: items 0..3 keyed, the others placed.
    case kHlItem0:
    case kHlItem1:
    case kHlItem2:
    case kHlItem3: {
      static constexpr uint32_t kShapes[4][3] = {{0x4AF928, 0x4AF930, 0x4AF938},
                                                 {0x4AF958, 0x4AF960, 0x4AF968},
                                                 {0x4AF970, 0x4AF978, 0x4AF980},
                                                 {0x4AF988, 0x4AF990, 0x4AF998}};
      const uint32_t k = address == kHlItem0 ? 0 : address == kHlItem1 ? 1 : address == kHlItem2 ? 2 : 3;
      // The item's own shape goes first and the arrow shape is drawn after it, so at most two
      // shapes are drawn per pass.
      draw_keyed(kShapes[k][0]);
      if (arrow_ == 1) draw_keyed(kShapes[k][1]);
      if (arrow_ == 2) draw_keyed(kShapes[k][2]);
      break;
    }
    case kHlKind:
    case kHl2Kind:
      draw(free ? 0x4AF940 : guest_r16(kLinkModeWord) == 1 ? 0x4AF948 : 0x4AF950);
      break;
    case kHl9A0:
    case kHl2_9A0:
      draw(0x4AF9A0);
      break;
    case kHl9A8:
    case kHl2_9A8:
      draw(0x4AF9A8);
      break;
    case kHlChat:
    case kHl2Chat:
      draw(kCcChatMark);
      break;
    case kHl9B0:
    case kHl2_9B0:
      draw(0x4AF9B0);
      break;
    case kHlNothing:
    case kHl2Nothing:
    case kAcNothing:
      break;

    // Accept blocks.
    case kAcOpponent:
      accept_opponent();
      break;
    case kAcCar:
      accept_car();
      break;
    case kAcTrack:
      accept_track();
      break;
    case kAcRaceType:
      accept_race_type();
      break;
    case kAcRace:
      race_event();
      break;
    case kAcOptions:
      options_or_chat(true);
      break;
    case kAcChat:
      options_or_chat(false);
      break;
    case kAcLeave:
      leave_asked();
      break;
    case kAcKind:
      accept_opponent_kind();
      break;

    // Arrow blocks of the Right and Left keys.
    case kArOpponentNext:
      arrow_key([this] { opponent_next(); });
      break;
    case kArOpponentPrev:
      arrow_key([this] { opponent_prev(); });
      break;
    case kArCarNext:
      arrow_key([this] { car_next(); });
      break;
    case kArCarPrev:
      arrow_key([this] { car_prev(); });
      break;
    case kArTrackNext:
      arrow_key([this] { cc_plain(c_, kScrControlTrackNext); });
      break;
    case kArTrackPrev:
      arrow_key([this] {
        cc_plain(c_, kScrControlTrackPrev);
        // Runs after the step, since it corrects a track number that has gone below 0 and then
        // derives car, opponent and laps from the result.
        track_left_key();
      });
      break;
    case kArRaceTypeNext:
      arrow_key([this] { cc_regs(c_, kScrControlRaceTypeStep, kMenuKeyRight); });
      break;
    case kArRaceTypePrev:
      arrow_key([this] { cc_regs(c_, kScrControlRaceTypeStep, kMenuKeyLeft); });
      break;

    // Navigation blocks.
    case 0x4361FC:
      // A linked player reaches item 4 only as master with at least two players, otherwise item 5.
      // Without a link the target is item 4.
      navigate(link ? (master() && n >= 2 ? 4 : 5) : 4);
      break;
    case 0x436237:
      if (master() && rt == 3 && free)
        navigate(n >= 2 ? 4 : kCcNoChange);
      else if (!master() && free)
        navigate(kCcNoChange);
      else
        navigate(0);
      break;
    case 0x436285:
      if (link)
        navigate(rt == 2 || rt == 3 ? 9 : master() && n >= 2 ? 4 : kCcNoChange);
      else
        navigate(rt == 1 || rt == 2 ? 0 : 4);
      break;
    case 0x436308:
    case 0x436B5F:
      navigate(item - 1);
      break;
    case 0x436312:
      if (link)
        navigate(!no_driving() ? (host_word() ? 3 : 1) : rt == 1 ? kCcNoChange : 9);
      else
        navigate(3);
      break;
    case 0x43635C:
    case 0x436529:
      navigate(1);
      break;
    case 0x4363BD:
      navigate(link && (rt == 2 || rt == 3) ? 9 : 1);
      break;
    case 0x4363F1:
      navigate(link && no_driving() ? 5 : 1);
      break;
    case 0x43641C:
      navigate(!link || host_word() ? 2 : 5);
      break;
    case 0x43644E:
      navigate(3);
      break;
    case 0x43645D:
    case 0x436687:
      navigate(!link || (n >= 2 && host_word()) ? 4 : 5);
      break;
    case 0x43648E:
      if (link) {
        // While driving is allowed, these tests agree with the rule in hover() for offering item
        // 0. In race type 2 with a free opponent the master goes to item 0 and another player to
        // item 9, as item 0 is closed to him.
        if (no_driving())
          navigate(free ? 9 : 0);
        else if (rt == 1)
          navigate(1);
        else if (!free || (rt != 3 && master()))
          navigate(0);
        else
          navigate(9);
      } else {
        navigate(rt == 1 || rt == 2 ? 0 : 1);
      }
      break;
    case 0x4365F7:
      navigate(link ? item + 1 : 7);
      break;
    case 0x43664C:
      navigate(item + 1);
      break;
    case 0x436AEA:
      navigate(!link || race_can_start() ? 4 : 7);
      break;
    case 0x436A9C:
      navigate(link ? 6 : 5);
      break;
    case 0x436BA5:
    case 0x4369FD:
      navigate(7);
      break;
    case 0x436FD0:
      navigate(4);
      break;

    default:
      // kCcSelf is pushed before the dispatch, so it is on the guest stack when the block starts.
      push(c_, kCcSelf);
      guest_dispatch(c_, address);
      break;
  }
}

void ControlCentralScreen::accept_opponent() {
  const CcItemSpots& s = kCcSpots[0];
  // The arrows are tested by pointer position before the main action, so Enter with the pointer on
  // an arrow steps the opponent too.
  if (in_rect(kCcOpponentRightClick.l, kCcOpponentRightClick.r, kCcOpponentRightClick.t, kCcOpponentRightClick.b)) {
    opponent_next();
    arrow_done(0);
  } else if (in_rect(s.left.l, s.left.r, s.left.t, s.left.b)) {
    opponent_prev();
    arrow_done(0);
  } else if (!linked()) {
    if (guest_r16(kRemoteFlag) == 0 && car() != 11) showcase(true);
  } else if (master() && current_player() != 0 && !free_opponent()) {
    cc_regs(c_, kScrControlDropPlayer, static_cast<uint32_t>(static_cast<int32_t>(current_player())));
  }
}

void ControlCentralScreen::accept_car() {
  const CcItemSpots& s = kCcSpots[1];
  if (in_rect(s.right.l, s.right.r, s.right.t, s.right.b)) {
    car_next();
    arrow_done(1);
  } else if (in_rect(s.left.l, s.left.r, s.left.t, s.left.b)) {
    car_prev();
    arrow_done(1);
  } else if (!linked() && car() != 11) {
    showcase(false);
  }
}

void ControlCentralScreen::accept_track() {
  const CcItemSpots& s = kCcSpots[2];
  if (in_rect(s.right.l, s.right.r, s.right.t, s.right.b)) {
    cc_plain(c_, kScrControlTrackNext);
    arrow_done(2);
  } else if (in_rect(s.left.l, s.left.r, s.left.t, s.left.b)) {
    cc_plain(c_, kScrControlTrackPrev);
    arrow_done(2);
  } else if (guest_r16(kRemoteFlag) == 0 && track() != kTrackTenth) {
    track_selection();
  }
}

void ControlCentralScreen::accept_race_type() {
  const CcItemSpots& s = kCcSpots[3];
  if (in_rect(s.right.l, s.right.r, s.right.t, s.right.b)) {
    cc_regs(c_, kScrControlRaceTypeStep, kMenuKeyRight);
    arrow_done(3);
  } else if (in_rect(s.left.l, s.left.r, s.left.t, s.left.b)) {
    cc_regs(c_, kScrControlRaceTypeStep, kMenuKeyLeft);
    arrow_done(3);
  } else {
    bool any = false;
    // The standings open once at least one of the eight words is nonzero. With all of them zero,
    // accepting outside the arrows has no effect.
    for (uint32_t i = 0; i < kCcSeriesWords; ++i) any |= guest_r16(kTracksCompleted + 2 * i) != 0;
    if (any) standings();
  }
}

void ControlCentralScreen::accept_opponent_kind() {
  set_free_opponent(!free_opponent());
  picture_key(kPictureKeyOpponent, kPictureKeyNone);
  bar_redraw_ = true;
  pointer_to_item();
  // Tested after the toggle: on the way back from a free opponent, the opponent word takes the car
  // of the current player.
  if (linked() && !free_opponent()) set_opponent(player_car(current_player()));
  recompose_ = true;
}

void ControlCentralScreen::leave_asked() {
  // The question appears only while event_on() holds, and an answer of 0 keeps the screen open.
  // Otherwise the exit is recorded, and a linked game also raises kLinkAbort, which race_event()
  // checks.
  if (event_on() && cc_regs(c_, kMenuPopupChoose, second_language() ? kCcMsgEventSecond : kCcMsgEventFirst) == 0) return;
  cc_plain(c_, kKeyFlush);
  exit_ = true;
  result_ = kControlResultLeft;
  if (linked()) set_word(kLinkAbort, 1);
}

// ---- setting rules of the arrows ----

void ControlCentralScreen::opponent_next() {
  const int16_t rt = race_type();
  if (linked() && free_opponent() && rt == 2) {
    // A free linked opponent in race type 2 has its own setting, which cycles through 0..8: 8 + 1
    // = 9 gives 0.
    set_word(rs(kRsSetting164), (guest_rs16(rs(kRsSetting164)) + 1) % 9);
    picture_key(kPictureKeyOpponent, kPictureKeyNone);
    return;
  }
  if (linked() && !free_opponent()) {
    const int32_t n = players();
    const int32_t next = current_player() + 1;
    set_word(kLinkedOpponentPlayer, next >= n ? 0 : next);
    return;
  }
  const int16_t o = opponent();
  const int32_t wrap = rt == 2 ? 9 : 8;
  // Race type 2 has opponents 0..8, the others 0..7. The special values 10 and 11 both lead to 0.
  set_opponent(o == 11 ? 0 : (o + 1 >= wrap ? 0 : o + 1));
}

void ControlCentralScreen::opponent_prev() {
  const int16_t rt = race_type();
  if (linked() && free_opponent() && rt == 2) {
    const int32_t v = guest_rs16(rs(kRsSetting164)) - 1;
    set_word(rs(kRsSetting164), v < 0 ? 8 : v);
    picture_key(kPictureKeyOpponent, kPictureKeyNone);
    return;
  }
  if (linked() && !free_opponent()) {
    const int32_t p = current_player();
    set_word(kLinkedOpponentPlayer, p == 0 ? players() - 1 : p - 1);
    // -1 matches no player number, so the bar no longer counts as drawn for the current player.
    set_word(kCcShownPlayer, -1);
    return;
  }
  const int16_t o = opponent();
  if (rt == 2)
    set_opponent(o == 11 ? 8 : (o - 1 < 0 ? 8 : o - 1));
  else
    set_opponent(o == 11 || o == 0 ? 7 : o - 1);
}

void ControlCentralScreen::car_next() {
  const int16_t cw = car();
  if (race_type() == kRaceTypeOfBonusRules) {
    const int16_t t = track();
    // Under the bonus rules the track limits the cars: tracks 0 and 3 allow 0..2, tracks 1, 4 and
    // 5 allow 3..5, the rest 6 and 7. On track 4, car 5 steps to 6, which is above 5, and returns
    // to 3.
    const int32_t lo = t == 0 || t == 3 ? 0 : t == 1 || t == 4 || t == 5 ? 3 : 6;
    const int32_t hi = t == 0 || t == 3 ? 2 : t == 1 || t == 4 || t == 5 ? 5 : 7;
    set_car(cw + 1 > hi ? lo : cw + 1);
  } else if (cw == 7 && guest_r16(kSpecialCarWord) != 0) {
    set_car(11);
  } else {
    set_car(cw + 1 >= 8 ? 0 : cw + 1);
  }
  cc_plain(c_, kFeApplyCarOptions);
}

void ControlCentralScreen::car_prev() {
  const int16_t cw = car();
  // Tested before the bonus rules, because 11 lies outside every range and must come back to 7.
  if (cw == 11) {
    set_car(7);
  } else if (race_type() == kRaceTypeOfBonusRules) {
    const int16_t t = track();
    const int32_t v = cw - 1;
    if (t == 0 || t == 3)
      set_car(v < 0 ? 2 : v);
    else if (t == 1 || t == 4 || t == 5)
      set_car(v <= 2 ? 5 : v);
    else
      set_car(v < 6 ? 7 : v);
  } else {
    const int32_t v = cw - 1;
    set_car(v < 0 ? (guest_r16(kSpecialCarWord) != 0 ? 11 : 7) : v);
  }
  cc_plain(c_, kFeApplyCarOptions);
}

void ControlCentralScreen::track_left_key() {
  // The step left of the first track gives a negative number. It wraps to the bonus track if that
  // is available, else to track 7, before the number is used as an index below.
  if (track() < 0) set_word(rs(kRsTrack), guest_r32(kBonusTrackWord) != 0 ? kTrackBonus : 7);
  if (race_type() == kRaceTypeOfBonusRules) {
    set_car(guest_rs16(kTrackDefaultCars + 2 * static_cast<uint32_t>(static_cast<uint16_t>(track()))));
    cc_plain(c_, kFeApplyCarOptions);
    picture_key(kPictureKeyOpponent, kPictureKeyNone);
    set_opponent(kCcOpponentFreeMark);
  }
  derive_laps();
}

// ---- sub-screens and the race event ----

void ControlCentralScreen::showcase(bool of_opponent) {
  cc_plain(c_, kFeMusicFadeOut);
  fade_out();
  cc_plain(c_, kFeMusicClose);
  cc_regs(c_, kFeMusicStart, kCcShowcaseMusic);
  picture_key(kPictureKeyOpponent, kPictureKeyNone);
  // The showcase works on the player's own car word, so an opponent is lent to it. With own car 2
  // and opponent 5, a showcase that ends on 6 leaves opponent 6 and car 2 again. Opponent 8 is not
  // lent, so the showcase opens on the player's own car.
  const int16_t own = car();
  if (of_opponent && opponent() != kCcOpponentType2Mark) set_car(opponent());
  cc_plain(c_, kScrCarShowcase);
  if (of_opponent) {
    set_opponent(car());
    set_car(own);
  }
  cc_plain(c_, kSndPlayMenuMusic);
  load_palette();
  pointer_to_item();
  first_ = true;
  recompose_ = true;
}

void ControlCentralScreen::track_selection() {
  cc_plain(c_, kFeMusicFadeOut);
  fade_out();
  cc_plain(c_, kFeMusicClose);
  cc_regs(c_, kFeMusicStart, kCcShowcaseMusic);
  picture_key(kPictureKeyOpponent, kPictureKeyNone);
  // The inverse cube is freed for the sub-screen and must be loaded again before returning to the
  // menu. showcase() keeps it.
  cc_plain(c_, kPalFreeInverseCube);
  cc_plain(c_, kScrTrackSelect);
  cc_plain(c_, kSndPlayMenuMusic);
  load_cube();
  load_palette();
  pointer_to_item();
  first_ = true;
  recompose_ = true;
}

void ControlCentralScreen::standings() {
  fade_out();
  cc_plain(c_, kPalFreeInverseCube);
  cc_regs(c_, kScrSeriesStandings, 0);
  load_cube();
  load_palette();
  pointer_to_item();
  first_ = true;
  recompose_ = true;
}

// Restores what kScrControlRelease gave up before a sub-screen, then asks for a full redraw
// including the player bar.
void ControlCentralScreen::rebuild() {
  load_cube();
  load_art();
  load_palette();
  pointer_to_item();
  first_ = true;
  recompose_ = true;
  bar_redraw_ = true;
}

void ControlCentralScreen::options_or_chat(bool options) {
  fade_out();
  cc_plain(c_, kFeMusicPrebuffer);
  cc_plain(c_, kScrControlRelease);
  // Race type and opponent kind are noted before the sub-screen. A type changed in the options is
  // applied afterwards, and the opponent kind is put back last so that it survives that step.
  const int16_t rt = race_type();
  const bool free = free_opponent();
  if (options)
    cc_plain(c_, kScrOptions);
  else
    cc_plain(c_, kScrLinkChat);
  if (options && race_type() != rt) {
    cc_plain(c_, kScrControlRaceType);
    saved_race_type_ = race_type();
  }
  set_free_opponent(free);
  rebuild();
}

void ControlCentralScreen::race_event() {
  const int16_t rt = race_type();
  const uint32_t t = static_cast<uint32_t>(static_cast<uint16_t>(track()));
  // Under the bonus rules a completed track cannot be raced again. The message stays for 100 ticks
  // while the loop keeps music and pointer going, and the return comes before the link or the
  // event word is touched.
  if (rt == kRaceTypeOfBonusRules && guest_r16(kTracksCompleted + 2 * t) != 0) {
    cc_regs(c_, kMenuPopupDraw, second_language() ? kCcMsgRacedSecond : kCcMsgRacedFirst);
    call_args(c_, kTickSetDeadline, kCcSelf, {kCcRacedMessageTicks});
    while (call_args(c_, kTickDeadlinePassed, kCcSelf, {}) == 0) {
      music_pump();
      cc_plain(c_, kFePointerPoll);
      guest_loop_tick();
    }
    arm_idle();
    first_ = true;
    recompose_ = true;
    return;
  }
  cc_plain(c_, kLinkBeginRaceHost);
  set_word(kEventWord, 1);
  if (rt == kRaceTypeOfBonusRules) {
    // An event under the bonus rules starts without these extras. Clearing the flag keeps the
    // other bits, for example 12 becomes 4.
    guest_w32(kShoveEnable, 0);
    guest_w32(kRallyFlag, 0);
    set_word(kSpecialCarWord, 0);
    guest_w32(kRaceFlagsWord, guest_r32(kRaceFlagsWord) & ~kCcRaceFlagCode7);
  }
  cc_plain(c_, kScrControlRelease);
  cc_plain(c_, kFeMusicFadeOut);
  cc_plain(c_, kFeSoundsFree);
  fade_out();
  cc_plain(c_, kFeMusicClose);
  // The menu bitmap does not exist during the race. Both ways out below create a new one before
  // they return.
  call_args(c_, kBmpDestroy, kCcSelf, {guest_r32(kMenuScreenBitmap)});
  cc_plain(c_, kFeClearScreens);
  // The volumes kept while muted go back into the settings before the race, and the flag is
  // cleared so that this happens once.
  if (guest_r16(kMuteFlag) != 0) {
    guest_w16(kVolumeSetting, guest_r16(kMutedVolume));
    guest_w32(kMusicVolumeSetting, guest_r32(kMutedMusicVolume));
    set_word(kMuteFlag, 0);
  }
  auto new_screen = [this] {
    guest_w32(kMenuScreenBitmap, call_args(c_, kBmpCreate, kCcSelf, {640, 480, 0}));
    set_word(kMenuPointerVisible, 1);
  };
  // The link may have been aborted before the race starts. The bitmap and pointer are restored,
  // and returned_ makes keys_and_clicks() stop at once.
  if (guest_r16(kLinkAbort) != 0) {
    new_screen();
    returned_ = true;
    return;
  }
  cc_plain(c_, kGameRunRaceEvent);
  // Mark, picture key and flag are reset together. If the flag stayed set while the mark was 0,
  // keys_and_clicks() would see no change with the key up and would leave the variant on.
  set_word(kRaceTypePictureMark, 0);
  picture_key(kPictureKeyRaceType, kPictureKeyNone);
  guest_w32(kRaceFlagsWord, guest_r32(kRaceFlagsWord) & ~kCcRaceFlagVariant);
  set_word(kMenuPointerVisible, 1);
  guest_w32(kMenuScreenBitmap, call_args(c_, kBmpCreate, kCcSelf, {640, 480, 0}));
  // Checked again because the link can also end during the race. The menu bitmap already exists
  // here, so only returned_ is needed.
  if (guest_r16(kLinkAbort) != 0) {
    returned_ = true;
    return;
  }
  // The same reloading as rebuild(), plus the sounds freed before the race and a fresh idle time.
  load_cube();
  load_art();
  cc_plain(c_, kFeSoundsLoad);
  load_palette();
  pointer_to_item();
  arm_idle();
  first_ = true;
  recompose_ = true;
  bar_redraw_ = true;
}
