#pragma once
// The fixture of the library thread tests: the game's import slots bound to the real emulated
// kernel calls (threads, events, mutexes, waits on the guest scheduler), every thread and
// background routine at its address, and fakes for the fatal-error stop and the exit list.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_thread_neighbours.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/kernel_imports.h"

namespace thread_test {


// Code addresses of the tests' own thread routines and background routines.
constexpr uint32_t kRoutineA = 0x401000;
constexpr uint32_t kRoutineB = 0x401100;
constexpr uint32_t kRoutineC = 0x401200;
constexpr uint32_t kRecordA = 0x05000000;  // ThreadRecords the tests hand in
constexpr uint32_t kRecordB = 0x05000020;
constexpr uint32_t kScratch = 0x05001000;
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// Stand-in message texts at the game's message addresses.
constexpr const char* kTextTerminateMain = "stand-in: cannot terminate the main thread";
constexpr const char* kTextUnsupported = "stand-in: unsupported thread call";
constexpr const char* kTextLeaveCritical = "stand-in: leave before enter";
constexpr const char* kTextBackgroundFailed = "stand-in: no background thread";

inline std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

class ThreadTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
    emu_handles_reset();
    emu_last_error = 0;
    kit_bind_kernel_imports();
    install_routines(sys_thread_routines, sys_thread_routine_count);
    install_routines(sys_background_routines, sys_background_routine_count);
    write_text(kMsgThreadTerminateMain, kTextTerminateMain);
    write_text(kMsgThreadUnsupported, kTextUnsupported);
    write_text(kMsgThreadLeaveCritical, kTextLeaveCritical);
    write_text(kMsgBackgroundThreadFailed, kTextBackgroundFailed);
    // The fatal-error stop does not return: it ends here with its message text.
    diag_fatal = &contract_fake(kDiagFatalContract, [this](GuestCpuState& c) {
      if (diag_fatal_returns) return;
      throw FatalStop{read_text(arg<0>(c))};
    });
    on_exit = &contract_fake(kSysOnExitContract, sys_on_exit_answer);
    guest_w32(kTickRate, 60);
  }
  void TearDown() override {
    GuestTest::TearDown();
    emu_handles_reset();
    emu_api_binding_reset();
  }

  static void bind_real(uint32_t slot, const char* name) {
    const EmuExport* row = emu_api_lookup("KERNEL32.dll", name);
    ASSERT_NE(row, nullptr) << name;
    guest_w32(slot, guest_stub_create(row->name, row->arg_count, row->function));
  }
  // A recording stub in the slot; `fn` answers (it may forward to the real call).
  static FakeStub& bind_fake(uint32_t slot, const char* name, int32_t args) {
    FakeStub& f = fake_stub(name, args);
    guest_w32(slot, f.address);
    return f;
  }

  static void write_text(uint32_t address, const std::string& text) {
    guest_write(address, text.c_str(), static_cast<uint32_t>(text.size() + 1));
  }
  static std::string read_text(uint32_t address) {
    std::string s;
    for (uint32_t a = address; guest_r8(a) != 0 && s.size() < 256; ++a) s.push_back(static_cast<char>(guest_r8(a)));
    return s;
  }

  // A routine at `address` that runs `body` (a thread routine or a background routine).
  static FakeRoutine& routine(uint32_t address, std::function<void()> body) {
    FakeRoutine& f = fake_routine(address);
    f.body = [body = std::move(body)](GuestCpuState&) { body(); };
    return f;
  }

  // Calls a library routine on the running thread and checks that it kept ebx, esi, edi, ebp and
  // the stack; returns eax.
  uint32_t lib(uint32_t address, std::initializer_list<uint32_t> args = {}) {
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBEBEBEBE;
    const uint32_t esp = c.esp;
    const uint32_t eax = call_routine(address, args);
    EXPECT_EQ(c.esp, esp) << hex(address);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u) << hex(address);
    EXPECT_EQ(c.esi, 0x51515151u) << hex(address);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u) << hex(address);
    EXPECT_EQ(c.ebp, 0xBEBEBEBEu) << hex(address);
    return eax;
  }

  // The core wait with its register arguments; returns eax, `edx` gets edx.
  uint32_t wait_handles(uint32_t count, uint32_t handles, uint32_t ms, uint32_t* edx = nullptr) {
    GuestCpuState& c = *guest_running;
    c.eax = count;
    c.edx = handles;
    c.ebx = ms;
    c.ecx = 0xC0C0C0C0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBEBEBEBE;
    const uint32_t esp = c.esp;
    call(c, kThreadWaitHandles, kKitEntryAddress);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.ebx, ms);
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(c.ebp, 0xBEBEBEBEu);
    if (edx) *edx = c.edx;
    return c.eax;
  }

  // Real kernel calls made by the tests themselves, through the same slots.
  uint32_t win(uint32_t slot, std::initializer_list<uint32_t> args) {
    GuestCpuState& c = *guest_running;
    const uint32_t esp = c.esp;
    call_stdcall(c, guest_r32(slot), kKitEntryAddress, args);
    EXPECT_EQ(c.esp, esp);
    return c.eax;
  }
  uint32_t new_event(uint32_t manual, uint32_t initial) { return win(kImportSlotCreateEventA, {0, manual, initial, 0}); }

  static GuestThread* thread_of(uint32_t record) { return emu_thread_listed(guest_r32(record + kThreadRecordHandle)); }

  FakeRoutine* diag_fatal = nullptr;
  FakeRoutine* on_exit = nullptr;
  bool diag_fatal_returns = false;
};

}  // namespace thread_test
