#pragma once
// The stages of a run the log names: a line "stage: NAME" each time the game enters the routine
// that begins a stage (the title sequence, the title, the play mode screen, Control Central, a race,
// the results pages of an open-road segment or of a circuit, the finish menu, a replay, each
// screen Control Central and the options open, the in-race menu), and once
// a race event returns to Control Central. The routines themselves run unchanged.
#include <cstddef>

#include "host/runtime/dispatch.h"

struct RunStage {
  uint32_t address;   // the routine that begins the stage (or, for the return, ends the one before)
  const char* name;   // as the log names it
};
extern const RunStage kRunStages[];
extern const size_t kRunStageCount;
