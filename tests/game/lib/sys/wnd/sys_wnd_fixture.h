#pragma once
// Fixture for the game window and its key ring: the component's routines at their addresses, the
// game's imports bound through an import directory in guest memory to recording stubs over the
// emulated calls, and fakes at the neighbours' addresses (threads that really start, a re-entrant
// input mutex, sleeps on the scheduler, the error word, the display, keys and mouse).
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <map>
#include <string>
#include <vector>

#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/lib/sys/sys_wnd_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"
#include "host/win32/exports.h"
#include "host/win32/guest_window.h"
#include "host/win32/message_queue.h"
#include "game/controls/controls_keys.h"
#include "tests/kit/contracts/controls_contracts.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/contracts/audio_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/guest_test.h"

// An activation routine (the sound system's, in the game).
constexpr uint32_t kSoundActivationHook = 0x4920F0;
constexpr uint32_t kTestArgv = 0x600000;
constexpr uint32_t kTestProgramName = 0x600100;

// A re-entrant mutex of the test, owned by a guest thread (nullptr outside the scheduler).
struct WndTestMutex {
  GuestThread* owner = nullptr;
  int32_t depth = 0;
};

class WndTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_window_family_reset();
    wnd_host_state_reset();
    mutexes_.clear();
    install_routines(sys_wnd_routines, sys_wnd_routine_count);
    bind_imports();
    make_fakes();
    // The program's name as the run-time's argument vector holds it.
    guest_w32(kRtArgumentVector, kTestArgv);
    guest_w32(kTestArgv, kTestProgramName);
    guest_write(kTestProgramName, "KVR.EXE", 8);
    guest_write(kWndClassName, "KvrWindow", 10);
  }
  void TearDown() override {
    GuestTest::TearDown();
    emu_window_family_reset();
    wnd_host_state_reset();
  }

  // The recording stub behind import `name`.
  FakeStub& api(const std::string& name) {
    auto it = stubs_.find(name);
    if (it == stubs_.end()) throw std::runtime_error("no import " + name);
    return *it->second;
  }
  // Calls recorded for import `name`.
  const std::vector<std::vector<uint32_t>>& api_calls(const std::string& name) { return api(name).calls; }
  // Order in which the imports were called (by name).
  std::vector<std::string> api_order;

  // Runs the handler table's routine for `message` the way wnd_proc does; returns eax and leaves
  // the result word in `result_word`.
  uint32_t call_handler(uint32_t handler, uint32_t message, uint32_t wparam, uint32_t lparam) {
    GuestCpuState& c = *guest_running;
    uint32_t esp0 = c.esp;
    GuestFrame frame(c, 4);
    guest_w32(frame.at(0), 0);
    c.eax = kDisplayObject;
    c.edx = message;
    c.ebx = wparam;
    c.ecx = lparam;
    push(c, frame.at(0));
    call(c, handler, kKitEntryAddress);
    EXPECT_EQ(c.esp, esp0 - 4) << "the handler removes the result address";
    result_word = guest_r32(frame.at(0));
    return c.eax;
  }
  uint32_t result_word = 0;

  // Calls wnd_proc as the window does (stdcall); checks that it removed its 16 bytes.
  uint32_t call_proc(uint32_t message, uint32_t wparam, uint32_t lparam) {
    GuestCpuState& c = *guest_running;
    uint32_t esp0 = c.esp;
    uint32_t r = call_stdcall(c, kWndProc, kKitEntryAddress, {kGuestWindowHandle, message, wparam, lparam});
    EXPECT_EQ(c.esp, esp0) << "wnd_proc removes its 16 bytes";
    c.esp = esp0;
    return r;
  }

  // Puts the key ring into its start state with `capacity`.
  void ring_reset(uint32_t capacity) {
    guest_w32(kKeyRingRead, 0);
    guest_w32(kKeyRingWrite, 0);
    guest_w32(kKeyRingCapacity, capacity);
  }
  // Reads wnd_read_key until it gives 0 (at most 100 reads).
  std::vector<uint32_t> read_all_keys() {
    std::vector<uint32_t> keys;
    for (int i = 0; i < 100; ++i) {
      uint32_t k = call_routine(kWndReadKey);
      if (k == 0) break;
      keys.push_back(k);
    }
    return keys;
  }

  // Lets the other guest threads run for `ms` of the driven clock (inside run_guest).
  static void settle(uint32_t ms = 50) { guest_wait(never, nullptr, host_clock_ms() + ms); }
  static bool never(void*) { return false; }

  // Neighbour fakes.
  FakeRoutine* thread_create = nullptr;
  FakeRoutine* create_mutex = nullptr;
  FakeRoutine* lock_mutex = nullptr;
  FakeRoutine* unlock_mutex = nullptr;
  FakeRoutine* sleep_ms = nullptr;
  FakeRoutine* tick_now = nullptr;
  FakeRoutine* diag_fatal = nullptr;
  FakeRoutine* diag_last_error = nullptr;
  FakeRoutine* diag_take_os_error = nullptr;
  FakeRoutine* diag_set_error = nullptr;
  FakeRoutine* text_printf = nullptr;
  FakeRoutine* disp_reactivate = nullptr;
  FakeRoutine* key_set_lock = nullptr;
  FakeRoutine* key_translate = nullptr;
  FakeRoutine* mouse_set_state = nullptr;
  FakeRoutine* activation_hook = nullptr;

  // Handles of the guest threads thread_create started.
  std::vector<uint32_t> created_threads;
  bool thread_ended(size_t i) {
    GuestThread* t = guest_thread_by_handle(created_threads.at(i));
    return t == nullptr || guest_thread_exited(t);
  }

  // Answers of the fakes.
  bool thread_create_fails = false;
  bool reactivate_ready = true;  // the display ready for the window (else no mode could be set)
  uint32_t os_error = 0;
  std::map<uint32_t, uint32_t> translations;  // scan code -> key code
  // Whether the input mutex was held by the calling thread at each disp_reactivate call.
  std::vector<bool> reactivate_under_mutex;
  // Whether the input mutex was held by the calling thread at each mouse_set_state call.
  std::vector<bool> mouse_under_mutex;

  // True when the calling guest thread holds the input mutex.
  bool input_mutex_held_by_caller() {
    auto it = mutexes_.find(guest_r32(kInputMutex));
    return it != mutexes_.end() && it->second.depth > 0 && it->second.owner == guest_current_thread();
  }

  std::map<std::string, FakeStub*> stubs_;
  std::map<uint32_t, WndTestMutex> mutexes_;
  uint32_t next_mutex_ = 0x7000;

 private:
  static bool mutex_free(void* m) { return static_cast<WndTestMutex*>(m)->depth == 0; }

  // One import directory (one DLL) at the image base whose address table holds recording stubs
  // that answer as the emulated calls do.
  void bind_imports() {
    struct Row {
      const char* name;
      int32_t args;
      StubFunction real;
    };
    std::vector<Row> rows;
    for (const EmuExport* e = emu_window_exports; e->name; ++e) rows.push_back({e->name, e->arg_count, e->function});
    for (const EmuExport* e = emu_process_exports; e->name; ++e) {
      std::string n = e->name;
      if (n == "GetModuleHandleA" || n == "OutputDebugStringA" || n == "DebugBreak") {
        rows.push_back({e->name, e->arg_count, e->function});
      }
    }
    constexpr uint32_t kPe = 0x80, kImportRva = 0x200, kDllRva = 0x2F0, kNamesRva = 0x300, kSlotsRva = 0x800;
    constexpr uint32_t kHintsRva = 0x1000, kHintBytes = 32;
    guest_w32(kGuestImageBase + 0x3C, kPe);
    uint32_t optional = kGuestImageBase + kPe + 24;
    guest_w32(optional + 56, 0x1A1000);
    guest_w32(optional + 104, kImportRva);
    uint32_t d = kGuestImageBase + kImportRva;
    const uint32_t descriptor[5] = {kNamesRva, 0, 0, kDllRva, kSlotsRva};
    for (uint32_t i = 0; i < 5; ++i) guest_w32(d + 4 * i, descriptor[i]);
    for (uint32_t i = 0; i < 5; ++i) guest_w32(d + 20 + 4 * i, 0);
    guest_write(kGuestImageBase + kDllRva, "USER32.dll", 11);
    for (uint32_t i = 0; i < rows.size(); ++i) {
      uint32_t hint = kHintsRva + i * kHintBytes;
      guest_w16(kGuestImageBase + hint, 0);
      guest_write(kGuestImageBase + hint + 2, rows[i].name, static_cast<uint32_t>(std::strlen(rows[i].name) + 1));
      guest_w32(kGuestImageBase + kNamesRva + 4 * i, hint);
      FakeStub& f = fake_stub(rows[i].name, rows[i].args);
      std::string name = rows[i].name;
      StubFunction real = rows[i].real;
      f.fn = [this, name, real](uint32_t args) {
        api_order.push_back(name);
        return real(args);
      };
      stubs_[name] = &f;
      import_slot_bind(kGuestImageBase + kSlotsRva + 4 * i, f.address);
    }
    guest_w32(kGuestImageBase + kNamesRva + 4 * static_cast<uint32_t>(rows.size()), 0);
  }

  void make_fakes() {
    thread_create = &contract_fake(kThreadCreateContract, [this](GuestCpuState& c) {
      if (thread_create_fails) {
        c.eax = 0;
        return;
      }
      GuestThread* t = guest_thread_create(arg<0>(c), 0, nullptr, false, false);
      thread_create_answer(c, guest_thread_handle(t), static_cast<uint32_t>(guest_thread_number(t)));
      created_threads.push_back(guest_thread_handle(t));
    });
    thread_create->stack_words = 5;
    create_mutex = &contract_fake(kThreadCreateMutexContract, [this](GuestCpuState& c) {
      c.eax = next_mutex_;
      mutexes_[next_mutex_] = WndTestMutex{};
      next_mutex_ += 4;
    });
    lock_mutex = &contract_fake(kThreadLockMutexContract, [this](GuestCpuState& c) {
      auto it = mutexes_.find(arg<0>(c));
      if (it == mutexes_.end()) {
        c.eax = 0;
        return;
      }
      WndTestMutex& m = it->second;
      GuestThread* me = guest_current_thread();
      while (m.depth > 0 && m.owner != me) guest_wait(mutex_free, &m, -1);
      m.owner = me;
      ++m.depth;
      c.eax = 1;
    });
    unlock_mutex = &contract_fake(kThreadUnlockMutexContract, [this](GuestCpuState& c) {
      auto it = mutexes_.find(arg<0>(c));
      c.eax = 0;
      if (it != mutexes_.end() && it->second.depth > 0 && it->second.owner == guest_current_thread()) {
        --it->second.depth;
        c.eax = 1;
      }
    });
    sleep_ms = &contract_fake(kThreadSleepMsContract, [](GuestCpuState& c) {
      uint32_t ms = arg<0>(c);
      if (guest_current_thread()) {
        if (ms == 0) {
          guest_yield_now();
        } else {
          guest_wait(never, nullptr, host_clock_ms() + ms);
        }
      }
      c.eax = 0;
    });
    // The tick counter stands at 4321.
    tick_now = &contract_fake(kTickNowContract, [](GuestCpuState& c) { c.eax = 4321; });
    diag_fatal = &contract_fake(kDiagFatalContract);
    diag_last_error = &contract_fake(kDiagLastErrorContract, diag_last_error_answer);
    diag_take_os_error =
        &contract_fake(kDiagTakeOsErrorContract, [this](GuestCpuState& c) { diag_take_os_error_answer(c, os_error); });
    diag_set_error = &contract_fake(kDiagSetErrorContract, diag_set_error_answer);
    text_printf = &contract_fake(kDiagTextPrintfContract);
    text_printf->stack_words = 5;
    disp_reactivate = &contract_fake(kDispReactivateContract, [this](GuestCpuState& c) {
      reactivate_under_mutex.push_back(input_mutex_held_by_caller());
      disp_reactivate_answer(c, reactivate_ready);
    });
    key_set_lock = &contract_fake(kKeySetLockContract);
    // Every key table holds the test's translations, whatever modifiers the key state holds.
    key_translate = &contract_fake(kKeyTranslateContract, [this](GuestCpuState& c) {
      for (uint32_t a = 0; a < kKeyTableCount * kKeyTableBytes; ++a) guest_w8(kKeyTables + a, 0);
      for (const auto& [scan, code] : translations)
        for (uint32_t table = 0; table < kKeyTableCount; ++table)
          if (scan != kScanCapsLock) key_table_put(table, scan, code);
      key_translate_answer(c);
    });
    mouse_set_state = &contract_fake(kMouseSetStateContract, [this](GuestCpuState& c) {
      mouse_under_mutex.push_back(input_mutex_held_by_caller());
      mouse_set_state_answer(c);
    });
    activation_hook = &contract_fake(kSndOnActivateContract, snd_on_activate_no_output_answer);
  }
};
