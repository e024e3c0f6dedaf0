#pragma once
// Ending the process.

// Flushes the standard streams and ends the process at once with `code`; no static destructors run.
[[noreturn]] void platform_process_exit(int code);
