#pragma once
// Contracts of the load and save screens and the saved-files list, for the screens that open
// them (the options hub, the race session's options menu, the load and save screens).
#include "tests/kit/contract_fake.h"

// scr_saved_files: eax = mode; eax = 0 or 1; every other register kept.
extern const RoutineContract kScrSavedFilesContract;
// scr_load_save and scr_load_save_series: eax = mode; eax = 0; every other register kept.
extern const RoutineContract kScrLoadSaveContract;
extern const RoutineContract kScrLoadSaveSeriesContract;

// The answers: the list's result (1 only for a picked replay or a loaded event that continues a
// series on tracks 0..2); the load and save screens answer 0.
void saved_files_answer(GuestCpuState& c, uint32_t result);
void load_save_answer(GuestCpuState& c);
