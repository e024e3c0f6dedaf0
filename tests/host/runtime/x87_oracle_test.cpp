// The interpreter against this machine's own x87 unit: the same instruction bytes run natively
// (from an FPU image built from the guest state) and through guest_x87_execute must leave the
// same registers, top, condition bits, control word, stored bytes and ax. Address forming is
// compared with the processor's own 32-bit LEA.
#include <gtest/gtest.h>

#if defined(__x86_64__)

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/runtime/x87.h"
#include "tests/kit/guest_test.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

// ext_to_double copies the ten raw register bytes into a long double, which works only where that
// type is the x87 format.
static_assert(LDBL_MANT_DIG == 64, "the oracle converts registers through the 80-bit long double");

namespace {

constexpr uint32_t kCode = 0x00401000;
constexpr uint32_t kOperand = 0x00500000;
constexpr uint16_t kConditions = kX87C0 | kX87C2 | kX87C3;
// 0x0200 is C1. It is loaded on both sides but stays out of the comparison with the unit, which
// uses it to report rounding; run_case expects the interpreter to leave it as it was.
constexpr uint16_t kConditionsC1 = kConditions | 0x0200;

// ---------------------------------------------------------------------------------------------
// Native execution

// Buffers the native snippets address with absolute 64-bit pointers.
struct alignas(16) NativeArea {
  // 28 bytes of environment (control word at 0, status at 4, tags at 8), then eight registers of
  // 10 bytes: 28 + 80 = 108.
  uint8_t image[108];  // FRSTOR/FNSAVE image, 32-bit layout
  uint16_t ax;         // ax after the instruction
  uint16_t pad0;
  uint16_t host_control;  // the host's own control word, put back before returning
  uint8_t pad1[14];
  uint8_t operand[16];  // the memory operand ([rax])
  uint32_t regs[9];     // address snippet: eax..edi in (esp written by it), formed address out
};
// The snippets hold these offsets as encoded bytes, 0x6C = 108 and 0x70 = 112. Moving a field
// means changing those bytes too.
static_assert(offsetof(NativeArea, ax) == 108);
static_assert(offsetof(NativeArea, host_control) == 112);
NativeArea g_native;

// One page, made at the first call and kept for the rest of the process. It is writable as well as
// executable because native_load puts new code in it for each form. Null means that the system
// refused it, which SetUp turns into a failure.
uint8_t* native_page() {
  static uint8_t* page = [] {
#if defined(_WIN32)
    void* p = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
#else
    void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with a value other than null; mapping it to null lets callers make the
    // same check on both systems.
    if (p == MAP_FAILED) p = nullptr;
#endif
    return static_cast<uint8_t*>(p);
  }();
  return page;
}

// Replaces the snippet that native_call runs, so only one is loaded at a time. The code must fit
// the 4096-byte page.
void native_load(const std::vector<uint8_t>& code) {
  std::memcpy(native_page(), code.data(), code.size());
#if defined(_WIN32)
  FlushInstructionCache(GetCurrentProcess(), native_page(), code.size());
#endif
}

void native_call() {
  void (*fn)();
  uint8_t* p = native_page();
  static_assert(sizeof fn == sizeof p);
  // The address is copied as bytes because standard C++ does not guarantee a cast from an object
  // pointer to a function pointer.
  std::memcpy(&fn, &p, sizeof fn);
  fn();
}

void put_bytes(std::vector<uint8_t>& v, std::initializer_list<uint8_t> bytes) { v.insert(v.end(), bytes); }

void put_pointer(std::vector<uint8_t>& v, const void* p) {
  uint64_t x = reinterpret_cast<uintptr_t>(p);
  for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// r10 = the area, rax = the operand; keep the host control word, FRSTOR, the instruction, FNSAVE,
// keep ax, restore the host control word, return. Only rax and r10 change (volatile in both ABIs).
std::vector<uint8_t> native_fpu_code(const std::vector<uint8_t>& insn) {
  std::vector<uint8_t> v;
  put_bytes(v, {0x49, 0xBA});  // movabs r10, area
  put_pointer(v, &g_native);
  // A ModRM byte with mod 0 and rm 0 means [eax] to the guest and [rax] in 64-bit mode, so the
  // same memory-form bytes work on both sides.
  put_bytes(v, {0x48, 0xB8});  // movabs rax, operand
  put_pointer(v, g_native.operand);
  put_bytes(v, {0x41, 0xD9, 0x7A, 0x70});  // fnstcw [r10+112]
  put_bytes(v, {0x41, 0xDD, 0x22});        // frstor [r10]
  v.insert(v.end(), insn.begin(), insn.end());
  // FNSAVE also resets the unit after storing it. That leaves the register stack empty, as the
  // calling code expects, but puts a default control word in place, so the host's saved one is
  // loaded back below.
  put_bytes(v, {0x41, 0xDD, 0x32});              // fnsave [r10]
  // Only FNSTSW AX gives this value a meaning. After other instructions ax still holds the low
  // bits of the operand's address, and run_case ignores it.
  put_bytes(v, {0x66, 0x41, 0x89, 0x42, 0x6C});  // mov [r10+108], ax
  put_bytes(v, {0x41, 0xD9, 0x6A, 0x70});        // fldcw [r10+112]
  put_bytes(v, {0xC3});
  return v;
}

// Loads eax..edi (but esp) from the area, stores esp, forms the address of `modrm_bytes` (reg
// field replaced) with a 32-bit LEA into r11d and stores it.
std::vector<uint8_t> native_lea_code(const std::vector<uint8_t>& modrm_bytes) {
  std::vector<uint8_t> v;
  // rbx and rbp belong to the caller in both ABIs, rsi and rdi in the Windows one as well.
  put_bytes(v, {0x53, 0x55, 0x56, 0x57});  // push rbx, rbp, rsi, rdi
  put_bytes(v, {0x49, 0xBA});              // movabs r10, regs
  put_pointer(v, g_native.regs);
  put_bytes(v, {0x41, 0x8B, 0x02});        // mov eax, [r10]
  put_bytes(v, {0x41, 0x8B, 0x4A, 0x04});  // mov ecx, [r10+4]
  put_bytes(v, {0x41, 0x8B, 0x52, 0x08});  // mov edx, [r10+8]
  put_bytes(v, {0x41, 0x8B, 0x5A, 0x0C});  // mov ebx, [r10+12]
  // The snippet needs its real stack pointer for the pops, so esp is stored instead of loaded. The
  // test then gives this value to the guest's esp.
  put_bytes(v, {0x41, 0x89, 0x62, 0x10});  // mov [r10+16], esp
  put_bytes(v, {0x41, 0x8B, 0x6A, 0x14});  // mov ebp, [r10+20]
  put_bytes(v, {0x41, 0x8B, 0x72, 0x18});  // mov esi, [r10+24]
  put_bytes(v, {0x41, 0x8B, 0x7A, 0x1C});  // mov edi, [r10+28]
  // The 0x67 prefix makes the address 32 bits wide, so sums wrap at 2^32 as they do in the guest.
  // 0x44 extends the reg field, turning register 3 into r11.
  put_bytes(v, {0x67, 0x44, 0x8D});        // lea r11d, [32-bit address]
  // Keeps mod and rm and puts 3 in the reg field: 0x44 becomes 0x5C. Any SIB and displacement
  // bytes follow unchanged.
  v.push_back(static_cast<uint8_t>((modrm_bytes[0] & 0xC7) | 3 << 3));
  v.insert(v.end(), modrm_bytes.begin() + 1, modrm_bytes.end());
  put_bytes(v, {0x45, 0x89, 0x5A, 0x20});  // mov [r10+32], r11d
  put_bytes(v, {0x5F, 0x5E, 0x5D, 0x5B, 0xC3});
  return v;
}

// ---------------------------------------------------------------------------------------------
// 80-bit registers

uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}
double double_of(uint64_t b) {
  double v;
  std::memcpy(&v, &b, 8);
  return v;
}
float float_of(uint32_t b) {
  float v;
  std::memcpy(&v, &b, 4);
  return v;
}
// The top fraction bit, bit 51, marks a quiet NaN. 0x7FF4000000000001 has it clear and so is
// signalling.
bool is_snan(double v) { return std::isnan(v) && !(bits_of(v) & 0x0008000000000000u); }

// Exact, and keeps signalling NaNs signalling.
void ext_from_double(double d, uint8_t* out) {
  // Works on the bits alone, since passing the value through a floating-point conversion would
  // quiet a signalling NaN.
  uint64_t b = bits_of(d);
  uint32_t sign = static_cast<uint32_t>(b >> 63);
  uint32_t e = static_cast<uint32_t>(b >> 52 & 0x7FF);
  uint64_t f = b & 0xFFFFFFFFFFFFFu;
  uint64_t m;
  uint32_t x;
  // Infinity and NaN. The register format has an explicit integer bit at 63, and the shift by 11
  // takes the quiet bit from 51 to 62, so the kind of NaN is kept.
  if (e == 0x7FF) {
    x = 0x7FFF;
    m = 0x8000000000000000u | f << 11;
  } else if (e == 0) {
    if (f == 0) {
      x = 0;
      m = 0;
    } else {
      // A subnormal double is f * 2^-1074. Its highest set bit p moves up to bit 63 and the
      // exponent makes up for it: f = 1 gives p = 0, m = 2^63 and x = 15309. The register's wider
      // exponent range makes it an ordinary normal number.
      int p = 63 - __builtin_clzll(f);
      m = f << (63 - p);
      x = static_cast<uint32_t>(p - 1074 + 16383);
    }
  } else {
    // Changes the exponent bias from 1023 to 16383: 1.0 has e = 1023 and gets x = 16383.
    x = e - 1023 + 16383;
    m = 0x8000000000000000u | f << 11;
  }
  std::memcpy(out, &m, 8);
  uint16_t se = static_cast<uint16_t>(x | sign << 15);
  std::memcpy(out + 8, &se, 2);
}

// Rounds to nearest; `exact` tells whether the register held a double's value.
double ext_to_double(const uint8_t* in, bool& exact) {
  uint64_t m;
  uint16_t se;
  std::memcpy(&m, in, 8);
  std::memcpy(&se, in + 8, 2);
  // The shift drops the integer bit, the only one infinity has set, so what remains is a NaN. It
  // is converted by bits to keep its payload and signalling state, and is exact if the 11 bits
  // that a double cannot hold are zero.
  if ((se & 0x7FFF) == 0x7FFF && (m << 1) != 0) {
    exact = (m & 0x7FF) == 0;
    return double_of(uint64_t{se} >> 15 << 63 | 0x7FF0000000000000u | (m >> 11 & 0xFFFFFFFFFFFFFu));
  }
  long double l = 0;
  std::memcpy(&l, in, 10);
  if (std::isinf(l)) {
    exact = true;
    return l < 0 ? -INFINITY : INFINITY;
  }
  // The register's exponent range is far wider than a double's, so a product such as 1e300 * 1e300
  // is still finite here. It is reported as an infinity and as inexact, which makes run_case skip
  // an arithmetic case.
  if (std::fabs(l) > static_cast<long double>(DBL_MAX)) {
    exact = false;
    return l < 0 ? -INFINITY : INFINITY;
  }
  double d = static_cast<double>(l);
  // Widening the rounded value again shows whether anything was lost: 1 + 2^-60 rounds to 1 and
  // does not compare equal.
  exact = static_cast<long double>(d) == l;
  return d;
}

// The unit's tag values: 0 for a normal number, 1 for zero, 2 for infinity, NaN and other special
// patterns. The remaining value, 3 for empty, is not a property of the bits, so native_run sets
// it.
uint16_t ext_tag(const uint8_t* in) {
  uint64_t m;
  uint16_t se;
  std::memcpy(&m, in, 8);
  std::memcpy(&se, in + 8, 2);
  uint16_t e = se & 0x7FFF;
  if (e == 0 && m == 0) return 1;
  if (e == 0x7FFF || e == 0 || !(m >> 63)) return 2;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Cases and outcomes

struct X87Case {
  // ST(i) is st[(top + i) & 7]: with top 6, ST(3) is st[1].
  double st[8];  // physical registers
  uint32_t top;
  uint16_t status;   // condition bits C0..C3
  uint16_t control;  // guest control word
  uint8_t operand[16];
};

// The state after the instruction, for either side. Registers are kept as bits so that NaN
// payloads and the sign of zero take part in the comparison. Only native_run fills `exact`.
struct X87Outcome {
  uint64_t st[8];
  bool exact[8];
  uint32_t top;
  uint16_t status;
  uint16_t control;
  uint16_t ax;
  uint8_t operand[16];
};

// Runs one case on the unit. The snippet of the form must already be in the page. `control` may
// differ from the guest's control word, and `empty_register` is a physical index, or -1 for none.
X87Outcome native_run(const X87Case& k, uint16_t control, int empty_register) {
  std::memset(g_native.image, 0, sizeof g_native.image);
  std::memcpy(g_native.image, &control, 2);
  // top sits in bits 11 to 13. No exception flags are set, so the unit starts with nothing
  // pending.
  uint16_t sw = static_cast<uint16_t>((k.status & kConditionsC1) | k.top << 11);
  std::memcpy(g_native.image + 4, &sw, 2);
  uint8_t ext[8][10];
  uint16_t tags = 0;
  // Tags go by physical register, two bits each, so the tag of R5 is in bits 10 and 11, whereas
  // the register contents below are laid out from the top.
  for (int j = 0; j < 8; ++j) {
    ext_from_double(k.st[j], ext[j]);
    tags = static_cast<uint16_t>(tags | (j == empty_register ? 3 : ext_tag(ext[j])) << (2 * j));
  }
  std::memcpy(g_native.image + 8, &tags, 2);
  // The image holds the registers in stack order.
  for (uint32_t i = 0; i < 8; ++i) std::memcpy(g_native.image + 28 + 10 * i, ext[(k.top + i) & 7], 10);
  std::memcpy(g_native.operand, k.operand, 16);
  g_native.ax = 0;
  native_call();

  X87Outcome o{};
  std::memcpy(&o.control, g_native.image, 2);
  std::memcpy(&o.status, g_native.image + 4, 2);
  o.top = o.status >> 11 & 7;
  for (uint32_t j = 0; j < 8; ++j) {
    // The saved image is in stack order counted from the new top, so physical register j is at
    // slot (j - top) & 7: with top 6, R1 is at slot 3.
    o.st[j] = bits_of(ext_to_double(g_native.image + 28 + 10 * ((j - o.top) & 7), o.exact[j]));
  }
  o.ax = g_native.ax;
  std::memcpy(o.operand, g_native.operand, 16);
  return o;
}

// Fills the general registers and flags with a pattern the interpreter must leave alone.
GuestCpuState guest_state_of(const X87Case& k) {
  GuestCpuState c{};
  // eax points at the operand because the memory forms address it as [eax].
  c.eax = kOperand;
  c.ecx = 0x11111111;
  c.edx = 0x22222222;
  c.ebx = 0x33333333;
  c.esp = 0x0107FFF0;
  c.ebp = 0x55555555;
  c.esi = 0x66666666;
  c.edi = 0x77777777;
  c.cf = 1;
  c.zf = 0;
  c.sf = 1;
  c.of = 0;
  c.pf = 1;
  c.df = 1;
  for (int j = 0; j < 8; ++j) c.st[j] = k.st[j];
  c.fpu_top = k.top;
  c.fpu_status = k.status;
  c.fpu_control = k.control;
  return c;
}

// Only FNSTSW AX may change anything here, and then just the low half of eax; the upper half must
// stay.
bool same_integer_state(const GuestCpuState& a, const GuestCpuState& b, bool ax_may_change) {
  uint32_t mask = ax_may_change ? 0xFFFF0000u : 0xFFFFFFFFu;
  return (a.eax & mask) == (b.eax & mask) && a.ecx == b.ecx && a.edx == b.edx && a.ebx == b.ebx &&
         a.esp == b.esp && a.ebp == b.ebp && a.esi == b.esi && a.edi == b.edi && a.cf == b.cf && a.zf == b.zf &&
         a.sf == b.sf && a.of == b.of && a.pf == b.pf && a.df == b.df;
}

// ---------------------------------------------------------------------------------------------
// Forms

enum class OperandKind { kNone, kF32, kF64, kI16, kI32, kI64, kControl };
// Chooses how Draw::top_value picks ST(0), so that each form often meets the values that are hard
// for it, such as ties for rounding or values outside float's range for a store.
enum class TopKind { kArith, kRound, kStoreF32, kAny, kSqrt };

enum FormFlags : uint32_t {
  // Pushing onto a register in use is a stack fault on the unit, which would load the indefinite
  // NaN instead of the value.
  kPush = 1,         // the register receiving the push is tagged empty for the native run
  kNearest = 2,      // the native unit runs at nearest, whatever the guest's rounding control
  kInexactLoad = 4,  // the native register may hold more bits than a double (FILD m64)
  kArith = 8,        // results outside double's normal range are skipped; two NaN operands: any NaN
  kAx = 16,          // FNSTSW AX
  kRounding = 32,    // the rounding control matters: the table runs under each of the four
};

struct X87Form;
using X87Fixup = void (*)(const X87Form& f, const X87Case& k, X87Outcome& expected);

struct X87Form {
  std::string name;
  std::vector<uint8_t> guest_bytes;   // as guest memory holds it ([eax] for memory forms)
  // Differs from guest_bytes only for encodings where the model follows another instruction than
  // the unit does.
  std::vector<uint8_t> native_bytes;  // what the unit runs for the same effect
  uint32_t flags = 0;
  OperandKind operand = OperandKind::kNone;
  TopKind top_kind = TopKind::kAny;
  // Counted from the top before the instruction runs, also for forms that pop.
  int dest = -1;    // ST index of an arithmetic result
  int source = -1;  // ST index of its register operand; -1 with a memory operand
  X87Fixup fixup = nullptr;  // where the interpreter's rule differs from the unit
};

// Used only to ask whether the operand is a NaN. An integer cannot be one, so 0 serves for the
// integer kinds.
double operand_as_double(OperandKind kind, const uint8_t* p) {
  switch (kind) {
    case OperandKind::kF32: {
      float f;
      std::memcpy(&f, p, 4);
      return static_cast<double>(f);
    }
    case OperandKind::kF64: {
      double d;
      std::memcpy(&d, p, 8);
      return d;
    }
    default: return 0;
  }
}

// FLD ST(7) reads the very register the push fills: the model copies it onto itself, while the
// unit (which sees it empty) loads the indefinite NaN.
void fixup_fld_st7(const X87Form&, const X87Case& k, X87Outcome& e) {
  // ST(7) is (top + 7) & 7, the same register as (top - 1) & 7 that the push fills, so its old
  // value is what the model must leave there.
  e.st[(k.top - 1) & 7] = bits_of(k.st[(k.top - 1) & 7]);
  // The condition bits come from the case because the model is expected to leave C0, C2 and C3
  // unchanged.
  e.status = static_cast<uint16_t>((e.status & ~kConditions) | (k.status & kConditions));
}

// Doubles move as they are: the unit quiets a signalling NaN on FLD m64 and FST m64.
void fixup_fld_m64(const X87Form&, const X87Case& k, X87Outcome& e) {
  double v;
  std::memcpy(&v, k.operand, 8);
  // Only a signalling NaN needs the change; other values come through the unit's load unaltered.
  // The pushed register lies one below the old top.
  if (is_snan(v)) e.st[(k.top - 1) & 7] = bits_of(v);
}
void fixup_fst_m64(const X87Form&, const X87Case& k, X87Outcome& e) {
  // The value is read at the old top, which suits FSTP as well as FST.
  double v = k.st[k.top & 7];
  if (is_snan(v)) {
    uint64_t b = bits_of(v);
    std::memcpy(e.operand, &b, 8);
  }
}

std::vector<X87Form> memory_forms() {
  std::vector<X87Form> forms;
  auto add = [&](const char* name, uint8_t op, uint8_t reg, uint32_t flags, OperandKind kind, TopKind top,
                 X87Fixup fixup = nullptr) {
    X87Form f;
    f.name = name;
    // mod 0 and rm 0, so only the reg field is set: reg 3 gives 0x18. No displacement bytes
    // follow.
    f.guest_bytes = {op, static_cast<uint8_t>(reg << 3)};
    f.native_bytes = f.guest_bytes;
    f.flags = flags;
    f.operand = kind;
    f.top_kind = top;
    if (flags & kArith) f.dest = 0;
    f.fixup = fixup;
    forms.push_back(f);
  };
  struct Group {
    uint8_t op;
    OperandKind kind;
    const char* names[8];
  };
  const Group groups[] = {
      {0xD8, OperandKind::kF32, {"FADD m32", "FMUL m32", "FCOM m32", "FCOMP m32", "FSUB m32", "FSUBR m32", "FDIV m32", "FDIVR m32"}},
      {0xDA, OperandKind::kI32, {"FIADD m32", "FIMUL m32", "FICOM m32", "FICOMP m32", "FISUB m32", "FISUBR m32", "FIDIV m32", "FIDIVR m32"}},
      {0xDC, OperandKind::kF64, {"FADD m64", "FMUL m64", "FCOM m64", "FCOMP m64", "FSUB m64", "FSUBR m64", "FDIV m64", "FDIVR m64"}},
      {0xDE, OperandKind::kI16, {"FIADD m16", "FIMUL m16", "FICOM m16", "FICOMP m16", "FISUB m16", "FISUBR m16", "FIDIV m16", "FIDIVR m16"}},
  };
  for (const Group& g : groups) {
    for (uint8_t reg = 0; reg < 8; ++reg) {
      // In all four groups reg 2 and 3 compare and leave no arithmetic result, so neither the
      // range check nor the forced nearest rounding applies to them.
      bool compare = reg == 2 || reg == 3;
      add(g.names[reg], g.op, reg, compare ? 0u : kArith | kNearest, g.kind, compare ? TopKind::kAny : TopKind::kArith);
    }
  }
  add("FLD m32", 0xD9, 0, kPush, OperandKind::kF32, TopKind::kAny);
  add("FST m32", 0xD9, 2, kNearest, OperandKind::kNone, TopKind::kStoreF32);
  add("FSTP m32", 0xD9, 3, kNearest, OperandKind::kNone, TopKind::kStoreF32);
  add("FLDCW", 0xD9, 5, 0, OperandKind::kControl, TopKind::kAny);
  // The stored word contains the rounding control itself, so the unit has to run under the guest's
  // setting, and each of the four is tried.
  add("FNSTCW", 0xD9, 7, kRounding, OperandKind::kNone, TopKind::kAny);
  add("FILD m32", 0xDB, 0, kPush, OperandKind::kI32, TopKind::kAny);
  add("FIST m32", 0xDB, 2, kRounding, OperandKind::kNone, TopKind::kRound);
  add("FISTP m32", 0xDB, 3, kRounding, OperandKind::kNone, TopKind::kRound);
  add("FLD m64", 0xDD, 0, kPush, OperandKind::kF64, TopKind::kAny, fixup_fld_m64);
  add("FST m64", 0xDD, 2, 0, OperandKind::kNone, TopKind::kAny, fixup_fst_m64);
  add("FSTP m64", 0xDD, 3, 0, OperandKind::kNone, TopKind::kAny, fixup_fst_m64);
  add("FNSTSW m16", 0xDD, 7, 0, OperandKind::kNone, TopKind::kAny);
  add("FILD m16", 0xDF, 0, kPush, OperandKind::kI16, TopKind::kAny);
  // A 64-bit integer can need more than a double's 53 bits: 2^53 + 1 is exact in the unit's
  // register, and ext_to_double rounds it to 2^53. That rounded value is what the interpreter must
  // hold.
  add("FILD m64", 0xDF, 5, kPush | kInexactLoad, OperandKind::kI64, TopKind::kAny);
  add("FISTP m64", 0xDF, 7, kRounding, OperandKind::kNone, TopKind::kRound);
  return forms;
}

std::vector<X87Form> register_forms() {
  std::vector<X87Form> forms;
  auto add = [&](const std::string& name, uint8_t op, uint8_t modrm, uint32_t flags, TopKind top, int dest = -1,
                 int source = -1, uint8_t native_op = 0, uint8_t native_modrm = 0, X87Fixup fixup = nullptr) {
    X87Form f;
    char hex[16];
    std::snprintf(hex, sizeof hex, " (%02X %02X)", op, modrm);
    f.name = name + hex;
    f.guest_bytes = {op, modrm};
    // A native_op of 0 means that the unit runs the guest's own bytes.
    f.native_bytes = native_op ? std::vector<uint8_t>{native_op, native_modrm} : f.guest_bytes;
    f.flags = flags;
    f.top_kind = top;
    f.dest = dest;
    f.source = source;
    f.fixup = fixup;
    forms.push_back(f);
  };
  const uint32_t arith = kArith | kNearest;
  const char* d8_names[8] = {"FADD", "FMUL", "FCOM", "FCOMP", "FSUB", "FSUBR", "FDIV", "FDIVR"};
  // With ST(i) as destination, subtract and divide trade names with their reversed forms: D8 E0 is
  // FSUB, DC E0 is FSUBR. The names matter only for messages; the results come from the bytes.
  const char* dc_names[8] = {"FADD", "FMUL", "FCOM", "FCOM", "FSUBR", "FSUB", "FDIVR", "FDIV"};
  const char* de_names[8] = {"FADDP", "FMULP", "FCOMP", "FCOMP", "FSUBRP", "FSUBP", "FDIVRP", "FDIVP"};
  for (int reg = 0; reg < 8; ++reg) {
    bool compare = reg == 2 || reg == 3;
    for (int i = 0; i < 8; ++i) {
      uint8_t modrm = static_cast<uint8_t>(0xC0 | reg << 3 | i);
      std::string st = " ST(" + std::to_string(i) + ")";
      // D8 forms write ST(0) and read ST(i). The DC and DE forms below write ST(i) and read ST(0),
      // so dest and source change places.
      add(d8_names[reg] + st, 0xD8, modrm, compare ? 0u : arith, TopKind::kArith, compare ? -1 : 0, i);
      if (reg == 3) {
        // The unit pops on DC D8+i; the model compares without a pop like DC D0+i.
        add(dc_names[reg] + st, 0xDC, modrm, 0, TopKind::kArith, -1, -1, 0xDC, static_cast<uint8_t>(0xD0 | i));
      } else {
        add(dc_names[reg] + st, 0xDC, modrm, compare ? 0u : arith, TopKind::kArith, compare ? -1 : i, 0);
      }
      // DE D9 is an instruction of its own that compares with ST(1) and pops twice, so it must be
      // picked out before the general reg 3 case.
      if (modrm == 0xD9) {
        add("FCOMPP", 0xDE, modrm, 0, TopKind::kArith);
      } else if (reg == 3) {
        // DE D8+i (but D9) is no instruction of the unit; the model compares and pops once,
        // like DE D0+i.
        add(de_names[reg] + st, 0xDE, modrm, 0, TopKind::kArith, -1, -1, 0xDE, static_cast<uint8_t>(0xD0 | i));
      } else {
        add(de_names[reg] + st, 0xDE, modrm, compare ? 0u : arith, TopKind::kArith, compare ? -1 : i, 0);
      }
    }
  }
  for (int i = 0; i < 8; ++i) {
    std::string st = " ST(" + std::to_string(i) + ")";
    uint8_t n = static_cast<uint8_t>(i);
    add("FLD" + st, 0xD9, static_cast<uint8_t>(0xC0 | n), kPush, TopKind::kAny, -1, -1, 0, 0,
        i == 7 ? fixup_fld_st7 : nullptr);
    add("FXCH" + st, 0xD9, static_cast<uint8_t>(0xC8 | n), 0, TopKind::kAny);
    add("FST" + st, 0xDD, static_cast<uint8_t>(0xD0 | n), 0, TopKind::kAny);
    add("FSTP" + st, 0xDD, static_cast<uint8_t>(0xD8 | n), 0, TopKind::kAny);
  }
  add("FCHS", 0xD9, 0xE0, 0, TopKind::kAny);
  add("FABS", 0xD9, 0xE1, 0, TopKind::kAny);
  add("FLD1", 0xD9, 0xE8, kPush, TopKind::kAny);
  add("FLDZ", 0xD9, 0xEE, kPush, TopKind::kAny);
  add("FSQRT", 0xD9, 0xFA, kArith | kNearest, TopKind::kSqrt, 0);
  add("FRNDINT", 0xD9, 0xFC, kRounding, TopKind::kRound);
  add("FNINIT", 0xDB, 0xE3, 0, TopKind::kAny);
  add("FNSTSW AX", 0xDF, 0xE0, kAx, TopKind::kAny);
  return forms;
}

// ---------------------------------------------------------------------------------------------
// Operands

const double kSpecialDoubles[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 3.0, -3.5, 0.1, -0.7, 1e10, -3.75e7,
    123456.789, 0x1p52, 0x1p52 - 0.5, -0x1p52 + 0.5, 0x1p53 + 2, 2147483647.5, 2147483647.0, 2147483648.0,
    -2147483648.5, -2147483648.0, -2147483649.0, 0x1p63, -0x1p63, 0x1.fffffffffffffp62, -0x1.0000000000001p63,
    1e300, -1e-300, DBL_MAX, DBL_MIN, 0x1p-1074, static_cast<double>(FLT_MAX), 0x1.ffffffp127, 0x1.fffffefp127,
    1 + 0x1p-24, 1 + 0x3p-24, 0x1p-150, 0x1.8p-149, 1e-40, 16777217.0, INFINITY, -INFINITY,
    double_of(0x7FF8000000000000u), double_of(0xFFF8000000000000u), double_of(0x7FF8DEADBEEF0001u),
    double_of(0x7FF4000000000001u), double_of(0xFFF0000000000001u),
};
// Kept as bit patterns so that the signalling NaN 0x7FA00001 is not quieted by a conversion on its
// way to the operand.
const uint32_t kSpecialFloats[] = {
    0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x3F000000, 0xC0200000, 0x40400000, 0x3DCCCCCD,
    0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0x00000001, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000,
    0x7FC12345, 0x7FA00001, 0x4B800000, 0x7149F2CA, 0x8DA24260, 0x4F000000,
};
const int16_t kSpecialI16[] = {0, 1, -1, 2, 3, 32767, -32768, -7, 1000, -12345};
const int32_t kSpecialI32[] = {0, 1, -1, 3, INT32_MAX, INT32_MIN, INT32_MIN + 1, 16777217, -123456789, 0x40000001};
const int64_t kSpecialI64[] = {0, 1, -1, INT64_MAX, INT64_MIN, INT64_MIN + 1, (int64_t{1} << 53) + 1,
                               -((int64_t{1} << 53) + 1), (int64_t{1} << 53) + 3, 0x7FFFFFFFFFFFFC00,
                               0x7FFFFFFFFFFFFDFF, 0x7FFFFFFFFFFFFE00, 0x123456789ABCDEF, -0x123456789ABCDEF};
// Each has bit 6 set and bits 7 and 13 to 15 clear, so the unit reads back the same word that was
// loaded.
const uint16_t kSpecialControls[] = {0x037F, 0x027F, 0x077F, 0x0B7F, 0x0F7F, 0x007F, 0x0C7F, 0x1F7F, 0x0040};

// Distributions from the raw engine output, so that both builds draw the same numbers.
struct Draw {
  // All choices come from this one engine, so an added, removed or reordered draw changes the
  // cases that follow it. The tests use fixed seeds, which lets a failing case be repeated.
  std::mt19937_64 engine;
  explicit Draw(uint64_t seed) : engine(seed) {}
  uint64_t bits() { return engine(); }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(engine() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  // A double with an exponent in [lo, hi] and random sign and fraction.
  double scaled(int lo, int hi) {
    // Both ends are included: scaled(-40, 40) picks one of 81 exponents. The bounds must stay
    // within -1022 to 1023, or the biased exponent would no longer describe a normal double.
    uint64_t e = static_cast<uint64_t>(lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1))) + 1023);
    return double_of((bits() & 0x800FFFFFFFFFFFFFu) | e << 52);
  }
  float scaled_float(int lo, int hi) {
    uint32_t e = static_cast<uint32_t>(lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1))) + 127);
    uint32_t b = (static_cast<uint32_t>(bits()) & 0x807FFFFFu) | e << 23;
    return float_of(b);
  }
  double special() { return kSpecialDoubles[below(std::size(kSpecialDoubles))]; }
  double nearby(double v) {
    // Stepping the bit pattern moves a finite nonzero value to a close neighbour, but from zero,
    // infinity or NaN it would not, so those get a fresh value.
    if (!std::isfinite(v) || v == 0) return scaled(-40, 40);
    uint64_t step = below(1000) + 1;
    return double_of(chance(50) ? bits_of(v) + step : bits_of(v) - step);
  }
  double arith() {
    uint32_t k = below(100);
    if (k < 70) return scaled(-40, 40);
    // Halves from -10 to 10, whose sums and products are exact and which often coincide, so ties
    // and zero results turn up.
    if (k < 85) return static_cast<double>(static_cast<int>(below(41)) - 20) / 2;
    return special();
  }
  double rounding() {
    uint32_t k = below(100);
    if (k < 30) {
      // The shift of 24 to 63 leaves a whole number below 2^40, so adding 0.5 stays exact and
      // gives a true tie, where the four rounding modes disagree most.
      double whole = static_cast<double>(bits() >> (24 + below(40)));
      return (chance(50) ? -1 : 1) * (whole + 0.5);
    }
    // Exponents up to 66 go beyond the range of a 64-bit integer, so stores that overflow are
    // covered as well.
    if (k < 70) return scaled(-3, 66);
    if (k < 85) return scaled(-3, 30);
    return special();
  }
  double store_f32() {
    uint32_t k = below(100);
    // Reaches below float's smallest subnormal, 2^-149, and above its largest finite value, just
    // under 2^128.
    if (k < 30) return scaled(-155, 130);
    if (k < 60) {
      // Halfway between two floats.
      float f = scaled_float(-126, 127);
      // Neighbouring floats are 2^(e-23) apart, so half a step is 2^(e-24): from 1.0 it gives 1 +
      // 2^-24, which a double holds exactly.
      double half = std::ldexp(1.0, std::ilogb(f) - 24);
      return static_cast<double>(f) + (f < 0 ? -half : half);
    }
    if (k < 80) return scaled(-10, 10);
    return special();
  }
  double top_value(TopKind kind) {
    switch (kind) {
      case TopKind::kRound: return rounding();
      case TopKind::kStoreF32: return store_f32();
      // Mostly made non-negative; the rest keep their random sign so that roots of negative
      // numbers are tried too.
      case TopKind::kSqrt: return chance(85) ? std::fabs(arith()) : arith();
      case TopKind::kArith: return arith();
      default: return chance(70) ? arith() : special();
    }
  }
};

