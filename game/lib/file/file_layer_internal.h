#pragma once
// Helpers shared by the file layer's source files.
#include <cstdint>
#include <initializer_list>

#include "game/lib/file/file_layer.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"

// Guest address of the entry behind a handle, or 0 when the handle names no entry of the table
// (no table, handle 0, or an index beyond the count).
inline uint32_t file_entry_of(uint32_t handle) {
  uint32_t table = guest_r32(kFileTable);
  auto count = static_cast<int32_t>(guest_r32(kFileTableCount));
  uint32_t index = ~handle;
  if (table == 0 || count <= 0 || index >= static_cast<uint32_t>(count)) return 0;
  return table + index * kFileEntryBytes;
}

// The entry behind a handle when it holds an open file (not free), else 0.
inline uint32_t file_open_entry_of(uint32_t handle) {
  uint32_t entry = file_entry_of(handle);
  if (entry == 0 || guest_r32(entry + kFileEntryOsHandle) == kFileEntryFree) return 0;
  return entry;
}

// Makes the table on first use.
inline void file_table_ensure(GuestCpuState& c, uint32_t return_address) {
  if (guest_r32(kFileTable) == 0) call_args(c, kFileInitTable, return_address, {0});
}
