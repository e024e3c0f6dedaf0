/*
 * Builds a fresh emulated guest for each test and lets the test put recorders in place of game
 * routines and imported calls. The functions bound to guest addresses carry no state, so templates
 * make one thunk per number N, and thunk N finds its record in slot N of a global array.
 * Registering a fake takes the next free number, and TearDown hands all of them back. Fatal stops
 * become FatalStop exceptions; run_guest carries one raised in its body from the guest thread back
 * to the test.
 */
#include "tests/kit/guest_test.h"

#include "tests/kit/x87_state.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "enhance/extra_track/extra_track_state.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/fixes/fix_menu_keys.h"
#include "enhance/fixes/fix_movies.h"
#include "enhance/fixes/fix_unlock.h"
#include "enhance/tools/autopilot.h"
#include "enhance/widescreen/wide_run_list.h"
#include "enhance/widescreen/widescreen.h"
#include "host/runtime/guest_timers.h"
#include "host/runtime/import_slots.h"

namespace {
constexpr size_t kFakeCapacity = 256;  // a whole race with a screen opened in it stands in for many
std::unique_ptr<FakeRoutine> g_fakes[kFakeCapacity];
// The records are held by pointer so that a reference handed to a test stays valid while more
// fakes are registered. It dangles once TearDown has run.
std::unique_ptr<FakeStub> g_fake_stubs[kFakeCapacity];
size_t g_fake_count = 0;
size_t g_fake_stub_count = 0;

// guest_start takes only an address, so run_guest passes the body to kit_entry, and gets the fatal
// message back, through these globals.
std::function<void(GuestCpuState&)> g_entry_body;
std::string g_guest_fatal;
bool g_guest_fatal_seen = false;

void throwing_fatal_hook(const char* message) { throw FatalStop{message}; }

template <size_t N>
void fake_thunk(GuestCpuState& c) {
  FakeRoutine& f = *g_fakes[N];
  FakeCall call{c, guest_r32(c.esp), {}};
  for (uint32_t i = 0; i < f.stack_words; ++i) call.stack.push_back(guest_r32(c.esp + 4 + 4 * i));
  // Recorded before the body runs, so the body already finds this call in the list, and the record
  // stays when the body throws.
  f.calls.push_back(std::move(call));
  if (f.body) {
    f.body(c);
  } else {
    c.eax = f.eax;
  }
  // Done after a body as well, so a body must leave esp as it found it. With pop_bytes 8, esp
  // rises by 12: the return address and two argument words.
  ret(c, f.pop_bytes);
}

template <size_t N>
uint32_t fake_stub_thunk(uint32_t args) {
  FakeStub& f = *g_fake_stubs[N];
  std::vector<uint32_t> words;
  for (size_t i = 0; i < 4; ++i) words.push_back(guest_r32(args + static_cast<uint32_t>(4 * i)));
  f.calls.push_back(std::move(words));
  return f.fn ? f.fn(args) : 0;
}

template <size_t... I>
constexpr std::array<GuestRoutine, sizeof...(I)> make_thunks(std::index_sequence<I...>) {
  return {&fake_thunk<I>...};
}
template <size_t... I>
constexpr std::array<StubFunction, sizeof...(I)> make_stub_thunks(std::index_sequence<I...>) {
  return {&fake_stub_thunk<I>...};
}
constexpr auto kThunks = make_thunks(std::make_index_sequence<kFakeCapacity>{});
constexpr auto kStubThunks = make_stub_thunks(std::make_index_sequence<kFakeCapacity>{});

// Catches the stop here, on the guest thread, and keeps its message for run_guest. Both a normal
// end and a caught stop go on to the exit call, which ends the scheduler's run.
void kit_entry(GuestCpuState& c) {
  try {
    g_entry_body(c);
  } catch (const FatalStop& stop) {
    g_guest_fatal = stop.message;
    g_guest_fatal_seen = true;
  }
  guest_exit_process(0);
}
}  // namespace

std::string fatal_message_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FatalStop& stop) {
    return stop.message;
  }
  // A non-fatal failure: the caller goes on with an empty message.
  ADD_FAILURE() << "expected a fatal stop";
  return {};
}

