#pragma once
// Contract of the HUD's release before an in-race menu, which the menu's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// hud_release: no arguments; frees the HUD's shape bank (mem_free, the word cleared) when there is
// one; with the police stop notice on screen it also blanks the race view, puts the saved palette
// back and frees the notice's file. Every register but eax kept, nothing answered. The answer
// covers a HUD without the stop notice (the bank freed, if any) and fails the test otherwise.
extern const RoutineContract kHudReleaseContract;
void hud_release_answer(GuestCpuState& c);
