/*
 * Gives reference answers and test cases for fixed-point trigonometry, vector and matrix routines,
 * projection set-up, raster helpers and 3D objects. The trigonometric answers are computed in
 * floating point and rounded, and their cases stick to angles or ratios that fall on the lookup
 * tables' entries, where no interpolation is needed. Set-up functions lay tables, vectors or
 * objects at fixed guest addresses and push the arguments last first. The answers then read those
 * same arguments and write the expected memory and eax. Some answers only derive eax from output
 * already in memory, so their cases write that output first.
 */
#include "tests/kit/contracts/r3d_contracts.h"

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

// The angle counts 65536 to a turn and only its low 16 bits matter; the result has 16 fraction
// bits. 0x4000, a quarter turn, gives 65536, which is 1.0.
int32_t fx_true_sin16(uint32_t angle) {
  return static_cast<int32_t>(std::lround(std::sin(2 * std::numbers::pi * (angle & 0xFFFF) / 65536.0) * 65536.0));
}
int32_t fx_true_cos16(uint32_t angle) {
  return static_cast<int32_t>(std::lround(std::cos(2 * std::numbers::pi * (angle & 0xFFFF) / 65536.0) * 65536.0));
}

// Gives the angle of a over b with 65536 to a turn, from -0x8000 to 0x8000. The first argument
// plays the part of the sine and the second that of the cosine: (0x30000, 0) gives 0x4000.
int32_t fx_true_atan2_16(int32_t a, int32_t b) {
  // The magnitude is taken by unsigned subtraction, because negating the most negative int32_t as
  // a signed value would overflow.
  const uint32_t ma = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  const uint32_t mb = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  // Equal magnitudes are settled here, exactly and without floating point. This also takes in (0,
  // 0), which gives 0x2000 where std::atan2 would give 0.
  if (ma == mb) {
    // The diagonal of the octant the signs give.
    const int32_t eighth = 0x2000;
    // For (0x4000, -0x4000) this is 0x8000 - 0x2000 = 0x6000; the line below gives -0x6000 when
    // both are negative.
    if (a >= 0) return b >= 0 ? eighth : 0x8000 - eighth;
    return b >= 0 ? -eighth : eighth - 0x8000;
  }
  return static_cast<int32_t>(std::lround(std::atan2(static_cast<double>(a), static_cast<double>(b)) /
                                          (2 * std::numbers::pi) * 65536.0));
}
void fx_atan2_answer(GuestCpuState& c) { c.eax = static_cast<uint32_t>(fx_true_atan2_16(arg<0, int32_t>(c), arg<1, int32_t>(c))); }
// Lays 257 entries, for ratios from 0 to 1 in steps of 1/256. The last is needed for a ratio of
// exactly 1 and holds 0x2000, an eighth of a turn.
void fx_true_atan_table() {
  for (uint32_t k = 0; k <= 256; ++k)
    guest_w32(kAtanTable + 4 * k,
              static_cast<uint32_t>(std::lround(std::atan(k / 256.0) / (2 * std::numbers::pi) * 65536.0)));
}

// Moves the window without changing its size: each centre is the new origin plus the half size
// already stored. The answer in eax is the new vertical centre.
void fx_proj_set_origin_answer(GuestCpuState& c) {
  const uint32_t x = arg<0>(c), y = arg<1>(c);
  guest_w32(kProjOriginX, x);
  guest_w32(kProjCentreX, x + guest_r32(kProjHalfWidth));
  guest_w32(kProjOriginY, y);
  guest_w32(kProjCentreY, y + guest_r32(kProjHalfHeight));
  c.eax = guest_r32(kProjCentreY);
}
void fx_proj_set_fov_window_answer(GuestCpuState& c) {
  // Turns degrees into 1024ths of a turn, rounded down: 60 gives 61440 / 360 = 170 and 90 gives
  // 256. The second argument plays no part in the words written here.
  guest_w32(kProjAngleH, (arg<0>(c) << 10) / 360u);
  // Halving drops the odd pixel, so a width of 321 gives 160. The centres below are rebuilt from
  // these halves and the origin already stored.
  const uint32_t half_width = arg<2>(c) >> 1, half_height = arg<3>(c) >> 1;
  guest_w32(kProjHalfWidth, half_width);
  guest_w32(kProjHalfHeight, half_height);
  guest_w32(kProjCentreX, guest_r32(kProjOriginX) + half_width);
  guest_w32(kProjCentreY, guest_r32(kProjOriginY) + half_height);
}
// Answers the table that was in use before the call. An argument of 0 changes nothing, so it
// serves to ask for the current table.
void fx_proj_set_table_answer(GuestCpuState& c) {
  const uint32_t previous = guest_r32(kProjTable);
  if (arg<0>(c) != 0) guest_w32(kProjTable, arg<0>(c));
  c.eax = previous;
}

void obj3d_set_material_image_answer(GuestCpuState& c) {
  // The object holds a pointer to its material array, so the address takes a read first, then the
  // step to material arg<1>. Only that material's image word is written.
  guest_w32(guest_r32(arg<0>(c) + kObjMaterials) + kObjMatBytes * arg<1>(c) + kObjMatImage, arg<2>(c));
  c.eax = arg<2>(c);
}

void fx_sin_answer(GuestCpuState& c) { c.eax = static_cast<uint32_t>(fx_true_sin16(arg<0>(c))); }
void fx_cos_answer(GuestCpuState& c) { c.eax = static_cast<uint32_t>(fx_true_cos16(arg<0>(c))); }

namespace {

// The game's quarter-wave table of the true sine (257 entries, k/256 of a quarter turn); a case
// lays it and pushes its angle.
int32_t r3d_ct_table_sine(uint32_t k) {
  return static_cast<int32_t>(std::lround(std::sin(k * std::numbers::pi / 512.0) * 65536.0));
}
// Entry 256 is included, so the table holds both ends of the quarter wave; r3d_ct_cos127 also
// reads its cosine backwards from that end.
void r3d_ct_sine_table() {
  for (uint32_t k = 0; k <= 256; ++k) guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(r3d_ct_table_sine(k)));
}
void r3d_ct_angle(GuestCpuState& c, uint32_t angle) {
  r3d_ct_sine_table();
  push(c, angle);
}

// The angle is pasted into the lambda as a constant, so nothing has to be captured. The answer
// stays null here because sine and cosine share these cases; r3d_ct_with fills it in.
#define R3D_CT_ANGLE(name, angle) {name, [](GuestCpuState& c) { r3d_ct_angle(c, angle); }, nullptr, {}}

// One case per quadrant, a table entry inside each, and an angle above 16 bits (only its low 16
// count).
ContractCase r3d_ct_with(ContractCase k, void (*answer)(GuestCpuState&)) {
  // The case arrives by value, so setting its answer leaves the shared table unchanged.
  k.answer = answer;
  return k;
}

// Each angle is a multiple of 0x40, the step between table entries: 0x0A40 is entry 41. The last
// one, 0x12000, must act as 0x2000 once its upper bits are dropped.
const ContractCase kAngles[] = {
    R3D_CT_ANGLE("a zero angle", 0),
    R3D_CT_ANGLE("a table entry in the first quadrant", 0x0A40),
    R3D_CT_ANGLE("a quarter turn", 0x4000),
    R3D_CT_ANGLE("a table entry in the second quadrant", 0x5C80),
    R3D_CT_ANGLE("a half turn", 0x8000),
    R3D_CT_ANGLE("a table entry in the third quadrant", 0x9FC0),
    R3D_CT_ANGLE("three quarters", 0xC000),
    R3D_CT_ANGLE("a table entry in the fourth quadrant", 0xF040),
    R3D_CT_ANGLE("an angle past a whole turn", 0x12000),
};
constexpr size_t kAngleCount = sizeof kAngles / sizeof kAngles[0];

