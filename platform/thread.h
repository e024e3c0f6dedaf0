#pragma once
// Host threads with a chosen native stack size.
#include <cstddef>

struct PlatformThread;  // opaque

using PlatformThreadBody = void (*)(void* arg);

// Starts a thread running body(arg) on a native stack of `stack_bytes`. nullptr on failure.
PlatformThread* platform_thread_start(size_t stack_bytes, PlatformThreadBody body, void* arg);

// Waits for the thread to end and releases it.
void platform_thread_join(PlatformThread* thread);

// Sleeps the calling thread for about `ms` milliseconds (0 yields the processor).
void platform_sleep_ms(unsigned ms);

// True on the thread that called platform_thread_mark_main() (the program's main thread).
void platform_thread_mark_main();
bool platform_thread_is_main();
