#pragma once
// Routines the code calls that no component has built yet. In a run of the program a call to one
// of them stops it with "no recompiled function" at that address; tests stand in for them. The list
// shrinks as the components land: the wiring test fails for a listed routine that has a row.
#include <cstdint>

struct NotBuiltRoutine {
  uint32_t address;
  const char* name;
};

inline constexpr NotBuiltRoutine kRoutinesNotBuilt[] = {
    // The run-time library's round-toward-zero helper of the x87 conversions (fx_reciprocal).
    {0x4891AC, "the run-time's round-toward-zero helper"},
};
