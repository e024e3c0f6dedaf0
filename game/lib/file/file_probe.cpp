// The drive speed probe over the unbuffered file access.
#include "game/lib/file/file_probe.h"

#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_load_neighbours.h"
#include "game/lib/file/file_raw.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// Locals: handle, data start, size and unit of each of the two opens.
constexpr uint32_t kLocalHandle1 = 0, kLocalStart1 = 4, kLocalSize1 = 8, kLocalUnit = 12;
// The second open has no unit word of its own and writes to kLocalUnit as well, so with two names
// the later open's unit is used.
constexpr uint32_t kLocalHandle2 = 16, kLocalStart2 = 20, kLocalSize2 = 24;
constexpr uint32_t kLocalBytes = 28;

int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t as_unsigned(int32_t v) { return static_cast<uint32_t>(v); }
}  // namespace

void stream_probe_drive_speed(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kStreamProbeDriveSpeed;
  uint32_t name1 = arg<0>(c);
  uint32_t name2 = arg<1>(c);
  // kRtStrcmp takes its arguments in eax and edx, not on the stack, and answers 0 for equal names.
  c.eax = name1;
  c.edx = name2;
  call(c, kRtStrcmp, self);
  bool same = c.eax == 0;

  GuestFrame frame(c, kLocalBytes);
  for (uint32_t i = 0; i < kLocalBytes; i += 4) guest_w32(frame.at(i), 0);
  call_args(c, kFileRawOpen, self,
            {name1, frame.at(kLocalHandle1), frame.at(kLocalStart1), frame.at(kLocalSize1), frame.at(kLocalUnit)});
  uint32_t h1 = guest_r32(frame.at(kLocalHandle1));
  uint32_t h2 = h1;
  if (!same) {
    call_args(c, kFileRawOpen, self,
              {name2, frame.at(kLocalHandle2), frame.at(kLocalStart2), frame.at(kLocalSize2), frame.at(kLocalUnit)});
    h2 = guest_r32(frame.at(kLocalHandle2));
  }

  uint32_t size1 = guest_r32(frame.at(kLocalSize1));
  // Whole 8 KB blocks, less the one read before timing starts: 100000 bytes round down to 98304
  // and leave 90112. A file under 8 KB gives -8192, hence the signed type.
  int32_t timed = as_signed((size1 & ~(kProbeReadBytes - 1)) - kProbeReadBytes);
  if (timed > kProbeMaxTimed) timed = kProbeMaxTimed;
  if (timed < kProbeMinTimed)
    call_args(c, kDiagFatal, self, {kProbeMsgTooShort, name1, as_unsigned(timed), as_unsigned(kProbeMinTimed)});

  uint32_t buffer = call_args(c, kMemAlloc, self, {kProbeBufferName, kProbeReadBytes, 0});
  uint32_t units = x86_udiv32(kProbeReadBytes, guest_r32(frame.at(kLocalUnit)), self);

  // This read stays out of the timing; the lap after it starts the measured stretch.
  call_args(c, kFileRawRead, self, {h1, buffer, units});
  call(c, kTickLap, self);
  int32_t left = timed;
  for (;;) {
    call_args(c, kFileRawRead, self, {h2, buffer, units});
    left = as_signed(as_unsigned(left) - kProbeReadBytes);
    if (left <= 0) break;
    guest_loop_tick();
  }
  call(c, kTickLap, self);
  uint32_t t1 = c.eax;
  // With one name this continues the sequential run; with two it goes back to the first file.
  call_args(c, kFileRawRead, self, {h1, buffer, units});
  call(c, kTickLap, self);
  uint32_t t2 = c.eax;

  call_args(c, kFileRawClose, self, {h2});
  // With equal names h1 and h2 are one handle, which must be closed only once.
  if (!same) call_args(c, kFileRawClose, self, {h1});
  call_args(c, kMemFree, self, {buffer});

  int32_t scaled = as_signed(t1 * kProbeScale);
  int32_t per_640k = x86_sdiv32(scaled, timed, self);
  // Kept at 1 or more because it is the divisor of the rate below. For 262144 bytes in 100 ticks
  // it is 250, and the rate 262144.
  if (per_640k < 1) per_640k = 1;
  guest_w32(kProbeTicksPer640k, as_unsigned(per_640k));
  uint32_t rate = x86_udiv32(kProbeRateScale, as_unsigned(per_640k), self);
  guest_w32(kProbeRate, rate);

  // Dividing by 1.25 times the length turns the 640 KB scale into 512 KB: 65536000 / 327680 = 200
  // in the same example, which lies between the limits and is kept.
  int32_t per_512k = x86_sdiv32(scaled, as_signed(as_unsigned(timed) + as_unsigned(timed >> 2)), self);
  guest_w32(kProbeTicksPer512k, as_unsigned(per_512k));
  if (per_512k > kProbeSlowLimit) {
    guest_w32(kProbeTicksPer512k, as_unsigned(kProbeSlowLimit));
  } else if (per_512k <= kProbeFastLimit) {
    guest_w32(kProbeTicksPer512k, as_unsigned(kProbeFastValue));
    guest_w32(kProbeFastDrive, as_unsigned(kProbeFastValue));
  }
  guest_w32(kProbeBlockTicks, t2 * 10);
  ret_eax(c, rate);
}

void stream_set_default_speed(GuestCpuState& c) {
  guest_w32(kProbeTicksPer512k, as_unsigned(kProbeSlowLimit));
  guest_w32(kProbeBlockTicks, as_unsigned(kProbeDefaultBlockTicks));
  c.edx = as_unsigned(kProbeSlowLimit);
  ret(c);
}
