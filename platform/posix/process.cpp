#include "platform/process.h"

#include <unistd.h>

#include <cstdio>

void platform_process_exit(int code) {
  std::fflush(nullptr);
  _exit(code);
}
