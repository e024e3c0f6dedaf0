#include "tests/kit/contracts/r3d_contracts.h"

#include <cmath>
#include <numbers>

#include "game/lib/r3d/r3d.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

int32_t fx_true_sin16(uint32_t angle) {
  return static_cast<int32_t>(std::lround(std::sin(2 * std::numbers::pi * (angle & 0xFFFF) / 65536.0) * 65536.0));
}
int32_t fx_true_cos16(uint32_t angle) {
  return static_cast<int32_t>(std::lround(std::cos(2 * std::numbers::pi * (angle & 0xFFFF) / 65536.0) * 65536.0));
}

void fx_sin_answer(GuestCpuState& c) { c.eax = static_cast<uint32_t>(fx_true_sin16(arg<0>(c))); }
void fx_cos_answer(GuestCpuState& c) { c.eax = static_cast<uint32_t>(fx_true_cos16(arg<0>(c))); }

namespace {

// The game's quarter-wave table of the true sine (257 entries, k/256 of a quarter turn), and the
// angle pushed.
void r3d_ct_angle(GuestCpuState& c, uint32_t angle) {
  for (uint32_t k = 0; k <= 256; ++k)
    guest_w32(kSineTable + 4 * k,
              static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::sin(k * std::numbers::pi / 512.0) * 65536.0))));
  push(c, angle);
}

#define R3D_CT_ANGLE(name, angle) {name, [](GuestCpuState& c) { r3d_ct_angle(c, angle); }, nullptr, {}}

// One case per quadrant, a table entry inside each, and an angle above 16 bits (only its low 16
// count).
ContractCase r3d_ct_with(ContractCase k, void (*answer)(GuestCpuState&)) {
  k.answer = answer;
  return k;
}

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

struct Cases {
  ContractCase items[kAngleCount];
};
Cases r3d_ct_cases(void (*answer)(GuestCpuState&)) {
  Cases out{};
  for (size_t i = 0; i < kAngleCount; ++i) out.items[i] = r3d_ct_with(kAngles[i], answer);
  return out;
}
const Cases kSinCases = r3d_ct_cases(fx_sin_answer);
const Cases kCosCases = r3d_ct_cases(fx_cos_answer);

}  // namespace

const RoutineContract kFxSinContract = {kFxSin, "fx_sin", kCtAllButEax, kCtEax, 0, kSinCases.items, kAngleCount};
const RoutineContract kFxCosContract = {kFxCos, "fx_cos", kCtAllButEax, kCtEax, 0, kCosCases.items, kAngleCount};
