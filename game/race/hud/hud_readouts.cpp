// The HUD's number drawers, time splits and readouts: speed, gear, race time, lap, distance to
// go, gap, position, the car-test results and the start lights.
#include <algorithm>

#include "game/race/hud/hud_neighbours.h"
#include "game/race/hud/hud_readouts.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/routine.h"
#include "game/race/hud/hud_speed_units.h"

namespace {

// Draws the HUD's numbers, labels and lamps with shapes from the misc art. Most readouts compare
// their value with a guest word holding what was last drawn and paint only on a difference, so
// anything that paints over them must also invalidate those words. Times count 60 units a second,
// and the race clock passes 300 at the start. The lap and distance readouts and the gap readout
// replace one another, each setting the other's words to kHudRedraw. Arguments arrive in the
// register fields of c and on the guest stack, and the order differs between routines.
int32_t readout_word(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }
void readout_put(uint32_t a, int32_t v) { guest_w32(a, static_cast<uint32_t>(v)); }

// Draws entry `entry` of a digit set at (x, y) with the plain shape drawer.
void readout_shape(GuestCpuState& c, uint32_t set, uint32_t entry, int32_t x, int32_t y, uint32_t from) {
  call_args(c, kShapeDrawCopy, from,
            {guest_r32(set + 4 * entry), static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
}

// Draws a picture at its own position.
void readout_placed(GuestCpuState& c, uint32_t shape, uint32_t from) {
  // A zero shape is skipped, which is how a label missing from the bank ends up drawing nothing.
  if (shape != 0) call_args(c, kShapeDrawPlacedCopy, from, {shape});
}

// A label of the misc shape bank by name, at its own position.
void readout_label(GuestCpuState& c, uint32_t name, uint32_t from) {
  call_args(c, kShapeFindOrNull, from, {guest_r32(kMiscShapeBank), name});
  readout_placed(c, c.eax, from);
}

// hud_draw_number or its blanked form through the routine table.
void readout_number(GuestCpuState& c, uint32_t drawer, int32_t value, int32_t x, int32_t y, int32_t step,
                    uint32_t digits, uint32_t set, uint32_t from) {
  // This register order is the one readout_digits unpacks: value, x, y, step, then digit count and
  // digit set on the stack. Changing one side means changing both.
  c.eax = static_cast<uint32_t>(value);
  c.edx = static_cast<uint32_t>(x);
  c.ebx = static_cast<uint32_t>(y);
  c.ecx = static_cast<uint32_t>(step);
  call_args(c, drawer, from, {digits, set});
}

// A time broken into display parts; seconds stay within 0 to 59 and tenths within 0 to 9 for a
// time that is not negative.
struct TimeSplit {
  int32_t minutes, seconds, tenths;
};

// The three words are shared by all the time routines here, so they hold only the latest split and
// must be read before another time is drawn.
void readout_store_split(const TimeSplit& s) {
  readout_put(kHudSplitMinutes, s.minutes);
  readout_put(kHudSplitSeconds, s.seconds);
  readout_put(kHudSplitTenths, s.tenths);
}

// The first five seconds are the countdown before the start.
TimeSplit readout_split_after_start(int32_t t) {
  // Times up to 300 give zero instead of a negative split. A clock of 4050 leaves 3750, which
  // splits into 1 minute, 2 seconds and 30 / 6 = 5 tenths.
  const int32_t after = std::max(t, 300) - 300;
  const int32_t minutes = after / 3600;
  const int32_t rest = after - 3600 * minutes;
  return {minutes, rest / 60, rest % 60 / 6};
}

// Takes a duration without the start offset. A negative one would give negative parts, so
// hud_draw_gap passes the magnitude.
TimeSplit readout_split_plain(int32_t t) { return {t / 3600, t % 3600 / 60, t % 60 / 6}; }

// The digits of a number drawer, most significant first; a value of 10^n or more shows its last n
// digits. A negative value, which no caller passes, shows as 0.
void readout_digits(GuestCpuState& c, bool blanked) {
  KeepAllButEax keep(c);
  uint32_t value = static_cast<int32_t>(c.eax) < 0 ? 0 : c.eax;
  int32_t x = static_cast<int32_t>(c.edx);
  const int32_t y = static_cast<int32_t>(c.ebx);
  const int32_t step = static_cast<int32_t>(c.ecx);
  // Ten is the size of the digit array and also enough for the largest 32-bit value.
  const uint32_t n = std::min(arg<0>(c), 10u);
  const uint32_t set = arg<1>(c);
  const uint32_t self = blanked ? kHudDrawNumberBlanked : kHudDrawNumber;
  uint32_t digit[10] = {};
  // Fills from the lowest digit up, and what does not fit is dropped: 1234 with two digits keeps 4
  // and 3 and shows 34.
  for (uint32_t i = 0; i < n; ++i) {
    digit[i] = value >= 10 ? value % 10 : value;
    value = value >= 10 ? value / 10 : 0;
  }
  bool leading = true;
  for (uint32_t i = n; i-- > 0;) {
    uint32_t entry = digit[i];
    // Zeros are blanked until the first other digit, but never in the last place, so 0 in three
    // places shows two blanks and a 0.
    if (blanked && leading && entry == 0 && i != 0) entry = kHudBlank;
    if (digit[i] != 0) leading = false;
    readout_shape(c, set, entry, x, y, self);
    x += step;
    guest_loop_tick();
  }
  ret(c);
}

// The car a readout is about, and whether a player drives it.
bool readout_players_car() { return guest_r32(kWatchedCarIndex) < guest_r32(kPlayerCount); }

}  // namespace

void hud_draw_number(GuestCpuState& c) { readout_digits(c, false); }
void hud_draw_number_blanked(GuestCpuState& c) { readout_digits(c, true); }

void hud_split_time_after_start(GuestCpuState& c) {
  const TimeSplit s = readout_split_after_start(static_cast<int32_t>(c.eax));
  readout_store_split(s);
  // The caller gets the tenths in eax and finds the minutes and seconds in the shared split words.
  c.eax = static_cast<uint32_t>(s.tenths);
  ret(c);
}

void hud_split_time(GuestCpuState& c) {
  const TimeSplit s = readout_split_plain(static_cast<int32_t>(c.eax));
  readout_store_split(s);
  c.eax = static_cast<uint32_t>(s.tenths);
  ret(c);
}

void hud_draw_race_time(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Nothing is drawn until 90 units, a second and a half, after the start. A new best lap flag set
  // before then also waits, as it is tested further down.
  if (guest_r32(kRaceClock) < 390) {
    ret(c);
    return;
  }
  const int32_t x = static_cast<int32_t>(c.edx);
  const int32_t y = static_cast<int32_t>(c.ebx);
  const int32_t step = static_cast<int32_t>(c.ecx);
  const int32_t gap = static_cast<int32_t>(arg<0>(c));
  const TimeSplit s = readout_split_after_start(static_cast<int32_t>(c.eax));
  readout_store_split(s);
  // Each part has its own drawn word, so in most calls at most the tenths are painted. The seconds
  // start after two minute digits and one gap, the tenths after four digits and two gaps.
  if (s.minutes != readout_word(kHudDrawnTimeMinutes)) {
    readout_number(c, kHudDrawNumber, s.minutes, x, y, step, 2, kMiscReadoutDigits, kHudDrawRaceTime);
    readout_put(kHudDrawnTimeMinutes, s.minutes);
  }
  if (s.seconds != readout_word(kHudDrawnTimeSeconds)) {
    readout_number(c, kHudDrawNumber, s.seconds, x + 2 * step + gap, y, step, 2, kMiscReadoutDigits, kHudDrawRaceTime);
    readout_put(kHudDrawnTimeSeconds, s.seconds);
  }
  if (s.tenths != readout_word(kHudDrawnTimeTenths)) {
    readout_number(c, kHudDrawNumber, s.tenths, x + 4 * step + 2 * gap, y, step, 1, kMiscReadoutDigits, kHudDrawRaceTime);
    readout_put(kHudDrawnTimeTenths, s.tenths);
  }
  if (guest_r32(rstate(kRsNewBestLap)) != 0) {
    // A new best lap forces the strip on and redraws it. Clearing the flag afterwards keeps this
    // to one redraw per lap record.
    guest_w32(kHudStatusStripShown, 1);
    call(c, kHudDrawStatusStrip, kHudDrawRaceTime);
    guest_w32(rstate(kRsNewBestLap), 0);
  }
  ret(c);
}

void hud_draw_time(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t x = static_cast<int32_t>(c.edx);
  const int32_t y = static_cast<int32_t>(c.ebx);
  const int32_t step = static_cast<int32_t>(c.ecx);
  const int32_t gap = static_cast<int32_t>(arg<0>(c));
  const TimeSplit s = readout_split_after_start(static_cast<int32_t>(c.eax));
  // Unlike the race time, all three parts are painted on each call with no drawn words consulted,
  // which suits the status strip, whose background has just covered the old digits.
  readout_store_split(s);
  readout_number(c, kHudDrawNumber, s.minutes, x, y, step, 2, kMiscClockDigits, kHudDrawTime);
  readout_number(c, kHudDrawNumber, s.seconds, x + 2 * step + gap, y, step, 2, kMiscClockDigits, kHudDrawTime);
  readout_number(c, kHudDrawNumber, s.tenths, x + 4 * step + 2 * gap, y, step, 1, kMiscClockDigits, kHudDrawTime);
  ret(c);
}

void hud_draw_test_time(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  // The position comes from the registers in the tall picture and from the stack in the small one,
  // so a caller has to supply both, as hud_draw_test_readouts does.
  const int32_t x = static_cast<int32_t>(tall ? c.edx : arg<0>(c));
  const int32_t y = static_cast<int32_t>(tall ? c.ebx : arg<1>(c));
  const int32_t step = static_cast<int32_t>(tall ? c.ecx : arg<2>(c));
  int32_t t = static_cast<int32_t>(c.eax);
  // Anything over 20 seconds shows as 0.0.
  if (t > 1200) t = 0;
  // A time of 750 draws 12 here and 30 / 6 = 5 below; under ten seconds the first place is blank.
  readout_number(c, kHudDrawNumberBlanked, t / 60, x, y, step, 2, kMiscReadoutDigits, kHudDrawTestTime);
  readout_number(c, kHudDrawNumber, t % 60 / 6, x + 2 * step + (tall ? 8 : 2), y, step, 1, kMiscReadoutDigits,
                 kHudDrawTestTime);
  ret(c);
}

void hud_draw_test_readouts(GuestCpuState& c) {
  KeepAllButEax keep(c);
  struct TestReadout {
    uint32_t field;
    bool time;
    int32_t x_tall, x_small;
  };
  // A row's index also selects its drawn word in kHudDrawnTest, so reordering rows changes which
  // word belongs to which readout.
  static constexpr TestReadout kReadouts[kHudTestReadouts] = {
      {kHudTestTime60, true, 37, 20},    {kHudTestTime100, true, 141, 69},  {kHudTestTimeDistance, true, 245, 118},
      {kHudTestEndSpeed, false, 335, 170}, {kHudTestBrake60, false, 564, 287}, {kHudTestBrake80, false, 460, 238},
  };
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  const int32_t y = tall ? 6 : 1;
  const int32_t step = tall ? 19 : 8;
  for (uint32_t i = 0; i < kHudTestReadouts; ++i) {
    const TestReadout& r = kReadouts[i];
    const int32_t value = readout_word(r.field);
    const uint32_t cache = kHudDrawnTest + 4 * i;
    // An unchanged value is skipped, so repainting the page's picture alone does not bring the
    // digits back.
    if (value == readout_word(cache)) continue;
    const int32_t x = tall ? r.x_tall : r.x_small;
    if (r.time) {
      c.eax = static_cast<uint32_t>(value);
      c.edx = static_cast<uint32_t>(x);
      c.ebx = static_cast<uint32_t>(y);
      c.ecx = static_cast<uint32_t>(step);
      call_args(c, kHudDrawTestTime, kHudDrawTestReadouts,
                {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(step)});
    } else {
      readout_number(c, kHudDrawNumberBlanked, value, x, y, step, 3, kMiscReadoutDigits, kHudDrawTestReadouts);
    }
    readout_put(cache, value);
  }
  ret(c);
}

void hud_draw_blink_light(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t t = static_cast<int32_t>(c.eax);
  // Swaps pictures every half second: 0 to 29 takes entry 3, 30 to 59 entry 1. In
  // hud_draw_start_lights these are the lit pictures of the last two and the first three lamps.
  const uint32_t shape = t % 60 < 30 ? guest_r32(kMiscStartLights + 12) : guest_r32(kMiscStartLights + 4);
  call_args(c, kShapeDrawCopy, kHudDrawBlinkLight, {shape, 150, 150});
  ret(c);
}

void hud_draw_start_lights(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  // hud_draw_status_strip sets this request whenever it draws a page; the band is wiped once
  // before the lamps go over it.
  if (guest_r32(kHudStripClearRequest) != 0) {
    call_args(c, kRasterFillRect, kHudDrawStartLights,
              {0, 0, tall ? 640u : 320u, tall ? 32u : 16u, guest_r32(kFeRaceColours + 4 * 9)});
    guest_w32(kHudStripClearRequest, 0);
  }
  // A light's sound plays once: its flag is cleared as it sounds.
  auto sound_once = [&](uint32_t flag, uint32_t sound) {
    if (guest_r16(flag) == 0) return;
    guest_w16(flag, 0);
    c.eax = sound;
    call(c, kSfxEmpty, kHudDrawStartLights);
  };
  const int32_t clock = readout_word(kRaceClock);
  for (uint32_t k = 0; k < 5; ++k) {
    const int32_t x = static_cast<int32_t>(k) * (tall ? 130 : 65);
    const int32_t y = tall ? 1 : 0;
    uint32_t picture = 4;  // go
    if (clock < 300) {
      // Lamp k comes on at clock 60 * k: at 130 the quotient is 2, so lamps 0, 1 and 2 are lit.
      const bool on = clock / 60 >= static_cast<int32_t>(k);
      if (on) sound_once(kStartLightSoundFlags[k], k < 3 ? 0 : 1);
      // Entries 0 and 1 are off and on for the first three lamps, 2 and 3 for the last two.
      picture = (k < 3 ? 0 : 2) + (on ? 1 : 0);
    } else {
      // Reached for all five lamps, but the flag is cleared on the first, so the sound starts
      // once.
      sound_once(kStartGoSoundFlag, 2);
    }
    readout_shape(c, kMiscStartLights, picture, x, y, kHudDrawStartLights);
  }
  // Renewed on each draw, this keeps hud_handle_keys from redrawing the strip until the clock is
  // more than 10 past the last lamps.
  guest_w32(kHudStripHoldUntil, guest_r32(kRaceClock) + 10);
  ret(c);
}

void hud_draw_speed(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car_record = c.eax;
  const int32_t x = static_cast<int32_t>(c.edx);
  const int32_t y = static_cast<int32_t>(c.ebx);
  const int32_t step = static_cast<int32_t>(c.ecx);
  // The speed word depends on who drives: a player's car is read from its forward velocity, any
  // other from its road speed.
  const int32_t word = readout_word(car_record + (readout_players_car() ? car::kForwardVelocity : car::kRoadSpeed));
  const uint32_t shown = hud_speed_whole(word, guest_r16(kSpeedUnitKmh) != 0 ? kHudKmhFactor : kHudMphFactor);
  const uint32_t digit[3] = {shown / 100 % 10, shown / 10 % 10, shown % 10};
  bool leading = true;
  for (uint32_t p = 0; p < 3; ++p) {
    uint32_t entry = digit[p];
    // Leading zeros go blank except in the last place, so 87 becomes blank, 8, 7.
    if (leading && entry == 0 && p != 2) entry = kHudSpeedBlank;
    if (digit[p] != 0) leading = false;
    const uint32_t cache = kHudDrawnSpeedDigits + 4 * p;
    // The drawn words hold picture entries rather than digits, so a place changing between blank
    // and 0 is still noticed.
    if (readout_word(cache) == static_cast<int32_t>(entry)) continue;
    readout_shape(c, kMiscSpeedDigits, entry, x + static_cast<int32_t>(p) * step, y, kHudDrawSpeed);
    readout_put(cache, static_cast<int32_t>(entry));
  }
  ret(c);
}

void hud_draw_gear(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car_record = c.eax;
  int32_t gear = 0;
  if (readout_players_car()) {
    gear = readout_word(car_record + car::kGear);
  } else {
    // Computer cars' gear from their speed and the six gear speeds.
    const int32_t speed = readout_word(car_record + car::kRoadSpeed);
    // Kept when the speed is above all six gear speeds; otherwise the first gear speed not
    // exceeded decides. A speed above the first two but not the third gives 2.
    gear = 6;
    for (int32_t k = 0; k < 6; ++k) {
      if (speed <= readout_word(car_record + car::kGearSpeeds + 4 * static_cast<uint32_t>(k))) {
        gear = k;
        break;
      }
    }
  }
  // The drawn word keeps the gear itself, while the picture is found from it: -1 has its own
  // entry, and gear 2 shows entry 3.
  if (gear != readout_word(kHudDrawnGear)) {
    // A gear past the digits' end, which no car has, shows as the highest digit.
    const uint32_t entry = gear == -1 ? kHudReverse
                           : gear < -1 ? kHudBelowReverse
                                       : std::min(static_cast<uint32_t>(gear) + 1, 9u);
    readout_shape(c, kMiscReadoutDigits, entry, static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), kHudDrawGear);
    readout_put(kHudDrawnGear, gear);
  }
  ret(c);
}

void hud_draw_distance_to_go(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car_record = c.eax;
  const int32_t x = static_cast<int32_t>(c.edx);
  const int32_t y = static_cast<int32_t>(c.ebx);
  const int32_t step = static_cast<int32_t>(c.ecx);
  const int32_t gap = static_cast<int32_t>(arg<0>(c));
  // The redraw mark means the gap readout has used this place, so the label has to return before
  // the digits. It must be tested before the whole part is stored below.
  if (readout_word(kHudDrawnDistanceWhole) == kHudRedraw) readout_label(c, kHudDistanceLabelName, kHudDrawDistanceToGo);
  const bool kmh = guest_r16(kSpeedUnitKmh) != 0;
  const int32_t finish = readout_word(rstate(kRsLapNodes));
  const int32_t node = readout_word(car_record + car::kNode);
  // The distance is counted in tenths of the unit. With 250 nodes left, kilometres give 12000 /
  // 1000 + 1 = 13, shown as 1.3, and miles 12000 / 1600 + 1 = 8, shown as 0.8. The added 1 keeps
  // the readout above 0.0 until the finish node is reached.
  const int32_t d = finish > node ? (finish - node) * 48 / (kmh ? 1000 : 1600) + 1 : 0;
  const int32_t whole = d / 10;
  const int32_t tenths = d % 10;
  if (whole != readout_word(kHudDrawnDistanceWhole)) {
    readout_put(kHudDrawnDistanceWhole, whole);
    if (kmh && d < 100) {
      // The blank wipes a first digit left from when the distance was ten or more.
      readout_shape(c, kMiscReadoutDigits, kHudBlank, x, y, kHudDrawDistanceToGo);
      readout_shape(c, kMiscReadoutDigits, static_cast<uint32_t>(whole), x + step, y, kHudDrawDistanceToGo);
    } else if (kmh) {
      readout_shape(c, kMiscReadoutDigits, 1, x, y, kHudDrawDistanceToGo);
      readout_shape(c, kMiscReadoutDigits, 0, x + step, y, kHudDrawDistanceToGo);
    } else {
      // One place for the whole miles: ten or more show as 9.
      readout_shape(c, kMiscReadoutDigits, static_cast<uint32_t>(std::min(whole, 9)), x, y, kHudDrawDistanceToGo);
    }
  }
  if (tenths != readout_word(kHudDrawnDistanceTenths)) {
    // Kilometres use two whole places and miles one, so the tenths move one step left for miles.
    const int32_t last = kmh ? x + step : x;
    readout_shape(c, kMiscReadoutDigits, static_cast<uint32_t>(tenths), last + step + gap, y, kHudDrawDistanceToGo);
    readout_put(kHudDrawnDistanceTenths, tenths);
  }
  // Makes hud_draw_gap draw its label, sign and digits in full the next time it takes over this
  // place.
  readout_put(kHudDrawnGap, kHudRedraw);
  ret(c);
}

void hud_draw_lap(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t car_record = c.eax;
  const int32_t x = static_cast<int32_t>(c.edx);
  const int32_t y = static_cast<int32_t>(c.ebx);
  const int32_t step = static_cast<int32_t>(c.ecx);
  const int32_t total_x = static_cast<int32_t>(arg<0>(c));
  const int32_t total_y = static_cast<int32_t>(arg<1>(c));
  if (readout_word(kHudDrawnLap) == kHudRedraw) readout_label(c, kHudLapLabelName, kHudDrawLap);
  // The car's lap count can run past the race's laps, so the display stops at the last lap.
  const int32_t lap = std::min(readout_word(car_record + car::kLap), readout_word(rc(kRcLaps)));
  if (lap != readout_word(kHudDrawnLap)) {
    readout_put(kHudDrawnLap, lap);
    if (lap >= 10) {
      readout_number(c, kHudDrawNumber, lap, x, y, step, 2, kMiscReadoutDigits, kHudDrawLap);
    } else {
      // A single digit goes in the second place, in line with the units of a two-digit lap, and
      // the first place is then blanked.
      readout_number(c, kHudDrawNumber, lap, x + step, y, step, 1, kMiscReadoutDigits, kHudDrawLap);
      readout_shape(c, kMiscReadoutDigits, kHudBlank, x, y, kHudDrawLap);
    }
    const int32_t total = readout_word(rstate(kRsLapTotal));
    // The total is painted only together with a changed lap, so a redraw of it has to go through
    // kHudDrawnLap.
    readout_number(c, kHudDrawNumber, total, total_x, total_y, step, total < 10 ? 1 : 2, kMiscReadoutDigits, kHudDrawLap);
  }
  readout_put(kHudDrawnGap, kHudRedraw);
  ret(c);
}

void hud_draw_gap(GuestCpuState& c) {
  KeepAllButEax keep(c);
  // Here x, y, step and gap start at eax, since the value comes from guest memory and not from a
  // register.
  const int32_t x = static_cast<int32_t>(c.eax);
  const int32_t y = static_cast<int32_t>(c.edx);
  const int32_t step = static_cast<int32_t>(c.ebx);
  const int32_t gap = static_cast<int32_t>(c.ecx);
  const int32_t v = readout_word(kSplitDifference);
  auto sign = [&](int32_t value) {
    readout_placed(c, guest_r32(kMiscReadoutDigits + 4 * (value >= 0 ? kHudGapPositive : kHudGapNegative)), kHudDrawGap);
  };
  const int32_t drawn = readout_word(kHudDrawnGap);
  // The mark shows that another readout has used this place, so the label and sign are needed even
  // if the gap is what it was before.
  if (drawn == kHudRedraw) {
    readout_label(c, kHudGapLabelName, kHudDrawGap);
    sign(v);
  }
  if (v != drawn) {
    // The sign is a picture of its own and is replaced only when the gap crosses zero; a zero gap
    // counts as positive.
    if ((drawn < 0) != (v < 0)) sign(v);
    readout_put(kHudDrawnGap, v);
    // The digits show the magnitude: a gap of -750 gives 0 minutes, 12 seconds, 5 tenths beside
    // the negative sign.
    const TimeSplit s = readout_split_plain(v < 0 ? -v : v);
    readout_number(c, kHudDrawNumber, s.minutes, x, y, step, 1, kMiscReadoutDigits, kHudDrawGap);
    readout_number(c, kHudDrawNumber, s.seconds, x + step + gap, y, step, 2, kMiscReadoutDigits, kHudDrawGap);
    readout_number(c, kHudDrawNumber, s.tenths, x + 3 * step + 2 * gap, y, step, 1, kMiscReadoutDigits, kHudDrawGap);
    // The lap and distance readouts lose their place to these digits, so their words are marked
    // and they paint in full when they return.
    readout_put(kHudDrawnLap, kHudRedraw);
    readout_put(kHudDrawnDistanceWhole, kHudRedraw);
    readout_put(kHudDrawnDistanceTenths, kHudRedraw);
  }
  ret(c);
}

void hud_draw_position(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t x = static_cast<int32_t>(c.eax);
  const int32_t y = static_cast<int32_t>(c.edx);
  const int32_t step = static_cast<int32_t>(c.ebx);
  // The watched car is one of the eight of the car table.
  const uint32_t watched = std::min(guest_r32(kWatchedCarIndex), 7u);
  c.eax = guest_r32(kCarTable + 4 * watched);
  call(c, kRaceCarStageSimple, kHudDrawPosition);
  // The stage comes back in eax and has to be read before another call replaces it.
  const uint32_t stage = c.eax;
  int32_t p = 1;
  if (stage == 2) {
    const int32_t own = readout_word(car_timing(watched) + kCtRaceTime);
    const uint32_t cars = std::min(guest_r32(rc(kRcRacingCars)), kCarTimingCount);
    for (uint32_t k = 0; k < cars; ++k) {
      const int32_t t = readout_word(car_timing(k) + kCtRaceTime);
      // Each car with a recorded time below the watched car's moves it one place down; a time of 0
      // does not count. With an own time of 9000 against 8800, 0 and 9100 the place is 2. Equal
      // times share a place.
      if (t != 0 && t < own) ++p;
    }
  } else if (guest_r32(rc(kRcRaceType)) == 0) {
    // In race type 0 the place follows the split difference alone: above zero is first, zero or
    // below is second.
    p = readout_word(kSplitDifference) <= 0 ? 2 : 1;
  } else {
    // The race order holds at most nine cars, the position bytes one per car.
    const uint32_t count = std::min(guest_r32(kCarsInRace), kCarTimingCount);
    // The opponent for race type 1 is car 1 when car 0 is watched, and car 0 otherwise.
    const uint32_t other = watched == 0 ? 1 : 0;
    uint32_t watched_k = 0, other_k = 0;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t car_index = guest_r32(rstate(kRsPositionOrder) + 4 * k);
      // An index outside the timing table is skipped, as it would write past the position bytes
      // and timing records.
      if (car_index < kCarTimingCount) {
        // The order runs from last to first: with eight cars, entry 0 gets place 8 and entry 7
        // gets place 1. This refreshes the places of all listed cars, not just the watched one.
        guest_w8(kHudCarPositionBytes + car_index, count - k);
        guest_w32(car_timing(car_index) + kCtPosition, count - k);
      }
      if (car_index == watched) watched_k = k;
      if (car_index == other) other_k = k;
    }
    // Race type 1 ranks only the watched car against its opponent, and a later entry is ahead.
    // Other types use the place in the whole order.
    p = guest_r32(rc(kRcRaceType)) == 1 ? (watched_k > other_k ? 1 : 2) : static_cast<int32_t>(count - watched_k);
    guest_w32(car_timing(watched) + kCtPosition, static_cast<uint32_t>(p));
  }
  if (p != readout_word(kHudDrawnPosition)) {
    readout_put(kHudPosition, p);
    readout_number(c, kHudDrawNumber, p, x, y, step, 1, kMiscReadoutDigits, kHudDrawPosition);
    readout_put(kHudDrawnPosition, p);
  }
  // Stored even when nothing was painted, so kHudPosition matches the place worked out in this
  // call.
  readout_put(kHudPosition, p);
  ret(c);
}