namespace {
bool g_fake_through_contract = false;

// With KVRPV_FAKE_CENSUS naming a file, every fake registered is written there, one line each:
// the test, the address and whether it stands in through a contract. scripts/raw-fakes --census
// reads the lines back and names the routines that tests still fake raw.
void fake_census_note(uint32_t address) {
  // Read once per process, so a later change of the variable has no effect.
  static const char* const path = std::getenv("KVRPV_FAKE_CENSUS");
  if (path == nullptr || *path == 0) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s.%s %08X %s\n", test ? test->test_suite_name() : "-", test ? test->name() : "-", address,
                 g_fake_through_contract ? "contract" : "raw");
    std::fclose(f);
  }
}
}  // namespace

void fake_routine_through_contract(bool on) { g_fake_through_contract = on; }

FakeRoutine& fake_routine(uint32_t address) {
  if (g_fake_count == kFakeCapacity) throw std::runtime_error("fake routine capacity reached");
  fake_census_note(address);
  size_t n = g_fake_count++;
  g_fakes[n] = std::make_unique<FakeRoutine>();
  g_fakes[n]->address = address;
  dispatch_table_set(address, kThunks[n]);
  return *g_fakes[n];
}

FakeStub& fake_stub(const std::string& name, int32_t arg_count, uint32_t) {
  if (g_fake_stub_count == kFakeCapacity) throw std::runtime_error("fake stub capacity reached");
  size_t n = g_fake_stub_count++;
  g_fake_stubs[n] = std::make_unique<FakeStub>();
  g_fake_stubs[n]->address = guest_stub_create(name, arg_count, kStubThunks[n]);
  return *g_fake_stubs[n];
}

// The slot is written in either case, but it is recorded under a name only when the address
// belongs to a known stub.
void import_slot_bind(uint32_t slot, uint32_t stub_address) {
  guest_w32(slot, stub_address);
  if (const StubEntry* stub = guest_stub_entry(stub_address)) guest_import_slot_record(stub->name.c_str(), slot);
}

// Memory comes first because the later steps and the test rely on it. The enhancement resets at
// the end clear state held outside guest memory, which would otherwise carry over from the test
// before.
void GuestTest::SetUp() {
  ASSERT_TRUE(guest_memory_make());
  guest_stubs_reset();
  guest_import_slots_reset();
  dispatch_table_build(nullptr, 0);
  host_fatal_set_hook(throwing_fatal_hook);
  host_clock_set_driven(true);
  cpu = GuestCpuState{};
  cpu.esp = 0x10FFFF0;
  x87_init(cpu);
  guest_running = &cpu;
  guest_slice_budget = kSliceBudget;
  // The hooks' run state starts as at a program start.
  fix_menu_keys_reset();
  fix_unlock_reset();
  game_fix_reset();
  fix_movies_reset();
  autopilot_reset();
  extra_track_reset();
  wide_state_reset();
  wide_run_list_cache_reset();
}

// The scheduler is reset before the records go, since a thunk called afterwards would follow an
// empty pointer.
void GuestTest::TearDown() {
  guest_scheduler_reset();
  for (size_t i = 0; i < g_fake_count; ++i) g_fakes[i].reset();
  for (size_t i = 0; i < g_fake_stub_count; ++i) g_fake_stubs[i].reset();
  g_fake_count = 0;
  g_fake_stub_count = 0;
  host_fatal_set_hook(nullptr);
  host_clock_reset();
  guest_running = nullptr;
}

// Works on the record guest_running points at, which is the fixture's cpu after SetUp.
uint32_t GuestTest::call_routine(uint32_t address, std::initializer_list<uint32_t> args) {
  return call_args(*guest_running, address, kKitEntryAddress, args);
}

void GuestTest::run_guest(const std::function<void(GuestCpuState&)>& body) {
  g_entry_body = body;
  g_guest_fatal.clear();
  g_guest_fatal_seen = false;
  dispatch_table_set(kKitEntryAddress, kit_entry);
  guest_start(kKitEntryAddress);
  g_entry_body = nullptr;
  // Thrown only after guest_start has returned and the body is released, so the exception unwinds
  // the test's own stack.
  if (g_guest_fatal_seen) throw FatalStop{g_guest_fatal};
}
