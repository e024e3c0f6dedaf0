// The modem folder's file list over real files: loading and deleting by keys, the new-file
// button, the hundred rows it keeps, and the names and folders it refuses.
#include "tests/game/screens/link/modem_screens_fixture.h"

#include <filesystem>
#include <set>

#include "tests/kit/captured_log.h"
#include "tests/kit/data/modem_file_record.h"
#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/controls/controls_joy.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/host_clock.h"
#include "host/win32/message_queue.h"
#include "tests/kit/screen_kit.h"

namespace {
constexpr uint32_t kFlNumber = kLinkSettings + kLsNumber;
constexpr uint32_t kFlFolder = 0x05A00000;

class ModemFileListTest : public ModemScreensTest {
 protected:
  void SetUp() override {
    ModemScreensTest::SetUp();
    tree.folder("game/modem");
    tree.folder("user/modem");
    text(kMfListedPattern, "%s");
    text(kMfNewPattern, "%s.mdm");
    text(kMfStartText, "");
    text(kMfFolderJoin, "\\");
    text(kMfSearchPattern, "*.mdm");
    text(kMfDeleteFirst, "Delete?");
    text(kMfDeleteFormat, "L%cschen?");
    text(kMfLoadBlockName, "ld");
    text(kMfWriteBlockName, "wr");
    text(kMfBackground, "fbak");
    const uint32_t lit_at[4] = {kMfUpLit, kMfDownLit, kMfNewLit, kMfExitLit};
    const char* lit[4] = {"fup!", "fdn!", "fnew", "fext"};
    for (uint32_t i = 0; i < 4; ++i) text(lit_at[i], lit[i]);
    std::vector<std::string> names = {"fbak", "fup!", "fdn!", "fnew", "fext"};
    for (uint32_t n = 1; n <= 7; ++n) {
      names.push_back("fr0" + std::to_string(n));
      guest_w32(kMfFrameNames + 4 * n, text(0, names.back()));
    }
    archive(names);
    guest_w32(kModemShapes, modemtest::kArchive);
    for (uint32_t i = 0; i < 14; ++i) {
      guest_w16(kMfPointerX + 2 * i, static_cast<uint16_t>(600 + i));  // outside every hot spot
      guest_w16(kMfPointerY + 2 * i, 10);
    }
    guest_string_write(path_entry(6), "modem");
    guest_string_write(kFlNumber, "OLD NUMBER");
  }
  void file(const std::string& name, const std::string& number) {
    tree.write("user/modem/" + name, modem_file_record(number));
    emu_dir_cache_clear();
  }
  // Taps the keys from tick 100 on, three ticks apart.
  void press(const std::vector<uint32_t>& ks) {
    uint32_t t = 100;
    for (uint32_t k : ks) {
      tap(t, k);
      t += 3;
    }
  }
  void list(uint32_t mode) { run(kModemFileListScreen, mode); }
  std::string current_folder() {
    call_args(cpu, kFileGetCurrentDir, file_layer_test::kCaller, {kFlFolder});
    return guest_text(kFlFolder);
  }
  // The names shown by the row drawings (a row's text and its y), in order.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind("fitted ", 0) == 0) out.push_back(l.substr(7));
    return out;
  }
};

TEST_F(ModemFileListTest, EnterOnARowLoadsItsNumberAndCloses) {
  file("work.mdm", "5550101");
  press({kMenuKeyEnter});
  list(0);
  EXPECT_EQ(guest_string(kFlNumber), "5550101");
  EXPECT_EQ(current_folder(), "C:\\KVR") << "the folder changed back";
  // Opened with frames 1 to 7 and closed with 7 to 1, each sequence with sound 73.
  const std::vector<std::string> frames = lines("keyed");
  ASSERT_EQ(frames.size(), 14u);
  EXPECT_EQ(frames.front(), "keyed fr01");
  EXPECT_EQ(frames[6], "keyed fr07");
  EXPECT_EQ(frames[7], "keyed fr07");
  EXPECT_EQ(frames.back(), "keyed fr01");
  EXPECT_EQ(sounds, (std::vector<uint32_t>{73, 73}));
  // The row shows the name up to its '.', turning gold with frame 7.
  const std::vector<std::string> shown = rows();
  ASSERT_GE(shown.size(), 7u);
  EXPECT_EQ(shown.front(), "WORK 388,136 w125 B");
  EXPECT_EQ(shown.back(), "WORK 388,136 w125 G");
  EXPECT_EQ(guest_r32(kTickDeadline), now() + 12000);
  EXPECT_TRUE(live_blocks.empty());
}

