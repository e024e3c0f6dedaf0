// The track art buffer and its resource containers: the file name by art variant, the tree
// relocated in place against a reference walk of the writer's tree, the count and zero-entry
// rules, the accessors, and the refusals of damaged files (offsets outside the file, entries
// past it, a container reached twice, nesting too deep, a top level without its model container).
#include <functional>
#include <map>

#include "tests/game/scene/scene_race_fixture.h"

namespace {

using art_container::container;
using art_container::ItemPtr;
using art_container::leaf;

// Seeded bytes stepping by 3 and wrapping at 256: seed 1 gives 1, 4, 7 and so on.
std::vector<uint8_t> race_art_bytes(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 3 * i);
  return v;
}

// serve makes the file layer's fakes offer the written tree, and read_and_relocate takes it
// through the real steps: allocate the art buffer, read the file, relocate the container at its
// start. The read comes before the relocation because it records the name and length that bound
// the offsets and appear in the refusals. Tests compare the entry words left in the buffer with
// the writer's own tree.
class TrackArtTest : public RaceSceneTest {
 protected:
  // Reads the served file into a fresh art buffer and relocates it; answers the buffer.
  uint32_t read_and_relocate(const art_container::Written& w, uint32_t* result = nullptr) {
    serve(w);
    const uint32_t buffer = alloc_art_buffer();
    call_regs(kTrackReadArtFile, 0, buffer);
    const uint32_t r = call_regs(kTrackRelocateContainer, buffer);
    if (result) *result = r;
    return buffer;
  }
};

TEST_F(TrackArtTest, TheBufferIsANamedBlockOfTheArtSizeFreedOnce) {
  // Taken before the allocation, so that equality at the end shows the heap back where it began,
  // even after freeing twice.
  const race_scene_test::HeapStats before = heap_stats();
  const uint32_t buffer = alloc_art_buffer();
  EXPECT_EQ(guest_r32(kArtContainers), buffer);
  const std::vector<uint32_t> in_use = blocks(0);
  ASSERT_EQ(in_use.size(), 1u);
  EXPECT_EQ(rec(in_use[0], kBlockData), buffer);
  EXPECT_EQ(rec(in_use[0], kBlockSize), kTrackArtBufferBytes);
  EXPECT_EQ(name_of(in_use[0]), "trkart");
  call_routine(kTrackFreeArtBuffer);
  EXPECT_EQ(guest_r32(kArtContainers), 0u);
  call_routine(kTrackFreeArtBuffer);  // nothing left to free
  EXPECT_EQ(heap_stats(), before);
  EXPECT_TRUE(heap_ok());
}

TEST_F(TrackArtTest, TheFileNameFollowsTheArtVariant) {
  struct Row {
    uint32_t variant, mirrored, rally, track;
    const char* name;
  };
  // In these rows variants 0 and 2 give the A file whatever the other words hold. Variant 1 gives
  // M when mirrored; otherwise it gives V from the p10 folder, except for a rally on track 4,
  // which gives R. Track 3 keeps V even in a rally.
  const Row rows[] = {
      {0, 0, 0, 0, "gamedata/p11/A_road7.art"}, {2, 1, 1, 3, "gamedata/p11/A_road7.art"},
      {1, 1, 0, 0, "gamedata/p11/M_road7.art"}, {1, 1, 1, 3, "gamedata/p11/M_road7.art"},
      {1, 0, 0, 5, "gamedata/p10/V_road7.art"}, {1, 0, 1, 3, "gamedata/p10/V_road7.art"},
      {1, 0, 1, 4, "gamedata/p11/R_road7.art"},
  };
  art_file = race_art_bytes(40, 1);
  const uint32_t buffer = alloc_art_buffer();
  for (const Row& r : rows) {
    guest_w32(kRaceTrackWord, r.variant);
    guest_w32(kMirroredTrack, r.mirrored);
    guest_w32(kRaceRallyFlag, r.rally);
    guest_w32(kRaceTrack, r.track);
    // The same buffer is read into again for each row, so the list is emptied to leave just this
    // row's open.
    opened.clear();
    call_regs(kTrackReadArtFile, 0, buffer);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], r.name) << "variant " << r.variant << " mirrored " << r.mirrored << " rally " << r.rally;
    EXPECT_EQ(track_art_file().name, std::string(r.name));
  }
  // The whole file read into the buffer, with the handle the open gave, and closed.
  EXPECT_EQ(read_->calls.back().stack[2], kTrackArtBufferBytes);
  EXPECT_EQ(close_->calls.back().stack[0], race_scene_test::kArtHandle);
  EXPECT_EQ(std::memcmp(guest_ptr(buffer), art_file.data(), art_file.size()), 0);
  EXPECT_EQ(track_art_file().bytes, 40u);
}

