// Packet lists against a reference model written from the list's rules, over seeded random
// operations: every result, the order from head to tail, count, head and tail, the links of
// unlinked items and the changed flag after each operation.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/game/link/transport/list_fixture.h"

using namespace list_test;

namespace {

// The number of items that can be linked at once. When all 40 are linked, the push and insertion
// steps are skipped until something is taken out.
constexpr uint32_t kModelPool = 40;
constexpr uint32_t kNone = 0xFFFFFFFF;

// The reference: the items in order, and each item's key.
struct ListModel {
  // Items are held as guest addresses, so the order compares directly with walk(). The key map
  // covers the whole pool, linked or not, because an index lookup may be asked about an unlinked
  // item.
  std::vector<uint32_t> items;
  std::map<uint32_t, uint32_t> key_of;

  int position(uint32_t item) const {
    auto it = std::find(items.begin(), items.end(), item);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
  }
  // The item must be linked: position gives -1 otherwise, and the iterator would lie before the
  // start.
  void erase(uint32_t item) { items.erase(items.begin() + position(item)); }
  // Sorted insertion: before the first item whose key is at least the new key (unsigned).
  void insert_sorted(uint32_t item) {
    // Stopping at the first key that is not smaller puts a new item in front of its equals: a 5
    // goes into 3, 5 at position 1. The pushes leave the list unsorted, and the same rule then
    // applies from the head: a 4 goes into 9, 1 at position 0.
    size_t i = 0;
    while (i < items.size() && key_of.at(items[i]) < key_of.at(item)) ++i;
    items.insert(items.begin() + static_cast<long>(i), item);
  }
  // Position: -1 for item 0, for an item behind a larger key, or for one not in the list.
  uint32_t index_of(uint32_t item) const {
    if (item == 0) return kNone;
    const uint32_t k = key_of.at(item);
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == item) return static_cast<uint32_t>(i);
      // A larger key ends the search, while an equal one does not. With keys 1, 9, 4 the item with
      // key 4 is reported as absent once 9 is met, although it is linked.
      if (k < key_of.at(items[i])) return kNone;
    }
    return kNone;
  }
  // Lookup by key: the first item whose key is not below the key, when its key equals it.
  uint32_t find_key(uint32_t k) const {
    // The first key not below k decides the result. In 9, 4 a search for 4 stops at 9 and gives 0.
    for (uint32_t item : items) {
      if (key_of.at(item) < k) continue;
      return key_of.at(item) == k ? item : 0;
    }
    return 0;
  }
  // Unlike find_key this looks at each item until one matches, so in 9, 4 it does find the 4. The
  // two differ only on lists that are out of order.
  uint32_t find_match(uint32_t k) const {
    for (uint32_t item : items)
      if (key_of.at(item) == k) return item;
    return 0;
  }
  uint32_t item_at(uint32_t n) const { return n < items.size() ? items[n] : 0; }
};

// The last entry is the number of operations and the bound for the random pick, so a new operation
// has to go before it. kOpCount is an operation of its own, the one that asks for the list's
// count.
enum ModelOp {
  kOpPushFront, kOpPushBack, kOpPopFront, kOpPopBack, kOpInsertSorted, kOpRemove, kOpIndexOf, kOpItemAt,
  kOpFindKey, kOpTakeKey, kOpTakeAt, kOpTakeAfter, kOpFindMatch, kOpTakeMatch, kOpFirstKey, kOpFirstKeyOrZero,
  kOpCount, kOpCountOfOps
};

