#pragma once
// Fakes that carry their routine's contract. A test that stands in for another component's routine
// takes the routine's contract from the kit (tests/kit/contracts/): its address and name, the
// registers it gives back as they came, the registers it answers in, the argument bytes it removes,
// and the cases whose answers the fake gives. The contract test (tests/contracts/) runs every case
// on the real routine from the product's routine table and on the fake, and compares the answer
// registers, the kept registers, esp and the case's words; so a fake answers as the routine does.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "tests/kit/guest_test.h"

// Register masks of a contract.
constexpr uint32_t kCtEax = 1u << 0;
constexpr uint32_t kCtEcx = 1u << 1;
constexpr uint32_t kCtEdx = 1u << 2;
constexpr uint32_t kCtEbx = 1u << 3;
constexpr uint32_t kCtEbp = 1u << 5;
constexpr uint32_t kCtEsi = 1u << 6;
constexpr uint32_t kCtEdi = 1u << 7;
constexpr uint32_t kCtFlags = 1u << 8;  // carry, zero, sign and overflow
constexpr uint32_t kCtCalleeSaved = kCtEbx | kCtEsi | kCtEdi | kCtEbp;
constexpr uint32_t kCtAllButEax = kCtCalleeSaved | kCtEcx | kCtEdx;
constexpr uint32_t kCtAll = kCtAllButEax | kCtEax;

constexpr size_t kContractWordCapacity = 8;

// A guest word the case compares between the real routine and the fake (size 1, 2 or 4 bytes).
struct ContractWord {
  uint32_t address = 0;
  uint32_t size = 4;
};

// One case of a contract: the state it starts from and the fake's answer on it.
struct ContractCase {
  const char* what;
  // Entry registers and guest memory of the case; it also stands in for the routine's own callees
  // (with fake_routine or their contracts), so the real routine runs on the case alone.
  void (*prepare)(GuestCpuState& c);
  // The fake's answer on the case, written with the kit's answer helpers the tests use; nullptr
  // for a fake that answers nothing but its contract's kept registers.
  void (*answer)(GuestCpuState& c);
  ContractWord words[kContractWordCapacity];  // words the answer covers (address 0 ends the list)
  // Run after each run of the case, once its words are read (nullptr: nothing): gives back what
  // `prepare` took outside guest memory, such as a host file it opened.
  void (*finish)(GuestCpuState& c) = nullptr;
};

struct RoutineContract {
  uint32_t address;
  const char* name;      // the routine's name in the product's routine table
  uint32_t keeps;        // registers given back as they came
  uint32_t answers;      // registers answered (compared with the real routine's)
  uint32_t pop_bytes;    // argument bytes removed besides the return address
  const ContractCase* cases;
  size_t case_count;
  // A routine that does not return: it ends the program. The contract test runs the real routine
  // as the first guest thread and takes the status it ends the process with; the fake ends its
  // answer by throwing ContractProgramEnd with the status then in eax. Registers and esp are not
  // compared (nothing comes back); the status and the case's words are.
  bool ends_program = false;
};

// What a contract fake of a routine that ends the program throws: its exit status. A test catches
// it where the program would have ended.
struct ContractProgramEnd {
  uint32_t status;
};

// Registers a fake for `contract`'s routine. It records its calls as fake_routine does, runs
// `answer` (or answers nothing), then gives back the registers the contract keeps and removes the
// contract's argument bytes. Set the answer later through the returned fake's `body` only with
// contract_body, so the kept registers stay kept.
FakeRoutine& contract_fake(const RoutineContract& contract, std::function<void(GuestCpuState&)> answer = nullptr);

// A contract fake of a routine that answers in eax alone, answering the fake's `eax` field (set
// it again to script later answers): a stand-in whose routine would give that value on the test's
// state.
FakeRoutine& contract_fake_eax(const RoutineContract& contract, uint32_t eax);

// Changes a contract fake's answer (for the calls that follow).
void contract_answer(FakeRoutine& fake, const RoutineContract& contract, std::function<void(GuestCpuState&)> answer);

// The body contract_fake installs: `answer` wrapped so that the contract's kept registers come
// back as they came.
std::function<void(GuestCpuState&)> contract_body(const RoutineContract& contract,
                                                  std::function<void(GuestCpuState&)> answer);

// Every contract the kit declares, for the contract test.
struct ContractList {
  const RoutineContract* const* items;
  size_t count;
};
ContractList kit_contracts();

// The listed contract of the routine at `address`, or nullptr when the kit lists none: for a test
// that stands in for several routines through one recording helper.
const RoutineContract* kit_contract_at(uint32_t address);

// A stand-in for the routine at `address` answering through `answer`: the contract fake of the
// routine's listed contract, or, for a routine the kit lists no contract of (a test's own hook,
// a routine whose contract has no case yet), a raw recording fake.
FakeRoutine& listed_fake(uint32_t address, std::function<void(GuestCpuState&)> answer = nullptr);
