// Current folder and free disk space, over the emulated folder and drive calls.
#include <string>

#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/win32/file_calls.h"

namespace {
constexpr uint32_t kPathRoom = 260;
}

void rt_getcwd(GuestCpuState& c) {
  uint32_t buffer = c.eax;
  uint32_t size = c.edx;
  GuestFrame path(c, kPathRoom + 4);
  GuestFrame words(c, 8);
  guest_w32(words.at(0), kPathRoom);
  guest_w32(words.at(4), path.at(0));
  uint32_t length = GetCurrentDirectoryA(words.at(0));
  c.eax = 0;
  // Copied only when the path and its terminator fit the caller's buffer.
  if (length != 0 && length < kPathRoom && buffer != 0 && length < size && buffer < kGuestMemorySize &&
      kGuestMemorySize - buffer > length) {
    guest_copy_forward(buffer, path.at(0), length);
    guest_w8(buffer + length, 0);
    c.eax = buffer;
  }
  ret(c);
}

void rt_chdir(GuestCpuState& c) {
  std::string name = crt_guest_text(c.eax, kPathRoom);
  GuestFrame text(c, kPathRoom + 4);
  guest_write(text.at(0), name.c_str(), static_cast<uint32_t>(name.size() + 1));
  GuestFrame words(c, 4);
  guest_w32(words.at(0), text.at(0));
  c.eax = SetCurrentDirectoryA(words.at(0)) ? 0 : 0xFFFFFFFFu;
  ret(c);
}

void rt_dos_getdiskfree(GuestCpuState& c) {
  uint32_t drive = c.eax;
  uint32_t out = c.edx;
  if (drive == 0) drive = static_cast<uint32_t>(kGuestCurrentFolder[0] - 0x40);
  if (drive > 26 || out >= kGuestMemorySize - 8) {
    c.eax = 15;  // invalid drive
    ret(c);
    return;
  }
  GuestFrame frame(c, 4 * 4 + 4 * 5 + 4);
  uint32_t counts = frame.at(0);   // sectors per cluster, bytes per sector, free, total
  uint32_t root = frame.at(16);    // "X:\"
  uint32_t words = frame.at(20);
  for (uint32_t i = 0; i < 4; ++i) guest_w32(counts + 4 * i, 0);
  guest_w8(root, static_cast<uint8_t>('@' + drive));
  guest_w8(root + 1, ':');
  guest_w8(root + 2, '\\');
  guest_w8(root + 3, 0);
  guest_w32(words, root);
  for (uint32_t i = 0; i < 4; ++i) guest_w32(words + 4 + 4 * i, counts + 4 * i);
  if (!GetDiskFreeSpaceA(words)) {
    c.eax = 15;
    ret(c);
    return;
  }
  guest_w16(out + 0, static_cast<uint16_t>(guest_r32(counts + 12)));  // total clusters
  guest_w16(out + 2, static_cast<uint16_t>(guest_r32(counts + 8)));   // free clusters
  guest_w16(out + 4, static_cast<uint16_t>(guest_r32(counts + 0)));   // sectors per cluster
  guest_w16(out + 6, static_cast<uint16_t>(guest_r32(counts + 4)));   // bytes per sector
  c.eax = 0;
  ret(c);
}
