#pragma once
// Words of the link-play session that more than one component reads, named here until the
// link-play component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kLinkModeWord = 0x52B312;   // i16 (with the Ctrl+F10 request word after it)
constexpr uint32_t kLinkInputHold = 0x52B316;  // i16: non-zero while the controls are not read
