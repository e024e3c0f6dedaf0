// Module calls: the image's handle and file name, libraries, and GetProcAddress, which knows one
// name only (MessageBoxExA, the window family's).
#include <cstring>

#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/win32/exports.h"
#include "host/win32/process_calls.h"
#include "host/win32/window_calls.h"

namespace {
uint32_t g_message_box_ex_stub = 0;
constexpr uint32_t kProcNameBytes = 64;  // GetProcAddress reads names up to 63 characters
}  // namespace

void emu_module_calls_reset() { g_message_box_ex_stub = 0; }

uint32_t GetModuleHandleA(uint32_t) { return kGuestImageBase; }

// (module, buffer, size): the name cut to size - 1 characters and terminated; size 0 writes
// nothing. Always the full length.
uint32_t GetModuleFileNameA(uint32_t args) {
  uint32_t buffer = emu_arg(args, 1);
  uint32_t size = emu_arg(args, 2);
  if (size != 0) {
    uint32_t n = size - 1 < kGuestModuleFileNameLength ? size - 1 : kGuestModuleFileNameLength;
    guest_write(buffer, kGuestModuleFileName, n);
    guest_w8(buffer + n, 0);
  }
  return kGuestModuleFileNameLength;
}

uint32_t LoadLibraryA(uint32_t) { return kGuestLibraryHandle; }

// (module, name): names below 0x10000 are ordinals, which no library here answers.
uint32_t GetProcAddress(uint32_t args) {
  uint32_t name_address = emu_arg(args, 1);
  if (name_address < 0x10000) return 0;
  char name[kProcNameBytes];
  guest_string_read(name_address, name, sizeof name);
  if (std::strcmp(name, "MessageBoxExA") == 0) {
    if (g_message_box_ex_stub == 0) g_message_box_ex_stub = guest_stub_create("MessageBoxExA", 5, MessageBoxExA);
    return g_message_box_ex_stub;
  }
  host_log("GetProcAddress(%s): unknown", name);
  return 0;
}
