/*
 * Reports errors to the user, the debugger or the console, and keeps the library's error word. The
 * printing routines share one pattern: the values start right after the format on the guest stack,
 * sys_diag_vformat expands them into a bounded guest buffer, and an import call delivers the text.
 * Both setters go through error_word_store, so each gives the same debugger break for a pending
 * I/O code, while diag_last_error reads the word back.
 */
#include "game/lib/sys/sys_diag.h"

#include <string>

#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/import_slots.h"
#include "game/lib/sys/sys_diag_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kStdOutputHandle = 0xFFFFFFF5u;  // STD_OUTPUT_HANDLE (-11)

// The debugger line and break that both error-word setters give for ERROR_IO_PENDING.
void io_pending_break(GuestCpuState& c, uint32_t return_address) {
  guest_import_call(c, "OutputDebugStringA", return_address, {kDiagIoPendingText});
  guest_import_call(c, "DebugBreak", return_address, {});
}

// The word is stored before the break, so a debugger that stops there already sees the new value.
void error_word_store(GuestCpuState& c, uint32_t value, uint32_t return_address) {
  guest_w32(kDiagErrorWord, value);
  if (value == kDiagIoPending) io_pending_break(c, return_address);
}

// The run-time's printf of one text argument on its standard output, flushed at once: the text
// is formatted here and written in one WriteFile, so there is nothing left to flush.
void console_print(GuestCpuState& c, uint32_t format, uint32_t text) {
  CrtFormatSink sink;
  {
    // The argument list is a single dword holding the address of the text.
    GuestFrame argument(c, 4);
    guest_w32(argument.at(0), text);
    crt_format(sink, format, argument.at(0));
  }
  const auto length = static_cast<uint32_t>(sink.text.size());
  if (length == 0) return;
  // One dword for the written count, then the text rounded up to whole dwords: length 5 takes 8 +
  // 4 = 12 bytes.
  GuestFrame frame(c, ((length + 3) & ~3u) + 4);
  const uint32_t written = frame.at(0);
  const uint32_t bytes = frame.at(4);
  guest_write(bytes, sink.text.data(), length);
  guest_w32(written, 0);
  uint32_t handle = guest_import_call(c, "GetStdHandle", kDiagConsolePrintf, {kStdOutputHandle});
  guest_slot_call(c, kDiagSlotWriteFile, kDiagConsolePrintf, {handle, bytes, length, written, 0});
}
}  // namespace

uint32_t sys_diag_vformat(uint32_t buffer, uint32_t capacity, uint32_t format, uint32_t args) {
  // Without room for a NUL nothing is written; the test also keeps capacity - 1 from wrapping.
  // With capacity 256, a text of 300 characters is cut to 255 and the NUL goes to offset 255.
  if (capacity == 0) return 0;
  CrtFormatSink sink;
  if (format != 0) crt_format(sink, format, args);
  uint32_t n = static_cast<uint32_t>(sink.text.size());
  if (n > capacity - 1) n = capacity - 1;
  guest_write(buffer, sink.text.data(), n);
  guest_w8(buffer + n, 0);
  return n;
}

void diag_fatal(GuestCpuState& c) {
  KeepRegisters keep(c);
  // A fatal stop already under way (a failure inside the shut-down below) returns at once.
  if (guest_r32(kDiagFatalUnderWay) != 0) {
    ret(c);
    return;
  }
  // Set before the shut-down calls, since a failure inside them can come back to this routine.
  guest_w32(kDiagFatalUnderWay, 1);
  const uint32_t format = arg<0>(c);
  const uint32_t values = c.esp + 8;
  {
    GuestFrame frame(c, kDiagFatalBufferBytes);
    const uint32_t text = frame.at(0);
    // The message is expanded before the shut-down calls run, so its values are read as they were
    // at the failure.
    sys_diag_vformat(text, kDiagFatalBufferBytes, format, values);
    call(c, kTickStop, kDiagFatal);
    call(c, kDispShutdown, kDiagFatal);
    guest_import_call(c, "ShowCursor", kDiagFatal, {1});
    if (guest_r32(kDiagDebuggerStop) != 0) {
      guest_import_call(c, "OutputDebugStringA", kDiagFatal, {text});
      guest_import_call(c, "DebugBreak", kDiagFatal, {});
    } else {
      guest_slot_call(c, kDiagSlotMessageBoxA, kDiagFatal, {0, text, kDiagFatalCaption, kDiagFatalBoxType});
    }
    // The exit code is 0 even though the stop is a fatal one.
    guest_import_call(c, "ExitProcess", kDiagFatal, {0});
  }
  ret(c);
}

void diag_debugger_printf(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t format = arg<0>(c);
  const uint32_t values = c.esp + 8;
  {
    GuestFrame frame(c, kDiagFatalBufferBytes);
    sys_diag_vformat(frame.at(0), kDiagFatalBufferBytes, format, values);
    guest_import_call(c, "OutputDebugStringA", kDiagDebuggerPrintf, {frame.at(0)});
  }
  ret(c);
}

void diag_console_printf(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t format = arg<0>(c);
  const uint32_t values = c.esp + 8;
  {
    GuestFrame frame(c, kDiagConsoleBufferBytes);
    // The text is cut to 255 characters, then passed to the console format as an argument, so
    // percent signs in it are not expanded a second time.
    sys_diag_vformat(frame.at(0), kDiagConsoleBufferBytes, format, values);
    console_print(c, kDiagConsoleFormat, frame.at(0));
  }
  ret(c);
}

void diag_last_error(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t buffer = arg<0>(c);
  // A stored 0x00010005 reads back as 5, both in the text and in eax.
  const uint32_t value = guest_r32(kDiagErrorWord) & 0xFFFFu;
  if (buffer != 0) call_args(c, kRtSprintf, kDiagLastError, {buffer, kDiagErrorFormat, value});
  c.eax = value;
  ret(c);
}

void diag_take_os_error(GuestCpuState& c) {
  KeepRegisters keep(c);
  // Read before any other call, because a later system call could replace the thread's last error.
  const uint32_t error = guest_slot_call(c, kDiagSlotGetLastError, kDiagTakeOsError, {});
  error_word_store(c, error, kDiagTakeOsError);
  // Set after the store, whose debugger calls may change eax.
  c.eax = error;
  ret(c);
}

void diag_set_error(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t code = arg<0>(c);
  // Code 997 triggers the debugger break here as well, although no system call has failed.
  error_word_store(c, code, kDiagSetError);
  c.eax = code;
  ret(c);
}
