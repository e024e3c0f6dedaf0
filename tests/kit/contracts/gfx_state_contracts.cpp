#include "tests/kit/contracts/gfx_state_contracts.h"

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_text.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/gfx_contracts.h"

void gfx_reset_clip_answer(GuestCpuState& c) {
  call_args(c, kGfxSetClip, kGfxResetClip,
            {0, guest_r32(kDrawContext + kBmpWidth), 0, guest_r32(kDrawContext + kBmpHeight)});
}

void font_save_state_answer(GuestCpuState& c) {
  for (uint32_t i = 0; i < kTextStateBytes; ++i) guest_w8(arg<0>(c) + i, guest_r8(kTextState + i));
}

void font_restore_state_answer(GuestCpuState& c) {
  const uint32_t area = arg<0>(c);
  EXPECT_FALSE(guest_r32(area + kTsMapping) != 0 && guest_r32(area + kTsDepth) == 4)
      << "font_restore_state's stand-in covers a text state that does not blend 4-bit glyphs";
  for (uint32_t i = 0; i < kTextStateBytes; ++i) guest_w8(kTextState + i, guest_r8(area + i));
}

namespace {
constexpr uint32_t kGsCtArea = 0x2009000;     // a 164-byte save area
constexpr uint32_t kGsCtClipArgs = 0x2009100;  // gfx_set_clip's four arguments, as the stand-in saw them

#define GS_CT_CASES(name) name, sizeof name / sizeof name[0]

void gs_ct_context(uint32_t width, uint32_t height) {
  guest_w32(kDrawContext + kBmpWidth, width);
  guest_w32(kDrawContext + kBmpHeight, height);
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
  guest_w32(kGsCtArea + kTsMapping, mapping);
  guest_w32(kGsCtArea + kTsDepth, depth);
  push(c, kGsCtArea);
}
#define GS_CT_STATE_WORDS(at)                                                                        \
  {{(at), 4}, {(at) + kTsDepth, 4}, {(at) + kTsMapping, 4}, {(at) + kTsForeground, 4}, {(at) + kTsFont, 4}, \
   {(at) + kTsBlendTable, 4}, {(at) + kTextStateBytes - 4, 4}, {(at) + kTextStateBytes, 4}}

const ContractCase kFontSaveStateCases[] = {
    {"a state copied out", [](GuestCpuState& c) { gs_ct_states(c, 0, 1); }, font_save_state_answer,
     GS_CT_STATE_WORDS(kGsCtArea)},
};
const ContractCase kFontRestoreStateCases[] = {
    {"a 1-bit font's state", [](GuestCpuState& c) { gs_ct_states(c, 0, 1); }, font_restore_state_answer,
     GS_CT_STATE_WORDS(kTextState)},
    {"a 4-bit font's state drawn without blending", [](GuestCpuState& c) { gs_ct_states(c, 0, 4); },
     font_restore_state_answer, GS_CT_STATE_WORDS(kTextState)},
};
#undef GS_CT_STATE_WORDS
}  // namespace

const RoutineContract kGfxResetClipContract = {kGfxResetClip, "gfx_reset_clip", kCtCalleeSaved, 0, 0,
                                               GS_CT_CASES(kGfxResetClipCases)};
const RoutineContract kFontSaveStateContract = {kFontSaveState, "font_save_state", kCtAll | kCtFlags, 0, 0,
                                                GS_CT_CASES(kFontSaveStateCases)};
const RoutineContract kFontRestoreStateContract = {kFontRestoreState, "font_restore_state", kCtCalleeSaved, 0, 0,
                                                   GS_CT_CASES(kFontRestoreStateCases)};
#undef GS_CT_CASES
