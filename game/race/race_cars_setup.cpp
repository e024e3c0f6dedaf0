// Race control's cars: the car records of a race, built at the race's set-up and released at its
// end, and the helpers the other files of the cars share.
#include <algorithm>
#include <cstring>

#include "game/car/car_record.h"
#include "game/race/race_cars_internal.h"
#include "game/race/race_results.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"

// A count equal to kCarTableEntries passes, because callers use it as the exclusive end of their
// loops. Reading the word as signed catches a corrupt value such as 0xFFFFFFFF as -1.
uint32_t race_cars_count() {
  const auto count = static_cast<int32_t>(guest_r32(kCarsInRace));
  if (count < 0 || count > static_cast<int32_t>(kCarTableEntries))
    host_fatal("race: car count %d outside 0..%u", count, kCarTableEntries);
  return static_cast<uint32_t>(count);
}

// Answers 0 when the index lies outside the table. A negative index reads as a huge unsigned
// number and gives 0 too, so callers have to test for it.
uint32_t race_cars_local_car() {
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  return local < kCarTableEntries ? race_car_at(local) : 0;
}

std::string race_cars_text(uint32_t address) {
  char buffer[kRaceCarsTextLimit + 1];
  guest_string_read(address, buffer, sizeof buffer);
  // The buffer has one byte more than the limit, and that byte is forced to zero, so building the
  // string ends inside the buffer whatever the read left there.
  buffer[kRaceCarsTextLimit] = 0;
  return buffer;
}

// Counts one byte for the terminator and rounds up to a multiple of 4: pieces of 5 and 7
// characters need 13 bytes and get 16.
uint32_t RaceCarsPath::bytes_for(std::initializer_list<uint32_t> pieces) {
  uint32_t n = 1;
  for (uint32_t p : pieces) n += static_cast<uint32_t>(race_cars_text(p).size());
  return (n + 3) & ~3u;
}

// The frame is sized before the text is joined, so each piece is read twice. Both passes go
// through race_cars_text with the same length limit, which makes the joined text fit the frame.
RaceCarsPath::RaceCarsPath(GuestCpuState& c, std::initializer_list<uint32_t> pieces) : frame_(c, bytes_for(pieces)) {
  for (uint32_t p : pieces) text_ += race_cars_text(p);
  guest_string_write(frame_.at(0), text_.c_str());
}

void race_cars_file_stop(const char* kind, const std::string& name, const std::string& what) {
  host_fatal("race: %s \"%s\" %s", kind, name.c_str(), what.c_str());
}

// The sums are made in 64 bits so that a block near the top of the address space does not wrap:
// 0xFFFFFFF0 plus 0x20 gives 0x100000010, not 0x10. An empty range exactly at the block's end
// counts as inside.
bool race_cars_inside(uint32_t block, uint32_t block_bytes, uint32_t at, uint32_t bytes) {
  const uint64_t end = uint64_t{block} + block_bytes;
  return at >= block && uint64_t{at} + bytes <= end;
}

