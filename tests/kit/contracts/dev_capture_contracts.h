#pragma once
// Contract of the developer screen capture, which the screens' host-path tests stand in for.
#include "tests/kit/contract_fake.h"

// dev_capture_screen: (file name) writes the drawing target's clip area as a Targa file; ebx, esi,
// edi and ebp kept, nothing answered, the argument left to the caller. Its case is the one where
// no memory is left for the picture: nothing is written.
extern const RoutineContract kDevCaptureScreenContract;
