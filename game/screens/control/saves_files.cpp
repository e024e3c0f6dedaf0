// The saved-files list: a 205 x 262 panel composed in a bitmap of its own and placed on the
// calling screen at (353, 108), opened and closed with a short animation. It changes to the
// listed folder (the replay or the savegame folder under the current one), lists the names the
// directory search gives (at most 99, in search order), and lets the player scroll, pick a
// replay, load an event or delete a file; the current folder is put back when it leaves.
#include "game/screens/control/saves_files.h"

#include <string>

#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/screens/control/control_neighbours.h"
#include "game/screens/control/saves_event_load.h"
#include "game/frontend/fe_text.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace saves_list {
// Runs a file list in one of four modes, picking or deleting replays and loading or deleting
// events, and returns 1 when something was picked or loaded for use. run() prepares the bitmaps,
// enters the folder and fills the name table, then repeats loop_pass() until done_ is set, and
// leave() undoes the set-up. Hover, keys and clicks all change selection_ and top_, and redraw_
// has the next pass draw them. The name table and the count live in guest memory, where the guest
// routines can reach them. Folder and file calls work on the current folder, so it must stay
// changed until leave().
constexpr uint32_t kSelf = kScrSavedFiles;
constexpr uint32_t kSoundOpen = 73, kSoundMove = 71, kSoundAccept = 72;
constexpr uint32_t kButtonRight = 2;
// A key or button that is still held counts again after this many ticks.
constexpr uint32_t kArmTicks = 16;
constexpr uint32_t kOpeningSteps = 9;     // `frame` counts up to 9 and stays
// The shortest time a timed animation step stays up.
constexpr uint32_t kStepTicks = 10;
constexpr uint32_t kMessageTicks = 100;
constexpr uint32_t kCurrentDirBytes = 512;  // what the current-folder call may write (it is given 511)
constexpr uint32_t kTextBytes = 256;        // formatted texts, names cut at their first '.'
// Item numbers run below this value, so hover() also uses it to mean no item.
constexpr uint32_t kItems = 14;

// The guest stack frame of one run.
constexpr uint32_t kFrameCount = 0;                      // i16, its address goes to the reserved-name filter
constexpr uint32_t kFrameSavedDir = 4;                   // 80 bytes
// Each offset starts where the previous buffer ends. With folders of 80 bytes that gives 84 for
// the path, 164 for the current folder, 676 for the text, 932 for the compare buffer and 1188
// bytes in all.
constexpr uint32_t kFramePath = kFrameSavedDir + kSavedFilesFolderBytes;
constexpr uint32_t kFrameCurrent = kFramePath + kSavedFilesFolderBytes;  // 512 bytes
constexpr uint32_t kFrameText = kFrameCurrent + kCurrentDirBytes;
constexpr uint32_t kFrameCompare = kFrameText + kTextBytes;
constexpr uint32_t kFrameBytes = kFrameCompare + kTextBytes;

// Screen coordinates, not panel ones; the panel's corner is at (353, 108).
struct HotSpot {
  uint32_t left, right, top, bottom;
};
constexpr HotSpot kSpotUp = {376, 535, 112, 132};
constexpr HotSpot kSpotDown = {376, 535, 348, 366};
constexpr HotSpot kSpotExit = {535, 554, 140, 340};
// Rows count from 1 and lie 21 apart: row 1 covers y 135 to 154 and row 3 covers 177 to 196. The
// line between two rows belongs to neither.
constexpr HotSpot row_spot(uint32_t k) { return {376, 535, 135 + 21 * (k - 1), 154 + 21 * (k - 1)}; }

// Guest address of a name; k counts from 0 and must stay below kSavedFileNameEntries.
uint32_t entry(uint32_t k) { return kSavedFileNames + kSavedFileNameBytes * k; }

class SavedFilesPanel {
 public:
  SavedFilesPanel(GuestCpuState& c, uint32_t frame) : c_(c), frame_(frame) {}

