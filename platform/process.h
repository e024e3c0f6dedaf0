#pragma once
// Ending the process, and what the process knows about itself.
#include <string>

// Flushes the standard streams and ends the process at once with `code`; no static destructors run.
[[noreturn]] void platform_process_exit(int code);

// The full path of the program's own file (UTF-8), empty when the host cannot tell.
std::string platform_process_program_path();
// The user's local application data folder (UTF-8), empty when there is none.
std::string platform_local_appdata_folder();
// What the process sets up for itself at start: a 1 ms timer resolution where the system offers
// one, and COM for the main thread as a single-threaded apartment. Nothing on other hosts.
void platform_process_setup();
