#include "host/shell/host_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "host/runtime/host_clock.h"
#include "host/shell/dialogs.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pause.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/temp_tree.h"

namespace {

// File-level because the service callbacks are lambdas without captures and can reach nothing in
// the fixture.
std::vector<std::string> g_notices;
int g_frames = 0;
bool g_scanlines = false;

class HostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_driven(true);
    host_pause_reset();
    host_dialogs_reset();
    host_keys_reset();
    emu_message_queue_reset();
    host_settings() = HostSettings{};
    host_switches() = HostSwitches{};
    host_options() = HostRunOptions{};
    // Sends the settings file into the temporary tree, so the toggles write kvrpv.ini there and
    // not in a real user folder.
    host_user_folder_set(tree.text());
    g_notices.clear();
    g_frames = 0;
    g_scanlines = false;
    HostWindowServices services{};
    services.presenter_works = [] { return true; };
    services.present_frame = [] { ++g_frames; };
    services.present_scanlines_set = [](bool on) { g_scanlines = on; };
    services.notice = [](const char* text, uint32_t ms) {
      // The display time is checked here, for each notice a test causes, and so isn't stored with
      // the text.
      EXPECT_EQ(ms, 3000u);
      g_notices.push_back(text);
    };
    host_window_set_services(services);
    // A fatal failure here makes GoogleTest skip the test body, so the tests can count on a
    // window.
    ASSERT_TRUE(host_window_create());
    window = host_window();
  }
  void TearDown() override {
    // Full screen has to be left while the window still exists, before the reset below, so the
    // next test starts from a normal window.
    if (platform_window_is_fullscreen(window)) platform_window_fullscreen(window, false);
    host_window_reset();
    host_pause_reset();
    host_dialogs_reset();
    host_keys_reset();
    emu_message_queue_reset();
    host_user_folder_set("");
    host_settings() = HostSettings{};
    host_options() = HostRunOptions{};
    host_switches() = HostSwitches{};
    host_clock_reset();
  }

  void key(int32_t vk, bool down, bool repeat = false) {
    platform_window_send(window, {kWindowKey, vk, down ? 1 : 0, repeat ? 1 : 0, 0});
  }
  // Empties the queue as it collects, so a call whose result is dropped serves to discard earlier
  // events.
  std::vector<HostKeyEvent> keys() {
    std::vector<HostKeyEvent> out;
    HostKeyEvent e{};
    while (host_input_pop(&e)) out.push_back(e);
    return out;
  }

  TempTree tree{"window"};
  CapturedLog log;
  PlatformWindow* window = nullptr;
};

TEST_F(HostWindowTest, MenuTogglesChangeTheSettingWriteTheFileAndLog) {
  struct Case {
    uint32_t id;
    const char* log_on;
    // A pointer to member lets one loop check a different setting for each row.
    int32_t HostSettings::*setting;
  };
  // The scanlines row has no log text because the test expects none for it.
  const Case cases[] = {
      {kMenuEnhanced, "Enhanced on (0 frames, 0 primitives, 0 textures so far)", &HostSettings::enhanced},
      {kMenuWidescreen, "Widescreen on", &HostSettings::widescreen},
      {kMenuKmh, "speed in km/h", &HostSettings::kmh},
      {kMenuUnlockAll, "all tracks, modes and cars open: on", &HostSettings::unlock_all},
      {kMenuArcade, "Arcade Mode on (from the next race)", &HostSettings::arcade_mode},
      {kMenuScanlines, nullptr, &HostSettings::crt_scanlines},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(platform_window_menu_checked(window, c.id)) << c.id;
    platform_window_send(window, {kWindowSysCommand, static_cast<int32_t>(c.id), 0, 0, 0});
    EXPECT_EQ(host_settings().*c.setting, 1) << c.id;
    EXPECT_TRUE(platform_window_menu_checked(window, c.id)) << c.id;
    if (c.log_on) {
      EXPECT_TRUE(log.has(c.log_on)) << c.log_on;
    }
    EXPECT_NE(tree.read("kvrpv.ini").find(std::string("\n")), std::string::npos);
  }
  // gpu_capture has no menu row of its own in the table, yet it must be on by now along with
  // Enhanced.
  EXPECT_TRUE(host_options().enhanced && host_options().gpu_capture && host_options().kmh &&
              host_options().unlock_all && host_options().arcade_mode && host_options().widescreen);
  EXPECT_TRUE(g_scanlines);
  // Six items were toggled, but just these two also show a notice on screen.
  EXPECT_EQ(g_notices, (std::vector<std::string>{"Enhanced 3D", "Widescreen on"}));
  HostSettings back;
  // Memory is set back to the defaults first, so the ones checked below can come from the written
  // file alone.
  host_settings() = HostSettings{};
  host_settings_read();
  back = host_settings();
  EXPECT_EQ(back.enhanced, 1);
  EXPECT_EQ(back.crt_scanlines, 1);

  // Force feedback and the stick switch start on: the first toggle turns them off.
  platform_window_send(window, {kWindowSysCommand, static_cast<int32_t>(kMenuForceFeedback), 0, 0, 0});
  platform_window_send(window, {kWindowSysCommand, static_cast<int32_t>(kMenuStickWidescreen), 0, 0, 0});
  EXPECT_TRUE(log.has("force feedback off"));
  EXPECT_TRUE(log.has("left stick switches widescreen: off"));
}

