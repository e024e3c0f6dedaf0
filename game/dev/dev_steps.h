#pragma once
// Steps that several developer screens carry: what was drawn shown with the drawing context kept,
// a key read through the hotkeys with drawing ended for it, and letters folded to capitals.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Saves the drawing context, lets the frame be shown (the library's pre-present step) and begins
// drawing on the saved target again.
void dev_steps_show_frame(GuestCpuState& c, uint32_t return_address);
// Saves the drawing context, ends drawing, reads one key through the hotkeys (0 when none is
// waiting; with `wait`, reads until a non-zero key comes, giving up the time slice between tries),
// restores the context; returns the key.
uint32_t dev_steps_read_key(GuestCpuState& c, uint32_t return_address, bool wait);
// The key with a to z folded to A to Z; every other key as it is.
inline uint32_t dev_steps_fold_upper(uint32_t key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }
