#include "tests/kit/contracts/fe_palette_contracts.h"

#include "game/frontend/fe_palette.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kFePalCtTriplets = 0x200E000;

void fe_pal_ct_remap(GuestCpuState& c, uint32_t count) {
  guest_w32(kFeRemapCount, count);
  c.eax = 0x2100000;
  c.edx = 0x2100300;
  c.ebx = 7;
  c.ecx = 9;
}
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
       for (uint32_t i = 0; i < 24; ++i) guest_w8(kFePalCtTriplets + i, static_cast<uint8_t>((i * 11) % 64));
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
  c.eax = arg<0>(c);
}

#define FE_PAL_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kFeRemapListAddContract = {kFeRemapListAdd, "fe_remap_list_add", kCtAll, 0, 0,
                                                 FE_PAL_CT_CASES(kRemapListAddCases)};
const RoutineContract kFeColourFilterSetContract = {kFeColourFilterSet, "fe_colour_filter_set", kCtAllButEax, kCtEax, 4,
                                                    FE_PAL_CT_CASES(kFilterSetCases)};
const RoutineContract kFeColourFilterApplyContract = {kFeColourFilterApply, "fe_colour_filter_apply", kCtAll, 0, 0,
                                                      FE_PAL_CT_CASES(kFilterApplyCases)};
#undef FE_PAL_CT_CASES

namespace {
void fe_pal_ct_list(GuestCpuState& c, uint32_t count, uint32_t first = 0x30, uint32_t n = 16,
                    uint32_t entries = 0x2100400) {
  guest_w32(kFePaletteListCount, count);
  c.eax = first;
  c.edx = n;
  c.ebx = entries;
  c.ecx = 0x1234;
}
const uint32_t kListThird = kFePaletteListEntries + 2 * kFePaletteListEntryBytes;
const uint32_t kListLast = kFePaletteListEntries + (kFePaletteListCapacity - 1) * kFePaletteListEntryBytes;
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
       fe_colour_filter_identity();
       guest_w16(kFePalCtPicture + kShapeWidth, 6);
       guest_w16(kFePalCtPicture + kShapeHeight, 4);
       for (uint32_t i = 0; i < 24; ++i) guest_w8(kFePalCtPicture + kShapeHeaderBytes + i, static_cast<uint8_t>((i * 7) % 64));
       c.eax = kFePalCtPicture;
       c.edx = 0x44;
     },
     fe_colour_filter_picture_identity_answer,
     {{kFePalCtPicture + kShapeHeaderBytes, 4}, {kFePalCtPicture + kShapeHeaderBytes + 8, 4},
      {kFePalCtPicture + kShapeHeaderBytes + 16, 4}, {kFePalCtPicture + kShapeHeaderBytes + 20, 4}}},
};
}  // namespace

void fe_colour_filter_identity() {
  for (uint32_t w : {kFeFilterRed, kFeFilterGreen, kFeFilterBlue}) guest_w32(w, 256);
  guest_w32(kFeFilterPull, 0);
  guest_w32(kFeFilterLevel, 0x10000);
}

void fe_colour_filter_picture_identity_answer(GuestCpuState&) {
  const bool identity = guest_r32(kFeFilterRed) == 256 && guest_r32(kFeFilterGreen) == 256 &&
                        guest_r32(kFeFilterBlue) == 256 && guest_r32(kFeFilterPull) == 0 &&
                        guest_r32(kFeFilterLevel) == 0x10000;
  EXPECT_TRUE(identity) << "fe_colour_filter_picture's stand-in answers under the identity filter";
}

void fe_palette_list_add_answer(GuestCpuState& c) {
  const uint32_t n = guest_r32(kFePaletteListCount);
  if (n >= kFePaletteListCapacity) return;
  const uint32_t entry = kFePaletteListEntries + kFePaletteListEntryBytes * n;
  guest_w32(entry, c.eax);
  guest_w32(entry + 4, c.edx);
  guest_w32(entry + 8, c.ebx);
  guest_w32(kFePaletteListCount, n + 1);
}

const RoutineContract kFePaletteListAddContract = {kFePaletteListAdd, "fe_palette_list_add", kCtAll, 0, 0,
                                                   kPaletteListAddCases,
                                                   sizeof kPaletteListAddCases / sizeof kPaletteListAddCases[0]};
const RoutineContract kFeColourFilterPictureContract = {kFeColourFilterPicture, "fe_colour_filter_picture", kCtAll, 0,
                                                        0, kFilterPictureCases, 1};
