// The guest command line and environment block.
#include "host/runtime/guest_memory.h"
#include "host/win32/environment_files.h"
#include "host/win32/process_calls.h"

namespace {
uint32_t g_command_line = 0;
uint32_t g_environment = 0;
}  // namespace

void emu_environment_block_setup() {
  g_environment = guest_misc_alloc(4);  // no variables: the block ends at once
  for (uint32_t i = 0; i < 4; ++i) guest_w8(g_environment + i, 0);
  g_command_line = guest_misc_strdup(kGuestCommandLine);
  emu_process_set_environment(g_command_line, g_environment);
}

uint32_t emu_command_line_address() { return g_command_line; }
uint32_t emu_environment_address() { return g_environment; }

void emu_environment_block_reset() {
  g_command_line = 0;
  g_environment = 0;
}
