#pragma once
// Contracts of the 3D library's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fx_sin and fx_cos (angle in 65536ths of a turn), stack argument the caller removes: answer the
// sine or cosine in 16.16 in eax; every other register kept. The real routines read the game's
// quarter-wave table at every 64th angle and add a first-order correction between its entries.
// The answers give the true value rounded, which is what the real routines give at the table's
// entries over a table of the true sine; between entries a fake that answers through them stands
// for the game's correction by the exact value, a unit or two apart.
extern const RoutineContract kFxSinContract;
extern const RoutineContract kFxCosContract;
void fx_sin_answer(GuestCpuState& c);
void fx_cos_answer(GuestCpuState& c);
// The true sine and cosine of an angle in 65536ths of a turn, rounded to 16.16, as the answers give.
int32_t fx_true_sin16(uint32_t angle);
int32_t fx_true_cos16(uint32_t angle);

// The vector and matrix routines, stack arguments the caller removes. Their fakes write the
// results from the test's own reference; the answers give the registers the routines give.
// vec_mul_mat (v, M, out): out = v x M; answers out's z in eax, every other register kept.
extern const RoutineContract kVecMulMatContract;
void vec_mul_mat_answer(GuestCpuState& c);  // eax = the z word the fake wrote at out
// vec_project (point, out): out = the screen point (or both words the behind mark, with the
// behind flag set, for a point not beyond the near limit); answers out's y in eax, every other
// register kept.
extern const RoutineContract kVecProjectContract;
void vec_project_answer(GuestCpuState& c);  // eax = the y word the fake wrote at out
// mat_mul (A, B, C): C = A x B; vec_mul_mat_array (count, source, M, destination),
// vec_project_array (count, source, destination, base shift) and vec_shift_add_array (count,
// source, shift, offset, destination) over arrays of points; every register kept.
extern const RoutineContract kMatMulContract;
extern const RoutineContract kVecMulMatArrayContract;
extern const RoutineContract kVecProjectArrayContract;
extern const RoutineContract kVecShiftAddArrayContract;
// mat_from_yaw, mat_from_angle and mat_from_roll (M, angle in 1024ths of a turn): M = the
// rotation about y, x or z from the game's 10-bit sine table; answer the cosine in eax; ebx, esi,
// edi and ebp kept. The answers take the cosine from the matrix the fake wrote.
extern const RoutineContract kMatFromYawContract;
extern const RoutineContract kMatFromAngleContract;
extern const RoutineContract kMatFromRollContract;
void mat_from_yaw_answer(GuestCpuState& c);    // eax = M[0][0]
void mat_from_angle_answer(GuestCpuState& c);  // eax = M[1][1]
void mat_from_roll_answer(GuestCpuState& c);   // eax = M[0][0]

// raster_abs: eax = |eax| (0x80000000 stays as it is); nothing else changed.
extern const RoutineContract kRasterAbsContract;
void raster_abs_answer(GuestCpuState& c);

// raster_put_pixel (stack: x, y, colour; the caller removes them): inside the draw context's clip
// rectangle (right and bottom excluded) the pixel at row table[y] + x * bits / 8 of the context's
// image takes the colour; outside nothing. The callee-saved registers kept. The answer writes an
// unbanked image of 8, 16 or 32 bits a pixel, and fails the test on any other.
extern const RoutineContract kRasterPutPixelContract;
void raster_put_pixel_answer(GuestCpuState& c);

// fx_atan2 (a, b), stack arguments the caller removes: answers in eax the angle in 65536ths of a
// turn (signed, -0x8000..0x8000) whose tangent is a / b; ebx, esi, edi and ebp kept. The real
// routine interpolates the game's arctangent table by octant; the answer gives the true angle
// rounded, which the routine gives wherever the octant's ratio falls on a table entry (axes,
// diagonals, ratios of k / 256) over a table of the true arctangent. Equal magnitudes answer the
// diagonal of their octant, so (0, 0) answers an eighth of a turn.
extern const RoutineContract kFxAtan2Contract;
int32_t fx_true_atan2_16(int32_t a, int32_t b);
void fx_atan2_answer(GuestCpuState& c);
// Lays the game's arctangent table of the true arctangent (257 entries, atan(k / 256)).
void fx_true_atan_table();