// An art file is shorter than the buffer the read asks to fill: the file layer answers such a
// read with 0 bytes, and the file's bounds are the size its open reports.
TEST_F(TrackArtTest, AFileShorterThanTheBufferIsBoundedByItsSize) {
  const ItemPtr root = container({leaf(race_art_bytes(12, 1)), container({leaf(race_art_bytes(8, 2))}),
                                  leaf(race_art_bytes(4, 3)), container({nullptr})});
  const art_container::Written w = art_container::write(root);
  uint32_t result = 0;
  const uint32_t buffer = read_and_relocate(w, &result);
  ASSERT_FALSE(read_->calls.empty());
  EXPECT_GT(read_->calls.back().stack[2], w.bytes.size()) << "the read asks for more than the file holds";
  EXPECT_EQ(open_->calls.back().stack[3] != 0, true) << "the open is asked for the size";
  EXPECT_EQ(track_art_file().bytes, w.bytes.size());
  // The answer is the address of the first entry, past the tag and the count word.
  EXPECT_EQ(result, buffer + 8);
  std::map<uint32_t, uint32_t> words;
  art_container::expected_entry_words(w, root, buffer, words);
  for (const auto& [at, word] : words) EXPECT_EQ(guest_r32(at), word) << "entry word at file offset " << at - buffer;
  call_routine(kTrackFreeArtBuffer);
  EXPECT_TRUE(heap_ok());
}

TEST_F(TrackArtTest, ATooLongFileNameIsRefusedBeforeTheOpen) {
  // 120 characters exceed the limit of 103 before the folder and the extension are added.
  std::string long_name(120, 'x');
  guest_string_write(kTrackName, long_name.c_str());
  const uint32_t buffer = alloc_art_buffer();
  const std::string msg = fatal_message_of([&] { call_regs(kTrackReadArtFile, 0, buffer); });
  EXPECT_NE(msg.find("longer than 103"), std::string::npos) << msg;
  EXPECT_TRUE(open_->calls.empty());
}

