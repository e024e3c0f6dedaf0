#pragma once
// Entry addresses outside the utility component that it calls.
#include <cstdint>

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
