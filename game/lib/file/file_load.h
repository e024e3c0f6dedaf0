#pragma once
// Whole-file loaders: a file read into a new block of the memory manager named after it (a cached
// block of that name is taken back instead of reading), the same with packed data unpacked in
// place into a block of the unpacked size, and a file or cached block copied into the caller's
// buffer; with the thin wrappers that fix the fatal flag or answer the data address.
//
// Stack arguments (caller removes them), result in eax, ebx, esi, edi and ebp kept. A fatal flag
// set makes a missing file or a failed allocation end the program; clear, the result is 0.
#include <cstdint>

#include "game/lib/sys/sys_mem.h"  // the hook slot the memory manager reloads blocks through
#include "host/runtime/cpu_state.h"

constexpr uint32_t kFileLoadHandleEx = 0x483EF0;         // name, flags, fatal; record or 0
constexpr uint32_t kFileLoad = 0x483E60;                 // name, flags; data (fatal set)
constexpr uint32_t kFileTryLoad = 0x483E80;              // name, flags; data or 0
constexpr uint32_t kFileLoadEx = 0x483EA0;               // name, flags, fatal; data or 0
constexpr uint32_t kFileLoadHandle = 0x483EC0;           // name, flags; record (fatal set)
constexpr uint32_t kFileTryLoadHandle = 0x483ED8;        // name, flags; record or 0
constexpr uint32_t kFileLoadPackedHandleEx = 0x48D458;   // name, flags, fatal; record or 0
constexpr uint32_t kFileTryLoadPacked = 0x48D3E8;        // name, flags; data or 0
constexpr uint32_t kFileLoadPackedEx = 0x48D408;         // name, flags, fatal; data or 0
constexpr uint32_t kFileLoadPackedHandle = 0x48D428;     // name, flags; record (fatal set)
constexpr uint32_t kFileTryLoadPackedHandle = 0x48D440;  // name, flags; record or 0
constexpr uint32_t kFileLoadInto = 0x48FA40;             // name, buffer, fatal; buffer or 0
constexpr uint32_t kFileLoadIntoFatal = 0x48FACC;        // name, buffer; fatal set
constexpr uint32_t kFileTryLoadInto = 0x48FAE4;          // name, buffer; fatal clear

// Game data.
constexpr uint32_t kFileLoadHook = kBlockReloadHookSlot;           // routine that sees every loaded block; 0 = none
constexpr uint32_t kFileLoadMsgNoWorkBlock = 0x4B4774;  // no values

// Allocation flag bits the packed loader looks at, and the spare room of its working block.
constexpr uint32_t kFileLoadFlagMovable = 0x10;
constexpr uint32_t kFileLoadFlagTop = 0x20;
constexpr uint32_t kFileLoadUnpackMargin = 0x400;

void file_load_handle_ex(GuestCpuState& c);
void file_load(GuestCpuState& c);
void file_try_load(GuestCpuState& c);
void file_load_ex(GuestCpuState& c);
void file_load_handle(GuestCpuState& c);
void file_try_load_handle(GuestCpuState& c);
void file_load_packed_handle_ex(GuestCpuState& c);
void file_try_load_packed(GuestCpuState& c);
void file_load_packed_ex(GuestCpuState& c);
void file_load_packed_handle(GuestCpuState& c);
void file_try_load_packed_handle(GuestCpuState& c);
void file_load_into(GuestCpuState& c);
void file_load_into_fatal(GuestCpuState& c);
void file_try_load_into(GuestCpuState& c);
