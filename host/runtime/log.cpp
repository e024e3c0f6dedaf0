#include "host/runtime/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/runtime/guest_memory.h"
#include "host/runtime/scheduler.h"
#include "platform/process.h"

namespace {
std::string g_folder;
std::FILE* g_file = nullptr;
bool g_open_tried = false;
std::atomic<bool> g_dump_written{false};
HostFatalHook g_fatal_hook = nullptr;

constexpr int kExitHandlerCapacity = 8;
HostExitHandler g_exit_handlers[kExitHandlerCapacity];
std::atomic<bool> g_exit_handler_done[kExitHandlerCapacity];
int g_exit_handler_count = 0;

void write_line(const char* text, size_t len) {
  if (!g_open_tried) {
    g_open_tried = true;
    if (!g_folder.empty()) g_file = std::fopen((g_folder + "/kvrpv.log").c_str(), "wb");
  }
  // One write call per line keeps lines of different threads whole.
  std::vector<char> line(text, text + len);
  line.push_back('\n');
  if (g_file) {
    std::fwrite(line.data(), 1, line.size(), g_file);
    std::fflush(g_file);
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void log_v(const char* format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return;
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, ap);
  write_line(buf.data(), static_cast<size_t>(n));
}
}  // namespace

void host_log_set_folder(const std::string& folder) {
  g_folder = folder;
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
  g_open_tried = false;
}

void host_log(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  log_v(format, ap);
  va_end(ap);
}

void host_fatal(const char* format, ...) {
  char message[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  host_log("FATAL: %s", message);

  if (guest_running && guest_base) {
    const GuestCpuState& c = *guest_running;
    host_log("  eax=%08x ebx=%08x ecx=%08x edx=%08x esi=%08x edi=%08x ebp=%08x esp=%08x", c.eax, c.ebx, c.ecx,
             c.edx, c.esi, c.edi, c.ebp, c.esp);
    if (c.esp >= 16 && uint64_t{c.esp} + 64 < kGuestMemorySize) {
      char line[20 * 10 + 16];
      int pos = 0;
      for (int i = -4; i < 16; ++i) {
        uint32_t w = guest_r32(c.esp + static_cast<uint32_t>(4 * i));
        pos += std::snprintf(line + pos, sizeof line - static_cast<size_t>(pos), i == 0 ? " |%08x" : " %08x", w);
      }
      host_log("  stack%s", line);
    }
  }
  if (!g_dump_written.exchange(true)) guest_scheduler_dump();

  if (g_fatal_hook) {
    g_fatal_hook(message);
  }
  host_exit_handlers_run();
  platform_process_exit(3);
}

void host_fatal_set_hook(HostFatalHook hook) {
  g_fatal_hook = hook;
  g_dump_written = false;
}

void host_exit_handler_register(HostExitHandler handler) {
  if (g_exit_handler_count == kExitHandlerCapacity) host_fatal("exit handler table full");
  g_exit_handlers[g_exit_handler_count++] = handler;
}

void host_exit_handlers_run() {
  for (int i = 0; i < g_exit_handler_count; ++i) {
    if (!g_exit_handler_done[i].exchange(true)) g_exit_handlers[i]();
  }
}
