// The search calls: FindFirstFileA, FindNextFileA, FindClose over both folders.
#include <cstring>

#include "host/runtime/guest_memory.h"
#include "host/win32/exports.h"
#include "host/win32/file_calls.h"
#include "host/win32/file_system.h"
#include "host/win32/handles.h"

namespace {
// Null for an unknown handle, another type or a search without names; FindNextFileA then answers
// as at the end of a list.
HandleEntry* search_entry(uint32_t handle) {
  HandleEntry* e = emu_handle_entry(handle);
  return (e && e->type == kHandleSearch && e->names) ? e : nullptr;
}
}  // namespace

uint32_t FindFirstFileA(uint32_t args) {
  char name[kEmuGuestPathSize];
  guest_string_read(emu_arg(args, 0), name, sizeof name);
  uint32_t record = emu_arg(args, 1);
  char normalised[kEmuGuestPathSize];
  if (!emu_path_normalise(name, normalised, sizeof normalised)) {
    emu_last_error = kErrorFileNotFound;
    return kInvalidHandleValue;
  }
  char folder[kEmuGuestPathSize] = "";
  const char* pattern = normalised;
  if (const char* slash = std::strrchr(normalised, '/')) {
    auto n = static_cast<size_t>(slash - normalised);
    std::memcpy(folder, normalised, n);
    folder[n] = 0;
    pattern = slash + 1;
  }
  uint32_t handle = emu_handle_take(kHandleSearch);
  std::vector<std::string> names = emu_find_collect(folder, pattern);
  if (names.empty()) {
    emu_handle_release(handle);
    emu_missing_file_note(normalised);
    emu_last_error = kErrorFileNotFound;
    return kInvalidHandleValue;
  }
  HandleEntry* e = emu_handle_entry(handle);
  // The entry owns this list until FindClose deletes it. It is complete from the start, so files
  // made or deleted during the search do not change which names are reported.
  e->names = new std::vector<std::string>(std::move(names));
  e->name_count = static_cast<int32_t>(e->names->size());
  // Name 0 is reported by this call. With three names, FindNextFileA succeeds twice and then sets
  // kErrorNoMoreFiles.
  e->next_name = 1;
  size_t n = std::strlen(folder);
  if (n > sizeof e->folder - 1) n = sizeof e->folder - 1;
  std::memcpy(e->folder, folder, n);
  e->folder[n] = 0;
  emu_find_data_fill(record, e->folder, (*e->names)[0].c_str());
  return handle;
}

uint32_t FindNextFileA(uint32_t args) {
  HandleEntry* e = search_entry(emu_arg(args, 0));
  if (!e || e->next_name >= e->name_count) {
    emu_last_error = kErrorNoMoreFiles;
    return 0;
  }
  emu_find_data_fill(emu_arg(args, 1), e->folder, (*e->names)[static_cast<size_t>(e->next_name)].c_str());
  ++e->next_name;
  return 1;
}

// Answers 1 for any handle, even an unknown one.
uint32_t FindClose(uint32_t args) {
  uint32_t handle = emu_arg(args, 0);
  HandleEntry* e = emu_handle_entry(handle);
  // Only a search is closed here: a file handle passed by mistake keeps its open file.
  if (e && e->type == kHandleSearch) {
    delete e->names;
    e->names = nullptr;
    emu_handle_release(handle);
  }
  return 1;
}
