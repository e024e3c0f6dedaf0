// Every contract the kit's fakes carry, checked against the real routine: each case runs on the
// routine from the product's routine table and on the fake, from the same state, and the answer
// registers, the kept registers, esp and the case's words must agree.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/kit/captured_log.h"
#include "tests/kit/contract_fake.h"

namespace {

struct ContractRun {
  GuestCpuState entry{};
  GuestCpuState exit{};
  std::vector<uint32_t> words;
  bool ended = false;      // a routine that ends the program ended it
  uint32_t status = 0;     // with this exit status
};

// The status of the last "ExitProcess(N)" line of the log, and whether there is one.
bool contract_exit_status(const CapturedLog& log, uint32_t& status) {
  bool found = false;
  for (const std::string& line : log.lines()) {
    const size_t at = line.find("ExitProcess(");
    if (at == std::string::npos) continue;
    status = static_cast<uint32_t>(std::stoll(line.substr(at + 12)));
    found = true;
  }
  return found;
}

struct ContractCaseRef {
  const RoutineContract* contract;
  size_t index;
};

std::vector<ContractCaseRef> contract_case_refs() {
  std::vector<ContractCaseRef> refs;
  const ContractList list = kit_contracts();
  for (size_t i = 0; i < list.count; ++i)
    for (size_t k = 0; k < list.items[i]->case_count; ++k) refs.push_back({list.items[i], k});
  return refs;
}

uint32_t contract_word(const ContractWord& w) {
  if (w.size == 1) return guest_r8(w.address);
  if (w.size == 2) return guest_r16(w.address);
  return guest_r32(w.address);
}

// Register values no case is likely to leave by chance.
void contract_sentinels(GuestCpuState& c) {
  c.eax = 0xA1A1A1A1;
  c.ecx = 0xC1C1C1C1;
  c.edx = 0xD2D2D2D2;
  c.ebx = 0xB1B1B1B1;
  c.ebp = 0xB5B5B5B5;
  c.esi = 0x51515151;
  c.edi = 0xD1D1D1D1;
  c.cf = 1;
  c.zf = 0;
  c.sf = 1;
  c.of = 0;
}

struct ContractRegister {
  uint32_t mask;
  const char* name;
  uint32_t GuestCpuState::*field;
};
const ContractRegister kContractRegisters[] = {
    {kCtEax, "eax", &GuestCpuState::eax}, {kCtEcx, "ecx", &GuestCpuState::ecx}, {kCtEdx, "edx", &GuestCpuState::edx},
    {kCtEbx, "ebx", &GuestCpuState::ebx}, {kCtEbp, "ebp", &GuestCpuState::ebp}, {kCtEsi, "esi", &GuestCpuState::esi},
    {kCtEdi, "edi", &GuestCpuState::edi}, {kCtFlags, "cf", &GuestCpuState::cf}, {kCtFlags, "zf", &GuestCpuState::zf},
    {kCtFlags, "sf", &GuestCpuState::sf}, {kCtFlags, "of", &GuestCpuState::of},
};

class ContractTest : public GuestTest, public ::testing::WithParamInterface<ContractCaseRef> {
 protected:
  ContractRun run_case(const ContractCase& k, bool real) {
    const RoutineContract& contract = *GetParam().contract;
    if (real) {
      const RoutineTableView table = routine_table();
      const RoutineRow* row = nullptr;
      for (size_t i = 0; i < table.count; ++i)
        if (table.rows[i].address == contract.address) row = &table.rows[i];
      EXPECT_NE(row, nullptr) << contract.name << " is not in the product's routine table";
      if (row == nullptr) return {};
      EXPECT_STREQ(row->name, contract.name);
      // Every routine of the product at its address, as the loader binds them; the case then
      // stands in for what the routine needs of the rest.
      dispatch_table_build(table.rows, table.count);
    }
    ContractRun run;
    if (contract.ends_program && real) {
      // The real routine ends the program: run it as the first guest thread, which it must not
      // return to, and take its status from the process's end.
      CapturedLog log;
      bool came_back = false;
      run_guest([&](GuestCpuState& c) {
        contract_sentinels(c);
        k.prepare(c);
        run.entry = c;
        call(c, contract.address, kKitEntryAddress);
        came_back = true;
      });
      EXPECT_FALSE(came_back) << contract.name << " came back";
      run.ended = contract_exit_status(log, run.status);
    } else if (contract.ends_program) {
      contract_sentinels(cpu);
      k.prepare(cpu);
      contract_fake(contract, k.answer);
      run.entry = cpu;
      try {
        call(cpu, contract.address, kKitEntryAddress);
      } catch (const ContractProgramEnd& end) {
        run.ended = true;
        run.status = end.status;
      }
    } else {
      contract_sentinels(cpu);
      k.prepare(cpu);
      if (!real) contract_fake(contract, k.answer);
      run.entry = cpu;
      call(cpu, contract.address, kKitEntryAddress);
      run.exit = cpu;
    }
    for (const ContractWord& w : k.words)
      if (w.address != 0) run.words.push_back(contract_word(w));
    if (k.finish != nullptr) k.finish(cpu);
    return run;
  }
};

TEST_P(ContractTest, TheFakeAnswersAsTheRealRoutine) {
  const RoutineContract& contract = *GetParam().contract;
  const ContractCase& k = contract.cases[GetParam().index];
  SCOPED_TRACE(std::string(contract.name) + ": " + k.what);
  const ContractRun real = run_case(k, true);
  if (HasFailure()) return;
  // A fresh guest memory for the fake, from the same case.
  TearDown();
  SetUp();
  const ContractRun fake = run_case(k, false);

  if (contract.ends_program) {
    EXPECT_TRUE(real.ended) << "the real routine did not end the program";
    EXPECT_TRUE(fake.ended) << "the fake did not end the program";
    EXPECT_EQ(fake.status, real.status) << "exit status";
    ASSERT_EQ(fake.words.size(), real.words.size());
    for (size_t i = 0; i < real.words.size(); ++i)
      EXPECT_EQ(fake.words[i], real.words[i]) << "word at 0x" << std::hex << k.words[i].address;
    return;
  }

  EXPECT_EQ(real.exit.esp, real.entry.esp + contract.pop_bytes) << "the real routine's esp";
  EXPECT_EQ(fake.exit.esp, real.exit.esp) << "esp";
  for (const ContractRegister& r : kContractRegisters) {
    if (contract.keeps & r.mask) {
      EXPECT_EQ(real.exit.*r.field, real.entry.*r.field) << "the real routine does not keep " << r.name;
      EXPECT_EQ(fake.exit.*r.field, fake.entry.*r.field) << "the fake does not keep " << r.name;
    }
    if (contract.answers & r.mask) {
      EXPECT_EQ(fake.exit.*r.field, real.exit.*r.field) << r.name;
    }
  }
  ASSERT_EQ(fake.words.size(), real.words.size());
  for (size_t i = 0; i < real.words.size(); ++i) {
    EXPECT_EQ(fake.words[i], real.words[i]) << "word at 0x" << std::hex << k.words[i].address;
  }
}

// The routine's name, and its address when another listed contract came first under the same
// name (a routine the table holds at two entries).
std::string contract_case_name(const ::testing::TestParamInfo<ContractCaseRef>& info) {
  const RoutineContract* contract = info.param.contract;
  std::string name = contract->name;
  const ContractList list = kit_contracts();
  for (size_t i = 0; i < list.count && list.items[i] != contract; ++i) {
    if (std::string(list.items[i]->name) == contract->name) {
      char at[16];
      std::snprintf(at, sizeof at, "_at_%X", contract->address);
      name += at;
      break;
    }
  }
  name += "_" + std::to_string(info.param.index);
  return name;
}

INSTANTIATE_TEST_SUITE_P(KitContracts, ContractTest, ::testing::ValuesIn(contract_case_refs()), contract_case_name);

// The kit's side: a contract fake gives back what its contract keeps whatever its answer does, keeps
// nothing else, removes the contract's argument bytes and records its calls.
const ContractCase kKitOwnCases[] = {{"no case", [](GuestCpuState&) {}, nullptr, {}}};
const RoutineContract kKitOwnContract = {0x41C000, "kit_own", kCtCalleeSaved | kCtEdx, kCtEax, 8, kKitOwnCases, 1};

class ContractFakeKitTest : public GuestTest {};

TEST_F(ContractFakeKitTest, TheFakeKeepsWhatItsContractKeepsAndRemovesItsArguments) {
  FakeRoutine& f = contract_fake(kKitOwnContract, [](GuestCpuState& c) {
    c.eax = 0x1234;
    c.ebx = c.ecx = c.edx = c.esi = c.edi = c.ebp = 0xDEAD;
  });
  cpu.ebx = 1, cpu.ecx = 2, cpu.edx = 3, cpu.esi = 4, cpu.edi = 5, cpu.ebp = 6;
  const uint32_t esp = cpu.esp;
  push(cpu, 0x22);
  push(cpu, 0x11);
  call(cpu, kKitOwnContract.address, kKitEntryAddress);
  EXPECT_EQ(cpu.esp, esp);
  EXPECT_EQ(cpu.eax, 0x1234u);
  EXPECT_EQ(cpu.ecx, 0xDEADu);  // not kept by the contract: as the answer left it
  for (uint32_t r : {cpu.ebx, cpu.edx, cpu.esi, cpu.edi, cpu.ebp}) EXPECT_NE(r, 0xDEADu);
  EXPECT_EQ(cpu.ebx, 1u);
  EXPECT_EQ(cpu.edx, 3u);
  EXPECT_EQ(cpu.ebp, 6u);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].return_address, kKitEntryAddress);
  EXPECT_EQ(f.calls[0].stack[0], 0x11u);
  // A new answer for the calls that follow keeps the contract too.
  contract_answer(f, kKitOwnContract, [](GuestCpuState& c) {
    c.eax = 7;
    c.esi = 0;
  });
  push(cpu, 0);
  push(cpu, 0);
  call(cpu, kKitOwnContract.address, kKitEntryAddress);
  EXPECT_EQ(cpu.eax, 7u);
  EXPECT_EQ(cpu.esi, 4u);
  EXPECT_EQ(cpu.esp, esp);
}

