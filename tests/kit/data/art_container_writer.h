#pragma once
// Writer of the track art file: a tree of resource containers, each the tag "wwww" (0x77777777),
// a count N and N + 1 entry words, each the byte offset of a sub-item from the start of the
// container or 0; a sub-item is another container or leaf data (an image, a shape archive, a
// model). Items are laid out after their container, depth first, each aligned to 4 bytes; an item
// named twice in the tree is written once and both entries point at it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace art_container {

constexpr uint32_t kTag = 0x77777777;

struct Item;
using ItemPtr = std::shared_ptr<Item>;

struct Item {
  bool container = false;
  std::vector<uint8_t> data;               // leaf bytes
  std::vector<ItemPtr> entries;            // a null entry is written as 0
  std::optional<uint32_t> count;           // the count word, when not entries.size() - 1
  std::vector<std::optional<uint32_t>> raw;  // entry words written as given instead (same length as entries)
};

ItemPtr leaf(std::vector<uint8_t> bytes);
ItemPtr container(std::vector<ItemPtr> entries);

struct Written {
  std::vector<uint8_t> bytes;
  std::map<const Item*, uint32_t> offset;  // where each item starts in the file
};

Written write(const ItemPtr& root);

// The entry words relocating the written file in place at `base` must leave, walked from the
// tree: each nonzero entry the address of its item (a container's first entry word, else the
// item), each zero entry the last result before it in the same container, 0 when there is none.
void expected_entry_words(const Written& w, const ItemPtr& item, uint32_t base, std::map<uint32_t, uint32_t>& words);

}  // namespace art_container
