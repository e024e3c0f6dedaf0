// The one list of the kit's contracts: a contract declared under tests/kit/contracts/ is named in
// contract_list.inc (its header in contract_headers.inc), so the contract test runs its cases on the
// real routine.
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/contract_headers.inc"

namespace {
#define KVRPV_CONTRACT(name) &name,
const RoutineContract* const kKitContracts[] = {
#include "tests/kit/contracts/contract_list.inc"
};
#undef KVRPV_CONTRACT
}  // namespace

ContractList kit_contracts() { return {kKitContracts, sizeof kKitContracts / sizeof kKitContracts[0]}; }
