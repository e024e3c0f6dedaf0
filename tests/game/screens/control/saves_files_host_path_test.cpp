// The saved-files list driven the way a player drives it: keys and mouse buttons typed on the
// host's way in (host key and mouse events, the guest input pump, the window's key and mouse
// messages, the held-key table and the mouse layer, the menu key reader behind the host's menu key
// fix), the pointer moved through the mouse layer and the emulated cursor call, over the real file
// calls on a temporary user folder. The panel is drawn by the graphics library's own shape and
// font routines and the front end's text routines into fenced bitmaps; the back buffer's picture
// at each present is compared with a reference painter of the panel's drawing rules over the
// stand-in art. What touches the display itself (the begin, the present, the vertical blank), the
// music pump, the deadline test and the pointer's flash stand in through their contracts, the
// last three moving the driven clock: a tick each 4 ms of host time, each tick running the host's
// input pass and the guest pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "enhance/fixes/fix_menu_keys.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/dev/dev_routines.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_saves.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/screens/control/control_words.h"
#include "game/screens/control/saves_files.h"
#include "host/runtime/import_slots.h"
#include "host/win32/exports.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/settings_screen_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/data/game_saves.h"
#include "tests/kit/file_layer_fixture.h"
#include "tests/kit/screen_kit.h"

