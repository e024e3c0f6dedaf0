// Process and console calls: version, command line, environment, standard handles, console and
// debug output, last error, process exit.
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"
#include "host/win32/exports.h"
#include "host/win32/process_calls.h"

namespace {
uint32_t g_process_calls_command_line = 0;
uint32_t g_environment_block = 0;
constexpr uint32_t kConsoleTextBytes = 512;  // console and debug texts are cut to 511 characters
}  // namespace

void emu_module_calls_reset();  // module_calls.cpp

void emu_process_set_environment(uint32_t command_line, uint32_t environment_block) {
  g_process_calls_command_line = command_line;
  g_environment_block = environment_block;
}

void emu_process_reset() {
  g_process_calls_command_line = 0;
  g_environment_block = 0;
  emu_last_error = 0;
  emu_module_calls_reset();
}

uint32_t GetVersion(uint32_t) { return kGuestVersion; }
uint32_t GetCommandLineA(uint32_t) { return g_process_calls_command_line; }
uint32_t GetEnvironmentStrings(uint32_t) { return g_environment_block; }

// STD_INPUT_HANDLE (-10) gives 22, STD_OUTPUT_HANDLE (-11) 21, STD_ERROR_HANDLE (-12) 20: pseudo
// handles in 16..31 that WriteFile accepts.
uint32_t GetStdHandle(uint32_t args) { return (emu_arg(args, 0) & 15u) | 16u; }

uint32_t GetFileType(uint32_t) { return 2; }  // FILE_TYPE_CHAR

// (console, text, count, written*, reserved)
uint32_t WriteConsoleA(uint32_t args) {
  uint32_t text = emu_arg(args, 1);
  uint32_t count = emu_arg(args, 2);
  uint32_t written = emu_arg(args, 3);
  char line[kConsoleTextBytes];
  uint32_t n = count < kConsoleTextBytes - 1 ? count : kConsoleTextBytes - 1;
  guest_read(text, line, n);
  line[n] = 0;
  host_log("[console] %s", line);
  if (written != 0) guest_w32(written, count);
  return 1;
}

uint32_t OutputDebugStringA(uint32_t args) {
  char line[kConsoleTextBytes];
  guest_string_read(emu_arg(args, 0), line, sizeof line);
  host_log("[ods] %s", line);
  return 0;
}

uint32_t GetLastError(uint32_t) { return emu_last_error; }
uint32_t GetCurrentProcess(uint32_t) { return 0xFFFFFFFF; }

uint32_t ExitProcess(uint32_t args) { guest_exit_process(static_cast<int32_t>(emu_arg(args, 0))); }
