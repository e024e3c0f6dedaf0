// The race misc art: the bank and its palette, every shape found into its table, the dial
// geometry and the VCR button rectangles from the shapes' headers, the run lists, the nested
// containers, and the free at race end.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/race/race_misc_art.h"
#include "game/race/race_misc_art_neighbours.h"
#include "game/race/replay/vcr.h"
#include "tests/kit/contracts/fe_palette_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/file_load_contracts.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/race_vcr_contracts.h"

namespace {

// The return address handed to every call into the routines under test.
constexpr uint32_t kArtCaller = 0x401234;
constexpr uint32_t kArtBank = 0x05000000;      // stand-in archive
// A record needs only its first 16 bytes here, as header() writes no further than offset 15. The
// palette is the exception, its colour bytes starting at offset 16.
constexpr uint32_t kArtShapes = 0x05100000;    // shape record for name n at kArtShapes + 32 n
constexpr uint32_t kArtNames = 0x05200000;     // name strings, 8 bytes apart
constexpr uint32_t kArtFiles = 0x05300000;     // file_load / file_try_load results, 0x100 apart

std::string text_at(uint32_t a) { return reinterpret_cast<const char*>(guest_ptr(a)); }
// The size plus one copies the terminating zero too, which text_at needs to find the end of the
// string.
void put_text(uint32_t a, const std::string& s) { std::memcpy(guest_ptr(a), s.c_str(), s.size() + 1); }

// The fixture puts the art routines on a guest whose loaders, shape search and memory free are
// fakes. The fakes hand out predictable addresses and note each name asked for, so a test can tell
// from an address in a guest table which shape or file put it there.
class RaceMiscArtTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(race_misc_art_routines, race_misc_art_routine_count);
    put_text(kMiscFolder, "misc\\");
    put_text(kMiscBankNameTall, "art640.fsh");
    put_text(kMiscBankNameSmall, "art320.fsh");
    put_text(kMiscBankNameLangTall, "art640g.fsh");
    put_text(kMiscBankNameLangSmall, "art320g.fsh");
    put_text(kMiscPaletteName, "!pal");
    put_text(kMiscContainerFormatTall, "%scont640");
    put_text(kMiscContainerFormatSmall, "%scont320");
    put_text(kMiscRunlistFormatTall, "%srun%d%d");
    put_text(kMiscRunlistFormatSmall, "%srn%d%d");
    // Single names are "s0", "s1" and so on in fixed 8-byte fields, so a name may have at most
    // seven characters.
    for (uint32_t i = 0; i < kMiscSingleShapeCount; ++i) put_text(kMiscSingleShapeNames + 8 * i, "s" + std::to_string(i));
    // Name tables: dword pointers to names "t<table>_<i>".
    const uint32_t tables[] = {kMiscVcrFirstNames,  kMiscVcrPressedNames, kMiscVcrSelectedNames,  kMiscCameraFaceNames,
                               kMiscSpeedFaceNames, kMiscSpeedFaceLitNames, kMiscClockDigitNames, kMiscReadoutDigitNames,
                               kMiscSpeedDigitNames};
    // Entries per table, in the order of the array above. The table's index becomes the digit in
    // its names: "t3_15" is the last of the 16 camera face names, "t7_14" the last of the 15
    // readout digit names.
    const uint32_t sizes[] = {9, 9, 9, 16, 3, 3, 11, 15, 11};
    uint32_t next = kArtNames;
    for (uint32_t t = 0; t < 9; ++t) {
      for (uint32_t i = 0; i < sizes[t]; ++i) {
        put_text(next, "t" + std::to_string(t) + "_" + std::to_string(i));
        guest_w32(tables[t] + 4 * i, next);
        // Every name takes 8 bytes whatever its length; the longest, such as "t3_15", needs six
        // with its zero.
        next += 8;
      }
    }
    shape_load = &contract_fake(kShapeLoadContract, [](GuestCpuState& c) { c.eax = kArtBank; });
    // Each new name gets the next free record and a repeated name gets its old one again, so an
    // address stands for one name. The map's size is read before the insertion, which makes the
    // first name record 0. A record set up by header() is already in the map and is returned with
    // its fields.
    auto find = [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kArtBank);
      const std::string name = text_at(arg<1>(c));
      auto it = shapes.find(name);
      if (it == shapes.end()) it = shapes.emplace(name, kArtShapes + 32 * static_cast<uint32_t>(shapes.size())).first;
      found.push_back(name);
      c.eax = it->second;
    };
    contract_fake(kShapeFindContract, find);
    // Both search routines share one answer and one list, so found keeps the order of look-ups
    // across the two. Neither ever reports a missing shape here.
    contract_fake(kShapeFindOrNullContract, find);
    remap = &contract_fake(kFeRemapListAddContract, fe_remap_list_add_answer);
    palette = &contract_fake(kFePaletteListAddContract, fe_palette_list_add_answer);
    contract_fake(kRtSprintfContract, rt_sprintf_answer);
    // The name is noted before the address is worked out, so the first file lies at kArtFiles +
    // 0x100. A missing file answers 0 but still takes a number, and the files after it keep the
    // addresses they would have had.
    auto load = [this](GuestCpuState& c) {
      const std::string name = text_at(arg<0>(c));
      loaded.push_back(name);
      c.eax = missing_files.count(name) != 0 ? 0 : kArtFiles + 0x100 * static_cast<uint32_t>(loaded.size());
    };
    contract_fake(kFileLoadContract, [this](GuestCpuState& c) {
      const std::string name = text_at(arg<0>(c));
      loaded.push_back(name);
      // Here a missing file ends the call by an exception, where the try variant below returns 0
      // and lets the caller go on.
      if (missing_files.count(name) != 0) throw FatalStop{"missing file " + name};  // the loader's stop
      file_load_answer(c, kArtFiles + 0x100 * static_cast<uint32_t>(loaded.size()));
    });
    contract_fake(kFileTryLoadContract, load);
    relocate = &contract_fake(kTrackRelocateContainerContract, track_relocate_container_answer);
    overlay = &contract_fake(kOverlayPanelFindShapesContract, overlay_panel_find_shapes_answer);
    freed = &contract_fake(kMemFreeContract);
    // One stack word is kept per call: the address being freed, read later as stack[0].
    freed->stack_words = 1;
    // The tall layout is the default; a test of the small one must set this to 0 before loading.
    guest_w32(kRaceHighResolution, 1);
  }
  uint32_t shape(const std::string& name) { return shapes.at(name); }
  // Prepares a shape's header before the load looks it up. Call it once per name and after any
  // clear of the map, because the record number is the map's current size; a name already present
  // would be moved to a record that the next new name also gets.
  void header(const std::string& name, int16_t w, int16_t h, int16_t x, int16_t y) {
    const uint32_t s = kArtShapes + 32 * static_cast<uint32_t>(shapes.size());
    shapes[name] = s;
    guest_w16(s + 4, static_cast<uint16_t>(w));
    guest_w16(s + 6, static_cast<uint16_t>(h));
    guest_w16(s + 12, static_cast<uint16_t>(x));
    guest_w16(s + 14, static_cast<uint16_t>(y));
  }
  // Calls a routine with its arguments in eax and edx. The other registers are filled with marker
  // values so that a routine which fails to restore ebx, ecx, esi or the stack pointer is caught.
  // edx is left unchecked here.
  uint32_t reg_call(uint32_t address, uint32_t eax = 0, uint32_t edx = 0) {
    GuestCpuState& c = *guest_running;
    c.eax = eax;
    c.edx = edx;
    c.ebx = 0xB0B0B0B0;
    c.ecx = 0xC0C0C0C0;
    c.esi = 0x51515151;
    const uint32_t esp = c.esp;
    call(c, address, kArtCaller);
    EXPECT_EQ(c.esp, esp);
    EXPECT_EQ(c.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(c.ecx, 0xC0C0C0C0u);
    EXPECT_EQ(c.esi, 0x51515151u);
    return c.eax;
  }
  std::map<std::string, uint32_t> shapes;
  std::vector<std::string> found, loaded;
  // Only the presence of a key counts; the mapped number is never read.
  std::map<std::string, int> missing_files;
  FakeRoutine *shape_load = nullptr, *remap = nullptr, *palette = nullptr, *relocate = nullptr, *overlay = nullptr,
              *freed = nullptr;
};

