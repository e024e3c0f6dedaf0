/*
 * Ends the process and finds the program's own path and its data folder; both lookups return an
 * empty string on failure.
 */
#include "platform/process.h"

#include <unistd.h>

#include <cstdio>

void platform_process_exit(int code) {
  // _exit does not flush stdio, so buffered output would be lost without this.
  std::fflush(nullptr);
  _exit(code);
}

#include <cstdlib>
#include <limits.h>

std::string platform_process_program_path() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink writes no terminator; the size passed above kept a byte free for it.
  path[n] = 0;
  return path;
}

std::string platform_local_appdata_folder() {
  // An empty variable counts as unset.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return data;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
  return {};
}

void platform_process_setup() {}
