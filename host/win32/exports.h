#pragma once
// The emulated Win32 functions, listed by family as rows {name, argument count, function}.
//
// Each family keeps one table, closed by a row whose name is nullptr; the import binding searches
// them (together with the DirectDraw and DirectSound rows) as one main table by exact name.
#include <cstdint>

#include "host/runtime/dispatch.h"

struct EmuExport {
  const char* name;
  int32_t arg_count;  // stdcall words removed by the callee; -1: the caller removes its arguments
  StubFunction function;
};

extern const EmuExport emu_process_exports[];  // process, module, console, memory and time calls
extern const EmuExport emu_kernel_object_exports[];  // threads, TLS, events, mutexes, waits, close
extern const EmuExport emu_file_exports[];  // files, searches, folders, drives
extern const EmuExport emu_window_exports[];  // window, messages, user, gdi, winmm, wsprintfA

// The last-error word that the file calls set and GetLastError reads; 0 at start.
extern uint32_t emu_last_error;

// The one guest window's handle.
constexpr uint32_t kGuestWindowHandle = 0x10010;

// Reads argument word n of an emulated call whose first argument word is at `args`.
inline uint32_t emu_arg(uint32_t args, uint32_t n);

#include "host/runtime/guest_memory.h"
inline uint32_t emu_arg(uint32_t args, uint32_t n) { return guest_r32(args + 4 * n); }