TEST_F(ModemFileListTest, DeletingAsksFirstAndEmptiesTheNumber) {
  file("a.mdm", "1");
  guest_w16(kLanguageFlag, 1);
  press({kMenuKeyEnter, kMenuKeyEnter, kMenuKeyEsc});
  choices = {0, 1};
  list(2);
  EXPECT_EQ(lines("choose"), (std::vector<std::string>{"choose L\x94schen?", "choose L\x94schen?"}));
  EXPECT_FALSE(tree.exists("user/modem/a.mdm")) << "deleted on the second yes";
  EXPECT_EQ(guest_string(kFlNumber), "");
  EXPECT_EQ(lines("pointer").back(), "pointer 613,10") << "the folder is empty: the exit button";
}

TEST_F(ModemFileListTest, ADeclinedDeletionKeepsTheFileAndTheNumber) {
  file("a.mdm", "1");
  press({kMenuKeyEnter, kMenuKeyEsc});
  list(2);
  EXPECT_EQ(lines("choose"), (std::vector<std::string>{"choose Delete?"}));
  EXPECT_TRUE(tree.exists("user/modem/a.mdm"));
  EXPECT_EQ(guest_string(kFlNumber), "OLD NUMBER");
}

TEST_F(ModemFileListTest, AnEmptyFolderStartsOnTheNewFileButtonOrInMode2OnExit) {
  for (uint32_t mode : {0u, 2u}) {
    log.clear();
    keys.clear();
    press({kMenuKeyEsc});
    guest_w32(kTickCounter, 0);
    list(mode);
    EXPECT_EQ(lines("pointer").front(), mode == 0 ? "pointer 612,10" : "pointer 613,10");
    EXPECT_EQ(count(mode == 0 ? "placed fnew" : "placed fext"), 8u) << "lit in each opening frame and the clean picture after";
    EXPECT_TRUE(rows().empty());
  }
}

TEST_F(ModemFileListTest, TheNewFileButtonSavesAFileThatTheListShows) {
  typed = {{"NEW", true}, {"777", true}};
  press({kMenuKeyEnter, kMenuKeyEsc});
  list(0);
  EXPECT_EQ(rows().back(), "NEW 388,136 w125 G") << "listed again, row 1 current";
  EXPECT_EQ(lines("entry"), (std::vector<std::string>{"entry run 8", "entry phone 20"}));
  EXPECT_EQ(guest_string(kFlNumber), "OLD NUMBER") << "saving loads nothing";
}

TEST_F(ModemFileListTest, OfAHundredAndTwentyFilesTheFirstHundredAreListed) {
  for (uint32_t i = 0; i < 120; ++i) file("n" + std::to_string(1000 + i) + ".mdm", "1");
  // Down to the scroll-down button (rows 2 to 10, then the button), then 100 more: the list
  // scrolls to its 91st name at most.
  std::vector<uint32_t> ks(110, kMenuKeyDown);
  ks.push_back(kMenuKeyEsc);
  press(ks);
  tick_limit = 100000;
  list(0);
  std::set<std::string> shown;
  for (const std::string& r : rows()) shown.insert(r.substr(0, 5));
  EXPECT_EQ(shown.size(), 100u);
  const std::vector<std::string> all = rows();
  EXPECT_EQ(all.back().substr(6), "388,325 w125 B") << "ten rows on the last page";
}

TEST_F(ModemFileListTest, NamesTheRowsWouldCutAreLeftOut) {
  file("abcdefghijklmno.mdm", "19");      // 19 characters: listed
  file("abcdefghijklmnop.mdm", "20");     // 20: cut in its row, left out
  file("abcdefghijklmnopqrstuvwxyz.mdm", "30");
  CapturedLog captured;
  press({kMenuKeyEsc});
  list(0);
  std::set<std::string> shown;
  for (const std::string& r : rows()) shown.insert(r.substr(0, r.find(' ')));
  EXPECT_EQ(shown, (std::set<std::string>{"ABCDEFGHIJKLMNO"}));
  EXPECT_EQ(captured.count("is too long for the modem folder's list: left out"), 2);
}

