// Whether the drive of the current folder has room for a file.
#include <cstdint>

#include "game/frontend/fe_entry_neighbours.h"
#include "game/frontend/fe_queries.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kQueryFolderBytes = 40;
constexpr uint32_t kQueryDrivePlace = 0x40;  // 'A' - 1: drive letters give 1 for A
}

void fe_disk_has_space(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t wanted = static_cast<int32_t>(c.eax);
  GuestFrame frame(c, kQueryFolderBytes + 8);
  const uint32_t folder = frame.at(0);
  const uint32_t counts = frame.at(kQueryFolderBytes);  // total, free clusters, sectors, bytes per sector
  // A current folder too long for the buffer leaves it empty: the drive number is then 0, the
  // current drive, instead of whatever the buffer held.
  for (uint32_t i = 0; i < kQueryFolderBytes + 8; ++i) guest_w8(folder + i, 0);
  c.eax = folder;
  c.edx = kQueryFolderBytes;
  call(c, kRtGetcwd, kFeDiskHasSpace);
  const uint8_t letter = guest_r8(folder);
  const uint32_t drive = letter ? static_cast<uint32_t>(letter) - kQueryDrivePlace : 0;
  c.eax = drive;
  c.edx = counts;
  call(c, kRtDosGetdiskfree, kFeDiskHasSpace);
  if (c.eax != 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  // The product of three 16-bit counts can pass 2^31; it is held at the largest signed value, so
  // a large drive is never taken for a full one.
  const uint64_t product = uint64_t{guest_r16(counts + 2)} * guest_r16(counts + 4) * guest_r16(counts + 6);
  const int32_t room = product > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(product);
  c.eax = room >= wanted ? 1 : 0;
  ret(c);
}

void fe_memory_movable_total(GuestCpuState& c) {
  const uint32_t ecx = c.ecx, edx = c.edx;
  call(c, kMemLargestFreeMain, kFeMemoryMovableTotal);  // for its packing only
  call(c, kMemFixedTotal, kFeMemoryMovableTotal);
  c.ecx = ecx;
  c.edx = edx;
  ret(c);
}
