/*
 * Packs byte strings into a slot-indexed container and reads a slot's offset back out of the
 * packed bytes.
 */
#include "tests/kit/data/car_model_file.h"

namespace car_model_file {

namespace {
void model_put32(std::string& out, uint32_t at, uint32_t v) {
  for (uint32_t k = 0; k < 4; ++k) out[at + k] = static_cast<char>(v >> (8 * k));
}
uint32_t model_get32(const std::string& in, uint32_t at) {
  uint32_t v = 0;
  // The uint8_t cast stops a char of 0x80 or more from sign-extending into the higher bytes.
  for (uint32_t k = 0; k < 4; ++k) v |= uint32_t{static_cast<uint8_t>(in.at(at + k))} << (8 * k);
  return v;
}
}  // namespace

std::string container_bytes(const std::vector<std::string>& items) {
  const auto count = static_cast<uint32_t>(items.size());
  std::string out(8 + 4 * count, '\0');
  model_put32(out, 0, kTag);
  model_put32(out, 4, count);
  for (uint32_t n = 0; n < count; ++n) {
    // Skipping leaves the slot's zero from the initial fill. Items "abc", "" and "de" get offsets
    // 20, 0 and 24, with one padding byte before "de" and none after it.
    if (items[n].empty()) continue;
    while (out.size() % 4 != 0) out += '\0';
    model_put32(out, 8 + 4 * n, static_cast<uint32_t>(out.size()));
    out += items[n];
  }
  return out;
}

uint32_t item_offset(const std::string& container, uint32_t n) { return model_get32(container, 8 + 4 * n); }

}  // namespace car_model_file
