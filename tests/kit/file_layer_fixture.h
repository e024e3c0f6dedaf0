#pragma once
// Fixture for the file layer: the real emulated file calls over a temporary game and user folder,
// reached through the game's import slots by counting wrappers; the real C run-time streams;
// fakes of the neighbouring library routines (mutexes, sleep, fatal errors and the error word,
// debug text, memory fills and moves, checked allocation, block record accessors).
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_archive.h"
#include "game/lib/file/file_buffered.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/file/file_layer_neighbours.h"
#include "game/lib/file/file_raw.h"
#include "host/runtime/routine_components.h"
#include "host/win32/process_calls.h"
#include "tests/kit/contracts/mem_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/file_calls_fixture.h"

namespace file_layer_test {
constexpr uint32_t kCaller = 0x401234;
constexpr uint32_t kErrorWord = 0x4C7AB4;     // the library error word the error fakes keep
constexpr uint32_t kMutexHandle = 0x7A7A;     // what the mutex fake hands out
constexpr uint32_t kName = 0x05400000;        // guest names the tests pass
constexpr uint32_t kVars = 0x05410000;        // handle, offset, size, unit variables
constexpr uint32_t kHandleVar = kVars, kOffsetVar = kVars + 4, kSizeVar = kVars + 8, kUnitVar = kVars + 12;
constexpr uint32_t kModeVar = kVars + 16, kFreeVar = kVars + 20;
constexpr uint32_t kData = 0x05500000;        // data buffers
constexpr uint32_t kCheckedArena = 0x06000000;  // where the checked allocation fake hands out blocks

struct SlotRow {
  uint32_t slot;
  const char* name;
};
inline const SlotRow kSlots[] = {
    {kSlotCloseHandle, "CloseHandle"},
    {kSlotCreateFileA, "CreateFileA"},
    {kSlotFindClose, "FindClose"},
    {kSlotFindFirstFileA, "FindFirstFileA"},
    {kSlotFindNextFileA, "FindNextFileA"},
    {kSlotGetCurrentDirectoryA, "GetCurrentDirectoryA"},
    {kSlotGetDiskFreeSpaceA, "GetDiskFreeSpaceA"},
    {kSlotGetFileAttributesA, "GetFileAttributesA"},
    {kSlotGetFileSize, "GetFileSize"},
    {kSlotGetLastError, "GetLastError"},
    {kSlotReadFile, "ReadFile"},
    {kSlotSetCurrentDirectoryA, "SetCurrentDirectoryA"},
    {kSlotSetFilePointer, "SetFilePointer"},
    {kSlotWriteFile, "WriteFile"},
};

// One call of an emulated function through a slot.
struct SlotCall {
  std::string name;
  std::vector<uint32_t> args;
};
}  // namespace file_layer_test

class FileLayerTest : public FileCallsFixture {
 protected:
  using StubFn = std::function<uint32_t(uint32_t args)>;

  void SetUp() override {
    FileCallsFixture::SetUp();
    crt_io_reset();
    emu_process_reset();
    install_routines(file_layer_routines, file_layer_routine_count);
    dispatch_table_set(kRtStrncpy, rt_strncpy);
    dispatch_table_set(kRtFopen, rt_fopen);
    dispatch_table_set(kRtFclose, rt_fclose);
    dispatch_table_set(kRtFread, rt_fread);
    dispatch_table_set(kRtFwrite, rt_fwrite);
    install_slots();
    install_neighbour_fakes();
    // Game data the layer reads.
    guest_w32(kFileSearchHandle, 0xFFFFFFFFu);
    guest_string_write(kFileRootTemplate, "A:\\");
    guest_string_write(kBfileModeRead, "rb");
    guest_string_write(kBfileModeWrite, "wb");
  }
  void TearDown() override {
    crt_stream_close_all(*guest_running);
    // Close what the tests left open in the table so that the fixture's folders can go.
    uint32_t table = guest_r32(kFileTable);
    if (table != 0) {
      for (int32_t i = 0; i < static_cast<int32_t>(guest_r32(kFileTableCount)); ++i) {
        uint32_t h = guest_r32(table + static_cast<uint32_t>(i) * kFileEntryBytes);
        if (h != kFileEntryFree && h != 0) CloseHandle_real(h);
      }
    }
    FileCallsFixture::TearDown();
  }

  // --- the import slots -------------------------------------------------------------------

