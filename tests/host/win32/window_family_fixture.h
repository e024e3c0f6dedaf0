#pragma once
// Fixture for the window family's calls: every row of emu_window_exports bound to a stub as the
// loader binds it, and a call helper that calls a stub as the game's code does.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "host/win32/exports.h"
#include "host/win32/guest_window.h"
#include "host/win32/message_queue.h"
#include "tests/kit/guest_test.h"

class WindowFamilyTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_window_family_reset();
    for (const EmuExport* row = emu_window_exports; row->name; ++row) {
      stubs_[row->name] = guest_stub_create(row->name, row->arg_count, row->function);
    }
  }
  void TearDown() override {
    GuestTest::TearDown();
    emu_window_family_reset();
  }

  uint32_t stub(const std::string& name) {
    auto it = stubs_.find(name);
    if (it == stubs_.end()) {
      ADD_FAILURE() << "no row " << name;
      return 0;
    }
    return it->second;
  }

  // Calls the named call as the game does on register record `c`: arguments pushed right to left,
  // then the return address. Returns eax; `left_on_stack` receives the argument bytes the call did
  // not remove, which the helper then removes as a caller-removes caller would.
  uint32_t game_call(GuestCpuState& c, const std::string& name, std::initializer_list<uint32_t> args) {
    uint32_t esp0 = c.esp;
    const uint32_t* first = args.begin();
    for (size_t i = args.size(); i-- > 0;) push(c, first[i]);
    push(c, kGameReturnAddress);
    guest_dispatch(c, stub(name));
    left_on_stack = esp0 - c.esp;
    c.esp = esp0;
    return c.eax;
  }
  uint32_t game_call(const std::string& name, std::initializer_list<uint32_t> args) {
    return game_call(*guest_running, name, args);
  }

  static constexpr uint32_t kGameReturnAddress = 0x401FF0;
  uint32_t left_on_stack = 0;
  std::map<std::string, uint32_t> stubs_;
};
