#pragma once
// Value formatting of the results and records screens: speeds (16.16 metres per second), race
// times (1/60 s; 99999 and 999999 mean no time) and average speeds, printed in mph or km/h by the
// program's own format strings. Register arguments; every register is kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kFeFormatSpeed = 0x466C9C;         // eax buffer, edx speed
constexpr uint32_t kFeFormatTime = 0x466D5C;          // eax buffer, edx time
constexpr uint32_t kFeFormatAverageSpeed = 0x466E5C;  // eax buffer, edx time, ebx distance

constexpr uint32_t kSpeedUnitKmh = 0x5C1F00;          // i16 the host writes: not 0 = km/h

// Format strings of the program.
constexpr uint32_t kFeFormatKmh = 0x4B1890;           // value, tenths, 155
constexpr uint32_t kFeFormatBlank = 0x4B1898;         // no values
constexpr uint32_t kFeFormatMph = 0x4B189C;           // value, tenths
constexpr uint32_t kFeFormatMinutes = 0x4B18A8;       // minutes, seconds, tenths
constexpr uint32_t kFeFormatSeconds = 0x4B18B4;       // seconds, tenths
constexpr uint32_t kFeKmhMark = 155;

constexpr int32_t kFeNoTime = 99999;
constexpr int32_t kFeNoTimeLong = 999999;
constexpr int32_t kFeSlowestSpeed = 0x9FFF7;          // below: the blank text

void fe_format_speed(GuestCpuState& c);
void fe_format_time(GuestCpuState& c);
void fe_format_average_speed(GuestCpuState& c);
