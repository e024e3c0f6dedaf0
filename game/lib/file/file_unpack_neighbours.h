#pragma once
// Routines outside the unpacker that it calls, by guest entry address.
#include <cstdint>

#include "game/lib/sys/sys_diag.h"
