// Seeded random sequences of allocation, free, resize, caching, reclaiming, purging and packing;
// after every step the heap walker checks the structure and every live block still holds the
// bytes written into it, wherever packing or resizing has moved it.
#include <map>
#include <random>

#include "tests/game/lib/sys/mem/mem_fixture.h"

namespace memtest {
namespace {

// The expected state of one block. The id alone determines the bytes, so contents can be checked
// after the block moves. The cached mark says that the heap may drop the block at a purge.
struct Live {
  uint32_t id;
  uint32_t size;
  bool cached;
};

class MemRandomTest : public MemTest, public ::testing::WithParamInterface<std::tuple<uint32_t, bool, bool>> {
 protected:
  // The last term keeps the pattern from repeating after 256 bytes: for id 1, byte 0 is 31 but
  // byte 256 is 32. A copy that is off by a whole 256 bytes therefore shows up.
  static uint8_t pattern(uint32_t id, uint32_t i) { return static_cast<uint8_t>(id * 31 + i * 7 + (i >> 8)); }

  void fill(uint32_t r, uint32_t id, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) guest_w8(rec(r, kBlockData) + i, pattern(id, i));
  }

  ::testing::AssertionResult contents_ok() {
    // Compares the model with the heap in both directions and drops purged blocks from the model
    // on the way. A block may be missing only if it was cached, so a mistake in the cached mark
    // turns a legal purge into a lost block, or hides a real loss.
    const std::vector<uint32_t> in_heap = blocks();
    const std::set<uint32_t> present(in_heap.begin(), in_heap.end());
    for (auto it = live_.begin(); it != live_.end();) {
      if (present.count(it->first) == 0) {
        if (!it->second.cached) return ::testing::AssertionFailure() << "block " << it->second.id << " lost";
        it = live_.erase(it);  // purged
        continue;
      }
      if (rec(it->first, kBlockSize) != it->second.size)
        return ::testing::AssertionFailure() << "size of block " << it->second.id << " changed";
      for (uint32_t i = 0; i < it->second.size; ++i) {
        if (guest_r8(rec(it->first, kBlockData) + i) != pattern(it->second.id, i))
          return ::testing::AssertionFailure() << "byte " << i << " of block " << it->second.id << " changed";
      }
      ++it;
    }
    // At this point the remaining model entries have all been found in the heap, so equal counts
    // mean equal sets.
    if (present.size() != live_.size()) return ::testing::AssertionFailure() << "unknown blocks in the heap";
    return ::testing::AssertionSuccess();
  }

  // Needs at least one live block, because size() - 1 would wrap on an empty map. The step loop
  // ensures this by allocating when the map is empty.
  uint32_t pick(std::mt19937& rng) {
    auto it = live_.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, live_.size() - 1)(rng));
    return it->first;
  }

  // Largest gap less the tag size, from the chain itself.
  static uint32_t largest_gap() {
    const std::vector<uint32_t> c = chain();
    int32_t best = 0;
    for (size_t i = 0; i + 1 < c.size(); ++i) {
      // Signed on purpose: two adjoining blocks have a gap of 0, which less a 4-byte tag gives -4
      // and must not count as a huge free space.
      const int32_t gap = static_cast<int32_t>(rec(c[i + 1], kBlockData) - rec(c[i], kBlockData) -
                                               rec(c[i], kBlockSpan) - guest_r32(entry(0) + kHeapGuardSize));
      if (gap > best) best = gap;
    }
    return static_cast<uint32_t>(best);
  }

  // Keyed by record address, which stays the same when packing moves the data.
  std::map<uint32_t, Live> live_;
};

