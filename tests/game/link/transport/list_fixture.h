#pragma once
// The packet-list tests' fixture: every list routine at its placed address, the system library's
// list removal and thread routines, the game's mutex calls bound to the emulated kernel objects
// (re-entrant mutexes on the guest scheduler), the stand-in texts, and the tests' own key,
// predicate and visitor routines.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/guest_test.h"

namespace list_test {

constexpr uint32_t kKeyRoutine = 0x401000;    // the tests' key routine: the word at item + 4
constexpr uint32_t kPredicate = 0x401100;     // (item, key): key(item) == key
constexpr uint32_t kVisitor = 0x401200;       // scripted per test
constexpr uint32_t kCaller = 0x401300;
constexpr uint32_t kList = 0x05000000;
constexpr uint32_t kOtherList = 0x05000040;
constexpr uint32_t kItems = 0x05001000;       // item i at kItems + 16 i: link, key, spare
constexpr uint32_t kItemBytes = 16;
constexpr uint32_t kContext = 0xC0C0;

inline uint32_t item_address(uint32_t i) { return kItems + kItemBytes * i; }

struct ListImportRow {
  uint32_t slot;
  const char* name;
};
inline constexpr ListImportRow kListImports[] = {
    {kImportSlotCloseHandle, "CloseHandle"},
    {kImportSlotCreateMutexA, "CreateMutexA"},
    {kImportSlotGetCurrentThreadId, "GetCurrentThreadId"},
    {kImportSlotGetLastError, "GetLastError"},
    {kImportSlotGetTickCount, "GetTickCount"},
    {kImportSlotReleaseMutex, "ReleaseMutex"},
    {kImportSlotWaitForMultipleObjectsEx, "WaitForMultipleObjectsEx"},
};

class PacketListTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_api_binding_reset();
    emu_handles_reset();
    for (const ListImportRow& r : kListImports) {
      const EmuExport* row = emu_api_lookup("KERNEL32.dll", r.name);
      ASSERT_NE(row, nullptr) << r.name;
      guest_w32(r.slot, guest_stub_create(row->name, row->arg_count, row->function));
    }
    install_routines(sys_thread_routines, sys_thread_routine_count);
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(link_transport_routines, link_transport_routine_count);
    link_transport_stand_in_write();
    fatal = &contract_fake(kDiagFatalContract, [](GuestCpuState& c) {
      char text[128];
      guest_string_read(arg<0>(c), text, sizeof text);
      throw FatalStop{text};
    });
    key = &fake_routine(kKeyRoutine);
    key->body = [](GuestCpuState& c) {
      EXPECT_EQ(arg<1>(c), kContext) << "the key routine gets the list's context";
      c.eax = guest_r32(arg<0>(c) + 4);
    };
    predicate = &fake_routine(kPredicate);
    predicate->body = [](GuestCpuState& c) { c.eax = guest_r32(arg<0>(c) + 4) == arg<1>(c) ? 1 : 0; };
    visitor = &fake_routine(kVisitor);
    visitor->body = [this](GuestCpuState& c) { c.eax = visit ? visit(arg<0>(c), arg<1>(c)) : 1; };
  }
  void TearDown() override {
    GuestTest::TearDown();
    emu_handles_reset();
    emu_api_binding_reset();
  }

  // Calls a list routine as the game does; ebx, esi, edi, ebp and esp come back as they were.
  uint32_t op(uint32_t address, std::initializer_list<uint32_t> args) {
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBBBB0000;
    const uint32_t esp = c.esp;
    const uint32_t eax = call_args(c, address, kCaller, args);
    EXPECT_EQ(c.esp, esp) << std::hex << address;
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u) << std::hex << address;
    EXPECT_EQ(c.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(c.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(c.ebp, 0xBBBB0000u) << std::hex << address;
    return eax;
  }

  void init(uint32_t list = kList, uint32_t key_routine = kKeyRoutine) {
    op(kXportListInit, {list, key_routine, kContext});
  }
  static uint32_t make_item(uint32_t i, uint32_t key_value) {
    guest_w32(item_address(i), 0);
    guest_w32(item_address(i) + 4, key_value);
    return item_address(i);
  }
  // The items from the head along the links (at most 1000).
  static std::vector<uint32_t> walk(uint32_t list = kList) {
    std::vector<uint32_t> out;
    for (uint32_t a = guest_r32(list + kPacketListHead); a != 0 && out.size() < 1000; a = guest_r32(a)) out.push_back(a);
    return out;
  }
  static bool changed(uint32_t list = kList) { return (guest_r32(list + kPacketListFlags) & 1) != 0; }
  static void set_changed(bool on, uint32_t list = kList) {
    guest_w32(list + kPacketListFlags, on ? 1 : 0);
  }

  FakeRoutine* fatal = nullptr;
  FakeRoutine* key = nullptr;
  FakeRoutine* predicate = nullptr;
  FakeRoutine* visitor = nullptr;
  std::function<uint32_t(uint32_t item, uint32_t argument)> visit;
};

}  // namespace list_test