TEST_F(ModemFileListTest, ACurrentFolderTooLongForItsBufferIsRefused) {
  const std::string deep(130, 'd');
  tree.folder("game/" + deep);
  emu_dir_cache_clear();
  guest_string_write(kFlFolder, ("C:\\KVR\\" + deep).c_str());
  ASSERT_NE(call_args(cpu, kFileSetCurrentDir, file_layer_test::kCaller, {kFlFolder}), 0u);
  CapturedLog captured;
  list(0);
  EXPECT_EQ(captured.count("is too long for the modem folder's list: not listed"), 1);
  EXPECT_TRUE(lines("keyed").empty()) << "no panel";
  EXPECT_EQ(current_folder(), "C:\\KVR\\" + deep);
  // A folder that fits, with a modem folder path that does not.
  const std::string mid(100, 'm');
  tree.folder("game/" + mid);
  emu_dir_cache_clear();
  guest_string_write(kFlFolder, ("C:\\KVR\\" + mid).c_str());
  ASSERT_NE(call_args(cpu, kFileSetCurrentDir, file_layer_test::kCaller, {kFlFolder}), 0u);
  list(0);
  EXPECT_EQ(captured.count("is too long a path: not listed"), 1);
}

// The file list's frames as pixels, with its keys on the host's way in, over the same real files.
// The panel's art (background, the four highlights, the seven animation frames) is laid as a shape
// file; the graphics library's real look-up and shape routines draw it into a fenced 640x480 screen
// bitmap. The rows' names stand in by a mark per character, drawn where the text would start,
// whose value tells the text colour selected. Each presented frame is compared pixel for pixel with
// a picture painted here from the list's drawing rules: the opening animation, a move to the
// scroll-down button, and the closing animation over the panel as it stands. Host key events go
// through the guest input pump to the window's key handlers, whose held-key table the game's own
// menu key reader reads; each pass is one tick of the driven clock and 4 ms of the host's. On a
// mismatch both pictures are written as BMP files.
constexpr uint32_t kFlpArchive = 0x05B00000;
constexpr uint32_t kFlpScreen = 0x05C00000, kFlpScreenTables = 0x05C80000;
constexpr uint32_t kFlpBack = 0x05D00000, kFlpBackTables = 0x05D80000;
constexpr uint32_t kFlpNames = 0x05E00000;

void flp_mark(screenkit::Picture& p, const std::string& t, int32_t x, int32_t y, uint32_t colour) {
  for (size_t i = 0; i < t.size(); ++i) {
    const int32_t px = x + 2 * static_cast<int32_t>(i), py = y + 4;
    if (px >= 0 && px < p.w && py >= 0 && py < p.h)
      p.px[static_cast<size_t>(py * p.w + px)] = static_cast<uint8_t>(240 - t[i] % 30 - 5 * (colour & 3));
  }
}

