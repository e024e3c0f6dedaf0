// The modem folder's file list: a panel of ten rows of file names between a scroll-up and a
// scroll-down button, a new-file button and an exit button, drawn over the calling screen with
// its shape archive. In mode 0 a chosen file's number is loaded (and the panel closes) or a new
// file is made; in mode 2 chosen files are deleted, each after a question. The panel opens and
// closes with seven animation frames. The folder is outside input: names that the panel's
// 20-byte rows would cut are left out, and folder paths too long for their buffers are refused.
#include "game/flow/flow_config.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_keys.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_layer.h"
#include "game/link/serial/serial_line.h"
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kListSelf = kModemFileListScreen;
constexpr uint32_t kFlListItems = 14, kFlListRows = 10;
// Items 1 to 10 are the rows, so the numbers run down the panel from the up button through the
// rows to the down button, and the up and down keys can step by one.
enum ListItem : uint32_t { kFlItemUp = 0, kFlItemDown = 11, kFlItemNew = 12, kFlItemExit = 13 };
constexpr LinkHotSpot kFlUpSpot = {376, 535, 112, 130}, kFlDownSpot = {376, 535, 348, 364};
constexpr LinkHotSpot kFlNewSpot = {358, 375, 135, 340}, kFlExitSpot = {536, 554, 135, 340};
constexpr uint32_t kFlRowLeft = 376, kFlRowRight = 535, kFlRowTop = 135, kFlRowBottom = 154, kFlRowStep = 21;
constexpr uint32_t kFlRowX = 388, kFlRowFirstY = 136, kFlRowLimit = 125;
constexpr uint32_t kFlAreaLeft = 351, kFlAreaTop = 106, kFlAreaRight = 560, kFlAreaBottom = 372;
constexpr uint32_t kFlArmTicks = 16, kFlFrameTicks = 10, kFlFrames = 7, kFlOpened = 9;
constexpr uint32_t kFlDeleteChar = 148;
constexpr uint32_t kFlDirectoryRoom = 512;  // what file_get_current_dir may write
// The frame: names, the current folder, the modem folder path, a row's text, the question, the
// name of a file to delete.
constexpr uint32_t kFrNames = 0, kFrFolder = kFrNames + kMfNames * kMfNameBytes, kFrPath = kFrFolder + kFlDirectoryRoom;
constexpr uint32_t kFrRow = kFrPath + kMfPathBytes, kFrQuestion = kFrRow + 40, kFrDelete = kFrQuestion + 128;
constexpr uint32_t kListFrameBytes = kFrDelete + kMfPathBytes;

// The names live in the guest frame, the state of the panel here. scroll_ is the index of the name
// in the top row, current_ the selected item and previous_ the one that the left and right keys
// can go back to.
class FileList {
 public:
  FileList(GuestCpuState& c, const GuestFrame& f, uint32_t mode) : c_(c), f_(f), mode_(mode) {}

  void run() {
    // A refused folder returns before the current folder is changed, so close(), which sets it
    // back, has nothing to undo.
    if (!set_up()) return;
    while (!quit_) {
      pass();
      guest_loop_tick();
    }
    close();
  }