TEST_F(TrackArtTest, ATreeIsRelocatedAsTheReferenceWalkSays) {
  const ItemPtr a = leaf(race_art_bytes(13, 1)), b = leaf(race_art_bytes(8, 2)), c = leaf(race_art_bytes(20, 3));
  // Zero entries at the start, between and at the end check both halves of the rule: 0 before the
  // first real entry, the previous result afterwards.
  const ItemPtr inner = container({nullptr, b, nullptr, c, nullptr});
  const ItemPtr empty = container({leaf(race_art_bytes(4, 4))});  // count 0: its entry stays an offset
  empty->count = 0;
  const ItemPtr wrapped = container({leaf(race_art_bytes(4, 9)), leaf(race_art_bytes(4, 10))});
  // A count of -1 means no entries at all, so the two offsets in this container must stay as the
  // file had them.
  wrapped->count = 0xFFFFFFFFu;
  const ItemPtr models = container({container({a, b}), nullptr});
  // The leaves a and c are each entered at the top and again deeper down. That is fine for a leaf,
  // which has nothing inside to relocate twice.
  const ItemPtr root = container({a, inner, empty, models, wrapped, nullptr, c});
  const art_container::Written w = art_container::write(root);
  std::vector<uint8_t> before = w.bytes;
  uint32_t result = 0;
  const uint32_t buffer = read_and_relocate(w, &result);
  EXPECT_EQ(result, buffer + 8);
  std::map<uint32_t, uint32_t> words;
  art_container::expected_entry_words(w, root, buffer, words);
  for (const auto& [at, word] : words) EXPECT_EQ(guest_r32(at), word) << "entry word at file offset " << at - buffer;
  // Every other byte is as the file had it.
  for (uint32_t i = 0; i < before.size(); ++i) {
    // Rounds the byte's offset down to its word, so all four bytes of a relocated entry are left
    // out of the comparison.
    if (words.count(buffer + (i & ~3u))) continue;
    ASSERT_EQ(guest_r8(buffer + i), before[i]) << "byte " << i;
  }
  EXPECT_TRUE(heap_ok());
}

TEST_F(TrackArtTest, CountsAndZeroEntriesFollowTheRules) {
  struct Row {
    const char* what;
    std::vector<int> entries;  // -1 = zero word, k = leaf k
    uint32_t count;
    std::vector<int> expect;   // -1 = 0, -2 = untouched, k = leaf k
  };
  // The stored count is one less than the number of entries, except that 0 relocates nothing. In
  // the fourth row leaf 0, zero, leaf 1, zero becomes leaf 0, leaf 0, leaf 1, leaf 1.
  const Row rows[] = {
      {"count 0 touches nothing", {0, 1}, 0, {-2, -2}},
      {"count -1 touches nothing", {0, 1}, 0xFFFFFFFFu, {-2, -2}},
      {"count N relocates N + 1 entries", {0, 1, 2}, 2, {0, 1, 2}},
      {"a zero entry takes the previous result", {0, -1, 1, -1}, 3, {0, 0, 1, 1}},
      {"a zero entry before any other is 0", {-1, -1, 2}, 2, {-1, -1, 2}},
  };
  for (const Row& r : rows) {
    // Each row starts from a freshly set up fixture and is torn down at its end, so the buffer of
    // one row cannot affect the next.
    SetUp();
    std::vector<ItemPtr> leaves = {leaf(race_art_bytes(8, 1)), leaf(race_art_bytes(8, 2)), leaf(race_art_bytes(8, 3))};
    std::vector<ItemPtr> entries;
    for (int e : r.entries) entries.push_back(e < 0 ? nullptr : leaves[static_cast<size_t>(e)]);
    entries.push_back(leaves[0]);  // a word past the counted entries, never touched
    const ItemPtr root = container(entries);
    root->count = r.count;
    const art_container::Written w = art_container::write(root);
    uint32_t result = 0;
    const uint32_t buffer = read_and_relocate(w, &result);
    EXPECT_EQ(result, buffer + 8) << r.what;
    for (size_t i = 0; i < r.expect.size(); ++i) {
      uint32_t file_word = 0;
      std::memcpy(&file_word, &w.bytes[8 + 4 * i], 4);
      // An untouched entry still holds the offset written in the file, a leading zero stays 0, and
      // a relocated one is the buffer address plus the leaf's file offset.
      const uint32_t want = r.expect[i] == -2   ? file_word
                            : r.expect[i] == -1 ? 0
                                                : buffer + w.offset.at(leaves[static_cast<size_t>(r.expect[i])].get());
      EXPECT_EQ(guest_r32(buffer + 8 + 4 * static_cast<uint32_t>(i)), want) << r.what << ", entry " << i;
    }
    uint32_t past = 0;
    // The extra word holds a valid offset, so a walk that went one entry too far would relocate it
    // without any refusal, and this comparison is what notices.
    std::memcpy(&past, &w.bytes[8 + 4 * r.entries.size()], 4);
    EXPECT_EQ(guest_r32(buffer + 8 + 4 * static_cast<uint32_t>(r.entries.size())), past) << r.what;
    TearDown();
  }
}

