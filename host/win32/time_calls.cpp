// Time calls: local time, the time zone (unknown) and the tick count on the host clock.
#include <cmath>
#include <cstring>
#include <ctime>

#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/win32/exports.h"
#include "host/win32/process_calls.h"

void emu_system_time_write(uint32_t address, const std::tm* local) {
  static constexpr std::tm kFallback = [] {
    std::tm t{};
    t.tm_year = 96;
    t.tm_mon = 5;
    t.tm_mday = 17;
    t.tm_wday = 1;
    t.tm_hour = 12;
    return t;
  }();
  const std::tm& t = local ? *local : kFallback;
  const int fields[8] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_wday, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
  for (uint32_t i = 0; i < 8; ++i) guest_w16(address + 2 * i, static_cast<uint32_t>(fields[i]));
}

uint32_t GetLocalTime(uint32_t args) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  bool converted = now != static_cast<std::time_t>(-1);
#if defined(_WIN32)
  converted = converted && localtime_s(&local, &now) == 0;
#else
  converted = converted && localtime_r(&now, &local) != nullptr;
#endif
  emu_system_time_write(emu_arg(args, 0), converted ? &local : nullptr);
  return 0;
}

uint32_t GetTimeZoneInformation(uint32_t args) {
  std::memset(guest_ptr(emu_arg(args, 0)), 0, kTimeZoneInformationBytes);
  return 0;  // TIME_ZONE_ID_UNKNOWN
}

// Whole milliseconds of the host clock; wraps after 49.7 days as the real count does.
uint32_t GetTickCount(uint32_t) {
  double ms = host_clock_ms();
  if (!(ms > 0)) return 0;
  return static_cast<uint32_t>(std::fmod(std::trunc(ms), 4294967296.0));
}
