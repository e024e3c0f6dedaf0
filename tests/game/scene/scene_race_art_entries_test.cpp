// The art buffer's other container entries: the mode words reset, a buffer attached to an art
// slot (slot arguments outside the slots store nowhere), and container files loaded without the
// fatal error into a new block or a given buffer, relocated in place against a reference walk of
// the writer's tree.
#include <map>

#include "tests/game/scene/scene_race_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/file_load_contracts.h"

namespace {

using art_container::container;
using art_container::ItemPtr;
using art_container::leaf;

// A byte pattern that depends on the seed and wraps at 256: seed 1 gives 1, 6, 11 and so on.
std::vector<uint8_t> art_entries_bytes(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 5 * i);
  return v;
}

// A tree with nested containers, zero entries and leaves, with one leaf of `pad` bytes.
struct ArtEntriesTree {
  // Kept beside the written bytes because the reference walk needs both: the items for the shape
  // of the tree, and the written form for where each one landed.
  ItemPtr root;
  art_container::Written w;
};
// Zero entries stand first, in the middle and last, and the leaves a and b are reached from
// several containers, which is allowed for leaves. pad sets the size of b and so the length of the
// file.
ArtEntriesTree art_entries_tree(uint32_t pad) {
  const ItemPtr a = leaf(art_entries_bytes(12, 1)), b = leaf(art_entries_bytes(pad, 2));
  const ItemPtr inner = container({nullptr, a, nullptr, b});
  ArtEntriesTree t;
  t.root = container({a, inner, nullptr, container({b, a}), nullptr});
  t.w = art_container::write(t.root);
  return t;
}

// Two fakes stand in for the file layer: one answers with a block of its own, the other fills a
// buffer the caller gives. Both serve file_ under file_name_ and report a missing file for other
// names. A test sets up the file, calls a loader, checks which fake was asked, and compares the
// relocated entries with the reference walk through expect_relocated.
class ArtEntriesTest : public RaceSceneTest {
 protected:
  void SetUp() override {
    RaceSceneTest::SetUp();
    // The bytes are written afresh at each load, so a second load into the same block starts from
    // file offsets again and not from entries relocated by the first.
    try_load_ = &contract_fake(kFileTryLoadContract, [this](GuestCpuState& c) {
      char name[200] = {};
      // One byte less than the array is read, which leaves the final zero in place.
      guest_read(arg<0>(c), name, sizeof name - 1);
      c.eax = 0;
      if (file_block_ != 0 && file_name_ == name) {
        guest_write(file_block_, file_.data(), static_cast<uint32_t>(file_.size()));
        c.eax = file_block_;
      }
    });
    // Records two stack words per call, the ones the tests read back as stack[0] and stack[1].
    try_load_->stack_words = 2;
    try_into_ = &contract_fake(kFileTryLoadIntoContract, [this](GuestCpuState& c) {
      char name[200] = {};
      guest_read(arg<0>(c), name, sizeof name - 1);
      // Needs just a name and some bytes, not file_block_, so a test can serve a file to a given
      // buffer without allocating a block for it.
      const bool read = file_name_ == name && !file_.empty();
      if (read) guest_write(arg<1>(c), file_.data(), static_cast<uint32_t>(file_.size()));
      file_try_load_into_answer(c, read);
    });
    try_into_->stack_words = 2;
  }

  // The file the loaders serve: a new block named after it, as the file layer makes one.
  void serve_file(const std::string& name, const art_container::Written& w) {
    file_name_ = name;
    file_ = w.bytes;
    // The block has exactly the file's size and carries its name; the refusal of a damaged file is
    // expected to give that name.
    file_block_ = call_routine(kMemAlloc, {text(name), static_cast<uint32_t>(w.bytes.size()), 0});
  }

  static void expect_relocated(const ArtEntriesTree& t, uint32_t base, const char* what) {
    std::map<uint32_t, uint32_t> words;
    // Collects the expected word for each entry address. An empty map would let the loop below
    // pass without checking anything, so it is refused first.
    art_container::expected_entry_words(t.w, t.root, base, words);
    ASSERT_FALSE(words.empty()) << what;
    for (const auto& [at, word] : words) EXPECT_EQ(guest_r32(at), word) << what << ", entry word at " << at - base;
  }

