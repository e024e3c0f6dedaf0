#include "platform/crash.h"

#include <signal.h>
#include <ucontext.h>

#include <cstdlib>
#include <initializer_list>

extern "C" char __executable_start;  // first byte of the program's own image (GNU linkers)

namespace {
CrashCallback g_callback = nullptr;
constexpr size_t kAltStackBytes = 256 * 1024;

// The thread's own crash stack, released when the thread ends.
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
};
thread_local AltStack t_altstack;

uint32_t exception_code(int sig, int si_code) {
  switch (sig) {
    case SIGSEGV: return 0xC0000005u;  // access violation
    case SIGBUS: return 0xC0000006u;   // in-page error
    case SIGILL: return 0xC000001Du;   // illegal instruction
    case SIGFPE:
      if (si_code == FPE_INTDIV) return 0xC0000094u;  // integer divide by zero
      if (si_code == FPE_INTOVF) return 0xC0000095u;  // integer overflow
      return 0xC0000090u;                              // floating-point invalid operation
    default: return 0xE0000000u | static_cast<uint32_t>(sig);
  }
}

void on_fault(int sig, siginfo_t* info, void* context) {
  CrashInfo ci{};
  ci.code = exception_code(sig, info->si_code);
  uintptr_t pc = 0;
#if defined(__x86_64__)
  pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
#endif
  ci.module_offset = static_cast<uint64_t>(pc - reinterpret_cast<uintptr_t>(&__executable_start));
  ci.access = (sig == SIGSEGV || sig == SIGBUS) ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  if (g_callback) g_callback(ci);
  _Exit(4);
}
}  // namespace

void platform_crash_thread_init() {
  if (t_altstack.memory) return;
  stack_t ss{};
  ss.ss_sp = std::malloc(kAltStackBytes);
  if (!ss.ss_sp) return;
  ss.ss_size = kAltStackBytes;
  if (sigaltstack(&ss, nullptr) == 0) {
    t_altstack.memory = ss.ss_sp;
  } else {
    std::free(ss.ss_sp);
  }
}

void platform_crash_install(CrashCallback callback) {
  g_callback = callback;
  platform_crash_thread_init();
  struct sigaction sa{};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;  // a fault inside the report still reaches it
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}
