/*
 * Answers for the clip reset, the text state's save and restore, and font_set, with the cases that
 * set up guest memory for them. The text state is one block at kTextState that the three font
 * answers share: font_set fills its fields from a font resource, while save and restore copy the
 * whole block to and from an area. Calls to gfx_set_clip and font_prepare go out through the guest
 * call helpers, so the cases put fakes in their place first. Restore and font_set fail the test on
 * input they do not cover.
 */
#include "tests/kit/contracts/gfx_state_contracts.h"

#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_text.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/data/font_writer.h"
#include "game/lib/sys/sys_mem.h"

// The order is left, right, top, bottom, with the right and bottom edges equal to the width and
// height: a 640 x 480 context passes 0, 640, 0, 480.
void gfx_reset_clip_answer(GuestCpuState& c) {
  call_args(c, kGfxSetClip, kGfxResetClip,
            {0, guest_r32(kDrawContext + kBmpWidth), 0, guest_r32(kDrawContext + kBmpHeight)});
}

void font_save_state_answer(GuestCpuState& c) {
  for (uint32_t i = 0; i < kTextStateBytes; ++i) guest_w8(arg<0>(c) + i, guest_r8(kTextState + i));
}

void font_restore_state_answer(GuestCpuState& c) {
  const uint32_t area = arg<0>(c);
  // Either condition alone is covered: mapping off with 4-bit glyphs, or mapping on with another
  // depth. The check reads the area, since the text state still holds the old values, and a failed
  // check does not stop the copy.
  EXPECT_FALSE(guest_r32(area + kTsMapping) != 0 && guest_r32(area + kTsDepth) == 4)
      << "font_restore_state's stand-in covers a text state that does not blend 4-bit glyphs";
  for (uint32_t i = 0; i < kTextStateBytes; ++i) guest_w8(kTextState + i, guest_r8(area + i));
}

void font_set_answer(GuestCpuState& c) {
  const uint32_t font = arg<0>(c);
  bool known = false;
  // A tag is compared as one 32-bit word against what guest memory holds at each tag address, so
  // those strings must be in place before the call. With no match the answer returns with the text
  // state untouched and font_prepare not called.
  for (const uint32_t t : kFontTags) known = known || guest_r32(t) == guest_r32(font + kFontTag);
  if (!known) {
    ADD_FAILURE() << "font_set's stand-in covers fonts with a font tag";
    return;
  }
  // The font's size is not passed in, so the check may read up to the end of guest memory. Damage
  // is reported, but the fields are still set afterwards.
  const char* damage = font_resource_damage(font, kGuestMemorySize - font);
  EXPECT_EQ(damage, nullptr) << "font_set's stand-in covers sound fonts";
  const auto set = [](uint32_t field, uint32_t value) { guest_w32(kTextState + field, value); };
  // The steps and pens are signed bytes, widened before they are stored or added: steps of 7 and 2
  // give a line height of 9.
  const int32_t step1 = guest_rs8(font + kFontLineStep1), step2 = guest_rs8(font + kFontLineStep2);
  set(kTsPenX, static_cast<uint32_t>(int32_t{guest_rs8(font + kFontPenX)}));
  set(kTsPenY, static_cast<uint32_t>(int32_t{guest_rs8(font + kFontPenY)}));
  set(kTsLineStep1, static_cast<uint32_t>(step1));
  set(kTsLineStep2, static_cast<uint32_t>(step2));
  set(kTsLineHeight, static_cast<uint32_t>(step1 + step2));
  set(kTsLineHeightCopy, static_cast<uint32_t>(step1 + step2));
  set(kTsFont, font);
  set(kTsMarker, kFontSetMarker);
  set(kTsMapping, 1);
  // The resource holds offsets from its own start; the text state gets full addresses, so it is
  // tied to where the font lies and the font must not move while it is set.
  const uint32_t count = guest_r16(font + kFontGlyphCount), image = font + guest_r32(font + kFontImageOffset);
  set(kTsGlyphCount, count);
  set(kTsGlyphTable, font + guest_r32(font + kFontTableOffset));
  set(kTsGlyphImage, image);
  // The low 7 bits of the image's first byte pick the format table entry; without the mask a set
  // top bit would read past the 128 entries this can reach.
  const uint32_t depth = guest_r8(kPixelFormatBits + (guest_r8(image) & 0x7F));
  set(kTsDepth, depth);
  // Rows are rounded up to whole bytes: 10 pixels at 4 bits are 40 bits, (40 + 7) >> 3 = 5 bytes,
  // and at 1 bit (10 + 7) >> 3 = 2.
  const int32_t bits = static_cast<int32_t>(depth * static_cast<uint32_t>(int32_t{guest_rs16(image + 4)}));
  set(kTsRowBytes, static_cast<uint32_t>((bits + 7) >> 3));
  // Two-byte codes follow from the font's kind in the low two flag bits, or from 256 glyphs or
  // more whatever the flags say.
  const bool two_byte = (guest_r16(font + kFontFlags) & 3) == kFontKindDouble || count >= 256;
  set(kTsFetch, two_byte ? kFontFetchDouble : kFontFetchByte);
  // font_prepare must run once the fields above are set, so that it sees the new font. The adjust
  // field is cleared after it and ends as 0 whatever the call leaves there.
  call(c, kFontPrepare, kFontSet);
  set(kTsAdjust, 0);
}

