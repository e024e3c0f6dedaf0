/*
 * Turns a host fault that nothing handles into a log report and a message for the player, then
 * ends the process. Other code registers two callbacks beforehand, one that lists missing files
 * and one that shows a dialog; both sit in atomics because the crashing thread may not be the one
 * that set them. The handler writes and flushes the log before it calls either callback, so the
 * report survives a fault inside them.
 */
#include "host/runtime/crash_report.h"

#include <atomic>
#include <cstdio>

#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {
std::atomic<bool> g_crashed{false};
// Per thread, so a second fault in the reporting thread exits at once, while a fault in another
// thread waits.
thread_local bool t_reporting = false;
std::atomic<HostMissingFilesList> g_missing_files{nullptr};
std::atomic<HostCrashDialog> g_dialog{nullptr};

constexpr size_t kMissingListBytes = 4096;  // 16 lines of up to 128 characters, with room to spare
constexpr size_t kDialogTextBytes = 8192;
char g_dialog_text[kDialogTextBytes];  // only the first crashing thread writes it
}  // namespace

void host_crash_set_missing_files(HostMissingFilesList list) { g_missing_files.store(list); }

void host_crash_set_dialog(HostCrashDialog dialog) { g_dialog.store(dialog); }

void host_crash_dialog_text(uint32_t code, char* buffer, size_t size) {
  char list[kMissingListBytes];
  list[0] = 0;
  if (HostMissingFilesList fetch = g_missing_files.load()) fetch(list, sizeof list);
  // Ends the list even if the callback filled the whole buffer, so the %s below cannot run past
  // it.
  list[sizeof list - 1] = 0;
  bool any = list[0] != 0;
  std::snprintf(buffer, size,
                "The game stopped because of an error in the program (code %08lx).\n\n%s%sThe log has the "
                "details:\n    %s%ckvrpv.log",
                static_cast<unsigned long>(code), any ? "Files of your copy the game looked for and did not find:\n" : "",
                any ? list : "", host_log_folder(), kPlatformPathSeparator);
}

void host_crash_handler(const CrashInfo& info) {
  // A fault inside the report itself: the report cannot be finished, and waiting for ever would
  // leave the player with a hung program.
  if (t_reporting) platform_process_exit(4);
  // The exchange returns false to one thread only; it alone goes on to use g_dialog_text.
  if (g_crashed.exchange(true)) {
    for (;;) platform_sleep_ms(1000);
  }
  t_reporting = true;
  host_process_stopping_set();

  host_log("CRASH code %08lx at module offset 0x%llx, access %p", static_cast<unsigned long>(info.code),
           static_cast<unsigned long long>(info.module_offset), reinterpret_cast<void*>(info.access));
  if (const GuestCpuState* running = guest_running) {
    const GuestCpuState c = *running;
    host_log("  guest eax=%08x ebx=%08x ecx=%08x edx=%08x esi=%08x edi=%08x ebp=%08x esp=%08x", c.eax, c.ebx,
             c.ecx, c.edx, c.esi, c.edi, c.ebp, c.esp);
  }
  guest_scheduler_dump();
  // Flushes every open output stream now, because the exit below runs no handlers that would do
  // it.
  std::fflush(nullptr);

  host_crash_dialog_text(info.code, g_dialog_text, sizeof g_dialog_text);
  if (HostCrashDialog dialog = g_dialog.load()) {
    host_stop_dialog_open_set(true);
    dialog(g_dialog_text);
    host_stop_dialog_open_set(false);
  } else {
    std::fprintf(stderr, "%s\n", g_dialog_text);
    std::fflush(stderr);
  }
  platform_process_exit(4);
}

void host_crash_install() { platform_crash_install(host_crash_handler); }
