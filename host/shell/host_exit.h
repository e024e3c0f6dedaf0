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
// The steps of host_exit before the process ends (tests).
void host_exit_steps();

// Stores the window's placement in the settings (in full screen, the one saved when it began).
void host_window_placement_store();

void host_exit_reset();  // tests
