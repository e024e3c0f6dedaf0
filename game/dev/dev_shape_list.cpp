// The shape list file: every shape of an archive with its directory offset and header values,
// written to the first free numbered file; and the numbered name itself (the "??" of a pattern
// becomes 00 to 99, "xx" when all exist), shared with the heap dump.
#include "game/dev/dev_pages.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kListNameOffset = 0;    // the file's name, 13 bytes
constexpr uint32_t kListFirstText = 16;    // 20-byte text of the third line
constexpr uint32_t kListSecondText = 36;   // 20-byte text of the fourth line
constexpr uint32_t kListEntryName = 56;    // a shape's name, 4 characters and a terminator
constexpr uint32_t kShapeListFrameBytes = 64;
constexpr uint32_t kFreeNameNumbers = 100;

// fprintf to the dump stream. The run-time's fprintf has no entry of its own in the game's table
// of routines, so it is reached directly, with the call's stack as the game builds it.
void list_fprintf(GuestCpuState& c, std::initializer_list<uint32_t> format_and_values) {
  const uint32_t* first = format_and_values.begin();
  for (size_t i = format_and_values.size(); i-- > 0;) push(c, first[i]);
  push(c, guest_r32(kPagesDumpStream));
  push(c, kDevShapeDump);
  rt_fprintf(c);
  c.esp += 4 * static_cast<uint32_t>(format_and_values.size() + 1);
}

uint32_t list_word(int32_t v) { return static_cast<uint32_t>(v); }
}  // namespace

void dev_free_file_name(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t pattern = c.eax;
  uint32_t at = pattern;
  while (guest_r8(at) != 0 && guest_r8(at) != '?') {
    ++at;
    guest_loop_tick();
  }
  if (guest_r8(at) == '?') {
    bool free_found = false;
    for (uint32_t n = 0; n < kFreeNameNumbers && !free_found; ++n) {
      guest_w8(at, static_cast<uint8_t>('0' + n / 10));
      guest_w8(at + 1, static_cast<uint8_t>('0' + n % 10));
      free_found = call_args(c, kFileFindFirst, kDevFreeFileName, {pattern}) == 0;
      guest_loop_tick();
    }
    if (!free_found) {
      guest_w8(at, 'x');
      guest_w8(at + 1, 'x');
    }
  }
  c.eax = 1;
  ret(c);
}

void dev_shape_dump(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t archive = c.eax;
  const uint32_t count = call_args(c, kShapeCount, kDevShapeDump, {archive});
  GuestFrame frame(c, kShapeListFrameBytes);
  const uint32_t name = frame.at(kListNameOffset);
  for (uint32_t i = 0; i < kShapeListPatternBytes; ++i) guest_w8(name + i, guest_r8(kShapeListPattern + i));
  guest_w8(frame.at(kListFirstText), 0);
  guest_w8(frame.at(kListSecondText), 0);
  c.eax = name;
  call(c, kDevFreeFileName, kDevShapeDump);

  const uint32_t low_water = guest_r32(kMemLowWater);
  call_args(c, kDevNoticeBar, kDevShapeDump, {name, kListNoticeTicks});
  call(c, kDevShowFrame, kDevShapeDump);
  c.eax = name;
  c.edx = kListFileMode;
  call(c, kRtFopen, kDevShapeDump);
  guest_w32(kPagesDumpStream, c.eax);
  if (c.eax == 0) {
    call_args(c, kDevNoticeBar, kDevShapeDump, {kListMsgCannotOpen, kListNoticeTicks});
    call(c, kDevShowFrame, kDevShapeDump);
    guest_w32(kMemLowWater, low_water);
    ret(c);
    return;
  }
  // The notice's and the open's allocations stay out of the mark the list is about.
  guest_w32(kMemLowWater, low_water);

  const uint32_t title = guest_r32(kPagesDumpTitle);
  list_fprintf(c, {kListTitleFormat, title});
  list_fprintf(c, {kListNameFormat, name});
  list_fprintf(c, {kListTextFormat, frame.at(kListFirstText)});
  list_fprintf(c, {kListEmptyFormat, frame.at(kListSecondText)});
  list_fprintf(c, {kListTitleFormat, title});
  list_fprintf(c, {kListBlockFormat, guest_r32(kPagesSelectedBlockName)});
  const uint32_t length = guest_r32(archive + 4);
  list_fprintf(c, {kListLengthFormat, length});
  list_fprintf(c, {kListCountFormat, count});
  const uint32_t entry_name = frame.at(kListEntryName);
  for (uint32_t i = 0; i < count; ++i) {
    // Only entries whose directory slot and header lie inside the archive's own length (and guest
    // memory) are listed: a block that is no archive holds offsets pointing anywhere.
    const uint64_t slot_end = uint64_t{kShapeDirectory} + uint64_t{kShapeEntryBytes} * (i + 1);
    if (slot_end > length || archive + slot_end > kGuestMemorySize) break;
    const uint32_t offset = guest_r32(archive + kShapeDirectory + kShapeEntryBytes * i + 4);
    if (uint64_t{offset} + kShapeHeaderBytes > length || uint64_t{archive} + offset + kShapeHeaderBytes > kGuestMemorySize) {
      guest_loop_tick();
      continue;
    }
    call_args(c, kShapeGetName, kDevShapeDump, {archive, i, entry_name});
    guest_w8(entry_name + 4, 0);
    const uint32_t shape = call_args(c, kShapeGet, kDevShapeDump, {archive, i});
    list_fprintf(c, {kListEntryFormat, entry_name, offset});
    list_fprintf(c, {kListSizeFormat, list_word(guest_rs16(shape + kShapeWidth)), list_word(guest_rs16(shape + kShapeHeight))});
    list_fprintf(c, {kListPlaceFormat, list_word(guest_rs16(shape + kShapeXPos)), list_word(guest_rs16(shape + kShapeYPos)),
                     list_word(guest_rs16(shape + kShapeXCentre)), list_word(guest_rs16(shape + kShapeYCentre))});
    list_fprintf(c, {kListPackedFormat,
                     (guest_r8(shape + kShapeType) & kShapePacked) != 0 ? kListPackedText : kListUnpackedText});
    guest_loop_tick();
  }
  if (count != 0) list_fprintf(c, {kListEndFormat});
  c.eax = guest_r32(kPagesDumpStream);
  call(c, kRtFclose, kDevShapeDump);
  ret(c);
}
