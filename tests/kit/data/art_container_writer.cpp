/*
 * Turns a tree of shared items into one file image and works out the entry words that relocating
 * it must leave. write lets place walk the tree and record each item's offset;
 * expected_entry_words looks those offsets up, so it needs the Written made from the same tree.
 */
#include "tests/kit/data/art_container_writer.h"

#include <cstring>

namespace art_container {

namespace {

void art_put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(&v[at], &x, 4); }

// Rounds up with zero bytes: size 5 becomes 8, and 8 stays 8.
void art_align4(std::vector<uint8_t>& v) { v.resize((v.size() + 3) & ~size_t{3}); }

void place(Written& w, const ItemPtr& item) {
  if (w.offset.count(item.get())) return;
  art_align4(w.bytes);
  const size_t at = w.bytes.size();
  w.offset[item.get()] = static_cast<uint32_t>(at);
  if (!item->container) {
    w.bytes.insert(w.bytes.end(), item->data.begin(), item->data.end());
    return;
  }
  const size_t n = item->entries.size();
  // The header and entry words are reserved before any child is placed, so children land behind
  // them. Later writes go by index because placing a child can reallocate the vector.
  w.bytes.resize(at + 8 + 4 * n);
  art_put32(w.bytes, at, kTag);
  art_put32(w.bytes, at + 4, item->count ? *item->count : static_cast<uint32_t>(n - 1));
  for (size_t i = 0; i < n; ++i) {
    if (i < item->raw.size() && item->raw[i]) {
      art_put32(w.bytes, at + 8 + 4 * i, *item->raw[i]);
      continue;
    }
    if (!item->entries[i]) continue;
    place(w, item->entries[i]);
    // Offsets count from this container, not the file: a container at 16 with its item at 40
    // stores 24.
    art_put32(w.bytes, at + 8 + 4 * i, w.offset[item->entries[i].get()] - static_cast<uint32_t>(at));
  }
}

}  // namespace

ItemPtr leaf(std::vector<uint8_t> bytes) {
  auto item = std::make_shared<Item>();
  item->data = std::move(bytes);
  return item;
}

ItemPtr container(std::vector<ItemPtr> entries) {
  auto item = std::make_shared<Item>();
  item->container = true;
  item->entries = std::move(entries);
  return item;
}

Written write(const ItemPtr& root) {
  Written w;
  place(w, root);
  art_align4(w.bytes);
  return w;
}

void expected_entry_words(const Written& w, const ItemPtr& item, uint32_t base, std::map<uint32_t, uint32_t>& words) {
  if (!item->container) return;
  const uint32_t entries = (item->count ? *item->count : static_cast<uint32_t>(item->entries.size() - 1)) + 1;
  if (entries < 2) return;
  const uint32_t at = base + w.offset.at(item.get());
  uint32_t last = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    // The count word bounds this index, so an explicit count must stay below entries.size().
    const ItemPtr& e = item->entries[i];
    if (e) {
      const uint32_t a = base + w.offset.at(e.get());
      last = e->container ? a + 8 : a;
      expected_entry_words(w, e, base, words);
    }
    words[at + 8 + 4 * i] = last;
  }
}

}  // namespace art_container
