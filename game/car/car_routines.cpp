/*
 * Ties the entry constant of each listed vector, matrix, body and car specification routine to the
 * function that carries it out and to its name as text, so that a routine can be found by its
 * guest address.
 */
#include "game/car/car_body.h"
#include "game/car/car_spec.h"
#include "game/car/car_vecmat.h"
#include "host/runtime/routine_table.h"

// A const object at namespace scope is private to its source file in C++ unless declared extern,
// so the word is needed for other files to link to the table. The constant and the function in a
// row must belong together, since nothing in the table itself checks the pairing.
extern const RoutineRow car_routines[] = {
    {kVecLength, vec_length, "vec_length"},
    {kVecLengthSquared, vec_length_squared, "vec_length_squared"},
    {kDot3, dot3, "dot3"},
    {kVecMulMatrix, vec_mul_matrix, "vec_mul_matrix"},
    {kVecArrayMulMatrix, vec_array_mul_matrix, "vec_array_mul_matrix"},
    {kMatrixMultiply, matrix_multiply, "matrix_multiply"},
    {kRotateX, rotate_x, "rotate_x"},
    {kRotateY, rotate_y, "rotate_y"},
    {kRotateZ, rotate_z, "rotate_z"},
    {kMatFromAnglesZxy, mat_from_angles_zxy, "mat_from_angles_zxy"},
    {kMatFromAnglesYxz, mat_from_angles_yxz, "mat_from_angles_yxz"},
    {kMatFromAnglesXzy, mat_from_angles_xzy, "mat_from_angles_xzy"},
    {kMatToAnglesZxy, mat_to_angles_zxy, "mat_to_angles_zxy"},
    {kMatToAnglesXzy, mat_to_angles_xzy, "mat_to_angles_xzy"},
    {kMatAxisRotation, mat_axis_rotation, "mat_axis_rotation"},
    {kMatOrthonormalize, mat_orthonormalize, "mat_orthonormalize"},
    {kMatrixIdentity, matrix_identity, "matrix_identity"},
    {kVecNormalizeDiv, vec_normalize_div, "vec_normalize_div"},
    {kVecNormalizeXz, vec_normalize_xz, "vec_normalize_xz"},
    {kVecNormalize, vec_normalize, "vec_normalize"},
    {kVecNormalizeFast, vec_normalize_fast, "vec_normalize_fast"},
    {kVecLengthXz, vec_length_xz, "vec_length_xz"},
    {kCarInitBody, car_init_body, "car_init_body"},
    {kBodyInit, body_init, "body_init"},
    {kBoxOverlapTest, box_overlap_test, "box_overlap_test"},
    {kBoxPlaneTest, box_plane_test, "box_plane_test"},
    {kBoxPlaneImpulse, box_plane_impulse, "box_plane_impulse"},
    {kBodyIntegrate, body_integrate, "body_integrate"},
    {kCollideBodies, collide_bodies, "collide_bodies"},
    {kBodyPairImpulse, body_pair_impulse, "body_pair_impulse"},
    {kCarReadSpecText, car_read_spec_text, "car_read_spec_text"},
    {kCarPrepareSpecCurve, car_prepare_spec_curve, "car_prepare_spec_curve"},
};
// Taken from the array's own size, so a new row is counted without a second edit.
extern const size_t car_routine_count = sizeof car_routines / sizeof car_routines[0];
