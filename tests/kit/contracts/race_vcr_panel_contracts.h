#pragma once
// Contract of the replay's per-frame panel entry that the HUD's frame tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// replay_panel_update: no arguments. In a live race (the replay state word 1) with the local car
// watched, no watch-only link and the view not moved, nothing. Otherwise the panel's camera face
// follows the main camera's mode (the overlay's in a live race, the VCR's else; a changed face
// asks for the panel's redraw) and the panel is drawn: the race cursor erased, the mouse polled
// through its routine slot unless a button is held, the buttons, clock and bar drawn where asked
// for (a redraw request, or for the VCR a race clock other than the one last drawn), and the
// cursor drawn again (eax = 1 while a button is held, else 0). Every register but eax kept.
// The cases are the panels with nothing to draw; the answer makes the same calls and writes the
// same words, and fails the test on a state where the panel would draw (beyond its contract).
extern const RoutineContract kReplayPanelUpdateContract;
void replay_panel_update_answer(GuestCpuState& c);