namespace {
// Besides the font, this writes the first tag's string and the depths of both image formats,
// because font_set looks up all of these in guest memory. The negative x pen tests the sign
// extension.
void gs_ct_write_font(uint32_t at, uint32_t depth, uint16_t flags) {
  fontfile::Font font = fontfile::gap_free_font(65, 70, 6, 9, depth);
  font.flags = flags;
  font.pen_x = -2;
  font.pen_y = 3;
  font.line_step1 = 7;
  font.line_step2 = 2;
  const std::vector<uint8_t> bytes = fontfile::font_bytes(font);
  guest_write(at, bytes.data(), static_cast<uint32_t>(bytes.size()));
  guest_string_write(kFontTags[0], font.tag.c_str());
  guest_w8(kPixelFormatBits + (fontfile::kImage1bit & 0x7F), 1);
  guest_w8(kPixelFormatBits + (fontfile::kImage4bit & 0x7F), 4);
}
}  // namespace

void font_set_write_font(uint32_t at) { gs_ct_write_font(at, 1, 0); }

namespace {
constexpr uint32_t kGsCtArea = 0x2009000;     // a 164-byte save area
constexpr uint32_t kGsCtClipArgs = 0x2009100;  // gfx_set_clip's four arguments, as the stand-in saw them

// Expands to two initialisers, the table and its length, so it needs the array itself and not a
// pointer to it.
#define GS_CT_CASES(name) name, sizeof name / sizeof name[0]

void gs_ct_context(uint32_t width, uint32_t height) {
  guest_w32(kDrawContext + kBmpWidth, width);
  guest_w32(kDrawContext + kBmpHeight, height);
  // The fake copies its four arguments to guest memory, where the case's words can show them. They
  // start at esp + 4 because the return address lies at esp.
  contract_fake(kGfxSetClipContract, [](GuestCpuState& f) {
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kGsCtClipArgs + 4 * i, guest_r32(f.esp + 4 + 4 * i));
  });
}
#define GS_CT_CLIP_WORDS \
  {{kGsCtClipArgs, 4}, {kGsCtClipArgs + 4, 4}, {kGsCtClipArgs + 8, 4}, {kGsCtClipArgs + 12, 4}}

const ContractCase kGfxResetClipCases[] = {
    {"a 640 x 480 context", [](GuestCpuState&) { gs_ct_context(640, 480); }, gfx_reset_clip_answer, GS_CT_CLIP_WORDS},
    {"a 320 x 200 context", [](GuestCpuState&) { gs_ct_context(320, 200); }, gfx_reset_clip_answer, GS_CT_CLIP_WORDS},
};
#undef GS_CT_CLIP_WORDS

