#pragma once
// Contracts of the car simulation's routines that other tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// car_start_crash: eax = car. Hands the car to the rigid-body crash model: motion kind 4 (+1298) and
// a crash timer of 60 steps in its body (+128); every register is kept. The body's copy of the
// car's position, velocity and orientation is not part of the answer: a test that reads the body
// runs the real routine.
extern const RoutineContract kCarStartCrashContract;
void car_start_crash_answer(GuestCpuState& c);

// vec_length: eax = a 3-vector of 16.16 values; eax = its 16.16 length, every other register kept.
// The answer is the vector's length rounded down to 16.16; the cases are lengths the routine's
// prescaling and root give so (whole lengths and a car body's half sizes in 1/4096 m).
extern const RoutineContract kVecLengthContract;
void vec_length_answer(GuestCpuState& c);

// coll_alloc_object_flags: no arguments; when the track-side objects have no hit flags yet,
// allocates two bytes for each object of the track header and clears their first bytes; ebx,
// ecx, esi, edi and ebp kept, nothing answered. Its stand-ins cover the flags already there (a
// set-up run before): nothing done.
extern const RoutineContract kCollAllocObjectFlagsContract;

// vec_normalize: eax = a 3-vector of 16.16 values, normalised in place: L = fx_sqrt of the sum of
// the rounded squares, r = 2^32 / L as a 16.16 quotient, each component the rounded product with
// r; eax = the new z. A vector whose L is 0 stays as it is, eax = 0. Every other register kept.
// The answer calls the game's fx_sqrt as the routine does; its cases are vectors of lengths up to
// about 181 (the routine has no range protection).
extern const RoutineContract kVecNormalizeContract;
void vec_normalize_answer(GuestCpuState& c);

// car_read_spec_text: eax = the name of a car data text file; eax = the new 1912-byte car data
// block (CarSpec) read from it, 0 when the file cannot be opened; every other register kept.
// A stand-in answers the address of a block its test holds: the block's items are not part of
// the answer.
extern const RoutineContract kCarReadSpecTextContract;

// car_init_body: eax = the car's CarBodyData, edx = the car (ebx the car too); sets up the car's
// RigidBody (its address at the car's +192) from the body data: mass, inertia and half extents,
// the identity orientation, position and motion 0, the radius the length of the half extents,
// the crash, driver and gear counters 0; and copies the computer drivers' data into the car: the
// curvature reference and its 16.16 reciprocal (0 for 0), the base speed factor, the six gear
// speeds and their reciprocals, the drive factor, the sound variant and the 100 speed gains; the
// body's centre height and half width from its half extents, the lateral offset 0. ebx, ecx,
// esi, edi and ebp kept. The inverse mass and inertia (fx_reciprocal's) are not part of the
// answer: a test that reads them runs the real routine.
extern const RoutineContract kCarInitBodyContract;
void car_init_body_answer(GuestCpuState& c);

// car_prepare_spec_curve: eax = a car's data block (CarSpec), edx = non-zero for an automatic gearbox.
// The drive factor (+60) scaled by 248/256 for an automatic (256/256 else, the product divided
// toward zero), then every curve point's value (+184 + 8 i, at most the points the record holds)
// replaced by the rounded products of (value << 16) × the curve factor (+92), +100 × the drive
// factor, and +20 (fx_mul5's). ebx, ecx, esi, edi and ebp kept.
extern const RoutineContract kCarPrepareSpecCurveContract;
void car_prepare_spec_curve_answer(GuestCpuState& c);

// car_derive_spec_constants: eax = a car with its data block (CarSpec). Builds the surface table of the
// race's track (road, verge and off-road grip, drag and rolling values; the rally's for every
// surface), then derives the car's constants from its data block (S = +1145): the front and
// rear stop shares (S+20 × S+0, S+20 × S+4), S+52 scaled by S+20, the load transfer, the static
// loads and grip limits, the drag and downforce words from the downforce words, the yaw coupling
// and the two levers. Every register but eax kept.
extern const RoutineContract kCarDeriveSpecConstantsContract;
void car_derive_spec_constants_answer(GuestCpuState& c);