  std::string file_name_;
  std::vector<uint8_t> file_;
  // 0 means that no block was prepared, and the try-load fake then answers as for a missing file.
  uint32_t file_block_ = 0;
  FakeRoutine* try_load_ = nullptr;
  FakeRoutine* try_into_ = nullptr;
};

TEST_F(ArtEntriesTest, TheModeWordsAreReset) {
  // Both words start away from their reset values, 1 and 0, so a reset that skipped one would
  // show.
  guest_w32(kArtModeWordA, 0x55);
  guest_w32(kArtModeWordB, 0x66);
  cpu.eax = 0x1234;
  cpu.edx = 0x5678;
  call_routine(kTrackArtModesReset);
  EXPECT_EQ(guest_r32(kArtModeWordA), 1u);
  EXPECT_EQ(guest_r32(kArtModeWordB), 0u);
  EXPECT_EQ(cpu.eax, 0x1234u);
  EXPECT_EQ(cpu.edx, 0x5678u);
}

TEST_F(ArtEntriesTest, ABufferIsAttachedToTheSlotBeforeItsArgument) {
  struct Row {
    uint32_t slot_argument;
    int stored_slot;  // kNone: none
  };
  // Must lie outside the loop's range of slots, which starts at -1 for the word in front of the
  // first slot; with -1 as the marker, a refused argument would be expected to overwrite that
  // word.
  constexpr int kNone = -100;
  // The argument counts from 1, so 8 is the last slot, and 0 and 9 are the nearest refusals.
  // 0x40000001 times 4 wraps to 4 in 32 bits, which would hit slot 0 if the argument were not
  // checked before it is scaled.
  const Row rows[] = {{1, 0}, {2, 1}, {5, 4}, {8, 7}, {0, kNone}, {9, kNone}, {0xFFFFFFFFu, kNone}, {0x40000001u, kNone}};
  for (const Row& r : rows) {
    // The slots and the words on either side of them.
    for (uint32_t k = 0; k < kArtSlotCount + 2; ++k) guest_w32(kArtContainers - 4 + 4 * k, 0xA0 + k);
    guest_w32(kArtAttachedFlag, 0);
    guest_w32(kViewArtAttachWord, 0x77);
    const uint32_t buffer = 0x2345670 + r.slot_argument;
    EXPECT_EQ(call_regs(kTrackArtAttachSlot, buffer, r.slot_argument), 0u) << r.slot_argument;
    // The attached buffer, the slot argument and the flag are stored for refused arguments too; it
    // is the slot table alone that stays untouched.
    EXPECT_EQ(guest_r32(kArtAttachedBuffer), buffer);
    EXPECT_EQ(guest_r32(kArtAttachedSlot), r.slot_argument);
    EXPECT_EQ(guest_r32(kArtAttachedFlag), 1u);
    EXPECT_EQ(guest_r32(kViewArtAttachWord), 0u);
    for (uint32_t k = 0; k < kArtSlotCount + 2; ++k) {
      // Word 0 lies in front of the first slot and the last word behind the final one, so a store
      // one place off at either end is seen.
      const int slot = static_cast<int>(k) - 1;
      const uint32_t want = slot == r.stored_slot ? buffer : 0xA0 + k;
      EXPECT_EQ(guest_r32(kArtContainers - 4 + 4 * k), want) << "argument " << r.slot_argument << ", word " << k;
    }
  }
}

TEST_F(ArtEntriesTest, AContainerFileIsLoadedIntoANewBlockAndRelocated) {
  const ArtEntriesTree t = art_entries_tree(40);
  serve_file("extra.wwf", t.w);
  const uint32_t name = text("extra.wwf");
  struct Row {
    uint32_t routine, buffer;
  };
  // The first routine takes no buffer, so the 0x99 in edx must be ignored and kept. For the
  // second, a buffer of 0 means that a new block is wanted.
  for (const Row& r : {Row{kTrackLoadContainerFile, 0x99}, Row{kTrackLoadContainerFileInto, 0}}) {
    try_load_->calls.clear();
    const uint32_t got = call_regs(r.routine, name, r.buffer, 0xB0B0, 0xC0C0);
    EXPECT_EQ(got, file_block_);
    ASSERT_EQ(try_load_->calls.size(), 1u);
    EXPECT_EQ(try_load_->calls[0].stack[0], name);
    EXPECT_EQ(try_load_->calls[0].stack[1], 0u);  // no memory flags
    EXPECT_TRUE(try_into_->calls.empty());
    expect_relocated(t, file_block_, "new block");
    EXPECT_EQ(cpu.ebx, 0xB0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0u);
    EXPECT_EQ(cpu.edx, r.buffer);
  }
  EXPECT_TRUE(heap_ok());
}

