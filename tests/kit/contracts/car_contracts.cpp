/*
 * Stands in for the car routines that start a crash, measure and normalise vectors, and turn
 * loaded car data into driving constants, with the cases that check each one. Numbers are mostly
 * signed 16.16 fixed point, where 0x10000 is 1.0, and results must match to the last bit, so the
 * answers keep a set order of multiplying and rounding. Arguments arrive in registers, mainly eax
 * and edx, and results go to eax or into the car record, body and data block in guest memory.
 * Setting up a body reuses the length answer, while normalising calls the game's own square root,
 * which has to be installed first.
 */
#include "tests/kit/contracts/car_contracts.h"

#include <cmath>

#include "game/car/car_body.h"
#include "game/car/car_record.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_race_config.h"
#include "game/race/race_cars.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_spec.h"
#include "game/car/car_surface.h"
#include "game/flow/flow_fixed.h"
#include "game/flow/flow_text.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

constexpr uint32_t kCrashCar = 0x2000000;
constexpr uint32_t kCrashBody = 0x2100000;

// A computer car (not the watched one) with its orientation held in the record.
void crash_case(GuestCpuState& c) {
  // Cleared first, so that a field the case does not set reads 0 and not what an earlier case
  // left.
  for (uint32_t a = kCrashCar; a < kCrashCar + car::kBytes; a += 4) guest_w32(a, 0);
  guest_w32(kCrashCar + car::kBodyPointer, kCrashBody);
  guest_w32(kCrashCar + car::kMotionKind, 3);
  guest_w32(kCrashCar + car::kOrientationValid, 1);
  // Offsets 0, 16 and 32 are the diagonal of a 3 by 3 matrix of 4-byte words, which makes this the
  // identity.
  guest_w32(kCrashCar + car::kOrientation, 0x10000);
  guest_w32(kCrashCar + car::kOrientation + 16, 0x10000);
  guest_w32(kCrashCar + car::kOrientation + 32, 0x10000);
  // Differs from the 60 the answer writes, just as motion kind 3 is there to be replaced, so a
  // crash that was not started shows.
  guest_w32(kCrashBody + body::kCrashTimer, 7);
  guest_w32(kWatchedCarIndex, 0);
  guest_w32(kCarTable, kCrashCar + 0x10000);  // the watched car is another
  c.eax = kCrashCar;
}

const ContractCase kCrashCases[] = {
    {"a computer car on the road", crash_case, car_start_crash_answer,
     {{kCrashCar + car::kMotionKind, 4}, {kCrashBody + body::kCrashTimer, 4}}},
};

}  // namespace

// Reaches the timer through the record's body pointer, which must be set before the call. No
// register changes, as the contract's kCtAll demands.
void car_start_crash_answer(GuestCpuState& c) {
  guest_w32(c.eax + car::kMotionKind, kMotionKindBody);
  guest_w32(guest_r32(c.eax + car::kBodyPointer) + body::kCrashTimer, 60);
}

const RoutineContract kCarStartCrashContract = {
    kCarStartCrash, "car_start_crash", kCtAll, 0, 0, kCrashCases, sizeof kCrashCases / sizeof kCrashCases[0]};

namespace {
constexpr uint32_t kVecCtVector = 0x2100600;
void vec_ct_length(GuestCpuState& c, int32_t x, int32_t y, int32_t z) {
  guest_w32(kVecCtVector, static_cast<uint32_t>(x));
  guest_w32(kVecCtVector + 4, static_cast<uint32_t>(y));
  guest_w32(kVecCtVector + 8, static_cast<uint32_t>(z));
  c.eax = kVecCtVector;
  // Distinct values, so that a register the routine fails to keep, or swaps with another, is
  // noticed.
  c.ecx = 0x11;
  c.edx = 0x22;
  c.ebx = 0x33;
}
// The first three have whole lengths, 5, 7 and 3; the last has an inexact root, which tests the
// rounding down.
const ContractCase kVecLengthCases[] = {
    {"(-3, 4, 0) m", [](GuestCpuState& c) { vec_ct_length(c, -0x30000, 0x40000, 0); }, vec_length_answer, {}},
    {"(2, -3, 6) m", [](GuestCpuState& c) { vec_ct_length(c, 0x20000, -0x30000, 0x60000); }, vec_length_answer, {}},
    {"(1, 2, 2) m", [](GuestCpuState& c) { vec_ct_length(c, 0x10000, 0x20000, 0x20000); }, vec_length_answer, {}},
    {"the zero vector", [](GuestCpuState& c) { vec_ct_length(c, 0, 0, 0); }, vec_length_answer, {}},
    {"(0, 0, 300) m", [](GuestCpuState& c) { vec_ct_length(c, 0, 0, 300 << 16); }, vec_length_answer, {}},
    {"(0.875, 0.5625, 2.25) m", [](GuestCpuState& c) { vec_ct_length(c, 0xE000, 0x9000, 0x24000); },
     vec_length_answer, {}},
};
}  // namespace

