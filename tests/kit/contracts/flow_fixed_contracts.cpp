/*
 * Computes the results of three fixed-point helpers (a vector's angle, a scaling by table entry
 * and a reciprocal) in plain integer code or through the shared true arctangent. Arguments arrive
 * in eax and edx and the result replaces eax. The cases first lay the guest data that the real
 * routines need: the arctangent table, a small scale table, or the x87 sequence with its
 * constants. The scale answer reads the guest table too, so that table must be in place before it
 * runs.
 */
#include "tests/kit/contracts/flow_fixed_contracts.h"

#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/x87.h"
#include "tests/kit/generated_copy_files.h"
#include "tests/kit/contracts/r3d_contracts.h"

// The components swap places in the inner call, which takes edx first. A quarter turn of 0x4000
// becomes 0x400000; shifting as unsigned keeps a negative angle well defined.
int32_t fx_true_atan2_24(int32_t eax, int32_t edx) {
  return static_cast<int32_t>(static_cast<uint32_t>(fx_true_atan2_16(edx, eax)) << 8);
}
void fx_atan2_24bit_answer(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(fx_true_atan2_24(static_cast<int32_t>(c.eax), static_cast<int32_t>(c.edx)));
}

void fx_scale_by_table_answer(GuestCpuState& c) {
  // The unsigned multiplication wraps to 32 bits before the sign is applied: 0x123456 times
  // 0x10000 leaves 0x34560000, and a sixteenth of that is 0x3456000.
  const int32_t p = static_cast<int32_t>(c.eax * guest_r32(kFxScaleTable + 4 * c.edx));
  // Division is used because a right shift would round down: -3 times 5 is -15, which gives 0 here
  // but -1 when shifted.
  c.eax = static_cast<uint32_t>(p / 16);
}

namespace {

// The vector in eax and edx over the game's table of the true arctangent, which the real routine
// passes on to fx_atan2.
#define FF_CT_ATAN(name, x, z)                 \
  {name,                                       \
   [](GuestCpuState& c) {                      \
     fx_true_atan_table();                     \
     c.eax = static_cast<uint32_t>(x);         \
     c.edx = static_cast<uint32_t>(z);         \
   },                                          \
   fx_atan2_24bit_answer,                      \
   {}}
// The vectors cover the axes, the zero vector and the four quadrants, so a swapped component or a
// lost sign changes the angle.
const ContractCase kFxAtan2_24bitCases[] = {
    FF_CT_ATAN("along eax: zero", 0x40000, 0),
    FF_CT_ATAN("along edx: a quarter turn", 0, 0x40000),
    FF_CT_ATAN("against eax: a half turn", -0x40000, 0),
    FF_CT_ATAN("both zero: an eighth", 0, 0),
    FF_CT_ATAN("edx / eax = 128 / 256", 0x2000, 0x1000),
    FF_CT_ATAN("edx / eax = 256 / -64: the second quadrant", -0x400, 0x1000),
    FF_CT_ATAN("edx / eax = -5 / -256: the third quadrant", -0x10000, -0x500),
    FF_CT_ATAN("the diagonal of the fourth quadrant", 0xC000, -0xC000),
};

// The value and index in eax and edx over a scale table of 0, 48, -16, 0x10000 and 5 at 0..4.
void ff_ct_scale(GuestCpuState& c, uint32_t value, uint32_t index) {
  // After the division by 16 the entries act as factors of 0, 3, -1, 0x1000 and 5/16.
  const uint32_t table[] = {0, 48, 0xFFFFFFF0u, 0x10000, 5};
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kFxScaleTable + 4 * i, table[i]);
  c.eax = value;
  c.edx = index;
}
#define FF_CT_SCALE(name, value, index) \
  {name, [](GuestCpuState& c) { ff_ct_scale(c, value, index); }, fx_scale_by_table_answer, {}}
const ContractCase kFxScaleByTableCases[] = {
    FF_CT_SCALE("an entry of 0", 0x12345, 0),
    FF_CT_SCALE("an entry of 48: three times the value", 0x222, 1),
    FF_CT_SCALE("a negative entry", 0x11, 2),
    FF_CT_SCALE("a sixteenth rounds toward zero", 0x11, 4),
    FF_CT_SCALE("a product past 32 bits keeps its low word", 0x123456, 3),
    FF_CT_SCALE("a negative product rounds toward zero", 0xFFFFFFFDu, 4),
};

#define FF_CT(name) name, sizeof name / sizeof name[0]

}  // namespace

const RoutineContract kFxAtan2_24bitContract = {kFxAtan2_24bit, "fx_atan2_24bit", kCtAllButEax, kCtEax, 0,
                                                FF_CT(kFxAtan2_24bitCases)};
// edx is left out of the kept registers although this answer does not change it, so callers must
// not rely on the index surviving.
const RoutineContract kFxScaleByTableContract = {kFxScaleByTable, "fx_scale_by_table", kCtCalleeSaved | kCtEcx, kCtEax,
                                                 0, FF_CT(kFxScaleByTableCases)};

void fx_reciprocal_answer(GuestCpuState& c) {
  // 2^32 needs 64 bits. Zero is given the largest quotient instead of being divided by, so it
  // falls into the overflow result below.
  const uint64_t q = c.eax == 0 ? ~uint64_t{0} : (uint64_t{1} << 32) / c.eax;
  // An input of 2 gives 0x80000000, the first quotient too large; 3 gives 0x55555555 and still
  // fits.
  c.eax = q > 0x7FFFFFFFu ? 0x80000000u : static_cast<uint32_t>(q);
}

namespace {
// The value in eax over the generated copy's x87 sequence, its constants at 0x2106000.
#define FF_CT_RECIPROCAL(name, value)                                                       \
  {name,                                                                                    \
   [](GuestCpuState& c) {                                                                   \
     for (const GeneratedImageValue& v : generated_reciprocal_program(0x2106000))           \
       guest_write(v.address, v.bytes.data(), static_cast<uint32_t>(v.bytes.size()));       \
     c.fpu_control = kX87ControlInit;                                                       \
     c.eax = value;                                                                         \
   },                                                                                       \
   fx_reciprocal_answer,                                                                    \
   {}}
// 0x20005 tests truncation: the quotient is about 32766.75, so the answer is 32766, where rounding
// to nearest would give 32767.
const ContractCase kFxReciprocalCases[] = {
    FF_CT_RECIPROCAL("2.0: a half", 0x20000),
    FF_CT_RECIPROCAL("a quotient just under a whole number", 0x20005),
    FF_CT_RECIPROCAL("a quarter: four", 0x4000),
    FF_CT_RECIPROCAL("the largest value", 0x7FFFFFFF),
    FF_CT_RECIPROCAL("a value read unsigned", 0xFFFF1234u),
    FF_CT_RECIPROCAL("1.0", 0x10000),
    FF_CT_RECIPROCAL("2 / 65536: the quotient does not fit", 2),
};
#undef FF_CT_RECIPROCAL
}  // namespace

const RoutineContract kFxReciprocalContract = {kFxReciprocal, "fx_reciprocal", kCtAllButEax, kCtEax, 0,
                                               FF_CT(kFxReciprocalCases)};
