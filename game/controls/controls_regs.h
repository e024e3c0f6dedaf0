#pragma once
// Routines of the controls that keep every register but eax use the kit's KeepAllButEax.
#include "host/runtime/routine.h"