// Works in double because a square can outgrow 16.16: 300 m squared is 90000, far above the 32767
// that a signed word holds. The floor drops what is left below 1/65536.
void vec_length_answer(GuestCpuState& c) {
  double sum = 0;
  for (uint32_t a = 0; a < 3; ++a) {
    // The cast to a signed word comes first; without it -3.0, stored as 0xFFFD0000, would count as
    // 65533.0.
    const double v = static_cast<int32_t>(guest_r32(c.eax + 4 * a)) / 65536.0;
    sum += v * v;
  }
  c.eax = static_cast<uint32_t>(std::floor(std::sqrt(sum) * 65536.0));
}

const RoutineContract kVecLengthContract = {kVecLength, "vec_length", kCtAllButEax, kCtEax, 0, kVecLengthCases,
                                            sizeof kVecLengthCases / sizeof kVecLengthCases[0]};

namespace {
constexpr uint32_t kCollCtFlags = 0x2110000;
const ContractCase kCollAllocObjectFlagsCases[] = {
    {"the flags already there: nothing done",
     [](GuestCpuState&) {
       // The pointer is already set, so neither it nor the byte it leads to may change, and there
       // is nothing for an answer to do.
       guest_w32(kObjectHitFlags, kCollCtFlags);
       guest_w8(kCollCtFlags, 1);
     },
     nullptr,
     {{kObjectHitFlags}, {kCollCtFlags, 1}}},
};
}  // namespace

const RoutineContract kCollAllocObjectFlagsContract = {
    kCollAllocObjectFlags, "coll_alloc_object_flags", kCtCalleeSaved | kCtEcx, 0, 0, kCollAllocObjectFlagsCases,
    sizeof kCollAllocObjectFlagsCases / sizeof kCollAllocObjectFlagsCases[0]};

namespace {
// Bits 16..47 of the 64-bit product, plus bit 15.
int32_t vec_ct_round_mul(int32_t a, int32_t b) {
  const int64_t p = int64_t{a} * b;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p) >> 16) + ((p >> 15) & 1));
}
}  // namespace

// Sums the rounded squares, takes the root through the game's fx_sqrt and scales each component by
// the reciprocal of that length. The vector is overwritten in place, and eax ends as its new third
// component.
void vec_normalize_answer(GuestCpuState& c) {
  const uint32_t vector = c.eax;
  int32_t v[3];
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    v[i] = static_cast<int32_t>(guest_r32(vector + 4 * i));
    sum += static_cast<uint32_t>(vec_ct_round_mul(v[i], v[i]));
  }
  // Both registers carry arguments to fx_sqrt, yet the contract promises them unchanged, so they
  // are put back before either return.
  const uint32_t kept_ebx = c.ebx, kept_edx = c.edx;
  c.eax = sum;
  c.ebx = sum;
  c.edx = 8;
  // Runs whatever is installed at kFxSqrt, so a test that uses this answer must have installed
  // that routine.
  call(c, kFxSqrt, kVecNormalize);
  const int32_t length = static_cast<int32_t>(c.eax);
  c.ebx = kept_ebx;
  c.edx = kept_edx;
  // Guards the division below. The vector stays as it was, also when it is not zero but its
  // squares all round to 0.
  if (length == 0) {
    c.eax = 0;
    return;
  }
  // A length of 5.0 (0x50000) gives 2^32 / 0x50000 = 13107, or 0x3333. The components 3.0 and 4.0
  // then become 0x9999 and 0xCCCC, just under 0.6 and 0.8, because the division truncates.
  const int32_t r = static_cast<int32_t>((int64_t{1} << 32) / length);
  for (uint32_t i = 0; i < 3; ++i) guest_w32(vector + 4 * i, static_cast<uint32_t>(vec_ct_round_mul(v[i], r)));
  c.eax = guest_r32(vector + 8);
}

