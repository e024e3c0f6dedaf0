#pragma once
// A recording stand-in for a routine's callee in a contract case: each call notes the callee's
// address and its first stack words in guest memory, so that the case compares the calls the real
// routine and the fake's answer make.
#include <cstdint>

#include "tests/kit/guest_test.h"

// The notes at `area`: a count, then four words a call (the callee, up to three stack words).
// The stand-in for `routine` notes its first `words` (at most 3) stack words and answers `eax`.
void callee_note(uint32_t area, uint32_t routine, uint32_t words, uint32_t eax = 0);
