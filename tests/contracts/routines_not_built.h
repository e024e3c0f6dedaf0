#pragma once
// Routines the code calls that no component has built yet. In a run of the program a call to one
// of them stops it with "no recompiled function" at that address; tests stand in for them. The list
// shrinks as the components land: the wiring test fails for a listed routine that has a row.
#include <array>
#include <cstdint>

struct NotBuiltRoutine {
  uint32_t address;
  const char* name;
};

// Every routine the code calls is built today; a new caller of an unbuilt routine adds it here
// (and the array's size) until its component lands.
inline constexpr std::array<NotBuiltRoutine, 0> kRoutinesNotBuilt{};