TEST_P(MemRandomTest, EverySequenceKeepsTheHeapWholeAndTheBytesInPlace) {
  const auto [seed, auto_compact, guarded] = GetParam();
  // Guarded with one alignment of 16, or unguarded with alignments of 8 and 32.
  if (guarded) {
    make_heap(0x4000);
  } else {
    make_heap(0x4000, false, 8, 32);
  }
  // Low bits that the largest-size query rounds away, matching the smaller alignment of the heap
  // made above.
  const uint32_t mask1 = guarded ? 15 : 7;
  guest_w32(kMemAutoCompact, auto_compact ? 1 : 0);
  guest_w32(kMemCurrentHeap, entry(0));
  std::mt19937 rng(seed);
  auto roll = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); };
  uint32_t next_id = 1;
  const uint32_t flag_choices[] = {0, kMemFlagTop, kMemFlagMovable, kMemFlagAligned, kMemFlagMovable | kMemFlagTop,
                                   kMemFlagMovable | kMemFlagAligned};
  for (int step = 0; step < 600; ++step) {
    const uint32_t op = roll(100);
    std::string what;
    if (op < 30 || live_.empty()) {
      what = "alloc";
      if (live_.size() < 50) {
        const uint32_t id = next_id++;
        const uint32_t size = 1 + roll(roll(4) == 0 ? 2000 : 300);
        const uint32_t flags = flag_choices[roll(6)] | roll(8);
        const uint32_t r = alloc_handle("b" + std::to_string(id), size, flags);
        // A full heap may refuse the allocation. That is a legal outcome and leaves the model as
        // it was.
        if (r != 0) {
          fill(r, id, 0, size);
          live_[r] = {id, size, false};
        }
      }
    } else if (op < 48) {
      what = "free";
      const uint32_t r = pick(rng);
      if (roll(2) == 0) {
        call_routine(kMemFree, {rec(r, kBlockData)});
      } else {
        call_routine(kMemFreeHandle, {r});
      }
      live_.erase(r);
    } else if (op < 63) {
      what = "resize";
      const uint32_t r = pick(rng);
      Live& l = live_[r];
      // One roll in six asks for the largest reachable size (0xFFFFFFFF) and changes nothing. The
      // others request 1 to 400 bytes, or up to 1500.
      const uint32_t wanted = roll(6) == 0 ? 0xFFFFFFFFu : 1 + roll(roll(3) == 0 ? 1500 : 400);
      const uint32_t got = call_routine(kMemResizeHandle, {r, wanted, 0});
      if (wanted == 0xFFFFFFFFu) {
        EXPECT_EQ(got, (rec(rec(r, kBlockNext), kBlockData) - rec(r, kBlockData)) & ~mask1);
      } else if (got != 0) {
        EXPECT_EQ(got, wanted);
        // Only the added bytes are written. The old ones must have survived the resize by
        // themselves, and contents_ok checks them. This has to run before l.size is updated, since
        // the old size is where the new bytes start.
        if (wanted > l.size) fill(r, l.id, l.size, wanted);
        l.size = wanted;
      }
    } else if (op < 71) {
      what = "cache";
      const uint32_t r = pick(rng);
      call_routine(kMemCacheRecord, {r, roll(8)});
      live_[r].cached = true;
    } else if (op < 78) {
      what = "reclaim";
      const uint32_t r = pick(rng);
      // A copy, not a reference, because the entry may be erased before its id and size are stored
      // under the new record.
      const Live l = live_[r];
      const uint32_t got = call_routine(kMemReclaimNamed, {text("dir\\b" + std::to_string(l.id))});
      if (l.cached) {
        ASSERT_NE(got, 0u);
        EXPECT_EQ(rec(got, kBlockFlags) & kMemFlagCached, 0u);
        // Reclaiming may hand back a different record, but only for a block without the movable
        // flag. The model entry then changes its key and keeps its id, so the bytes must have come
        // along.
        if (got != r) {
          EXPECT_EQ(rec(r, kBlockFlags) & kMemFlagMovable, 0u);
          live_.erase(r);
        }
        live_[got] = {l.id, l.size, false};
      } else {
        EXPECT_EQ(got, 0u);
      }
    } else if (op < 84) {
      what = "purge";
      call_routine(kMemPurgeOne, {roll(8)});
    } else if (op < 90) {
      what = "compact";
      call_routine(roll(2) == 0 ? kMemCompactUp : kMemCompactDown);
    } else if (op < 95) {
      what = "largest";
      const uint32_t got = call_routine(kMemLargestFree, {0});
      EXPECT_EQ(got, largest_gap());
    } else {
      what = "movable";
      const uint32_t r = pick(rng);
      call_routine(roll(2) == 0 ? kMemSetMovable : kMemClearMovable, {r});
    }
    // The structure is checked first, as contents_ok relies on walking the chain. Stopping at the
    // first bad step lets the message name the operation that caused it.
    ASSERT_TRUE(heap_ok()) << "after step " << step << " (" << what << ")";
    ASSERT_TRUE(contents_ok()) << "after step " << step << " (" << what << ")";
    ASSERT_EQ(fatal_count(), 0u) << "after step " << step << " (" << what << "): " << std::hex << last_fatal();
  }
  // The sequence did reach the paths that move data.
  EXPECT_GT(move_->calls.size(), 10u);
  EXPECT_GT(next_id, 60u);
  // The fixed total is the sum of the spans that are neither cached nor movable.
  uint32_t fixed = 0;
  for (uint32_t r : chain()) {
    if ((rec(r, kBlockFlags) & (kMemFlagCached | kMemFlagMovable)) == 0) fixed += rec(r, kBlockSpan);
  }
  EXPECT_EQ(call_routine(kMemFixedTotal), fixed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, MemRandomTest,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 17u, 4242u, 90210u),
                                            ::testing::Bool(), ::testing::Bool()));

}  // namespace
}  // namespace memtest