void put_operand(X87Case& k, OperandKind kind, uint64_t value) {
  size_t n = kind == OperandKind::kF32 || kind == OperandKind::kI32 ? 4
             : kind == OperandKind::kI16 || kind == OperandKind::kControl ? 2
             : 8;
  // Copies only the operand's own width; the bytes after it keep what the case already held.
  std::memcpy(k.operand, &value, n);
}

// The table of chosen operands of a kind (a single garbage-filled entry for stores).
std::vector<uint64_t> operand_table(OperandKind kind) {
  std::vector<uint64_t> t;
  switch (kind) {
    case OperandKind::kNone: t.push_back(0xA5A5A5A5A5A5A5A5u); break;
    case OperandKind::kF32: for (uint32_t v : kSpecialFloats) t.push_back(v); break;
    case OperandKind::kF64: for (double v : kSpecialDoubles) t.push_back(bits_of(v)); break;
    case OperandKind::kI16: for (int16_t v : kSpecialI16) t.push_back(static_cast<uint16_t>(v)); break;
    case OperandKind::kI32: for (int32_t v : kSpecialI32) t.push_back(static_cast<uint32_t>(v)); break;
    case OperandKind::kI64: for (int64_t v : kSpecialI64) t.push_back(static_cast<uint64_t>(v)); break;
    case OperandKind::kControl: for (uint16_t v : kSpecialControls) t.push_back(v); break;
  }
  return t;
}