namespace {
#define VEC_CT_NORMALIZE(what, x, y, z)                                                            \
  {what,                                                                                           \
   [](GuestCpuState& c) {                                                                          \
     install_routines(flow_fixed_routines, flow_fixed_routine_count); /* the game's fx_sqrt */     \
     vec_ct_length(c, x, y, z);                                                                    \
   },                                                                                              \
   vec_normalize_answer,                                                                           \
   {{kVecCtVector}, {kVecCtVector + 4}, {kVecCtVector + 8}}}
// The fourth vector's squares add up to 31300, still below the 32768 where signed 16.16 ends. In
// the last one the squares are 0x4000, 0x5100 and 0x1000, which each round to 0, so it takes the
// zero-length path.
const ContractCase kVecNormalizeCases[] = {
    VEC_CT_NORMALIZE("(3, 0, 4) m", 0x30000, 0, 0x40000),
    VEC_CT_NORMALIZE("(-1.5, 0, 0.25) m", -0x18000, 0, 0x4000),
    VEC_CT_NORMALIZE("(20, -7, -33) m", 0x140000, -0x70000, -0x210000),
    VEC_CT_NORMALIZE("(120, 0, -130) m", 120 << 16, 0, -(130 << 16)),
    VEC_CT_NORMALIZE("the zero vector", 0, 0, 0),
    VEC_CT_NORMALIZE("a vector too short for the rounded squares", 0x80, -0x90, 0x40),
};
#undef VEC_CT_NORMALIZE
}  // namespace

const RoutineContract kVecNormalizeContract = {kVecNormalize, "vec_normalize", kCtAllButEax, kCtEax, 0,
                                               kVecNormalizeCases,
                                               sizeof kVecNormalizeCases / sizeof kVecNormalizeCases[0]};

namespace {
constexpr uint32_t kSpecCtName = 0x2120000, kSpecCtFile = 0x2121000, kSpecCtBlock = 0x2130000;
// The text readers stand in for a file whose every item reads 1.0 or 4.
void spec_text_case(GuestCpuState& c, uint32_t file) {
  guest_string_write(kSpecCtName, "cars/ct.txt");
  fake_routine(kCfgOpenDataFile).eax = file;
  fake_routine(kCfgCloseDataFile);
  fake_routine(kCfgReadFixed).eax = 0x10000;
  fake_routine(kCfgReadInt).eax = 4;
  // Does the real conversion instead of answering a constant: the 4 read from the file becomes
  // 0x40000.
  fake_routine(kFxFromInt).body = [](GuestCpuState& f) { f.eax <<= 16; };
  contract_fake_eax(kMemAllocContract, kSpecCtBlock);
  c.eax = kSpecCtName;
}
const ContractCase kReadSpecTextCases[] = {
    {"a file that cannot be opened", [](GuestCpuState& c) { spec_text_case(c, 0); },
     [](GuestCpuState& c) { c.eax = 0; }, {}},
    {"a file read", [](GuestCpuState& c) { spec_text_case(c, kSpecCtFile); },
     [](GuestCpuState& c) { c.eax = kSpecCtBlock; }, {}},
};
}  // namespace

const RoutineContract kCarReadSpecTextContract = {kCarReadSpecText, "car_read_spec_text", kCtAllButEax, kCtEax, 0,
                                                  kReadSpecTextCases,
                                                  sizeof kReadSpecTextCases / sizeof kReadSpecTextCases[0]};

