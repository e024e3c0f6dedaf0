#pragma once
// Fixture for the session flow's sequences: the session flow's routines and the run-time's
// formatting are real; every other routine they reach is a fake that records its name in one
// list, in call order, and answers a scripted result.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/flow/flow_main.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_text.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/guest_test.h"

namespace flow_test {
constexpr uint32_t kScriptCaller = 0x401234;
constexpr uint32_t kExitAt = 0x49B39F;
}  // namespace flow_test

class FlowScriptTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(flow_routines, flow_routine_count);
    dispatch_table_set(kRtSprintf, rt_sprintf);
    guest_w32(kFlowExitRoutineWord, flow_test::kExitAt);
  }

  // A fake that records `name`, runs `body` (when given) on the registers of the call, and answers
  // from `answers` in turn (the last one repeats). A routine the kit lists a contract of stands in
  // through it (its kept registers come back as they came, its argument bytes are removed); the
  // others are the test's own hooks or the flow's own routines taken out.
  FakeRoutine& record(uint32_t address, const std::string& name, std::vector<uint32_t> answers = {0},
                      std::function<void(GuestCpuState&)> body = nullptr) {
    auto queue = std::make_shared<std::deque<uint32_t>>(answers.begin(), answers.end());
    FakeRoutine& f = listed_fake(address, [this, name, queue, body](GuestCpuState& c) {
      order.push_back(name);
      if (body) body(c);  // sees the registers of the call
      if (!queue->empty()) {
        c.eax = queue->front();
        if (queue->size() > 1) queue->pop_front();
      }
    });
    f.stack_words = 6;
    return f;
  }
  // A recording fake of another component's routine, through its contract: `answer` answers.
  FakeRoutine& record(const RoutineContract& contract, const std::string& name,
                      std::function<void(GuestCpuState&)> answer = nullptr) {
    FakeRoutine& f = contract_fake(contract, [this, name, answer](GuestCpuState& c) {
      order.push_back(name);
      if (answer) answer(c);
    });
    f.stack_words = 6;
    return f;
  }
  // The same routine taken out of the flow's routines and replaced by a recording fake.
  FakeRoutine& record_flow(uint32_t address, const std::string& name, std::vector<uint32_t> answers = {0}) {
    return record(address, name, std::move(answers));
  }

  uint32_t run_reg(uint32_t address, uint32_t eax = 0, uint32_t edx = 0) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = 0xB0B0B0B0;
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xBBBB0000;
    const uint32_t esp = c.esp;
    call(c, address, flow_test::kScriptCaller);
    EXPECT_EQ(c.esp, esp) << std::hex << address;
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u) << std::hex << address;
    EXPECT_EQ(c.esi, 0x51515151u) << std::hex << address;
    EXPECT_EQ(c.edi, 0xD1D1D1D1u) << std::hex << address;
    EXPECT_EQ(c.ebp, 0xBBBB0000u) << std::hex << address;
    return c.eax;
  }

  // How a run that may end the program ended: it came back, the exit routine ended it (its
  // contract's fake stands for the process's end), or a fatal stop ended it (a diag_fatal fake that
  // throws FatalStop stands for the first fatal call, which ends the process).
  enum class RunEnd { kReturned, kExit, kFatal };
  RunEnd run_to_end(uint32_t address, uint32_t eax = 0, uint32_t edx = 0) {
    try {
      run_reg(address, eax, edx);
    } catch (const ContractProgramEnd& end) {
      exit_status = end.status;
      return RunEnd::kExit;
    } catch (const FatalStop&) {
      return RunEnd::kFatal;
    }
    return RunEnd::kReturned;
  }
  uint32_t exit_status = 0xFFFFFFFF;

  // The names recorded from position `from` on.
  std::vector<std::string> since(size_t from) const {
    return std::vector<std::string>(order.begin() + static_cast<long>(from), order.end());
  }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const auto& s : order) n += s == name;
    return n;
  }
  static std::string text_at(uint32_t a) { return std::string(reinterpret_cast<const char*>(guest_ptr(a))); }

  std::vector<std::string> order;
};
