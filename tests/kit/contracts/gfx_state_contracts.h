#pragma once
// Contracts of the graphics library's state routines that the developer pages stand in for: the
// clip reset and the text state's save and restore.
#include "tests/kit/contract_fake.h"

// gfx_reset_clip (): gfx_set_clip (0, context width, 0, context height) over the whole drawing
// context; ebx, esi, edi and ebp kept, nothing answered. The answer makes the same gfx_set_clip call.
extern const RoutineContract kGfxResetClipContract;
void gfx_reset_clip_answer(GuestCpuState& c);

// font_save_state (area): the 164-byte text state copied to the area; every register kept.
// font_restore_state (area): the area copied back into the text state, then the glyph blend table
// rebuilt when the restored state blends 4-bit glyphs; ebx, esi, edi and ebp kept. The restore's
// answer covers a state that does not blend (the rebuild does nothing) and fails the test on any
// other.
extern const RoutineContract kFontSaveStateContract;
extern const RoutineContract kFontRestoreStateContract;
void font_save_state_answer(GuestCpuState& c);
void font_restore_state_answer(GuestCpuState& c);

// font_set (font resource): a resource with one of the library's font tags becomes the text
// state's font (pens, line steps, glyph table and image, depth, row bytes, the character fetch for
// one- or two-byte codes, blending on), then font_prepare runs; ebx, esi, edi and ebp kept,
// nothing answered. A resource without a tag, or a damaged one, stops the game: the answer covers
// sound fonts and fails the test on any other.
extern const RoutineContract kFontSetContract;
void font_set_answer(GuestCpuState& c);
// Writes a sound 1-bit font resource at `at` with the library's first font tag and its glyph
// image's format in the format table: the font a test gives font_set where the game's image has
// one (the default font).
void font_set_write_font(uint32_t at);
