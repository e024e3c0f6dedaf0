#include "host/win32/handles.h"

#include <cstring>

#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"
#include "host/win32/comm_calls.h"
#include "host/win32/exports.h"
#include "host/win32/kernel_objects.h"

namespace {
HandleEntry g_entries[kHandleEntries];
// Entry index per handle value, slot (handle - 0x1000) / 4; 0: none.
int16_t g_map[kHandleValues];
// 1 for values handed out by emu_handle_new (guest threads): such a value is in use while a live
// or listed thread holds it.
uint8_t g_outside[kHandleValues];
uint32_t g_next = kHandleFirst;
bool g_wrapped = false;
int32_t g_closed_pending = 0;  // entries with `closed` set
HandleFileCloser g_file_closer = nullptr;

uint32_t value_slot(uint32_t handle) { return (handle - kHandleFirst) / 4; }

bool value_in_range(uint32_t handle) { return (handle & 3u) == 0 && handle >= kHandleFirst && handle <= kHandleLast; }

bool value_free(uint32_t v) {
  uint32_t s = value_slot(v);
  if (g_map[s] != 0) return false;
  if (!g_outside[s]) return true;
  if (emu_thread_listed(v)) return false;
  GuestThread* t = guest_thread_by_handle(v);
  if (t && !guest_thread_exited(t)) return false;
  g_outside[s] = 0;
  return true;
}

// Rising values until the counter passes 0x10FFC; from then on the next value not in use, going
// round again from 0x1000, so a freed value comes back only after all the others have been tried.
uint32_t next_value() {
  if (!g_wrapped) {
    if (g_next <= kHandleLast) {
      uint32_t v = g_next;
      g_next += 4;
      return v;
    }
    g_wrapped = true;
    g_next = kHandleFirst;
    host_log("handles: all values handed out once, reusing closed ones");
  }
  for (uint32_t i = 0; i < kHandleValues; ++i) {
    uint32_t v = g_next;
    g_next = v == kHandleLast ? kHandleFirst : v + 4;
    if (value_free(v)) return v;
  }
  host_fatal("handle space exhausted");
}

void entry_free(int index) {
  HandleEntry& e = g_entries[index];
  if (e.closed) --g_closed_pending;
  std::memset(&e, 0, sizeof e);
}
}  // namespace

uint32_t emu_handle_new() {
  uint32_t v = next_value();
  g_outside[value_slot(v)] = 1;
  return v;
}

uint32_t emu_handle_take(HandleType type) {
  int index = 0;
  for (int i = 1; i < kHandleEntries; ++i) {
    if (g_entries[i].type == kHandleFree) {
      index = i;
      break;
    }
  }
  if (index == 0) host_fatal("handle table full");
  uint32_t handle = next_value();
  HandleEntry& e = g_entries[index];
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.handle = handle;
  e.references = 1;
  g_map[value_slot(handle)] = static_cast<int16_t>(index);
  g_outside[value_slot(handle)] = 0;
  return handle;
}

HandleEntry* emu_handle_entry(uint32_t handle) {
  if (!value_in_range(handle)) return nullptr;
  int16_t index = g_map[value_slot(handle)];
  if (index <= 0 || index >= kHandleEntries) return nullptr;
  HandleEntry* e = &g_entries[index];
  return e->type != kHandleFree ? e : nullptr;
}

void emu_handle_release(uint32_t handle) {
  if (!emu_handle_entry(handle)) return;
  uint32_t s = value_slot(handle);
  entry_free(g_map[s]);
  g_map[s] = 0;
}

void emu_handles_sweep_closed() {
  if (g_closed_pending == 0) return;
  for (int i = 1; i < kHandleEntries; ++i) {
    const HandleEntry& e = g_entries[i];
    if (e.type != kHandleFree && e.closed && !emu_wait_includes(e.handle)) emu_handle_release(e.handle);
  }
}

void emu_handles_reset() {
  // A search still open owns its name list: it goes with the table.
  for (HandleEntry& e : g_entries)
    if (e.type == kHandleSearch) delete e.names;
  std::memset(g_entries, 0, sizeof g_entries);
  std::memset(g_map, 0, sizeof g_map);
  std::memset(g_outside, 0, sizeof g_outside);
  g_next = kHandleFirst;
  g_wrapped = false;
  g_closed_pending = 0;
  emu_threads_reset();
  emu_waits_reset();
  guest_set_handle_source(emu_handle_new);
}

HandleFileCloser emu_handle_set_file_closer(HandleFileCloser closer) {
  HandleFileCloser previous = g_file_closer;
  g_file_closer = closer;
  return previous;
}

// ---- the handle calls ----

uint32_t DuplicateHandle(uint32_t args) {
  uint32_t source = emu_arg(args, 1);
  uint32_t target = emu_arg(args, 3);
  uint32_t options = emu_arg(args, 6);
  if (source == kPseudoThread) {
    GuestThread* self = guest_current_thread();
    source = self ? guest_thread_handle(self) : 0;
  }
  if (target == 0) return 1;
  guest_w32(target, source);
  // The copy is the same value; the object stays open until it has been closed as often as it
  // was opened and duplicated (DUPLICATE_CLOSE_SOURCE hands the source's reference over).
  HandleEntry* e = emu_handle_entry(source);
  if (e && (options & 1u) == 0) {
    if (e->closed) {
      e->closed = 0;
      --g_closed_pending;
    }
    ++e->references;
  }
  return 1;
}

uint32_t CloseHandle(uint32_t args) {
  uint32_t handle = emu_arg(args, 0);
  HandleEntry* e = emu_handle_entry(handle);
  if (!e) return 1;
  if (e->references > 1) {
    --e->references;
    return 1;
  }
  e->references = 0;
  switch (e->type) {
    case kHandleFile:
      if (e->file && g_file_closer) g_file_closer(e->file);
      e->file = nullptr;
      emu_handle_release(handle);
      break;
    case kHandleEvent:
    case kHandleMutex:
      // A thread parked on the object keeps it alive (it may still be set or released for it);
      // the last such wait to end frees it.
      if (emu_wait_includes(handle)) {
        if (!e->closed) {
          e->closed = 1;
          ++g_closed_pending;
        }
      } else {
        emu_handle_release(handle);
      }
      break;
    case kHandleComm:
      emu_comm_close(handle);
      emu_handle_release(handle);
      break;
    case kHandleSearch:
      delete e->names;  // the search's name list goes with its entry, as in FindClose
      e->names = nullptr;
      emu_handle_release(handle);
      break;
    default:
      emu_handle_release(handle);
      break;
  }
  return 1;
}