// A random operand; sometimes ST(0) is made equal to it (or it to ST(0)) so compares see ties.
void random_operand(Draw& d, X87Case& k, OperandKind kind) {
  // A reference into the case: the branches below may overwrite ST(0) to make it equal to the
  // operand.
  double& s0 = k.st[k.top & 7];
  switch (kind) {
    case OperandKind::kNone: {
      uint64_t garbage = d.bits();
      std::memcpy(k.operand, &garbage, 8);
      return;
    }
    case OperandKind::kF32: {
      uint32_t b;
      if (d.chance(15)) {
        b = kSpecialFloats[d.below(std::size(kSpecialFloats))];
      } else {
        float f = d.scaled_float(-40, 40);
        std::memcpy(&b, &f, 4);
      }
      if (d.chance(15) && std::isfinite(float_of(b))) s0 = static_cast<double>(float_of(b));
      put_operand(k, kind, b);
      return;
    }
    case OperandKind::kF64: {
      uint32_t pick = d.below(100);
      // 20 in 100 equal ST(0), 20 are close neighbours, 50 are independent and 10 come from the
      // table. Independent draws alone would hardly ever test equality.
      double v = pick < 20 ? s0 : pick < 40 ? d.nearby(s0) : pick < 90 ? d.scaled(-40, 40) : d.special();
      put_operand(k, kind, bits_of(v));
      return;
    }
    case OperandKind::kI16:
    case OperandKind::kI32:
    case OperandKind::kI64: {
      uint64_t raw = d.bits();
      int64_t v;
      if (kind == OperandKind::kI16) {
        v = d.chance(30) ? static_cast<int64_t>(d.below(201)) - 100 : static_cast<int16_t>(raw);
      } else if (kind == OperandKind::kI32) {
        v = d.chance(30) ? static_cast<int64_t>(d.below(201)) - 100 : static_cast<int32_t>(raw);
      } else {
        // A shift of 1 to 63 spreads the magnitudes over all sizes and keeps the value
        // non-negative, so the negation below cannot overflow.
        v = static_cast<int64_t>(raw >> (1 + d.below(63)));
        if (d.chance(50)) v = -v;
      }
      if (d.chance(15)) s0 = static_cast<double>(v);
      put_operand(k, kind, static_cast<uint64_t>(v));
      return;
    }
    case OperandKind::kControl: {
      // Bits as the unit holds them: bit 6 set, bits 7 and 13-15 clear.
      put_operand(k, kind, (d.bits() & 0x1F3F) | 0x0040);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The runner

struct X87Tally {
  // A case counts either as compared or as skipped, not as both.
  int forms = 0;
  long cases = 0;
  long skipped = 0;
};

std::string hex_double(uint64_t b) {
  char text[64];
  std::snprintf(text, sizeof text, "%016llx(%.17g)", static_cast<unsigned long long>(b), double_of(b));
  return text;
}

std::string describe(const X87Case& k, const X87Outcome& want, const X87Outcome& got) {
  std::string s;
  char line[160];
  std::snprintf(line, sizeof line, "  before: top %u status %04x control %04x operand", k.top, k.status, k.control);
  s += line;
  // Only the first 8 of the 16 bytes are printed, enough for the widest operand here; run_case
  // compares all 16.
  for (int i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, " %02x", k.operand[i]);
    s += line;
  }
  s += "\n";
  for (int j = 0; j < 8; ++j) {
    s += "  R" + std::to_string(j) + " " + hex_double(bits_of(k.st[j])) + " -> unit " + hex_double(want.st[j]) +
         " ours " + hex_double(got.st[j]) + "\n";
  }
  std::snprintf(line, sizeof line, "  unit: top %u status %04x control %04x ax %04x | ours: top %u status %04x control %04x ax %04x\n",
                want.top, want.status, want.control, want.ax, got.top, got.status, got.control, got.ax);
  s += line;
  s += "  stored: unit";
  for (int i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, " %02x", want.operand[i]);
    s += line;
  }
  s += " ours";
  for (int i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, " %02x", got.operand[i]);
    s += line;
  }
  return s;
}