// Wraps the array in a struct because a function cannot return a bare array by value.
struct Cases {
  ContractCase items[kAngleCount];
};
// Makes one routine's own copy of the shared angles, with its answer set in each case.
Cases r3d_ct_cases(void (*answer)(GuestCpuState&)) {
  Cases out{};
  for (size_t i = 0; i < kAngleCount; ++i) out.items[i] = r3d_ct_with(kAngles[i], answer);
  return out;
}
// Built from kAngles at start-up, so kAngles must stay defined above. The contracts keep pointers
// into these two objects, which is why they live at namespace scope.
const Cases kSinCases = r3d_ct_cases(fx_sin_answer);
const Cases kCosCases = r3d_ct_cases(fx_cos_answer);

}  // namespace

const RoutineContract kFxSinContract = {kFxSin, "fx_sin", kCtAllButEax, kCtEax, 0, kSinCases.items, kAngleCount};
const RoutineContract kFxCosContract = {kFxCos, "fx_cos", kCtAllButEax, kCtEax, 0, kCosCases.items, kAngleCount};

// Sets only eax, taken from the third word of the output vector, so that output must be in guest
// memory before the call. The four answers below work the same way, each with its own output word.
void vec_mul_mat_answer(GuestCpuState& c) { c.eax = guest_r32(arg<2>(c) + 8); }
void vec_project_answer(GuestCpuState& c) { c.eax = guest_r32(arg<1>(c) + 4); }
void mat_from_yaw_answer(GuestCpuState& c) { c.eax = guest_r32(arg<0>(c)); }
void mat_from_roll_answer(GuestCpuState& c) { c.eax = guest_r32(arg<0>(c)); }
// Reads the fifth matrix word, at offset 16, while the yaw and roll answers read the first.
void mat_from_angle_answer(GuestCpuState& c) { c.eax = guest_r32(arg<0>(c) + 16); }