// Takes the body data in eax and the car record in edx, and finds the body through the record's
// pointer, which must be set already. Fields are copied, derived or cleared, so nothing of the
// car's former state remains in those it writes.
void car_init_body_answer(GuestCpuState& c) {
  const uint32_t data = c.eax, carp = c.edx;
  const uint32_t b = guest_r32(carp + car::kBodyPointer);
  // Zero stands for its own reciprocal here, which keeps an unused gear or curvature from dividing
  // by zero.
  auto reciprocal = [](uint32_t v) { return v == 0 ? 0u : static_cast<uint32_t>(fx_div16(0x10000, static_cast<int32_t>(v))); };
  guest_w32(b + body::kMass, guest_r32(data + body_data::kMass));
  guest_w32(b + body::kInertia, guest_r32(data + body_data::kInertia));
  for (uint32_t a = 0; a < 3; ++a) guest_w32(b + body::kHalfExtents + 4 * a, guest_r32(data + body_data::kHalfExtents + 4 * a));
  // Indices 0, 4 and 8 leave no remainder, so the diagonal gets 1.0 and the other six words 0.
  for (uint32_t i = 0; i < 9; ++i) guest_w32(b + body::kOrientation + 4 * i, i % 4 == 0 ? 0x10000u : 0u);
  // Clears by layout and not by name: whatever lies from kPosition up to, but not including,
  // kMass. A field moved into that range is wiped too, while the mass written above survives.
  for (uint32_t offset = body::kPosition; offset < body::kMass; offset += 4) guest_w32(b + offset, 0);
  // A copy of the registers, since the length answer takes its vector in eax and overwrites it.
  // The half extents must be in the body by now, as they are read from there.
  GuestCpuState length = c;
  length.eax = b + body::kHalfExtents;
  vec_length_answer(length);
  guest_w32(b + body::kRadius, length.eax);
  guest_w32(b + body::kGripFactor, 0);
  const uint32_t curvature = guest_r32(data + body_data::kCurvatureReference);
  guest_w32(carp + car::kCurvatureReference, curvature);
  guest_w32(carp + car::kCurvatureReciprocal, reciprocal(curvature));
  guest_w32(carp + car::kBaseSpeedFactor, guest_r32(data + body_data::kBaseSpeedFactor));
  for (uint32_t k = 0; k < 6; ++k) {
    const uint32_t speed = guest_r32(data + body_data::kGearSpeeds + 4 * k);
    guest_w32(carp + car::kGearSpeeds + 4 * k, speed);
    guest_w32(carp + car::kGearSpeedReciprocals + 4 * k, reciprocal(speed));
  }
  guest_w32(carp + car::kDriveFactor, guest_r32(data + body_data::kDriveFactor));
  guest_w32(carp + car::kSoundVariant, guest_r32(data + body_data::kSoundVariant));
  for (uint32_t i = 0; i < 100; ++i) guest_w32(carp + car::kSpeedGains + 4 * i, guest_r32(data + body_data::kSpeedGains + 4 * i));
  // Taken from the body's half extents, where the second word is half the height and the first
  // half the width.
  guest_w32(carp + car::kBodyCentreHeight, guest_r32(b + body::kHalfExtents + 4));
  guest_w32(carp + car::kHalfAcross, guest_r32(b + body::kHalfExtents));
  guest_w32(carp + car::kLateralOffset, 0);
  for (uint32_t offset : {body::kCrashTimer, body::kDriverCountdown, body::kDriverWord, body::kGearCountdown})
    guest_w32(b + offset, 0);
  for (uint32_t i = 0; i < 9; ++i) guest_w32(carp + car::kOrientation + 4 * i, i % 4 == 0 ? 0x10000u : 0u);
}

