/*
 * Answers that redo in C++ what the guest's triangle area, span and pointer shape routines leave
 * in registers and memory, tied to the cases of each contract. A case's setup writes its input to
 * fixed guest addresses and pushes the arguments; the answer reads them back with arg and the
 * guest_ calls and leaves its result in the same memory or in eax, ecx and edx. The span answers
 * share the drawing context, the source base and the column table, so these must be set before one
 * runs. The two scaled shape drawers have cases but no answer.
 */
#include "tests/kit/contracts/gfx_sprite_contracts.h"

#include <initializer_list>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_pointer.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/gfx/gfx_pixel_read.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_sprite.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// Points are pairs of 32-bit words, x then y, and the indices count whole points, hence the step
// of 8. The arithmetic is unsigned so that it wraps at 32 bits; a negative area comes out as its
// two's complement. The differences are kept in ecx and edx because the contract counts both as
// results beside eax.
void gfx_tri_signed_area_answer(GuestCpuState& c) {
  const uint32_t points = arg<0>(c), indices = arg<1>(c);
  const auto x = [points](uint32_t n) { return guest_r32(points + 8 * n); };
  const auto y = [points](uint32_t n) { return guest_r32(points + 8 * n + 4); };
  const uint32_t i0 = guest_r32(indices), i1 = guest_r32(indices + 4), i2 = guest_r32(indices + 8);
  c.ecx = x(i0) - x(i1);
  c.edx = y(i0) - y(i1);
  c.eax = c.ecx * (y(i2) - y(i1)) - c.edx * (x(i2) - x(i1));
}

namespace {

constexpr uint32_t kGsCtShape = 0x2470000;

// A 16 x 8 shape centred at (8, 4), drawn at half scale at (100, 60); the bitmap drawer the
// routine passes it to stands in for the drawing.
void gs_ct_scaled(GuestCpuState& c, uint32_t core) {
  // The core drawer must be faked before the case runs, as the shape holds only its size and
  // centre here and no pixels to draw.
  fake_routine(core);
  guest_w16(kGsCtShape + kShapeWidth, 16);
  guest_w16(kGsCtShape + kShapeWidth + 2, 8);
  guest_w16(kGsCtShape + kShapeXCentre, 8);
  guest_w16(kGsCtShape + kShapeXCentre + 2, 4);
  // Arguments are pushed last to first: y, x, shape, then the scale, which ends up as the first
  // argument. Half scale is 0x8000, so 0x10000 stands for full size.
  for (const uint32_t v : {60u, 100u, kGsCtShape, 0x8000u}) push(c, v);
}
const ContractCase kBlendCases[] = {
    {"a shape at half scale", [](GuestCpuState& c) { gs_ct_scaled(c, kBmpDrawScaledBlend); }, nullptr, {}},
};
const ContractCase kKeyedCases[] = {
    {"a shape at half scale", [](GuestCpuState& c) { gs_ct_scaled(c, kBmpDrawScaledKeyed); }, nullptr, {}},
};

constexpr uint32_t kGsCtPoints = 0x2471000, kGsCtIndices = 0x2472000;
// Writes both lists as consecutive 32-bit words, so xy must hold x and y in turn and three must
// index points that are in it. The indices are pushed first, which leaves the points as argument
// 0, where gfx_tri_signed_area_answer reads them.
void gs_ct_triangle(GuestCpuState& c, std::initializer_list<int32_t> xy, std::initializer_list<uint32_t> three) {
  uint32_t at = kGsCtPoints;
  for (const int32_t v : xy) {
    guest_w32(at, static_cast<uint32_t>(v));
    at += 4;
  }
  at = kGsCtIndices;
  for (const uint32_t i : three) {
    guest_w32(at, i);
    at += 4;
  }
  push(c, kGsCtIndices);
  push(c, kGsCtPoints);
}
// The first case gives ecx = -10, edx = 0 and eax = -10 * 10 - 0 * 0 = -100; reversing the indices
// gives 0 * 0 - 10 * -10 = 100. The last one takes (40, 200), (-300, 20) and (5, -7): 340 * -27 -
// 180 * 305 = -64080. The unused point (99, 99) must not affect the area.
const ContractCase kTriAreaCases[] = {
    {"a clockwise triangle", [](GuestCpuState& c) { gs_ct_triangle(c, {0, 0, 10, 0, 10, 10, 99, 99}, {0, 1, 2}); },
     gfx_tri_signed_area_answer, {}},
    {"the same corners the other way", [](GuestCpuState& c) { gs_ct_triangle(c, {0, 0, 10, 0, 10, 10, 99, 99}, {2, 1, 0}); },
     gfx_tri_signed_area_answer, {}},
    {"points in a line: 0", [](GuestCpuState& c) { gs_ct_triangle(c, {-5, -5, 0, 0, 7, 7}, {0, 1, 2}); },
     gfx_tri_signed_area_answer, {}},
    {"indices past the first points, negative corners",
     [](GuestCpuState& c) { gs_ct_triangle(c, {1, 1, -300, 20, 5, -7, 40, 200}, {3, 1, 2}); }, gfx_tri_signed_area_answer, {}},
};

}  // namespace

