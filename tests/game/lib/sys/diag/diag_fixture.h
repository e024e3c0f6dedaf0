#pragma once
// Shared set-up of the diagnostics tests: the component's routines at their addresses, the
// program's import slots bound to recording fakes, and one ordered list of everything the fakes
// saw, so that tests can check what happened and in which order.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "host/runtime/import_slots.h"
#include "game/lib/sys/sys_diag_neighbours.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_tick_contracts.h"

namespace diag_test {

// A small import directory in the image: a PE header pointer, one data directory, two
// descriptors and their slots.
constexpr uint32_t kPeHeader = 0x80;
constexpr uint32_t kDescriptors = 0x131E00;  // image offsets
constexpr uint32_t kKernelName = 0x131E80;
constexpr uint32_t kUserName = 0x131E90;
constexpr uint32_t kKernelSlots = 0x131F00;
constexpr uint32_t kUserSlots = 0x131F40;

constexpr uint32_t kStandardOutput = 21;  // what the fake GetStdHandle answers for -11

class DiagTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    const RoutineRow rows[] = {
        {kDiagFatal, diag_fatal, ""},           {kDiagDebuggerPrintf, diag_debugger_printf, ""},
        {kDiagConsolePrintf, diag_console_printf, ""}, {kDiagLastError, diag_last_error, ""},
        {kDiagTakeOsError, diag_take_os_error, ""},   {kDiagSetError, diag_set_error, ""},
        {kDiagTextPrintf, diag_text_printf, ""},      {kDiagTextPrintfAt, diag_text_printf_at, ""},
        {kDiagTextWrite, diag_text_write, ""},        {kDiagTextScroll, diag_text_scroll, ""},
        {kDiagTextClear, diag_text_clear, ""},        {kDiagTextSetRow, diag_text_set_row, ""},
        {kDiagTextSetColour, diag_text_set_colour, ""}, {kRtSprintf, rt_sprintf, ""},
    };
    for (const RoutineRow& r : rows) dispatch_table_set(r.address, r.routine);

    contract_fake(kTickStopContract, [this](GuestCpuState&) { events.push_back("tick_stop"); });
    // The teardown; inside_shutdown stands for what its own callees do (a stop from inside it).
    contract_fake(kDispShutdownContract, [this](GuestCpuState& c) {
      events.push_back("disp_shutdown");
      if (inside_shutdown) inside_shutdown(c);
      disp_shutdown_answer(c);
    });

    show_cursor = &stub("ShowCursor", 1, [this](uint32_t a) {
      events.push_back("ShowCursor(" + std::to_string(guest_r32(a)) + ")");
      return 0u;
    });
    debug_string = &stub("OutputDebugStringA", 1, [this](uint32_t a) {
      events.push_back("OutputDebugStringA(" + crt_guest_text(guest_r32(a)) + ")");
      return 0u;
    });
    debug_break = &stub("DebugBreak", 0, [this](uint32_t) {
      events.push_back("DebugBreak");
      return 0u;
    });
    exit_process = &stub("ExitProcess", 1, [this](uint32_t a) {
      events.push_back("ExitProcess(" + std::to_string(guest_r32(a)) + ")");
      return 0u;
    });
    std_handle = &stub("GetStdHandle", 1, [this](uint32_t a) {
      events.push_back("GetStdHandle(" + std::to_string(guest_rs32(a)) + ")");
      return guest_r32(a) == 0xFFFFFFF5u ? kStandardOutput : 0xFFFFFFFFu;
    });
    message_box = &stub("MessageBoxA", 4, [this](uint32_t a) {
      char type[16];
      std::snprintf(type, sizeof type, "%x", guest_r32(a + 12));
      events.push_back("MessageBoxA(" + std::to_string(guest_r32(a)) + "," + crt_guest_text(guest_r32(a + 4)) + "," +
                       crt_guest_text(guest_r32(a + 8)) + "," + type + ")");
      return 1u;
    });
    last_error = &stub("GetLastError", 0, [this](uint32_t) {
      events.push_back("GetLastError");
      return os_error;
    });
    write_file = &stub("WriteFile", 5, [this](uint32_t a) {
      std::string bytes(guest_r32(a + 8), '\0');
      guest_read(guest_r32(a + 4), bytes.data(), guest_r32(a + 8));
      events.push_back("WriteFile(" + std::to_string(guest_r32(a)) + "," + bytes + ")");
      if (guest_r32(a + 12) != 0) guest_w32(guest_r32(a + 12), guest_r32(a + 8));
      return 1u;
    });

