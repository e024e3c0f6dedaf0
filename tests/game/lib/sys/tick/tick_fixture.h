#pragma once
// Fixture for the tick component: every routine of its table at its address, fakes at the
// neighbours' addresses, and the multimedia timer imports bound in their slots.
//
// The thread, mutex and event neighbours either only record (the default: mutexes are always
// taken at once), or, after use_emulated_threads(), do what the library's thread layer does on
// top of the emulated kernel objects, so that the worker runs as a guest thread under the
// scheduler and the timer callback on the timer thread, all on the driven clock.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_tick_neighbours.h"
#include "host/runtime/guest_timers.h"
#include "host/win32/exports.h"
#include "host/win32/guest_window.h"
#include "host/win32/handles.h"
#include "host/win32/window_calls.h"
#include "tests/kit/contracts/background_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/guest_test.h"

class TickTest : public GuestTest {
 protected:
  static constexpr uint32_t kReturn = 0x401FF0;  // return address of the test's guest calls
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  void SetUp() override {
    GuestTest::SetUp();
    reset_script();
    emu_handles_reset();
    emu_window_family_reset();
    install_routines(sys_tick_routines, sys_tick_routine_count);
    for (const EmuExport* table : {emu_kernel_object_exports, emu_process_exports, emu_window_exports}) {
      for (const EmuExport* row = table; row->name; ++row) {
        stubs_[row->name] = guest_stub_create(row->name, row->arg_count, row->function);
      }
    }
    bind_timer_imports();
    make_neighbour_fakes();
  }

  void TearDown() override {
    GuestTest::TearDown();
    emu_handles_reset();
    emu_window_family_reset();
  }

  // ---- calls ----

  // Calls an emulated function through its stub on register record `c`, as the game's code does.
  uint32_t api(GuestCpuState& c, const std::string& name, std::initializer_list<uint32_t> args) {
    auto it = stubs_.find(name);
    if (it == stubs_.end()) {
      ADD_FAILURE() << "no stub " << name;
      return 0;
    }
    return call_stdcall(c, it->second, kReturn, args);
  }

  // Calls a game routine on `c` (caller removes), checking that ebx, esi, edi and ebp and the
  // stack come back as they were. Returns eax.
  uint32_t guest(GuestCpuState& c, uint32_t address, std::initializer_list<uint32_t> args = {}) {
    const uint32_t kept[4] = {c.ebx, c.esi, c.edi, c.ebp};
    const uint32_t esp = c.esp;
    const uint32_t eax = call_args(c, address, kReturn, args);
    EXPECT_EQ(c.esp, esp) << std::hex << address;
    EXPECT_EQ(c.ebx, kept[0]) << std::hex << address;
    EXPECT_EQ(c.esi, kept[1]) << std::hex << address;
    EXPECT_EQ(c.edi, kept[2]) << std::hex << address;
    EXPECT_EQ(c.ebp, kept[3]) << std::hex << address;
    return eax;
  }
  uint32_t guest(uint32_t address, std::initializer_list<uint32_t> args = {}) {
    return guest(*guest_running, address, args);
  }

  // Lets every thread that is ready run until it blocks (the clock does not move).
  static void settle() {
    for (int i = 0; i < 4; ++i) guest_yield_now();
  }
  // Sleeps the calling guest thread: the driven clock moves while every thread idles.
  void sleep_ms(GuestCpuState& c, uint32_t ms) { api(c, "SleepEx", {ms, 0}); }

  // ---- state ----