namespace {

using screenkit::Picture;

constexpr uint32_t kShpScreen = 0x3A00000;   // the caller's menu screen bitmap
constexpr uint32_t kShpBack = 0x3C00000;     // the back buffer
constexpr uint32_t kShpTables = 0x3E00000;   // row and column tables, 0x4000 apart
constexpr uint32_t kShpMade = 0x4000000;     // bitmaps bmp_create makes, 0x80000 apart
constexpr uint32_t kShpArchive = 0x3B00000;  // the list's shape file
constexpr uint32_t kShpFont = 0x4800000;
constexpr uint32_t kShpBlend = 0x4810000;
constexpr uint32_t kShpStepNames = 0x4820000;  // where the art's step names are written
constexpr uint32_t kShpSlots = 0x4830000;      // import slots of the window calls
constexpr uint32_t kShpPanelX = 353, kShpPanelY = 108;
constexpr int32_t kShpW = 640, kShpH = 480;
constexpr int16_t kShpAnchorY[14] = {120, 145, 166, 187, 208, 229, 250, 271, 292, 313, 334, 358, 0, 240};

class SavedFilesHostPathTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);
    install_routines(flow_routines, flow_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);
    install_routines(load_save_routines, load_save_routine_count);
    install_routines(fe_keys_routines, fe_keys_routine_count);
    install_routines(sys_wnd_routines, sys_wnd_routine_count);
    install_routines(controls_routines, controls_routine_count);  // the key tests and the mouse layer
    install_only(fe_sound_routines, fe_sound_routine_count, {kFeMouseNotePosition});
    dispatch_table_set(kMenuReadKey, fix_menu_read_key);
    fix_menu_keys_reset();
    write_data();
    keys_on_the_host_path();
    window_calls();
    display();
    text();
    stand_ins();
    lay_art();
  }
  void TearDown() override {
    input_.tear_down();
    FileLayerTest::TearDown();
  }

  static void install_only(const RoutineRow* rows, size_t count, std::initializer_list<uint32_t> addresses) {
    for (size_t i = 0; i < count; ++i)
      for (uint32_t a : addresses)
        if (rows[i].address == a) dispatch_table_set(a, rows[i].routine);
  }

  // ---- the program image's data the list reads ----
  void write_data() {
    for (uint32_t i = 0; i < 14; ++i) {
      guest_w16(kSavedFilesAnchorX + 2 * i, i == 13 ? 545 : 450);
      guest_w16(kSavedFilesAnchorY + 2 * i, static_cast<uint16_t>(kShpAnchorY[i]));
    }
    const std::pair<uint32_t, const char*> texts[] = {
        {kSavedFilesShapeFirst, "saves.fsh"},   {kSavedFilesShapeSecond, "saves2.fsh"},
        {kSavedFilesSeparator, "\\"},            {kSavedFilesEventPattern, "*.sav"},
        {kSavedFilesReplayPattern, "*.rpl"},     {kSavedFilesReplayAfterDelete, "*.rpl"},
        {kSavedFilesEventCompare, "%s.SAV"},     {kSavedFilesReplayCompare, "%s.RPL"},
        {kSavedFilesStepFormat, "an%02d"},       {kEventLoadPattern, "%s"},
        {kSavedFilesWatchFirst, "watch?"},       {kSavedFilesWatchOtherFirst, "watch other?"},
        {kSavedFilesDeleteReplayFirst, "delete replay?"}, {kSavedFilesReservedFirst, "reserved"},
        {kSavedFilesLoadFirst, "load?"},         {kSavedFilesLoadedFirst, "loaded"},
        {kSavedFilesDeleteEventFirst, "delete event?"},
        {kListReservedNames[0], "demo1.rpl"},    {kListReservedNames[1], "demo2.rpl"},
        {kListReservedNames[2], "demo3.rpl"},    {kListReservedNames[3], "demo4.rpl"},
        {path_entry(kSavedFilesReplayFolder), "gamedata/replay/"},
        {path_entry(kSavedFilesEventFolder), "gamedata/savegame/"},
    };
    for (const auto& t : texts) guest_string_write(t.first, t.second);
  }

  // ---- keys and mouse on the host's path ----
  void keys_on_the_host_path() {
    input_.set_up();
    screenkit::write_menu_key_layout();
    guest_w32(kJoyInUse, 0);
    listed_fake(kJoyReadMenuKeys, joy_read_menu_keys_none_answer);  // no joystick in use
    for (uint32_t a : {kDevCaptureScreen, kHeapBrowserScreen}) listed_fake(a);
    listed_fake(kFeSoundMuteToggle, fe_sound_mute_toggle_answer);
    // The mouse layer as the library's start-up leaves it, the pointer drawn.
    guest_w32(kScreenWidth, kShpW);
    guest_w32(kScreenHeight, kShpH);
    guest_w32(kInputMutex, file_layer_test::kMutexHandle);
    call_routine(kMouseInit, {});
    guest_w16(kMenuPointerVisible, 1);
  }
  // The window and user calls the library makes by name, each at a slot of the test's.
  void window_calls() {
    uint32_t slot = kShpSlots;
    for (const EmuExport* row = emu_window_exports; row->name; ++row) {
      if (guest_import_slot(row->name) != 0) continue;
      import_slot_bind(slot, guest_stub_create(row->name, row->arg_count, row->function));
      slot += 4;
    }
  }
  void script(const std::string& text, size_t entries) { input_.script(text, entries); }
  // The mouse moved to (x, y) and a button event at host time ms (through the host's mouse ring).
  void click_at(double ms, uint32_t message, uint32_t wparam, uint32_t x, uint32_t y) {
    input_.mouse_at(ms, x, y, message, wparam);
  }

  // Time: a music pump costs a millisecond of host time, a deadline test a quarter of one, a
  // present a sixtieth of a second, the pointer's flash its 20 ticks; the tick counter follows the
  // host clock, a tick each 4 ms, each tick running the host's input pass and the guest pump and
  // handing the window messages to the window's handlers.
  void spend(uint32_t us) {
    host_us_ += us;
    while (host_us_ >= 4000u * (ticks_done_ + 1)) host_tick();
  }
  void host_tick() {
    ++ticks_done_;
    guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
    if (guest_r32(kTickCounter) > 40000) throw std::runtime_error("a screen that never ends");
    input_.tick(4.0 * ticks_done_);
  }
  static uint32_t now() { return guest_r32(kTickCounter); }

  // ---- the display: fenced bitmaps, the back buffer's picture at each present ----
  void display() {
    screen_.set_up(kShpScreen, kShpBack, kShpTables, [this](const Picture&) {
      frame_ticks_.push_back(now());
      spend(16667);
    });
    guest_w32(kMenuScreenBitmap, kShpScreen);
    screen_at_entry_ = screenkit::picture_of(kShpScreen);
    contract_fake(kBmpCreateContract, [this](GuestCpuState& c) {
      const uint32_t b = kShpMade + 0x80000 * made_;
      const uint32_t tables = kShpTables + 0x8000 + 0x4000 * made_;
      screenkit::make_bitmap(b, arg<0, int32_t>(c), arg<1, int32_t>(c), tables, 10 + made_);
      ++made_;
      made_bitmaps_.push_back(b);
      c.eax = b;
    });
    contract_fake(kBmpDestroyContract, [this](GuestCpuState& c) { destroyed_.push_back(arg<0>(c)); });
    contract_fake(kGfxVblankSyncContract);
  }
  // ---- the text: the front end's colours over the real font routines ----
  void text() { text_.set_up(kShpScreen, kShpFont, kShpBlend); }
  // ---- what stands in through its contract ----
  void stand_ins() {
    contract_fake(kFeMusicPumpContract, [this](GuestCpuState&) { spend(1000); });
    contract_fake(kFeMusicPrebufferContract);
    contract_fake(kTickDeadlinePassedContract, [this](GuestCpuState& c) {
      spend(250);
      tick_deadline_passed_answer(c);
    });
    contract_fake(kTickServiceContract, [this](GuestCpuState& c) {
      spend(250);
      tick_service_answer(c);
    });
    // The system cursor moves through the window's own routine (its cursor call posts the mouse
    // move the window hands to the mouse layer); the drawing target stays as it was.
    contract_fake(kMouseMoveCursorContract, [](GuestCpuState& c) {
      call_args(c, kWndSetCursorPos, kMouseMoveCursor, {kDisplayObject, arg<0>(c), arg<1>(c)});
    });
    contract_fake(kFePointerPollContract, fe_pointer_poll_answer);
    contract_fake(kFeCursorDrawContract, fe_cursor_draw_answer);
    contract_fake(kFeCursorEraseContract);
    contract_fake(kFePointerWakeContract);
    contract_fake(kFePointerHideContract, [this](GuestCpuState&) { hides_.push_back(now()); });
    contract_fake(kFeClickFeedbackContract, [this](GuestCpuState& c) {
      feedbacks_.push_back(now());
      spend(4000 * kFeClickTicks);
      fe_click_feedback_answer(c);
    });
    contract_fake(kFePlaySoundContract, [this](GuestCpuState& c) { sounds_.push_back({c.eax & 0xFFFF, now()}); });
    contract_fake(kFeLoadShapeFileContract, [](GuestCpuState& c) { c.eax = kShpArchive; });
    listed_fake(kMemFree);
    contract_fake(kMenuPopupMessageContract, [this](GuestCpuState& c) {
      questions_.push_back({guest_string(c.eax), now()});
      menu_popup_message_answer(c);
    });
    contract_fake(kMenuPopupChooseContract, [this](GuestCpuState& c) {
      questions_.push_back({guest_string(c.eax), now()});
      menu_popup_choose_answer(c, answer_);
    });
  }
  // ---- the list's art: a background narrower than the panel, the three highlights, the eight
  // steps (each keyed, placed where the closing draws it) ----
  void lay_art() {
    art_.add(kSavedFilesBackground, screenkit::pattern_image("bgnd", 200, 262, 0, 0, 1));
    art_.add(kSavedFilesHighlightUp, screenkit::pattern_image("hiup", 40, 16, 0, 0, 2));
    art_.add(kSavedFilesHighlightDown, screenkit::pattern_image("hidn", 40, 16, 0, 0, 3));
    art_.add(kSavedFilesHighlightExit, screenkit::pattern_image("hiex", 16, 90, 0, 0, 4));
    for (uint32_t k = 1; k <= 8; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "an%02u", k);
      shapefile::Image im = screenkit::keyed_image(name, 205, static_cast<int16_t>(30 * k), 20 + k);
      im.x_pos = static_cast<int16_t>(kShpPanelX);
      im.y_pos = static_cast<int16_t>(kShpPanelY);
      art_.add(kShpStepNames + 8 * k, im);
    }
    art_.lay(kShpArchive);
  }
  const shapefile::Image& step(uint32_t k) const { return art_.at(kShpStepNames + 8 * k); }

  // ---- the reference painter ----
  // One draw pass over the panel as it stands (the panel keeps what earlier passes drew where the
  // background does not reach; it starts as the screen's top-left corner): the background, the
  // highlight of the selected bar or strip, the names of the rows from `top` (beige, the selected
  // one gold once the opening reached its seventh picture), each with its shadow 2 pixels down and
  // right, and the opening's picture while it runs. Answers the screen as presented.
  Picture pass(const std::vector<std::string>& names, uint32_t top, uint32_t selection, uint32_t frame) {
    Picture& p = ref_panel_;
    if (p.px.empty()) {
      p = Picture{205, 262, std::vector<uint8_t>(205 * 262)};
      for (int32_t y = 0; y < 262; ++y)
        for (int32_t x = 0; x < 205; ++x)
          p.px[static_cast<size_t>(y * 205 + x)] = screen_at_entry_.px[static_cast<size_t>(y * kShpW + x)];
    }
    const screenkit::Clip all{0, 205, 0, 262};
    screenkit::paint(p, art_.at(kSavedFilesBackground), 0, 0, all);
    if (selection == 0) screenkit::paint(p, art_.at(kSavedFilesHighlightUp), 91, 7, all);
    if (selection == 11) screenkit::paint(p, art_.at(kSavedFilesHighlightDown), 91, 241, all);
    if (selection == 13) screenkit::paint(p, art_.at(kSavedFilesHighlightExit), 183, second_language_ ? 78 : 85, all);
    int32_t y = 28;
    for (uint32_t row = 1; row <= 10; ++row) {
      const uint32_t n = top + row - 1;
      if (n >= names.size()) break;
      const std::string shown = names[n].substr(0, names[n].find('.'));
      text_.paint_shadowed(p, shown, 35, y, row == selection && frame >= 7 ? text_.gold : text_.beige);
      y += 21;
    }
    if (frame < 8) screenkit::paint(p, step(frame), 0, 0, all, true);
    return screen_with(p);
  }
  // The eight passes of the opening; answers the last screen.
  Picture opening(const std::vector<std::string>& names, uint32_t top, uint32_t selection) {
    Picture s;
    for (uint32_t frame = 1; frame <= 8; ++frame) s = pass(names, top, selection, frame);
    return s;
  }
  // The screen picture with a panel on it, as presented.
  Picture screen_with(const Picture& p) const {
    Picture s = screen_at_entry_;
    screenkit::paint_picture(s, p, kShpPanelX, kShpPanelY);
    return s;
  }
  // The frames that came at or after tick t (each different picture once, in order).
  std::vector<Picture> distinct_from(uint32_t t) const {
    std::vector<Picture> out;
    for (size_t i = 0; i < frames_.size(); ++i)
      if (frame_ticks_[i] >= t && (out.empty() || !(out.back() == frames_[i]))) out.push_back(frames_[i]);
    return out;
  }
  size_t frame_index(const Picture& want, size_t from = 0) const {
    for (size_t i = from; i < frames_.size(); ++i)
      if (frames_[i] == want) return i;
    return frames_.size();
  }

  uint32_t run(uint32_t mode) {
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    const uint32_t esp = c.esp;
    c.eax = mode;
    call(c, kScrSavedFiles, file_layer_test::kCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(mutex_depth, 0);
    // The mouse free on the whole screen again.
    EXPECT_EQ(guest_r32(kMouseState + kMouseXMin), 0u);
    EXPECT_EQ(guest_r32(kMouseState + kMouseYMin), 0u);
    EXPECT_EQ(guest_r32(kMouseState + kMouseXMax), 640u);
    EXPECT_EQ(guest_r32(kMouseState + kMouseYMax), 480u);
    for (uint32_t b : made_bitmaps_) EXPECT_TRUE(screenkit::fence_intact(b)) << std::hex << b;
    for (uint32_t b : {kShpScreen, kShpBack}) EXPECT_TRUE(screenkit::fence_intact(b)) << std::hex << b;
    return c.eax;
  }
  // The names listed, in the list's order.
  static std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (uint32_t k = 0; k < kSavedFileNameEntries; ++k) {
      const uint32_t e = kSavedFileNames + kSavedFileNameBytes * k;
      if (guest_r8(e) != 0) out.push_back(reinterpret_cast<const char*>(guest_ptr(e)));
    }
    return out;
  }
  void replays(const std::vector<std::string>& names) {
    for (const std::string& n : names)
      write_user_file("gamedata/replay/" + n, ReplayHeadWriter().track_number(1).bytes());
  }
  std::vector<uint32_t> sounds_at_or_after(uint32_t t) const {
    std::vector<uint32_t> out;
    for (const auto& [id, tick] : sounds_)
      if (tick >= t) out.push_back(id);
    return out;
  }

  struct Asked {
    std::string text;
    uint32_t tick;
  };
  screenkit::HostInput input_;
  screenkit::PixelScreen screen_;
  screenkit::MenuText text_;
  std::vector<Picture>& frames_ = screen_.presented;
  screenkit::MenuArt art_;
  Picture screen_at_entry_, ref_panel_;
  std::vector<uint32_t> frame_ticks_, made_bitmaps_, destroyed_, feedbacks_, hides_;
  std::vector<std::pair<uint32_t, uint32_t>> sounds_;  // effect, tick
  std::vector<Asked> questions_;
  uint32_t made_ = 0, answer_ = 0, ticks_done_ = 0;
  bool second_language_ = false;
  uint64_t host_us_ = 0;
};