TEST_F(RaceMiscArtTest, TheBankComesFromTheMiscFolderByLayoutAndLanguage) {
  struct Case {
    uint32_t tall;
    uint16_t language;
    const char* path;
  };
  for (const Case& k : {Case{1, 0, "misc\\art640.fsh"}, Case{0, 0, "misc\\art320.fsh"}, Case{1, 1, "misc\\art640g.fsh"},
                        Case{0, 1, "misc\\art320g.fsh"}}) {
    guest_w32(kRaceHighResolution, k.tall);
    guest_w16(kLanguageFlag, k.language);
    // The fake's answer is replaced for each case so that it can compare the path with that
    // case's. It must still return the bank, since the look-ups check for that address.
    shape_load->body = [&](GuestCpuState& c) {
      EXPECT_EQ(text_at(arg<0>(c)), k.path);
      EXPECT_EQ(arg<1>(c), 0u);
      c.eax = kArtBank;
    };
    reg_call(kRaceLoadMiscArt);
    EXPECT_EQ(guest_r32(kMiscShapeBank), kArtBank);
  }
}

TEST_F(RaceMiscArtTest, AnEightBitPaletteBecomesSixBitAndGoesOnTheListsWithTheFixedColours) {
  // Only type 0x24 is converted; with 0x22 the same bytes must come through unchanged.
  for (uint8_t type : {0x24, 0x22}) {
    // Emptying the map puts the palette back at record 0. Its raw bytes are written again below,
    // because the load converts them in place.
    shapes.clear();
    header("!pal", 0, 0, 0, 0);
    const uint32_t record = shape("!pal");
    guest_w8(record, type);
    const uint8_t bytes[] = {0xFF, 0x80, 0x03};
    // The 768 bytes fill offsets 16 to 783 and so run over the records numbered 1 to 24. That does
    // no harm in this test, which reads no geometry from those headers.
    for (uint32_t i = 0; i < 768; ++i) guest_w8(record + 16 + i, bytes[i % 3]);
    // Recorded calls add up over a test, so they are dropped before each load to let the counts
    // below be exactly one.
    remap->calls.clear();
    palette->calls.clear();
    reg_call(kRaceLoadMiscArt);
    EXPECT_EQ(guest_r32(kMiscPalette), record + 16);
    // Each byte is shifted right by two: 0xFF gives 0x3F, 0x80 gives 0x20 and 0x03 gives 0.
    const uint8_t want[] = {0x3F, 0x20, 0x00};
    for (uint32_t i = 0; i < 768; ++i) EXPECT_EQ(guest_r8(record + 16 + i), type == 0x24 ? want[i % 3] : bytes[i % 3]);
    ASSERT_EQ(remap->calls.size(), 1u);
    // Both list routines take their arguments in registers. The remap entry names the bank and the
    // converted palette, past its 16-byte header.
    EXPECT_EQ(remap->calls[0].regs.eax, kArtBank);
    EXPECT_EQ(remap->calls[0].regs.edx, record + 16);
    EXPECT_EQ(remap->calls[0].regs.ebx, 240u);
    EXPECT_EQ(remap->calls[0].regs.ecx, 10u);
    ASSERT_EQ(palette->calls.size(), 1u);
    EXPECT_EQ(palette->calls[0].regs.eax, 240u);
    EXPECT_EQ(palette->calls[0].regs.edx, 13u);
    EXPECT_EQ(palette->calls[0].regs.ebx, kMiscColours);
  }
}