  static std::vector<uint32_t> tick_table() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < kTickRoutineSlots; ++i) v.push_back(guest_r32(kTickRoutines + 4 * i));
    return v;
  }
  static void set_tick_table(const std::vector<uint32_t>& v) {
    for (uint32_t i = 0; i < kTickRoutineSlots; ++i) guest_w32(kTickRoutines + 4 * i, i < v.size() ? v[i] : 0);
  }

  // Messages the fake fatal routine was given, in order.
  std::vector<uint32_t> fatal_messages() const {
    std::vector<uint32_t> v;
    for (const FakeCall& call : diag_fatal->calls) v.push_back(call.stack[0]);
    return v;
  }

  // ---- neighbours ----

  void use_emulated_threads() { emulated_ = true; }

  FakeRoutine* diag_fatal = nullptr;
  FakeRoutine* sys_on_exit = nullptr;
  FakeRoutine* background_signal = nullptr;
  FakeRoutine* create_mutex = nullptr;
  FakeRoutine* lock_mutex = nullptr;
  FakeRoutine* unlock_mutex = nullptr;
  FakeRoutine* create_event = nullptr;
  FakeRoutine* set_event = nullptr;
  FakeRoutine* wait_event = nullptr;
  FakeRoutine* close_handle = nullptr;
  FakeRoutine* sleep_ms_fake = nullptr;
  FakeRoutine* thread_create = nullptr;
  FakeRoutine* is_current = nullptr;
  FakeRoutine* clock_ms = nullptr;
  FakeRoutine* gfx_save = nullptr;
  FakeRoutine* gfx_end = nullptr;
  FakeRoutine* gfx_restore = nullptr;

  FakeStub* begin_period = nullptr;
  FakeStub* end_period = nullptr;
  FakeStub* dev_caps = nullptr;
  FakeStub* set_timer = nullptr;

  bool emulated_ = false;
  bool thread_create_fails = false;
  uint32_t mutex_depth = 0;          // recording mode: mutexes taken and not released
  uint32_t next_recorded_handle = 0x7000;
  uint32_t caps_result = 0;          // what timeGetDevCaps answers
  uint32_t caps_min = 1, caps_max = 1000000;
  bool set_timer_fails = false;
  uint32_t recorded_timer_id = 0;     // recording mode: ids handed out, no timer armed
  std::vector<uint32_t> timer_delays;  // delay of every timeSetEvent
  GuestThread* worker = nullptr;       // the thread thread_create made last
  GuestThread* main_thread = nullptr;  // thread_is_current(0) compares with it when set

 private:
  void reset_script() {
    emulated_ = false;
    thread_create_fails = false;
    mutex_depth = 0;
    next_recorded_handle = 0x7000;
    caps_result = 0;
    caps_min = 1;
    caps_max = 1000000;
    set_timer_fails = false;
    recorded_timer_id = 0;
    timer_delays.clear();
    worker = nullptr;
    main_thread = nullptr;
    stubs_.clear();
  }

  void bind_timer_imports() {
    begin_period = &fake_stub("timeBeginPeriod", 1);
    end_period = &fake_stub("timeEndPeriod", 1);
    dev_caps = &fake_stub("timeGetDevCaps", 2);
    dev_caps->fn = [this](uint32_t args) {
      if (caps_result != 0) return caps_result;
      const uint32_t rc = timeGetDevCaps(args);  // the emulated call fills the record
      guest_w32(emu_arg(args, 0), caps_min);
      guest_w32(emu_arg(args, 0) + 4, caps_max);
      return rc;
    };
    set_timer = &fake_stub("timeSetEvent", 5);
    set_timer->fn = [this](uint32_t args) -> uint32_t {
      timer_delays.push_back(emu_arg(args, 0));
      if (set_timer_fails) return 0;
      return emulated_ ? timeSetEvent(args) : ++recorded_timer_id;
    };
    guest_w32(kImportTimeBeginPeriod, begin_period->address);
    guest_w32(kImportTimeEndPeriod, end_period->address);
    guest_w32(kImportTimeGetDevCaps, dev_caps->address);
    guest_w32(kImportTimeSetEvent, set_timer->address);
  }

  void make_neighbour_fakes() {
    diag_fatal = &contract_fake(kDiagFatalContract);
    sys_on_exit = &contract_fake(kSysOnExitContract, sys_on_exit_answer);
    background_signal = &contract_fake(kThreadBackgroundSignalContract);
    gfx_save = &contract_fake(kGfxSaveContextContract, gfx_save_context_answer);
    gfx_end = &contract_fake(kGfxEndContract, gfx_end_answer);
    // The saved context's bitmap locks: gfx_begin answers 1.
    gfx_restore = &contract_fake(kGfxRestoreContextContract, [](GuestCpuState& c) { gfx_restore_context_answer(c, 1); });

    is_current = &contract_fake(kThreadIsCurrentContract, [this](GuestCpuState& c) {
      c.eax = (arg<0>(c) == 0 && main_thread && guest_current_thread() != main_thread) ? 0 : 1;
    });
    clock_ms = &contract_fake(kSysClockMsContract, [this](GuestCpuState& c) { c.eax = api(c, "GetTickCount", {}); });

    create_mutex = &contract_fake(kThreadCreateMutexContract, [this](GuestCpuState& c) {
      c.eax = emulated_ ? api(c, "CreateMutexA", {0, 0, 0}) : (next_recorded_handle += 4);
    });
    lock_mutex = &contract_fake(kThreadLockMutexContract, [this](GuestCpuState& c) {
      if (emulated_) {
        c.eax = api(c, "WaitForSingleObject", {arg<0>(c), kInfinite}) == 0 ? 1 : 0;
      } else {
        ++mutex_depth;
        c.eax = 1;
      }
    });
    unlock_mutex = &contract_fake(kThreadUnlockMutexContract, [this](GuestCpuState& c) {
      if (emulated_) {
        c.eax = api(c, "ReleaseMutex", {arg<0>(c)});
      } else {
        EXPECT_GT(mutex_depth, 0u) << "unlock without lock";
        if (mutex_depth > 0) --mutex_depth;
        c.eax = 1;
      }
    });
    create_event = &contract_fake(kThreadCreateEventContract, [this](GuestCpuState& c) {
      c.eax = emulated_ ? api(c, "CreateEventA", {0, 0, 0, 0}) : (next_recorded_handle += 4);
    });
    set_event = &contract_fake(kThreadSetEventContract, [this](GuestCpuState& c) { c.eax = emulated_ ? api(c, "SetEvent", {arg<1>(c)}) : 1; });
    wait_event = &contract_fake(kThreadWaitEventContract, [this](GuestCpuState& c) {
      const uint32_t event = arg<0>(c);
      c.eax = emulated_ ? (api(c, "WaitForSingleObject", {event, kInfinite}) == 0 ? event : 0) : event;
    });
    close_handle = &contract_fake(kThreadCloseHandleContract, [this](GuestCpuState& c) { c.eax = emulated_ ? api(c, "CloseHandle", {arg<0>(c)}) : 1; });
    sleep_ms_fake = &contract_fake(kThreadSleepMsContract, [this](GuestCpuState& c) { c.eax = emulated_ ? api(c, "SleepEx", {arg<0>(c), 1}) : 0; });

    thread_create = &contract_fake(kThreadCreateContract, [this](GuestCpuState& c) { c.eax = create_thread(c); });
    thread_create->stack_words = 5;
  }

  // The library's thread creation: suspended, record filled, priority set, resumed, then a
  // zero sleep that lets the new thread run at once when it is preferred.
  uint32_t create_thread(GuestCpuState& c) {
    const uint32_t routine = arg<0>(c), stack_size = arg<1>(c), record = arg<4>(c);
    const int32_t level = arg<2, int32_t>(c);
    if (thread_create_fails) return 0;
    if (!emulated_) {
      // A thread the system made: the record filled as the routine fills it.
      thread_create_answer(c, 0x7F00, 0x400);
      return 1;
    }
    GuestFrame id(c, 4);
    const uint32_t handle = api(c, "CreateThread", {0, stack_size, routine, routine, 4, id.at(0)});
    if (handle == 0) return 0;
    worker = guest_thread_by_handle(handle);
    guest_w32(record, handle);
    guest_w32(record + 4, stack_size);
    guest_w32(record + 8, static_cast<uint32_t>(level));
    guest_w32(record + 12, 0);
    guest_w32(record + 16, guest_r32(id.at(0)));
    const int32_t priorities[7] = {-15, -2, -1, 0, 1, 2, 15};
    const int32_t priority = level >= -3 && level <= 3 ? priorities[level + 3] : 0;
    api(c, "SetThreadPriority", {handle, static_cast<uint32_t>(priority)});
    api(c, "ResumeThread", {handle});
    api(c, "SleepEx", {0, 1});
    return 1;
  }

  std::map<std::string, uint32_t> stubs_;
};
