/*
 * Builds a CarSpec block from a text file and, as a separate step, prepares a loaded block's curve
 * for use. car_read_spec_text opens the file, allocates the block and lets read_items fill it
 * through SpecTextReader, which fetches one value per call and stops the program on damaged data.
 * The file is read strictly in sequence, so the order of the calls is the file format.
 * car_prepare_spec_curve later rewrites the drive factor and curve values in place, using
 * reciprocals stored by the reader.
 */
#include <string>

#include "game/car/car_calls.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_spec.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// The reader's state: the open file, the new block and the file's name for the stop.
class SpecTextReader {
 public:
  // The reader borrows the open file and the block; car_read_spec_text closes the one and returns
  // the other.
  SpecTextReader(GuestCpuState& c, uint32_t file, uint32_t spec, std::string name)
      : c_(c), file_(file), spec_(spec), name_(std::move(name)) {}

  // Each call consumes the next item of the file, so even an unwanted value has to be read.
  int32_t fixed() { return read(kCfgReadFixed); }
  int32_t integer() { return read(kCfgReadInt); }
  int32_t at(uint32_t offset) const { return guest_rs32(spec_ + offset); }
  void put(uint32_t offset, int32_t v) const { guest_w32(spec_ + offset, x86_u32(v)); }
  void fixed_to(uint32_t offset) { put(offset, fixed()); }
  void int_to(uint32_t offset) { put(offset, integer()); }
  // A 16.16 value kept as 8.8 (divided by 256, toward zero).
  void fixed_as_88_to(uint32_t offset) { put(offset, fixed() / 256); }

  // 1 in 16.16, the dividend for the reciprocals.
  int32_t one() {
    c_.eax = 1;
    call(c_, kFxFromInt, kCarReadSpecText);
    return x86_i32(c_.eax);
  }
  // The 16.16 quotient of a by b; a zero divisor makes the car specification damaged.
  int32_t quotient(int32_t a, int32_t b, const char* what) const {
    if (b == 0) refuse(what);
    return fx_div16(a, b);
  }
  void nonzero(int32_t v, const char* what) const {
    if (v == 0) refuse(what);
  }
  // A count beyond the room the record has for it makes the car specification damaged.
  void check_count(int32_t n, int32_t limit, const char* what) const {
    // Only the upper bound is tested. A zero or negative count passes, and the loops it controls
    // then do not run.
    if (n > limit) refuse(what);
  }

 private:
  int32_t read(uint32_t routine) {
    c_.eax = file_;
    call(c_, routine, kCarReadSpecText);
    return x86_i32(c_.eax);
  }
  // Does not return, so code after a check can rely on the divisor or count being good.
  [[noreturn]] void refuse(const char* what) const {
    host_fatal("car spec: \"%s\" is damaged: %s", name_.c_str(), what);
  }

  GuestCpuState& c_;
  uint32_t file_, spec_;
  std::string name_;
};

// Copies up to the zero byte, or 260 characters if none comes earlier.
std::string guest_text(uint32_t address) {
  std::string s;
  for (uint32_t i = 0; i < 260; ++i) {
    const char ch = static_cast<char>(guest_r8(address + i));
    if (ch == 0) break;
    s.push_back(ch);
  }
  return s;
}

