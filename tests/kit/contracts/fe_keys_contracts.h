#pragma once
// Contracts of the front end's menu key readers that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// menu_read_key_race: no arguments; eax = the first held of Space, Enter, Esc and Tab, else of the
// four arrows (scan code x 256), else the joystick's menu key, else 0; no hotkeys are served.
// Every register but eax kept.
extern const RoutineContract kMenuReadKeyRaceContract;
// Answers `key`, failing the test on a key the race reader never answers.
void menu_read_key_race_answer(GuestCpuState& c, uint32_t key);
