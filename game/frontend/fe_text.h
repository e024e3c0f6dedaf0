#pragma once
// Front-end text: the six glyph blend tables of the menu colours (`MenuTextColours`), built once
// per palette and copied over the graphics library's current table before each text, and the
// text routines on them: shadowed, fitted to a width, centred, and drawn straight onto the
// visible screen.
//
// Register-argument routines; each keeps ebx, ecx, edx, esi, edi and ebp unless its line says
// otherwise (eax is never kept). None returns a result.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Entry addresses.
constexpr uint32_t kTextInitColours = 0x46376C;       // ()
constexpr uint32_t kTextSelectColour = 0x4638C0;      // eax = 1 gold, 2 red, 3 white, other beige
// The colour numbers text_select_colour and the direct texts take.
constexpr uint32_t kTextSelectBeige = 0, kTextSelectGold = 1, kTextSelectRed = 2, kTextSelectWhite = 3;
constexpr uint32_t kTextDrawShadowed = 0x463CD8;      // eax text, edx x, ebx y; edx changed
constexpr uint32_t kTextDrawFitted = 0x463D34;        // eax text, edx x, ebx y, ecx limit; ebx ecx edx changed
constexpr uint32_t kTextDrawCentred = 0x463C60;       // eax = text, edx = x, ebx = y; edx changed
constexpr uint32_t kTextDrawDirect = 0x463934;        // eax text, edx x, ebx y; ebx edx changed
constexpr uint32_t kTextDrawDirectFitted = 0x463A18;  // eax text, edx x, ebx y, ecx limit; ebx ecx edx changed
constexpr uint32_t kTextDrawDirectCentred = 0x463B64; // eax text, edx centre x, ebx y; ebx edx changed

// MenuTextColours: six glyph blend tables.
constexpr uint32_t kTextColourWorking = 0x51DD18;  // the colour the next text is drawn in
constexpr uint32_t kTextColourRed = 0x51ED58;
constexpr uint32_t kTextColourShadow = 0x51FD98;   // black
constexpr uint32_t kTextColourWhite = 0x5210D8;
constexpr uint32_t kTextColourBeige = 0x522118;
constexpr uint32_t kTextColourGold = 0x523158;
constexpr uint32_t kTextColourTableBytes = 4160;
constexpr uint32_t kTextColourShortCopy = 4096;   // what the selection copies of every colour but white

// The shadow's offset from the text, in pixels both ways.
constexpr int32_t kTextShadowOffset = 2;
// The fitted routines' cut: prefixes of kTextFitFirst .. kTextFitLast characters are measured.
constexpr uint32_t kTextFitFirst = 7;
constexpr uint32_t kTextFitLast = 49;
constexpr uint32_t kTextFitBufferBytes = 52;
// The temporary bitmap of the direct routines: text width + 10 wide, 45 (centred: 30) high.
constexpr uint32_t kTextDirectExtraWidth = 10;
constexpr uint32_t kTextDirectHeight = 45;
constexpr uint32_t kTextDirectCentredHeight = 30;

void text_init_colours(GuestCpuState& c);
void text_select_colour(GuestCpuState& c);
void text_draw_shadowed(GuestCpuState& c);
void text_draw_fitted(GuestCpuState& c);
void text_draw_centred(GuestCpuState& c);
void text_draw_direct(GuestCpuState& c);
void text_draw_direct_fitted(GuestCpuState& c);
void text_draw_direct_centred(GuestCpuState& c);
