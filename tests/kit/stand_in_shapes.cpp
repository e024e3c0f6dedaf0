/*
 * Lays a shape archive's header and directory in guest memory, one entry per name address, and
 * remembers which shape address belongs to which name address for look-ups both ways.
 */
#include "tests/kit/stand_in_shapes.h"

#include <cstdio>

#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/guest_memory.h"

namespace {
constexpr uint32_t kStandInShapeBytes = 0x100;  // room for each entry's header and a palette kind
}  // namespace

void StandInShapes::write(uint32_t archive, const std::vector<uint32_t>& names) {
  name_of_shape_.clear();
  guest_write(archive, "SHPI", 4);
  guest_w32(archive + kShapeArchiveCount, static_cast<uint32_t>(names.size()));
  // Offsets count from the archive's start, and the first entry's room begins right after the
  // directory.
  const uint32_t first = kShapeDirectory + kShapeEntryBytes * static_cast<uint32_t>(names.size());
  for (uint32_t i = 0; i < names.size(); ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%03u", i % 1000);
    // Four bytes, without the closing zero: entry 7 is S007.
    guest_write(names[i], name, 4);
    const uint32_t offset = first + kStandInShapeBytes * i;
    guest_write(archive + kShapeDirectory + kShapeEntryBytes * i, name, 4);
    guest_w32(archive + kShapeDirectory + kShapeEntryBytes * i + 4, offset);
    name_of_shape_[archive + offset] = names[i];
  }
}

uint32_t StandInShapes::name_of(uint32_t shape) const {
  auto it = name_of_shape_.find(shape);
  // An unknown shape is answered with its own address.
  return it == name_of_shape_.end() ? shape : it->second;
}

uint32_t StandInShapes::shape_of(uint32_t name) const {
  for (const auto& [shape, n] : name_of_shape_)
    if (n == name) return shape;
  return 0;
}
