#include "tests/kit/contracts/fe_palette_contracts.h"

#include <algorithm>

#include "game/frontend/fe_palette.h"
#include "game/scene/scene_cars.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"

namespace {
constexpr uint32_t kFePalCtTriplets = 0x200E000;

void fe_pal_ct_remap(GuestCpuState& c, uint32_t count) {
  guest_w32(kFeRemapCount, count);
  c.eax = 0x2100000;
  c.edx = 0x2100300;
  c.ebx = 7;
  c.ecx = 9;
}
// With a count of 1 on entry the new words land in the entry at index 1, and the count becomes 2.
const uint32_t kRemapSecond = kFeRemapEntries + kFeRemapEntryBytes;
const ContractCase kRemapListAddCases[] = {
    {"the second entry",
     [](GuestCpuState& c) { fe_pal_ct_remap(c, 1); }, fe_remap_list_add_answer,
     {{kFeRemapCount, 4}, {kRemapSecond, 4}, {kRemapSecond + 4, 4}, {kRemapSecond + 8, 4}, {kRemapSecond + 12, 4}}},
    {"a full list", [](GuestCpuState& c) { fe_pal_ct_remap(c, kFeRemapCapacity); }, fe_remap_list_add_answer,
     {{kFeRemapCount, 4}}},
};

const ContractCase kFilterSetCases[] = {
    {"a warm filter at level 0.75",
     [](GuestCpuState& c) {
       c.eax = 300;
       c.edx = 256;
       c.ebx = 200;
       c.ecx = 0x4000;
       // The level is the one argument on the stack. 0xC000 / 0x10000 = 0.75, the level in the
       // case's name.
       push(c, 0xC000);
     },
     fe_colour_filter_set_answer,
     {{kFeFilterRed, 4}, {kFeFilterGreen, 4}, {kFeFilterBlue, 4}, {kFeFilterPull, 4}, {kFeFilterLevel, 4},
      {kFeFilterSet, 4}}},
};

const ContractCase kFilterApplyCases[] = {
    {"the identity filter over 8 entries",
     [](GuestCpuState& c) {
       for (uint32_t w : {kFeFilterRed, kFeFilterGreen, kFeFilterBlue}) guest_w32(w, 256);
       guest_w32(kFeFilterPull, 0);
       guest_w32(kFeFilterLevel, 0x10000);
       // The bytes stay within 0..63 through the remainder. A larger byte would be clamped even by
       // the identity filter, and an answer that changes nothing would no longer match.
       for (uint32_t i = 0; i < 24; ++i) guest_w8(kFePalCtTriplets + i, static_cast<uint8_t>((i * 11) % 64));
       // The end is exclusive: entries 4 to 11 make 12 - 4 = 8 triplets, the 24 bytes that were
       // filled and are compared.
       c.eax = 4;
       c.edx = 12;
       c.ebx = kFePalCtTriplets;
     },
     nullptr,
     {{kFePalCtTriplets, 4}, {kFePalCtTriplets + 4, 4}, {kFePalCtTriplets + 8, 4}, {kFePalCtTriplets + 12, 4},
      {kFePalCtTriplets + 16, 4}, {kFePalCtTriplets + 20, 4}}},
};
}  // namespace

void fe_remap_list_add_answer(GuestCpuState& c) {
  const uint32_t n = guest_r32(kFeRemapCount);
  // The count is compared unsigned, so a negative word also counts as full and nothing is written.
  if (n >= kFeRemapCapacity) return;
  const uint32_t entry = kFeRemapEntries + kFeRemapEntryBytes * n;
  guest_w32(entry, c.eax);
  guest_w32(entry + 4, c.edx);
  guest_w32(entry + 8, c.ebx);
  guest_w32(entry + 12, c.ecx);
  guest_w32(kFeRemapCount, n + 1);
}

