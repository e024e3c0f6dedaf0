/*
 * Takes the program from its command line to the running game: host_main fills the arguments,
 * host_run installs the devices, calls host_startup_prepare and, if that answers 0, starts the
 * first guest thread. The preparation is one straight run in which later steps use what earlier
 * ones set up, and it returns 1 at the first step that cannot go on. Presenter, input, audio and
 * movies are reached through a table of function pointers, which must be set before the
 * preparation reads it. The program file's path and the presenter's answer are kept here for other
 * parts to ask.
 */
#include "host/shell/startup.h"

#include <memory>

#include "game/flow/game_entry.h"
#include "host/runtime/crash_report.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/program_loader.h"
#include "host/runtime/scheduler.h"
#include "host/shell/device_services.h"
#include "host/shell/dialogs.h"
#include "host/shell/game_copy.h"
#include "host/shell/game_folder_choice.h"
#include "host/shell/guest_wiring.h"
#include "host/shell/host_exit.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pump.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/shell/host_window.h"
#include "host/shell/key_script.h"
#include "host/shell/startup_stage.h"
#include "host/win32/environment_files.h"
#include "host/win32/file_system.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/window.h"

const wchar_t kHostVersion[] = L"1.6.0";

// What the build is, at the head of the log's banner line.
#ifdef _WIN32
const char kHostBuildLine[] = "KVRPV for Windows 1.6.0";
#else
const char kHostBuildLine[] =
    "KVRPV 1.6.0, the headless build for POSIX systems (no window on screen; dialogs on the terminal; pictures "
    "drawn by the CPU reference renderer)";
#endif