const RoutineContract kGfxTriSignedAreaContract = {kGfxTriSignedArea, "gfx_tri_signed_area", kCtCalleeSaved,
                                                   kCtEax | kCtEcx | kCtEdx, 0, kTriAreaCases,
                                                   sizeof kTriAreaCases / sizeof kTriAreaCases[0]};

const RoutineContract kShapeDrawScaledBlendCopyContract = {kShapeDrawScaledBlendCopy, "shape_draw_scaled_blend",
                                                           kCtCalleeSaved, 0, 0, kBlendCases,
                                                           sizeof kBlendCases / sizeof kBlendCases[0]};
const RoutineContract kShapeDrawScaledKeyedCopyContract = {kShapeDrawScaledKeyedCopy, "shape_draw_scaled_keyed",
                                                           kCtCalleeSaved, 0, 0, kKeyedCases,
                                                           sizeof kKeyedCases / sizeof kKeyedCases[0]};

namespace {
// The pixel size a span routine picks for the drawing context's depth (a signed byte).
uint32_t gs_span_size() {
  // Depths round up to a whole pixel size: 15 bits give 2 bytes and 24 bits give 4. Read as
  // signed, a depth byte of 0x80 or more is negative and falls in the 1-byte choice.
  const int8_t bits = static_cast<int8_t>(guest_r8(kDrawContext + kBmpBits));
  return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}
uint32_t gs_read(uint32_t at, uint32_t size) {
  return size == 1 ? guest_r8(at) : size == 2 ? guest_r16(at) : guest_r32(at);
}
void gs_write(uint32_t at, uint32_t size, uint32_t v) {
  if (size == 1) guest_w8(at, static_cast<uint8_t>(v));
  else if (size == 2) guest_w16(at, static_cast<uint16_t>(v));
  else guest_w32(at, v);
}
// The two offsets are in bytes, but the column table holds pixel numbers, so only the table entry
// and the loop index are multiplied by the pixel size. With byte pixels, source offset 16, target
// offset 4 and a first column of 3, the byte at source + 19 goes to target + 4. The count is
// signed: 0 or less writes nothing.
void gs_span(GuestCpuState& c, bool keyed) {
  const uint32_t size = gs_span_size();
  const uint32_t out = guest_r32(kDrawContext + kBmpImage) + arg<0>(c);
  const uint32_t in = guest_r32(kSpanSourceBase) + arg<1>(c), table = guest_r32(kSpanColumnTable);
  for (int32_t i = 0; i < arg<2, int32_t>(c); ++i) {
    const uint32_t k = static_cast<uint32_t>(i);
    const uint32_t s = gs_read(in + size * guest_r32(table + 4 * k), size);
    // A skipped pixel still uses up its place: k moves on and the target keeps what it had there.
    if (keyed && s == (size == 1 ? 255u : 0u)) continue;
    gs_write(out + size * k, size, s);
  }
}
}  // namespace