namespace {
constexpr uint32_t kBodyCtData = 0x2140000, kBodyCtCar = 0x2150000;
// Body data of a car 4.5 m long, 1.75 m wide and 1.125 m high; the car's record holds old values.
void init_body_case(GuestCpuState& c, uint32_t curvature, uint32_t gear0) {
  // Each word holds its own offset plus 0x1000, so a value copied from the wrong place is
  // recognised.
  for (uint32_t a = 0; a < 460; a += 4) guest_w32(kBodyCtData + a, 0x1000 + a);
  // Half sizes: 0xE000 is 0.875, 0x9000 is 0.5625 and 0x24000 is 2.25.
  const uint32_t half[3] = {0xE000, 0x9000, 0x24000};
  for (uint32_t a = 0; a < 3; ++a) guest_w32(kBodyCtData + body_data::kHalfExtents + 4 * a, half[a]);
  guest_w32(kBodyCtData + body_data::kCurvatureReference, curvature);
  guest_w32(kBodyCtData + body_data::kGearSpeeds, gear0);
  // Old values that are not 0, so that a field the routine ought to clear cannot pass by being 0
  // already.
  for (uint32_t a = 0; a < car::kBytes; a += 4) guest_w32(kBodyCtCar + a, 0x5A5A5A5A);
  // The body lies inside the car record, so one block of guest memory serves both.
  guest_w32(kBodyCtCar + car::kBodyPointer, kBodyCtCar + car::kBody);
  fake_routine(kFxReciprocal).eax = 0x123;
  c.eax = kBodyCtData;
  c.edx = kBodyCtCar;
  c.ebx = kBodyCtCar;
}
constexpr uint32_t kBodyCtB = kBodyCtCar + car::kBody;
// Includes the last of the six gear reciprocals (+20) and the last of the 100 speed gains (+396),
// so a loop that ends early shows.
#define BODY_CT_CAR_WORDS                                                                                  \
  {{kBodyCtCar + car::kCurvatureReference}, {kBodyCtCar + car::kCurvatureReciprocal},                    \
   {kBodyCtCar + car::kGearSpeeds}, {kBodyCtCar + car::kGearSpeedReciprocals},                          \
   {kBodyCtCar + car::kGearSpeedReciprocals + 20}, {kBodyCtCar + car::kSpeedGains + 396},               \
   {kBodyCtCar + car::kBodyCentreHeight}, {kBodyCtCar + car::kHalfAcross}}
#define BODY_CT_BODY_WORDS                                                                                 \
  {{kBodyCtB + body::kMass}, {kBodyCtB + body::kRadius}, {kBodyCtB + body::kHalfExtents + 8},           \
   {kBodyCtB + body::kOrientation + 16}, {kBodyCtB + body::kVelocity}, {kBodyCtB + body::kCrashTimer},  \
   {kBodyCtB + body::kGripFactor}, {kBodyCtCar + car::kOrientation + 4}}
const ContractCase kInitBodyCases[] = {
    {"the car's driving data", [](GuestCpuState& c) { init_body_case(c, 0x30000, 0x50000); }, car_init_body_answer,
     BODY_CT_CAR_WORDS},
    {"a curvature reference and a gear speed 0", [](GuestCpuState& c) { init_body_case(c, 0, 0); },
     car_init_body_answer, BODY_CT_CAR_WORDS},
    {"the body", [](GuestCpuState& c) { init_body_case(c, 0x30000, 0x50000); }, car_init_body_answer,
     BODY_CT_BODY_WORDS},
};
#undef BODY_CT_CAR_WORDS
#undef BODY_CT_BODY_WORDS
}  // namespace

const RoutineContract kCarInitBodyContract = {kCarInitBody, "car_init_body", kCtCalleeSaved | kCtEcx, 0, 0, kInitBodyCases,
                                              sizeof kInitBodyCases / sizeof kInitBodyCases[0]};

// Scales the drive factor, then turns each curve point's whole-number value into 16.16 and
// multiplies it by four factors of the block. Both changes are made in place, so a second pass
// over the same block would shift and scale the values again.
void car_prepare_spec_curve_answer(GuestCpuState& c) {
  const uint32_t s = c.eax;
  // A nonzero edx takes 248/256 of the drive factor: 0x34567 (214375) becomes 207675, the fraction
  // cut off.
  const int32_t scale = c.edx != 0 ? 248 : 256;
  const int32_t drive = static_cast<int32_t>(static_cast<uint32_t>(scale) * guest_r32(s + spec::kDriveFactor));
  guest_w32(s + spec::kDriveFactor, static_cast<uint32_t>(drive / 256));
  int32_t points = static_cast<int32_t>(guest_r32(s + spec::kCurvePointCount));
  // A point takes 8 bytes, so this is how many fit between the curve's start and the block's end.
  // A larger count is cut to it, and a negative one runs no loop.
  const int32_t room = static_cast<int32_t>((kCarSpecBytes - spec::kCurve) / 8);
  if (points > room) points = room;
  auto word = [s](uint32_t offset) { return static_cast<int32_t>(guest_r32(s + offset)); };
  for (int32_t i = 0; i < points; ++i) {
    // Skips the pair's first word, which stays as loaded.
    const uint32_t value_at = s + spec::kCurve + 8 * static_cast<uint32_t>(i) + 4;
    const int32_t first = vec_ct_round_mul(static_cast<int32_t>(guest_r32(value_at) << 16), word(spec::kCurveFactor));
    // Reads the drive factor back from the block, so the scaled value has to be stored before this
    // loop.
    const int32_t second = vec_ct_round_mul(word(100), word(spec::kDriveFactor));
    // With the case's manual gearbox, 90 times 1.5 is 135.0, the second product is 120586 (about
    // 1.84), and 2.625 brings the result to about 652.05. Grouping the factors differently could
    // change the last bits.
    guest_w32(value_at, static_cast<uint32_t>(vec_ct_round_mul(vec_ct_round_mul(first, second), word(20))));
  }
}