namespace {

constexpr uint32_t kR3dCtVec = 0x2000000;     // a point (or an array of them)
constexpr uint32_t kR3dCtMat = 0x2000100;     // a matrix
constexpr uint32_t kR3dCtMatB = 0x2000200;    // a second matrix
constexpr uint32_t kR3dCtOut = 0x2000300;     // the result
constexpr uint32_t kR3dCtTable = 0x2001000;   // a reciprocal-of-depth table
constexpr uint32_t kR3dCtOffset = 0x2000400;  // an offset vector

// Writes the words one after another from `at`; negative values go in as their two's complement
// bits.
void r3d_ct_words(uint32_t at, std::initializer_list<int32_t> words) {
  for (const int32_t w : words) {
    guest_w32(at, static_cast<uint32_t>(w));
    at += 4;
  }
}
// The matrix that swaps x and z and negates y: every product exact.
void r3d_ct_swap_matrix(uint32_t at) { r3d_ct_words(at, {0, 0, 0x10000, 0, -0x10000, 0, 0x10000, 0, 0}); }

// A projection of centre (320, 200) whose table holds 1.0 at every depth index, near limit 0x7F.
void r3d_ct_projection() {
  // With 1.0 at each depth the table does not scale, so a point (5, 3) in view lands at 320 + 5
  // and 200 - 3, the vertical axis being flipped.
  guest_w32(kProjTable, kR3dCtTable);
  for (uint32_t i = 0; i < kProjTableEntries; ++i) guest_w32(kR3dCtTable + 4 * i, 0x10000);
  guest_w32(kProjCentreX, 320);
  guest_w32(kProjCentreY, 200);
  guest_w32(kProjectionNearLimit, 0x7F);
  // Starts clear, so that the mark set for a point behind can be seen.
  guest_w8(kProjBehind, 0);
}

// The swap matrix takes (x, y, z) to (z, -y, x), so 0x15000 moves to the front and -0x20000
// changes sign without any rounding.
const ContractCase kVecMulMatCases[] = {
    {"a point through a matrix of whole units",
     [](GuestCpuState& c) {
       r3d_ct_words(kR3dCtVec, {0x30000, -0x20000, 0x15000});
       r3d_ct_swap_matrix(kR3dCtMat);
       // Pushed last first: the point is arg<0>, the matrix arg<1> and the output arg<2>, which is
       // where vec_mul_mat_answer looks for its result.
       push(c, kR3dCtOut);
       push(c, kR3dCtMat);
       push(c, kR3dCtVec);
     },
     [](GuestCpuState& c) {
       r3d_ct_words(kR3dCtOut, {0x15000, 0x20000, 0x30000});
       vec_mul_mat_answer(c);
     },
     {{kR3dCtOut}, {kR3dCtOut + 4}, {kR3dCtOut + 8}}},
};

// The limit itself counts as behind: depth 0x100 is projected, but depth 0x7F, equal to the near
// limit, gives the mark in both coordinates and sets kProjBehind.
const ContractCase kVecProjectCases[] = {
    {"a point beyond the near limit",
     [](GuestCpuState& c) {
       r3d_ct_projection();
       r3d_ct_words(kR3dCtVec, {5, 3, 0x100});
       push(c, kR3dCtOut);
       push(c, kR3dCtVec);
     },
     [](GuestCpuState& c) {
       r3d_ct_words(kR3dCtOut, {325, 197});
       vec_project_answer(c);
     },
     {{kR3dCtOut}, {kR3dCtOut + 4}}},
    {"a point at the near limit: the behind mark",
     [](GuestCpuState& c) {
       r3d_ct_projection();
       r3d_ct_words(kR3dCtVec, {5, 3, 0x7F});
       push(c, kR3dCtOut);
       push(c, kR3dCtVec);
     },
     [](GuestCpuState& c) {
       guest_w32(kR3dCtOut, kScreenPointBehind);
       guest_w32(kR3dCtOut + 4, kScreenPointBehind);
       guest_w8(kProjBehind, 1);
       vec_project_answer(c);
     },
     {{kR3dCtOut}, {kR3dCtOut + 4}, {kProjBehind, 1}}},
};

// The product is the first argument times the second, with rows first. The second matrix scales by
// 2, 1 and -1, so the top row (0, 0, 1) becomes (0, 0, -1). The opposite order would give (0, 0,
// 2) there, so swapped operands show.
const ContractCase kMatMulCases[] = {
    {"two matrices of whole units",
     [](GuestCpuState& c) {
       r3d_ct_swap_matrix(kR3dCtMat);
       r3d_ct_words(kR3dCtMatB, {0x20000, 0, 0, 0, 0x10000, 0, 0, 0, -0x10000});
       push(c, kR3dCtOut);
       push(c, kR3dCtMatB);
       push(c, kR3dCtMat);
     },
     [](GuestCpuState&) { r3d_ct_words(kR3dCtOut, {0, 0, -0x10000, 0, -0x10000, 0, 0x20000, 0, 0}); },
     {{kR3dCtOut}, {kR3dCtOut + 8}, {kR3dCtOut + 16}, {kR3dCtOut + 24}, {kR3dCtOut + 32}}},
};

// Points and results are packed three words apart, and the count is pushed last, as arg<0>. The
// first point (0x10000, 2, 3) becomes (3, -2, 0x10000).
const ContractCase kVecMulMatArrayCases[] = {
    {"two points through a matrix of whole units",
     [](GuestCpuState& c) {
       r3d_ct_words(kR3dCtVec, {0x10000, 2, 3, -4, 0x50000, 6});
       r3d_ct_swap_matrix(kR3dCtMat);
       push(c, kR3dCtOut);
       push(c, kR3dCtMat);
       push(c, kR3dCtVec);
       push(c, 2);
     },
     [](GuestCpuState&) { r3d_ct_words(kR3dCtOut, {3, -2, 0x10000, 6, -0x50000, -4}); },
     {{kR3dCtOut}, {kR3dCtOut + 4}, {kR3dCtOut + 8}, {kR3dCtOut + 12}, {kR3dCtOut + 16}, {kR3dCtOut + 20}}},
};

// Results are packed two words to a point. The second point's depth, 0x10, lies below the limit,
// so its pair holds the behind mark while the first point is still projected to (325, 197).
const ContractCase kVecProjectArrayCases[] = {
    {"a point in view and one behind",
     [](GuestCpuState& c) {
       r3d_ct_projection();
       r3d_ct_words(kR3dCtVec, {5, 3, 0x100, 7, 7, 0x10});
       push(c, 16);
       push(c, kR3dCtOut);
       push(c, kR3dCtVec);
       push(c, 2);
     },
     [](GuestCpuState&) {
       r3d_ct_words(kR3dCtOut, {325, 197, static_cast<int32_t>(kScreenPointBehind),
                                static_cast<int32_t>(kScreenPointBehind)});
       guest_w8(kProjBehind, 1);
     },
     {{kR3dCtOut}, {kR3dCtOut + 4}, {kR3dCtOut + 8}, {kR3dCtOut + 12}, {kProjBehind, 1}}},
};

// The shift comes before the offset: -0x100 >> 4 is -0x10, plus 2 is -0xE. The value -1 stays -1
// under an arithmetic shift and ends as 1; a logical shift would turn it into a large positive
// number.
const ContractCase kVecShiftAddArrayCases[] = {
    {"two points shifted right by 4 (arithmetic) and offset",
     [](GuestCpuState& c) {
       r3d_ct_words(kR3dCtVec, {0x100, -0x100, 0x35, 0x7FFFFFF0, -1, 0});
       r3d_ct_words(kR3dCtOffset, {1, 2, -3});
       push(c, kR3dCtOut);
       push(c, kR3dCtOffset);
       push(c, 4);
       push(c, kR3dCtVec);
       push(c, 2);
     },
     [](GuestCpuState&) { r3d_ct_words(kR3dCtOut, {0x11, -0xE, 0, 0x7FFFFFF + 1, 1, -3}); },
     {{kR3dCtOut}, {kR3dCtOut + 4}, {kR3dCtOut + 8}, {kR3dCtOut + 12}, {kR3dCtOut + 16}, {kR3dCtOut + 20}}},
};

// A rotation case: the table laid, angle 127 (an eighth of a turn less a table step) pushed.
void r3d_ct_rotation(GuestCpuState& c) {
  r3d_ct_sine_table();
  // The angle here counts 1024 to a turn, so 127 is also its index in the quarter-wave table. The
  // output address is pushed last and becomes arg<0>.
  push(c, 127);
  push(c, kR3dCtOut);
}
int32_t r3d_ct_sin127() { return r3d_ct_table_sine(127); }
// The cosine is read from the sine table backwards from the quarter turn, here entry 129. Being
// one step off the diagonal, sine and cosine differ, so a swap of the two shows.
int32_t r3d_ct_cos127() { return r3d_ct_table_sine(256 - 127); }
#define R3D_CT_MATRIX_WORDS \
  {{kR3dCtOut}, {kR3dCtOut + 4}, {kR3dCtOut + 8}, {kR3dCtOut + 12}, {kR3dCtOut + 16}, {kR3dCtOut + 20}, {kR3dCtOut + 24}, {kR3dCtOut + 28}}

// About y the minus sign stands on the sine in the top row, above the diagonal; for the turns
// about x and z it stands below. Keep this in mind when copying a case from one axis to another.
const ContractCase kMatFromYawCases[] = {
    {"about y", r3d_ct_rotation,
     [](GuestCpuState& c) {
       const int32_t s = r3d_ct_sin127(), co = r3d_ct_cos127();
       // The output goes in first, because mat_from_yaw_answer takes eax from its first word.
       r3d_ct_words(kR3dCtOut, {co, 0, -s, 0, 0x10000, 0, s, 0, co});
       mat_from_yaw_answer(c);
     },
     R3D_CT_MATRIX_WORDS},
};
const ContractCase kMatFromAngleCases[] = {
    {"about x", r3d_ct_rotation,
     [](GuestCpuState& c) {
       const int32_t s = r3d_ct_sin127(), co = r3d_ct_cos127();
       r3d_ct_words(kR3dCtOut, {0x10000, 0, 0, 0, co, s, 0, -s, co});
       mat_from_angle_answer(c);
     },
     R3D_CT_MATRIX_WORDS},
};
const ContractCase kMatFromRollCases[] = {
    {"about z", r3d_ct_rotation,
     [](GuestCpuState& c) {
       const int32_t s = r3d_ct_sin127(), co = r3d_ct_cos127();
       r3d_ct_words(kR3dCtOut, {co, s, 0, -s, co, 0, 0, 0, 0x10000});
       mat_from_roll_answer(c);
     },
     R3D_CT_MATRIX_WORDS},
};

// Ratios on the arctangent table's entries in every octant, both axes and the diagonals.
#define R3D_CT_ATAN(name, a, b)                           \
  {name,                                                  \
   [](GuestCpuState& c) {                                 \
     fx_true_atan_table();                                \
     push(c, static_cast<uint32_t>(b));                   \
     push(c, static_cast<uint32_t>(a));                   \
   },                                                     \
   fx_atan2_answer,                                       \
   {}}
// In each octant case the smaller magnitude over the larger is a whole number of 256ths, so it
// falls on a table entry: 100 / 256 for octant 1, for instance. The common factors differ from
// case to case because only the ratio and the signs may count.
const ContractCase kFxAtan2Cases[] = {
    R3D_CT_ATAN("zero along the positive second axis", 0, 0x50000),
    R3D_CT_ATAN("a half turn along the negative second axis", 0, -0x50000),
    R3D_CT_ATAN("a quarter turn along the positive first axis", 0x30000, 0),
    R3D_CT_ATAN("less a quarter turn along the negative first axis", -0x30000, 0),
    R3D_CT_ATAN("both zero: the first diagonal", 0, 0),
    R3D_CT_ATAN("the first diagonal", 0x12345, 0x12345),
    R3D_CT_ATAN("the diagonal of the second quadrant", 0x4000, -0x4000),
    R3D_CT_ATAN("the diagonal of the fourth quadrant", -0x777, 0x777),
    R3D_CT_ATAN("the diagonal of the third quadrant", -0x10000, -0x10000),
    R3D_CT_ATAN("octant 0: 40 / 256", 40 * 0x100, 256 * 0x100),
    R3D_CT_ATAN("octant 1: 256 / 100", 256 * 0x80, 100 * 0x80),
    R3D_CT_ATAN("octant 2: 3 / -256", 3 * 0x1000, -256 * 0x1000),
    R3D_CT_ATAN("octant 3: 256 / -255", 256 * 0x40, -255 * 0x40),
    R3D_CT_ATAN("octant 4: -128 / 256", -128 * 0x200, 256 * 0x200),
    R3D_CT_ATAN("octant 5: -256 / 17", -256 * 0x300, 17 * 0x300),
    R3D_CT_ATAN("octant 6: -200 / -256", -200 * 0x100, -256 * 0x100),
    R3D_CT_ATAN("octant 7: -256 / -64", -256 * 0x100, -64 * 0x100),
};

// The projection's set-up over an origin of (12, 34) and a window of 300 x 150 (the centre at
// (162, 109)), the default table at 0x2002000.
constexpr uint32_t kR3dCtProjTable = 0x2002000;
// The halves and centres agree with the origin from the start: 12 + 150 = 162 and 34 + 75 = 109.
// The answers rely on this state, since a new origin is added to the stored halves and a new
// window to the stored origin.
void r3d_ct_projection_state() {
  r3d_ct_sine_table();
  guest_w32(kProjOriginX, 12);
  guest_w32(kProjOriginY, 34);
  guest_w32(kProjHalfWidth, 150);
  guest_w32(kProjHalfHeight, 75);
  guest_w32(kProjCentreX, 162);
  guest_w32(kProjCentreY, 109);
  guest_w32(kProjTable, kR3dCtProjTable);
  guest_w32(kProjFocalX, 0x100);
}
#define R3D_CT_PROJ_WORDS                                                                          \
  {{kProjOriginX}, {kProjOriginY}, {kProjHalfWidth}, {kProjHalfHeight}, {kProjCentreX}, {kProjCentreY}, \
   {kProjTable}, {kProjAngleH}}
// The vertical origin is pushed first, so 100 is the horizontal one. The centre moves to 100 + 150
// = 250 and 40 + 75 = 115, and eax answers 115.
const ContractCase kFxProjSetOriginCases[] = {
    {"a new origin",
     [](GuestCpuState& c) {
       r3d_ct_projection_state();
       push(c, 40);
       push(c, 100);
     },
     fx_proj_set_origin_answer, R3D_CT_PROJ_WORDS},
};
// The loop pushes the height first and the horizontal angle last, so the arguments arrive as h, v,
// width, height.
#define R3D_CT_FOV(name, h, v, width, height)                                          \
  {name,                                                                               \
   [](GuestCpuState& c) {                                                              \
     r3d_ct_projection_state();                                                        \
     for (const uint32_t a : {static_cast<uint32_t>(height), static_cast<uint32_t>(width), \
                              static_cast<uint32_t>(v), static_cast<uint32_t>(h)})     \
       push(c, a);                                                                     \
   },                                                                                  \
   fx_proj_set_fov_window_answer,                                                      \
   {{kProjOriginX}, {kProjHalfWidth}, {kProjHalfHeight}, {kProjCentreX}, {kProjCentreY}, {kProjAngleH}}}
// The first case gives halves of 320 and 240 and a centre of (332, 274). The second halves 321 and
// 201 down to 160 and 100, for a centre of (172, 134).
const ContractCase kFxProjSetFovCases[] = {
    R3D_CT_FOV("both angles", 60, 45, 640, 480),
    R3D_CT_FOV("odd sizes halve down", 90, 40, 321, 201),
};
// Both cases expect the old table, 0x2002000, in eax; they differ in whether kProjTable moves to
// 0x2003000 or stays.
const ContractCase kFxProjSetTableCases[] = {
    {"a new table",
     [](GuestCpuState& c) {
       r3d_ct_projection_state();
       push(c, 0x2003000);
     },
     fx_proj_set_table_answer, {{kProjTable}}},
    {"0 keeps the current table",
     [](GuestCpuState& c) {
       r3d_ct_projection_state();
       push(c, 0);
     },
     fx_proj_set_table_answer, {{kProjTable}}},
};
// Has neither an answer nor watched words; what the contract states for this routine is that the
// registers are kept.
const ContractCase kFxProjBuildTableCases[] = {
    {"the table of the current focal scale", [](GuestCpuState&) { r3d_ct_projection_state(); }, nullptr, {}},
};

// An object whose material table lies at 0x2004100; material 3's image set.
constexpr uint32_t kR3dCtObject = 0x2004000;
// Lies apart from the object itself, so the routine has to follow the pointer stored in the object
// to reach it.
constexpr uint32_t kR3dCtMaterials = 0x2004100;
// Watches the image word of material 2 as well as that of material 3, so a wrong index or record
// size that hits the neighbour shows.
const ContractCase kObj3dSetMaterialImageCases[] = {
    {"material 3 of an object",
     [](GuestCpuState& c) {
       guest_w32(kR3dCtObject + kObjMaterials, kR3dCtMaterials);
       push(c, 0x5A00002);
       push(c, 3);
       push(c, kR3dCtObject);
     },
     obj3d_set_material_image_answer,
     {{kR3dCtMaterials + 3 * kObjMatBytes + kObjMatImage}, {kR3dCtMaterials + 2 * kObjMatBytes + kObjMatImage}}},
};

// Gives a table and its length as two initialisers; the name must be an array for the division to
// count its elements.
#define R3D_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kFxProjSetOriginContract = {kFxProjSetOrigin, "fx_proj_set_origin", kCtAllButEax, kCtEax, 0,
                                                  R3D_CT(kFxProjSetOriginCases)};