void fe_colour_filter_set_answer(GuestCpuState& c) {
  guest_w32(kFeFilterRed, c.eax);
  guest_w32(kFeFilterGreen, c.edx);
  guest_w32(kFeFilterBlue, c.ebx);
  guest_w32(kFeFilterPull, c.ecx);
  guest_w32(kFeFilterLevel, arg<0>(c));
  guest_w32(kFeFilterSet, 1);
  // eax arrives holding red and leaves holding the level, so it may be overwritten only after red
  // has been stored.
  c.eax = arg<0>(c);
}

#define FE_PAL_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kFeRemapListAddContract = {kFeRemapListAdd, "fe_remap_list_add", kCtAll, 0, 0,
                                                 FE_PAL_CT_CASES(kRemapListAddCases)};
// The 4 is the size of the level's stack word, which this routine removes itself; the other
// contracts here have 0 in that place.
const RoutineContract kFeColourFilterSetContract = {kFeColourFilterSet, "fe_colour_filter_set", kCtAllButEax, kCtEax, 4,
                                                    FE_PAL_CT_CASES(kFilterSetCases)};
const RoutineContract kFeColourFilterApplyContract = {kFeColourFilterApply, "fe_colour_filter_apply", kCtAll, 0, 0,
                                                      FE_PAL_CT_CASES(kFilterApplyCases)};
#undef FE_PAL_CT_CASES

namespace {
// The defaults describe an ordinary entry. ecx is not part of a palette entry, so its 0x1234 only
// has to survive the call.
void fe_pal_ct_list(GuestCpuState& c, uint32_t count, uint32_t first = 0x30, uint32_t n = 16,
                    uint32_t entries = 0x2100400) {
  guest_w32(kFePaletteListCount, count);
  c.eax = first;
  c.edx = n;
  c.ebx = entries;
  c.ecx = 0x1234;
}
const uint32_t kListThird = kFePaletteListEntries + 2 * kFePaletteListEntryBytes;
// The last valid index is the capacity less one. A count of 49 fills this entry and brings the
// list to 50.
const uint32_t kListLast = kFePaletteListEntries + (kFePaletteListCapacity - 1) * kFePaletteListEntryBytes;
// The two full-list cases watch different places: one the address just past the last entry, where
// a further entry would land, the other the last entry itself, which must not be overwritten.
const ContractCase kPaletteListAddCases[] = {
    {"the third entry", [](GuestCpuState& c) { fe_pal_ct_list(c, 2); }, fe_palette_list_add_answer,
     {{kFePaletteListCount, 4}, {kListThird, 4}, {kListThird + 4, 4}, {kListThird + 8, 4}}},
    {"the last entry", [](GuestCpuState& c) { fe_pal_ct_list(c, kFePaletteListCapacity - 1); },
     fe_palette_list_add_answer, {{kFePaletteListCount, 4}, {kListLast, 4}, {kListLast + 4, 4}, {kListLast + 8, 4}}},
    {"a full list", [](GuestCpuState& c) { fe_pal_ct_list(c, kFePaletteListCapacity); }, fe_palette_list_add_answer,
     {{kFePaletteListCount, 4}, {kFePaletteListEntries + kFePaletteListCapacity * kFePaletteListEntryBytes, 4}}},
    {"the third entry, 32 colours from 16", [](GuestCpuState& c) { fe_pal_ct_list(c, 2, 16, 32, 0x2480000); },
     fe_palette_list_add_answer, {{kFePaletteListCount}, {kListThird}, {kListThird + 4}, {kListThird + 8}}},
    {"a full list: its last entry left as it is",
     [](GuestCpuState& c) { fe_pal_ct_list(c, kFePaletteListCapacity, 16, 32, 0x2480000); },
     fe_palette_list_add_answer, {{kFePaletteListCount}, {kListLast}, {kListLast + 4}, {kListLast + 8}}},
};

// A palette picture 6 wide and 4 high (8 triplets) under the identity filter.
constexpr uint32_t kFePalCtPicture = 0x200E100;
const ContractCase kFilterPictureCases[] = {
    {"the identity filter over a picture",
     [](GuestCpuState& c) {
       // The filter has to be the identity before the answer runs, because the answer fails the
       // test under any other.
       fe_colour_filter_identity();
       guest_w16(kFePalCtPicture + kShapeWidth, 6);
       guest_w16(kFePalCtPicture + kShapeHeight, 4);
       for (uint32_t i = 0; i < 24; ++i) guest_w8(kFePalCtPicture + kShapeHeaderBytes + i, static_cast<uint8_t>((i * 7) % 64));
       c.eax = kFePalCtPicture;
       // An arbitrary value, there to show that edx is kept.
       c.edx = 0x44;
     },
     fe_colour_filter_picture_identity_answer,
     {{kFePalCtPicture + kShapeHeaderBytes, 4}, {kFePalCtPicture + kShapeHeaderBytes + 8, 4},
      {kFePalCtPicture + kShapeHeaderBytes + 16, 4}, {kFePalCtPicture + kShapeHeaderBytes + 20, 4}}},
};
}  // namespace