TEST_F(RaceMiscArtTest, EveryShapeIsFoundIntoItsTableInOrder) {
  reg_call(kRaceLoadMiscArt);
  // The order must match the single names: entry i is where the shape "s<i>" is stored. The start
  // lights take five neighbouring words, "s7" to "s11", which leaves "s12" for the test page.
  const uint32_t singles[] = {kMiscVcrBackground, kMiscUnusedShape, kMiscRevDial,        kMiscTimeHeldNotice,
                              kMiscSecondNotice,  kMiscPausePicture, kMiscWaitPicture,   kMiscStartLights,
                              kMiscStartLights + 4, kMiscStartLights + 8, kMiscStartLights + 12,
                              kMiscStartLights + 16, kMiscTestPagePicture};
  for (uint32_t i = 0; i < kMiscSingleShapeCount; ++i) EXPECT_EQ(guest_r32(singles[i]), shape("s" + std::to_string(i)));
  // The order of the look-ups after the palette's two.
  std::vector<std::string> want;
  for (uint32_t i = 0; i < kMiscSingleShapeCount; ++i) want.push_back("s" + std::to_string(i));
  // Buttons count from 1, so entry 0 of the three name tables is not expected. For each button the
  // selected picture is looked up before the pressed one.
  for (uint32_t k = 1; k <= 8; ++k) {
    for (const char* t : {"t0_", "t2_", "t1_"}) want.push_back(t + std::to_string(k));
  }
  // The 16 camera names hold eight normal faces and then eight lit ones, and the load takes them
  // in pairs: 0 and 8, 1 and 9, up to 7 and 15.
  for (uint32_t i = 0; i < 8; ++i) {
    want.push_back("t3_" + std::to_string(i));
    want.push_back("t3_" + std::to_string(i + 8));
  }
  for (uint32_t i = 0; i < 3; ++i) {
    want.push_back("t4_" + std::to_string(i));
    want.push_back("t5_" + std::to_string(i));
  }
  // Clock and speed digits are looked up in turn, while the 15 readout digits follow on their own.
  for (uint32_t i = 0; i < 11; ++i) {
    want.push_back("t6_" + std::to_string(i));
    want.push_back("t8_" + std::to_string(i));
  }
  for (uint32_t i = 0; i < 15; ++i) want.push_back("t7_" + std::to_string(i));
  // This must stop the test when too few names were found, or the range below would reach past the
  // end of the list.
  ASSERT_GE(found.size(), 2 + want.size());
  EXPECT_EQ(std::vector<std::string>(found.begin() + 2, found.begin() + 2 + static_cast<ptrdiff_t>(want.size())), want);
  // Then the overlay panel's pictures: the backgrounds and the name box, three per button, the
  // camera faces normal and lit, the glyphs.
  EXPECT_EQ(found.size() - 2 - want.size(), 3 + 3 * kOverlayButtons + 2 * 5 + kOverlayGlyphCount);
  for (uint32_t k = 1; k <= 8; ++k) {
    EXPECT_EQ(guest_r32(kMiscVcrFirst + 4 * k), shape("t0_" + std::to_string(k)));
    EXPECT_EQ(guest_r32(kMiscVcrPressed + 4 * k), shape("t1_" + std::to_string(k)));
    EXPECT_EQ(guest_r32(kMiscVcrSelected + 4 * k), shape("t2_" + std::to_string(k)));
  }
  for (uint32_t i = 0; i < 11; ++i) {
    EXPECT_EQ(guest_r32(kMiscClockDigits + 4 * i), shape("t6_" + std::to_string(i)));
    // The clock digits are stored in two tables, and both must hold the same shapes after a load.
    EXPECT_EQ(guest_r32(kMiscClockDigitsFound + 4 * i), shape("t6_" + std::to_string(i)));
    EXPECT_EQ(guest_r32(kMiscSpeedDigits + 4 * i), shape("t8_" + std::to_string(i)));
  }
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(guest_r32(kMiscReadoutDigits + 4 * i), shape("t7_" + std::to_string(i)));
  // The lit faces have their own table starting at 0, so its entry 7 holds the name numbered 7 + 8
  // = 15.
  EXPECT_EQ(guest_r32(kMiscCameraFacesLit + 4 * 7), shape("t3_15"));
  EXPECT_EQ(guest_r32(kMiscSpeedFacesLit + 4 * 2), shape("t5_2"));
  EXPECT_EQ(overlay->calls.size(), 1u);
  // The VCR panel starts afresh.
  EXPECT_EQ(guest_r32(kVcrCameraFace), 1u);
  EXPECT_EQ(guest_r32(kVcrSpeedStep), 1u);
  EXPECT_EQ(guest_r32(kVcrPressedButton), 0u);
}

