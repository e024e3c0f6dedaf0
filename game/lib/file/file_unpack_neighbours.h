#pragma once
// Routines outside the unpacker that it calls, by guest entry address.
#include <cstdint>

constexpr uint32_t kDiagFatal = 0x477A40;  // diag_fatal(format, ...): the game's fatal-error stop