namespace {
constexpr uint32_t kCurveCtSpec = 0x2160000;
// A car data block with `points` curve points of rising values.
void curve_case(GuestCpuState& c, uint32_t automatic, int32_t points) {
  for (uint32_t a = 0; a < kCarSpecBytes; a += 4) guest_w32(kCurveCtSpec + a, 0);
  guest_w32(kCurveCtSpec + spec::kDriveFactor, 0x34567);
  guest_w32(kCurveCtSpec + spec::kCurveFactor, 0x18000);
  guest_w32(kCurveCtSpec + 100, 0x9000);
  guest_w32(kCurveCtSpec + 20, 0x2A000);
  guest_w32(kCurveCtSpec + spec::kCurvePointCount, static_cast<uint32_t>(points));
  // Fills four points whatever count is asked for; with three, the fourth must keep its 195.
  for (uint32_t i = 0; i < 4; ++i) {
    guest_w32(kCurveCtSpec + spec::kCurve + 8 * i, 1000 * i);
    guest_w32(kCurveCtSpec + spec::kCurve + 8 * i + 4, 90 + 35 * i);
  }
  install_routines(flow_fixed_routines, flow_fixed_routine_count);  // the game's fx_mul5
  c.eax = kCurveCtSpec;
  c.edx = automatic;
}
#define CURVE_CT(what, automatic, points)                                                                  \
  {what, [](GuestCpuState& c) { curve_case(c, automatic, points); }, car_prepare_spec_curve_answer,       \
   {{kCurveCtSpec + spec::kDriveFactor}, {kCurveCtSpec + spec::kCurve + 4}, {kCurveCtSpec + spec::kCurve + 12}, \
    {kCurveCtSpec + spec::kCurve + 20}, {kCurveCtSpec + spec::kCurve + 28}, {kCurveCtSpec + spec::kCurve}}}
const ContractCase kPrepareCurveCases[] = {
    CURVE_CT("a manual gearbox, four points", 0, 4),
    CURVE_CT("an automatic gearbox, three points", 1, 3),
    CURVE_CT("no points", 0, 0),
};
#undef CURVE_CT
}  // namespace

const RoutineContract kCarPrepareSpecCurveContract = {
    kCarPrepareSpecCurve, "car_prepare_spec_curve", kCtCalleeSaved | kCtEcx, 0, 0, kPrepareCurveCases,
    sizeof kPrepareCurveCases / sizeof kPrepareCurveCases[0]};

namespace {
void surface_ct_put(uint32_t k, int32_t grip, int32_t drag, int32_t rolling, int32_t slide) {
  const uint32_t r = kSurfaceTable + 16 * k;
  guest_w32(r, static_cast<uint32_t>(grip));
  guest_w32(r + 4, static_cast<uint32_t>(drag));
  guest_w32(r + 8, static_cast<uint32_t>(rolling));
  // A negative slide leaves the fourth word as it was, for the one surface that is not given a
  // value there.
  if (slide >= 0) guest_w32(r + 12, static_cast<uint32_t>(slide));
}
// Lets car data with a zero length through: its quotients become 0.
int32_t derive_ct_quotient(int32_t a, int32_t b) { return b == 0 ? 0 : fx_div16(a, b); }
}  // namespace