TEST_F(RaceMiscArtTest, DialGeometryAndButtonRectanglesComeFromTheHeaders) {
  for (uint32_t tall : {1u, 0u}) {
    shapes.clear();
    // "s2" is the rev dial. Its centre is the position plus half the size: 10 + 100 / 2 = 60
    // across and 20 + 60 / 2 = 50 down. The radii stay inside the half sizes of 50 and 30 and
    // depend on the layout.
    header("s2", 100, 60, 10, 20);
    // Button 3's rectangle comes from its pressed picture. It is stored as left, top, right,
    // bottom, so width 40 and height 20 at 100, 450 give 140 and 470.
    header("t1_3", 40, 20, 100, 450);
    guest_w32(kRaceHighResolution, tall);
    reg_call(kRaceLoadMiscArt);
    EXPECT_EQ(guest_r32(kMiscDialCentreX), 60u);
    EXPECT_EQ(guest_r32(kMiscDialCentreY), 50u);
    EXPECT_EQ(guest_r32(kMiscDialRadiusX), tall ? 38u : 35u);
    EXPECT_EQ(guest_r32(kMiscDialRadiusY), tall ? 23u : 22u);
    const uint32_t rect = kMiscVcrRects + 16 * 3;
    EXPECT_EQ((std::vector<uint32_t>{guest_r32(rect), guest_r32(rect + 4), guest_r32(rect + 8), guest_r32(rect + 12)}),
              (std::vector<uint32_t>{100, 450, 140, 470}));
  }
}

