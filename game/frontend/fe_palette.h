#pragma once
// Palette matching and the race palette: the nearest-colour search over the display palette, the
// fixed race colours, the 60 % darkening table, the two deferred lists filled while a race loads
// (palette pieces to set, shape files to convert to the finished palette) with their apply
// routines, the in-place conversion of a shape file and of a car's art, the colour filter of the
// track backdrop, a range-limited colour match table and the two mouse pointer picture files.
//
// Every routine takes register arguments (eax, edx, ebx, ecx) and keeps every register it does not
// answer in.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"
#include "game/scene/scene_cars.h"  // fxp_build_blend_table

// Entry addresses.
constexpr uint32_t kFePaletteNearest = 0x446880;      // eax red, edx green, ebx blue; eax = index
constexpr uint32_t kFePaletteSetGrey255 = 0x446918;
constexpr uint32_t kFeDimTableBuild = 0x446944;
constexpr uint32_t kFePointerLoadMenu = 0x446984;
constexpr uint32_t kFePointerLoadRace = 0x446A0C;
constexpr uint32_t kFePointerFreeMenu = 0x446AAC;
constexpr uint32_t kFePointerFreeRace = 0x446ACC;
constexpr uint32_t kFeEmptyCallCopy2 = 0x446AEC;
constexpr uint32_t kFeEmptyCall = 0x446B48;
constexpr uint32_t kFePointerSelectMenu = 0x446B4C;
constexpr uint32_t kFePointerSelectRace = 0x446B7C;
constexpr uint32_t kFeRaceColoursBuild = 0x446BAC;
constexpr uint32_t kFeMatchTableBuild = 0x446D9C;     // eax first, edx count, ebx source palette
constexpr uint32_t kFeRemapListAdd = 0x446F58;        // eax file, edx palette, ebx, ecx (kept only)
constexpr uint32_t kFePaletteListAdd = 0x446F90;      // eax first, edx count, ebx entries
constexpr uint32_t kFeShapeRemap = 0x446FD0;          // eax file, edx 6-bit palette
constexpr uint32_t kFePaletteListApply = 0x447048;
constexpr uint32_t kFeRemapListApply = 0x447098;
constexpr uint32_t kFeEmptyCallCopy3 = 0x4470DC;
constexpr uint32_t kFeCarArtRemap = 0x4470E0;         // eax file, edx palette, ebx car number
constexpr uint32_t kFeColourFilterSet = 0x4471AC;     // eax red, edx green, ebx blue, ecx pull; stack level
constexpr uint32_t kFeColourFilterApply = 0x4471DC;   // eax start, edx end, ebx triplets
constexpr uint32_t kFeColourFilterPicture = 0x4473D8; // eax palette picture

// Palette copy and match table.
constexpr uint32_t kFeMatchTable = 0x50AC34;    // 256 bytes: source colour -> display index
constexpr uint32_t kFePaletteCopy = 0x50AD34;   // 768 bytes: 256 6-bit triplets
constexpr uint32_t kFeDimTable = 0x50B674;      // 256-byte remap table
constexpr uint32_t kFeNoDistance = 99999;       // the starting best distance
constexpr uint32_t kFeDimScale = 0x9999;        // 0.6 in 16.16
constexpr uint32_t kFeMatchLimit = 250;         // the match table searches below this entry
constexpr uint32_t kFeMatchSkipFirst = 94;      // two entries the match table never chooses
constexpr uint32_t kFeMatchSkipSecond = 95;

// RaceColourTable: 19 i32 palette indices of fixed colours, and the index list beside it.
constexpr uint32_t kFeRaceColours = 0x50B790;   // 17 words, 4 apart
constexpr uint32_t kFeRaceColourCount = 19;
constexpr uint32_t kHudRaceColourDark = 0x4F9B54;   // in the HUD state
constexpr uint32_t kHudRaceColourGrey = 0x4F9B60;
constexpr uint32_t kFeRaceColourWhite = 0x50B7B0;
constexpr uint32_t kFeRoadColourList = 0x50B7D4;    // 8 bytes
struct FeRaceColour {
  uint32_t address;
  uint8_t red, green, blue;
};
extern const FeRaceColour kFeRaceColourTable[kFeRaceColourCount];