 private:
  void plain(uint32_t target) { call(c_, target, kListSelf); }
  uint32_t regs(uint32_t target, uint32_t eax, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return call_regs(c_, target, kListSelf, eax, edx, ebx, ecx);
  }
  uint32_t shape(uint32_t name) { return call_args(c_, kShapeFind, kListSelf, {guest_r32(kModemShapes), name}); }
  void draw(uint32_t name) { call_args(c_, kShapeDrawPlaced, kListSelf, {shape(name)}); }
  void begin_screen() {
    const uint32_t bitmap = guest_r32(kMenuScreenBitmap);
    c_.eax = bitmap;
    call_args(c_, kGfxBegin, kListSelf, {bitmap});
  }
  uint32_t lap() { return call_args(c_, kTickLap, kListSelf, {}); }
  void deadline(uint32_t ticks) { call_args(c_, kTickSetDeadline, kListSelf, {ticks}); }
  void wait_deadline() {
    while (call_args(c_, kTickDeadlinePassed, kListSelf, {}) == 0) {
      plain(kFeMusicPump);
      guest_loop_tick();
    }
  }
  void area(uint32_t l, uint32_t t, uint32_t r, uint32_t b) { call_args(c_, kMouseSetArea, kListSelf, {l, t, r, b}); }
  void free_mouse() { area(0, 0, 640, 480); }
  void confine() { area(kFlAreaLeft, kFlAreaTop, kFlAreaRight, kFlAreaBottom); }
  // The pointer has to follow a selection made by key: hover() runs in each pass and would
  // otherwise select whatever item the pointer still rests on.
  void pointer_to(uint32_t item) {
    regs(kFeMouseSetPosition, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kMfPointerX + 2 * item))),
         static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kMfPointerY + 2 * item))));
  }
  void present() {
    call_args(c_, kGfxBeginBack, kListSelf, {});
    call_args(c_, kShapeDrawPlaced, kListSelf, {guest_r32(guest_r32(kMenuScreenBitmap) + kLinkBitmapImage)});
    call_args(c_, kGfxPresent, kListSelf, {});
  }
  uint32_t name(int32_t index) const { return f_.at(kFrNames) + kMfNameBytes * static_cast<uint32_t>(index); }
  // An empty first byte marks a free slot, which is why clear_names() must come before each
  // list(): names left from a longer listing would still count as files.
  bool holds(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(kMfNames) && guest_r8(name(index)) != 0;
  }
  // Row 1 is the name at scroll_: scrolled down by 5, row 3 is index 7.
  bool row_holds(uint32_t row) const { return holds(scroll_ + static_cast<int32_t>(row) - 1); }
  static bool is_row(uint32_t item) { return item >= 1 && item <= kFlListRows; }

  // The current folder and the modem folder's path, each within its buffer (120 and 80 bytes).
  bool set_up() {
    begin_screen();
    plain(kFeMusicPrebuffer);
    plain(kTextInitColours);
    clear_names();
    const uint32_t folder = f_.at(kFrFolder), path = f_.at(kFrPath);
    const uint32_t length = call_args(c_, kFileGetCurrentDir, kListSelf, {folder});
    const std::string here = crt_guest_text(folder, kFlDirectoryRoom);
    if (length >= kMfFolderBytes || here.size() >= kMfFolderBytes) {
      host_log("modem: the current folder \"%s\" is too long for the modem folder's list: not listed", here.c_str());
      return false;
    }
    // Joined in host memory and measured first; only a path of 79 characters or fewer, which
    // leaves room for its zero, goes into the 80-byte guest buffer.
    const std::string modem = here + crt_guest_text(kMfFolderJoin, kMfPathBytes) + crt_guest_text(path_entry(6), kMfPathBytes);
    if (modem.size() >= kMfPathBytes) {
      host_log("modem: the modem folder \"%s\" is too long a path: not listed", modem.c_str());
      return false;
    }
    guest_string_write(path, modem.c_str());
    // From here until close() the modem folder is the current one, and the searches of list() run
    // while it is.
    call_args(c_, kFileSetCurrentDir, kListSelf, {path});
    list();
    // Starts on the first file if there is one, else on the new-file button, the field's initial
    // value. Mode 2 offers no new file, so there an empty list starts on the exit.
    if (count_ > 0) previous_ = current_ = 1;
    confine();
    if (mode_ == 2 && count_ == 0) previous_ = current_ = kFlItemExit;
    pointer_to(current_);
    // The result is dropped: the call only restarts the count, so that input() doesn't take the
    // set-up time for waiting time.
    lap();
    return true;
  }

  void clear_names() {
    for (uint32_t i = 0; i < kMfNames; ++i) guest_w8(name(static_cast<int32_t>(i)), 0);
  }

  // Names in the order the search gives them, at most 100; a name of 20 characters or more would
  // be cut in its row and load or delete another file, so it is left out.
  void keep(uint32_t found) {
    const std::string text = crt_guest_text(found, kMfNameBytes);
    if (text.size() >= kMfNameBytes) {
      host_log("modem: the file name \"%s...\" is too long for the modem folder's list: left out", text.c_str());
      return;
    }
    guest_string_write(name(count_), text.c_str());
    ++count_;
  }
  void list() {
    count_ = 0;
    uint32_t found = call_args(c_, kFileFindFirst, kListSelf, {kMfSearchPattern});
    while (found != 0 && count_ < static_cast<int32_t>(kMfNames)) {
      keep(found);
      if (count_ >= static_cast<int32_t>(kMfNames)) break;
      found = call_args(c_, kFileFindNext, kListSelf, {});
      guest_loop_tick();
    }
  }

  void select(uint32_t item) {
    if (item == current_) return;
    previous_ = current_;
    current_ = item;
    redraw_ = true;
  }
  bool in(const LinkHotSpot& r) { return regs(kFeMouseInRect, r.left, r.right, r.top, r.bottom) != 0; }
  // With the pointer on no item the selection stays as it is. Only filled rows answer: a list of 4
  // names has rows 1 to 4.
  void hover() {
    if (in(kFlUpSpot)) return select(kFlItemUp);
    if (in(kFlDownSpot)) return select(kFlItemDown);
    if (mode_ != 2 && in(kFlNewSpot)) return select(kFlItemNew);
    if (in(kFlExitSpot)) return select(kFlItemExit);
    for (uint32_t k = 1; k <= kFlListRows; ++k) {
      if (static_cast<int32_t>(k) > count_ - scroll_) break;
      const LinkHotSpot row = {kFlRowLeft, kFlRowRight, kFlRowTop + kFlRowStep * (k - 1), kFlRowBottom + kFlRowStep * (k - 1)};
      if (in(row)) return select(k);
    }
  }

  uint32_t lit(uint32_t item) const {
    switch (item) {
      case kFlItemUp: return kMfUpLit;
      case kFlItemDown: return kMfDownLit;
      case kFlItemNew: return kMfNewLit;
      default: return kMfExitLit;
    }
  }

  void rows() {
    regs(kTextSelectColour, kLinkBeige);
    const uint32_t row = f_.at(kFrRow);
    uint32_t y = kFlRowFirstY;
    for (uint32_t h = 0; h < kFlListRows; ++h) {
      const int32_t index = scroll_ + static_cast<int32_t>(h);
      if (holds(index)) {
        uint32_t i = 0;
        for (; i + 1 < 40; ++i) {
          const uint8_t ch = guest_r8(name(index) + i);
          // Cut at the first dot for display only; loading and deleting use the full name in its
          // slot.
          if (ch == 0 || ch == '.') break;
          guest_w8(row + i, ch);
        }
        guest_w8(row + i, 0);
        // step_ is still the number of the frame being drawn, so the gold row first shows with the
        // seventh opening frame.
        const bool gold = h + 1 == current_ && step_ > 6;
        if (gold) regs(kTextSelectColour, kLinkGold);
        regs(kTextDrawFitted, row, kFlRowX, y, kFlRowLimit);
        if (gold) regs(kTextSelectColour, kLinkBeige);
      }
      y += kFlRowStep;
    }
  }

  void redraw() {
    // The first call runs eight rounds: step_ 1 to 7 each lay an animation frame over the panel,
    // and 8 draws it bare and ends at 9. Later calls find step_ at 9 and draw once, without sound
    // or waiting.
    for (;;) {
      if (step_ == 1) regs(kFePlaySound, kLinkSoundAnimation);
      if (step_ < 8) deadline(kFlFrameTicks);
      begin_screen();
      draw(kMfBackground);
      if (!is_row(current_)) draw(lit(current_));
      rows();
      if (step_ < 8) call_args(c_, kShapeDrawKeyedPlaced, kListSelf, {shape(guest_r32(kMfFrameNames + 4 * step_))});
      if (step_ < kFlOpened) ++step_;
      present();
      // step_ has already moved on here, so frames 1 to 6 are waited for and the seventh is not.
      if (step_ < 8) wait_deadline();
      if (step_ >= kFlOpened) break;
      guest_loop_tick();
    }
    plain(kFeCursorDraw);
    redraw_ = false;
  }

  void relist_after_change() {
    clear_names();
    list();
    if (count_ - scroll_ < static_cast<int32_t>(kFlListRows) && scroll_ > 0) --scroll_;
  }

  // The mouse gets the whole screen while the save dialog runs and is confined to the panel again
  // after it. The folder is read again whether or not anything was saved.
  void new_file() {
    free_mouse();
    plain(kModemFileSaveDialog);
    pointer_to(kFlItemExit);
    confine();
    relist_after_change();
    if (count_ != 0) previous_ = current_ = 1;
    plain(kFeMouseNotePosition);
    redraw_ = true;
  }

  // The name must be read from its slot, for the path and for the check, before clear_names()
  // wipes it. Answering no leaves the files and the list alone.
  void delete_file(int32_t index) {
    free_mouse();
    uint32_t question = kMfDeleteFirst;
    if (guest_rs16(kLanguageFlag) != 0) {
      question = f_.at(kFrQuestion);
      call_args(c_, kRtSprintf, kListSelf, {question, kMfDeleteFormat, kFlDeleteChar});
    }
    const uint32_t yes = call_eax(c_, kMenuPopupChoose, kListSelf, question) & 0xFFFF;
    confine();
    pointer_to(kFlItemExit);
    if (yes == 0) return;
    const uint32_t file = f_.at(kFrDelete);
    call_args(c_, kRtSprintf, kListSelf, {file, kMfListedPattern, name(index)});
    if (flow_save_name_ok(name(index), kMfNameBytes - 1)) {
      call_eax(c_, kRtRemove, kListSelf, file);
    } else {
      host_log("modem: \"%s\" is not a file of the modem folder: not deleted", crt_guest_text(name(index), 64).c_str());
    }
    guest_w8(kLinkSettings + kLsNumber, 0);
    previous_ = current_;
    current_ = kFlItemExit;
    clear_names();
    list();
    if (count_ > 0) current_ = 1;
    else previous_ = current_ = kFlItemExit;
    // Keeps the ten rows filled: when 12 names become 11 with scroll_ at 2, only 11 - 2 = 9 rows
    // would show a name, so scroll_ drops to 1. One step is enough for one deleted file.
    if (count_ - scroll_ < static_cast<int32_t>(kFlListRows) && scroll_ > 0) --scroll_;
    redraw_ = true;
  }

  void action() {
    switch (current_) {
      case kFlItemUp:
        if (scroll_ > 0) {
          --scroll_;
          redraw_ = true;
        }
        break;
      case kFlItemDown:
        // With 12 names scroll_ can reach 2; with 3 names the limit is -7, and the signed
        // comparison keeps the list still.
        if (scroll_ < count_ - static_cast<int32_t>(kFlListRows)) {
          ++scroll_;
          redraw_ = true;
        }
        break;
      case kFlItemNew: new_file(); break;
      case kFlItemExit: quit_ = true; break;
      default: {
        const int32_t index = scroll_ + static_cast<int32_t>(current_) - 1;
        if (!holds(index)) break;
        // Mode 0 closes the panel after the load whether or not the loader took the number.
        if (mode_ == 0) {
          regs(kModemFileLoad, name(index));
          quit_ = true;
        } else if (mode_ == 2) {
          delete_file(index);
        }
        break;
      }
    }
  }

  void key_up() {
    if (current_ == kFlItemNew || current_ == kFlItemExit) return;
    if (current_ == kFlItemUp) {
      if (scroll_ > 0) --scroll_;
      return;
    }
    // Skips empty rows: from the down button, item 11, with 3 files k falls from 10 to 3. With no
    // filled row it ends at 0, the up button.
    uint32_t k = current_ - 1;
    while (k >= 1 && !row_holds(k)) --k;
    current_ = k;
  }
  void key_down() {
    if (current_ == kFlItemNew || current_ == kFlItemExit) return;
    if (current_ <= kFlListRows) {
      ++current_;
      if (!is_row(current_) || !row_holds(current_)) current_ = kFlItemDown;
    } else if (scroll_ < count_ - static_cast<int32_t>(kFlListRows)) {
      ++scroll_;
    }
  }
  void key_left() {
    if (current_ == kFlItemExit) {
      // Goes from the exit back to where the selection came from; if that is the exit too, to the
      // new-file button, except in mode 2.
      if (previous_ != kFlItemExit) current_ = previous_;
      else if (mode_ != 2) current_ = kFlItemNew;
    } else if (current_ <= kFlItemDown && mode_ != 2) {
      previous_ = current_;
      current_ = kFlItemNew;
    }
  }
  void key_right() {
    if (current_ == kFlItemNew) {
      current_ = previous_ != kFlItemNew ? previous_ : static_cast<uint32_t>(kFlItemExit);
    } else if (current_ <= kFlItemDown) {
      previous_ = current_;
      current_ = kFlItemExit;
    }
  }
  void arrow(void (FileList::*move)()) {
    plain(kFePointerHide);
    (this->*move)();
    pointer_to(current_);
    redraw_ = true;
  }

  void rearm() {
    keys_ = false;
    clicks_ = false;
    gathered_ = 0;
    lap();
  }
  // Before the keys are armed a press is used up without acting, and the wait starts again.
  void activate(uint32_t buttons) {
    plain(kFeClickFeedback);
    if (keys_) {
      if (buttons == kLinkButtonRight) quit_ = true;
      else action();
    }
    rearm();
  }

  void input() {
    // After each action the keys and the buttons must be armed again, by 16 gathered ticks or at
    // once by a poll that finds none pressed. Without this a key or button held down would act
    // again in every pass.
    if (!keys_) {
      gathered_ += lap();
      if (gathered_ >= kFlArmTicks) keys_ = true;
    }
    const uint32_t buttons = call_args(c_, kFePointerPoll, kListSelf, {}) & 0xFFFF;
    guest_w16(kMenuMouseButtons, static_cast<uint16_t>(buttons));
    if (buttons == 0) clicks_ = true;
    if (!clicks_) {
      // The lap above restarted the count, so when both blocks run this adds only the ticks since
      // then and none are counted twice.
      gathered_ += lap();
      if (gathered_ >= kFlArmTicks) clicks_ = true;
    }
    plain(kFePointerWake);
    plain(kFeMusicPump);
    const uint32_t key = call_args(c_, kMenuReadKey, kListSelf, {}) & 0xFFFF;
    if (buttons == kLinkButtonRight && clicks_) {
      current_ = kFlItemExit;
      // Armed by force, or activate() could swallow the right button instead of closing the panel.
      keys_ = true;
      return activate(buttons);
    }
    if (key == kMenuKeyEnter || key == kMenuKeySpace || (buttons != 0 && clicks_)) return activate(buttons);
    if (key == 0) {
      keys_ = true;
      return;
    }
    if (!keys_) return;
    switch (key) {
      case kMenuKeyEsc: quit_ = true; break;
      case kMenuKeyUp: arrow(&FileList::key_up); break;
      case kMenuKeyDown: arrow(&FileList::key_down); break;
      case kMenuKeyLeft: arrow(&FileList::key_left); break;
      case kMenuKeyRight: arrow(&FileList::key_right); break;
      default: break;
    }
    // Any key read while armed, used or not, disarms the keys, so a held arrow moves about once in
    // 16 ticks.
    keys_ = false;
    gathered_ = 0;
    lap();
  }

  // hover() comes first so that its selection is drawn in the same pass; a change made by input()
  // shows in the next one.
  void pass() {
    hover();
    if (redraw_) redraw();
    input();
  }

  void close() {
    // Puts the first folder back, then plays the frames from 7 down to 1. Entry 0 of the frame
    // table is used by neither the opening nor the closing.
    call_args(c_, kFileSetCurrentDir, kListSelf, {f_.at(kFrFolder)});
    regs(kFePlaySound, kLinkSoundAnimation);
    for (uint32_t n = kFlFrames; n >= 1; --n) {
      deadline(kFlFrameTicks);
      begin_screen();
      call_args(c_, kShapeDrawKeyedPlaced, kListSelf, {shape(guest_r32(kMfFrameNames + 4 * n))});
      present();
      wait_deadline();
    }
    deadline(kLinkIdleTicks);
    free_mouse();
  }

  GuestCpuState& c_;
  const GuestFrame& f_;
  uint32_t mode_;
  int32_t count_ = 0, scroll_ = 0;
  uint32_t current_ = kFlItemNew, previous_ = kFlItemNew, step_ = 1, gathered_ = 0;
  // redraw_ starts true, which makes the first pass play the opening. keys_ and clicks_ start
  // false, so a key or button still held from the calling screen doesn't act at once.
  bool redraw_ = true, quit_ = false, keys_ = false, clicks_ = false;
};
}  // namespace

void modem_file_list_screen(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t mode = c.eax & 0xFFFF;
  GuestFrame frame(c, kListFrameBytes);
  FileList list(c, frame, mode);
  list.run();
  ret(c);
}
