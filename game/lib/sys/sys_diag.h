#pragma once
// The game library's fatal-error routine, its debugger and console output, and the library error
// word that the display, file, window and link layers fill after interface calls.
//
// All take their arguments on the guest stack (the caller removes them) and keep ebx, esi, edi
// and ebp.
#include <cstdint>

#include "game/lib/sys/sys_thread.h"  // the import slots of the kernel calls
#include "host/runtime/cpu_state.h"

// Import slots of the program whose addresses are known; the others are called by import name.
constexpr uint32_t kDiagSlotMessageBoxA = 0x5311D8;
constexpr uint32_t kDiagSlotGetLastError = kImportSlotGetLastError;
constexpr uint32_t kDiagSlotWriteFile = 0x5313A0;

constexpr uint32_t kDiagFatal = 0x477A40;            // format (0 allowed), values...
constexpr uint32_t kDiagDebuggerPrintf = 0x487DC0;   // format, values...
constexpr uint32_t kDiagConsolePrintf = 0x49C5F0;    // format, values...
constexpr uint32_t kDiagLastError = 0x48F9C0;        // text buffer or 0; eax = low 16 bits of the word
constexpr uint32_t kDiagTakeOsError = 0x48F9EC;      // eax = GetLastError, now the error word
constexpr uint32_t kDiagSetError = 0x48FA14;         // code; eax = code, now the error word

// Guest data.
constexpr uint32_t kDiagFatalUnderWay = 0x4C629C;    // 0 until the first fatal stop
constexpr uint32_t kDiagDebuggerStop = 0x4C6298;     // non-zero: fatal text goes to the debugger
constexpr uint32_t kDiagErrorWord = 0x4C7AB4;        // stored as 32 bits, read back as 16
constexpr uint32_t kDiagFatalCaption = 0x4B2754;     // caption of the fatal message box
constexpr uint32_t kDiagErrorFormat = 0x4B4998;      // the error word as text
constexpr uint32_t kDiagIoPendingText = 0x4B49B8;    // debugger line when the word becomes 997
constexpr uint32_t kDiagConsoleFormat = 0x4B5E64;    // printf format of a console line

constexpr uint32_t kDiagFatalBufferBytes = 512;
constexpr uint32_t kDiagConsoleBufferBytes = 256;
constexpr uint32_t kDiagIoPending = 997;             // ERROR_IO_PENDING
constexpr uint32_t kDiagFatalBoxType = 0x11030;      // exclamation icon, system modal, foreground

void diag_fatal(GuestCpuState& c);
void diag_debugger_printf(GuestCpuState& c);
void diag_console_printf(GuestCpuState& c);
void diag_last_error(GuestCpuState& c);
void diag_take_os_error(GuestCpuState& c);
void diag_set_error(GuestCpuState& c);

// Formats the guest printf format at `format` with the guest argument list at `args` into the
// guest buffer of `capacity` bytes: at most capacity - 1 characters, then a NUL. A zero format
// gives the empty text. Returns the length stored.
uint32_t sys_diag_vformat(uint32_t buffer, uint32_t capacity, uint32_t format, uint32_t args);
