#include "host/shell/host_exit.h"

#include <string>

#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"
#include "host/shell/dialogs.h"
#include "host/shell/game_folder_choice.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pads.h"
#include "host/config/host_settings.h"
#include "host/shell/host_window.h"
#include "host/win32/file_system.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace {

HostExitServices g_services{};
bool g_handler_ran = false;
constexpr size_t kMissingListBytes = 4096;

void save_game_config() {
  if (g_services.game_config_save) g_services.game_config_save();
}

void store_and_write_settings() {
  if (!host_window()) return;
  host_window_placement_store();
  host_settings_write();
}

}  // namespace

void host_exit_set_services(const HostExitServices& services) { g_services = services; }

void host_window_placement_store() {
  PlatformWindow* w = host_window();
  if (!w) return;
  PlatformPlacement p = platform_window_placement(w);
  HostSettings& s = host_settings();
  s.maximized = p.maximised ? 1 : 0;
  s.window_x = p.normal.x;
  s.window_y = p.normal.y;
  s.window_w = p.normal.w;
  s.window_h = p.normal.h;
}

void host_exit_handler() {
  if (g_handler_ran) return;
  g_handler_ran = true;
  bool reached_menu = g_services.game_reached_menu && g_services.game_reached_menu();
  // A fatal stop's dialog has already said why the game ends: one dialog is enough.
  if (!reached_menu && !host_game_message_shown() && !host_stop_reported() && !host_window_close_requested()) {
    char missing[kMissingListBytes] = {};
    emu_missing_files_list(missing, sizeof missing);
    host_log("the game ended during its start without a message");
    std::string text = std::string("The game ended during its start, before its first menu, without a message of its "
                                   "own.\n\n") +
                       (missing[0] ? std::string("It looked for these files and did not find them:\n") + missing + "\n"
                                   : std::string()) +
                       "Your copy of the game:\n    " + host_game_folder() + "\n\nThe log has the details:\n    " +
                       host_path_join(host_user_folder(), "kvrpv.log");
    host_message_ok(host_dialog_owner(), kPlatformIconError, text.c_str());
  }
  host_pads_rumble_stop();
  if (!host_window()) return;
  save_game_config();
  store_and_write_settings();
}

void host_exit_steps() {
  host_log("exit");
  if (g_services.input_release) g_services.input_release();
  host_pads_rumble_stop();
  save_game_config();
  if (g_services.audio_stop) g_services.audio_stop();
  store_and_write_settings();
}

bool host_exit_hold_game(void (*pause)(unsigned ms)) {
  constexpr unsigned kRoundMs = 5;
  guest_hold_request();
  unsigned stop_waited = 0;  // time a stop under way has had no dialog open
  for (;;) {
    if (host_process_stopping()) {
      // The player may take as long as they like to read a stop's dialog; the limit counts from
      // when no dialog of the stop is open.
      if (host_stop_dialog_open()) {
        stop_waited = 0;
      } else if (stop_waited >= kHostExitStopWaitMs) {
        return false;
      } else {
        stop_waited += kRoundMs;
      }
    } else if (guest_hold_try()) {
      return true;
    }
    pause(kRoundMs);
  }
}

void host_exit() {
  // The game's threads stop before anything they use is released: the quit flag parks them at
  // their next switch or loop back-edge, and the guest lock, once taken here, is kept until the
  // process ends. A thread may sit in a dialog meanwhile (a game's message box, a fatal stop or a
  // crash report): the window's messages keep moving, since that dialog is owned by the window.
  // A fatal stop or a crash report ends the process with its own exit code once its dialog is
  // answered: the orderly exit must not overtake it with 0.
  if (!host_exit_hold_game([](unsigned ms) {
        platform_window_pump();
        platform_sleep_ms(ms);
      })) {
    platform_process_exit(3);
  }
  host_exit_steps();
  // The game's own fatal message ends the game through ExitProcess(0); the process still reports
  // the failure, as a fatal stop of the host does.
  platform_process_exit(host_game_stop_text().empty() ? 0 : 3);
}

void host_exit_reset() {
  g_services = HostExitServices{};
  g_handler_ran = false;
}