class X87Oracle : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // A failed assertion in SetUp keeps the test body from running, so no test calls into a null
    // page.
    ASSERT_NE(native_page(), nullptr);
  }

  // Runs one case both ways; false (with a failure recorded) when they differ.
  bool run_case(const X87Form& f, const X87Case& k, X87Tally& tally) {
    uint32_t rc = k.control >> 10 & 3;
    // 0x027F masks the exceptions and sets 53-bit precision, so the unit rounds its significand as
    // a double does. The rounding control goes into bits 10 and 11, as 0 for nearest where the
    // form asks for it.
    uint16_t native_control = static_cast<uint16_t>(0x027F | (f.flags & kNearest ? 0 : rc) << 10);
    int empty = f.flags & kPush ? static_cast<int>((k.top - 1) & 7) : -1;
    X87Outcome want = native_run(k, native_control, empty);

    GuestCpuState c = guest_state_of(k);
    // Copied before the interpreter runs, to show afterwards that the general registers and flags
    // were left alone.
    const GuestCpuState before = c;
    guest_write(kCode, f.guest_bytes.data(), static_cast<uint32_t>(f.guest_bytes.size()));
    guest_write(kOperand, k.operand, 16);
    guest_x87_execute(c, kCode);
    X87Outcome got{};
    for (int j = 0; j < 8; ++j) got.st[j] = bits_of(c.st[j]);
    got.top = c.fpu_top;
    got.status = c.fpu_status;
    got.control = c.fpu_control;
    got.ax = guest_ax(c);
    guest_read(kOperand, got.operand, 16);

    // Worked out from the old top, because a form that pops has already changed the new one.
    int dest = f.dest >= 0 ? static_cast<int>((k.top + static_cast<uint32_t>(f.dest)) & 7) : -1;
    if (f.flags & kArith) {
      // The unit keeps its extended exponent range even at 53-bit precision: a result beyond
      // double's normal range is no double result to compare.
      double r = double_of(want.st[dest]);
      // Zero, infinities and NaNs that a double can hold are still compared; only inexact
      // registers and nonzero subnormal results are left out. A skipped case returns before any
      // other check.
      if (!want.exact[dest] || (std::isfinite(r) && r != 0 && std::fabs(r) < DBL_MIN)) {
        ++tally.skipped;
        return true;
      }
    }
    // The control word the unit ran under was ours to choose; the guest's stays as it was.
    if (want.control == native_control) want.control = k.control;
    if (f.fixup) f.fixup(f, k, want);
    ++tally.cases;

    bool ok = true;
    std::string why;
    bool lenient = false;
    if (f.flags & kArith) {
      double a = k.st[(k.top + static_cast<uint32_t>(f.dest)) & 7];
      double b = f.source >= 0 ? k.st[(k.top + static_cast<uint32_t>(f.source)) & 7]
                               : operand_as_double(f.operand, k.operand);
      // If both operands are the same register there is just one payload to pass on, so the result
      // must then match exactly.
      lenient = f.source != f.dest && std::isnan(a) && std::isnan(b);
    }
    for (int j = 0; j < 8; ++j) {
      // An inexact register would be compared by its rounded value, which proves little, so it
      // counts as a failure. FILD m64 is the one form allowed to leave one.
      if (!want.exact[j] && !(f.flags & kInexactLoad)) {
        ok = false;
        why += " unit register R" + std::to_string(j) + " holds no double;";
      }
      bool same = want.st[j] == got.st[j];
      if (!same && lenient && j == dest && std::isnan(double_of(want.st[j])) && std::isnan(double_of(got.st[j]))) {
        same = true;  // two NaN operands: which payload wins is the double arithmetic's business
      }
      if (!same) {
        ok = false;
        why += " R" + std::to_string(j) + ";";
      }
    }
    if (want.top != got.top) {
      ok = false;
      why += " top;";
    }
    if ((want.status & kConditions) != (got.status & kConditions)) {
      ok = false;
      why += " C0/C2/C3;";
    }
    // FNINIT, DB E3, must clear the whole status. Any other instruction must leave all bits
    // besides C0, C2 and C3 as they were, C1 included.
    if (f.guest_bytes[1] == 0xE3 && f.guest_bytes[0] == 0xDB) {
      if (got.status != 0) {
        ok = false;
        why += " status not cleared;";
      }
    } else if ((got.status & ~kConditions) != (k.status & ~kConditions)) {
      ok = false;
      why += " other status bits;";
    }
    if (want.control != got.control) {
      ok = false;
      why += " control;";
    }
    // All 16 bytes are compared, so a store that writes more than its width is caught.
    if (std::memcmp(want.operand, got.operand, 16) != 0) {
      ok = false;
      why += " stored bytes;";
    }
    if ((f.flags & kAx) && want.ax != got.ax) {
      ok = false;
      why += " ax;";
    }
    if (!same_integer_state(before, c, (f.flags & kAx) != 0)) {
      ok = false;
      why += " general registers or flags changed;";
    }
    if (!ok) ADD_FAILURE() << f.name << " RC " << rc << ":" << why << "\n" << describe(k, want, got);
    return ok;
  }

  X87Case base_case(Draw& d, const X87Form& f, uint32_t rc) {
    X87Case k{};
    k.top = d.below(8);
    for (double& v : k.st) v = d.arith();
    // Set after the loop, which has just filled this same register with a general value.
    k.st[k.top] = d.top_value(f.top_kind);
    k.status = static_cast<uint16_t>(d.bits() & kConditionsC1);
    k.control = static_cast<uint16_t>(0x027F | rc << 10);
    // Garbage in the operand lets a store show which bytes it wrote; forms that read an operand
    // get theirs later.
    random_operand(d, k, OperandKind::kNone);
    return k;
  }

  // The table of chosen values (ST(0) against each operand, or against each ST(i)), then
  // `random_count` random cases; stops reporting a form after a few failures.
  void run_form(const X87Form& f, Draw& d, int random_count, X87Tally& tally) {
    // Loaded once per form. The cases only change the data in g_native, so this must come before
    // the first run_case.
    native_load(native_fpu_code(f.native_bytes));
    ++tally.forms;
    int failures = 0;
    auto check = [&](const X87Case& k) {
      // Once four cases have failed, the rest of the form is neither run nor counted.
      if (failures < 4 && !run_case(f, k, tally)) ++failures;
    };
    // ModRM bytes from 0xC0 up have mod 3 and name a register; its index is in the low three bits.
    bool register_form = f.guest_bytes[1] >= 0xC0;
    uint32_t i = f.guest_bytes[1] & 7;
    std::vector<uint64_t> table = operand_table(f.operand);
    // Forms with kNearest also run under all four guest settings, to show that the interpreter's
    // result does not follow the guest's rounding control.
    uint32_t rc_count = f.flags & (kRounding | kNearest) ? 4 : 1;
    // Register forms already pair each special value with each other one, so only those that
    // depend on rounding run four times. The rest take a different setting from case to case
    // through `cycle`.
    if (register_form && !(f.flags & kRounding)) rc_count = 1;
    uint32_t cycle = 0;
    for (double top_value : kSpecialDoubles) {
      if (register_form) {
        for (double other : kSpecialDoubles) {
          X87Case k = base_case(d, f, cycle++ & 3);
          k.st[k.top] = top_value;
          if (i != 0) k.st[(k.top + i) & 7] = other;
          for (uint32_t rc = 0; rc < rc_count; ++rc) {
            if (rc_count > 1) k.control = static_cast<uint16_t>(0x027F | rc << 10);
            check(k);
          }
          // With ST(0) as the only operand there is no place for `other`, so a single pass is
          // enough.
          if (i == 0) break;
        }
      } else {
        for (uint64_t operand : table) {
          X87Case k = base_case(d, f, cycle++ & 3);
          k.st[k.top] = top_value;
          // For a store the table's one entry only makes the loop run once; the garbage from
          // base_case stays in the operand.
          if (f.operand != OperandKind::kNone) put_operand(k, f.operand, operand);
          for (uint32_t rc = 0; rc < rc_count; ++rc) {
            if (rc_count > 1) k.control = static_cast<uint16_t>(0x027F | rc << 10);
            check(k);
          }
        }
      }
    }
    for (int n = 0; n < random_count; ++n) {
      X87Case k = base_case(d, f, d.below(4));
      if (register_form && i != 0) {
        uint32_t pick = d.below(100);
        double& other = k.st[(k.top + i) & 7];
        // 15 in 100 make the registers equal and another 15 make them neighbours, so that compares
        // meet ties and near misses.
        if (pick < 15) other = k.st[k.top];
        else if (pick < 30) other = d.nearby(k.st[k.top]);
      }
      if (!register_form) random_operand(d, k, f.operand);
      check(k);
    }
  }
};

