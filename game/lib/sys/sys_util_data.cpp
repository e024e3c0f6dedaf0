// The counted-list unlink, the 16-bit checksum, the GUID text and the trivial routines.
#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_util.h"
#include "host/runtime/routine.h"

// Unlinks an item from a singly linked list whose link is the first dword of each item. A null
// item, an empty list or an item not found gives 0 and leaves the list unchanged.
void sys_list_remove(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t list = arg<0>(c);
  const uint32_t item = arg<1>(c);
  const uint32_t count = guest_r32(list + kSysListCount);
  if (item == 0 || count == 0) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t next = guest_r32(item);
  if (item == guest_r32(list + kSysListFirst)) {
    guest_w32(list + kSysListCount, count - 1);
    if (item == guest_r32(list + kSysListLast)) {
      guest_w32(list + kSysListFirst, 0);
      guest_w32(list + kSysListLast, 0);
    } else {
      guest_w32(list + kSysListFirst, next);
    }
  } else {
    // With no backward links, the item before has to be found by walking from the first.
    uint32_t before = guest_r32(list + kSysListFirst);
    while (before != 0 && guest_r32(before) != item) {
      before = guest_r32(before);
      guest_loop_tick();
    }
    if (before == 0) {
      ret_eax(c, 0);
      return;
    }
    guest_w32(list + kSysListCount, count - 1);
    guest_w32(before, next);
    if (item == guest_r32(list + kSysListLast)) guest_w32(list + kSysListLast, before);
  }
  // Must come after the link has been read into next, or the rest of the list would be lost.
  guest_w32(item, 0);
  guest_w8(list + kSysListFlags, guest_r8(list + kSysListFlags) | 1u);
  ret_eax(c, 1);
}

// A zero or negative length returns the initial value 0xFBEA.
void crc16(GuestCpuState& c) {
  uint32_t p = arg<0>(c);
  const int32_t length = arg<1, int32_t>(c);
  uint32_t crc = kCrc16Initial;
  auto step = [&crc](uint32_t byte) {
    // The low byte of the checksum, combined with the data byte, picks the entry: at the start,
    // byte 0x01 gives index 0xEB, the dword at 0x4F3D5C.
    crc = (crc >> 8) ^ (guest_r32(kCrc16Table + 4 * ((crc ^ byte) & 0xFFu)) & 0xFFFFu);
  };
  if (length > 0) {
    uint32_t n = static_cast<uint32_t>(length);
    // Taking the low byte first keeps memory order, so the result equals a bytewise run; length 7
    // is one round here and three single bytes below.
    for (; n >= 4; n -= 4, p += 4) {
      const uint32_t four = guest_r32(p);
      step(four & 0xFFu);
      step(four >> 8 & 0xFFu);
      step(four >> 16 & 0xFFu);
      step(four >> 24);
      guest_loop_tick();
    }
    for (; n > 0; --n, ++p) {
      step(guest_r8(p));
      guest_loop_tick();
    }
  }
  ret_eax(c, crc);
}

// Passes the GUID as one dword, two words and eight bytes; the buffer's size is not checked, so
// the caller must provide enough room.
void sys_format_guid(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t guid = c.eax;
  const uint32_t buffer = c.edx;
  c.eax = call_args(c, kRtSprintf, kSysFormatGuid,
                    {buffer, kSysGuidFormat, guest_r32(guid), guest_r16(guid + 4), guest_r16(guid + 6),
                     guest_r8(guid + 8), guest_r8(guid + 9), guest_r8(guid + 10), guest_r8(guid + 11),
                     guest_r8(guid + 12), guest_r8(guid + 13), guest_r8(guid + 14), guest_r8(guid + 15)});
  ret(c);
}

void sys_return_arg(GuestCpuState& c) { ret_eax(c, arg<0>(c)); }

void sys_empty_stub1(GuestCpuState& c) { ret(c); }

void sys_empty_stub2(GuestCpuState& c) { ret(c); }

// Both words are zero-extended, so the difference cannot overflow: 1 against 0xFFFF gives -65534.
void sys_compare_u16(GuestCpuState& c) {
  const int32_t a = guest_r16(c.eax);
  const int32_t b = guest_r16(c.edx);
  ret_eax(c, static_cast<uint32_t>(a - b));
}