// The projection's set-up, stack arguments the caller removes.
// fx_proj_set_origin (x, y): the window origin set and the screen centre moved with it (origin
// plus the half size); answers the centre's y in eax; every other register kept.
extern const RoutineContract kFxProjSetOriginContract;
void fx_proj_set_origin_answer(GuestCpuState& c);
// fx_proj_set_fov (horizontal and vertical angle in whole degrees, width, height; the address
// holds the widescreen hook wide_fx_proj_set_fov, which outside the wide main view runs the
// routine itself): the angles (x 1024 / 360), the half sizes and the screen centre (origin plus
// half size) set, and the focal scales from them; nothing answered; ebx, esi, edi and ebp kept.
// The answer writes the angles, half sizes and centre; the focal scales are left to the test.
extern const RoutineContract kFxProjSetFovContract;
void fx_proj_set_fov_window_answer(GuestCpuState& c);
// fx_proj_set_table (table): makes the reciprocal-of-depth table current (0 keeps the current
// one); answers the previous one in eax; every other register kept.
extern const RoutineContract kFxProjSetTableContract;
void fx_proj_set_table_answer(GuestCpuState& c);
// fx_proj_build_table: no arguments; fills the current table from the horizontal focal scale;
// every register kept. Its stand-ins fill nothing.
extern const RoutineContract kFxProjBuildTableContract;

// obj3d_set_material_image (object, material number, image), stack arguments the caller removes:
// the material's image word set; answers the image in eax; every other register kept.
extern const RoutineContract kObj3dSetMaterialImageContract;
void obj3d_set_material_image_answer(GuestCpuState& c);

// fx_atan2_10bit (a, b), stack arguments the caller removes: answers in eax the angle in 1024ths of
// a turn (signed, -512..512) whose tangent is a / b; ebx, ecx, esi, edi and ebp kept. The real
// routine looks the octant's ratio up in the game's byte table of the arctangent (257 entries, the
// ratio rounded to 256ths); the answer gives the true angle rounded, which the routine gives
// wherever the ratio is a whole number of 256ths over a table of the true arctangent. Equal
// magnitudes answer the diagonal of their octant, so (0, 0) answers an eighth of a turn.
extern const RoutineContract kFxAtan2_10bitContract;
int32_t fx_true_atan2_10(int32_t a, int32_t b);
void fx_atan2_10bit_answer(GuestCpuState& c);
// Lays the game's byte table of the true arctangent (257 entries, atan(k / 256) in 1024ths).
void fx_true_atan_byte_table();

// raster_row_bytes (image header), stack argument the caller removes: answers in eax the bytes of
// one pixel row, (bits x width + 7) >> 3, the bits taken from PixelFormatBits by the low 7 bits of
// the header's type byte, 15 counted as 16; the callee-saved registers kept. A packed image (type
// bit 7) is a fatal stop; the answer fails the test on one.
extern const RoutineContract kRasterRowBytesContract;
void raster_row_bytes_answer(GuestCpuState& c);

// raster_build_texel_offsets (table, column start, row start, column step, row step, pitch, count
// n), stack arguments the caller removes: writes 2 x floor((n + 1) / 2) entries, entry k = pitch x
// ((row start + k row step) >> 16) + ((column start + k column step) >> 16), arithmetic shifts, a
// pitch of 0 counting as 1; nothing for n below 1. The callee-saved registers kept. The answer
// writes the same entries.
extern const RoutineContract kRasterBuildTexelOffsetsContract;
void raster_build_texel_offsets_answer(GuestCpuState& c);

// The object routines, stack arguments the caller removes; the callee-saved registers kept.
// obj3d_destroy (object): the model's instance count (+12) less one, then mem_free (object). The
// answer does the same.
extern const RoutineContract kObj3dDestroyContract;
void obj3d_destroy_answer(GuestCpuState& c);
// obj3d_bind_textures (object, archive): for each of the object's materials, shape_find_or_null
// (archive, the model material's texture name +8); a shape found becomes the material's image
// (+12); answers in eax the number found. The answer makes the same calls.
extern const RoutineContract kObj3dBindTexturesContract;
void obj3d_bind_textures_answer(GuestCpuState& c);
// obj3d_map_material_colours (object): each material takes the model material's colour (+12) and
// its pixel from obj3d_colour_to_pixel (colour); answers in eax the material count. The answer
// makes the same calls.
extern const RoutineContract kObj3dMapMaterialColoursContract;
void obj3d_map_material_colours_answer(GuestCpuState& c);
// obj3d_transform_animated (object, morph set, fraction 16.16): for a morph set of the model, each
// of its vertices takes the model's place plus its displacement times the fraction (rounded,
// halves upward; the displacement whole at 1.0, none at 0); nothing for a set the model has not.
// The answer writes the same vertices.
extern const RoutineContract kObj3dTransformAnimatedContract;
void obj3d_transform_animated_answer(GuestCpuState& c);
