/*
 * Wraps an answer so that it runs on the live registers and a copy taken at entry then puts back
 * those the contract keeps. An answer may therefore use kept registers as scratch, but a result it
 * leaves in one is lost. Lookup by address chooses between such a fake and a plain recording one,
 * for which nothing is put back.
 */
#include "tests/kit/contract_fake.h"

#include <utility>

namespace {

void contract_keep(const GuestCpuState& entry, GuestCpuState& c, uint32_t keeps) {
  if (keeps & kCtEax) c.eax = entry.eax;
  if (keeps & kCtEcx) c.ecx = entry.ecx;
  if (keeps & kCtEdx) c.edx = entry.edx;
  if (keeps & kCtEbx) c.ebx = entry.ebx;
  if (keeps & kCtEbp) c.ebp = entry.ebp;
  if (keeps & kCtEsi) c.esi = entry.esi;
  if (keeps & kCtEdi) c.edi = entry.edi;
  if (keeps & kCtFlags) {
    c.cf = entry.cf;
    c.zf = entry.zf;
    c.sf = entry.sf;
    c.of = entry.of;
  }
}

}  // namespace

std::function<void(GuestCpuState&)> contract_body(const RoutineContract& contract,
                                                  std::function<void(GuestCpuState&)> answer) {
  // Copied out so the returned body holds no reference to the contract.
  const uint32_t keeps = contract.keeps;
  const bool ends_program = contract.ends_program;
  return [keeps, ends_program, answer = std::move(answer)](GuestCpuState& c) {
    const GuestCpuState entry = c;
    if (answer) answer(c);
    // Thrown before the restore below, so the catcher sees esp and the kept registers as the
    // answer left them.
    if (ends_program) throw ContractProgramEnd{c.eax};
    // esp is the kit's to restore: the fake's thunk removes the return address and arguments.
    c.esp = entry.esp;
    contract_keep(entry, c, keeps);
  };
}

void contract_answer(FakeRoutine& fake, const RoutineContract& contract, std::function<void(GuestCpuState&)> answer) {
  fake.body = contract_body(contract, std::move(answer));
}

FakeRoutine& contract_fake(const RoutineContract& contract, std::function<void(GuestCpuState&)> answer) {
  fake_routine_through_contract(true);
  FakeRoutine& f = fake_routine(contract.address);
  fake_routine_through_contract(false);
  f.pop_bytes = contract.pop_bytes;
  f.body = contract_body(contract, std::move(answer));
  return f;
}

FakeRoutine& contract_fake_eax(const RoutineContract& contract, uint32_t eax) {
  EXPECT_EQ(contract.answers & ~kCtEax, 0u) << contract.name << " answers more than eax";
  FakeRoutine& f = contract_fake(contract);
  f.eax = eax;
  // The body reads the field through this pointer at call time, so setting `eax` to 5 later makes
  // the next call answer 5.
  FakeRoutine* fake = &f;
  contract_answer(f, contract, [fake](GuestCpuState& c) { c.eax = fake->eax; });
  return f;
}

const RoutineContract* kit_contract_at(uint32_t address) {
  const ContractList list = kit_contracts();
  for (size_t i = 0; i < list.count; ++i)
    if (list.items[i]->address == address) return list.items[i];
  return nullptr;
}

FakeRoutine& listed_fake(uint32_t address, std::function<void(GuestCpuState&)> answer) {
  if (const RoutineContract* contract = kit_contract_at(address)) return contract_fake(*contract, std::move(answer));
  FakeRoutine& f = fake_routine(address);
  // Without an answer, the body fake_routine set up stays in place.
  if (answer) f.body = std::move(answer);
  return f;
}
