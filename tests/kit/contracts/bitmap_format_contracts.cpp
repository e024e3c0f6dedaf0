#include "tests/kit/contracts/bitmap_format_contracts.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "host/runtime/routine.h"

namespace {
template <uint32_t kBits>
void gfx_fmt_ct_bits(GuestCpuState& c) {
  push(c, kBits);
}
const ContractCase kFormatCases[] = {
    {"1 bit", gfx_fmt_ct_bits<1>, gfx_format_for_bits_answer, {}},
    {"4 bits", gfx_fmt_ct_bits<4>, gfx_format_for_bits_answer, {}},
    {"8 bits", gfx_fmt_ct_bits<8>, gfx_format_for_bits_answer, {}},
    {"15 bits", gfx_fmt_ct_bits<15>, gfx_format_for_bits_answer, {}},
    {"16 bits", gfx_fmt_ct_bits<16>, gfx_format_for_bits_answer, {}},
    {"24 bits", gfx_fmt_ct_bits<24>, gfx_format_for_bits_answer, {}},
    {"32 bits", gfx_fmt_ct_bits<32>, gfx_format_for_bits_answer, {}},
    {"no such depth", gfx_fmt_ct_bits<12>, gfx_format_for_bits_answer, {}},
};
}  // namespace

void gfx_format_for_bits_answer(GuestCpuState& c) {
  switch (arg<0>(c)) {
    case 1: c.eax = kFormat1; break;
    case 4: c.eax = kFormat4; break;
    case 8: c.eax = kFormat8; break;
    case 15: c.eax = kFormat15; break;
    case 16: c.eax = kFormat16; break;
    case 24: c.eax = kFormat24; break;
    case 32: c.eax = kFormat32; break;
    default: c.eax = 0; break;
  }
}

const RoutineContract kGfxFormatForBitsContract = {kGfxFormatForBits, "gfx_format_for_bits", kCtCalleeSaved, kCtEax, 0,
                                                   kFormatCases, sizeof kFormatCases / sizeof kFormatCases[0]};