  // Every slot holds a stub that records the call and runs `override_[name]` when set, else the
  // real emulated function.
  void install_slots() {
    for (const auto& row : file_layer_test::kSlots) {
      std::string name = row.name;
      StubFunction real = name == "GetLastError" ? GetLastError : real_function(name);
      int32_t arg_count = name == "GetLastError" ? 0 : guest_stub_entry(stub(name))->arg_count;
      real_[name] = real;
      FakeStub& f = fake_stub(name, arg_count);
      f.fn = [this, name, arg_count](uint32_t args) -> uint32_t {
        file_layer_test::SlotCall call{name, {}};
        for (int32_t i = 0; i < arg_count; ++i) call.args.push_back(guest_r32(args + 4 * static_cast<uint32_t>(i)));
        slot_calls.push_back(call);
        auto it = override_.find(name);
        if (it != override_.end() && it->second) return it->second(args);
        return real_[name](args);
      };
      guest_w32(row.slot, f.address);
    }
  }
  StubFunction real_function(const std::string& name) {
    const StubEntry* e = guest_stub_entry(stub(name));
    return e ? e->function : nullptr;
  }
  void CloseHandle_real(uint32_t h) { game_call("CloseHandle", {h}); }

  // Replaces one emulated call (nullptr puts the real one back).
  void override_call(const std::string& name, StubFn fn) { override_[name] = std::move(fn); }
  uint32_t call_real(const std::string& name, uint32_t args) { return real_[name](args); }

  int count_calls(const std::string& name) const {
    int n = 0;
    for (const auto& call : slot_calls)
      if (call.name == name) ++n;
    return n;
  }
  std::vector<file_layer_test::SlotCall> calls_of(const std::string& name) const {
    std::vector<file_layer_test::SlotCall> out;
    for (const auto& call : slot_calls)
      if (call.name == name) out.push_back(call);
    return out;
  }

  // --- neighbour fakes --------------------------------------------------------------------

  void install_neighbour_fakes() {
    create_mutex = &contract_fake_eax(kThreadCreateMutexContract, file_layer_test::kMutexHandle);
    lock = &contract_fake(kThreadLockMutexContract, [this](GuestCpuState& c) {
      ++mutex_depth;
      c.eax = 1;
    });
    unlock = &contract_fake(kThreadUnlockMutexContract, [this](GuestCpuState& c) {
      --mutex_depth;
      c.eax = 1;
    });
    sleep = &contract_fake(kThreadSleepMsContract, thread_sleep_ms_answer);
    fatal = &contract_fake(kDiagFatalContract);
    fatal->stack_words = 3;
    contract_answer(*fatal, kDiagFatalContract, [this](GuestCpuState&) {
      if (!fatal_returns) throw FatalStop{"diag_fatal"};
    });
    take_os_error = &contract_fake(kDiagTakeOsErrorContract, [](GuestCpuState& c) {
      c.eax = emu_last_error;
      guest_w32(file_layer_test::kErrorWord, c.eax);
    });
    set_error = &contract_fake(kDiagSetErrorContract, [](GuestCpuState& c) {
      c.eax = arg<0>(c);
      guest_w32(file_layer_test::kErrorWord, c.eax);
    });
    last_error = &contract_fake(kDiagLastErrorContract, [](GuestCpuState& c) { c.eax = guest_r32(file_layer_test::kErrorWord) & 0xFFFFu; });
    text_printf = &contract_fake(kDiagTextPrintfContract);
    mem_set = &contract_fake(kMemSetContract, [](GuestCpuState& c) {
      uint32_t dest = arg<0>(c), count = arg<1>(c), value = arg<2>(c);
      std::memset(guest_ptr(dest), static_cast<int>(value & 0xFF), count);
    });
    mem_move = &contract_fake(kMemMoveContract, [](GuestCpuState& c) {
      uint32_t src = arg<0>(c), dest = arg<1>(c), count = arg<2>(c);
      std::memmove(guest_ptr(dest), guest_ptr(src), count);
    });
    handle_data = &contract_fake(kMemHandleDataContract, mem_handle_data_answer);
    handle_size = &contract_fake(kMemHandleSizeContract, mem_handle_size_answer);
    alloc_checked = &contract_fake(kMemAllocCheckedContract, [this](GuestCpuState& c) {
      // alloc_fails stands for an allocation that fails while a fatal stop is under way (the
      // fatal report returned, so the routine answers 0).
      if (alloc_fails) {
        mem_alloc_checked_failed_answer(c);
        return;
      }
      const uint32_t size = c.eax;
      const uint32_t block = checked_next;
      checked_next += (size + kMemCheckedOverhead + 15) & ~15u;
      mem_alloc_checked_answer(c, block);
      live_checked.insert(c.eax);
    });
    free_checked = &contract_fake(kMemFreeCheckedContract, [this](GuestCpuState& c) {
      const uint32_t data = c.eax;
      EXPECT_TRUE(mem_free_checked_answer(c)) << "freed a damaged block";
      EXPECT_EQ(live_checked.erase(data), 1u) << "freed a block that was not handed out";
    });
  }