// Sets the five words that fe_colour_filter_picture_identity_answer checks. It leaves kFeFilterSet
// as it was, so a test that depends on that mark must set it itself.
void fe_colour_filter_identity() {
  for (uint32_t w : {kFeFilterRed, kFeFilterGreen, kFeFilterBlue}) guest_w32(w, 256);
  guest_w32(kFeFilterPull, 0);
  guest_w32(kFeFilterLevel, 0x10000);
}

// Needs nothing from the registers: it compares the filter's words with those
// fe_colour_filter_identity writes. A mismatch is recorded as a failure, and the test runs on.
void fe_colour_filter_picture_identity_answer(GuestCpuState&) {
  const bool identity = guest_r32(kFeFilterRed) == 256 && guest_r32(kFeFilterGreen) == 256 &&
                        guest_r32(kFeFilterBlue) == 256 && guest_r32(kFeFilterPull) == 0 &&
                        guest_r32(kFeFilterLevel) == 0x10000;
  EXPECT_TRUE(identity) << "fe_colour_filter_picture's stand-in answers under the identity filter";
}

void fe_palette_list_add_answer(GuestCpuState& c) {
  const uint32_t n = guest_r32(kFePaletteListCount);
  if (n >= kFePaletteListCapacity) return;
  // The entry's place follows from the count before it is raised: a count of 2 gives the third
  // entry. The count is written last, from the same n.
  const uint32_t entry = kFePaletteListEntries + kFePaletteListEntryBytes * n;
  guest_w32(entry, c.eax);
  guest_w32(entry + 4, c.edx);
  guest_w32(entry + 8, c.ebx);
  guest_w32(kFePaletteListCount, n + 1);
}

const RoutineContract kFePaletteListAddContract = {kFePaletteListAdd, "fe_palette_list_add", kCtAll, 0, 0,
                                                   kPaletteListAddCases,
                                                   sizeof kPaletteListAddCases / sizeof kPaletteListAddCases[0]};
// The number of cases is written out as 1 here, so it has to grow with kFilterPictureCases.
const RoutineContract kFeColourFilterPictureContract = {kFeColourFilterPicture, "fe_colour_filter_picture", kCtAll, 0,
                                                        0, kFilterPictureCases, 1};

namespace {
// The images of the archive whose names do not begin with "!", last first, remapped through the
// colour map.
void fe_pal_ct_convert(uint32_t file) {
  const uint32_t count = guest_r32(file + kShapeArchiveCount);
  // The index is tested and then lowered, so a count of 3 visits 2, 1 and 0, and an empty archive
  // skips the body.
  for (uint32_t k = count; k-- > 0;) {
    const uint32_t entry = file + kShapeDirectory + kShapeEntryBytes * k;
    // The first character of the name decides. Such an entry can be a palette, as "!pal" is in the
    // cases, whose bytes are colour parts and not indices into the map.
    if (guest_r8(entry) == '!') continue;
    // The directory holds offsets from the start of the file, so the file's address has to be
    // added.
    const uint32_t image = file + guest_r32(entry + 4);
    // The width is widened before the multiplication so that two large 16-bit sizes cannot
    // overflow a signed int. A 4 x 2 image gives 8 bytes.
    const uint32_t bytes = uint32_t{guest_r16(image + kShapeWidth)} * guest_r16(image + kShapeHeight);
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint32_t at = image + kShapeHeaderBytes + i;
      // The pixel is replaced where it stands. Running the conversion twice over a file would send
      // its pixels through the map twice.
      guest_w8(at, guest_r8(kColourMap + guest_r8(at)));
    }
  }
}
}  // namespace

