#pragma once
// Routines and data of other library components that the thread and background routines use.
#include <cstdint>

constexpr uint32_t kDiagFatal = 0x477A40;  // diag_fatal(format, ...): the library's fatal-error stop
constexpr uint32_t kSysOnExit = 0x487B78;  // sys_on_exit(routine): run the routine at program exit

constexpr uint32_t kTickRate = 0x4C6170;  // int32: ticks a second of the tick service (0 before it starts)