TEST_F(SavedFilesHostPathTest, TheOpeningIsEightPassesOfTheReferencePanelAndEscClosesIt) {
  replays({"alpha.rpl", "beta.rpl", "gamma.rpl"});
  guest_string_write(rs(kRsReplayName), "");
  script("2000 down 0x1B\n" "2040 up 0x1B\n", 2);
  EXPECT_EQ(run(kSavedFilesPickReplay), 0u);
  const std::vector<std::string> names = listed();
  ASSERT_EQ(names.size(), 3u);
  // The opening: pictures 1 to 7 over the panel on the exit strip, then the panel alone.
  const std::vector<Picture> shown = distinct_from(0);
  ASSERT_GE(shown.size(), 8u);
  for (uint32_t frame = 1; frame <= 8; ++frame) {
    screenkit::expect_picture(shown[frame - 1], pass(names, 0, 13, frame),
                              "saved files opening " + std::to_string(frame));
  }
  // A 10-tick pause after each of the first six pictures, none after the seventh.
  for (size_t i = 1; i < 7; ++i) EXPECT_EQ(frame_ticks_[i] - frame_ticks_[i - 1], 10u) << "after picture " << i;
  EXPECT_LT(frame_ticks_[7] - frame_ticks_[6], 10u);
  // The closing: steps 7 down to 1 keyed at their own positions onto the screen picture, which
  // keeps each one drawn before; the last seven frames.
  Picture closing = screen_with(ref_panel_);
  ASSERT_GE(frames_.size(), 7u);
  for (uint32_t k = 7; k >= 1; --k) {
    screenkit::paint(closing, step(k), step(k).x_pos, step(k).y_pos, {0, kShpW, 0, kShpH}, true);
    screenkit::expect_picture(frames_[frames_.size() - k], closing, "saved files closing " + std::to_string(k));
  }
  // Each closing picture shown for 10 ticks.
  for (size_t i = frames_.size() - 6; i < frames_.size(); ++i)
    EXPECT_EQ(frame_ticks_[i] - frame_ticks_[i - 1], 10u) << "closing frame " << i;
  EXPECT_EQ(sounds_at_or_after(0).front(), 73u);
  EXPECT_EQ(sounds_.back().first, 73u);
  EXPECT_GE(sounds_.back().second, 2000u / 4) << "left on the Esc";
  EXPECT_EQ(destroyed_, made_bitmaps_);
}

