#pragma once
// The report of a host crash (a fault that nothing handles): log lines, scheduler dump, and a
// dialog that tells the player where the log is.
#include <cstddef>
#include <cstdint>

#include "platform/crash.h"

// Writes the list of files of the game copy that the game looked for and did not find (the last
// 16 at most, oldest first, each as "    <name>\n") into `buffer` of `size` bytes, always
// terminated; an empty string when there is none. Registered by the guest file system.
using HostMissingFilesList = void (*)(char* buffer, size_t size);
void host_crash_set_missing_files(HostMissingFilesList list);

// Shows `text` in the message dialog with the error icon, the one button "OK", and without
// pausing the game clock; may be called from any thread. Registered by the shell; until then
// the text goes to standard error.
using HostCrashDialog = void (*)(const char* text);
void host_crash_set_dialog(HostCrashDialog dialog);

// The dialog text for exception `code`, with the missing-file list and the log's folder.
void host_crash_dialog_text(uint32_t code, char* buffer, size_t size);

// The crash filter: the first crashing thread logs the report, shows the dialog and ends the
// process with exit code 4 (no exit handler runs); any other thread that crashes meanwhile sleeps
// until the process ends.
[[noreturn]] void host_crash_handler(const CrashInfo& info);

// Makes host_crash_handler the process's filter for unhandled faults.
void host_crash_install();