TEST_F(X87Oracle, MemoryFormsMatchTheUnit) {
  Draw d(0x87A11CE5);
  X87Tally tally;
  for (const X87Form& f : memory_forms()) run_form(f, d, 4000, tally);
  std::printf("x87 oracle: %d memory forms, %ld cases compared, %ld outside double's normal range skipped\n",
              tally.forms, tally.cases, tally.skipped);
  EXPECT_EQ(tally.forms, 47);
  // Keeps the skip rule honest: fewer than one skipped case for every 20 compared.
  EXPECT_LT(tally.skipped, tally.cases / 20);
}

TEST_F(X87Oracle, RegisterFormsMatchTheUnit) {
  Draw d(0x5EED0087);
  X87Tally tally;
  for (const X87Form& f : register_forms()) run_form(f, d, 1500, tally);
  std::printf("x87 oracle: %d register encodings, %ld cases compared, %ld outside double's normal range skipped\n",
              tally.forms, tally.cases, tally.skipped);
  // Three opcodes with 64 encodings, four groups of 8 by ST(i) and 8 single instructions: 192 + 32
  // + 8 = 232.
  EXPECT_EQ(tally.forms, 8 * 8 * 3 + 8 * 4 + 8);
  EXPECT_LT(tally.skipped, tally.cases / 20);
}

