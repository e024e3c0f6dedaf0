// Track art loading: texture and object tables filled from shapes found by name in either case,
// numbered variants, the alternative textures of the track's art variant, transparency marks,
// palettes in 6-bit colours and the palette lists, and the refusals.
#include <algorithm>
#include <map>

#include "tests/game/scene/scene_track_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/contracts/fe_palette_contracts.h"

namespace {

constexpr uint32_t kShapes = 0x06800000;  // where the test lays its shapes
constexpr uint32_t kSets = 0x06700000;    // art sets: count at -4, files from +0
constexpr uint32_t kContainer = 0x06710000;
constexpr uint32_t kExit = 0x49B39F;

struct TestShape {
  std::string name;
  uint32_t address;
};

class SceneArtTest : public SceneTrackTest {
 protected:
  void SetUp() override {
    SceneTrackTest::SetUp();
    // The comparison distinguishes upper and lower case, so finding a name in the other case has
    // to come from the routines under test.
    listed_fake(kShapeFindOrNull, [this](GuestCpuState& c) { c.eax = lookup(arg<0>(c), arg<1>(c)); });
    // Differs from the lookup above in that a missing shape stops the run, so a caller that may
    // meet an absent name has to use the other routine.
    listed_fake(kShapeFind, [this](GuestCpuState& c) {
      c.eax = lookup(arg<0>(c), arg<1>(c));
      if (c.eax == 0) throw FatalStop{"shape missing"};
    });
    listed_fake(kShapeCount, [this](GuestCpuState& c) { c.eax = static_cast<uint32_t>(archives[arg<0>(c)].size()); });
    listed_fake(kShapeGet, [this](GuestCpuState& c) {
      auto& a = archives[arg<0>(c)];
      c.eax = arg<1>(c) < a.size() ? a[arg<1>(c)].address : 0;
      c.ecx = static_cast<uint32_t>(a.size());  // the count, as shape_get answers it
    });
    listed_fake(kShapeGetName, [this](GuestCpuState& c) {
      auto& a = archives[arg<0>(c)];
      uint32_t word = 0;
      // Packs the four name characters into one word, first character lowest. The names given to
      // add_shape must therefore be at least four characters long.
      if (arg<1>(c) < a.size()) std::memcpy(&word, a[arg<1>(c)].name.data(), 4);
      guest_w32(arg<2>(c), word);
      c.eax = word;
    });
    fake_routine(kTrackContainerPrepare);
    fake_routine(kTrackContainerEntry).body = [](GuestCpuState& c) { c.eax = guest_r32(kContainer + 8 + 4 * c.edx); };
    // A set's address points just past its count, so the count is read at -4 and file i at 4 * i.
    // set_files lays out the sets to fit.
    fake_routine(kTrackSetCount).body = [](GuestCpuState& c) { c.eax = guest_r32(c.eax - 4); };
    fake_routine(kTrackSetFile).body = [](GuestCpuState& c) { c.eax = guest_r32(c.eax + 4 * c.edx); };
    filter = &contract_fake(kFeColourFilterApplyContract);
    palette_list = &contract_fake(kFePaletteListAddContract, fe_palette_list_add_answer);
    remap_list = &contract_fake(kFeRemapListAddContract, fe_remap_list_add_answer);
    exit_routine = &contract_fake(kRtExitContract);
    guest_w32(kFlowExitRoutineWord, kExit);
    guest_w32(kArtContainers, kContainer);
    guest_w32(kArtContainerSlot, 0);
    guest_w32(kContainer + 4, 4);
    // The formats give names of four characters: group 2 with letter C becomes "02C0", alternative
    // 1 becomes "X1_0", and object 5 becomes "O005". The last 0 of a texture name is the variant
    // digit.
    const std::pair<uint32_t, const char*> texts[] = {
        {kArtPaletteName, "!pal"},   {kArtFallbackPictureName, "PICT"}, {kArtTextureNameFormat, "%02d%c0"},
        {kArtAlternativeNameFormat, "X%d_0"}, {kArtFileTextureNameFormat, "T%c_0"}, {kArtObjectNameFormat, "O%03d"},
        {kArtObjectShapeName, "OBJ1"}};
    for (const auto& [at, text] : texts) guest_string_write(at, text);
    guest_string_write(kTrackName, "road7");
    guest_w32(kTsHeader, 0x06F00000);  // the open track's header: art variant at +40
  }
  // The name is read as exactly four bytes. An address with no shapes added gets an empty list
  // from the map, so it answers 0 like an archive without the name.
  uint32_t lookup(uint32_t archive, uint32_t name) {
    const std::string n(reinterpret_cast<const char*>(guest_ptr(name)), 4);
    for (const TestShape& s : archives[archive])
      if (s.name == n) return s.address;
    return 0;
  }
  // A shape of w x h pixels of `fill`, optionally a palette ('$', 768 colour bytes).
  uint32_t add_shape(uint32_t archive, const std::string& name, uint8_t fill = 1, bool palette = false) {
    const uint32_t a = next_shape;
    // Shapes are spaced 1024 bytes apart, enough for the largest one, a palette of 16 header bytes
    // and 768 colours.
    next_shape += 1024;
    guest_w8(a, palette ? '$' : 0x10);
    guest_w16(a + 4, 4);
    guest_w16(a + 6, 3);
    for (uint32_t i = 0; i < (palette ? 768u : 12u); ++i) guest_w8(a + 16 + i, palette ? static_cast<uint8_t>(i) : fill);
    archives[archive].push_back({name, a});
    return a;
  }
  void set_files(uint32_t j, const std::vector<uint32_t>& list) {
    const uint32_t set = kSets + 0x1000 * j + 4;
    guest_w32(set - 4, static_cast<uint32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) guest_w32(set + 4 * static_cast<uint32_t>(i), list[i]);
    guest_w32(kContainer + 8 + 4 * j, set);
  }
  // A table entry is 32 bytes, eight variants of four bytes. Entries run in threes, one for each
  // letter A to C, so group 2 letter C is entry 2 * 3 + 2 = 8.
  uint32_t texture(uint32_t entry, uint32_t variant) const { return guest_r32(kTrackTextures + 32 * entry + 4 * variant); }
  // The loader looks for the extra palette in the set itself, so tests add that palette under the
  // set's address and not under a file in it.
  uint32_t set2() const { return kSets + 0x2000 + 4; }