void fe_shape_remap_answer(GuestCpuState& c) {
  // Both registers are copied first, since the call below may change them and the file is needed
  // after it.
  const uint32_t file = c.eax, palette = c.edx;
  call_args(c, kPalBuildColourMap6bit, kFeShapeRemap, {0, 255, palette});
  // The builder was asked for 255 entries from 0, so it ends at 254. Without this write entry 255
  // would keep whatever an earlier map left there, and pixels of 255 would change colour.
  guest_w8(kColourMap + 255, 255);
  fe_pal_ct_convert(file);
}
// Builds a partial map, overrides entries above it, then converts. The overrides must come before
// the conversion, or the car's pixels would be drawn through stale entries.
void fe_car_art_remap_answer(GuestCpuState& c) {
  const uint32_t file = c.eax, palette = c.edx, car = c.ebx;
  call_args(c, kPalBuildColourMap6bit, kFeCarArtRemap, {0, kFeArtFixedFirst, palette});
  const uint8_t colour = guest_r8(kCarColourBytes + car);
  // A colour byte of 0 means the car has none; entry 254 then keeps its earlier value in both
  // tables.
  if (colour != 0) {
    guest_w8(kFeMatchTable + kFeCarColourEntry, colour);
    guest_w8(kColourMap + kFeCarColourEntry, colour);
  }
  // Both conditions are needed: another car, or car 2 with the switch off, leaves entries 250 to
  // 253 as they were.
  if (car == kPursuitCar && guest_r32(kPursuitSwitch) != 0) {
    for (uint32_t e = kFeArtFixedFirst; e < kFeArtFixedFirst + 4; ++e) {
      guest_w8(kFeMatchTable + e, static_cast<uint8_t>(e));
      guest_w8(kColourMap + e, static_cast<uint8_t>(e));
    }
  }
  fe_pal_ct_convert(file);
}

