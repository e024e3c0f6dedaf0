// The two pointer picture files: loaded from the front-end folder, their palette and pointer
// images handed on, freed and selected again; a damaged file is one stop naming it.
#include "tests/game/frontend/fe_palette_fixture.h"

using namespace fe_palette_test;

namespace {
// Runs one sequence of checks over a menu row and a race row, then feeds damaged files to the menu
// loader. Each row holds the guest addresses of a load, a free and a select routine, with the slot
// and palette word they work on. The picture files are made in memory and put in the fixture's
// file map, and the checks read guest memory and the recorded paths, images, loads and frees. The
// steps within a row must keep their order, because each starts from the slot the step before it
// left.
class FePalettePointerTest : public FePalettePointerFixture {};

struct SlotRow {
  const char* label;
  uint32_t load, free, select, slot, palette_word;
  const char* path;
  bool remapped;  // the race file goes on the remap list
};
const SlotRow kSlotRows[] = {
    {"menu", kFePointerLoadMenu, kFePointerFreeMenu, kFePointerSelectMenu, kFePointerMenuFile, kFePointerMenuPalette,
     "fe/ptr.fsh", false},
    {"race", kFePointerLoadRace, kFePointerFreeRace, kFePointerSelectRace, kFePointerRaceFile, kFePointerRacePalette,
     "fe/ptrrace.fsh", true},
};
}  // namespace

TEST_F(FePalettePointerTest, LoadHandsThePointerImagesAndPaletteOnThenFreeAndSelect) {
  for (const SlotRow& row : kSlotRows) {
    SCOPED_TRACE(row.label);
    files[row.path] = pointer_file(3);
    // With the count at zero the race file must land in the first entry, and an entry wrongly
    // added for the menu file would show.
    guest_w32(kFeRemapCount, 0);
    call_regs(row.load, 1, 2, 3, 4);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], row.path);
    EXPECT_EQ(load->calls[0].stack[1], 0u) << "flags 0";
    const uint32_t file = guest_r32(row.slot);
    ASSERT_NE(file, 0u);
    EXPECT_EQ(guest_r32(row.palette_word), image_named(file, "!pal") + 16);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], (std::array<uint32_t, 3>{image_named(file, "arr1"), image_named(file, "arr2"),
                                                  image_named(file, "arr3")}));
    EXPECT_EQ(guest_r32(kFeRemapCount), row.remapped ? 1u : 0u);
    if (row.remapped) {
      // A remap entry is four words: the file, its palette, then 0 and 250.
      EXPECT_EQ(guest_r32(kFeRemapEntries), file);
      EXPECT_EQ(guest_r32(kFeRemapEntries + 4), image_named(file, "!pal") + 16);
      EXPECT_EQ(guest_r32(kFeRemapEntries + 8), 0u);
      EXPECT_EQ(guest_r32(kFeRemapEntries + 12), 250u);
    }
    // Selecting looks the images up again; nothing is loaded.
    call_regs(row.select, 1, 2, 3, 4);
    EXPECT_EQ(paths.size(), 1u);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], handed[0]);
    // Loading again frees the file it replaces.
    call_regs(row.load, 1, 2, 3, 4);
    ASSERT_EQ(free_block->calls.size(), 1u);
    EXPECT_EQ(free_block->calls[0].stack[0], file);
    const uint32_t second = guest_r32(row.slot);
    EXPECT_NE(second, file);
    call_regs(row.free, 1, 2, 3, 4);
    ASSERT_EQ(free_block->calls.size(), 2u);
    EXPECT_EQ(free_block->calls[1].stack[0], second);
    EXPECT_EQ(guest_r32(row.slot), 0u);
    call_regs(row.free, 1, 2, 3, 4);
    EXPECT_EQ(free_block->calls.size(), 2u) << "an empty slot frees nothing";
    call_regs(row.select, 1, 2, 3, 4);
    // The three are the first load, the select and the second load, so selecting on an empty slot
    // added none.
    EXPECT_EQ(handed.size(), 3u) << "nothing loaded: the sprite layer keeps its shapes";
    // Both rows share these records; left uncleared, the menu row's path would break the race
    // row's count of one.
    paths.clear();
    handed.clear();
    free_block->calls.clear();
    load->calls.clear();
  }
}

TEST_F(FePalettePointerTest, ADamagedPointerFileIsOneStopNamingIt) {
  std::string bad_count = pointer_file(1);
  bad_count[8] = 100;  // more images than the directory holds
  std::string short_file = pointer_file(1).substr(0, 60);
  const std::string no_magic = "XXXX" + pointer_file(1).substr(4);
  for (const std::string& bytes : {bad_count, short_file, no_magic}) {
    files["fe/ptr.fsh"] = bytes;
    const std::string message = fatal_message_of([&] { call_regs(kFePointerLoadMenu, 0); });
    EXPECT_NE(message.find("fe/ptr.fsh"), std::string::npos) << message;
    EXPECT_EQ(guest_r32(kFePointerMenuFile), 0u) << "the slot is not left naming the bad file";
  }
  // None of the three files got as far as having its images handed on.
  EXPECT_TRUE(handed.empty());
}