// The trailing numbers count the items in the file. Adding, dropping or moving a read shifts every
// later item into the wrong field.
void read_items(SpecTextReader& r) {
  const int32_t one = r.one();
  r.fixed_to(8);       // 1
  r.fixed_to(740);     // 2
  r.fixed_to(744);     // 3
  r.fixed_to(64);      // 4
  r.fixed_to(72);      // 5
  r.put(68, r.quotient(one, r.at(64), "item 4 is 0"));
  r.put(76, r.quotient(one, r.at(72), "item 5 is 0"));
  r.fixed();           // 6: read and left unused
  // Splits item 1 by the fixed share 0.5 at +80: 3.0 gives 1.5 at +4 and the rest, 1.5, at +0.
  // Taking the rest by subtraction keeps the two parts adding up to item 1 despite rounding.
  r.put(80, 0x8000);
  r.put(4, fx_round_mul(r.at(8), r.at(80)));
  r.put(0, car_wrap_sub(r.at(8), r.at(4)));
  r.put(20, r.quotient(one, r.at(8), "item 1 is 0"));
  r.put(12, r.quotient(one, r.at(0), "item 1 is too small"));
  r.put(16, r.quotient(one, r.at(4), "item 1 is too small"));
  r.fixed_to(24);      // 7
  r.fixed_to(28);      // 8
  r.put(32, car_wrap_sub(one, r.at(28)));
  r.fixed_to(720);     // 9
  r.fixed_to(724);     // 10
  r.fixed_to(728);     // 11
  r.fixed_to(732);     // 12
  r.fixed_to(736);     // 13
  r.fixed_as_88_to(800);  // 14
  r.nonzero(r.at(800), "item 14 is below 1/256");
  // The reciprocal in 8.8: 2.0 is held as 512, and 65536 / 512 = 128 is 0.5.
  r.put(804, 65536 / r.at(800));
  r.fixed_as_88_to(808);  // 15
  r.nonzero(r.at(808), "item 15 is below 1/256");
  r.put(812, 65536 / r.at(808));
  r.fixed_as_88_to(816);  // 16
  r.fixed_to(796);     // 17
  r.fixed_to(820);     // 18
  r.fixed_to(824);     // 19
  for (uint32_t offset = 828; offset <= 848; offset += 4) r.fixed_as_88_to(offset);  // 20-25
  r.fixed_to(36);      // 26
  r.fixed_to(148);     // 27
  r.fixed_to(140);     // 28
  r.fixed_to(144);     // 29
  // Item 28's share of the two and, below, what is left to 1: 3.0 and 1.0 give 0.75 and 0.25.
  r.put(152, r.quotient(r.at(140), car_wrap_add(r.at(140), r.at(144)), "items 28 and 29 add up to 0"));
  r.put(156, car_wrap_sub(one, r.at(152)));
  r.put(160, car_wrap_sub(r.at(36), r.at(148)));
  r.fixed_to(52);      // 30
  r.fixed_to(56);      // 31
  r.fixed_to(92);      // 32
  r.fixed_to(60);      // 33
  r.fixed_to(96);      // 34
  r.put(100, r.quotient(one, r.at(96), "item 34 is 0"));
  r.fixed_to(84);      // 35
  // Items 36 and 37 are not stored themselves. With c1 and c2 as their scaled values, +48 receives
  // c1 squared over twice c2, divided by the last constant.
  const int32_t a = r.fixed();  // 36
  const int32_t b = r.fixed();  // 37
  {
    const int32_t c1 = fx_round_mul(a, 0x71C7);
    const int32_t c2 = fx_round_mul(b, 0x4E07);
    const int32_t q = r.quotient(c2, c1, "item 36 is too small");
    const int32_t rr = r.quotient(c1, car_wrap_add(q, q), "item 37 is too small");
    r.put(48, fx_div16(rr, 0x9CF5C));
  }
  r.fixed_to(40);      // 38
  r.fixed_to(44);      // 39
  {
    // Multiplies four fields in place by items 14 and 15, cut to quarters to keep the products
    // smaller. Item 14 at 2.5 is 640 in 8.8, so s14 is 10, and a field of 3.0 becomes 7.5. This
    // has to follow the reads of items 38 and 39 and run once only.
    const int32_t s14 = r.at(800) / 64, s15 = r.at(808) / 64;
    r.put(732, car_wrap_mul(s14, r.at(732)) / 4);
    r.put(736, car_wrap_mul(s15, r.at(736)) / 4);
    r.put(40, car_wrap_mul(s15, r.at(40)) / 4);
    r.put(44, car_wrap_mul(s15, r.at(44)) / 4);
  }
  r.put(164, car_wrap_sub(r.fixed(), 0x1999));  // 40
  r.fixed_to(168);     // 41
  const int32_t gears = r.integer();  // 42
  // Must come before the loops: eight entries fill the ratios exactly up to the curve point count
  // at +136, and a ninth would overwrite it.
  r.check_count(gears, spec::kGearCountLimit, "more gears than the record holds");
  r.put(spec::kGearCount, gears);
  r.fixed_to(spec::kGearRatios);  // 43: entry 0 always
  for (int32_t i = 1; i < gears; ++i) {
    r.fixed_to(spec::kGearRatios + 4 * static_cast<uint32_t>(i));
    guest_loop_tick();
  }
  if (gears >= 4) {  // 44
    // Six gears give entries 2, 3 and 4. These values are replaced after item 46 is known, but
    // reading them keeps the file in step.
    for (int32_t i = 2; i <= gears - 2; ++i) {
      r.int_to(spec::kUpshiftSpeeds + 4 * static_cast<uint32_t>(i));
      guest_loop_tick();
    }
  }
  for (int32_t i = 0; i < gears; ++i) {  // 45
    r.int_to(spec::kGearDrive + 4 * static_cast<uint32_t>(i));
    guest_loop_tick();
  }
  r.int_to(172);       // 46
  r.int_to(176);       // 47
  if (gears >= 4) {
    for (int32_t i = 2; i <= gears - 2; ++i) {
      // Every one of these entries gets the same value: 7000 in item 46 gives 6900.
      r.put(spec::kUpshiftSpeeds + 4 * static_cast<uint32_t>(i), car_wrap_sub(r.at(172), 100));
      guest_loop_tick();
    }
  }
  r.fixed_to(876);     // 48
  r.int_to(880);       // 49
  r.fixed_to(748);     // 50
  for (uint32_t offset = 752; offset <= 776; offset += 4) r.int_to(offset);  // 51-57
  r.fixed_to(780);     // 58
  r.fixed_to(784);     // 59
  r.int_to(788);       // 60
  r.int_to(792);       // 61
  for (uint32_t offset = 852; offset <= 868; offset += 4) r.int_to(offset);  // 62-66
  r.fixed_to(872);     // 67
  const int32_t points = r.integer();  // 68
  r.check_count(points, spec::kCurvePointLimit, "more curve points than the record holds");
  r.put(spec::kCurvePointCount, points);
  // The first pair is read whatever the count says; the loop adds the others.
  r.int_to(spec::kCurve);      // 69
  r.int_to(spec::kCurve + 4);  // 70
  for (int32_t i = 1; i < points; ++i) {  // 71
    r.int_to(spec::kCurve + 8 * static_cast<uint32_t>(i));
    r.int_to(spec::kCurve + 8 * static_cast<uint32_t>(i) + 4);
    guest_loop_tick();
  }
}

}  // namespace