  // Opens the list, runs it and closes it. The shapes must be loaded and the names listed before
  // the first pass, which plays the whole opening animation.
  uint32_t run(uint32_t mode) {
    // Only the low 16 bits of the register carry the mode.
    mode_ = mode & 0xFFFF;
    set_count(0);
    for (uint32_t i = 0; i < kItems; ++i) {
      anchor_x_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kSavedFilesAnchorX + 2 * i)));
      anchor_y_[i] = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kSavedFilesAnchorY + 2 * i)));
    }
    plain(kTextInitColours);
    panel_ = call_args(c_, kBmpCreate, kSelf, {kSavedFilesPanelWidth, kSavedFilesPanelHeight, 32});
    band_ = call_args(c_, kBmpCreate, kSelf, {kSavedFilesBandWidth, kSavedFilesBandHeight, 0});
    begin(screen());
    call_args(c_, kShapeDrawAndPlace, kSelf, {image(panel_), 0, 0});
    const uint32_t shape_file = guest_rs16(kSavedFilesArtSet) == 0 ? kSavedFilesShapeFirst : kSavedFilesShapeSecond;
    shapes_ = call_eax(c_, kFeLoadShapeFile, kSelf, shape_file);
    plain(kFeMusicPrebuffer);
    // Cut before preselect(), which puts this name through a format and compares the result with
    // the listed names.
    cut_replay_name();
    rebuild(entry_pattern(), true);
    // The filter is given the address of the count, which is why the count is kept in the guest
    // frame.
    if (mode_ == kSavedFilesDeleteReplay) call_eax(c_, kGameDropReservedNames, kSelf, count_at());
    // These two modes have a current name to look for; the delete modes start on Exit.
    if (mode_ == kSavedFilesPickReplay || mode_ == kSavedFilesLoadEvent) preselect();
    panel_area();
    pointer_to(selection_);
    // Starts the tick count, so that the time taken by the set-up is not added to the first
    // arming.
    lap();

    while (!done_) {
      loop_pass();
      guest_loop_tick();
    }
    leave();
    return result_;
  }

 private:
  // ---- calls ----
  void plain(uint32_t target) { call(c_, target, kSelf); }
  uint32_t lap() { return call_args(c_, kTickLap, kSelf, {}); }
  void sound(uint32_t n) { call_eax(c_, kFePlaySound, kSelf, n); }
  void begin(uint32_t bitmap) { call_args(c_, kGfxBegin, kSelf, {bitmap}); }
  static uint32_t image(uint32_t bitmap) { return guest_r32(bitmap + kControlBitmapImage); }
  static uint32_t screen() { return guest_r32(kMenuScreenBitmap); }
  uint32_t picture(uint32_t name) { return call_args(c_, kShapeFind, kSelf, {shapes_, name}); }
  // Moves the pointer to the item's anchor, which keeps hover() in agreement with a selection made
  // by key.
  void pointer_to(uint32_t item) { call_regs(c_, kFeMouseSetPosition, kSelf, anchor_x_[item], anchor_y_[item]); }
  void mouse_area(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    call_args(c_, kMouseSetArea, kSelf, {x0, y0, x1, y1});
  }
  // Holds the pointer to the panel; row_action() opens the area to the whole screen for its
  // questions.
  void panel_area() { mouse_area(357, 111, 554, 366); }
  bool in(const HotSpot& s) { return call_regs(c_, kFeMouseInRect, kSelf, s.left, s.right, s.top, s.bottom) != 0; }
  void present() {
    call_args(c_, kGfxBeginBack, kSelf, {});
    call_args(c_, kGfxVblankSync, kSelf, {});
    call_args(c_, kShapeDrawPlaced, kSelf, {image(screen())});
    plain(kSysPrePresentNop);
    call_args(c_, kGfxPresent, kSelf, {});
    plain(kFeCursorDraw);
  }
  bool second_language() const { return guest_rs16(kLanguageFlag) != 0; }
  // The text by the language flag; a second-language format is filled with character 148.
  uint32_t text(uint32_t first, uint32_t second, bool second_is_format) {
    if (!second_language()) return first;
    if (!second_is_format) return second;
    const uint32_t buffer = frame_ + kFrameText;
    call_args(c_, kRtSprintf, kSelf, {buffer, second, kSavedFilesTextCharacter});
    // This is the frame's shared text buffer, which drawing also uses, so the text has to be shown
    // before anything else is formatted there.
    return buffer;
  }
  bool choose(uint32_t message) { return call_eax(c_, kMenuPopupChoose, kSelf, message) != 0; }

  // ---- the list ----
  uint32_t count_at() const { return frame_ + kFrameCount; }
  uint32_t count() const { return guest_r16(count_at()); }
  void set_count(uint32_t n) const { guest_w16(count_at(), static_cast<uint16_t>(n)); }
  // Rows count from 1. With 12 names and top_ at 4, eight names are left and rows 1 to 8 hold one.
  // The subtraction is signed, so a top_ beyond the count gives no rows rather than a huge number.
  bool row_holds_name(uint32_t row) const {
    return row >= 1 && row <= kSavedFilesRows && static_cast<int32_t>(count()) - static_cast<int32_t>(top_) >= static_cast<int32_t>(row);
  }
  uint32_t folder_entry() const {
    return (mode_ == kSavedFilesLoadEvent || mode_ == kSavedFilesDeleteEvent) ? kSavedFilesEventFolder
                                                                              : kSavedFilesReplayFolder;
  }
  uint32_t entry_pattern() const {
    return (mode_ == kSavedFilesLoadEvent || mode_ == kSavedFilesDeleteEvent) ? kSavedFilesEventPattern
                                                                              : kSavedFilesReplayPattern;
  }
  // Replays use a pattern of their own once a file has been deleted; events use the same one as on
  // entry.
  uint32_t after_delete_pattern() const {
    return mode_ == kSavedFilesDeleteReplay ? kSavedFilesReplayAfterDelete : kSavedFilesEventPattern;
  }

  // The replay name is cut at its first '.' among its first 16 bytes, else after 15 characters.
  void cut_replay_name() {
    const uint32_t name = rs(kRsReplayName);
    // A leading '.' leaves an empty name.
    if (guest_r8(name) == '.') {
      guest_w8(name, 0);
      return;
    }
    for (uint32_t i = 1; i < 16; ++i) {
      if (guest_r8(name + i) == '.') {
        guest_w8(name + i, 0);
        return;
      }
    }
    // Without a '.' the 16th byte becomes the end; a shorter name already stops at its own zero.
    guest_w8(name + 15, 0);
  }

  // Changes to the listed folder: the current folder, the separator and the folder's entry of
  // the path table, with '\' for '/' and the last character dropped. A current folder or a path
  // that does not fit its 80 bytes changes nothing and lists nothing.
  bool enter_folder() {
    const uint32_t current = frame_ + kFrameCurrent;
    const uint32_t length = call_args(c_, kFileGetCurrentDir, kSelf, {current});
    // Read with a bound of 511 characters. Both the returned length and the text read are then
    // tested against the 80 bytes.
    const std::string folder = crt_guest_text(current, kCurrentDirBytes - 1);
    if (length >= kSavedFilesFolderBytes || folder.size() >= kSavedFilesFolderBytes) {
      host_log("saves: the current folder \"%s\" is too long for the saved-files list: nothing listed", folder.c_str());
      return false;
    }
    std::string path = folder + crt_guest_text(kSavedFilesSeparator, kSavedFilesFolderBytes) +
                       crt_guest_text(path_entry(folder_entry()), kPathEntryBytes - 1);
    // The replacement covers the whole path, the current folder included.
    for (char& ch : path) ch = ch == '/' ? '\\' : ch;
    if (!path.empty()) path.pop_back();
    if (path.size() >= kSavedFilesFolderBytes) {
      host_log("saves: the folder path \"%s\" is too long for the saved-files list: nothing listed", path.c_str());
      return false;
    }
    // Written after both length checks, with the closing zero counted in the size. leave() goes
    // back to this saved folder, and does so only if this function returned true.
    guest_write(frame_ + kFrameSavedDir, folder.c_str(), static_cast<uint32_t>(folder.size() + 1));
    guest_write(frame_ + kFramePath, path.c_str(), static_cast<uint32_t>(path.size() + 1));
    call_eax(c_, kRtChdir, kSelf, frame_ + kFramePath);
    return true;
  }

  // Takes one found name into the next entry. A name too long for an entry is left out (cut, it
  // would name another file).
  void take(uint32_t found, uint32_t& left_out, std::string& first_left_out) {
    const std::string name = crt_guest_text(found, kEmuNameLimit);
    // A name of exactly the entry size is too long as well, as the closing zero needs a byte.
    if (name.size() >= kSavedFileNameBytes) {
      // Only the first name left out is remembered; rebuild() reports it together with the number.
      if (left_out++ == 0) first_left_out = name;
      return;
    }
    const uint32_t n = count();
    // The name is stored before the count is raised, so the count covers filled entries only.
    guest_write(entry(n), name.c_str(), static_cast<uint32_t>(name.size() + 1));
    set_count(n + 1);
  }

  // Fills the table again from a search. at_entry is true once per run, since later calls already
  // stand in the listed folder.
  void rebuild(uint32_t pattern, bool at_entry) {
    // An empty first byte marks an unused entry. Drawing and row_action() test for it, so names
    // from an earlier, longer list must not remain.
    for (uint32_t k = 0; k < kSavedFileNameEntries; ++k) guest_w8(entry(k), 0);
    if (at_entry) folder_ok_ = enter_folder();
    set_count(0);
    // If the folder could not be entered the list stays empty, rather than showing files from some
    // other folder.
    if (!folder_ok_) return;
    uint32_t left_out = 0;
    std::string first_left_out;
    uint32_t found = call_args(c_, kFileFindFirst, kSelf, {pattern});
    while (found != 0 && count() < kSavedFilesListMax) {
      take(found, left_out, first_left_out);
      // Tested before the next search call, so a full list ends without asking for another name.
      if (count() >= kSavedFilesListMax) break;
      found = call_args(c_, kFileFindNext, kSelf, {});
      guest_loop_tick();
    }
    if (left_out != 0) {
      host_log("saves: %u file name(s) too long for the saved-files list left out (the first \"%s\")", left_out,
               first_left_out.c_str());
    }
  }

  // Looks for the name in the settings among the listed ones and places the list so that it can be
  // seen. Without a match the list starts at the top with Exit selected.
  void preselect() {
    const bool event = mode_ == kSavedFilesLoadEvent;
    // The name field, read within its 50 bytes.
    std::string name = crt_guest_text(rs(event ? kRsEventName : kRsReplayName), kRsNameBytes - 1);
    const uint32_t field = frame_ + kFrameText;
    guest_write(field, name.c_str(), static_cast<uint32_t>(name.size() + 1));
    const uint32_t compare = frame_ + kFrameCompare;
    // The format brings the stored name into the form the table's names have, as whole names are
    // compared.
    call_args(c_, kRtSprintf, kSelf,
              {compare, event ? kSavedFilesEventCompare : kSavedFilesReplayCompare, field});
    const auto n_names = static_cast<int32_t>(count());
    for (int32_t n = 0; n < n_names; ++n) {
      if (call_regs(c_, kRtStrcmp, kSelf, entry(static_cast<uint32_t>(n)), compare) == 0) {
        // A short list is not scrolled, and the match is selected in its own row.
        if (n_names <= 9) {
          top_ = 0;
          // Rows count from 1 and names from 0, hence the added 1.
          selection_ = previous_ = static_cast<uint32_t>(n + 1);
        } else if (n >= n_names - 10) {
          // The last ten names share one page. With 25 names and a match at index 18, top_ becomes
          // 15 and row 4 is selected.
          top_ = static_cast<uint32_t>(n_names - 10);
          selection_ = previous_ = static_cast<uint32_t>(n) - top_ + 1;
        } else {
          // Further up a long list the match becomes the first name shown, and the selection is
          // left as it was.
          top_ = static_cast<uint32_t>(n);
        }
      }
      guest_loop_tick();
    }
  }

  // ---- drawing ----
  void draw_pass() {
    if (frame_step_ == 1) sound(kSoundOpen);
    // The deadline is set before drawing, so the time spent drawing is part of the step.
    if (frame_step_ < 8) call_args(c_, kTickSetDeadline, kSelf, {kStepTicks});
    begin(panel_);
    call_args(c_, kShapeDraw, kSelf, {picture(kSavedFilesBackground), 0, 0});
    if (selection_ == kSavedFilesItemUp) {
      call_args(c_, kShapeDraw, kSelf, {picture(kSavedFilesHighlightUp), 91, 7});
    } else if (selection_ == kSavedFilesItemDown) {
      call_args(c_, kShapeDraw, kSelf, {picture(kSavedFilesHighlightDown), 91, 241});
    } else if (selection_ == kSavedFilesItemExit) {
      // The Exit highlight sits 7 lower in the first language than in the second.
      call_args(c_, kShapeDraw, kSelf, {picture(kSavedFilesHighlightExit), 183, second_language() ? 78u : 85u});
    }
    call_eax(c_, kTextSelectColour, kSelf, 0);
    uint32_t y = 28;
    for (uint32_t row = 1; row <= kSavedFilesRows; ++row) {
      // Turns a row into a table index: with top_ at 15, row 4 is entry 18.
      const uint32_t k = top_ + row - 1;
      if (k >= kSavedFileNameEntries || guest_r8(entry(k)) == 0) continue;
      std::string name = crt_guest_text(entry(k), kSavedFileNameBytes - 1);
      const size_t dot = name.find('.');
      // The cut is made on a copy; the table keeps the full name, which loading and deleting need.
      if (dot != std::string::npos) name.resize(dot);
      const uint32_t buffer = frame_ + kFrameText;
      guest_write(buffer, name.c_str(), static_cast<uint32_t>(name.size() + 1));
      // A selected name turns gold from step 7 on, near the end of the opening.
      const bool gold = row == selection_ && frame_step_ >= 7;
      if (gold) call_eax(c_, kTextSelectColour, kSelf, 1);
      call_regs(c_, kTextDrawFitted, kSelf, buffer, 35, y, 125);
      // The colour goes back at once so that the following rows are drawn plain.
      if (gold) call_eax(c_, kTextSelectColour, kSelf, 0);
      y += 21;
    }
    // Steps 1 to 7 lay an animation picture over the composed panel; from step 8 on it shows as it
    // is.
    if (frame_step_ < 8) call_args(c_, kShapeDrawKeyedAt, kSelf, {step_picture(frame_step_), 0, 0});
    // Once the opening is over a drawing means that something changed, so the move sound
    // accompanies it. The opening itself takes eight drawings, with the count going from 1 to 9.
    if (frame_step_ >= kOpeningSteps) {
      sound(kSoundMove);
    } else {
      ++frame_step_;
    }
    begin(screen());
    call_args(c_, kShapeDraw, kSelf, {image(panel_), kSavedFilesPanelX, kSavedFilesPanelY});
    present();
    // The count has already been raised here, so the drawings of steps 1 to 6 wait for their
    // deadline and those of steps 7 and 8 do not.
    if (frame_step_ <= 7) {
      while (call_args(c_, kTickDeadlinePassed, kSelf, {}) == 0) {
        call_args(c_, kTickService, kSelf, {0});
        guest_loop_tick();
      }
    }
  }

  // Builds the picture's name from the step number in the shared text buffer, overwriting what was
  // there.
  uint32_t step_picture(uint32_t step) {
    const uint32_t name = frame_ + kFrameText;
    call_args(c_, kRtSprintf, kSelf, {name, kSavedFilesStepFormat, step});
    return picture(name);
  }

  // ---- the loop ----
  void hover() {
    uint32_t item = kItems;
    if (in(kSpotUp)) {
      item = kSavedFilesItemUp;
    } else if (in(kSpotDown)) {
      item = kSavedFilesItemDown;
    } else if (in(kSpotExit)) {
      item = kSavedFilesItemExit;
    } else {
      for (uint32_t k = 1; k <= kSavedFilesRows; ++k) {
        if (row_holds_name(k) && in(row_spot(k))) {
          item = k;
          break;
        }
      }
    }
    if (item != kItems && item != selection_) {
      // The old item is kept because the Left key goes back to it from Exit.
      previous_ = selection_;
      selection_ = item;
      redraw_ = true;
    }
  }

  void add_lap() { armed_ticks_ += lap(); }
  // Compared as signed 16-bit values. Laps of 6 ticks add up to 6, 12, 18, and the third one arms.
  bool armed_enough() const { return static_cast<int16_t>(armed_ticks_) >= static_cast<int16_t>(kArmTicks); }

  // One turn of the list: hover, drawing, arming, then input. Keys and mouse are armed separately
  // but share armed_ticks_.
  void loop_pass() {
    hover();
    if (redraw_) {
      // The first drawing runs the opening through to its last step, and no input is read
      // meanwhile. Later on the body runs once.
      do {
        draw_pass();
      } while (frame_step_ < kOpeningSteps);
      redraw_ = false;
    }
    if (!keys_armed_) {
      add_lap();
      if (armed_enough()) keys_armed_ = true;
    }
    uint32_t buttons;
    if (guest_r16(kMenuPointerVisible) != 0) {
      buttons = call_eax(c_, kFePointerPoll, kSelf, 0) & 0xFFFF;
      // Stored so that the word is still right for a pass in which the pointer is hidden.
      guest_w16(kMenuMouseButtons, static_cast<uint16_t>(buttons));
    } else {
      buttons = guest_r16(kMenuMouseButtons);
    }
    if (buttons == 0) {
      // A release arms the mouse at once; a button held down has to wait for the ticks.
      mouse_armed_ = true;
    } else if (!mouse_armed_) {
      add_lap();
      if (armed_enough()) mouse_armed_ = true;
    }
    plain(kFePointerWake);
    plain(kFeMusicPump);
    const uint32_t key = call_eax(c_, kMenuReadKey, kSelf, 0) & 0xFFFF;

    if (buttons == kButtonRight && mouse_armed_) {
      // The right button is turned into accepting Exit. The keys are armed by force because
      // accept() does nothing without that.
      selection_ = kSavedFilesItemExit;
      keys_armed_ = true;
      accept();
    } else if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons != 0 && mouse_armed_)) {
      accept();
    } else if (key == 0) {
      keys_armed_ = true;
    } else if (keys_armed_) {
      key_effect(key);
      // A held key must wait for the arm ticks before it moves again; the lap drops the time
      // already passed.
      keys_armed_ = false;
      armed_ticks_ = 0;
      lap();
    }
  }

  // Applies one key to the selection or the scroll position. Keys that are handled, apart from
  // Esc, end in a redraw even when nothing could move.
  void key_effect(uint32_t key) {
    switch (key) {
      case kMenuKeyEsc: done_ = true; return;
      case kMenuKeyUp:
        plain(kFePointerHide);
        if (selection_ != kSavedFilesItemExit) {
          if (selection_ == kSavedFilesItemUp) {
            if (top_ > 0) --top_;
          } else {
            // Looks upward for a row with a name, stopping at the Up item at the latest. With
            // three names, going up from Down passes the empty rows and lands on row 3.
            uint32_t s = selection_ > kSavedFilesItemDown ? kSavedFilesItemDown : selection_;
            do {
              --s;
            } while (s != kSavedFilesItemUp && !row_holds_name(s));
            previous_ = selection_;
            selection_ = s;
          }
        }
        break;
      case kMenuKeyDown:
        plain(kFePointerHide);
        if (selection_ != kSavedFilesItemExit) {
          if (selection_ < kSavedFilesItemDown) {
            uint32_t s = selection_ + 1;
            // Moving down past the last name jumps to the Down item: with three names, row 3 leads
            // there directly.
            if (s <= kSavedFilesRows && !row_holds_name(s)) s = kSavedFilesItemDown;
            previous_ = selection_;
            selection_ = s;
          } else if (selection_ == kSavedFilesItemDown) {
            // Scrolling stops when the last name reaches the tenth row. With 25 names top_ goes no
            // higher than 15; with ten or fewer the limit is not positive and nothing scrolls.
            if (static_cast<int32_t>(top_) < static_cast<int32_t>(count()) - 10) ++top_;
          }
        }
        break;
      case kMenuKeyLeft:
        plain(kFePointerHide);
        // Goes back to the item selected before Exit, if there was another one.
        if (selection_ == kSavedFilesItemExit && previous_ != kSavedFilesItemExit) selection_ = previous_;
        break;
      case kMenuKeyRight:
        plain(kFePointerHide);
        if (selection_ != kSavedFilesItemExit) {
          previous_ = selection_;
          selection_ = kSavedFilesItemExit;
        }
        break;
      // Returning here skips the redraw and leaves the pointer where it is.
      default: return;
    }
    redraw_ = true;
    pointer_to(selection_);
  }

  // Acts on the selected item, whether it was chosen by key or button.
  void accept() {
    plain(kFeClickFeedback);
    // The click feedback is given even when the press comes too early; the arming state is then
    // left untouched, so the wait goes on.
    if (!keys_armed_) return;
    if (selection_ == kSavedFilesItemUp) {
      if (top_ >= 1) {
        --top_;
        sound(kSoundMove);
        redraw_ = true;
      }
    } else if (selection_ == kSavedFilesItemDown) {
      // The same limit as for the Down key, so a click cannot scroll past the last name either.
      if (static_cast<int32_t>(top_) < static_cast<int32_t>(count()) - 10) {
        ++top_;
        sound(kSoundMove);
        redraw_ = true;
      }
    } else if (selection_ == kSavedFilesItemExit) {
      done_ = true;
    } else if (selection_ >= 1 && selection_ <= kSavedFilesRows) {
      row_action();
    }
    lap();
    // Keys and mouse are both disarmed, so one press does not run on into a second action.
    keys_armed_ = mouse_armed_ = false;
    armed_ticks_ = 0;
  }

  // Compares without regard to case, so a file is matched however its name is written.
  bool reserved(uint32_t name) {
    for (uint32_t r : kListReservedNames)
      if (call_regs(c_, kRtStricmp, kSelf, name, r) == 0) return true;
    return false;
  }

  // Asks about the name in the selected row and does what the mode calls for. An empty row does
  // nothing beyond setting the pointer again.
  void row_action() {
    mouse_area(0, 0, 640, 480);
    const uint32_t k = top_ + selection_ - 1;
    if (k < kSavedFileNameEntries && guest_r8(entry(k)) != 0) {
      const uint32_t name = entry(k);
      sound(kSoundAccept);
      switch (mode_) {
        case kSavedFilesPickReplay: {
          const bool other = guest_rs16(kSavedFilesReplayText) != 0;
          const uint32_t message = other ? text(kSavedFilesWatchOtherFirst, kSavedFilesWatchOtherSecond, false)
                                         : text(kSavedFilesWatchFirst, kSavedFilesWatchSecond, false);
          if (choose(message)) {
            // The chosen name goes into the settings' replay name, and the result of 1 tells the
            // caller of the choice.
            call_args(c_, kRtSprintf, kSelf, {rs(kRsReplayName), kEventLoadPattern, name});
            result_ = 1;
            done_ = true;
          }
          break;
        }
        case kSavedFilesDeleteReplay:
          // A reserved name gets a message in place of the question and is not deleted.
          if (reserved(name)) {
            begin(screen());
            call_args(c_, kShapeDrawAndPlace, kSelf, {image(band_), 0, kSavedFilesBandY});
            call_regs(c_, kMenuPopupMessage, kSelf, text(kSavedFilesReservedFirst, kSavedFilesReservedFormat, true),
                      kMessageTicks);
            redraw_ = true;
            // The band image is drawn again and presented once the message is over; redraw_ then
            // has the panel itself drawn in the next pass.
            begin(screen());
            call_args(c_, kShapeDraw, kSelf, {image(band_), 0, kSavedFilesBandY});
            present();
          } else if (choose(text(kSavedFilesDeleteReplayFirst, kSavedFilesDeleteReplayFormat, true))) {
            remove(name);
          }
          break;
        case kSavedFilesLoadEvent:
          if (choose(text(kSavedFilesLoadFirst, kSavedFilesLoadSecond, false))) {
            SavedEventLoad load{screen(), band_, text(kSavedFilesLoadedFirst, kSavedFilesLoadedSecond, false)};
            // The list closes after a load in either case, but the result is 1 only for an event
            // on tracks 0 to 2 with a segment run.
            if (saved_files_load_event(c_, kSelf, name, load)) result_ = 1;
            done_ = true;
          }
          break;
        case kSavedFilesDeleteEvent:
          if (choose(text(kSavedFilesDeleteEventFirst, kSavedFilesDeleteEventFormat, true))) remove(name);
          break;
        default: break;
      }
    }
    // Back to the panel's area after the question. The pointer is set again because remove() may
    // have changed the selection, with the cursor erased before the move and drawn after it.
    panel_area();
    plain(kFeCursorErase);
    pointer_to(selection_);
    plain(kFeCursorDraw);
  }

  // Deletes the file (in the listed folder, the current one) and lists the folder again.
  void remove(uint32_t name) {
    const uint32_t path = frame_ + kFrameCompare;
    // The path is built before rebuild(), which empties the table entry that name points to.
    call_args(c_, kRtSprintf, kSelf, {path, kEventLoadPattern, name});
    call_eax(c_, kRtRemove, kSelf, path);
    rebuild(after_delete_pattern(), false);
    if (mode_ == kSavedFilesDeleteReplay) call_eax(c_, kGameDropReservedNames, kSelf, count_at());
    // The old row may no longer hold a name, so the selection returns to the first row, or to Exit
    // when the list is empty.
    selection_ = previous_ = count() == 0 ? kSavedFilesItemExit : 1;
    // Keeps the page full after a deletion. With 15 names and top_ at 5, one deletion leaves nine
    // from there on, so top_ goes to 4 and ten rows are filled again.
    if (static_cast<int32_t>(count()) - static_cast<int32_t>(top_) < 10 && top_ >= 1) --top_;
    redraw_ = true;
  }

  void leave() {
    // Without a successful enter_folder() no folder was saved, so there is nothing to go back to.
    if (folder_ok_) call_eax(c_, kRtChdir, kSelf, frame_ + kFrameSavedDir);
    sound(kSoundOpen);
    // The step pictures run backwards from 7 to 1, drawn straight onto the screen bitmap.
    for (uint32_t step = 7; step >= 1; --step) {
      call_args(c_, kTickSetDeadline, kSelf, {kStepTicks});
      begin(screen());
      call_args(c_, kShapeDrawKeyedPlaced, kSelf, {step_picture(step)});
      call_args(c_, kGfxBeginBack, kSelf, {});
      call_args(c_, kGfxVblankSync, kSelf, {});
      call_args(c_, kShapeDrawPlaced, kSelf, {image(screen())});
      plain(kSysPrePresentNop);
      call_args(c_, kGfxPresent, kSelf, {});
      while (call_args(c_, kTickDeadlinePassed, kSelf, {}) == 0) guest_loop_tick();
      guest_loop_tick();
    }
    call_args(c_, kBmpDestroy, kSelf, {panel_});
    call_args(c_, kBmpDestroy, kSelf, {band_});
    // The shapes are freed after the closing animation, which still finds its pictures in them.
    call_args(c_, kMemFree, kSelf, {shapes_});
    mouse_area(0, 0, 640, 480);
  }

  static constexpr uint32_t kEmuNameLimit = 259;  // a found name is at most 259 characters

  GuestCpuState& c_;
  uint32_t frame_;
  uint32_t mode_ = 0;
  // Starting on Exit gives an empty list a valid selection.
  uint32_t top_ = 0, selection_ = kSavedFilesItemExit, previous_ = kSavedFilesItemExit;
  uint32_t frame_step_ = 1;
  // The inputs start disarmed, so the press that opened the list is not taken as a choice in it.
  bool redraw_ = true, done_ = false, keys_armed_ = false, mouse_armed_ = false, folder_ok_ = false;
  uint32_t armed_ticks_ = 0;
  uint32_t result_ = 0;
  uint32_t panel_ = 0, band_ = 0, shapes_ = 0;
  uint32_t anchor_x_[kItems] = {}, anchor_y_[kItems] = {};
};
}  // namespace saves_list

void scr_saved_files(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // The mode is read first, as later guest calls use eax for their own arguments and results.
  const uint32_t mode = c.eax;
  GuestFrame frame(c, saves_list::kFrameBytes);
  saves_list::SavedFilesPanel panel(c, frame.at(0));
  const uint32_t result = panel.run(mode);
  ret_eax(c, result);
}