TEST_F(ArtEntriesTest, AContainerFileIsLoadedIntoAGivenBuffer) {
  const ArtEntriesTree t = art_entries_tree(64);
  serve_file("into.wwf", t.w);
  // Larger than the file, so the bytes behind the tree belong to the block but not to the
  // container.
  const uint32_t buffer = call_routine(kMemAlloc, {text("spare"), 4096, 0});
  const uint32_t name = text("into.wwf");
  EXPECT_EQ(call_regs(kTrackLoadContainerFileInto, name, buffer), buffer);
  ASSERT_EQ(try_into_->calls.size(), 1u);
  EXPECT_EQ(try_into_->calls[0].stack[0], name);
  EXPECT_EQ(try_into_->calls[0].stack[1], buffer);
  // A given buffer must not cause a second, unused block to be loaded.
  EXPECT_TRUE(try_load_->calls.empty());
  expect_relocated(t, buffer, "given buffer");
}

TEST_F(ArtEntriesTest, AMissingFileAnswersZeroWithoutAStop) {
  const uint32_t name = text("gamedata/none.wwf");
  const uint32_t buffer = call_routine(kMemAlloc, {text("spare"), 256, 0});
  // The buffer already looks like a container with two entries, offsets 16 and 20. Relocating it
  // after the failed load would turn 16 into buffer + 16, which the last checks would catch.
  guest_w32(buffer, kContainerTag);
  guest_w32(buffer + 4, 1);
  guest_w32(buffer + 8, 16);
  guest_w32(buffer + 12, 20);
  struct Row {
    uint32_t routine, buffer;
  };
  for (const Row& r : {Row{kTrackLoadContainerFile, 0}, Row{kTrackLoadContainerFileInto, 0}, Row{kTrackLoadContainerFileInto, buffer}}) {
    EXPECT_EQ(call_regs(r.routine, name, r.buffer), 0u);
  }
  // Nothing was relocated in the untouched buffer.
  EXPECT_EQ(guest_r32(buffer + 8), 16u);
  EXPECT_EQ(guest_r32(buffer + 12), 20u);
}

// A file loaded into the art buffer after a shorter art file was read there is bounded by the
// buffer, not by the earlier file's length.
TEST_F(ArtEntriesTest, AFileLoadedIntoTheArtBufferIsNotBoundedByAnEarlierArtFile) {
  art_file = art_entries_bytes(24, 9);
  const uint32_t art = alloc_art_buffer();
  call_regs(kTrackReadArtFile, 0, art);
  // The earlier art file leaves a bound of 24 bytes behind, while the new tree has a leaf of 300;
  // with the old bound its entries would be refused.
  ASSERT_EQ(track_art_file().bytes, 24u);
  const ArtEntriesTree t = art_entries_tree(300);
  file_name_ = "gamedata/big.wwf";
  // Set directly and not through serve_file, since this load goes into the art buffer and needs no
  // block of its own.
  file_ = t.w.bytes;
  EXPECT_EQ(call_regs(kTrackLoadContainerFileInto, text("gamedata/big.wwf"), art), art);
  expect_relocated(t, art, "art buffer");
}

TEST_F(ArtEntriesTest, ADamagedFileIsRefusedNamingIt) {
  ItemPtr root = container({leaf(art_entries_bytes(8, 1)), nullptr});
  // Entry 0 keeps its proper offset and entry 1 is replaced by 0x4000, far past the end of this
  // small file.
  root->raw = {std::nullopt, 0x4000};
  const art_container::Written w = art_container::write(root);
  serve_file("bad.wwf", w);
  const std::string msg = fatal_message_of([&] { call_regs(kTrackLoadContainerFile, text("bad.wwf")); });
  EXPECT_NE(msg.find("bad.wwf"), std::string::npos) << msg;
  EXPECT_NE(msg.find("points outside the file"), std::string::npos) << msg;
}

}  // namespace