namespace {
constexpr uint32_t kFePalCtFile = 0x2490000, kFePalCtPalette = 0x2491000;
// An archive of three images: "!pal" (4 x 4, left alone), "abcd" (4 x 2) and "efgh" (3 x 1), whose
// pixel bytes count down from 255; the map 0x66 everywhere, the match table 0x77; the colour map
// builder stood in for: entry first + i = i x 5 + 3.
void fe_pal_ct_art(GuestCpuState& c, uint32_t car, uint8_t colour, uint32_t pursuit) {
  const char* names[] = {"!pal", "abcd", "efgh"};
  const uint16_t sizes[][2] = {{4, 4}, {4, 2}, {3, 1}};
  guest_w32(kFePalCtFile + kShapeArchiveCount, 3);
  // The first image follows the three directory entries. The images then stand 32 bytes apart,
  // which must hold a shape header and the 16 bytes written after it.
  uint32_t at = kShapeDirectory + 3 * kShapeEntryBytes;
  uint8_t v = 255;
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t entry = kFePalCtFile + kShapeDirectory + kShapeEntryBytes * k;
    for (uint32_t i = 0; i < 4; ++i) guest_w8(entry + i, static_cast<uint8_t>(names[k][i]));
    guest_w32(entry + 4, at);
    guest_w16(kFePalCtFile + at + kShapeWidth, sizes[k][0]);
    guest_w16(kFePalCtFile + at + kShapeHeight, sizes[k][1]);
    // All three images get 16 bytes whatever their size: 255 down to 240 for "!pal", 239 to 224
    // for "abcd", 223 to 208 for "efgh". Bytes beyond width x height show a conversion that runs
    // too far.
    for (uint32_t i = 0; i < 16; ++i) guest_w8(kFePalCtFile + at + kShapeHeaderBytes + i, v--);
    at += 32;
  }
  // The two fill values differ from each other, so an entry nobody wrote can be recognised in
  // either table.
  for (uint32_t i = 0; i < 256; ++i) {
    guest_w8(kColourMap + i, 0x66);
    guest_w8(kFeMatchTable + i, 0x77);
  }
  guest_w8(kCarColourBytes + car, colour);
  guest_w32(kPursuitSwitch, pursuit);
  // The fake builder uses the first entry and the count but not the palette. Entry 239 becomes 239
  // x 5 + 3 = 1198, which is 174 in a byte, so the first pixel of "abcd" turns from 239 to 174.
  fake_routine(kPalBuildColourMap6bit).body = [](GuestCpuState& m) {
    for (uint32_t i = 0; i < arg<1>(m); ++i) guest_w8(kColourMap + arg<0>(m) + i, static_cast<uint8_t>(i * 5 + 3));
  };
  c.eax = kFePalCtFile;
  c.edx = kFePalCtPalette;
  c.ebx = car;
}
// The pixels of the first image; those of the second and third lie 32 and 64 bytes further on.
constexpr uint32_t kFePalCtImages = kFePalCtFile + kShapeDirectory + 3 * kShapeEntryBytes + kShapeHeaderBytes;
// The words at 248 and 252 cover entries 248 to 255 of both tables, where the builder's range ends
// and the overrides fall. The word at 64 holds the three pixels of "efgh" and one byte past them:
// 223, 222 and 221 become 94, 89 and 84, while 220 must stay.
#define FE_PAL_CT_ART_WORDS                                                                                       \
  {                                                                                                               \
    {kColourMap + 248}, {kColourMap + 252}, {kFeMatchTable + 248}, {kFeMatchTable + 252}, {kFePalCtImages},       \
        {kFePalCtImages + 12}, {kFePalCtImages + 32}, {kFePalCtImages + 64}                                       \
  }
const ContractCase kShapeRemapCases[] = {
    {"the images remapped, the palette left, entry 255 kept",
     [](GuestCpuState& c) { fe_pal_ct_art(c, 0, 0, 0); }, fe_shape_remap_answer, FE_PAL_CT_ART_WORDS},
};
// The first case sets the pursuit switch for car 1 and the last takes car 2 without it, so the two
// halves of the pursuit condition are tested apart.
const ContractCase kCarArtRemapCases[] = {
    {"a car without a colour", [](GuestCpuState& c) { fe_pal_ct_art(c, 1, 0, 1); }, fe_car_art_remap_answer,
     FE_PAL_CT_ART_WORDS},
    {"a car's colour in entry 254", [](GuestCpuState& c) { fe_pal_ct_art(c, 3, 0xC4, 0); }, fe_car_art_remap_answer,
     FE_PAL_CT_ART_WORDS},
    {"car 2 in pursuit: its beacon entries kept", [](GuestCpuState& c) { fe_pal_ct_art(c, 2, 0xC5, 1); },
     fe_car_art_remap_answer, FE_PAL_CT_ART_WORDS},
    {"car 2 without pursuit", [](GuestCpuState& c) { fe_pal_ct_art(c, 2, 0, 0); }, fe_car_art_remap_answer,
     FE_PAL_CT_ART_WORDS},
};
}  // namespace

const RoutineContract kFeShapeRemapContract = {kFeShapeRemap, "fe_shape_remap", kCtAll, 0, 0, kShapeRemapCases,
                                               sizeof kShapeRemapCases / sizeof kShapeRemapCases[0]};
const RoutineContract kFeCarArtRemapContract = {kFeCarArtRemap, "fe_car_art_remap", kCtAll, 0, 0, kCarArtRemapCases,
                                                sizeof kCarArtRemapCases / sizeof kCarArtRemapCases[0]};