  std::map<uint32_t, std::vector<TestShape>> archives;
  uint32_t next_shape = kShapes;
  FakeRoutine *filter = nullptr, *palette_list = nullptr, *remap_list = nullptr, *exit_routine = nullptr;
};

constexpr uint32_t kFileA = 0x06600000, kFileB = 0x06610000, kExtra = 0x06620000;

}  // namespace

TEST_F(SceneArtTest, OneTextureFileFillsEveryGroupWithItsVariants) {
  guest_w16(0x06F00000 + kThArtVariant, 4);
  const uint32_t pal = add_shape(kFileA, "!PAL", 0, true);
  // Group 0 letter A: variants 0..2 only; group 2 letter C in lower case, variant 0 missing.
  const uint32_t g0a0 = add_shape(kFileA, "00A0"), g0a1 = add_shape(kFileA, "00A1"), g0a2 = add_shape(kFileA, "00A2", 255);
  const uint32_t g2c1 = add_shape(kFileA, "02c1");
  const uint32_t g2c3 = add_shape(kFileA, "02c3");
  // Alternatives for the variant's group (1): index 1 exists with two variants.
  add_shape(kFileA, "01B0");
  const uint32_t x10 = add_shape(kFileA, "X1_0"), x11 = add_shape(kFileA, "X1_1");
  const uint32_t marked_not = add_shape(kFileA, "!bad", 255);
  set_files(0, {kFileA});
  set_files(1, {});
  set_files(2, {kExtra});
  add_shape(set2(), "!pal", 0, true);
  // Guard words on both sides of the table. It has 48 groups of three letters, so entry 144 is the
  // first one past its end.
  guest_w32(kTrackTextures - 4, 0x77777777);
  guest_w32(kTrackTextures + 32 * 144, 0x77777777);
  call_routine(kTrackLoadArt);
  // A missing variant takes the last one found before it: 3 to 7 repeat variant 2. In the next
  // check variant 0 stays 0, having nothing before it, and variant 2 repeats variant 1.
  EXPECT_EQ((std::vector<uint32_t>{texture(0, 0), texture(0, 1), texture(0, 2), texture(0, 3), texture(0, 7)}),
            (std::vector<uint32_t>{g0a0, g0a1, g0a2, g0a2, g0a2}));
  EXPECT_EQ((std::vector<uint32_t>{texture(8, 0), texture(8, 1), texture(8, 2), texture(8, 3), texture(8, 4)}),
            (std::vector<uint32_t>{0, g2c1, g2c1, g2c3, g2c3}));
  EXPECT_EQ(texture(4, 0), x10);  // group 1 letter B replaced by the alternative
  EXPECT_EQ(texture(4, 1), x11);
  EXPECT_EQ(texture(4, 7), x11);
  EXPECT_EQ(texture(3, 0), 0u);
  EXPECT_EQ(guest_r32(kTrackTextures - 4), 0x77777777u);
  EXPECT_EQ(guest_r32(kTrackTextures + 32 * 144), 0x77777777u);
  // Transparency: a shape holding 255 is marked unless its name begins with '!'.
  EXPECT_EQ(guest_r8(g0a2), kTransparencyMark);
  EXPECT_EQ(guest_r8(g0a1), 0x10);
  EXPECT_EQ(guest_r8(marked_not), 0x10);
  // The palette in 6-bit colours, filtered and listed.
  EXPECT_EQ(guest_r8(pal + 16 + 200), 200 >> 2);
  ASSERT_EQ(filter->calls.size(), 2u);
  EXPECT_EQ(filter->calls[0].regs.ebx, pal + 16);
  EXPECT_EQ(filter->calls[0].regs.edx, 256u);
  ASSERT_EQ(palette_list->calls.size(), 1u);
  EXPECT_EQ(palette_list->calls[0].regs.eax, 144u);
  EXPECT_EQ(palette_list->calls[0].regs.edx, 96u);
  EXPECT_EQ(palette_list->calls[0].regs.ebx, pal + 16);
  ASSERT_EQ(remap_list->calls.size(), 2u);  // the extra set with its palette, then the texture file
  EXPECT_EQ(remap_list->calls[0].regs.eax, set2());
  EXPECT_EQ(remap_list->calls[0].regs.ecx, 250u);
  EXPECT_EQ(remap_list->calls[1].regs.eax, kFileA);
  // The remap list gets the address of the palette shape, whereas the filter and the palette list
  // get its colours, 16 bytes further on.
  EXPECT_EQ(remap_list->calls[1].regs.edx, pal);
}

