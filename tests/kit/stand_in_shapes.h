#pragma once
// A shape archive for a screen's test that runs the real shape_find: one entry for each shape
// name address the screen looks up, a distinct four-letter name written at each address, and
// each entry's shape address mapped back to its name's address, so that the drawing fakes can
// tell which shape the screen drew.
#include <cstdint>
#include <map>
#include <vector>

class StandInShapes {
 public:
  // Writes the archive at `archive` with one entry per address of `names`.
  void write(uint32_t archive, const std::vector<uint32_t>& names);
  // The name address of an entry's shape; any other address (a bitmap's image, say) as it came.
  uint32_t name_of(uint32_t shape) const;
  // The shape address of the entry for the name at `name` (0 for none).
  uint32_t shape_of(uint32_t name) const;

 private:
  std::map<uint32_t, uint32_t> name_of_shape_;
};
