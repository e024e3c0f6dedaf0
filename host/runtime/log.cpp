#include "host/runtime/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/runtime/scheduler.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {
std::string g_folder;

// The log file is opened by whichever thread writes the first line; the others wait for it.
enum LogOpenState : int { kLogNotOpened = 0, kLogOpening = 1, kLogReady = 2 };
std::atomic<int> g_open_state{kLogNotOpened};
std::atomic<std::FILE*> g_file{nullptr};
thread_local bool t_opening = false;  // a crash report raised while this thread opens the file

std::atomic<bool> g_dump_written{false};
std::atomic<bool> g_stopping{false};
std::atomic<bool> g_stop_dialog_open{false};
std::atomic<int> g_fatal_stops_waiting{0};
HostFatalHook g_fatal_hook = nullptr;
std::atomic<HostFatalDialog> g_fatal_dialog{nullptr};
std::atomic<bool> g_fatal_dialog_shown{false};
thread_local bool t_fatal_dialog_open = false;  // a stop inside the dialog itself ends at once

constexpr int kExitHandlerCapacity = 8;
enum ExitHandlerState : int { kHandlerPending = 0, kHandlerRunning = 1, kHandlerDone = 2 };
HostExitHandler g_exit_handlers[kExitHandlerCapacity];
std::atomic<int> g_exit_handler_state[kExitHandlerCapacity];
std::atomic<int> g_exit_handler_count{0};
thread_local int t_handler_depth = 0;  // exit handlers running on this thread

std::FILE* log_file() {
  int state = g_open_state.load(std::memory_order_acquire);
  if (state == kLogReady) return g_file.load(std::memory_order_acquire);
  if (t_opening) return nullptr;
  if (state == kLogNotOpened && g_open_state.compare_exchange_strong(state, kLogOpening)) {
    t_opening = true;
    std::FILE* f = g_folder.empty() ? nullptr : std::fopen((g_folder + "/kvrpv.log").c_str(), "wb");
    g_file.store(f, std::memory_order_release);
    g_open_state.store(kLogReady, std::memory_order_release);
    t_opening = false;
    return f;
  }
  while (g_open_state.load(std::memory_order_acquire) != kLogReady) platform_sleep_ms(0);
  return g_file.load(std::memory_order_acquire);
}

// `line` holds the text followed by its newline. One write call per stream keeps lines of
// different threads whole (the C library locks a stream for the length of a call).
void write_line(const char* line, size_t len) {
  if (std::FILE* f = log_file()) {
    std::fwrite(line, 1, len, f);
    std::fflush(f);
  }
  std::fwrite(line, 1, len, stderr);
  std::fflush(stderr);
}

void log_v(const char* format, va_list ap) {
  // Most lines fit the stack buffer; this keeps the crash report off the host heap.
  char small[1024];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small - 1, format, ap);
  if (n < 0) {
    va_end(copy);
    return;
  }
  size_t len = static_cast<size_t>(n);
  if (len < sizeof small - 1) {
    small[len] = '\n';
    write_line(small, len + 1);
  } else {
    char* big = static_cast<char*>(std::malloc(len + 2));
    if (big) {
      std::vsnprintf(big, len + 1, format, copy);
      big[len] = '\n';
      write_line(big, len + 1);
      std::free(big);
    } else {
      small[sizeof small - 2] = '\n';
      write_line(small, sizeof small - 1);
    }
  }
  va_end(copy);
}

// Marks a handler finished also when it leaves by an exception (tests' fatal hook).
struct HandlerRun {
  int index;
  explicit HandlerRun(int i) : index(i) { ++t_handler_depth; }
  ~HandlerRun() {
    --t_handler_depth;
    g_exit_handler_state[index].store(kHandlerDone, std::memory_order_release);
  }
  HandlerRun(const HandlerRun&) = delete;
  HandlerRun& operator=(const HandlerRun&) = delete;
};
}  // namespace

void host_log_set_folder(const std::string& folder) {
  g_folder = folder;
  if (std::FILE* f = g_file.exchange(nullptr)) std::fclose(f);
  g_open_state.store(kLogNotOpened, std::memory_order_release);
}