void fe_palette_set_grey255_answer(GuestCpuState& c) {
  // The triplet has to lie in guest memory because the callee gets its address. The frame takes a
  // whole word for the three bytes and must still stand during the call.
  GuestFrame frame(c, 4);
  for (uint32_t k = 0; k < 3; ++k) guest_w8(frame.at(k), 20);
  call_args(c, kPalSetEntries6bit, kFePaletteSetGrey255, {255, 1, frame.at(0)});
}

namespace {
constexpr uint32_t kFeGreyCtCalls = 0x2492000;  // pal_set_entries_6bit's arguments and triplet
const ContractCase kSetGrey255Cases[] = {
    {"entry 255 a dark grey",
     [](GuestCpuState& c) {
       // The fake copies the triplet's bytes while the call runs, since they lie in the caller's
       // frame. The address itself is not noted, as it depends on how the caller lays out its
       // stack.
       fake_routine(kPalSetEntries6bit).body = [](GuestCpuState& g) {
         guest_w32(kFeGreyCtCalls, arg<0>(g));
         guest_w32(kFeGreyCtCalls + 4, arg<1>(g));
         for (uint32_t k = 0; k < 3; ++k) guest_w8(kFeGreyCtCalls + 8 + k, guest_r8(arg<2>(g) + k));
       };
       c.eax = 0x91;
       c.edx = 0x92;
     },
     fe_palette_set_grey255_answer, {{kFeGreyCtCalls}, {kFeGreyCtCalls + 4}, {kFeGreyCtCalls + 8}}},
};
}  // namespace

const RoutineContract kFePaletteSetGrey255Contract = {kFePaletteSetGrey255, "fe_palette_set_grey255", kCtAll, 0, 0,
                                                      kSetGrey255Cases,
                                                      sizeof kSetGrey255Cases / sizeof kSetGrey255Cases[0]};

namespace {
// A list's count as the routines hold it: a negative count none, one past the capacity the
// capacity.
uint32_t fe_pal_ct_count(uint32_t word, uint32_t capacity) {
  const int32_t n = guest_rs32(word);
  // The sign is tested before the cast: -3 gives 0, whereas cast first it would be huge and come
  // out as the full capacity. A count of 120 against a capacity of 100 gives 100.
  return n < 0 ? 0 : std::min(static_cast<uint32_t>(n), capacity);
}
}  // namespace

void fe_palette_list_apply_answer(GuestCpuState& c) {
  const uint32_t n = fe_pal_ct_count(kFePaletteListCount, kFePaletteListCapacity);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = kFePaletteListEntries + kFePaletteListEntryBytes * i;
    // Entries go out in the order they were added, their three words becoming the callee's stack
    // arguments.
    call_args(c, kPalSetEntries6bit, kFePaletteListApply, {guest_r32(entry), guest_r32(entry + 4), guest_r32(entry + 8)});
  }
  // Resetting the count is what empties the list. The old words stay in place until new entries
  // overwrite them.
  guest_w32(kFePaletteListCount, 0);
}

void fe_remap_list_apply_answer(GuestCpuState& c) {
  const uint32_t n = fe_pal_ct_count(kFeRemapCount, kFeRemapCapacity);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = kFeRemapEntries + kFeRemapEntryBytes * i;
    // The remap routine takes its file and palette in eax and edx, not on the stack. The entry's
    // third and fourth words are not passed on.
    fe_palette_call(c, kFeShapeRemap, kFeRemapListApply, guest_r32(entry), guest_r32(entry + 4));
  }
  guest_w32(kFeRemapCount, 0);
  // The call stands outside the loop, so it is made once however many entries there were, and also
  // when there were none.
  call(c, kFxpBuildBlendTable, kFeRemapListApply);
}