TEST_F(SavedFilesHostPathTest, AHeldArrowRepeatsEvery16TicksAndEnterBeforeTheArmingOnlyShowsTheClick) {
  replays({"A1.RPL", "A2.RPL", "A3.RPL", "A4.RPL", "A5.RPL", "A6.RPL", "A7.RPL"});
  guest_string_write(rs(kRsReplayName), "");
  // The pointer over row 1 at 800 ms; Down held from 1000 ms (tick 250); Enter pressed at 1210 ms
  // while Down is still held, a few ticks after a move; both up at 1600 ms.
  click_at(800, 0, 0, 450, 145);
  script("1000 down 0x28\n" "1210 down 0x0D\n" "1600 up 0x0D\n" "1600 up 0x28\n", 4);
  answer_ = 1;
  EXPECT_EQ(run(kSavedFilesPickReplay), 1u);
  const std::vector<std::string> names = listed();
  ASSERT_EQ(names.size(), 7u);
  // The moves: the first as the key comes down, then one each time 16 ticks have gathered, until
  // the Enter.
  ASSERT_GE(hides_.size(), 3u);
  ASSERT_LE(hides_.size(), 5u);
  EXPECT_GE(hides_.front(), 250u);
  EXPECT_LE(hides_.front(), 251u);
  for (size_t i = 1; i < hides_.size(); ++i) {
    EXPECT_GE(hides_[i] - hides_[i - 1], 16u) << "move " << i;
    EXPECT_LE(hides_[i] - hides_[i - 1], 21u) << "move " << i;
  }
  // The frames: the opening on the exit strip, row 1 under the pointer, then a row further down
  // at each move.
  opening(names, 0, 13);
  size_t at = frame_index(pass(names, 0, 1, 9));
  ASSERT_LT(at, frames_.size()) << "row 1 under the pointer";
  EXPECT_LT(frame_ticks_[at], hides_.front());
  for (size_t i = 0; i < hides_.size(); ++i) {
    at = frame_index(pass(names, 0, static_cast<uint32_t>(i + 2), 9), at + 1);
    ASSERT_LT(at, frames_.size()) << "the frame of move " << i + 1;
    EXPECT_GE(frame_ticks_[at], hides_[i]);
  }
  // Enter came before the keys were armed again: the click shows and nothing more; once 16 ticks
  // have gathered the Enter, still held, asks about the row reached.
  ASSERT_GE(feedbacks_.size(), 2u);
  EXPECT_GE(feedbacks_[0], 1210u / 4);
  EXPECT_LT(feedbacks_[0], hides_.back() + 16) << "before the arming";
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].text, "watch?");
  EXPECT_GE(questions_[0].tick, feedbacks_[0] + kFeClickTicks);
  EXPECT_EQ(guest_string(rs(kRsReplayName)), names[hides_.size()]) << "the row the moves reached";
}