TEST_F(TrackArtTest, ALeafIsReturnedUnchanged) {
  const uint32_t buffer = alloc_art_buffer();
  // None of these first words is accepted as a container's tag, so the address comes back as it
  // went in. The 5 behind it would be the count of a container and must not be acted on.
  for (uint32_t word : {0u, 0x77777776u, 0x12345678u}) {
    guest_w32(buffer + 64, word);
    guest_w32(buffer + 68, 5);
    EXPECT_EQ(call_regs(kTrackRelocateContainer, buffer + 64), buffer + 64);
    EXPECT_EQ(guest_r32(buffer + 68), 5u);
  }
}

TEST_F(TrackArtTest, TheAccessorsReadRelocatedContainers) {
  const ItemPtr x = leaf(race_art_bytes(8, 1)), y = leaf(race_art_bytes(8, 2));
  const ItemPtr set = container({x, y, nullptr});
  const art_container::Written w = art_container::write(container({set, x, y, container({nullptr})}));
  const uint32_t buffer = read_and_relocate(w);
  // The accessor finds its container through the slot table, so the relocated buffer is stored
  // there as slot 2, with 8 bytes being two words.
  guest_w32(kArtContainers + 8, buffer);  // slot 2
  cpu.edx = 0;
  const uint32_t s = call_regs(kTrackContainerEntry, 2, 0);
  // An entry that is a container answers with its first entry, 8 bytes past its start; a leaf
  // answers with its own address.
  EXPECT_EQ(s, buffer + w.offset.at(set.get()) + 8);
  // edx comes back as the index plus 2, the entry's word position counted from the tag.
  EXPECT_EQ(cpu.edx, 2u);
  EXPECT_EQ(call_regs(kTrackContainerEntry, 2, 2), buffer + w.offset.at(y.get()));
  EXPECT_EQ(cpu.edx, 4u);
  // The stored count is 2 for three entries, so the last valid index equals the count.
  EXPECT_EQ(call_regs(kTrackSetCount, s), 2u);
  EXPECT_EQ(call_regs(kTrackSetFile, s, 1), buffer + w.offset.at(y.get()));
  // The third entry was zero in the file and took the result before it, so it gives y again.
  EXPECT_EQ(call_regs(kTrackSetFile, s, 2), buffer + w.offset.at(y.get()));
}