TEST_F(SceneArtTest, ManyTextureFilesFillTheFortyEightGroupsAndNoMore) {
  std::vector<uint32_t> texture_files;
  for (uint32_t i = 0; i < 60; ++i) {
    // These addresses serve as keys for the shape lists, so a spacing of 0x100 is enough; no
    // archive bytes are laid out there.
    const uint32_t f = kFileA + 0x100 * i;
    add_shape(f, "TA_0", static_cast<uint8_t>(i));
    add_shape(f, "TC_0");
    texture_files.push_back(f);
  }
  // Added after the two textures, so that index 0 and 1 of the first file's list are still TA_0
  // and TC_0, as the checks below expect.
  add_shape(texture_files[0], "!PAL", 0, true);
  set_files(0, texture_files);
  set_files(1, {kFileB});
  set_files(2, {kExtra});
  add_shape(set2(), "!PAL", 0, true);
  const uint32_t obj5 = add_shape(kFileB, "O005");
  // Object 0 has no shape here, so the loader must set this word to 0. A 49th texture group would
  // land in the same place and leave a shape address instead.
  guest_w32(kObjectTextures, 0x12345678);
  call_routine(kTrackLoadArt);
  for (uint32_t g = 0; g < 48; ++g) {
    EXPECT_EQ(texture(3 * g, 0), archives[texture_files[g]][0].address) << g;
    EXPECT_EQ(texture(3 * g + 1, 0), 0u) << g;
    EXPECT_EQ(texture(3 * g + 2, 5), archives[texture_files[g]][1].address) << g;
  }
  // The object textures right after the table: one-file layout, found or 0.
  EXPECT_EQ(guest_r32(kObjectTextures), 0u);
  // An object has four words of four bytes, and the one shape found for object 5 fills them all.
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(guest_r32(kObjectTextures + 16 * 5 + 4 * w), obj5);
  // One call for the extra set and one for each of the 60 texture files: the files beyond the 48
  // groups are still registered.
  EXPECT_EQ(remap_list->calls.size(), 1u + 60u);
}

