// Speeds, times and average speeds printed through the program's format strings.
#include "game/frontend/fe_format.h"

#include "game/frontend/fe_palette.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// Turns speeds, race times and averages into text in the caller's buffer, through the program's
// sprintf and format strings. Each entry point copies its register arguments to locals before any
// call, then picks the blank format when there is no value worth showing. The unit word is read
// again whenever a speed is printed, so a changed setting shows on the next call; times ignore it.
bool fe_format_kmh() { return guest_r16(kSpeedUnitKmh) != 0; }

uint32_t fe_format_word(int32_t v) { return static_cast<uint32_t>(v); }

// A value in tenths printed in the chosen unit.
void fe_format_tenths(GuestCpuState& c, uint32_t buffer, int32_t tenths_value, bool kmh, uint32_t self) {
  if (kmh) {
    call_args(c, kRtSprintf, self,
              {buffer, kFeFormatKmh, fe_format_word(tenths_value / 10), fe_format_word(tenths_value % 10), kFeKmhMark});
  } else {
    call_args(c, kRtSprintf, self,
              {buffer, kFeFormatMph, fe_format_word(tenths_value / 10), fe_format_word(tenths_value % 10)});
  }
}

}  // namespace

void fe_format_speed(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t buffer = c.eax;
  const int32_t speed = static_cast<int32_t>(c.edx);
  const int32_t whole = speed >> 16;
  const int32_t tenths = static_cast<int32_t>(((c.edx & 0xFFFF) * 10) >> 16);
  // The compare is signed, so negative speeds come out blank too. Above the limit the whole part
  // is multiplied before it is divided: 50 gives 50 * 360 / 100 + 1 = 181 in km/h, or 113 in mph.
  if (speed < kFeSlowestSpeed) {
    call_args(c, kRtSprintf, kFeFormatSpeed, {buffer, kFeFormatBlank});
  } else if (fe_format_kmh()) {
    call_args(c, kRtSprintf, kFeFormatSpeed,
              {buffer, kFeFormatKmh, fe_format_word(whole * 360 / 100 + 1), fe_format_word(tenths), kFeKmhMark});
  } else {
    call_args(c, kRtSprintf, kFeFormatSpeed,
              {buffer, kFeFormatMph, fe_format_word(whole * 224 / 100 + 1), fe_format_word(tenths)});
  }
  ret(c);
}

void fe_format_time(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t buffer = c.eax;
  const int32_t t = static_cast<int32_t>(c.edx);
  // Both no-time marks are above 3600, so they are ruled out here to reach the blank text, as zero
  // and negative times do. A time of 5025 gives 1 minute with 1425 left, then 23 seconds with 45
  // left, then 7 tenths.
  if (t >= 3600 && t != kFeNoTime && t != kFeNoTimeLong) {
    const int32_t minutes = t / 3600, r = t % 3600, seconds = r / 60, tenths = (r - 60 * seconds) / 6;
    call_args(c, kRtSprintf, kFeFormatTime,
              {buffer, kFeFormatMinutes, fe_format_word(minutes), fe_format_word(seconds), fe_format_word(tenths)});
  } else if (t >= 1 && t <= 3599) {
    const int32_t seconds = t / 60, tenths = (t - 60 * seconds) / 6;
    call_args(c, kRtSprintf, kFeFormatTime, {buffer, kFeFormatSeconds, fe_format_word(seconds), fe_format_word(tenths)});
  } else {
    call_args(c, kRtSprintf, kFeFormatTime, {buffer, kFeFormatBlank});
  }
  ret(c);
}

void fe_format_average_speed(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t buffer = c.eax;
  const int32_t time = static_cast<int32_t>(c.edx), distance = static_cast<int32_t>(c.ebx);
  if (time == kFeNoTimeLong || time == kFeNoTime || time <= 0 || distance <= 0) {
    call_args(c, kRtSprintf, kFeFormatAverageSpeed, {buffer, kFeFormatBlank});
  } else {
    // The factors yield tenths directly: 60 ticks * 3.6 * 10 = 2160, and 60 * 2.24 * 10 = 1344.
    // Distance 1000 over 3600 ticks gives 600, printed as 60 and 0 in km/h.
    const bool kmh = fe_format_kmh();
    // The product is a 32-bit one, as the program forms it.
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(distance) * (kmh ? 2160u : 1344u));
    fe_format_tenths(c, buffer, product / time, kmh, kFeFormatAverageSpeed);
  }
  ret(c);
}