void bmp_span_opaque_answer(GuestCpuState& c) { gs_span(c, false); }
void bmp_span_keyed_answer(GuestCpuState& c) { gs_span(c, true); }
// The context's depth is not consulted: offsets, columns and pixels are all single bytes, even on
// a 16-bit target.
void bmp_span_keyed_shadow_answer(GuestCpuState& c) {
  const uint32_t out = guest_r32(kDrawContext + kBmpImage) + arg<0>(c);
  const uint32_t in = guest_r32(kSpanSourceBase) + arg<1>(c), table = guest_r32(kSpanColumnTable);
  const int32_t count = arg<2, int32_t>(c);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t k = static_cast<uint32_t>(i);
    const uint8_t s = guest_r8(in + guest_r32(table + 4 * k));
    // 254 shades what is already in the target, so the old byte must be read before it is
    // overwritten. 255 matches neither branch and leaves the target as it was.
    if (s < 254) guest_w8(out + k, s);
    else if (s == 254) guest_w8(out + k, guest_r8(kRemapTable + guest_r8(out + k)));
  }
}

void cursor_set_shapes_answer(GuestCpuState& c) {
  const uint32_t list = arg<0>(c);
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t shape = guest_r32(list + 4 * i);
    // The slot before was filled earlier in this loop, so a gap passes along: A, 0, 0 becomes A,
    // A, A. The first slot has nothing before it and may stay 0.
    if (shape == 0 && i != 0) shape = guest_r32(kPointerShapes + 4 * (i - 1));
    guest_w32(kPointerShapes + 4 * i, shape);
  }
  // Without a first shape the hot spots keep their old values. Past this point all three slots are
  // nonzero, because each gap took the one before it, so the loop below never reads a centre
  // through address 0.
  if (guest_r32(kPointerShapes) == 0) return;
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t shape = guest_r32(kPointerShapes + 4 * i);
    // Centres are signed 16-bit values and must be sign-extended: -2 is stored as 0xFFFFFFFE.
    guest_w32(kPointerHotX + 4 * i, static_cast<uint32_t>(int32_t{guest_rs16(shape + kShapeXCentre)}));
    guest_w32(kPointerHotY + 4 * i, static_cast<uint32_t>(int32_t{guest_rs16(shape + kShapeYCentre)}));
  }
}

namespace {

constexpr uint32_t kGsCtTarget = 0x2473000, kGsCtSource = 0x2474000, kGsCtTable = 0x2475000;

// A target of the given depth filled with 0x11, a source whose bytes count up in threes with the
// keys and the shadow value among the picked pixels, a column table picking columns 3, 0, 1, 1, 2, 5, 4, 7.
void gs_ct_span(GuestCpuState& c, uint32_t bits, int32_t count) {
  guest_w8(kDrawContext + kBmpBits, static_cast<uint8_t>(bits));
  guest_w32(kDrawContext + kBmpImage, kGsCtTarget);
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kGsCtTarget + i, 0x11);
  // The values wrap at 256: the picked region starts at byte 16 with 0xF0 + 48 = 0x120, stored as
  // 0x20. The keys below are written after this fill, which would otherwise overwrite them.
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kGsCtSource + i, static_cast<uint8_t>(0xF0 + 3 * i));
  guest_w8(kGsCtSource + 16 + 1, 255);     // the byte key (skipped by the shadow span too)
  guest_w8(kGsCtSource + 16 + 2, 254);     // the shadow value
  guest_w16(kGsCtSource + 16 + 2 * 4, 0);  // a 16-bit key
  // This lands on the same address as the 16-bit key and clears four bytes, so 16-bit columns 4
  // and 5 are both 0. The six-pixel 16-bit case picks column 5 and not 4, and so depends on this
  // write for its key.
  guest_w32(kGsCtSource + 16 + 4 * 2, 0);  // a 32-bit key
  const uint32_t columns[] = {3, 0, 1, 1, 2, 5, 4, 7};
  for (uint32_t i = 0; i < 8; ++i) guest_w32(kGsCtTable + 4 * i, columns[i]);
  // Flipping the top bit changes every value, so a shaded byte always differs from the one before:
  // 0x11 becomes 0x91.
  for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, static_cast<uint8_t>(i ^ 0x80));
  guest_w32(kSpanSourceBase, kGsCtSource);
  guest_w32(kSpanColumnTable, kGsCtTable);
  // Pushed last to first: count, source offset 16, target offset 4. The target offset leaves four
  // bytes in front of the span that must stay 0x11.
  push(c, static_cast<uint32_t>(count));
  push(c, 16);
  push(c, 4);
}
// The first 32 target bytes. The longest span, five 32-bit pixels, fills bytes 4 to 23, so the
// words on both sides of it show a write outside the span.
#define GS_CT_TARGET_WORDS                                                                                   \
  {                                                                                                         \
    {kGsCtTarget}, {kGsCtTarget + 4}, {kGsCtTarget + 8}, {kGsCtTarget + 12}, {kGsCtTarget + 16},            \
        {kGsCtTarget + 20}, {kGsCtTarget + 24}, {kGsCtTarget + 28}                                          \
  }