TEST_F(SavedFilesHostPathTest, AClickOnARowAsksAboutItsFile) {
  replays({"B1.RPL", "B2.RPL", "B3.RPL"});
  guest_string_write(rs(kRsReplayName), "");
  // The pointer to row 2 at 800 ms, a left click at 1000 ms: the question, answered yes.
  click_at(800, 0, 0, 450, 166);
  click_at(1000, 0x201, 1, 450, 166);
  click_at(1040, 0x202, 0, 450, 166);
  answer_ = 1;
  EXPECT_EQ(run(kSavedFilesPickReplay), 1u);
  const std::vector<std::string> names = listed();
  ASSERT_EQ(names.size(), 3u);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].text, "watch?");
  EXPECT_GE(questions_[0].tick, 1000u / 4);
  EXPECT_EQ(guest_string(rs(kRsReplayName)), names[1]) << "the file of row 2";
  // The hover's frame: row 2 gold.
  opening(names, 0, 13);
  EXPECT_LT(frame_index(pass(names, 0, 2, 9)), frames_.size()) << "row 2 selected under the pointer";
}

TEST_F(SavedFilesHostPathTest, ARightClickLeavesAtOnceWhateverIsSelected) {
  // The pointer over row 1, then the right button: it leaves on the pass that sees the button.
  replays({"B1.RPL", "B2.RPL", "B3.RPL"});
  guest_string_write(rs(kRsReplayName), "");
  click_at(800, 0, 0, 450, 145);
  click_at(1000, 0x204, 2, 450, 145);
  click_at(1040, 0x205, 0, 450, 145);
  answer_ = 1;
  EXPECT_EQ(run(kSavedFilesPickReplay), 0u);
  EXPECT_TRUE(questions_.empty()) << "the row under the pointer is not accepted";
  ASSERT_FALSE(sounds_.empty());
  EXPECT_EQ(sounds_.back().first, 73u);
  // The click shows on the pass that saw the button, and the closing follows the flash.
  ASSERT_EQ(feedbacks_.size(), 1u);
  EXPECT_GE(feedbacks_[0], 1000u / 4);
  EXPECT_LE(feedbacks_[0], 1000u / 4 + 2);
  EXPECT_GE(sounds_.back().second, feedbacks_[0] + kFeClickTicks);
  EXPECT_LE(sounds_.back().second, feedbacks_[0] + kFeClickTicks + 2);
}