TEST_F(RaceMiscArtTest, RunListsFromTheContainerAndTheirOwnFilesAndTheFreeAtRaceEnd) {
  reg_call(kRaceLoadMiscArt);
  // One container and twelve run lists, three rows of four. The container comes first, so the run
  // lists have the file numbers 2 to 13.
  ASSERT_EQ(loaded.size(), 13u);
  EXPECT_EQ(loaded[0], "misc\\cont640");
  const uint32_t container = kArtFiles + 0x100;
  EXPECT_EQ(guest_r32(kMiscContainer), container);
  ASSERT_EQ(relocate->calls.size(), 1u);
  EXPECT_EQ(relocate->calls[0].regs.eax, container);
  EXPECT_EQ(relocate->calls[0].regs.edx, 0u);
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t col = 0; col < 4; ++col) {
      EXPECT_EQ(loaded[1 + 4 * r + col], "misc\\run" + std::to_string(r) + std::to_string(col));
      // For row 2, column 1 the file is "run21", number 2 + 8 + 1 = 11, at kArtFiles + 0xB00.
      EXPECT_EQ(guest_r32(kMiscRunlistsB + 16 * r + 4 * col), kArtFiles + 0x100 * (2 + 4 * r + col));
      // Table A holds what the container's slots hold.
      EXPECT_EQ(guest_r32(kMiscRunlistsA + 16 * r + 4 * col), guest_r32(container + 8 + 4 * (4 * r + col)));
    }
  }
  reg_call(kRaceFreeMiscArt);
  // The free goes in a fixed order: the bank, the run lists as they were loaded, and the container
  // last.
  std::vector<uint32_t> want = {kArtBank};
  for (uint32_t i = 0; i < 12; ++i) want.push_back(kArtFiles + 0x100 * (2 + i));
  want.push_back(container);
  std::vector<uint32_t> got;
  for (const FakeCall& f : freed->calls) got.push_back(f.stack[0]);
  EXPECT_EQ(got, want);
}

