#pragma once
// The ways out of the program: the exit handler (once per run, after the game quits or as part of
// the process exit) and the orderly exit, host_exit.

// What the exit asks of the parts that are not the shell's: each may be missing (nullptr).
struct HostExitServices {
  bool (*game_reached_menu)();  // the game reached its first menu
  void (*game_config_save)();   // the game's settings block
  void (*input_release)();      // DirectInput
  void (*audio_stop)();
};
void host_exit_set_services(const HostExitServices& services);

// Runs once; later calls do nothing.
void host_exit_handler();
// Holds the game's threads, logs "exit", releases the devices, saves what is to be saved and ends
// the process with code 0, or 3 when the game has shown its own fatal message.
[[noreturn]] void host_exit();
// How long the orderly exit waits for a fatal stop or a crash report, once no dialog of theirs
// is open, to end the process: for a stop whose thread never shows or finishes its dialog.
constexpr unsigned kHostExitStopWaitMs = 60000;
// host_exit's first step: asks the game's threads to stop and waits until none runs guest code,
// or until a stop under way ends the process. Each round calls `pause(ms)` (the program moves the
// window's messages and sleeps). While a stop's dialog is open it waits as long as the player
// takes; kHostExitStopWaitMs after the stop has no dialog open it gives up: false.
bool host_exit_hold_game(void (*pause)(unsigned ms));
// The steps of host_exit before the process ends (tests).
void host_exit_steps();

// Stores the window's placement in the settings (in full screen, the one saved when it began).
void host_window_placement_store();

void host_exit_reset();  // tests
