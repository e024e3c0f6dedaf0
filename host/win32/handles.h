#pragma once
// Guest handles: one table of kernel objects (events, mutexes, files, searches) behind guest
// handle values, shared by the kernel-object calls and the guest file system.
//
// Handle values are multiples of 4 in 0x1000..0x10FFC, handed out in rising order from one counter
// shared with guest threads. Once the counter has passed 0x10FFC it starts again at 0x1000 and
// skips every value still in use (a live entry, a listed thread, a live guest thread), so a closed
// handle names nothing until thousands of other handles have been handed out after it.
#include <cstdint>
#include <string>
#include <vector>

struct GuestThread;
struct PlatformFile;
struct EmuComm;

enum HandleType : int32_t {
  kHandleFree = 0,
  kHandleEvent = 1,
  kHandleMutex = 2,
  kHandleFile = 4,
  kHandleSearch = 5,
  kHandleComm = 6,
};

constexpr int kHandleEntries = 512;  // entry 0 is never used
constexpr uint32_t kHandleFirst = 0x1000;
constexpr uint32_t kHandleLast = 0x10FFC;
constexpr uint32_t kHandleValues = (kHandleLast - kHandleFirst) / 4 + 1;  // 16384
constexpr uint32_t kPseudoProcess = 0xFFFFFFFF;
constexpr uint32_t kPseudoThread = 0xFFFFFFFE;

struct HandleEntry {
  int32_t type;
  int32_t manual_reset;  // event
  int32_t signalled;     // event
  int32_t lock_count;    // mutex
  GuestThread* owner;    // mutex
  PlatformFile* file;    // file: the open host file
  std::vector<std::string>* names;  // search: the names found (lower case)
  int32_t name_count;    // search
  int32_t next_name;     // search
  char folder[260];      // search: the guest folder part
  int32_t lamp_overlay;  // file: reads pass through the lamp overlay
  EmuComm* comm;         // comm: the serial device and its transfers
  // Kept by the handle calls (emu_handle_take sets them; others leave them alone):
  uint32_t handle;       // the handle value mapped to this entry
  int32_t references;    // open handles: 1 at creation, +1 per DuplicateHandle, -1 per CloseHandle
  int32_t closed;        // event or mutex whose last handle was closed while a thread waited on it
};

// Next guest handle value (shared with guest threads: the scheduler's handle source).
uint32_t emu_handle_new();
// Takes the lowest free entry, zero-filled, with its type set and a new handle mapped to it.
// Returns the handle; the entry is reached through emu_handle_entry. All entries in use: fatal
// stop "handle table full".
uint32_t emu_handle_take(HandleType type);
// The live entry a handle names, or nullptr.
HandleEntry* emu_handle_entry(uint32_t handle);
// Frees the entry of a live handle (closing nothing) and unmaps the handle.
void emu_handle_release(uint32_t handle);
// Tests: empties the table (closing nothing), restarts the counter, forgets listed threads, TLS
// slots and waits; makes emu_handle_new the scheduler's source. The file closer is kept.
void emu_handles_reset();

// What CloseHandle (and the last CloseHandle of a duplicated handle) does with a file entry's host
// file: the guest file system registers its close function. Returns the closer it replaces.
using HandleFileCloser = void (*)(PlatformFile* file);
HandleFileCloser emu_handle_set_file_closer(HandleFileCloser closer);