// Rewrites the surface table for the current track, then derives the car's stop shares, loads,
// downforce and levers from its data block. It overwrites some of its own inputs, the block's word
// at 52 and both downforce words, so a second call on the same car would compound them.
void car_derive_spec_constants_answer(GuestCpuState& c) {
  const int32_t track = static_cast<int32_t>(guest_r32(kRaceTrack));
  const int32_t segment = static_cast<int32_t>(guest_r32(kRaceSegment));
  surface_ct_put(0, 256, 256, 0x3333, 0);
  for (uint32_t k = 1; k <= 2; ++k) {
    // Needs both track 2 and segment 2; any other segment of track 2 falls through to the last
    // branch, like track 1.
    if (track == 2 && segment == 2) surface_ct_put(k, 76, 256, 0x1999, k == 1 ? 1 : -1);
    else if (track == 3) surface_ct_put(k, 256, 5120, 0x3333, 1);
    else if (track > 3) surface_ct_put(k, 307, 256, 0x3333, 1);
    else surface_ct_put(k, 204, 3840, 0x5999, 1);
  }
  // Comes last because a rally replaces all three surfaces, the road at index 0 included, whatever
  // the track chose.
  if (guest_r32(kRaceRallyFlag) != 0)
    for (uint32_t k = 0; k < 3; ++k) surface_ct_put(k, 384, 128, 0x1999, 1);

  const uint32_t carp = c.eax, s = guest_r32(carp + car::kSpec);
  auto sp = [s](uint32_t offset) { return static_cast<int32_t>(guest_r32(s + offset)); };
  auto put = [carp](uint32_t offset, int32_t v) { guest_w32(carp + offset, static_cast<uint32_t>(v)); };
  auto wrap_mul = [](int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); };
  const int32_t front_stop = vec_ct_round_mul(sp(20), sp(0)), rear_stop = vec_ct_round_mul(sp(20), sp(4));
  put(car::kFrontStopShare, front_stop);
  put(car::kRearStopShare, rear_stop);
  // Scaled in place, so the block itself changes and not only the car record.
  guest_w32(s + 52, static_cast<uint32_t>(vec_ct_round_mul(sp(20), sp(52))));
  put(car::kLoadTransfer, vec_ct_round_mul(sp(68), sp(36)));
  const int32_t front_load = vec_ct_round_mul(sp(732), vec_ct_round_mul(front_stop, 642908));
  const int32_t rear_load = vec_ct_round_mul(sp(736), vec_ct_round_mul(rear_stop, 642908));
  put(car::kFrontStaticLoad, front_load);
  put(car::kRearStaticLoad, rear_load);
  put(car::kFrontGripLimit, front_load);
  put(car::kRearGripLimit, rear_load);
  // Read as signed and held in locals: the case's -40 would otherwise count as 65496, and the same
  // words are overwritten further down.
  const int32_t down_front = static_cast<int16_t>(guest_r16(carp + car::kDownforceFront));
  const int32_t down_rear = static_cast<int16_t>(guest_r16(carp + car::kDownforceRear));
  guest_w16(carp + car::kDragFront, static_cast<uint16_t>(2 * down_front));
  guest_w16(carp + car::kDragRear, static_cast<uint16_t>(2 * down_rear));
  // In the case the word at 732 is 0x13700, so 311 * 300 * 10 / 256 stores 3644. At the rear, 312
  // * -40 * 10 / 256 is -487.5 and stores -487, as the division cuts towards zero.
  guest_w16(carp + car::kDownforceFront, static_cast<uint16_t>(wrap_mul(wrap_mul(sp(732) / 256, down_front), 10) / 256));
  guest_w16(carp + car::kDownforceRear, static_cast<uint16_t>(wrap_mul(wrap_mul(sp(736) / 256, down_rear), 10) / 256));
  const int32_t length = sp(64);
  // For the case's length of 4.5 the square is 20.25, and 20.25 * 804 gives 16281. A length of 0
  // makes this 0 too, and with it all three quotients below.
  const int32_t d = vec_ct_round_mul(vec_ct_round_mul(length, length), 804);
  put(car::kYawCoupling, derive_ct_quotient(d, length));
  // The shares cross over: the front lever is taken from the rear share and the rear lever from
  // the front one.
  put(car::kFrontLever, derive_ct_quotient(vec_ct_round_mul(length, rear_stop), d));
  put(car::kRearLever, derive_ct_quotient(vec_ct_round_mul(length, front_stop), d));
}

