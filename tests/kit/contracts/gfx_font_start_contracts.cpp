#include "tests/kit/contracts/gfx_font_start_contracts.h"

#include "game/lib/gfx/gfx_text.h"
#include "host/runtime/routine.h"

void font_register_routine_answer(GuestCpuState& c) { c.eax = 0; }

namespace {
const ContractCase kRegisterCases[] = {
    {"a routine offered", [](GuestCpuState& c) { push(c, 0x41F100); }, font_register_routine_answer, {}},
};
}  // namespace

const RoutineContract kFontRegisterRoutineContract = {kFontRegisterRoutine, "font_register_routine", kCtAllButEax,
                                                      kCtEax, 0, kRegisterCases,
                                                      sizeof kRegisterCases / sizeof kRegisterCases[0]};