namespace {

constexpr uint32_t kSetupSelf = kRaceSetupCars;

void race_setup_w32(uint32_t car, uint32_t offset, uint32_t value) { guest_w32(car + offset, value); }
// Writes whole words, so the span must be a multiple of 4, or the last write would run into the
// next field. 140 to 188 is twelve words, the last at 184.
void race_setup_zero(uint32_t car, uint32_t first, uint32_t last_exclusive) {
  for (uint32_t at = first; at < last_exclusive; at += 4) guest_w32(car + at, 0);
}

// The defaults of a car that carries no car data of its own.
void race_setup_other_car_steps(uint32_t car) {
  using namespace race_car;
  race_setup_w32(car, car::kInputKind, 2);
  race_setup_w32(car, car::kMotionKind, 3);
  race_setup_w32(car, car::kBodyLength, 0x50000);
  race_setup_w32(car, car::kBodyWidth, 0x28000);
  race_setup_w32(car, car::kPositionZ, 0x10000);
  race_setup_w32(car, car::kNode, 0);
  race_setup_w32(car, car::kTrackPosition, 0);
  race_setup_w32(car, 929, 0);
  race_setup_w32(car, 941, 0);
  // Needs the car number already in the record. With any other local player index the model field
  // is left as it was.
  if (guest_r32(kLocalPlayerIndex) == 0) {
    const uint32_t n = guest_r32(car + car::kCarNumber);
    race_setup_w32(car, car::kCarModel, guest_r32(player_setup(n) + kPsCar));
  }
}

// Every field with a fixed value at set-up (the position z, node, track position and the fields
// of the car data are the per-car set-up's).
void race_clear_car_state_steps(uint32_t car) {
  using namespace race_car;
  race_setup_w32(car, car::kPosition, 0x10000);
  race_setup_w32(car, car::kPositionY, 0);
  race_setup_zero(car, car::kAngles, 72);  // angles, steering, the dynamics state +28 .. +71
  race_setup_w32(car, car::kLap, 1);
  race_setup_zero(car, 84, 120);      // +84 .. +111, +112, +116
  // This word and the body pointer below hold addresses inside this very record, so a copy of the
  // record at another address would still point back here.
  race_setup_w32(car, car::kSelf, car);
  race_setup_zero(car, 140, 188);     // +140 .. +175, +176, +180, +184
  race_setup_w32(car, car::kBodyPointer, car + car::kBody);
  race_setup_w32(car, car::kBodyHalfSize, 1111);
  race_setup_w32(car, car::kBodyHalfSize + 4, 2222);
  race_setup_w32(car, car::kBodyHalfSize + 8, 3333);
  race_setup_zero(car, 344, 360);     // +344, +348, +352, +356
  race_setup_w32(car, car::kFlags372, 0);
  race_setup_w32(car, 828, 0);
  guest_w8(car + car::kByte832, 0);
  // Fields are packed without alignment, so a word can start at an odd offset such as 869. Ranges
  // must start at a field's exact offset.
  race_setup_w32(car, 869, 0);
  race_setup_w32(car, 873, 0);
  // A temporary spread: car 3 gets 30. race_mark_car_start_steps copies it to the draw offset, and
  // race_setup_cars sets this field back to 0 once all cars are built.
  race_setup_w32(car, car::kWithinNode, guest_r32(car + car::kCarNumber) * 10);
  race_setup_zero(car, 945, 957);     // throttle, saved throttle, brake
  race_setup_w32(car, car::kGearTimer, 0xFFFFFFFFu);
  race_setup_w32(car, car::kEngineSpeed, 1);
  race_setup_w32(car, 965, 1);
  race_setup_zero(car, 981, 1001);    // gear command, +985 .. +997
  race_setup_w32(car, car::kGear, static_cast<uint32_t>(kGearNeutral));
  race_setup_zero(car, 1009, 1021);   // clutch, handbrake, shift in progress
  race_setup_w32(car, 1021, 1);
  race_setup_zero(car, 1025, 1041);   // +1025, tyre values, +1037
  race_setup_w32(car, 1049, 0);
  race_setup_w32(car, 1057, 0);
  guest_w8(car + car::kShakeTimers, 0);
  guest_w8(car + car::kShakeTimerB, 0);
  race_setup_zero(car, 1065, 1073);
  race_setup_w32(car, 1073, 70123);
  race_setup_w32(car, 1077, 70123);
  race_setup_w32(car, 1081, 0);
  race_setup_zero(car, 1186, 1210);
  race_setup_zero(car, 1214, 1234);
  race_setup_w32(car, 1234, 64);
  race_setup_zero(car, 1238, 1254);
  race_setup_zero(car, 1258, 1270);
  race_setup_zero(car, 1270, 1286);
}

// Copies the car's present place and angles into the drawing fields, so node, within-node offset
// and angles must hold their starting values first.
void race_mark_car_start_steps(uint32_t car) {
  using namespace race_car;
  const uint32_t node = guest_r32(car + car::kNode);
  race_setup_w32(car, car::kDrawNode, node);
  race_setup_w32(car, car::kDrawNode2, node);
  race_setup_w32(car, car::kDrawOffset, guest_r32(car + car::kWithinNode));
  for (uint32_t k = 0; k < 12; ++k) guest_w8(car + car::kDrawAngles + k, guest_r8(car + car::kAngles + k));
}

}  // namespace