// Names no answer register and asks only for the callee-saved ones, in step with an answer that
// writes memory and leaves eax alone.
const RoutineContract kFxProjSetFovContract = {kFxProjSetFov, "wide_fx_proj_set_fov", kCtCalleeSaved, 0, 0,
                                               R3D_CT(kFxProjSetFovCases)};
const RoutineContract kFxProjSetTableContract = {kFxProjSetTable, "fx_proj_set_table", kCtAllButEax, kCtEax, 0,
                                                 R3D_CT(kFxProjSetTableCases)};
const RoutineContract kFxProjBuildTableContract = {kFxProjBuildTable, "fx_proj_build_table", kCtAll, 0, 0,
                                                   R3D_CT(kFxProjBuildTableCases)};
const RoutineContract kObj3dSetMaterialImageContract = {kObj3dSetMaterialImage, "obj3d_set_material_image",
                                                        kCtAllButEax, kCtEax, 0, R3D_CT(kObj3dSetMaterialImageCases)};
const RoutineContract kFxAtan2Contract = {kFxAtan2, "fx_atan2", kCtCalleeSaved, kCtEax, 0, R3D_CT(kFxAtan2Cases)};
const RoutineContract kVecMulMatContract = {kVecMulMat, "vec_mul_mat", kCtAllButEax, kCtEax, 0, R3D_CT(kVecMulMatCases)};
const RoutineContract kVecProjectContract = {kVecProject, "vec_project", kCtAllButEax, kCtEax, 0,
                                             R3D_CT(kVecProjectCases)};
// Results go to memory alone, so all registers are kept; the same holds for the three array
// routines below.
const RoutineContract kMatMulContract = {kMatMul, "mat_mul", kCtAll, 0, 0, R3D_CT(kMatMulCases)};
const RoutineContract kVecMulMatArrayContract = {kVecMulMatArray, "vec_mul_mat_array", kCtAll, 0, 0,
                                                 R3D_CT(kVecMulMatArrayCases)};
const RoutineContract kVecProjectArrayContract = {kVecProjectArray, "vec_project_array", kCtAll, 0, 0,
                                                  R3D_CT(kVecProjectArrayCases)};
const RoutineContract kVecShiftAddArrayContract = {kVecShiftAddArray, "vec_shift_add_array", kCtAll, 0, 0,
                                                   R3D_CT(kVecShiftAddArrayCases)};
const RoutineContract kMatFromYawContract = {kMatFromYaw, "mat_from_yaw", kCtCalleeSaved, kCtEax, 0,
                                             R3D_CT(kMatFromYawCases)};
const RoutineContract kMatFromAngleContract = {kMatFromAngle, "mat_from_angle", kCtCalleeSaved, kCtEax, 0,
                                               R3D_CT(kMatFromAngleCases)};
const RoutineContract kMatFromRollContract = {kMatFromRoll, "mat_from_roll", kCtCalleeSaved, kCtEax, 0,
                                              R3D_CT(kMatFromRollCases)};

namespace {
// The value arrives in eax rather than on the stack. The mark in edx must survive, since the
// contract lets only eax change.
#define R3D_CT_ABS(name, value) \
  {name, [](GuestCpuState& c) { c.eax = static_cast<uint32_t>(value); c.edx = 0x66; }, raster_abs_answer, {}}
const ContractCase kRasterAbsCases[] = {
    R3D_CT_ABS("zero", 0), R3D_CT_ABS("positive", 1234), R3D_CT_ABS("negative", -77),
    R3D_CT_ABS("the most negative", 0x80000000u), R3D_CT_ABS("the most positive", 0x7FFFFFFF),
};
#undef R3D_CT_ABS
}  // namespace

// Negating as unsigned avoids signed overflow: -77 gives 77, while 0x80000000 has no positive
// counterpart and comes back unchanged.
void raster_abs_answer(GuestCpuState& c) { c.eax = static_cast<int32_t>(c.eax) < 0 ? 0u - c.eax : c.eax; }

const RoutineContract kRasterAbsContract = {kRasterAbs, "raster_abs", kCtAllButEax, kCtEax, 0,
                                            kRasterAbsCases, sizeof kRasterAbsCases / sizeof kRasterAbsCases[0]};