  // The arguments of the diag_fatal calls: format address, then the first two values.
  std::vector<uint32_t> fatal_args(size_t call = 0) const {
    if (call >= fatal->calls.size()) return {};
    return fatal->calls[call].stack;
  }
  std::string guest_string(uint32_t address) const {
    return std::string(reinterpret_cast<const char*>(guest_ptr(address)));
  }

  // --- calling routines -------------------------------------------------------------------

  // Calls a stack-argument routine as the game does; checks that esp is balanced and that ebx,
  // esi, edi and ebp keep their values.
  uint32_t run(uint32_t address, std::initializer_list<uint32_t> args) {
    GuestCpuState& c = *guest_running;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBBBB0000;
    uint32_t esp = c.esp;
    uint32_t eax = call_args(c, address, file_layer_test::kCaller, args);
    EXPECT_EQ(c.esp, esp) << std::hex << address;
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u) << std::hex << address;
    EXPECT_EQ(c.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(c.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(c.ebp, 0xBBBB0000u) << std::hex << address;
    EXPECT_EQ(mutex_depth, 0) << "mutex left held by " << std::hex << address;
    return eax;
  }

  // Calls a register-argument routine; checks that every register but eax is kept.
  uint32_t run_regs(uint32_t address, uint32_t eax, uint32_t edx = 0xEDEDEDED, uint32_t ebx = 0xEBEBEBEB) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = ebx;
    c.ecx = 0xECECECEC;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBBBB0000;
    uint32_t esp = c.esp;
    call(c, address, file_layer_test::kCaller);
    EXPECT_EQ(c.esp, esp) << std::hex << address;
    EXPECT_EQ(c.edx, edx) << std::hex << address;
    EXPECT_EQ(c.ebx, ebx) << std::hex << address;
    EXPECT_EQ(c.ecx, 0xECECECECu) << std::hex << address;
    EXPECT_EQ(c.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(c.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(c.ebp, 0xBBBB0000u) << std::hex << address;
    return c.eax;
  }

  uint32_t name(const std::string& text, uint32_t slot = 0) {
    uint32_t at = file_layer_test::kName + slot * 0x400;
    guest_string_write(at, text.c_str());
    return at;
  }

  // file_os_open of a name; the handle (0 when it failed).
  uint32_t os_open(const std::string& file, uint32_t mode, uint32_t unit_request = 0) {
    guest_w32(file_layer_test::kHandleVar, 0xDEADBEEF);
    uint32_t r = run(kFileOsOpen, {name(file), mode, unit_request, file_layer_test::kHandleVar});
    uint32_t h = guest_r32(file_layer_test::kHandleVar);
    EXPECT_EQ(r != 0, h != 0) << file;
    return h;
  }

  // The bytes of guest memory as a host string.
  static std::string bytes_at(uint32_t address, uint32_t count) {
    return std::string(reinterpret_cast<const char*>(guest_ptr(address)), count);
  }
  static void put(uint32_t address, const std::string& bytes) {
    guest_write(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  static std::string pattern(size_t n, uint32_t seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      s[i] = static_cast<char>(x >> 16);
    }
    return s;
  }

  // Entries of the table whose operating-system handle is not -1.
  int entries_in_use() const {
    uint32_t table = guest_r32(kFileTable);
    if (table == 0) return 0;
    int n = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(guest_r32(kFileTableCount)); ++i)
      if (guest_r32(table + static_cast<uint32_t>(i) * kFileEntryBytes) != kFileEntryFree) ++n;
    return n;
  }
  static uint32_t entry_address(uint32_t handle) { return guest_r32(kFileTable) + (~handle) * kFileEntryBytes; }

  std::vector<file_layer_test::SlotCall> slot_calls;
  std::map<std::string, StubFunction> real_;
  std::map<std::string, StubFn> override_;
  FakeRoutine* create_mutex = nullptr;
  FakeRoutine* lock = nullptr;
  FakeRoutine* unlock = nullptr;
  FakeRoutine* sleep = nullptr;
  FakeRoutine* fatal = nullptr;
  FakeRoutine* take_os_error = nullptr;
  FakeRoutine* set_error = nullptr;
  FakeRoutine* last_error = nullptr;
  FakeRoutine* text_printf = nullptr;
  FakeRoutine* mem_set = nullptr;
  FakeRoutine* mem_move = nullptr;
  FakeRoutine* handle_data = nullptr;
  FakeRoutine* handle_size = nullptr;
  FakeRoutine* alloc_checked = nullptr;
  FakeRoutine* free_checked = nullptr;
  int mutex_depth = 0;
  bool fatal_returns = false;
  bool alloc_fails = false;
  uint32_t checked_next = file_layer_test::kCheckedArena;
  std::set<uint32_t> live_checked;
};