namespace {
constexpr uint32_t kFeListCtCalls = 0x2493000;  // the calls made: a count, then four words a call
// The calls of the two lists noted (the palette's stack words, the remap's registers) and the
// lists' counts as given, two entries of each written.
void fe_list_ct(GuestCpuState& c, int32_t palettes, int32_t remaps) {
  callee_note(kFeListCtCalls, kPalSetEntries6bit, 3);
  callee_note(kFeListCtCalls, kFxpBuildBlendTable, 0);
  // This callee takes registers, so the fake writes its own record in the shared layout. With one
  // call already noted, the next record starts at offset 4 + 16 = 20.
  fake_routine(kFeShapeRemap).body = [](GuestCpuState& g) {
    const uint32_t n = guest_r32(kFeListCtCalls);
    guest_w32(kFeListCtCalls + 4 + 16 * n, kFeShapeRemap);
    guest_w32(kFeListCtCalls + 8 + 16 * n, g.eax);
    guest_w32(kFeListCtCalls + 12 + 16 * n, g.edx);
    guest_w32(kFeListCtCalls, n + 1);
  };
  for (uint32_t i = 0; i < 2; ++i) {
    // The second palette entry holds 10, 11 and 12, so its words cannot be mistaken for the first
    // entry's 0, 1 and 2.
    for (uint32_t k = 0; k < 3; ++k) guest_w32(kFePaletteListEntries + kFePaletteListEntryBytes * i + 4 * k, 10 * i + k);
    guest_w32(kFeRemapEntries + kFeRemapEntryBytes * i, 0x2494000 + i);
    guest_w32(kFeRemapEntries + kFeRemapEntryBytes * i + 4, 0x2495000 + i);
  }
  guest_w32(kFePaletteListCount, static_cast<uint32_t>(palettes));
  guest_w32(kFeRemapCount, static_cast<uint32_t>(remaps));
  c.eax = 0xD1;
  c.edx = 0xD2;
}
// Offsets 4 and 20 start the first two records, and 8 and 24 hold their first arguments. Two
// palette entries give 0 and 10 there; two remap entries give 0x2494000 and 0x2494001, with the
// blend table's call raising the count to 3.
#define FE_LIST_CT_WORDS                                                                                 \
  {{kFeListCtCalls}, {kFeListCtCalls + 4}, {kFeListCtCalls + 8}, {kFeListCtCalls + 12}, {kFeListCtCalls + 20}, \
   {kFeListCtCalls + 24}, {kFePaletteListCount}, {kFeRemapCount}}
const ContractCase kPaletteListApplyCases[] = {
    {"two entries", [](GuestCpuState& c) { fe_list_ct(c, 2, 0); }, fe_palette_list_apply_answer, FE_LIST_CT_WORDS},
    {"an empty list", [](GuestCpuState& c) { fe_list_ct(c, 0, 0); }, fe_palette_list_apply_answer, FE_LIST_CT_WORDS},
    {"a negative count: none", [](GuestCpuState& c) { fe_list_ct(c, -3, 0); }, fe_palette_list_apply_answer,
     FE_LIST_CT_WORDS},
};
const ContractCase kRemapListApplyCases[] = {
    {"two entries", [](GuestCpuState& c) { fe_list_ct(c, 0, 2); }, fe_remap_list_apply_answer, FE_LIST_CT_WORDS},
    {"an empty list: the blend table still built", [](GuestCpuState& c) { fe_list_ct(c, 0, 0); },
     fe_remap_list_apply_answer, FE_LIST_CT_WORDS},
};
#undef FE_LIST_CT_WORDS
}  // namespace

const RoutineContract kFePaletteListApplyContract = {
    kFePaletteListApply, "fe_palette_list_apply", kCtAll, 0, 0, kPaletteListApplyCases,
    sizeof kPaletteListApplyCases / sizeof kPaletteListApplyCases[0]};
const RoutineContract kFeRemapListApplyContract = {kFeRemapListApply, "fe_remap_list_apply", kCtAll, 0, 0,
                                                   kRemapListApplyCases,
                                                   sizeof kRemapListApplyCases / sizeof kRemapListApplyCases[0]};