TEST_F(RaceMiscArtTest, WithoutTheContainerFileTableAIsEmptyAndNothingIsFreedForIt) {
  missing_files["misc\\cont320"] = 1;
  guest_w32(kRaceHighResolution, 0);
  // The table is filled with a non-zero value first, so that zeros afterwards prove the load
  // cleared it.
  for (uint32_t i = 0; i < 12; ++i) guest_w32(kMiscRunlistsA + 4 * i, 0xDEAD);
  reg_call(kRaceLoadMiscArt);
  EXPECT_EQ(guest_r32(kMiscContainer), 0u);
  EXPECT_TRUE(relocate->calls.empty());
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(guest_r32(kMiscRunlistsA + 4 * i), 0u);
  // The failed try for the container is still noted as loaded[0], so the first run list is at
  // index 1, named by the small layout's format.
  EXPECT_EQ(loaded[1], "misc\\rn00");
  reg_call(kRaceFreeMiscArt);
  // The bank and the twelve run lists make 13; a container that was never loaded must not reach
  // the free as a zero address.
  EXPECT_EQ(freed->calls.size(), 13u);
  for (const FakeCall& f : freed->calls) EXPECT_NE(f.stack[0], 0u);
}

TEST_F(RaceMiscArtTest, ContainerSlotReadsAfterTheTagAndRaisesEdx) {
  const uint32_t container = 0x05400000;
  // The container is built by hand: the tag, a word of 3 for its three slots, then the slots from
  // offset 8.
  guest_w32(container, kContainerTag);
  guest_w32(container + 4, 3);
  for (uint32_t k = 0; k < 3; ++k) guest_w32(container + 8 + 4 * k, 0x1000 + k);
  GuestCpuState& c = *guest_running;
  for (uint32_t k = 0; k < 3; ++k) {
    c.eax = container;
    c.edx = k;
    c.ebx = 7;
    call(c, kContainerSlot, kArtCaller);
    EXPECT_EQ(c.eax, 0x1000 + k);
    // The routine leaves edx raised by the two header words it skips: slot 1 returns 0x1001 with
    // edx at 3. Code that calls it cannot count on its index staying in edx.
    EXPECT_EQ(c.edx, k + 2);
    EXPECT_EQ(c.ebx, 7u);
  }
  // The remap of the bank at once keeps edx.
  guest_w32(kMiscShapeBank, kArtBank);
  // A marker value, there to be recognised when it arrives in edx at the shape remap.
  guest_w32(kMiscPalette, 0x777);
  contract_fake(kPalBuildColourMap6bitContract, [](GuestCpuState& m) {
    pal_build_colour_map_6bit_answer(m, [](uint32_t rgb) { return static_cast<uint8_t>(rgb >> 16); });
  });
  FakeRoutine& shape_remap = contract_fake(kFeShapeRemapContract, fe_shape_remap_answer);
  // Unlike the slot read above, this routine must give edx back unchanged, although it passes the
  // palette on in that register.
  c.edx = 0x99;
  call(c, kMiscArtRemap, kArtCaller);
  ASSERT_EQ(shape_remap.calls.size(), 1u);
  EXPECT_EQ(shape_remap.calls[0].regs.eax, kArtBank);
  EXPECT_EQ(shape_remap.calls[0].regs.edx, 0x777u);
  EXPECT_EQ(c.edx, 0x99u);
}

}  // namespace