TEST_F(SavedFilesHostPathTest, ClicksOnTheScrollDownBarMoveTheNamesUpOneEachUntilTheLastPage) {
  // Twelve names: two scrolls reach the last page (names 3 to 12), a third click moves nothing.
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) files.push_back("S" + std::to_string(10 + i) + ".RPL");
  replays(files);
  guest_string_write(rs(kRsReplayName), "");
  click_at(800, 0, 0, 450, 358);  // over the scroll-down bar
  for (double ms : {1000.0, 1400.0, 1800.0}) {
    click_at(ms, 0x201, 1, 450, 358);
    click_at(ms + 40, 0x202, 0, 450, 358);
  }
  script("2400 down 0x1B\n" "2440 up 0x1B\n", 2);
  EXPECT_EQ(run(kSavedFilesPickReplay), 0u);
  const std::vector<std::string> names = listed();
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(feedbacks_.size(), 3u);
  opening(names, 0, 13);
  size_t at = frame_index(pass(names, 0, 11, 9));
  ASSERT_LT(at, frames_.size()) << "the bar lit under the pointer";
  for (uint32_t top = 1; top <= 2; ++top) {
    at = frame_index(pass(names, top, 11, 9), at + 1);
    ASSERT_LT(at, frames_.size()) << "the names from " << top;
    EXPECT_GE(frame_ticks_[at], 1000u / 4 + 400u / 4 * (top - 1));
  }
  // The third click: no scroll, no new picture, no sound.
  for (size_t i = at + 1; i < frames_.size() - 7; ++i)
    EXPECT_TRUE(frames_[i] == frames_[at]) << "frame " << i << " after the last page";
  size_t moves = 0;
  for (const auto& [id, tick] : sounds_) moves += id == 71 && tick >= 1000u / 4;
  EXPECT_EQ(moves, 4u) << "each scroll's own sound and its redraw's";
}