class PacketListModelTest : public PacketListTest {
 protected:
  // Every random choice comes from this one generator, so a seed and step number from a failure
  // message lead back to the same sequence. Adding or moving a draw changes what follows it.
  void run_seed(uint32_t seed, int steps) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    // Ten values for 40 items make equal keys certain. 0x7FFFFFFF and 0x80000000 stand on either
    // side of the sign bit, so a signed comparison would order them the wrong way round.
    const uint32_t keys[] = {0, 1, 2, 3, 4, 5, 6, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    ListModel model;
    for (uint32_t i = 0; i < kModelPool; ++i) {
      const uint32_t k = keys[pick(10)];
      model.key_of[make_item(i, k)] = k;
    }
    init();
    // Only an unlinked item may be pushed or inserted, since linking one twice would overwrite its
    // link and break the chain. 0 means that none is free.
    auto unlinked = [&]() -> uint32_t {
      std::vector<uint32_t> free;
      for (uint32_t i = 0; i < kModelPool; ++i)
        if (model.position(item_address(i)) < 0) free.push_back(item_address(i));
      return free.empty() ? 0 : free[pick(static_cast<uint32_t>(free.size()))];
    };
    // About one pick in twelve is item 0; the others may be linked or not, so removal and index
    // lookup also meet items that are not in the list.
    auto any_item = [&]() -> uint32_t { return pick(12) == 0 ? 0 : item_address(pick(kModelPool)); };

    for (int step = 0; step < steps; ++step) {
      const auto o = static_cast<ModelOp>(pick(kOpCountOfOps));
      set_changed(false);
      uint32_t got = 0, want = 0;
      bool want_changed = false;
      switch (o) {
        case kOpPushFront:
        case kOpPushBack:
        case kOpInsertSorted: {
          const uint32_t item = unlinked();
          if (item == 0) continue;
          op(o == kOpPushFront ? kXportListPushFront : o == kOpPushBack ? kXportListPushBack : kXportListInsertSorted,
             {kList, item});
          if (o == kOpPushFront) model.items.insert(model.items.begin(), item);
          if (o == kOpPushBack) model.items.push_back(item);
          if (o == kOpInsertSorted) model.insert_sorted(item);
          want_changed = true;
          break;
        }
        case kOpPopFront:
        case kOpPopBack:
          got = op(o == kOpPopFront ? kXportListPopFront : kXportListPopBack, {kList});
          want = model.items.empty() ? 0 : (o == kOpPopFront ? model.items.front() : model.items.back());
          if (want != 0) model.erase(want);
          // Set even when the list was empty: a pop marks the list changed whether or not it found
          // an item.
          want_changed = true;
          break;
        case kOpRemove: {
          const uint32_t item = any_item();
          got = op(kXportListRemove, {kList, item});
          want = item != 0 && model.position(item) >= 0 ? 1 : 0;
          if (want) model.erase(item);
          want_changed = want != 0;
          break;
        }
        case kOpIndexOf: {
          const uint32_t item = any_item();
          got = op(kXportListIndexOf, {kList, item});
          want = model.index_of(item);
          break;
        }
        case kOpItemAt:
        case kOpTakeAt: {
          // The range reaches three positions past the end, from size to size + 2, and stays above
          // zero for an empty list, where a modulo by 0 would fail.
          const uint32_t n = pick(static_cast<uint32_t>(model.items.size()) + 3);
          got = op(o == kOpItemAt ? kXportListItemAt : kXportListTakeAt, {kList, n});
          want = model.item_at(n);
          if (o == kOpTakeAt && want != 0) {
            model.erase(want);
            want_changed = true;
          }
          break;
        }
        case kOpFindKey:
        case kOpTakeKey:
        case kOpFindMatch:
        case kOpTakeMatch: {
          const uint32_t k = keys[pick(10)];
          const bool by_key = o == kOpFindKey || o == kOpTakeKey;
          const bool take = o == kOpTakeKey || o == kOpTakeMatch;
          if (by_key) {
            got = op(take ? kXportListTakeKey : kXportListFindKey, {kList, k});
            want = model.find_key(k);
          } else {
            got = op(take ? kXportListTakeMatch : kXportListFindMatch, {kList, kPredicate, k});
            want = model.find_match(k);
          }
          // A find leaves the flag clear, and so does a take that found nothing.
          if (take && want != 0) {
            model.erase(want);
            want_changed = true;
          }
          break;
        }
        case kOpTakeAfter: {
          // From the list's head word or from a linked item's link word, some steps on.
          uint32_t word = kList + kPacketListHead;
          size_t start = 0;
          if (!model.items.empty() && pick(2) == 0) {
            const uint32_t from = model.items[pick(static_cast<uint32_t>(model.items.size()))];
            // An item's link is its first word, so its address also serves as the address of a
            // link word. Counting then starts behind the item: from position 2 with n = 1, start
            // is 3 and the item at position 4 is taken. From the head word, n = 0 takes the first
            // item.
            word = from;
            start = static_cast<size_t>(model.position(from)) + 1;
          }
          const uint32_t n = pick(4);
          got = op(kXportListTakeAfter, {kList, word, n});
          want = start + n < model.items.size() ? model.items[start + n] : 0;
          if (want != 0) {
            model.erase(want);
            want_changed = true;
          }
          break;
        }
        case kOpFirstKey:
        case kOpFirstKeyOrZero:
          got = op(o == kOpFirstKey ? kXportListFirstKey : kXportListFirstKeyOrZero, {kList});
          // This is the key of the item at the head, not the smallest key, as pushes may have put
          // a larger one in front.
          want = model.items.empty() ? (o == kOpFirstKey ? kNone : 0) : model.key_of.at(model.items.front());
          break;
        case kOpCount:
          got = op(kXportListCount, {kList});
          want = static_cast<uint32_t>(model.items.size());
          break;
        // pick stays below its bound, so this value is not drawn; the case only completes the
        // switch over the enum.
        case kOpCountOfOps:
          break;
      }
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                                std::to_string(static_cast<int>(o));
      ASSERT_EQ(got, want) << where;
      ASSERT_EQ(changed(), want_changed) << where;
      ASSERT_EQ(walk(), model.items) << where;
      ASSERT_EQ(guest_r32(kList + kPacketListCount), model.items.size()) << where;
      ASSERT_EQ(guest_r32(kList + kPacketListHead), model.items.empty() ? 0 : model.items.front()) << where;
      ASSERT_EQ(guest_r32(kList + kPacketListTail), model.items.empty() ? 0 : model.items.back()) << where;
      for (uint32_t i = 0; i < kModelPool; ++i) {
        if (model.position(item_address(i)) < 0) {
          ASSERT_EQ(guest_r32(item_address(i)), 0u) << where << " item " << i;
        }
      }
    }
  }
};

TEST_F(PacketListModelTest, RandomOperationsMatchTheReference) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t seed : {1u, 2u, 3u, 77u}) {
      guest_w32(kList + kPacketListMutex, 0);
      run_seed(seed, 2500);
      // A failed ASSERT returns only from run_seed. Without this check the next seed would run on
      // and bury the first failure.
      if (HasFatalFailure()) return;
    }
  });
}

}  // namespace
