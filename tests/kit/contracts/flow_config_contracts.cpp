/*
 * Answers the car entry lookup by reading the guest's table, so the result follows whatever
 * entries a test wrote there. The cases fill the table first and try both ends and a middle index.
 */
#include "tests/kit/contracts/flow_config_contracts.h"

#include "game/flow/flow_race_config.h"
#include "host/runtime/guest_memory.h"

namespace {
void flow_ct_entry(GuestCpuState& c, uint32_t eax) {
  // Entries differ from one another, so a wrong index shows: entry 4 is 0x810C and entry 15 is
  // 0x812D.
  for (uint32_t i = 0; i < 16; ++i) guest_w16(kCarEntryTable + 2 * i, static_cast<uint16_t>(0x8100 + 3 * i));
  c.eax = eax;
  c.edx = 0x44;
}
const ContractCase kMapCarEntryCases[] = {
    {"entry 0", [](GuestCpuState& c) { flow_ct_entry(c, 0); }, game_map_car_entry_answer, {}},
    {"entry 15", [](GuestCpuState& c) { flow_ct_entry(c, 15); }, game_map_car_entry_answer, {}},
    {"entry 4", [](GuestCpuState& c) { flow_ct_entry(c, 4); }, game_map_car_entry_answer, {}},
};
}  // namespace

void game_map_car_entry_answer(GuestCpuState& c) {
  // EXPECT_LT does not return, so the read below still happens for a bad index.
  EXPECT_LT(c.eax, 16u) << "game_map_car_entry is given an index 0..15";
  const uint16_t entry = guest_r16(kCarEntryTable + 2 * c.eax);
  c.eax = (c.eax & 0xFFFF0000u) | entry;
}

const RoutineContract kGameMapCarEntryContract = {kGameMapCarEntry, "game_map_car_entry", kCtAllButEax, kCtEax, 0,
                                                  kMapCarEntryCases,
                                                  sizeof kMapCarEntryCases / sizeof kMapCarEntryCases[0]};