TEST_F(SavedFilesHostPathTest, InTheSecondLanguageTheExitStripsHighlightStandsHigherAndItsTextsAreAsked) {
  guest_w16(kLanguageFlag, 1);
  second_language_ = true;
  guest_string_write(kSavedFilesWatchSecond, "sehen?");
  replays({"C1.RPL", "C2.RPL"});
  guest_string_write(rs(kRsReplayName), "");
  // After the opening the pointer to row 1 and a click: the second language's question, declined.
  click_at(800, 0, 0, 450, 145);
  click_at(1000, 0x201, 1, 450, 145);
  click_at(1040, 0x202, 0, 450, 145);
  script("2000 down 0x1B\n" "2040 up 0x1B\n", 2);
  answer_ = 0;
  EXPECT_EQ(run(kSavedFilesPickReplay), 0u);
  const std::vector<std::string> names = listed();
  ASSERT_EQ(names.size(), 2u);
  const std::vector<Picture> shown = distinct_from(0);
  ASSERT_GE(shown.size(), 8u);
  for (uint32_t frame = 1; frame <= 8; ++frame)
    screenkit::expect_picture(shown[frame - 1], pass(names, 0, 13, frame),
                              "second language opening " + std::to_string(frame));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].text, "sehen?");
}

TEST_F(SavedFilesHostPathTest, DeletingTheLastNameOfTheLastPageMovesTheViewUpByOneName) {
  // Eleven events: a click on the scroll-down bar shows names 2 to 11; a click on row 10 (the
  // eleventh name) and yes delete it; the ten left fill the rows from the first, row 1 selected.
  std::vector<std::string> files;
  for (int i = 0; i < 11; ++i) {
    files.push_back("E" + std::to_string(10 + i) + ".SAV");
    write_user_file("gamedata/savegame/" + files.back(), EventSaveWriter().bytes());
  }
  guest_string_write(rs(kRsEventName), "");
  click_at(800, 0, 0, 450, 358);
  click_at(1000, 0x201, 1, 450, 358);
  click_at(1040, 0x202, 0, 450, 358);
  click_at(1400, 0, 0, 450, 330);  // row 10
  click_at(1600, 0x201, 1, 450, 330);
  click_at(1640, 0x202, 0, 450, 330);
  script("3000 down 0x1B\n" "3040 up 0x1B\n", 2);
  answer_ = 1;
  EXPECT_EQ(run(kSavedFilesDeleteEvent), 0u);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].text, "delete event?");
  const std::vector<std::string> left = listed();
  ASSERT_EQ(left.size(), 10u);
  std::set<std::string> on_disk;
  for (const std::string& f : files)
    if (user_file_exists("gamedata/savegame/" + f)) on_disk.insert(f);
  EXPECT_EQ(on_disk, std::set<std::string>(left.begin(), left.end())) << "that one file removed";
  // The last panel before the closing: the ten names from the first, row 1 gold.
  opening(left, 0, 13);
  const Picture want = pass(left, 0, 1, 9);
  ASSERT_GE(frames_.size(), 8u);
  screenkit::expect_picture(frames_[frames_.size() - 8], want, "saved files after the delete");
}

}  // namespace