// Each record is numbered and entered in the car table before kRaceSetupCar runs, because that
// routine reads the number and compares the car with table entry 1. The model is loaded before the
// body set-up, which may fall back on measured sizes.
void race_setup_cars(GuestCpuState& c) {
  KeepAllButEax keep(c);
  using namespace race_car;
  call(c, kRaceResetState, kSetupSelf);
  const uint32_t count = race_cars_count();
  const auto players = static_cast<int32_t>(guest_r32(kPlayerCount));
  const auto racing = static_cast<int32_t>(guest_r32(kRacingCars));
  const auto further = static_cast<int32_t>(guest_r32(rc(kRcOpenRoadSolo)));
  for (uint32_t i = 0; i < count; ++i) {
    // Reached once, before the third car is built; a race of one or two cars does not make this
    // call.
    if (i == 2) {
      c.eax = 0;
      call(c, kRaceShowLoadingPicture, kSetupSelf);
    }
    const uint32_t car = call_args(c, kMemAlloc, kSetupSelf, {race_car::kBlockName, race_car::kBytes, 0});
    guest_w32(car + car::kCarNumber, i);
    guest_w32(car + car::kCarIndex, i);
    // A new record holds no car data yet: in the override mode nothing fills these words, and
    // the car data set-up then stops instead of reading through what the block held before.
    guest_w32(car + car::kSpec, 0);
    guest_w32(car + car::kSpareBlockA, 0);
    guest_w32(car + car::kSpareBlockB, 0);
    guest_w32(kCarTable + 4 * i, car);
    guest_w32(kRoadOrder + 4 * i, i);
    guest_w32(rstate(kRsPositionOrder) + 4 * i, i);
    c.eax = car;
    call(c, kRaceSetupCar, kSetupSelf);
    // Sets bit 2 and clears bit 3, leaving the others: the 3 written by race_setup_car would
    // become 7.
    guest_w8(car + car::kActiveFlags, static_cast<uint8_t>((guest_r8(car + car::kActiveFlags) | 0x04) & ~0x08));
    const auto n = static_cast<int32_t>(i);
    // These marks must follow kRaceSetupCar, which zeroes the whole flags word. With 1 player, 4
    // racing and 2 further cars, car 0 gets no mark, cars 1 to 3 are opponents and cars 4 and 5
    // are further cars.
    if (n >= players && n < racing) guest_w8(car + car::kFlags372, guest_r8(car + car::kFlags372) | kFlagOpponent);
    if (n >= racing && n < racing + further) guest_w8(car + car::kFlags372, guest_r8(car + car::kFlags372) | kFlagFurther);
    c.eax = car;
    call(c, kCarLoadModel, kSetupSelf);
    c.eax = car;
    c.edx = i;
    call(c, kRaceSetupCarBody, kSetupSelf);
    guest_loop_tick();
  }
  for (uint32_t i = 0; i < count; ++i) guest_w32(race_car_at(i) + car::kWithinNode, 0);
  call(c, kRaceSortCarOrder, kSetupSelf);
  ret(c);
}

void race_setup_car(GuestCpuState& c) {
  KeepAllButEax keep(c);
  using namespace race_car;
  const uint32_t car = c.eax;
  guest_w32(car + car::kActiveFlags, 3);
  if (race_car_at(1) == car) guest_w32(rstate(kRsRivalCar), car);
  const auto n = static_cast<int32_t>(guest_r32(car + car::kCarNumber));
  // Cars numbered below the player count load their own car data; the rest take the fixed
  // defaults.
  if (n >= 0 && n < static_cast<int32_t>(guest_r32(kPlayerCount))) {
    c.eax = car;
    call(c, kLoadCarSpec, kRaceSetupCar);
  } else {
    race_setup_other_car_steps(car);
  }
  // Runs for both kinds of car, so a value set above survives only if its field is not among those
  // cleared here. The start marks come last because they copy the result.
  race_clear_car_state_steps(car);
  race_mark_car_start_steps(car);
  ret(c);
}

void race_setup_other_car(GuestCpuState& c) {
  KeepAllButEax keep(c);
  race_setup_other_car_steps(c.eax);
  ret(c);
}

void race_clear_car_state(GuestCpuState& c) {
  KeepAllButEax keep(c);
  race_clear_car_state_steps(c.eax);
  ret(c);
}

void race_mark_car_start(GuestCpuState& c) {
  KeepAllButEax keep(c);
  race_mark_car_start_steps(c.eax);
  ret(c);
}