namespace {
constexpr uint32_t kR3dCtRows = 0x2105000, kR3dCtImage = 0x2105100;
// An unbanked 16 x 8 image of `bits` a pixel with the clip rectangle (2, 1) .. (14, 7); every pixel
// 0x5A; the pixel asked at (x, y).
void r3d_ct_pixel(GuestCpuState& c, uint32_t bits, int32_t x, int32_t y) {
  // Bytes in a row of 16 pixels: 16, 32 or 64 for 8, 16 or 32 bits. The row table below holds
  // multiples of this, and the answer goes through that table instead of multiplying.
  const uint32_t pitch = 16 * bits / 8;
  for (uint32_t r = 0; r < 8; ++r) guest_w32(kR3dCtRows + 4 * r, r * pitch);
  for (uint32_t i = 0; i < 8 * pitch; ++i) guest_w8(kR3dCtImage + i, 0x5A);
  guest_w8(kDrawContext + kBmpBits, static_cast<uint8_t>(bits));
  guest_w32(kDrawContext + kBmpBanked, 0);
  guest_w32(kDrawContext + kBmpRowTable, kR3dCtRows);
  guest_w32(kDrawContext + kBmpImage, kR3dCtImage);
  // Left and top belong to the clip rectangle, right and bottom do not: column 2 is drawn, column
  // 14 is not.
  guest_w32(kDrawContext + kBmpClipLeft, 2);
  guest_w32(kDrawContext + kBmpClipTop, 1);
  guest_w32(kDrawContext + kBmpClipRight, 14);
  guest_w32(kDrawContext + kBmpClipBottom, 7);
  // The colour has a different value in each of its low three bytes, so the pixel size shows in
  // what is stored: 0xA1 at 8 bits, 0xB2A1 at 16.
  push(c, 0xC3B2A1u);
  push(c, static_cast<uint32_t>(y));
  push(c, static_cast<uint32_t>(x));
  // Marks in two callee-saved registers, which the routine has to hand back unchanged.
  c.ebx = 0x31;
  c.esi = 0x32;
}
// Watches the image's first word and the four bytes from the pixel's place on, so a write wider
// than the pixel is seen too.
#define R3D_CT_PIXEL(name, bits, x, y, word)                                                                   \
  {name, [](GuestCpuState& c) { r3d_ct_pixel(c, bits, x, y); }, raster_put_pixel_answer, {{kR3dCtImage + (word), 4}, \
   {kR3dCtImage + 16 * (bits) / 8 * (y) + (x) * (bits) / 8, 4}}}
// Byte offsets of the inside cases: 3 * 16 + 5 = 53 at 8 bits, 2 * 32 + 12 = 76 at 16 and 6 * 64 +
// 52 = 436 at 32. In the clipped cases the watched bytes must keep their 0x5A.
const ContractCase kRasterPutPixelCases[] = {
    R3D_CT_PIXEL("8 bits, inside", 8, 5, 3, 0),
    R3D_CT_PIXEL("8 bits, the clip's left edge", 8, 2, 1, 0),
    R3D_CT_PIXEL("8 bits, the clip's right edge: nothing", 8, 14, 3, 0),
    R3D_CT_PIXEL("8 bits, the clip's bottom edge: nothing", 8, 4, 7, 0),
    R3D_CT_PIXEL("8 bits, left of the clip: nothing", 8, 1, 3, 0),
    R3D_CT_PIXEL("16 bits, inside", 16, 6, 2, 0),
    R3D_CT_PIXEL("32 bits, inside", 32, 13, 6, 0),
};
#undef R3D_CT_PIXEL
}  // namespace

void raster_put_pixel_answer(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  const uint32_t colour = arg<2>(c);
  const uint32_t bits = guest_r8(kDrawContext + kBmpBits);
  // Only plain images with whole-byte pixels are modelled. Anything else fails the test here, so a
  // caller that needs another format has to extend this answer first.
  EXPECT_TRUE(guest_r32(kDrawContext + kBmpBanked) == 0 && (bits == 8 || bits == 16 || bits == 32))
      << "raster_put_pixel's stand-in writes unbanked images of 8, 16 or 32 bits";
  // The comparisons are signed, so with clip edges at 0 or above a negative coordinate is turned
  // away before it is cast to unsigned for the address.
  if (x < static_cast<int32_t>(guest_r32(kDrawContext + kBmpClipLeft)) ||
      x >= static_cast<int32_t>(guest_r32(kDrawContext + kBmpClipRight)) ||
      y < static_cast<int32_t>(guest_r32(kDrawContext + kBmpClipTop)) ||
      y >= static_cast<int32_t>(guest_r32(kDrawContext + kBmpClipBottom))) {
    return;
  }
  // Image start, plus the row's offset from the table, plus the pixel's bytes within the row.
  const uint32_t at = guest_r32(kDrawContext + kBmpImage) +
                      guest_r32(guest_r32(kDrawContext + kBmpRowTable) + 4 * static_cast<uint32_t>(y)) +
                      static_cast<uint32_t>(x) * bits / 8;
  if (bits == 8) guest_w8(at, static_cast<uint8_t>(colour));
  if (bits == 16) guest_w16(at, static_cast<uint16_t>(colour));
  if (bits == 32) guest_w32(at, colour);
}

const RoutineContract kRasterPutPixelContract = {kRasterPutPixel, "raster_put_pixel", kCtCalleeSaved, 0, 0,
                                                 kRasterPutPixelCases,
                                                 sizeof kRasterPutPixelCases / sizeof kRasterPutPixelCases[0]};

// The same angle as fx_true_atan2_16 but with 1024 to a turn, computed afresh from the arguments
// so that it is rounded only once.
int32_t fx_true_atan2_10(int32_t a, int32_t b) {
  const uint32_t ma = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  const uint32_t mb = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  if (ma == mb) {
    // An eighth of a turn is 128 here: (0, 0) gives 128, and (0x4000, -0x4000) gives 512 - 128 =
    // 384.
    if (a >= 0) return b >= 0 ? 128 : 512 - 128;
    return b >= 0 ? -128 : 128 - 512;
  }
  return static_cast<int32_t>(
      std::lround(std::atan2(static_cast<double>(a), static_cast<double>(b)) / (2 * std::numbers::pi) * 1024.0));
}
void fx_atan2_10bit_answer(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(fx_true_atan2_10(arg<0, int32_t>(c), arg<1, int32_t>(c)));
}
// The largest entry, for a ratio of 1, is 128, so the values fit in unsigned bytes.
void fx_true_atan_byte_table() {
  for (uint32_t k = 0; k <= 256; ++k)
    guest_w8(kAtanByteTable + k,
             static_cast<uint8_t>(std::lround(std::atan(k / 256.0) / (2 * std::numbers::pi) * 1024.0)));
}

namespace {
// b is pushed first so that a becomes arg<0>. The mark in ecx is there because the contract counts
// ecx among the registers kept.
#define R3D_CT_ATAN10(name, a, b)                        \
  {name,                                                 \
   [](GuestCpuState& c) {                                \
     fx_true_atan_byte_table();                          \
     push(c, static_cast<uint32_t>(b));                  \
     push(c, static_cast<uint32_t>(a));                  \
     c.ecx = 0x4C;                                       \
   },                                                    \
   fx_atan2_10bit_answer,                                \
   {}}
const ContractCase kFxAtan2_10bitCases[] = {
    R3D_CT_ATAN10("zero along the positive second axis", 0, 0x50000),
    R3D_CT_ATAN10("a half turn along the negative second axis", 0, -0x50000),
    R3D_CT_ATAN10("a quarter turn along the positive first axis", 0x30000, 0),
    R3D_CT_ATAN10("less a quarter turn along the negative first axis", -0x30000, 0),
    R3D_CT_ATAN10("both zero: the first diagonal", 0, 0),
    R3D_CT_ATAN10("the diagonal of the second quadrant", 0x4000, -0x4000),
    R3D_CT_ATAN10("the diagonal of the third quadrant", -0x10000, -0x10000),
    R3D_CT_ATAN10("octant 0: 40 / 256", 40 * 0x100, 256 * 0x100),
    R3D_CT_ATAN10("octant 1: 256 / 100", 256 * 0x80, 100 * 0x80),
    R3D_CT_ATAN10("octant 2: 3 / -256", 3 * 0x1000, -256 * 0x1000),
    R3D_CT_ATAN10("octant 3: 256 / -255", 256 * 0x40, -255 * 0x40),
    R3D_CT_ATAN10("octant 4: -128 / 256", -128 * 0x200, 256 * 0x200),
    R3D_CT_ATAN10("octant 5: -256 / 17", -256 * 0x300, 17 * 0x300),
    R3D_CT_ATAN10("octant 6: -200 / -256", -200 * 0x100, -256 * 0x100),
    R3D_CT_ATAN10("octant 7: -256 / -64", -256 * 0x100, -64 * 0x100),
};
#undef R3D_CT_ATAN10
}  // namespace

