#pragma once
// The window's test control, kept the same way by both window backends: a refused creation, so
// the shell's path for a window that cannot be made runs in tests (main thread only).
#include <cstdio>

namespace window_script {

struct Script {
  bool refuse_create;
  char failure[160];  // why the last creation failed, "" after one that worked
};

inline Script& script() {
  static Script s{};
  return s;
}

// Returns true (and records why) when the script refuses this creation.
inline bool refuses() {
  Script& s = script();
  if (!s.refuse_create) return false;
  std::snprintf(s.failure, sizeof s.failure, "the test script refused to make it");
  return true;
}

inline void set_failure(const char* text) { std::snprintf(script().failure, sizeof script().failure, "%s", text); }

}  // namespace window_script

// Tests: while on, every window creation fails.
inline void platform_window_script_refuse_create(bool on) { window_script::script().refuse_create = on; }
