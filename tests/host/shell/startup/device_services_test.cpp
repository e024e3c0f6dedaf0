// Start-up with the devices plugged in as the program plugs them: the presenter (on the CPU
// reference here), the sound and force-feedback imports, input, and the pump drawing through
// them. The fixture's program file does not load, so start-up ends at the loader's dialog.
#include "host/shell/device_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "devices/ddraw/frame_handoff.h"
#include "devices/dsound/dsound.h"
#include "devices/input/dinput_devices.h"
#include "devices/input/ff_library.h"
#include "devices/input/input_guest_pump.h"
#include "devices/movie/movie_player.h"
#include "devices/present/presenter.h"
#include "host/runtime/log.h"
#include "host/shell/dialogs.h"
#include "host/shell/game_folder_choice.h"
#include "host/shell/host_exit.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pads.h"
#include "host/shell/host_pause.h"
#include "host/shell/host_pump.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/shell/host_window.h"
#include "host/shell/startup.h"
#include "host/win32/api_binding.h"
#include "host/win32/file_system.h"
#include "host/win32/message_queue.h"
#include "platform/reference/gpu_reference.h"
#include "platform/window.h"
#include "tests/host/shell/game_copy_fixture.h"
#include "tests/kit/guest_test.h"

namespace {

using namespace game_copy_test;

std::map<std::string, std::string> g_env;

void reset_devices() {
  present_reset();
  gpu_ref_reset();
  input_dinput_reset();
  input_guest_pump_reset();
  ff_library_reset();
  dsound_reset();
  movie_player_reset();
  frame_handoff_reset();
  host_pads_reset();
  emu_input_pump_set(nullptr);
  emu_api_binding_reset();
}

class DeviceServicesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_fs_reset();
    host_pause_reset();
    host_dialogs_reset();
    host_window_reset();
    host_pump_reset();
    host_exit_reset();
    reset_devices();
    host_settings() = HostSettings{};
    host_switches() = HostSwitches{};
    g_env = {{"KVR_USER_DIR", tree.text("user")}, {"KVR_NOSOUND", "1"}};
    host_switches_set_environment([](const char* name) -> const char* {
      auto it = g_env.find(name);
      return it == g_env.end() ? nullptr : it->second.c_str();
    });
    platform_dialog_script_clear();
    game_copy_set_list(&fx.list);
    tree.folder("prog");
    args.program_path = tree.text("prog/kvrpv.exe");
    present_set_gpu(present_gpu_reference());
    gpu_ref_set_window_size(1280, 960);
    host_device_services_install();
  }
  void TearDown() override {
    host_log_set_folder("");
    platform_dialog_script_clear();
    host_switches_set_environment(nullptr);
    game_copy_set_list(nullptr);
    host_startup_set_services(HostStartupServices{});
    host_pump_set_presenter(HostPresenter{});
    host_window_reset();
    host_pump_reset();
    host_exit_reset();
    host_pause_reset();
    host_dialogs_reset();
    reset_devices();
    host_user_folder_set("");
    host_game_folder_set("");
    emu_fs_reset();
    GuestTest::TearDown();
  }

  std::string log_text() { return tree.exists("user/kvrpv.log") ? tree.read("user/kvrpv.log") : ""; }

  Fixture fx;
  TempTree tree{"device-services"};
  HostStartupArgs args;
};

TEST_F(DeviceServicesTest, StartUpStartsThePresenterAndBindsTheDeviceImports) {
  fx.fill(tree, "prog");
  platform_dialog_script_answer(0);  // the loader's dialog
  EXPECT_EQ(host_startup_prepare(args), 1);
  EXPECT_NE(log_text().find("gpu (CPU reference): renderer ready, back buffer 1280x960"), std::string::npos) << log_text();
  EXPECT_EQ(present_state().ready, 1u);

  const EmuExport* create = emu_api_lookup("DSOUND.dll", "DirectSoundCreate");
  ASSERT_NE(create, nullptr);
  EXPECT_STREQ(create->name, "DirectSoundCreate");
  const EmuExport* jolt = emu_api_lookup("iforce.dll", "_Jolt");
  ASSERT_NE(jolt, nullptr);
  EXPECT_STREQ(jolt->name, "_Jolt");
  EXPECT_EQ(jolt->arg_count, -1);
}

TEST_F(DeviceServicesTest, ThePumpDrawsAWaitingFrameThroughThePresenter) {
  fx.fill(tree, "prog");
  platform_dialog_script_answer(0);
  host_startup_prepare(args);
  ASSERT_EQ(present_state().ready, 1u);
  // The program has one window for the whole process. A window just shown (by this test or by an
  // earlier one of the process) waits to be painted, and the next pass over its messages paints it
  // with the last frame: that picture is handled here, so the count below is the waiting frame's.
  platform_window_pump();
  uint32_t presents = gpu_ref_counts().presents;

  static uint8_t pixels[640 * 480];
  std::memset(pixels, 1, sizeof pixels);
  uint8_t palette[768] = {};
  palette[3] = 200;  // entry 1: red 200
  host_frame_submit(pixels, 640, 480, 640, palette, false);
  host_clock_advance(20);  // the frame has settled
  host_pump_set_clock([] { return 1000.0; });
  host_pump();
  host_pump_set_clock(nullptr);

  EXPECT_EQ(gpu_ref_counts().presents, presents + 1);
  // 640x480 on 1280x960 fills the back buffer: every pixel is palette entry 1.
  const uint8_t* back = gpu_ref_back_buffer();
  ASSERT_NE(back, nullptr);
  size_t centre = (480u * 1280u + 640u) * 4u;
  EXPECT_EQ(back[centre + 0], 0);    // blue
  EXPECT_EQ(back[centre + 1], 0);    // green
  EXPECT_EQ(back[centre + 2], 200);  // red
}

}  // namespace