// The text state and the area filled with distinct words; `mapping` and `depth` set in the area.
void gs_ct_states(GuestCpuState& c, uint32_t mapping, uint32_t depth) {
  for (uint32_t i = 0; i < kTextStateBytes; i += 4) {
    guest_w32(kTextState + i, 0x1000 + i);
    guest_w32(kGsCtArea + i, 0x7000 + i);
  }
  // Set after the fill, which would otherwise overwrite both fields.
  guest_w32(kGsCtArea + kTsMapping, mapping);
  guest_w32(kGsCtArea + kTsDepth, depth);
  push(c, kGsCtArea);
}
// The last entry is the word just past the block, which a copy of the right length leaves alone.
#define GS_CT_STATE_WORDS(at)                                                                        \
  {{(at), 4}, {(at) + kTsDepth, 4}, {(at) + kTsMapping, 4}, {(at) + kTsForeground, 4}, {(at) + kTsFont, 4}, \
   {(at) + kTsBlendTable, 4}, {(at) + kTextStateBytes - 4, 4}, {(at) + kTextStateBytes, 4}}

const ContractCase kFontSaveStateCases[] = {
    {"a state copied out", [](GuestCpuState& c) { gs_ct_states(c, 0, 1); }, font_save_state_answer,
     GS_CT_STATE_WORDS(kGsCtArea)},
};
// Mapping is 0 in both, so the 4-bit case stays within what the restore's answer covers.
const ContractCase kFontRestoreStateCases[] = {
    {"a 1-bit font's state", [](GuestCpuState& c) { gs_ct_states(c, 0, 1); }, font_restore_state_answer,
     GS_CT_STATE_WORDS(kTextState)},
    {"a 4-bit font's state drawn without blending", [](GuestCpuState& c) { gs_ct_states(c, 0, 4); },
     font_restore_state_answer, GS_CT_STATE_WORDS(kTextState)},
};
#undef GS_CT_STATE_WORDS

constexpr uint32_t kGsCtFont = 0x2460000;
// A font resource outside any block with the library's first font tag, its glyph image's format
// known to the format table, and font_prepare stood in for.
void gs_ct_font(GuestCpuState& c, uint32_t depth, uint16_t flags) {
  gs_ct_write_font(kGsCtFont, depth, flags);
  guest_w32(kMemHeapMutexPtr, 0);
  fake_routine(kFontPrepare);
  // No field starts at 0 or 1, so the cleared adjust field and the mapping of 1 show that they
  // were really written.
  for (uint32_t i = 0; i < kTextStateBytes; i += 4) guest_w32(kTextState + i, 0x2000 + i);
  push(c, kGsCtFont);
}
// The first case expects an x pen of -2, a line height of 9 and a depth of 1. The second passes
// flags of 2, which select the two-byte fetch although the font has few glyphs.
const ContractCase kFontSetCases[] = {
    {"a 1-bit font of one-byte codes", [](GuestCpuState& c) { gs_ct_font(c, 1, 0); }, font_set_answer,
     {{kTextState + kTsPenX}, {kTextState + kTsPenY}, {kTextState + kTsLineHeight}, {kTextState + kTsFont},
      {kTextState + kTsMarker}, {kTextState + kTsGlyphImage}, {kTextState + kTsDepth}, {kTextState + kTsRowBytes}}},
    {"a 4-bit font of two-byte codes", [](GuestCpuState& c) { gs_ct_font(c, 4, 2); }, font_set_answer,
     {{kTextState + kTsFetch}, {kTextState + kTsMapping}, {kTextState + kTsAdjust}, {kTextState + kTsGlyphTable},
      {kTextState + kTsGlyphCount}, {kTextState + kTsLineHeightCopy}, {kTextState + kTsDepth},
      {kTextState + kTsRowBytes}}},
};
}  // namespace

const RoutineContract kGfxResetClipContract = {kGfxResetClip, "gfx_reset_clip", kCtCalleeSaved, 0, 0,
                                               GS_CT_CASES(kGfxResetClipCases)};
// Saving must keep every register and the flags, unlike the other three routines here, so its
// answer only touches memory.
const RoutineContract kFontSaveStateContract = {kFontSaveState, "font_save_state", kCtAll | kCtFlags, 0, 0,
                                                GS_CT_CASES(kFontSaveStateCases)};
const RoutineContract kFontRestoreStateContract = {kFontRestoreState, "font_restore_state", kCtCalleeSaved, 0, 0,
                                                   GS_CT_CASES(kFontRestoreStateCases)};
const RoutineContract kFontSetContract = {kFontSet, "font_set", kCtCalleeSaved, 0, 0, GS_CT_CASES(kFontSetCases)};
#undef GS_CT_CASES