TEST_F(HostWindowTest, FunctionKeysToggleOnceAndNeverReachTheGame) {
  // 0x78 is F9. The three key-down messages must toggle once: if the repeats counted, there would
  // be three notices.
  key(0x78, true);
  key(0x78, true, true);  // held: repeats
  key(0x78, true, true);
  key(0x78, false);
  EXPECT_TRUE(host_options().enhanced);
  EXPECT_EQ(g_notices.size(), 1u);
  // 0x77 is F8, which toggles widescreen. Neither function key may leave an event in the game's
  // queue.
  key(0x77, true);
  key(0x77, false);
  EXPECT_TRUE(host_options().widescreen);
  EXPECT_TRUE(keys().empty());

  key('Q', true);
  key('Q', true, true);
  key('Q', false);
  auto k = keys();
  // Three messages went in and two events come out, because the repeat of a held key is dropped.
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0].key, 'Q');
  EXPECT_EQ(k[0].down, 1);
  EXPECT_EQ(k[1].down, 0);
}

TEST_F(HostWindowTest, FullScreenTwiceReturnsToTheSamePlacement) {
  PlatformPlacement before = platform_window_placement(window);
  // A system key message with 0x0D is Alt+Enter. The first number after the key is the down state,
  // the second marks a repeat.
  platform_window_send(window, {kWindowSysKey, 0x0D, 1, 0, 0});
  EXPECT_TRUE(platform_window_is_fullscreen(window));
  EXPECT_EQ(host_settings().fullscreen, 1);
  EXPECT_TRUE(platform_window_menu_checked(window, kMenuFullScreen));
  platform_window_send(window, {kWindowSysKey, 0x0D, 1, 1, 0});  // a repeat changes nothing
  EXPECT_TRUE(platform_window_is_fullscreen(window));
  platform_window_send(window, {kWindowSysKey, 0x0D, 1, 0, 0});
  EXPECT_FALSE(platform_window_is_fullscreen(window));
  // The normal rectangle is compared as well as the maximised flag, since full screen must not
  // overwrite the size to return to.
  PlatformPlacement after = platform_window_placement(window);
  EXPECT_EQ(after.normal.x, before.normal.x);
  EXPECT_EQ(after.normal.y, before.normal.y);
  EXPECT_EQ(after.normal.w, before.normal.w);
  EXPECT_EQ(after.normal.h, before.normal.h);
  EXPECT_EQ(after.maximised, before.maximised);
}

TEST_F(HostWindowTest, F10IsTheGamesKeyAndOnlyAltSpaceOpensTheMenu) {
  // 0x79 is F10, which Windows delivers as a system key. A true result means the message was
  // handled, so the system doesn't act on it too.
  EXPECT_TRUE(platform_window_send(window, {kWindowSysKey, 0x79, 1, 0, 0}));
  EXPECT_TRUE(platform_window_send(window, {kWindowSysKey, 0x79, 0, 0, 0}));
  auto k = keys();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0].key, 0x79);
  // 0xF100 is SC_KEYMENU, and the value after it carries the character pressed with Alt, which is
  // what tells the two cases apart.
  EXPECT_TRUE(host_window_proc({kWindowSysCommand, 0xF100, 0, 0, 0}));     // F10 / Alt alone: swallowed
  EXPECT_FALSE(host_window_proc({kWindowSysCommand, 0xF100, ' ', 0, 0}));  // Alt+Space: the system's
}

