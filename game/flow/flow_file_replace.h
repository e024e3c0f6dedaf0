#pragma once
// Replacing a saved file safely: the new content is written under a temporary name beside it and
// then renamed over the old one, so a stop between the two leaves the old file whole.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Added to a file name to make the name of its temporary copy.
constexpr const char* kFlowTemporarySuffix = ".new";
constexpr uint32_t kFlowTemporarySuffixBytes = 4;

// Writes the guest text `name` followed by the suffix to `out` (at least kCfgNameBufferBytes
// bytes); false when the result does not fit `out_bytes`.
bool flow_temporary_name(uint32_t name, uint32_t out, uint32_t out_bytes);

// Renames the guest file `from` over the guest file `to` in the user folder (where the game's
// writes go); false when either name cannot be mapped or the host refuses.
bool flow_file_rename_over(uint32_t from, uint32_t to);

// The whole save: file_save of `count` bytes at `data` under the temporary name of `name`, then
// the rename. Returns 1 when the file was replaced, 0 when nothing changed (the temporary copy
// is removed). `caller` is the return address of the calls made.
uint32_t flow_save_replacing(GuestCpuState& c, uint32_t name, uint32_t data, uint32_t count, uint32_t caller);