// Keeps ecx on top of the callee-saved registers, unlike kFxAtan2Contract.
const RoutineContract kFxAtan2_10bitContract = {kFxAtan2_10, "fx_atan2_10bit", kCtCalleeSaved | kCtEcx, kCtEax, 0,
                                                kFxAtan2_10bitCases,
                                                sizeof kFxAtan2_10bitCases / sizeof kFxAtan2_10bitCases[0]};

void raster_row_bytes_answer(GuestCpuState& c) {
  // The low seven bits of the type choose the pixel format and the top bit marks a packed image,
  // for which no row size is worked out.
  const uint32_t format = guest_r8(arg<0>(c) + kShapeType);
  EXPECT_EQ(format & 0x80u, 0u) << "raster_row_bytes stops on a packed image";
  uint32_t bits = guest_r8(kPixelFormatBits + (format & 0x7Fu));
  // A 15-bit pixel still takes up two whole bytes.
  if (bits == 15) bits = 16;
  const int32_t width = guest_rs16(arg<0>(c) + kShapeWidth);
  // Rounds up to whole bytes: seven pixels of 4 bits are 28 bits, and (28 + 7) >> 3 = 4. The width
  // is signed and the shift arithmetic, so -3 pixels give (-12 + 7) >> 3 = -1.
  c.eax = static_cast<uint32_t>((static_cast<int32_t>(bits * static_cast<uint32_t>(width)) + 7) >> 3);
}

// Steps a texture position with 16 fraction bits and stores, for each step, row * pitch + column
// as an offset into the texture.
void raster_build_texel_offsets_answer(GuestCpuState& c) {
  const uint32_t table = arg<0>(c);
  uint32_t column = arg<1>(c), row = arg<2>(c);
  const uint32_t column_step = arg<3>(c), row_step = arg<4>(c);
  const uint32_t pitch = arg<5>(c) == 0 ? 1u : arg<5>(c);
  const int32_t count = arg<6, int32_t>(c);
  if (count <= 0) return;
  // The count is rounded up to an even number, so the table must have room for one entry more than
  // asked when the count is odd: 5 writes 6 and 1 writes 2.
  const uint32_t entries = 2u * ((static_cast<uint32_t>(count) + 1u) >> 1);
  for (uint32_t k = 0; k < entries; ++k) {
    // The arithmetic shift rounds towards minus infinity, so -0x8000 becomes -1 rather than 0. The
    // multiplication is unsigned and wraps, which still leaves the right bits for a negative
    // offset.
    guest_w32(table + 4 * k, static_cast<uint32_t>(static_cast<int32_t>(row) >> 16) * pitch +
                                 static_cast<uint32_t>(static_cast<int32_t>(column) >> 16));
    // Added as unsigned, so a position that runs past 32 bits wraps instead of overflowing a
    // signed value.
    row += row_step;
    column += column_step;
  }
}

namespace {
constexpr uint32_t kR3dCtShape = 0x2105400, kR3dCtTexels = 0x2105600;
// A shape header of type `format` and width `width`, over a format table of 8, 15, 16, 24, 32 and 4
// bits at types 0x78..0x7D.
void r3d_ct_row_bytes(GuestCpuState& c, uint8_t format, int16_t width) {
  // Each size gets a type of its own in the format table, so the type stored in the shape decides
  // which one the routine finds.
  const uint8_t bits[] = {8, 15, 16, 24, 32, 4};
  for (uint32_t i = 0; i < 6; ++i) guest_w8(kPixelFormatBits + 0x78 + i, bits[i]);
  guest_w8(kR3dCtShape + kShapeType, format);
  guest_w16(kR3dCtShape + kShapeWidth, static_cast<uint16_t>(width));
  push(c, kR3dCtShape);
  c.ecx = 0x71;
}
#define R3D_CT_ROW(name, format, width) \
  {name, [](GuestCpuState& c) { r3d_ct_row_bytes(c, format, width); }, raster_row_bytes_answer, {}}
// Worked through the answer: 13 pixels of 8 bits give 13 bytes, 7 of 15 bits give 14, 5 of 24 bits
// give 15, and a width of 0 gives 0.
const ContractCase kRasterRowBytesCases[] = {
    R3D_CT_ROW("8 bits", 0x78, 13),           R3D_CT_ROW("15 bits count as 16", 0x79, 7),
    R3D_CT_ROW("16 bits", 0x7A, 1),           R3D_CT_ROW("24 bits", 0x7B, 5),
    R3D_CT_ROW("32 bits", 0x7C, 3),           R3D_CT_ROW("4 bits rounded up", 0x7D, 7),
    R3D_CT_ROW("a width of 0", 0x78, 0),      R3D_CT_ROW("a negative width", 0x7D, -3),
};
#undef R3D_CT_ROW

void r3d_ct_texels(GuestCpuState& c, int32_t u0, int32_t v0, int32_t du, int32_t dv, uint32_t pitch, int32_t n) {
  // Entries the routine must leave alone keep this mark, which shows where it stopped.
  for (uint32_t k = 0; k < 8; ++k) guest_w32(kR3dCtTexels + 4 * k, 0xEEEEEEEEu);
  // Listed last argument first, so the table is arg<0> and the count arg<6>.
  for (uint32_t w : {static_cast<uint32_t>(n), pitch, static_cast<uint32_t>(dv), static_cast<uint32_t>(du),
                     static_cast<uint32_t>(v0), static_cast<uint32_t>(u0), kR3dCtTexels})
    push(c, w);
  c.ecx = 0x72;
}
// Watches eight entries whatever the count, enough for the largest case (7, rounded up to 8) and
// for spotting writes past the end in the shorter ones.
#define R3D_CT_TEXELS(name, u0, v0, du, dv, pitch, n)                                                        \
  {name, [](GuestCpuState& c) { r3d_ct_texels(c, u0, v0, du, dv, pitch, n); }, raster_build_texel_offsets_answer, \
   {{kR3dCtTexels}, {kR3dCtTexels + 4}, {kR3dCtTexels + 8}, {kR3dCtTexels + 12}, {kR3dCtTexels + 16},          \
    {kR3dCtTexels + 20}, {kR3dCtTexels + 24}, {kR3dCtTexels + 28}}}
// Along a row, the start (1.5, 2) with pitch 64 gives 129, then one more for each entry. Down the
// column, half a row per step gives 3, 3, 40, 40, 77, 77. In the backwards diagonal, the third
// entry has row and column both at -1, so it holds -16 - 1 = -17.
const ContractCase kRasterBuildTexelOffsetsCases[] = {
    R3D_CT_TEXELS("along a row", 0x18000, 0x20000, 0x10000, 0, 64, 5),
    R3D_CT_TEXELS("down a column, a pitch not a power of two", 0x30000, 0, 0, 0x8000, 37, 6),
    R3D_CT_TEXELS("a diagonal backwards: arithmetic shifts", 0x10000, 0x10000, -0xC000, -0x9000, 16, 7),
    R3D_CT_TEXELS("a pitch of 0 counts as 1", 0x50000, 0x30000, 0x10000, 0x10000, 0, 3),
    R3D_CT_TEXELS("one texel: two entries", 0x20000, 0x10000, 0x10000, 0, 8, 1),
    R3D_CT_TEXELS("none", 0x20000, 0x10000, 0x10000, 0, 8, 0),
    R3D_CT_TEXELS("a negative count: none", 0x20000, 0x10000, 0x10000, 0, 8, -4),
};
#undef R3D_CT_TEXELS
}  // namespace

