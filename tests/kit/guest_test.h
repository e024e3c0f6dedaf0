#pragma once
// The test kit for game routines and runtime code: a fresh guest memory per test, fake routines
// and stubs that record their calls, fatal stops caught as exceptions, a driven clock, and
// running code on guest threads under the scheduler.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/runtime/cpu_state.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

// What a fatal stop throws in tests.
struct FatalStop {
  std::string message;
};

// Runs `fn` and returns the message of the fatal stop it ends in; fails the test when it returns.
std::string fatal_message_of(const std::function<void()>& fn);

// One recorded call of a fake routine.
struct FakeCall {
  GuestCpuState regs;           // registers on entry (esp points at the return address)
  uint32_t return_address;      // the word at esp
  std::vector<uint32_t> stack;  // the stack words after it (as many as the fake was asked to keep)
};

// A routine registered at a guest address that records its calls and answers scripted results.
struct FakeRoutine {
  uint32_t address = 0;
  std::vector<FakeCall> calls;
  uint32_t stack_words = 4;  // stack words recorded per call
  uint32_t eax = 0;          // left in eax unless `body` is set
  uint32_t pop_bytes = 0;    // argument bytes the routine removes besides its return address
  std::function<void(GuestCpuState&)> body;  // runs instead of answering eax; ret is still done
};

// Registers a fake at `address` (in the game's code range); the kit owns it until the test ends.
FakeRoutine& fake_routine(uint32_t address);
// Marks the fakes registered until it is called again with false as a contract's (the census).
void fake_routine_through_contract(bool on);

// A stub that records its argument words and answers through `fn`.
struct FakeStub {
  uint32_t address = 0;
  std::vector<std::vector<uint32_t>> calls;
  std::function<uint32_t(uint32_t args)> fn;
};
FakeStub& fake_stub(const std::string& name, int32_t arg_count, uint32_t words_recorded = 4);

// Writes a stub's address into an import slot and records the slot under the stub's name, as the
// loader does when it binds the game's imports.
void import_slot_bind(uint32_t slot, uint32_t stub_address);

// Base fixture: fresh guest memory, empty dispatch and stub tables, a driven clock at 0, a register
// record (esp at the first thread's stack top) as the running one, fatal stops thrown as FatalStop.
class GuestTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Calls the routine at `address` as the game would, with stack arguments pushed right to left
  // and removed afterwards; returns eax.
  uint32_t call_routine(uint32_t address, std::initializer_list<uint32_t> args = {});

  // Runs `body` as the first guest thread under the scheduler; returns when the body ends (the kit
  // then quits the scheduler) or calls ExitProcess. A fatal stop on any guest thread is rethrown.
  void run_guest(const std::function<void(GuestCpuState&)>& body);

  GuestCpuState cpu{};
};

// Code addresses the kit uses for its own entry routines; tests keep clear of them.
constexpr uint32_t kKitEntryAddress = 0x4ACF00;
