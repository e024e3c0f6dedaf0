// The heap dump: the whole list of the current heap, every row and not only the page shown, written
// under a few head lines to a new numbered text file, with a notice naming the file.
#include <cstdint>

#include "game/dev/dev_heap.h"
#include "game/dev/dev_heap_print.h"
#include "game/dev/dev_heap_walk.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kDumpNameBytes = 64;
constexpr uint32_t kDumpHeadTextBytes = 20;
// Frame of hb_dump_file and hb_dump_write.
constexpr uint32_t kDumpName = 0;
constexpr uint32_t kDumpHead3 = kDumpNameBytes;
constexpr uint32_t kDumpHead4 = kDumpHead3 + kDumpHeadTextBytes;
constexpr uint32_t kDumpFrameBytes = kDumpHead4 + kDumpHeadTextBytes;

bool dump_display_up() { return guest_r32(kScreenInfo) != 0; }

void dump_notice(GuestCpuState& c, uint32_t text) {
  call_args(c, kDevNoticeBar, kHbDumpFile, {text, kHbNoticeCounts});
}

}  // namespace

void hb_dump_file(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kDumpNameBytes);
  const uint32_t name = frame.at(kDumpName);
  for (uint32_t i = 0; i < kHbDumpPatternBytes; ++i) guest_w8(name + i, guest_r8(kHbDumpPattern + i));
  guest_w8(name, 'M');
  guest_w8(name + 1, 'E');
  c.eax = name;
  call(c, kDevFreeFileName, kHbDumpFile);

  // The notice and the open allocate; the low-water mark the browser shows is the heap's own.
  const uint32_t low_water = guest_r32(kMemLowWater);
  if (dump_display_up()) dump_notice(c, name);
  c.eax = name;
  c.edx = kHbDumpMode;
  call(c, kRtFopen, kHbDumpFile);
  const uint32_t stream = c.eax;
  guest_w32(kHbDumpStream, stream);
  if (stream == 0) {
    if (dump_display_up()) dump_notice(c, kHbDumpOpenFailed);
    guest_w32(kMemLowWater, low_water);
    ret(c);
    return;
  }
  guest_w32(kMemLowWater, low_water);
  call_args(c, kHbDumpWrite, kHbDumpFile, {stream, name});
  c.eax = guest_r32(kHbDumpStream);
  call(c, kRtFclose, kHbDumpFile);
  // Writing and closing the stream may allocate too: the mark stays as it was before the dump.
  guest_w32(kMemLowWater, low_water);
  ret(c);
}

void hb_dump_write(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t stream = arg<0>(c);
  const uint32_t name = arg<1>(c);
  if (stream == 0) {
    ret_eax(c, 0);
    return;
  }
  guest_w32(kHbDumpStream, stream);
  GuestFrame frame(c, kDumpFrameBytes);
  // The two short head texts are never filled by the game: both are written empty.
  guest_w8(frame.at(kDumpHead3), 0);
  guest_w8(frame.at(kDumpHead4), 0);
  const uint32_t title = guest_r32(kHbDumpTitle);
  hb_fprintf(c, kHbDumpWrite, {stream, kHbLineFormat, title});
  hb_fprintf(c, kHbDumpWrite, {stream, kHbDumpNameFormat, name});
  hb_fprintf(c, kHbDumpWrite, {stream, kHbDumpHead3Format, frame.at(kDumpHead3)});
  hb_fprintf(c, kHbDumpWrite, {stream, kHbDumpHead4Format, frame.at(kDumpHead4)});
  hb_fprintf(c, kHbDumpWrite, {stream, kHbLineFormat, title});
  hb_fprintf(c, kHbDumpWrite,
             {stream, kHbDumpSetFormat, guest_r8(kHbAltFormats) != 0 ? kHbDumpSetAlt : kHbDumpSet});

  HbWalkLock lock = hb_walk_lock(c, kHbDumpWrite);
  const uint32_t records = hb_walk_count(c, guest_r32(kHbCurrentHeap), kHbDumpWrite);
  hb_walk_unlock(c, lock, kHbDumpWrite);
  c.eax = 0;
  c.edx = 0;
  c.ebx = records + 1;
  c.ecx = kHbOutFile;
  call(c, kHbListDraw, kHbDumpWrite);
  ret_eax(c, 1);
}