    bind_imports({debug_string, debug_break, exit_process, std_handle}, {show_cursor});
    guest_w32(kDiagSlotMessageBoxA, message_box->address);
    guest_w32(kDiagSlotGetLastError, last_error->address);
    guest_w32(kDiagSlotWriteFile, write_file->address);

    guest_string_write(kDiagFatalCaption, "Stop");
    guest_string_write(kDiagErrorFormat, "error %u");
    guest_string_write(kDiagIoPendingText, "io pending");
    guest_string_write(kDiagConsoleFormat, "<%s>");
  }

  template <typename Fn>
  FakeStub& stub(const char* name, int32_t args, Fn fn) {
    FakeStub& s = fake_stub(name, args);
    s.fn = fn;
    return s;
  }

  // Lays out the import directory with the kernel stubs under one descriptor and the user stubs
  // under the next.
  static void bind_imports(const std::vector<FakeStub*>& kernel, const std::vector<FakeStub*>& user) {
    guest_import_slots_reset();  // this import directory replaces any earlier one
    guest_w32(kGuestImageBase + 0x3C, kPeHeader);
    guest_w32(kGuestImageBase + kPeHeader + 24 + 104, kDescriptors);
    const uint32_t d = kGuestImageBase + kDescriptors;
    guest_w32(d + 12, kKernelName);
    guest_w32(d + 16, kKernelSlots);
    guest_w32(d + 20 + 12, kUserName);
    guest_w32(d + 20 + 16, kUserSlots);
    guest_w32(d + 40 + 12, 0);
    guest_string_write(kGuestImageBase + kKernelName, "KERNEL32.dll");
    guest_string_write(kGuestImageBase + kUserName, "USER32.dll");
    for (size_t i = 0; i < kernel.size(); ++i) import_slot_bind(kGuestImageBase + kKernelSlots + 4 * static_cast<uint32_t>(i), kernel[i]->address);
    guest_w32(kGuestImageBase + kKernelSlots + 4 * static_cast<uint32_t>(kernel.size()), 0);
    for (size_t i = 0; i < user.size(); ++i) import_slot_bind(kGuestImageBase + kUserSlots + 4 * static_cast<uint32_t>(i), user[i]->address);
    guest_w32(kGuestImageBase + kUserSlots + 4 * static_cast<uint32_t>(user.size()), 0);
  }

  // Calls a routine with kept registers set to markers and checks that they and esp come back.
  uint32_t call_checked(uint32_t address, std::initializer_list<uint32_t> args) {
    cpu.ebx = 0x11111111;
    cpu.esi = 0x22222222;
    cpu.edi = 0x33333333;
    cpu.ebp = 0x44444444;
    const uint32_t esp = cpu.esp;
    uint32_t eax = call_routine(address, args);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x11111111u);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    EXPECT_EQ(cpu.edi, 0x33333333u);
    EXPECT_EQ(cpu.ebp, 0x44444444u);
    return eax;
  }

  std::vector<std::string> events;
  std::function<void(GuestCpuState&)> inside_shutdown;
  uint32_t os_error = 0;
  FakeStub* show_cursor = nullptr;
  FakeStub* debug_string = nullptr;
  FakeStub* debug_break = nullptr;
  FakeStub* exit_process = nullptr;
  FakeStub* std_handle = nullptr;
  FakeStub* message_box = nullptr;
  FakeStub* last_error = nullptr;
  FakeStub* write_file = nullptr;
};

}  // namespace diag_test