// Damaged files: each ends in one stop naming the file and the damage, and nothing outside the
// file is read as an item.
TEST_F(TrackArtTest, DamagedContainersAreRefusedNamingTheFile) {
  struct Row {
    const char* what;
    // A function and not a finished tree, so each row's file is built inside the loop, after the
    // fixture is set up anew.
    std::function<art_container::Written()> make;
    const char* message;
  };
  const Row rows[] = {
      {"an entry past the end",
       [] {
         ItemPtr root = container({leaf(race_art_bytes(8, 1)), nullptr});
         root->raw = {std::nullopt, 0x1000};
         return art_container::write(root);
       },
       "entry 1 of the container at offset 0 points outside the file"},
      {"an entry at the very end",
       [] {
         ItemPtr root = container({leaf(race_art_bytes(8, 1)), nullptr});
         art_container::Written w = art_container::write(root);
         uint32_t size = static_cast<uint32_t>(w.bytes.size());
         // The offset equals the file's size, the first value outside. Offset 8 is the first
         // entry's word.
         std::memcpy(&w.bytes[8], &size, 4);
         return w;
       },
       "points outside the file"},
      {"more entries than the file holds",
       [] {
         ItemPtr root = container({leaf(race_art_bytes(8, 1))});
         // A count of 50 stands for 51 entries, the number the message gives.
         root->count = 50;
         return art_container::write(root);
       },
       "has 51 entries, more than the file holds"},
      {"a container cut short",
       [] {
         art_container::Written w = art_container::write(container({nullptr, leaf(race_art_bytes(8, 1))}));
         // The leaf's last word becomes a tag whose count lies past the file.
         const uint32_t tag = art_container::kTag;
         std::memcpy(&w.bytes[w.bytes.size() - 4], &tag, 4);
         // Entry 1, at offset 12, is pointed at the file's last word. The tag is read there, but
         // its count would begin exactly at the end.
         uint32_t off = static_cast<uint32_t>(w.bytes.size() - 4);
         std::memcpy(&w.bytes[12], &off, 4);
         return w;
       },
       "is cut short"},
      {"a container that is its own ancestor",
       [] {
         ItemPtr inner = container({leaf(race_art_bytes(8, 1)), nullptr});
         ItemPtr root = container({inner, nullptr});
         art_container::Written w = art_container::write(root);
         // The inner container's second entry points back at the top (a negative offset).
         const uint32_t back = 0u - w.offset.at(inner.get());
         std::memcpy(&w.bytes[w.offset.at(inner.get()) + 12], &back, 4);
         return w;
       },
       "the container at offset 0 is reached a second time"},
      {"a container reached twice",
       [] {
         // Unlike a leaf, a container may not be shared: after the first visit its entries are
         // addresses, and a second would take them for offsets and add the base again.
         ItemPtr shared = container({leaf(race_art_bytes(8, 1)), nullptr});
         return art_container::write(container({shared, shared}));
       },
       "is reached a second time"},
      {"nesting too deep",
       [] {
         ItemPtr item = leaf(race_art_bytes(4, 1));
         // Forty nested containers are well past the limit of 32.
         for (int i = 0; i < 40; ++i) item = container({item, nullptr});
         return art_container::write(item);
       },
       "nest deeper than 32"},
  };
  for (const Row& r : rows) {
    SetUp();
    const art_container::Written w = r.make();
    const std::string msg = fatal_message_of([&] { read_and_relocate(w); });
    EXPECT_NE(msg.find("gamedata/p11/A_road7.art"), std::string::npos) << r.what << ": " << msg;
    EXPECT_NE(msg.find(r.message), std::string::npos) << r.what << ": " << msg;
    TearDown();
  }
}

TEST_F(TrackArtTest, OffsetsAreBoundedByTheBytesReadNotTheBuffer) {
  // The entry points inside the buffer but past what the file gave: stale bytes are not items.
  ItemPtr root = container({leaf(race_art_bytes(8, 1)), nullptr});
  // Lies inside the large art buffer but beyond this short file, so a bound taken from the buffer
  // would let it through.
  root->raw = {std::nullopt, 0x400};
  const art_container::Written w = art_container::write(root);
  const std::string msg = fatal_message_of([&] { read_and_relocate(w); });
  EXPECT_NE(msg.find("points outside the file"), std::string::npos) << msg;
}

TEST_F(TrackArtTest, ARelocationOutsideAnArtFileIsBoundedByItsBlock) {
  // No art file is read here, so the bound and the name in the refusal come from the heap block
  // itself: 64 bytes, called "loose".
  const uint32_t block = call_routine(kMemAlloc, {text("loose"), 64, 0});
  guest_w32(block, art_container::kTag);
  guest_w32(block + 4, 0);
  // Offset 64 is the first byte behind the 64-byte block, so the refusal is tested exactly at its
  // edge.
  guest_w32(block + 8, 64);  // the block's end
  guest_w32(block + 4, 1);
  guest_w32(block + 12, 0);
  const std::string msg = fatal_message_of([&] { call_regs(kTrackRelocateContainer, block); });
  EXPECT_NE(msg.find("loose"), std::string::npos) << msg;
  EXPECT_NE(msg.find("points outside the file"), std::string::npos) << msg;
}

}  // namespace