TEST_F(SceneArtTest, ManyObjectFilesEachGiveTheirObjectShape) {
  add_shape(kFileA, "!PAL", 0, true);
  std::vector<uint32_t> objects;
  for (uint32_t i = 0; i < 70; ++i) {
    objects.push_back(kFileB + 0x100 * i);
    add_shape(objects.back(), "OBJ1");
  }
  set_files(0, {kFileA});
  set_files(1, objects);
  set_files(2, {kExtra});
  add_shape(set2(), "!PAL", 0, true);
  guest_w32(kObjectTextures + 16 * 64, 0x55555555);
  call_routine(kTrackLoadArt);
  // +12 is the last of the object's four words, so this also shows that the shape was repeated
  // across the entry.
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(guest_r32(kObjectTextures + 16 * i + 12), archives[objects[i]][0].address);
  EXPECT_EQ(guest_r32(kObjectTextures + 16 * 64), 0x55555555u);
  // The extra set, the one texture file and 64 object files. Unlike surplus texture files, the six
  // object files past the table are not registered.
  EXPECT_EQ(remap_list->calls.size(), 1u + 1u + 64u);
}

TEST_F(SceneArtTest, RefusalsAndTheShortContainer) {
  set_files(0, {kFileA});
  set_files(1, {});
  set_files(2, {kExtra});
  add_shape(kFileA, "PICT");  // no palette: the fallback picture is there
  std::string message = fatal_message_of([&] { call_routine(kTrackLoadArt); });
  EXPECT_NE(message.find("road7"), std::string::npos) << message;
  EXPECT_NE(message.find("no palette"), std::string::npos) << message;
  // With the first palette in place the loader gets past the earlier refusal and stops at the next
  // one, the extra set without a palette.
  add_shape(kFileA, "!PAL", 0, true);
  message = fatal_message_of([&] { call_routine(kTrackLoadArt); });
  EXPECT_NE(message.find("extra art has no palette"), std::string::npos) << message;
  // The extra set still has no palette, so ending through the exit routine instead of with that
  // message shows that the container's count is tested first.
  guest_w32(kContainer + 4, 2);
  EXPECT_THROW(call_routine(kTrackLoadArt), ContractProgramEnd);
  ASSERT_EQ(exit_routine->calls.size(), 1u);
  EXPECT_EQ(exit_routine->calls[0].regs.eax, 2u);
}

TEST_F(SceneArtTest, NameLookupsInEitherCaseAndSequences) {
  constexpr uint32_t name = 0x05430000, array = 0x05430100;
  add_shape(kFileA, "abc0");
  const uint32_t upper = add_shape(kFileA, "ABD0");
  guest_string_write(name, "aBc0");
  cpu.eax = kFileA;
  cpu.edx = name;
  // "aBc0" is found as "abc0", and the name buffer is left in the case that matched. The second
  // lookup finds nothing as "abd0" and goes on to "ABD0", which is what the buffer then holds.
  EXPECT_EQ(call_routine(kArtFindShapeAnyCase), archives[kFileA][0].address);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(name)), 4), "abc0");
  guest_string_write(name, "abd0");
  cpu.eax = kFileA;
  cpu.edx = name;
  EXPECT_EQ(call_routine(kArtFindShapeAnyCase), upper);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(name)), 4), "ABD0");
  // A sequence whose array already holds a shape changes nothing, not even the name.
  guest_w32(array, 9);
  guest_string_write(name, "abc0");
  cpu.eax = kFileA;
  cpu.ecx = 8;
  cpu.edx = name;
  cpu.ebx = array;
  call_routine(kArtFindShapeSequence);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(name)), 4), "abc0");
  EXPECT_EQ(guest_r32(array + 4), 0u);
}

TEST_F(SceneArtTest, WaitingForTheArtSetsOnceTheTrackIsReady) {
  set_files(0, {kFileA});
  set_files(1, {kFileB});
  // Set before the call, since nothing else in this test would set it while the routine waits.
  guest_w32(kTsReady, 1);
  call_routine(kTrackWaitArtSets);
  EXPECT_EQ(guest_r32(kArtSetTextures), kSets + 4);
  EXPECT_EQ(guest_r32(kArtSetObjects), kSets + 0x1004);
}
