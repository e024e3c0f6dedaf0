// The car data of a player car: its start values, its car data file loaded and checked, the rally
// adjustments and the gearbox choice, and the hand-over to the HUD and the car dynamics.
#include <cstring>

#include "game/car/car_spec.h"
#include "game/race/race_cars_internal.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kDataSelf = kLoadCarSpec;

int32_t car_data_halve(int32_t v) { return v / 2; }  // truncates toward zero
void car_data_halve_at(uint32_t at) { guest_w32(at, x86_u32(car_data_halve(guest_rs32(at)))); }
// v * k / d with the product formed in 32 bits.
int32_t car_data_scale(int32_t v, int32_t k, int32_t d) { return x86_i32(x86_u32(v) * x86_u32(k)) / d; }

uint32_t car_data_sum(uint32_t spec) {
  uint32_t sum = 0;
  for (uint32_t k = 0; k < car_data::kSummedBytes; ++k) sum += guest_r8(spec + k);
  return sum;
}

// The rally mode's changes, in their order; a value that halves to 0 leaves no divisor.
void car_data_rally(uint32_t spec, const std::string& name) {
  using namespace car_data;
  for (uint32_t k = 0; k < kTableBytes; ++k) guest_w8(spec + kSecondTable + k, guest_r8(spec + kTable + k));
  const uint32_t pairs[2][2] = {{kRallyF, kRallyFInverse}, {kRallyG, kRallyGInverse}};
  for (const auto& pair : pairs) {
    car_data_halve_at(spec + pair[0]);
    const int32_t divisor = guest_rs32(spec + pair[0]);
    if (divisor == 0)
      race_cars_file_stop("car data file", name, "cannot be raced in rally mode: its value at +" +
                                                     std::to_string(pair[0]) + " halves to 0");
    guest_w32(spec + pair[1], x86_u32(65536 / divisor));
  }
  for (uint32_t at : {kRallyD, kRallyE, kRallyB, kRallyC}) car_data_halve_at(spec + at);
  guest_w32(spec + kRallyA, x86_u32(car_data_scale(guest_rs32(spec + kRallyA), 3, 2)));
  const int32_t k = guest_rs32(kRaceTrack) == 3 ? 332 : 307;
  guest_w32(spec + kEngineScale, x86_u32(car_data_scale(guest_rs32(spec + kEngineScale), k, 256)));
}

}  // namespace

void load_car_spec(GuestCpuState& c) {
  KeepAllButEax keep(c);
  using namespace race_car;
  const uint32_t car = c.eax;
  const uint32_t p = guest_r32(car + car::kCarNumber);
  const uint32_t setup = player_setup(p);
  const uint32_t m = guest_r32(setup + kPsCar);
  const uint32_t name = guest_r32(car_data::kCarNames + 4 * m);
  RaceCarsPath path(c, {path_entry(car_data::kFolderEntry), name});
  if (race_car_at(0) == car) guest_w32(rstate(kRsPlayerCar), car);
  guest_w32(car + car::kInputKind, 1);
  guest_w32(car + car::kMotionKind, 2);
  guest_w32(car + car::kPositionZ, 0x600000);
  guest_w32(car + car::kNode, 16);
  guest_w32(car + car::kTrackPosition, 16);
  guest_w32(car + car::kLap, 1);
  guest_w32(car + car::kCarModel, m);

  const std::string file = path.text() + race_cars_text(car_data::kExtension);
  uint32_t spec = 0;
  if (guest_r32(kSpecOverrideFlag) == 0) {
    RaceCarsPath full(c, {path.address(), car_data::kExtension});
    spec = call_args(c, kFileTryLoadPacked, kDataSelf, {full.address(), 0});
    if (spec == 0) race_cars_file_stop("car data file", file, "is missing or cannot be read");
    const uint32_t size = call_args(c, kMemBlockSize, kDataSelf, {spec});
    if (size < car_data::kBytes)
      race_cars_file_stop("car data file", file,
                          "is damaged: " + std::to_string(size) + " bytes, " + std::to_string(car_data::kBytes) +
                              " expected");
    // The gear count leads the gear choice through the ratio and shift tables: at least one
    // forward gear, and no more entries than the record holds.
    const int32_t gears = guest_rs32(spec + spec::kGearCount);
    if (gears < car_data::kGearCountLeast || gears > spec::kGearCountLimit)
      race_cars_file_stop("car data file", file,
                          "is damaged: a gear count of " + std::to_string(gears) + ", " +
                              std::to_string(car_data::kGearCountLeast) + " to " +
                              std::to_string(spec::kGearCountLimit) + " expected");
    guest_w32(car + car::kSpec, spec);
    // A wrong check sum is not reported: the car races with an engine scale of 0.
    if (car_data_sum(spec) != guest_r32(spec + car_data::kCheckSum)) guest_w32(spec + car_data::kEngineScale, 0);
    if (guest_r32(kRaceRallyFlag) != 0) car_data_rally(spec, file);
  } else {
    spec = guest_r32(car + car::kSpec);
    if (spec == 0) race_cars_file_stop("car data file", file, "was not read into the car before the race");
  }

  c.eax = spec;
  c.edx = guest_r32(setup + kPsSetting132);
  call(c, kCarPrepareSpecCurve, kDataSelf);
  guest_w32(car + car::kBodyLength, guest_r32(spec + car_data::kSizeLength));
  guest_w32(car + car::kBodyWidth, guest_r32(spec + car_data::kSizeWidth));
  if (race_cars_local_car() == car) {
    c.eax = name;
    c.edx = 1;
    call(c, kLoadCarHudShapes, kDataSelf);
  }
  const bool a = guest_rs32(setup + kPsSetting144Zero) > 0 && guest_rs32(spec + car_data::kCapabilityA) > 0;
  const bool b = guest_rs32(setup + kPsSetting134Zero) > 0 && guest_rs32(spec + car_data::kCapabilityB) > 0;
  guest_w32(car + car::kAntiLockFitted, a ? 1 : 0);
  guest_w32(car + car::kTractionControlFitted, b ? 1 : 0);
  guest_w16(car + car::kDownforceFront, 0);
  guest_w16(car + car::kDownforceRear, 0);
  guest_w32(car + car::kCarModel, m);
  // The name field holds 8 characters and a NUL: a longer name is cut there.
  for (uint32_t k = 0; k < race_car::kPlayerNameBytes; ++k) {
    const uint8_t ch = k + 1 < race_car::kPlayerNameBytes ? guest_r8(setup + kPsName + k) : 0;
    guest_w8(car + car::kPlayerName + k, ch);
    if (ch == 0) break;
  }
  guest_w32(car + car::kGearSelector, guest_r32(setup + kPsSetting132) != 0 ? 2 : 0);
  c.eax = car;
  call(c, kCarDeriveSpecConstants, kDataSelf);
  ret(c);
}