namespace {

// Null members until host_startup_set_services replaces the whole table. Each pointer is tested
// before its call, so a build or test may leave some out.
HostStartupServices g_startup_services{};
bool g_presenter_started = false;
// Cleared and looked up again by each preparation; empty means that the game folder holds no such
// file.
std::string g_program_file;
constexpr size_t kHostPathBytes = 1024;

// Takes either separator on each platform: "C:\Games\kvr.exe" gives "C:\Games". A bare file name
// gives an empty string, and so does a file directly under "/".
std::string folder_of(const std::string& path) {
  size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Makes the folders of "<folder>/w.tmp" and creates that file; true when it could be written.
bool probe(const std::string& folder) {
  // The caller passes an empty name when the system gives no local data folder; that counts as a
  // folder that cannot be written.
  if (folder.empty()) return false;
  std::string file = host_path_join(folder, "w.tmp");
  emu_make_parent_folders(file.c_str());
  PlatformFile* f = platform_file_open(file.c_str(), kPlatformFileCreate);
  if (!f) return false;
  // Closed before the delete, because Windows by default refuses to delete a file that is still
  // open. The file is only the proof; the folders made for it stay.
  platform_file_close(f);
  platform_file_delete(file.c_str());
  return true;
}

// Once the window exists it owns the dialog.
void fail(const std::string& text) { host_message_ok(host_dialog_owner(), kPlatformIconError, text.c_str()); }

}  // namespace

std::string host_path_native(std::string path) {
  // Elsewhere the path goes back untouched, since a backslash is an ordinary character in a POSIX
  // file name.
  if (kPlatformPathSeparator == '\\') {
    for (char& ch : path) {
      if (ch == '/') ch = '\\';
    }
  }
  return path;
}

// The middle part has three forms: no program file found, a reason from the loader, or nothing
// when `refusal` is null or empty. A missing file wins over a reason.
std::string host_load_failure_text(const std::string& program, const char* refusal, const std::string& log_path) {
  std::string text = "KVR_WIN.EXE could not be loaded:\n    " + program + "\n\n";
  if (program.empty()) {
    text += "The game folder holds no KVR_WIN.EXE.";
  } else if (refusal && *refusal) {
    text += std::string("The reason: ") + refusal + ".";
  }
  text += "\n\nThis program runs only the game's own KVR_WIN.EXE, the Windows 95 program of the USA or European "
          "release, as it is on the game's CD: copy it again from the CD, or choose the CD itself.\n\nThe log has "
          "the details:\n    " +
          log_path;
  return text;
}

void host_startup_set_services(const HostStartupServices& services) { g_startup_services = services; }

// The reference is to the kept string itself, so its text changes when the preparation runs again.
const std::string& host_startup_program_file() { return g_program_file; }

bool host_startup_presenter_started() { return g_presenter_started; }

bool host_startup_presenter_start(void* window) {
  // The && keeps a null service from being called and makes its answer false. A later call
  // overwrites the answer of an earlier one.
  g_presenter_started = g_startup_services.presenter_start && g_startup_services.presenter_start(window);
  return g_presenter_started;
}

// The order matters: the log needs the user folder, the run limit and key script need the
// switches, the folder choice needs the settings, and the presenter needs the window.
int host_startup_prepare(const HostStartupArgs& args) {
  host_pump_start();
  std::string program_folder = folder_of(args.program_path);

  const char* chosen = host_environment("KVR_USER_DIR");
  // An empty variable counts as unset. The chosen folder, whether from the variable or beside the
  // program, gets one probe; after a failure only the local data folder is tried.
  std::string user = chosen && *chosen ? chosen : host_path_join(program_folder, "USER");
  if (!probe(user)) {
    std::string local = platform_local_appdata_folder();
    user = local.empty() ? std::string() : host_path_join(local, "KVRPV");
    if (!probe(user)) {
      // Windows names the second folder by its variable; elsewhere the folder itself is named.
      std::string second = kPlatformPathSeparator == '\\'
                               ? std::string("%LOCALAPPDATA%\\KVRPV")
                               : host_path_join(local.empty() ? std::string("$XDG_DATA_HOME") : local, "KVRPV");
      fail("No folder to keep the game's settings, best times and log in could be made: neither USER next to this "
           "program\n    " +
           host_path_join(program_folder, "USER") + "\nnor " + second +
           " can be written.\n\nMove the program to a folder you can write to (not Program Files, not the CD).");
      return 1;
    }
  }
  host_user_folder_set(user);
  // Must come before the log gets its folder, while kvrpv.log is still the file of the previous
  // run. The result is not looked at, so a first run without an old log simply goes on.
  platform_file_rename(host_path_join(user, "kvrpv.log").c_str(), host_path_join(user, "kvrpv.prev.log").c_str());
  host_log_set_folder(user);
  // The first line says what runs, also when the start ends at the first question.
  host_log("%s: starting; written files in %s", kHostBuildLine, user.c_str());

  host_switches_read_start();
  host_pump_run_limit_start(host_switches().run_seconds);
  host_dialog_answers_queue(host_environment("KVRPV_DIALOG_ANSWERS"));
  key_script_load(host_switches().keys_path.c_str());
  host_crash_install();
  host_stop_dialogs_install();
  platform_process_setup();
  host_startup_stage("settings");
  host_settings_read();

  // The three places the folder may come from: the command line, the saved setting, and the
  // program's own folder.
  GameFolderCandidates candidates{args.argument, host_settings().game, program_folder};
  std::string game;
  auto report = std::make_unique<GameCopyReport>();
  host_startup_stage("copy check");
  if (!host_choose_game_folder(candidates, &game, *report)) return 1;
  host_game_folder_set(game);

  char program[kHostPathBytes] = {};
  int is_folder = 0;
  g_program_file.clear();
  // A folder that happens to have this name does not count as the program. The kept path then
  // stays empty, the case for which host_load_failure_text has its own sentence.
  if (emu_path_resolve_ci(game.c_str(), "kvr_win.exe", program, sizeof program, &is_folder) && !is_folder) {
    g_program_file = host_path_native(program);
  }
  host_log("%s; game files in %s; written files in %s", kHostBuildLine, game.c_str(), user.c_str());

  HostWindowServices window_services{};
  // The function is handed over, not its answer: the presenter starts only after the window
  // exists, so a value taken here would be false for good.
  window_services.presenter_works = host_startup_presenter_started;
  window_services.present_frame = present_frame;
  window_services.redraw = host_pump_request_redraw;
  window_services.notice = [](const char*, uint32_t ms) { host_pump_notice_expires(ms); };
  // Runs after the members above are filled, so the devices can add to them or replace them, and
  // before the table is handed to the window.
  if (g_startup_services.window_services_add) g_startup_services.window_services_add(&window_services);
  host_window_set_services(window_services);
  host_startup_stage("window");
  if (!host_window_create()) {
    host_log("window: the program's window could not be made: %s", platform_window_failure());
    // The user folder is known by now, so this and the later failure dialogs can name the log file
    // in it.
    fail("The program's window could not be made.\n\nThe log has the details:\n    " + host_path_join(user, "kvrpv.log"));
    return 1;
  }
  void* window = platform_window_native(host_window());
  host_startup_stage("Direct3D");
  bool presenter = host_startup_presenter_start(window);
  if (presenter && g_startup_services.movie_setup) g_startup_services.movie_setup();
  if (g_startup_services.scanlines_set) g_startup_services.scanlines_set(host_settings().crt_scanlines != 0);
  if (!presenter) {
    fail("Direct3D 11 could not be started on this computer, so the program cannot show the game.\n\nUpdate the "
         "graphics driver, or check that Windows has a graphics adapter (a remote desktop session may not have "
         "one).\n\nThe log has the details:\n    " +
         host_path_join(user, "kvrpv.log"));
    return 1;
  }

  host_switches_read_forced();
  // The forced switches are read just before this, so that the options are worked out from the
  // final switches as well as from the settings.
  host_options() = host_run_options(host_settings(), host_switches());
  // Capture needs both the enhanced option and a started presenter.
  host_options().gpu_capture = host_options().enhanced && presenter;
  if (g_startup_services.input_start) g_startup_services.input_start(window);
  host_menu_checks_update();
  // A saved maximized state counts only outside full screen; with both set, the window is not
  // shown maximized.
  platform_window_show(host_window(), host_settings().maximized != 0 && host_settings().fullscreen == 0);
  host_clock_ms();

  // The two folders and the reference test are handed over before emu_fs_init, so they are in
  // place when it runs.
  emu_fs_set_user_folder(user.c_str());
  emu_fs_set_game_folder(game.c_str());
  emu_fs_set_reference_test(game_copy_is_reference);
  emu_fs_init();
  host_startup_stage("loader");
  host_imports_bind();
  // Null rows choose the plain load with the program's own table; a caller's rows go through the
  // second loader together with the conversion data. Either way 0 means loaded.
  int loaded = args.routines.rows ? guest_program_load_from(g_program_file.c_str(), release_conversion_data(),
                                                            args.routines)
                                  : guest_program_load(g_program_file.c_str());
  if (loaded != 0) {
    fail(host_load_failure_text(g_program_file, guest_program_load_refusal(), host_path_join(user, "kvrpv.log")));
    return 1;
  }
  // Audio waits until the program is loaded, so a refused program file ends the start without this
  // call.
  if (g_startup_services.audio_start) g_startup_services.audio_start();
  emu_guest_environment_setup();
  host_guest_hooks_install();
  host_exit_handler_register(host_exit_handler);
  return 0;
}

int host_main(int argc, char** argv) {
  HostStartupArgs args;
  args.program_path = platform_process_program_path();
  // argv[0] stands in only when the platform cannot tell the path, and argc is tested because it
  // may be 0. The path matters since the USER folder and one game folder candidate derive from it.
  if (args.program_path.empty() && argc > 0) args.program_path = argv[0];
  if (argc > 1) args.argument = argv[1];
  return host_run(args);
}

int host_run(const HostStartupArgs& args) {
  // Comes first because the preparation calls the device services.
  host_device_services_install();
  int code = host_startup_prepare(args);
  if (code != 0) return code;
  // Set before guest_start, so the pump is already in place when the first guest thread begins.
  guest_set_idle_pump(host_pump);
  guest_start(kGameEntry);
  host_exit_handler();
  // Does not come back, which is why no return value follows.
  host_exit();
}