// PointerPictures.
constexpr uint32_t kFePointerMenuFile = 0x4BCBCC;
constexpr uint32_t kFePointerRaceFile = 0x4BCBD0;
constexpr uint32_t kFePointerMenuPalette = 0x50B78C;
constexpr uint32_t kFePointerRacePalette = 0x50B788;
constexpr uint32_t kFePointerMenuFormat = 0x4B0408;   // game text: path format (folder)
constexpr uint32_t kFePointerRaceFormat = 0x4B042C;
constexpr uint32_t kFePointerPaletteName = 0x4B0414;  // game text: the palette shape's name
constexpr uint32_t kFePointerNameList = 0x4B041C;     // game text: packed 4-character names
constexpr uint32_t kFePointerRemapLast = 250;         // the race file's remap entry: ecx

// RemapList and PaletteList.
constexpr uint32_t kFeRemapCount = 0x4BCBC4;
constexpr uint32_t kFeRemapEntries = 0x50B034;
constexpr uint32_t kFeRemapEntryBytes = 16;
constexpr uint32_t kFeRemapCapacity = 100;
constexpr uint32_t kFePaletteListCount = 0x4BCBC8;
constexpr uint32_t kFePaletteListEntries = 0x50A9DC;
constexpr uint32_t kFePaletteListEntryBytes = 12;
constexpr uint32_t kFePaletteListCapacity = 50;

// ColourFilter.
constexpr uint32_t kFeFilterLevel = 0x50B774;   // 16.16
constexpr uint32_t kFeFilterRed = 0x50B778;     // 1/256
constexpr uint32_t kFeFilterPull = 0x50B77C;    // 16.16, at most 0x10000
constexpr uint32_t kFeFilterGreen = 0x50B780;
constexpr uint32_t kFeFilterBlue = 0x50B784;
constexpr uint32_t kFeFilterSet = 0x4BCBD4;

// Words of other subsystems read here.
constexpr uint32_t kCarColourBytes = 0x51C798;  // one byte a car number, 0 = none
constexpr uint32_t kPursuitSwitch = 0x4FBAB8;   // i32
constexpr uint32_t kPursuitCar = 2;
constexpr uint32_t kFeCarColourEntry = 254;
constexpr uint32_t kFeArtFixedFirst = 250;      // the car art keeps entries 250.. of the colour map

// Calls a register-argument routine; answers eax (the other registers are the callee's).
inline uint32_t fe_palette_call(GuestCpuState& c, uint32_t target, uint32_t return_address, uint32_t eax,
                             uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, target, return_address);
  return c.eax;
}

void fe_palette_nearest(GuestCpuState& c);
void fe_palette_set_grey255(GuestCpuState& c);
void fe_dim_table_build(GuestCpuState& c);
void fe_race_colours_build(GuestCpuState& c);
void fe_match_table_build(GuestCpuState& c);
void fe_pointer_load_menu(GuestCpuState& c);
void fe_pointer_load_race(GuestCpuState& c);
void fe_pointer_free_menu(GuestCpuState& c);
void fe_pointer_free_race(GuestCpuState& c);
void fe_pointer_select_menu(GuestCpuState& c);
void fe_pointer_select_race(GuestCpuState& c);
void fe_remap_list_add(GuestCpuState& c);
void fe_remap_list_apply(GuestCpuState& c);
void fe_palette_list_add(GuestCpuState& c);
void fe_palette_list_apply(GuestCpuState& c);
void fe_shape_remap(GuestCpuState& c);
void fe_car_art_remap(GuestCpuState& c);
void fe_colour_filter_set(GuestCpuState& c);
void fe_colour_filter_apply(GuestCpuState& c);
void fe_colour_filter_picture(GuestCpuState& c);
void fe_empty_call_copy2(GuestCpuState& c);
void fe_empty_call(GuestCpuState& c);
void fe_empty_call_copy3(GuestCpuState& c);