namespace {
constexpr uint32_t kDeriveCtCar = 0x2170000, kDeriveCtSpec = 0x2180000;
// A car 4.5 m long with its downforce words, on track `track`.
void derive_case(GuestCpuState& c, uint32_t track, uint32_t rally, int32_t length) {
  for (uint32_t a = 0; a < car::kBytes; a += 4) guest_w32(kDeriveCtCar + a, 0);
  // Rises by 0x100 a word, so each offset has its own value and a read from the wrong one changes
  // the result.
  for (uint32_t a = 0; a < kCarSpecBytes; a += 4) guest_w32(kDeriveCtSpec + a, 0x8000 + 0x100 * (a / 4));
  guest_w32(kDeriveCtSpec + 64, static_cast<uint32_t>(length));
  guest_w32(kDeriveCtCar + car::kSpec, kDeriveCtSpec);
  guest_w16(kDeriveCtCar + car::kDownforceFront, 300);
  guest_w16(kDeriveCtCar + car::kDownforceRear, static_cast<uint16_t>(-40));
  guest_w32(kRaceTrack, track);
  guest_w32(kRaceSegment, 2);
  guest_w32(kRaceRallyFlag, rally);
  // Covers three surfaces of 16 bytes. The 0x77 shows which words were not written, such as the
  // last one on track 2, segment 2.
  for (uint32_t a = 0; a < 48; a += 4) guest_w32(kSurfaceTable + a, 0x77);
  c.eax = kDeriveCtCar;
}
#define DERIVE_CT_CAR_WORDS                                                                                   \
  {{kDeriveCtCar + car::kFrontStopShare}, {kDeriveCtCar + car::kLoadTransfer}, {kDeriveCtCar + car::kRearGripLimit}, \
   {kDeriveCtCar + car::kDownforceFront, 2}, {kDeriveCtCar + car::kDragRear, 2}, {kDeriveCtCar + car::kYawCoupling},  \
   {kDeriveCtCar + car::kFrontLever}, {kDeriveCtSpec + 52}}
#define DERIVE_CT_SURFACE_WORDS                                                                               \
  {{kSurfaceTable}, {kSurfaceTable + 12}, {kSurfaceTable + 16}, {kSurfaceTable + 20}, {kSurfaceTable + 28},   \
   {kSurfaceTable + 32}, {kSurfaceTable + 40}, {kSurfaceTable + 44}}
// The car's constants do not depend on the track, so track 1 serves for both of those rows; the
// rest take one row for each branch of the surface choice.
const ContractCase kDeriveCases[] = {
    {"the car's constants", [](GuestCpuState& c) { derive_case(c, 1, 0, 0x48000); }, car_derive_spec_constants_answer,
     DERIVE_CT_CAR_WORDS},
    {"car data with a zero length", [](GuestCpuState& c) { derive_case(c, 1, 0, 0); },
     car_derive_spec_constants_answer, DERIVE_CT_CAR_WORDS},
    {"the grass of track 1", [](GuestCpuState& c) { derive_case(c, 1, 0, 0x48000); }, car_derive_spec_constants_answer,
     DERIVE_CT_SURFACE_WORDS},
    {"track 2's second segment", [](GuestCpuState& c) { derive_case(c, 2, 0, 0x48000); },
     car_derive_spec_constants_answer, DERIVE_CT_SURFACE_WORDS},
    {"track 3", [](GuestCpuState& c) { derive_case(c, 3, 0, 0x48000); }, car_derive_spec_constants_answer,
     DERIVE_CT_SURFACE_WORDS},
    {"track 5", [](GuestCpuState& c) { derive_case(c, 5, 0, 0x48000); }, car_derive_spec_constants_answer,
     DERIVE_CT_SURFACE_WORDS},
    {"a rally", [](GuestCpuState& c) { derive_case(c, 1, 1, 0x48000); }, car_derive_spec_constants_answer,
     DERIVE_CT_SURFACE_WORDS},
};
#undef DERIVE_CT_CAR_WORDS
#undef DERIVE_CT_SURFACE_WORDS
}  // namespace

// No register is named as a result, and eax is left out of the kept ones, so a caller may not
// count on its value afterwards.
const RoutineContract kCarDeriveSpecConstantsContract = {
    kCarDeriveSpecConstants, "car_derive_spec_constants", kCtAllButEax, 0, 0, kDeriveCases,
    sizeof kDeriveCases / sizeof kDeriveCases[0]};
