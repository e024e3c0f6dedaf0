#pragma once
// Contracts of the drawing library's font routines that other components' tests stand in for
// (the developer screens' pages, above all). Stack arguments are removed by the caller; ebx, esi,
// edi and ebp kept; no register answered that a caller reads. Their stand-ins record what is
// printed instead of drawing it.
#include "tests/kit/contract_fake.h"

// font_set_colours (foreground, background): the text colours and their blend ramp; colours
// already in force change nothing.
extern const RoutineContract kFontSetColoursContract;
// font_print_at (text, x, y): the text drawn from x, y (the cursor left after it).
extern const RoutineContract kFontPrintAtContract;
// font_printf_at (x, y, format, values...): the formatted text printed through font_print_at.
extern const RoutineContract kFontPrintfAtContract;
// font_draw_centred (text, y): the text drawn centred on the screen's width at y; the cursor
// comes back as it was.
extern const RoutineContract kFontDrawCentredContract;