void race_setup_car_body(GuestCpuState& c) {
  KeepAllButEax keep(c);
  using namespace race_car;
  const uint32_t car = c.eax;
  const uint32_t i = c.edx;
  // Stops before an index past the table is used to read a body data address.
  if (i >= kCarTableEntries) host_fatal("race: car body set-up of car number %u", i);
  c.eax = guest_r32(kCarBodyDataTable + 4 * i);
  if (c.eax == 0) host_fatal("race: car number %u has no body data (none was loaded for it)", i);
  c.edx = car;
  c.ebx = car;  // the body set-up takes the car in ebx too
  call(c, kCarInitBody, kRaceSetupCarBody);
  const int32_t hx = guest_rs32(car + car::kBodyHalfSize);
  const int32_t hy = guest_rs32(car + car::kBodyHalfSize + 4);
  const int32_t hz = guest_rs32(car + car::kBodyHalfSize + 8);
  // The body's own half sizes count only if all three are non-zero; then length and width are
  // twice z and x. A single 0 sends all three to the measured sizes.
  if (hx != 0 && hy != 0 && hz != 0) {
    guest_w32(car + car::kBodyLength, x86_u32(hz) * 2);
    guest_w32(car + car::kBodyWidth, x86_u32(hx) * 2);
  } else {
    const int32_t length = guest_rs32(car + car::kMeasuredLength);
    const int32_t width = guest_rs32(car + car::kMeasuredWidth);
    const int32_t height = guest_rs32(car + car::kMeasuredHeight);
    guest_w32(car + car::kBodyLength, x86_u32(length));
    guest_w32(car + car::kBodyWidth, x86_u32(width));
    // Half sizes are stored as x from width, y from height and z from length. The shift rounds
    // down, so a width of 7 gives 3.
    guest_w32(car + car::kBodyHalfSize, x86_u32(width >> 1));
    guest_w32(car + car::kBodyHalfSize + 4, x86_u32(height >> 1));
    guest_w32(car + car::kBodyHalfSize + 8, x86_u32(length >> 1));
    guest_w32(car + car::kBodyCentreHeight, guest_r32(car + car::kBodyHalfSize + 4));
    // The radius is the length of the half-size vector, from centre to corner: halves of 3, 4 and
    // 12 give 13. All three must be written before this call.
    c.eax = car + car::kBodyHalfSize;
    call(c, kVecLength, kRaceSetupCarBody);
    guest_w32(car + car::kBodyRadius, c.eax);
    guest_w32(car + car::kHalfAcross, guest_r32(car + car::kBodyHalfSize));
  }
  ret(c);
}

void race_release_cars(GuestCpuState& c) {
  KeepAllButEax keep(c);
  using namespace race_car;
  // The results after the race still need each car's model, lap count and node.
  race_results_keep_car_values();
  const uint32_t count = race_cars_count();
  const auto players = static_cast<int32_t>(guest_r32(kPlayerCount));
  const bool override_mode = guest_r32(kSpecOverrideFlag) != 0;
  // Car data and spare blocks are freed only for cars below the player count. This pass has to
  // finish before the next one frees the records it reads from.
  for (uint32_t i = 0; i < count && static_cast<int32_t>(i) < players; ++i) {
    const uint32_t car = race_car_at(i);
    call_args(c, kMemFree, kRaceReleaseCars, {guest_r32(car + car::kSpec)});
    if (override_mode) {
      for (uint32_t field : {car::kSpareBlockA, car::kSpareBlockB}) {
        const uint32_t spare = guest_r32(car + field);
        // Set-up stores 0 in both spare fields, so 0 means that no block was attached.
        if (spare != 0) call_args(c, kMemFree, kRaceReleaseCars, {spare});
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t car = race_car_at(i);
    call_args(c, kObj3dDestroy, kRaceReleaseCars, {guest_r32(car + car::kDetailedObject)});
    call_args(c, kObj3dDestroy, kRaceReleaseCars, {guest_r32(car + car::kLowObject)});
    call_args(c, kMemFree, kRaceReleaseCars, {guest_r32(car + car::kContainer)});
    // The record goes last because the three calls above take their arguments from it.
    call_args(c, kMemFree, kRaceReleaseCars, {car});
    guest_loop_tick();
  }
  ret(c);
}

// Frees the records alone, not the car data, objects or containers they refer to. It must not run
// on cars that race_release_cars has handled, since that frees the records as well.
void race_free_car_records(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t count = race_cars_count();
  for (uint32_t i = 0; i < count; ++i) call_args(c, kMemFree, kRaceFreeCarRecords, {race_car_at(i)});
  ret(c);
}