const ContractCase kSpanOpaqueCases[] = {
    {"byte pixels", [](GuestCpuState& c) { gs_ct_span(c, 8, 8); }, bmp_span_opaque_answer, GS_CT_TARGET_WORDS},
    {"15 bits: 16-bit pixels", [](GuestCpuState& c) { gs_ct_span(c, 15, 6); }, bmp_span_opaque_answer,
     GS_CT_TARGET_WORDS},
    {"24 bits: 32-bit pixels", [](GuestCpuState& c) { gs_ct_span(c, 24, 5); }, bmp_span_opaque_answer,
     GS_CT_TARGET_WORDS},
    {"a count of 0: nothing", [](GuestCpuState& c) { gs_ct_span(c, 8, 0); }, bmp_span_opaque_answer,
     GS_CT_TARGET_WORDS},
};
// With byte pixels, target bytes 4 to 11 end as 29 20 11 11 FE 2F 2C 35 in hex: column 1 holds 255
// and is picked twice, leaving two bytes of the fill. In the 16-bit and 32-bit cases the last
// pixel is the one left out.
const ContractCase kSpanKeyedCases[] = {
    {"byte pixels, 255 left out", [](GuestCpuState& c) { gs_ct_span(c, 8, 8); }, bmp_span_keyed_answer,
     GS_CT_TARGET_WORDS},
    {"16-bit pixels, 0 left out", [](GuestCpuState& c) { gs_ct_span(c, 16, 6); }, bmp_span_keyed_answer,
     GS_CT_TARGET_WORDS},
    {"32-bit pixels, 0 left out", [](GuestCpuState& c) { gs_ct_span(c, 32, 5); }, bmp_span_keyed_answer,
     GS_CT_TARGET_WORDS},
};
// The first case matches the keyed byte span except for 254, which turns 0x11 into 0x91 at target
// byte 8. In the second only bytes 4 and 5 change, as the third pixel is 255.
const ContractCase kSpanKeyedShadowCases[] = {
    {"written, shaded and skipped bytes", [](GuestCpuState& c) { gs_ct_span(c, 8, 8); }, bmp_span_keyed_shadow_answer,
     GS_CT_TARGET_WORDS},
    {"bytes at a 16-bit target too", [](GuestCpuState& c) { gs_ct_span(c, 16, 3); }, bmp_span_keyed_shadow_answer,
     GS_CT_TARGET_WORDS},
};

