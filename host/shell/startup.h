#pragma once
// The program's start-up on the main thread, in its fixed order: a writable user folder, the log,
// the switches and settings, the game folder, the window, the presenter and input, the game's
// program and environment; then the first guest thread, the pump, and the exit.
#include <string>

#include "host/runtime/routine_table.h"

// What start-up asks of the presenter, movies, input and audio; each may be missing (nullptr).
// Without a presenter the program cannot show the game and start-up ends after its dialog.
struct HostWindowServices;
struct HostStartupServices {
  bool (*presenter_start)(void* window);
  void (*movie_setup)();
  void (*scanlines_set)(bool on);
  void (*input_start)(void* window);
  void (*audio_start)();
  // Adds the devices' members to the window's services before the window is made.
  void (*window_services_add)(HostWindowServices* services);
};
void host_startup_set_services(const HostStartupServices& services);

struct HostStartupArgs {
  std::string program_path;  // the program's own file
  std::string argument;      // argument 1 of the command line (a game folder), or empty
  // The routines the dispatch table is built from; empty: the program's own table. Tests that run
  // the whole program give the program's table with rows of their own in place of game routines.
  RoutineTableView routines{nullptr, 0};
};

extern const wchar_t kHostVersion[];  // "1.6.0"
// "KVRPV for Windows 1.6.0" in the Windows build; the native build names itself.
extern const char kHostBuildLine[];

// Runs the start-up up to the first guest thread: 0 when the game can start, else the exit code
// (1) after the player has seen why.
int host_startup_prepare(const HostStartupArgs& args);
// Whether the presenter started (kept for the run: a presenter that lost its device later still
// counts, so that its drawing calls can start it again).
bool host_startup_presenter_started();
// Starts the presenter on the program's window through the start-up's services and keeps the
// answer for the run; start-up calls it once the window is made (a missing service answers no).
bool host_startup_presenter_start(void* window);
// The program path of the game's program file found in the game folder (empty when none).
const std::string& host_startup_program_file();

// A host path with the host's one separator (backslashes on Windows), for paths shown to the player.
std::string host_path_native(std::string path);
// The dialog's text when the game's program file does not load: the path, the loader's reason,
// what to do, and the log.
std::string host_load_failure_text(const std::string& program, const char* refusal, const std::string& log_path);

// The whole run: the devices plugged in, start-up, the game with the pump, and the exit. Returns
// only a start-up failure.
int host_run(const HostStartupArgs& args);
// The program entry: host_run with the program's path and argument 1.
int host_main(int argc, char** argv);