class ModemFileListPixelTest : public ModemFileListTest {
 protected:
  void SetUp() override {
    ModemFileListTest::SetUp();
    host_clock_set_driven(true);
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    install_routines(fe_keys_routines, fe_keys_routine_count);  // the game's menu key reader
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    screenkit::install_shape_drawing();
    screenkit::make_bitmap(kFlpScreen, 640, 480, kFlpScreenTables, 1);
    screenkit::make_bitmap(kFlpBack, 640, 480, kFlpBackTables, 2);
    screenkit::stand_in_targets(
        kFlpBack, [this](uint32_t b) { target = b; },
        [this](const screenkit::Picture& f) { presented.push_back(f); });
    guest_w32(kMenuScreenBitmap, kFlpScreen);
    // The art, in place of the fixture's archive.
    using screenkit::keyed_image;
    using screenkit::pattern_image;
    art.add(kMfBackground, pattern_image("Fbkg", 210, 266, 351, 106, 2));
    const uint32_t lit_at[4] = {kMfUpLit, kMfDownLit, kMfNewLit, kMfExitLit};
    const int16_t lit_x[4] = {376, 376, 358, 536}, lit_y[4] = {112, 348, 135, 135};
    const int16_t lit_w[4] = {160, 160, 18, 19}, lit_h[4] = {19, 17, 206, 206};
    for (uint32_t i = 0; i < 4; ++i) {
      art.add(lit_at[i], pattern_image("Fl" + std::to_string(i) + "_", lit_w[i], lit_h[i], lit_x[i], lit_y[i], 10 + i));
    }
    for (uint32_t n = 1; n <= 7; ++n) {
      const uint32_t name = kFlpNames + 8 * n;
      guest_w32(kMfFrameNames + 4 * n, name);
      shapefile::Image f = keyed_image("Ff" + std::to_string(n) + "_", 150, 200, 20 + n);
      f.x_pos = static_cast<int16_t>(360 + 5 * n);
      f.y_pos = static_cast<int16_t>(110 + 4 * n);
      art.add(name, f);
    }
    art.lay(kFlpArchive);
    guest_w32(kModemShapes, kFlpArchive);
    // Esc and the arrows in the plain key table.
    const std::pair<uint32_t, uint8_t> layout[] = {{0x01, 27}, {0x48, 0x80 | 0x48}, {0x50, 0x80 | 0x50}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    guest_w32(kKeyRingCapacity, 32);
    for (uint32_t a : {kWndPutKey, kFeSoundMuteToggle}) listed_fake(a);
    listed_fake(kJoyReadMenuKeys, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kTextSelectColour, [this](GuestCpuState& c) { colour = c.eax; });
    listed_fake(kTextDrawFitted, [this](GuestCpuState& c) {
      screenkit::Picture p = screenkit::picture_of(target);
      flp_mark(p, guest_text(c.eax), static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), colour);
      guest_write(guest_r32(target + 44) + 16, p.px.data(), static_cast<uint32_t>(p.px.size()));
    });
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      if (t > 20000) throw std::runtime_error("a page that never ends");
      host_step(t);
    });
  }
  void TearDown() override {
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    host_clock_reset();
    ModemFileListTest::TearDown();
  }
  void host_step(uint32_t tick) {
    host_clock_advance(4);
    auto e = events.find(tick);
    if (e != events.end())
      for (const auto& [vk, down] : e->second) host_key_event_push(vk, kKeySourceKeyboard, down);
    input_guest_pump();
    GuestMessage m{};
    while (emu_message_queue_take(&m)) {
      const uint32_t handler = m.message == kWmKeyDown ? kWndOnKeyDown : m.message == kWmKeyUp ? kWndOnKeyUp : 0;
      if (handler == 0) continue;
      GuestCpuState& c = *guest_running;
      GuestCpuState saved = c;
      c.eax = kDisplayObject;
      c.edx = m.message;
      c.ebx = m.wparam;
      c.ecx = m.lparam;
      call_stdcall(c, handler, kKitEntryAddress, {0});
      c = saved;
    }
  }

  // ---- the reference painter ----
  void placed(uint32_t name) { screenkit::paint_placed(want, art.at(name)); }
  void keyed(uint32_t name) {
    const shapefile::Image& im = art.at(name);
    screenkit::paint(want, im, im.x_pos, im.y_pos, {0, want.w, 0, want.h}, true);
  }
  // One redraw at animation counter `counter` (9 once opened) with `sel` current and one file.
  void redraw(uint32_t counter, uint32_t sel) {
    placed(kMfBackground);
    const uint32_t lit_at[4] = {kMfUpLit, kMfDownLit, kMfNewLit, kMfExitLit};
    const uint32_t lit_item[4] = {0, 11, 12, 13};
    for (uint32_t i = 0; i < 4; ++i)
      if (sel == lit_item[i]) placed(lit_at[i]);
    // The row shows the name up to its '.', as the folder search gives it: the file layer's short
    // name, in capitals.
    flp_mark(want, "WORK", 388, 136, sel == 1 && counter > 6 ? 1 : 0);
    if (counter < 8) keyed(kFlpNames + 8 * counter);
  }

  screenkit::MenuArt art;
  std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> events;
  std::vector<screenkit::Picture> presented;
  screenkit::Picture want;
  uint32_t target = 0, colour = 0;
};

TEST_F(ModemFileListPixelTest, TheOpeningAMoveAndTheClosingAreTheReferencePictures) {
  file("work.mdm", "5550101");
  // Down from row 1, the only file, goes to the scroll-down button; Esc leaves.
  events[100] = {{0x28, true}};
  events[101] = {{0x28, false}};
  events[130] = {{0x1B, true}};
  events[131] = {{0x1B, false}};
  want = screenkit::picture_of(kFlpScreen);
  list(0);
  ASSERT_EQ(presented.size(), 8u + 1u + 7u);
  size_t f = 0;
  for (uint32_t counter = 1; counter <= 8; ++counter, ++f) {
    redraw(counter, 1);
    screenkit::expect_picture(presented[f], want, "modem_file_list opening frame " + std::to_string(counter));
  }
  redraw(9, 11);
  screenkit::expect_picture(presented[f++], want, "modem_file_list scroll-down button lit");
  for (uint32_t n = 7; n >= 1; --n, ++f) {
    keyed(kFlpNames + 8 * n);
    screenkit::expect_picture(presented[f], want, "modem_file_list closing frame " + std::to_string(n));
  }
  EXPECT_TRUE(screenkit::fence_intact(kFlpScreen));
  EXPECT_TRUE(screenkit::fence_intact(kFlpBack));
  EXPECT_EQ(guest_text(kFlNumber), "OLD NUMBER") << "leaving loads nothing";
}

}  // namespace