// A fake of a routine that ends the program records its call, runs its answer and ends with the
// status then in eax, never coming back.
const RoutineContract kKitEndingContract = {0x41C010, "kit_ending", 0, 0, 0, kKitOwnCases, 1, true};

TEST_F(ContractFakeKitTest, AFakeOfARoutineThatEndsTheProgramThrowsItsStatus) {
  FakeRoutine& f = contract_fake(kKitEndingContract, [](GuestCpuState& c) { c.eax += 1; });
  cpu.eax = 6;
  bool came_back = false;
  try {
    call(cpu, kKitEndingContract.address, kKitEntryAddress);
    came_back = true;
  } catch (const ContractProgramEnd& end) {
    EXPECT_EQ(end.status, 7u);
  }
  EXPECT_FALSE(came_back);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].regs.eax, 6u);
}

// Every contract names its routine once and has a case for the contract test to run.
TEST(ContractListTest, EachRoutineIsDeclaredOnceWithCases) {
  const ContractList list = kit_contracts();
  for (size_t i = 0; i < list.count; ++i) {
    EXPECT_GT(list.items[i]->case_count, 0u) << list.items[i]->name;
    EXPECT_EQ(list.items[i]->keeps & list.items[i]->answers, 0u) << list.items[i]->name << " keeps what it answers";
    for (size_t j = 0; j < i; ++j) EXPECT_NE(list.items[j]->address, list.items[i]->address) << list.items[i]->name;
  }
}

}  // namespace
