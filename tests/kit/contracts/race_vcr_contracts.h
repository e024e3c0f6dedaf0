#pragma once
// Contracts of the replay VCR's and the overlay panel's routines that other components' tests
// stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// replay_reset_mode: no arguments; the replay mode word back to 0; every register kept.
extern const RoutineContract kReplayResetModeContract;
void replay_reset_mode_answer(GuestCpuState& c);

// overlay_panel_find_shapes: no arguments; finds the panel's pictures in the misc shape bank with
// shape_find (the two backgrounds, the name box, each button's normal, selected and pressed
// picture, button 1's one picture while the input is not held, the camera faces and the name
// font's glyphs), writes each button's rectangle from its pressed picture and sets the camera face
// to 1; eax is the last glyph's shape_find answer, every other register kept.
extern const RoutineContract kOverlayPanelFindShapesContract;
// The answer: the same shape_find calls and words.
void overlay_panel_find_shapes_answer(GuestCpuState& c);