const RoutineContract kRasterRowBytesContract = {kRasterRowBytes, "raster_row_bytes", kCtCalleeSaved, kCtEax, 0,
                                                 kRasterRowBytesCases,
                                                 sizeof kRasterRowBytesCases / sizeof kRasterRowBytesCases[0]};
const RoutineContract kRasterBuildTexelOffsetsContract = {
    kRasterBuildTexelOffsets, "raster_build_texel_offsets", kCtCalleeSaved, 0, 0, kRasterBuildTexelOffsetsCases,
    sizeof kRasterBuildTexelOffsetsCases / sizeof kRasterBuildTexelOffsetsCases[0]};

// The model is looked up while the object still exists, and its instance count goes down by one
// before the object's memory is released. The model itself is not freed here, even when the count
// reaches 0.
void obj3d_destroy_answer(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c), model = guest_r32(obj + kObjModel);
  guest_w32(model + kModelInstances, guest_r32(model + kModelInstances) - 1);
  call_args(c, kMemFree, kObj3dDestroy, {obj});
}

// Walks two arrays in step: texture names come from the model's materials, and the shapes found go
// into the object's own. The answer is how many were found, not how many materials there are.
void obj3d_bind_textures_answer(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c), archive = arg<1>(c);
  const uint32_t count = guest_r32(obj + kObjMaterialCount);
  const uint32_t model_materials = guest_r32(guest_r32(obj + kObjModel) + kModelMaterials);
  uint32_t found = 0;
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t shape = call_args(c, kShapeFindOrNull, kObj3dBindTextures,
                                     {archive, model_materials + kMaterialBytes * n + kMaterialTextureName});
    // A material whose texture is not in the archive keeps the image it had.
    if (shape == 0) continue;
    guest_w32(guest_r32(obj + kObjMaterials) + kObjMatBytes * n + kObjMatImage, shape);
    ++found;
  }
  c.eax = found;
}

// Copies each colour from the model into the object's material and stores beside it the pixel
// value the conversion routine answers. The count in eax comes from the object, so it is 0 when
// there are no materials.
void obj3d_map_material_colours_answer(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c);
  const uint32_t count = guest_r32(obj + kObjMaterialCount);
  const uint32_t model_materials = guest_r32(guest_r32(obj + kObjModel) + kModelMaterials);
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t colour = guest_r32(model_materials + kMaterialBytes * n + kMaterialColour);
    const uint32_t m = guest_r32(obj + kObjMaterials) + kObjMatBytes * n;
    guest_w32(m + kObjMatColour, colour);
    guest_w32(m + kObjMatPixel, call_args(c, kObj3dColourToPixel, kObj3dMapMaterialColours, {colour}));
  }
  c.eax = count;
}

// Places the vertices of one morph set at the model's position plus a fraction of their
// displacement, with 0x10000 for the whole. It starts from the model's vertices, not the object's
// current ones, so repeated calls do not add up.
void obj3d_transform_animated_answer(GuestCpuState& c) {
  const uint32_t obj = arg<0>(c), model = guest_r32(obj + kObjModel);
  const int32_t set = arg<1, int32_t>(c);
  const int32_t fraction = arg<2, int32_t>(c);
  // The sign is tested before the cast, and a set outside the model's range leaves the object
  // untouched.
  if (set < 0 || static_cast<uint32_t>(set) >= guest_r32(model + kModelMorphCount)) return;
  const uint32_t record = guest_r32(model + kModelMorphs) + kMorphBytes * static_cast<uint32_t>(set);
  // kMorphList counts entries in the model's index list, while kMorphFirst below counts vertices:
  // the displacements lie in the model's vertex array as triples of the same 12-byte size.
  const uint32_t list = guest_r32(model + kModelIndexList) + 4 * guest_r32(record + kMorphList);
  const uint32_t displacements = guest_r32(model + kModelVertices) + 12 * guest_r32(record + kMorphFirst);
  for (uint32_t i = 0; i < guest_r32(record + kMorphCount); ++i) {
    // The list says which vertex moves; the displacement is taken by position i in the set, not by
    // vertex number.
    const uint32_t k = guest_r32(list + 4 * i);
    const uint32_t vertex = guest_r32(obj + kObjVertices) + 12 * k;
    for (uint32_t a = 0; a < 3; ++a) {
      const int32_t from = guest_rs32(guest_r32(model + kModelVertices) + 12 * k + 4 * a);
      const int32_t d = guest_rs32(displacements + 12 * i + 4 * a);
      // The product needs 64 bits, since two 32-bit factors can overflow 32.
      const int64_t p = int64_t{d} * fraction;
      // Adding 0x8000 before the shift rounds to nearest, with halves going up: 3 at half strength
      // is 1.5 and becomes 2, while -4.5 becomes -4. A full fraction takes the displacement as it
      // is.
      const int32_t moved = fraction == 0x10000 ? d : static_cast<int32_t>((p + 0x8000) >> 16);
      guest_w32(vertex + 4 * a, static_cast<uint32_t>(from) + static_cast<uint32_t>(moved));
    }
  }
}