const char* host_log_folder() { return g_folder.c_str(); }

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
  if (std::vsnprintf(message, sizeof message, format, ap) < 0) message[0] = 0;
  va_end(ap);
  host_log("FATAL: %s", message);

  uint32_t address = 0;
  if (const GuestCpuState* running = guest_running; running && guest_base) {
    const GuestCpuState c = *running;
    address = host_fatal_game_address();
    host_log("  eax=%08x ebx=%08x ecx=%08x edx=%08x esi=%08x edi=%08x ebp=%08x esp=%08x", c.eax, c.ebx, c.ecx,
             c.edx, c.esi, c.edi, c.ebp, c.esp);
    if (c.esp >= 16 && uint64_t{c.esp} + 64 < kGuestMemorySize) {
      // Four words below esp, the word at esp marked with a bar, fifteen above it.
      char line[20 * 10 + 16];
      int pos = 0;
      for (int i = -4; i < 16; ++i) {
        uint32_t w = guest_r32(c.esp + static_cast<uint32_t>(4 * i));
        pos += std::snprintf(line + pos, sizeof line - static_cast<size_t>(pos), i == 0 ? " |%08x" : " %08x", w);
      }
      host_log("  stack%s", line);
    }
  }
  // Written once, also when the dump itself runs into a second fatal stop.
  if (!g_dump_written.exchange(true)) guest_scheduler_dump();

  if (g_fatal_hook) g_fatal_hook(message);
  // Set before the dialog: while the player reads it, no orderly exit may end the process with 0.
  g_stopping.store(true);
  if (HostFatalDialog dialog = g_fatal_dialog.load()) {
    if (!g_fatal_dialog_shown.exchange(true)) {
      t_fatal_dialog_open = true;
      g_stop_dialog_open.store(true);
      dialog(message, address);
      g_stop_dialog_open.store(false);
      t_fatal_dialog_open = false;
    } else if (!t_fatal_dialog_open && t_handler_depth == 0) {
      // Another thread's stop is telling the player: it ends the process once the player has
      // read it, so this one must not end it first.
      g_fatal_stops_waiting.fetch_add(1);
      for (;;) platform_sleep_ms(1000);
    }
  }
  host_exit_handlers_run();
  platform_process_exit(3);
}

uint32_t host_fatal_game_address() {
  const GuestCpuState* running = guest_running;
  if (!running || !guest_base) return 0;
  const uint32_t address = running->open_call_return;
  return address >= kGuestCodeStart && address < kGuestCodeEnd ? address : 0;
}

void host_process_stopping_set() { g_stopping.store(true); }
bool host_process_stopping() { return g_stopping.load(std::memory_order_relaxed); }

void host_stop_dialog_open_set(bool open) { g_stop_dialog_open.store(open); }
bool host_stop_dialog_open() { return g_stop_dialog_open.load(); }
int host_fatal_stops_waiting() { return g_fatal_stops_waiting.load(); }

void host_fatal_set_dialog(HostFatalDialog dialog) {
  g_fatal_dialog.store(dialog);
  g_fatal_dialog_shown.store(false);
}

void host_fatal_set_hook(HostFatalHook hook) {
  g_fatal_hook = hook;
  g_dump_written = false;
}

void host_exit_handler_register(HostExitHandler handler) {
  int n = g_exit_handler_count.load(std::memory_order_acquire);
  if (n == kExitHandlerCapacity) host_fatal("exit handler table full");
  g_exit_handlers[n] = handler;
  g_exit_handler_state[n].store(kHandlerPending, std::memory_order_relaxed);
  g_exit_handler_count.store(n + 1, std::memory_order_release);
}

void host_exit_handlers_run() {
  int n = g_exit_handler_count.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    int state = kHandlerPending;
    if (g_exit_handler_state[i].compare_exchange_strong(state, kHandlerRunning, std::memory_order_acq_rel)) {
      HandlerRun run(i);
      g_exit_handlers[i]();
    } else if (state == kHandlerRunning && t_handler_depth == 0) {
      // Another thread is in it (saving settings, say): let it finish before the process ends.
      while (g_exit_handler_state[i].load(std::memory_order_acquire) != kHandlerDone) platform_sleep_ms(1);
    }
  }
}

void host_exit_handlers_reset() {
  g_stopping.store(false);
  g_stop_dialog_open.store(false);
  g_exit_handler_count.store(0, std::memory_order_release);
  for (auto& s : g_exit_handler_state) s.store(kHandlerPending, std::memory_order_relaxed);
}