TEST_F(X87Oracle, AddressFormingMatchesTheProcessor) {
  Draw d(0xADD12E55);
  int failures = 0;
  int compared = 0;
  for (int n = 0; n < 20000 && failures < 8; ++n) {
    // mod 3 names a register and forms no address, so only 0 to 2 are drawn.
    uint32_t mod = d.below(3);
    uint32_t rm = d.below(8);
    if (mod == 0 && rm == 5) rm = 4;  // the unit's mod 0 rm 5 is RIP-relative in 64-bit mode
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(mod << 6 | rm)};
    if (rm == 4) {
      uint32_t sib = d.below(256);
      if (d.chance(20)) sib = (sib & 0xC7) | 4 << 3;  // index 4: none
      if (d.chance(20)) sib = (sib & 0xF8) | 5;       // base 5: disp32 alone with mod 0
      bytes.push_back(static_cast<uint8_t>(sib));
      // With mod 0, base 5 means a 32-bit displacement in place of a base register, and its four
      // bytes follow the SIB byte. With mod 1 or 2 the displacement is added below instead.
      if ((sib & 7) == 5 && mod == 0) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(d.bits()));
      }
    }
    int disp = mod == 1 ? 1 : mod == 2 ? 4 : 0;
    for (int i = 0; i < disp; ++i) bytes.push_back(static_cast<uint8_t>(d.bits()));
    for (int r = 0; r < 8; ++r) g_native.regs[r] = static_cast<uint32_t>(d.bits());
    native_load(native_lea_code(bytes));
    native_call();

    // Filled only after the native call, because the snippet replaces regs[4] with the real esp
    // and the guest must use the same value.
    GuestCpuState c{};
    c.eax = g_native.regs[0];
    c.ecx = g_native.regs[1];
    c.edx = g_native.regs[2];
    c.ebx = g_native.regs[3];
    c.esp = g_native.regs[4];
    c.ebp = g_native.regs[5];
    c.esi = g_native.regs[6];
    c.edi = g_native.regs[7];
    // The opcode would be at kCode, so the ModRM byte comes one after it;
    // guest_x87_operand_address is given the address of the ModRM byte.
    guest_write(kCode + 1, bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t ours = guest_x87_operand_address(c, kCode + 1);
    ++compared;
    if (ours != g_native.regs[8]) {
      ++failures;
      std::string hex;
      for (uint8_t b : bytes) {
        char t[4];
        std::snprintf(t, sizeof t, "%02x ", b);
        hex += t;
      }
      ADD_FAILURE() << "bytes " << hex << "processor " << std::hex << g_native.regs[8] << " ours " << ours;
    }
  }
  std::printf("x87 oracle: %d addressing encodings compared with LEA\n", compared);
}

}  // namespace

#endif  // __x86_64__