TEST_F(HostWindowTest, LosingTheFocusPausesAndReleasesHeldKeys) {
  key('A', true);
  // Discards the press, so the release caused by losing the focus is the one event left to count.
  keys();
  platform_window_send(window, {kWindowActivate, 0, 0, 0, 0});
  EXPECT_TRUE(host_pause_active());
  EXPECT_STREQ(platform_window_title(window), "Torvo: Pelvar (paused)");
  auto k = keys();
  ASSERT_EQ(k.size(), 1u);
  // The key is released by the host itself, as its real key-up would go to another window and
  // leave the key stuck in the game.
  EXPECT_EQ(k[0].down, 0);
  platform_window_send(window, {kWindowActivate, 1, 0, 0, 0});
  EXPECT_FALSE(host_pause_active());
  EXPECT_STREQ(platform_window_title(window), "Torvo: Pelvar");

  // With no_pause set, the lost focus no longer pauses, which leaves minimising as the one cause
  // to test.
  host_switches().no_pause = true;
  platform_window_send(window, {kWindowActivate, 0, 0, 0, 0});
  EXPECT_FALSE(host_pause_active());
  platform_window_send(window, {kWindowSize, 1, 0, 0, 0});  // minimised pauses even so
  EXPECT_TRUE(host_pause_active());
  int frames = g_frames;
  // The first value is 0 for a restored window. Restoring must end the pause and present one frame
  // at once, so the count goes up by exactly one.
  platform_window_send(window, {kWindowSize, 0, 800, 600, 0});
  EXPECT_FALSE(host_pause_active());
  EXPECT_EQ(g_frames, frames + 1);
}

TEST_F(HostWindowTest, ClicksReachTheGameInItsOwnSpace) {
  int32_t w = 0, h = 0;
  platform_window_client(window, &w, &h);
  ASSERT_GT(w, 0);
  // 0x201 and 0x202 are the left button's down and up messages. The press carries flags 0x21, of
  // which 0x01 may reach the game.
  host_window_proc({kWindowMouseButton, 0x201, w / 2, h / 2, 0x21});
  host_window_proc({kWindowMouseButton, 0x202, 0, h / 2, 0});
  HostKeyEvent e{};
  host_input_pop(&e);
  GuestMessage m{};
  std::vector<GuestMessage> ms;
  while (emu_message_queue_take(&m)) ms.push_back(m);
  // Two clicks give four guest messages. The press is at index 1 and the position of the release
  // is read at index 3.
  ASSERT_EQ(ms.size(), 4u);
  EXPECT_EQ(ms[1].message, 0x201u);
  EXPECT_EQ(ms[1].wparam, 0x01u);
  // The client's middle pixel: exactly (320, 240) where the size is even (geometry tests hold that).
  EXPECT_NEAR(static_cast<double>(ms[1].lparam & 0xFFFF), 320, 1);
  // lparam packs x into the low 16 bits and y into the high 16.
  EXPECT_NEAR(static_cast<double>(ms[1].lparam >> 16), 240, 1);
  EXPECT_EQ(ms[3].lparam & 0xFFFF, 0u);  // on the left bar or edge: clamped to the picture's edge
}

TEST_F(HostWindowTest, CloseRequestAndMenuLoopPause) {
  // 0xF060 is SC_CLOSE. It is noted as a request that the host can ask for later.
  platform_window_send(window, {kWindowSysCommand, 0xF060, 0, 0, 0});
  EXPECT_TRUE(host_window_close_requested());
  // 1 enters the menu loop and 0 leaves it, so the pause lasts as long as the menu is open.
  host_window_proc({kWindowMenuLoop, 1, 0, 0, 0});
  EXPECT_TRUE(host_pause_active());
  host_window_proc({kWindowMenuLoop, 0, 0, 0, 0});
  EXPECT_FALSE(host_pause_active());
}

}  // namespace
