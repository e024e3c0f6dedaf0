/*
 * Runs threads over pthreads, sleeps, and remembers which thread is the main one. A started thread
 * and its starter share one PlatformThread, which platform_thread_join frees once the body has
 * returned.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <time.h>

#include <new>

#include "platform/crash.h"

struct PlatformThread {
  pthread_t id;
  PlatformThreadBody body;
  void* arg;
};

namespace {
pthread_t g_main_thread;
bool g_main_marked = false;

void* thread_trampoline(void* p) {
  auto* t = static_cast<PlatformThread*>(p);
  // The alternate signal stack belongs to a single thread, so each new one sets up its own before
  // its body can fault.
  platform_crash_thread_init();
  t->body(t->arg);
  return nullptr;
}
}  // namespace

PlatformThread* platform_thread_start(size_t stack_bytes, PlatformThreadBody body, void* arg) {
  auto* t = new (std::nothrow) PlatformThread{{}, body, arg};
  if (!t) return nullptr;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  int rc = pthread_create(&t->id, &attr, thread_trampoline, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    return nullptr;
  }
  return t;
}

void platform_thread_join(PlatformThread* thread) {
  if (!thread) return;
  pthread_join(thread->id, nullptr);
  delete thread;
}

void platform_sleep_ms(unsigned ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  // 1500 ms becomes 1 s and 500000000 ns.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal cuts the sleep short, nanosleep writes the time left into ts, and the next round
  // sleeps only that.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void platform_thread_mark_main() {
  g_main_thread = pthread_self();
  g_main_marked = true;
}

// The flag is needed because pthread_t has no portable empty value; until a thread is marked, the
// answer is false.
bool platform_thread_is_main() { return g_main_marked && pthread_equal(g_main_thread, pthread_self()); }
