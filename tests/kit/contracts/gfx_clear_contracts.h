#pragma once
// The contract of the graphics library's two-page clear that other components' tests stand in for.
#include "tests/kit/contract_fake.h"

// gfx_clear_screens (pixel), stack argument the caller removes: the drawing context saved, then
// twice the back page begun, filled with the pixel through raster_fill_clip_rect and presented,
// and the context restored; ebx, esi, edi and ebp kept, nothing answered. A stand-in clears
// nothing (its callers read no word of the pages).
extern const RoutineContract kGfxClearScreensContract;
