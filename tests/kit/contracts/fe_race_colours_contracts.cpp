#include "tests/kit/contracts/fe_race_colours_contracts.h"

#include "game/frontend/fe_palette.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_palette.h"
#include "host/runtime/guest_memory.h"

namespace {
// Entry 255 is left out, so the index fits a byte. Strictly less keeps the first of equal entries,
// and 0 stays if none is nearer than kFeNoDistance.
uint32_t frc_nearest(int32_t red, int32_t green, int32_t blue) {
  auto diff = [](int32_t a, int32_t b) { return a > b ? a - b : b - a; };
  int32_t best = static_cast<int32_t>(kFeNoDistance);
  uint32_t found = 0;
  for (uint32_t i = 0; i < 255; ++i) {
    const uint32_t at = kFePaletteCopy + 3 * i;
    const int32_t d = diff(guest_r8(at), red) + diff(guest_r8(at + 1), green) + diff(guest_r8(at + 2), blue);
    if (d < best) {
      best = d;
      found = i;
    }
  }
  return found;
}
}  // namespace

void fe_race_colours_build_answer(GuestCpuState&) {
  for (const FeRaceColour& colour : kFeRaceColourTable)
    guest_w32(colour.address, frc_nearest(colour.red, colour.green, colour.blue));
  // Built after the loop above, because white's index is read back from the word the loop stores.
  const uint8_t list[8] = {245, 248, 240, 250, guest_r8(kFeRaceColourWhite), 249, 252, 251};
  for (uint32_t i = 0; i < 8; ++i) guest_w8(kFeRoadColourList + i, list[i]);
}

namespace {
// The library's palette read, table and remap as stand-ins that change nothing; the copy a grey
// ramp with the pure colours at `base` (red, green, blue, yellow, white) and the colour words and
// road list stale.
void frc_case(GuestCpuState& c, uint32_t base) {
  for (uint32_t a : {kPalGetEntries6bit, kPalBuildShadeRemap, kPalSetRemap}) fake_routine(a);
  for (uint32_t i = 0; i < 256; ++i)
    for (uint32_t k = 0; k < 3; ++k) guest_w8(kFePaletteCopy + 3 * i + k, static_cast<uint8_t>(i / 4));
  const uint8_t pure[5][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}, {63, 63, 63}};
  for (uint32_t p = 0; p < 5; ++p)
    for (uint32_t k = 0; k < 3; ++k) guest_w8(kFePaletteCopy + 3 * (base + p) + k, pure[p][k]);
  // 0xEEEE is above any index the search can give, so a word left unwritten stands out.
  for (const FeRaceColour& colour : kFeRaceColourTable) guest_w32(colour.address, 0xEEEE);
  for (uint32_t i = 0; i < 8; ++i) guest_w8(kFeRoadColourList + i, 0xEE);
  c.eax = 0x31;
  c.ecx = 0x32;
  c.edx = 0x33;
}
#define FRC_WORDS                                                                                             \
  {{kFeRaceColourTable[0].address}, {kFeRaceColourTable[2].address}, {kFeRaceColourTable[7].address},         \
   {kFeRaceColourWhite}, {kFeRaceColourTable[10].address}, {kFeRaceColourTable[18].address}, {kFeRoadColourList}, \
   {kFeRoadColourList + 4}}
// From 251 the white lands on entry 255, outside the search: a target of (63, 63, 63) then takes
// grey entry 248 (248 / 4 = 62, distance 3) before the equal 249 and 250.
const ContractCase kFeRaceColoursBuildCases[] = {
    {"the pure colours low in the palette", [](GuestCpuState& c) { frc_case(c, 10); }, fe_race_colours_build_answer,
     FRC_WORDS},
    {"the pure colours high, white past the entries matched", [](GuestCpuState& c) { frc_case(c, 251); },
     fe_race_colours_build_answer, FRC_WORDS},
};
#undef FRC_WORDS
}  // namespace

const RoutineContract kFeRaceColoursBuildContract = {
    kFeRaceColoursBuild, "fe_race_colours_build", kCtAll, 0, 0, kFeRaceColoursBuildCases,
    sizeof kFeRaceColoursBuildCases / sizeof kFeRaceColoursBuildCases[0]};
