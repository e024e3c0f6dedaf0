#pragma once
// Writer of the game's nested resource containers, the form of the car model files: the tag
// 0x77777777, the slot count, one offset per slot from the container's start (0 for an empty
// slot), then the items, each aligned to 4 bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace car_model_file {

constexpr uint32_t kTag = 0x77777777;

// The container of these items in slot order; an empty item leaves its slot empty.
std::string container_bytes(const std::vector<std::string>& items);

// Offset of slot n's item in container_bytes (0 for an empty slot).
uint32_t item_offset(const std::string& container, uint32_t n);

}  // namespace car_model_file
