#include "tests/kit/contracts/font_contracts.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_text.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kFontCtText = 0x200D000;
constexpr uint32_t kFontCtFormat = 0x200D100;

// Arguments are pushed last first: background 0, then foreground 15. The text state already holds
// the same pair, so both words must stay as they are.
const ContractCase kSetColoursCases[] = {
    {"the colours already in force",
     [](GuestCpuState& c) {
       guest_w8(kDrawContext + kBmpBits, 8);
       guest_w32(kTextState + kTsForeground, 15);
       guest_w32(kTextState + kTsBackground, 0);
       push(c, 0);
       push(c, 15);
     },
     nullptr, {{kTextState + kTsForeground, 4}, {kTextState + kTsBackground, 4}}},
};
const ContractCase kPrintAtCases[] = {
    {"a text at 10, 20",
     [](GuestCpuState& c) {
       guest_string_write(kFontCtText, "lap");
       fake_routine(kFontSetCursor);
       fake_routine(kFontPrintFilled);
       push(c, 20);
       push(c, 10);
       push(c, kFontCtText);
     },
     nullptr, {}},
};
// The value 3 is pushed first, then the format, y and x, which leaves x nearest the top of the
// stack as the C convention for variable arguments requires.
const ContractCase kPrintfAtCases[] = {
    {"a formatted number at 4, 8",
     [](GuestCpuState& c) {
       guest_string_write(kFontCtFormat, "%d laps");
       guest_w32(kTextState + kTsFetch, 0);
       fake_routine(kFontPrintAt);
       push(c, 3);
       push(c, kFontCtFormat);
       push(c, 8);
       push(c, 4);
     },
     nullptr, {}},
};
// A text 48 wide on a 320 wide screen starts at (320 - 48) / 2 = 136. The cursor is set to 7, 9,
// away from that place, so a cursor not put back would show in the words.
const ContractCase kDrawCentredCases[] = {
    {"a text centred at 96",
     [](GuestCpuState& c) {
       guest_string_write(kFontCtText, "paused");
       guest_w32(kScreenWidth, 320);
       guest_w32(kTextState + kTsCursorX, 7);
       guest_w32(kTextState + kTsCursorY, 9);
       fake_routine(kFontTextWidth).eax = 48;
       fake_routine(kFontSetCursor);
       fake_routine(kFontDrawString);
       push(c, 96);
       push(c, kFontCtText);
     },
     nullptr, {{kTextState + kTsCursorX, 4}, {kTextState + kTsCursorY, 4}}},
};
}  // namespace

#define FONT_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
// The last 0 before the cases is the number of argument bytes the routine removes; here the caller
// removes them.
const RoutineContract kFontSetColoursContract = {kFontSetColours, "font_set_colours", kCtCalleeSaved, 0, 0,
                                                 FONT_CT_CASES(kSetColoursCases)};
const RoutineContract kFontPrintAtContract = {kFontPrintAt, "font_print_at", kCtCalleeSaved, 0, 0,
                                              FONT_CT_CASES(kPrintAtCases)};
const RoutineContract kFontPrintfAtContract = {kFontPrintfAt, "font_printf_at", kCtCalleeSaved, 0, 0,
                                               FONT_CT_CASES(kPrintfAtCases)};
const RoutineContract kFontDrawCentredContract = {kFontDrawCentred, "font_draw_centred", kCtCalleeSaved, 0, 0,
                                                  FONT_CT_CASES(kDrawCentredCases)};
#undef FONT_CT_CASES