namespace {
// An object of two materials (images and colours marked) on a model whose materials name the
// textures "tA" and "xB" and hold the colours 0x102030 and 0x405060; three model vertices and a
// morph set 0 of vertices 2 and 0, displacements (0x10000, -0x18000, 3) and (-1, 0x7FFF, 0x20000).
constexpr uint32_t kR3dCtObj = 0x2105800, kR3dCtModel = 0x2105900, kR3dCtObjMaterials = 0x2105A00;
constexpr uint32_t kR3dCtModelMaterials = 0x2105B00, kR3dCtVertices = 0x2105C00, kR3dCtModelVertices = 0x2105D00;
constexpr uint32_t kR3dCtMorphs = 0x2105E00, kR3dCtIndices = 0x2105E80, kR3dCtFreed = 0x2105F00;
// Fills an object and its model so that the object routines can share one layout. Fields that a
// routine may overwrite start with marks whose low digits tell their index, so a value left alone
// can be told from one written.
void r3d_ct_object() {
  guest_w32(kR3dCtObj + kObjModel, kR3dCtModel);
  guest_w32(kR3dCtObj + kObjMaterialCount, 2);
  guest_w32(kR3dCtObj + kObjMaterials, kR3dCtObjMaterials);
  guest_w32(kR3dCtObj + kObjVertices, kR3dCtVertices);
  for (uint32_t n = 0; n < 2; ++n) {
    guest_w32(kR3dCtObjMaterials + kObjMatBytes * n + kObjMatImage, 0xAAAA0000u + n);
    guest_w32(kR3dCtObjMaterials + kObjMatBytes * n + kObjMatColour, 0xBBBB0000u + n);
    guest_w32(kR3dCtObjMaterials + kObjMatBytes * n + kObjMatPixel, 0xCCCC0000u + n);
  }
  guest_w32(kR3dCtModel + kModelInstances, 3);
  guest_w32(kR3dCtModel + kModelMaterials, kR3dCtModelMaterials);
  // The length of 3 takes in the terminating zero.
  guest_write(kR3dCtModelMaterials + kMaterialTextureName, "tA", 3);
  guest_write(kR3dCtModelMaterials + kMaterialBytes + kMaterialTextureName, "xB", 3);
  guest_w32(kR3dCtModelMaterials + kMaterialColour, 0x102030);
  guest_w32(kR3dCtModelMaterials + kMaterialBytes + kMaterialColour, 0x405060);
  guest_w32(kR3dCtModel + kModelVertices, kR3dCtModelVertices);
  // Five triples: the first three are the model's vertices and the last two the morph
  // displacements, which is why kMorphFirst is 3 below.
  const int32_t model_vertices[] = {0x10000, 0x20000, 0x30000, -5, 6, -7, 0x123456, -0x654321, 0,
                                    0x10000, -0x18000, 3, -1, 0x7FFF, 0x20000};
  for (uint32_t i = 0; i < 15; ++i) guest_w32(kR3dCtModelVertices + 4 * i, static_cast<uint32_t>(model_vertices[i]));
  for (uint32_t i = 0; i < 9; ++i) guest_w32(kR3dCtVertices + 4 * i, 0xDDDD0000u + i);
  guest_w32(kR3dCtModel + kModelMorphCount, 1);
  guest_w32(kR3dCtModel + kModelMorphs, kR3dCtMorphs);
  guest_w32(kR3dCtModel + kModelIndexList, kR3dCtIndices);
  guest_w32(kR3dCtMorphs + kMorphCount, 2);
  // The set's list begins at entry 1 of the index list, so the two indices are written from offset
  // 4 on: vertex 2 takes the first displacement and vertex 0 the second. Vertex 1 is in no set.
  guest_w32(kR3dCtMorphs + kMorphList, 1);
  guest_w32(kR3dCtMorphs + kMorphFirst, 3);
  guest_w32(kR3dCtIndices + 4, 2);
  guest_w32(kR3dCtIndices + 8, 0);
}
// Lets a case write its arguments in the order the routine numbers them, by pushing them from the
// back. The loop tests before it decrements, so an empty list pushes nothing.
void r3d_ct_push_args(GuestCpuState& c, std::initializer_list<uint32_t> args) {
  const std::vector<uint32_t> v(args);
  for (size_t i = v.size(); i-- > 0;) push(c, v[i]);
  c.ecx = 0x73;
}

const ContractCase kObj3dDestroyCases[] = {
    {"an object of a model of three",
     [](GuestCpuState& c) {
       r3d_ct_object();
       // The fake notes which address was freed, so the case can check it alongside the model's
       // count, which goes from 3 to 2.
       contract_fake(kMemFreeContract, [](GuestCpuState& g) { guest_w32(kR3dCtFreed, arg<0>(g)); });
       r3d_ct_push_args(c, {kR3dCtObj});
     },
     obj3d_destroy_answer, {{kR3dCtModel + kModelInstances}, {kR3dCtFreed}}},
};

// shape_find_or_null stood in for: a name beginning with 't' is found at 0x5000 plus its second
// letter.
void r3d_ct_find_textures() {
  FakeRoutine& find = fake_routine(kShapeFindOrNull);
  // The second letter becomes part of the answer, so tA is found at 0x5041, while xB gives 0 and
  // its material keeps the mark 0xAAAA0001.
  find.body = [](GuestCpuState& g) { g.eax = guest_r8(arg<1>(g)) == 't' ? 0x5000u + guest_r8(arg<1>(g) + 1) : 0u; };
}
#define R3D_CT_MATERIAL_WORDS                                                                             \
  {{kR3dCtObjMaterials + kObjMatImage}, {kR3dCtObjMaterials + kObjMatBytes + kObjMatImage}, {kR3dCtObjMaterials}, \
   {kR3dCtObjMaterials + kObjMatBytes}, {kR3dCtObjMaterials + kObjMatPixel}, {kR3dCtObjMaterials + kObjMatBytes + kObjMatPixel}}
const ContractCase kObj3dBindTexturesCases[] = {
    {"one texture of two found",
     [](GuestCpuState& c) {
       r3d_ct_object();
       r3d_ct_find_textures();
       r3d_ct_push_args(c, {kR3dCtObj, 0x3456000});
     },
     obj3d_bind_textures_answer, R3D_CT_MATERIAL_WORDS},
    {"no materials",
     [](GuestCpuState& c) {
       r3d_ct_object();
       r3d_ct_find_textures();
       // Set after r3d_ct_object, which would otherwise put the count back to 2. With no materials
       // the answer is 0 and the marks stay.
       guest_w32(kR3dCtObj + kObjMaterialCount, 0);
       r3d_ct_push_args(c, {kR3dCtObj, 0x3456000});
     },
     obj3d_bind_textures_answer, R3D_CT_MATERIAL_WORDS},
};

// The fake turns 0x102030 into 0x10203 ^ 0x99 = 0x1029A and 0x405060 into 0x4059F, so pixels
// stored with the wrong material show.
const ContractCase kObj3dMapMaterialColoursCases[] = {
    {"two materials",
     [](GuestCpuState& c) {
       r3d_ct_object();
       FakeRoutine& pixel = fake_routine(kObj3dColourToPixel);  // a pixel the colour tells apart
       pixel.body = [](GuestCpuState& g) { g.eax = (arg<0>(g) >> 4) ^ 0x99; };
       r3d_ct_push_args(c, {kR3dCtObj});
     },
     obj3d_map_material_colours_answer, R3D_CT_MATERIAL_WORDS},
};
#undef R3D_CT_MATERIAL_WORDS

// Watches the whole of vertices 0 and 2, which the set moves, and the first word of vertex 1,
// which must keep its mark.
#define R3D_CT_MORPH(name, set, fraction)                                                                         \
  {name, [](GuestCpuState& c) { r3d_ct_object(); r3d_ct_push_args(c, {kR3dCtObj, static_cast<uint32_t>(set), \
                                                                      static_cast<uint32_t>(fraction)}); },   \
   obj3d_transform_animated_answer,                                                                            \
   {{kR3dCtVertices}, {kR3dCtVertices + 4}, {kR3dCtVertices + 8}, {kR3dCtVertices + 12}, {kR3dCtVertices + 24},  \
    {kR3dCtVertices + 28}, {kR3dCtVertices + 32}}}
// At half strength vertex 2 starts from 0x123456 and gains 0x8000, giving 0x12B456. With a
// fraction of 3, its second displacement comes to -4.5 and rounds to -4. A fraction of 0 still
// writes: the listed vertices return to the model's place.
const ContractCase kObj3dTransformAnimatedCases[] = {
    R3D_CT_MORPH("the whole displacement", 0, 0x10000),
    R3D_CT_MORPH("half of it, rounded", 0, 0x8000),
    R3D_CT_MORPH("a fraction with halves to round", 0, 0x3),
    R3D_CT_MORPH("none: the model's place", 0, 0),
    R3D_CT_MORPH("a negative fraction", 0, -0x4000),
    R3D_CT_MORPH("a set the model has not: nothing", 1, 0x10000),
    R3D_CT_MORPH("a negative set: nothing", -1, 0x10000),
};
#undef R3D_CT_MORPH
}  // namespace

// The count is written out as 1, so it must be raised by hand when a case is added to the table.
// The same goes for kObj3dMapMaterialColoursContract.
const RoutineContract kObj3dDestroyContract = {kObj3dDestroy, "obj3d_destroy", kCtCalleeSaved, 0, 0,
                                               kObj3dDestroyCases, 1};
const RoutineContract kObj3dBindTexturesContract = {
    kObj3dBindTextures, "obj3d_bind_textures", kCtCalleeSaved, kCtEax, 0, kObj3dBindTexturesCases,
    sizeof kObj3dBindTexturesCases / sizeof kObj3dBindTexturesCases[0]};
const RoutineContract kObj3dMapMaterialColoursContract = {kObj3dMapMaterialColours, "obj3d_map_material_colours",
                                                          kCtCalleeSaved, kCtEax, 0, kObj3dMapMaterialColoursCases, 1};
const RoutineContract kObj3dTransformAnimatedContract = {
    kObj3dTransformAnimated, "obj3d_transform_animated", kCtCalleeSaved, 0, 0, kObj3dTransformAnimatedCases,
    sizeof kObj3dTransformAnimatedCases / sizeof kObj3dTransformAnimatedCases[0]};
