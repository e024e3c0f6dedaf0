/*
 * Keeps one process-wide script: set and fail_rumble prepare the pads, and open, read and rumble
 * answer from it while counting calls per pad. begin and end both replace the whole state, so
 * records have to be fetched before end. None of these functions checks `on`; choosing between
 * script and system is left to the caller.
 */
#pragma once
// The scripted pad library that both pad backends serve while a script is on (main thread only).
#include "platform/pad.h"

namespace pad_script {

struct Pad {
  bool connected;
  bool fail_rumble;
  PlatformPadState state;
  PlatformPadScriptRecord record;
};

struct Script {
  bool on;
  bool opened;
  PlatformPadLibrary library;
  Pad pads[kPlatformPadCount];
};

inline Script& script() {
  static Script s{};
  return s;
}

inline void begin(PlatformPadLibrary library) {
  Script& s = script();
  s = Script{};
  s.on = true;
  s.library = library;
}

inline void end() { script() = Script{}; }

inline PlatformPadLibrary open() {
  Script& s = script();
  if (!s.opened) {
    s.opened = true;
    // One look at the library counts for every pad; after two open calls each record still shows
    // 1.
    for (Pad& p : s.pads) ++p.record.opens;
  }
  return s.library;
}

inline bool read(uint32_t index, PlatformPadState* state) {
  Script& s = script();
  if (index >= kPlatformPadCount || !s.library.read) return false;
  Pad& p = s.pads[index];
  // Counted before the connection check, so polling an unplugged pad still adds a read.
  ++p.record.reads;
  if (!p.connected) return false;
  *state = p.state;
  return true;
}

inline bool rumble(uint32_t index, uint16_t left, uint16_t right) {
  Script& s = script();
  if (index >= kPlatformPadCount || !s.library.rumble) return false;
  Pad& p = s.pads[index];
  ++p.record.rumble_sends;
  // A refused send is counted but keeps the speeds last taken: after (100, 200), a failing (0, 0)
  // leaves 100 and 200.
  if (!p.connected || p.fail_rumble) return false;
  p.record.left = left;
  p.record.right = right;
  return true;
}

inline void set(uint32_t index, bool connected, const PlatformPadState& state) {
  if (index >= kPlatformPadCount) return;
  Pad& p = script().pads[index];
  p.connected = connected;
  p.state = connected ? state : PlatformPadState{};
}

inline void fail_rumble(uint32_t index, bool fail) {
  if (index < kPlatformPadCount) script().pads[index].fail_rumble = fail;
}

inline PlatformPadScriptRecord record(uint32_t index) {
  return index < kPlatformPadCount ? script().pads[index].record : PlatformPadScriptRecord{};
}

}  // namespace pad_script
