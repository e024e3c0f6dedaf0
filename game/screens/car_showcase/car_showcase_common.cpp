// What the showcase and the information pages share: the hot-spot test, the bounded name
// formatting, the car choice check and the two car steppings.
#include "game/lib/crt/crt_format.h"
#include "game/screens/car_showcase/car_showcase_neighbours.h"
#include "host/runtime/log.h"

namespace car_screens {

bool mouse_in(GuestCpuState& c, uint32_t caller, const Spot& s) {
  auto word = [](int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
  return call_regs(c, kFeMouseInRect, caller, word(s.left), word(s.right), word(s.top), word(s.bottom)) != 0;
}

void format_name(GuestCpuState& c, uint32_t caller, uint32_t buffer, uint32_t pattern,
                 std::initializer_list<uint32_t> values) {
  const uint32_t* first = values.begin();
  for (size_t i = values.size(); i-- > 0;) push(c, first[i]);
  push(c, pattern);
  push(c, buffer);
  // The names come from the folder table and the game's data: measure the text first, so that a
  // long one cannot run past the buffer.
  CrtFormatSink measured;
  crt_format(measured, pattern, c.esp + 8);
  if (measured.length >= kCarShowcaseNameBytes) {
    host_fatal("car screens: the name \"%s\" (%u characters) does not fit the %u-byte name buffer",
               measured.text.c_str(), measured.length, kCarShowcaseNameBytes);
  }
  call(c, kRtSprintf, caller);
  c.esp += 4 * static_cast<uint32_t>(values.size() + 2);
}

int32_t checked_car(const char* screen) {
  const int16_t car = car_choice();
  if (car >= 0 && car < static_cast<int16_t>(kCarShowcaseCars)) return car;
  host_log("%s: car choice %d has no pictures, leaving at once", screen, car);
  return -1;
}

}  // namespace car_screens

namespace {

// The race type in which the car follows the track.
constexpr int16_t kCarRaceTypeTrackCars = 3;

// `car` stepped by one and wrapped into a group of [low, high], testing the new value only.
int16_t car_group_step(int16_t car, bool forward, int16_t low, int16_t high) {
  if (forward) {
    const int16_t next = static_cast<int16_t>(car + 1);
    return next > high ? low : next;
  }
  const int16_t previous = static_cast<int16_t>(car - 1);
  return previous < low ? high : previous;
}

int16_t car_step(int16_t car, bool forward, int16_t race_type, int16_t track, bool track5_with_1_and_4) {
  if (race_type != kCarRaceTypeTrackCars) {
    if (forward) return static_cast<int16_t>((car + 1) % 8);
    const int16_t previous = static_cast<int16_t>(car - 1);
    return previous < 0 ? 7 : previous;
  }
  if (track == 0 || track == 3) return car_group_step(car, forward, 0, 2);
  if (track == 1 || track == 4 || (track5_with_1_and_4 && track == 5)) return car_group_step(car, forward, 3, 5);
  return car_group_step(car, forward, 6, 7);
}

}  // namespace

int16_t showcase_car_step(int16_t car, bool forward, int16_t race_type, int16_t track) {
  return car_step(car, forward, race_type, track, true);
}

int16_t car_info_car_step(int16_t car, bool forward, int16_t race_type, int16_t track) {
  return car_step(car, forward, race_type, track, false);
}