void car_read_spec_text(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx, edx = c.edx;
  const uint32_t name = c.eax;
  c.eax = name;
  c.edx = kCarSpecOpenMode;
  call(c, kCfgOpenDataFile, kCarReadSpecText);
  const uint32_t file = c.eax;
  uint32_t result = 0;
  // A file that cannot be opened gives no specification (the game would read from handle 0).
  if (file != 0) {
    const uint32_t block = call_args(c, kMemAlloc, kCarReadSpecText, {kCarSpecBlockName, kCarSpecBytes, 0});
    // Stored before the test, so the word holds 0 after a failed allocation.
    guest_w32(kCarSpecBeingRead, block);
    if (block != 0) {
      SpecTextReader reader(c, file, block, guest_text(name));
      read_items(reader);
      result = block;
    }
    // Closes the file with or without a block; without one the caller gets 0.
    c.eax = file;
    call(c, kCfgCloseDataFile, kCarReadSpecText);
  } else {
    host_log("car spec: \"%s\" cannot be opened", guest_text(name).c_str());
  }
  c.eax = result;
  c.ecx = ecx;
  c.edx = edx;
  ret(c);
}

// Run this once per loaded specification: the drive factor and the curve values are overwritten
// with their scaled forms, and a second pass would scale them again.
void car_prepare_spec_curve(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  const uint32_t s = c.eax;
  const int32_t scale = c.edx != 0 ? 248 : 256;
  // The flag reduces the factor to 248/256, about 97 percent. This comes first because the loop
  // multiplies by the new factor.
  guest_w32(s + spec::kDriveFactor, x86_u32(car_wrap_mul(scale, guest_rs32(s + spec::kDriveFactor)) / 256));
  int32_t points = guest_rs32(s + spec::kCurvePointCount);
  // The count comes from the loaded file: the curve values it reaches stay inside the record.
  constexpr int32_t kPointsInRecord = static_cast<int32_t>((kCarSpecBytes - spec::kCurve) / 8);
  // The room allows (1912 - 180) / 8 = 216 pairs. The stored count itself is not changed.
  if (points > kPointsInRecord) points = kPointsInRecord;
  for (int32_t i = 0; i < points; ++i) {
    const uint32_t value_at = s + spec::kCurve + 8 * static_cast<uint32_t>(i) + 4;
    // Lifts the whole number to 16.16 and multiplies it by the curve factor, the reciprocal of
    // item 34 at +100, the drive factor and the reciprocal of item 1 at +20. The engine speed of
    // the pair stays a plain integer.
    c.eax = guest_r32(value_at) << 16;
    c.edx = guest_r32(s + spec::kCurveFactor);
    c.ecx = guest_r32(s + 100);
    c.ebx = guest_r32(s + spec::kDriveFactor);
    call_stdcall(c, kFxMul5, kCarPrepareSpecCurve, {guest_r32(s + 20)});
    guest_w32(value_at, c.eax);
    guest_loop_tick();
  }
  c.ecx = ecx;
  ret(c);
}