constexpr uint32_t kGsCtList = 0x2476000, kGsCtShapes = 0x2477000;
// Three shapes (or 0 where `which` says) of sizes 8 x 4, 12 x 6, 4 x 10 with their centres.
void gs_ct_pointer(GuestCpuState& c, std::initializer_list<bool> which) {
  uint32_t i = 0;
  for (const bool present : which) {
    const uint32_t shape = kGsCtShapes + 0x100 * i;
    // The widest shape is the second and the tallest the third, so a size taken for the largest
    // must combine 12 and 10 from different shapes. The centres are (1, 0), (2, -2) and (3, -4),
    // which brings negative hot spots into the cases.
    guest_w16(shape + kShapeWidth, static_cast<uint16_t>(8 + 4 * (i % 2) - 4 * (i / 2)));
    guest_w16(shape + kShapeHeight, static_cast<uint16_t>(4 + 2 * i + 2 * (i / 2)));
    guest_w16(shape + kShapeXCentre, static_cast<uint16_t>(i + 1));
    guest_w16(shape + kShapeYCentre, static_cast<uint16_t>(static_cast<int16_t>(-2 * static_cast<int32_t>(i))));
    guest_w32(kGsCtList + 4 * i, present ? shape : 0);
    ++i;
  }
  // Marker values, so that a slot or hot spot left alone can be told from one that was set. With
  // no first shape the hot spots must still read 0x7777.
  for (uint32_t k = 0; k < 3; ++k) {
    guest_w32(kPointerShapes + 4 * k, 0x9999);
    guest_w32(kPointerHotX + 4 * k, 0x7777);
    guest_w32(kPointerHotY + 4 * k, 0x7777);
  }
  fake_routine(kCursorMakeSaveUnder);
  push(c, kGsCtList);
}
#define GS_CT_POINTER_WORDS                                                                              \
  {                                                                                                     \
    {kPointerShapes}, {kPointerShapes + 4}, {kPointerShapes + 8}, {kPointerHotX}, {kPointerHotX + 8},    \
        {kPointerHotY}, {kPointerHotY + 4}, {kPointerHotY + 8}                                          \
  }
// The second case ends with the first shape in all three slots and its centre (1, 0) as each hot
// spot. The third ends with 0 and then the second shape twice.
const ContractCase kCursorSetShapesCases[] = {
    {"three shapes", [](GuestCpuState& c) { gs_ct_pointer(c, {true, true, true}); }, cursor_set_shapes_answer,
     GS_CT_POINTER_WORDS},
    {"the second and third taken from the one before",
     [](GuestCpuState& c) { gs_ct_pointer(c, {true, false, false}); }, cursor_set_shapes_answer, GS_CT_POINTER_WORDS},
    {"no first shape: the shapes set, no hot spots",
     [](GuestCpuState& c) { gs_ct_pointer(c, {false, true, false}); }, cursor_set_shapes_answer, GS_CT_POINTER_WORDS},
};

}  // namespace

const RoutineContract kBmpSpanOpaqueContract = {kBmpSpanOpaque, "enh_bmp_span_opaque", kCtCalleeSaved, 0, 0,
                                                kSpanOpaqueCases, sizeof kSpanOpaqueCases / sizeof kSpanOpaqueCases[0]};
const RoutineContract kBmpSpanKeyedContract = {kBmpSpanKeyed, "bmp_span_keyed", kCtCalleeSaved, 0, 0, kSpanKeyedCases,
                                               sizeof kSpanKeyedCases / sizeof kSpanKeyedCases[0]};
const RoutineContract kBmpSpanKeyedShadowContract = {kBmpSpanKeyedShadow, "bmp_span_keyed_shadow", kCtCalleeSaved, 0,
                                                     0, kSpanKeyedShadowCases,
                                                     sizeof kSpanKeyedShadowCases / sizeof kSpanKeyedShadowCases[0]};
const RoutineContract kCursorSetShapesContract = {kCursorSetShapes, "cursor_set_shapes", kCtCalleeSaved, 0, 0,
                                                  kCursorSetShapesCases,
                                                  sizeof kCursorSetShapesCases / sizeof kCursorSetShapesCases[0]};
