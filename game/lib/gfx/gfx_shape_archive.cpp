// Shape archives: loading a shape file whole into a named block (a block of that name still held
// is handed back as it is), the magic and the damage check of a fresh file, and the look-ups of
// images by name, by list of names and by position.
#include <string>

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_shape_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

std::string guest_text(uint32_t a, uint32_t limit) {
  std::string s;
  for (uint32_t i = 0; i < limit && guest_r8(a + i) != 0; ++i) s += static_cast<char>(guest_r8(a + i));
  return s;
}

// Bytes of an image's pixels for a convertible format (the most its readers read); -1 when the
// code is not one this library reads.
int64_t image_pixel_bytes(uint32_t image) {
  const uint8_t type = guest_r8(image);
  if (type & kShapePacked) return -1;
  const uint8_t code = (type >= 0x68 && type <= 0x6F) ? type + 0x10 : type;
  if (code != 0x7A && code != 0x7B && code != 0x7E && code != 0x78 && code != 0x7F && code != 0x7D) return -1;
  const int64_t bits = (guest_r8(kPixelFormatBits + (code & 0x7F)) + 1) & ~1;
  const int64_t w = guest_rs16(image + kShapeWidth), h = guest_rs16(image + kShapeHeight);
  if (w < 0 || h < 0) return int64_t{1} << 40;  // never inside a file
  // Rows are whole bytes, rounded up (a 4-bit image of odd width has a spare nibble a row).
  return h * ((bits * w + 7) / 8);
}

// Name (4 bytes) at `name` looked up in the directory; 0 when missing.
uint32_t find_entry(uint32_t archive, uint32_t name) {
  const uint32_t word = guest_r32(name);
  const int32_t count = guest_rs32(archive + kShapeArchiveCount);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t entry = archive + kShapeDirectory + kShapeEntryBytes * static_cast<uint32_t>(i);
    if (guest_r32(entry) == word) return archive + guest_r32(entry + 4);
    guest_loop_tick();
  }
  return 0;
}

void find_body(GuestCpuState& c, bool fatal, uint32_t routine) {
  KeepRegisters keep(c);
  const uint32_t archive = arg<0>(c), name = arg<1>(c);
  const uint32_t image = find_entry(archive, name);
  if (image == 0 && fatal) {
    host_log("gfx: shape \"%s\" missing", guest_text(name, 4).c_str());
    call_args(c, kDiagFatal, routine, {kShapeFindMsgMissing, name});
  }
  c.eax = image;
  ret(c);
}

void find_list_body(GuestCpuState& c, uint32_t finder, uint32_t routine) {
  KeepRegisters keep(c);
  const uint32_t archive = arg<0>(c);
  uint32_t name = arg<1>(c), out = arg<2>(c);
  while (guest_r8(name) != 0) {
    call_args(c, finder, routine, {archive, name});
    guest_w32(out, c.eax);
    name += 4;
    out += 4;
    guest_loop_tick();
  }
  ret(c);
}

// Calls shape_file_load with the caller's name and flags and the given fatal flag; eax = record.
uint32_t load_with(GuestCpuState& c, uint32_t fatal, uint32_t routine) {
  call_args(c, kShapeFileLoad, routine, {arg<0>(c), arg<1>(c), fatal});
  return c.eax;
}

}  // namespace

const char* shape_archive_damage(uint32_t data, uint32_t size) {
  if (size < kShapeDirectory) return "shorter than its header";
  const int32_t count = guest_rs32(data + kShapeArchiveCount);
  if (count < 0) return "negative count";
  if (count == 0) return nullptr;
  if (kShapeDirectory + int64_t{kShapeEntryBytes} * count > size) return "count larger than the directory";
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t entry = data + kShapeDirectory + kShapeEntryBytes * static_cast<uint32_t>(i);
    const uint32_t offset = guest_r32(entry + 4);
    if (int64_t{offset} + kShapeHeaderBytes > size) return "entry offset outside the file";
    const int64_t pixels = image_pixel_bytes(data + offset);
    if (pixels >= 0 && int64_t{offset} + kShapeHeaderBytes + pixels > size) return "image size outside the file";
    // The attachment chain: each block inside the file, palettes whole, and an end within as many
    // steps as the file has headers.
    int64_t at = offset;
    for (uint32_t steps = 0;; ++steps) {
      if (steps > size / kShapeHeaderBytes) return "attached blocks without end";
      const uint8_t type = guest_r8(data + static_cast<uint32_t>(at));
      if ((type == kShapePalette8bit || type == kShapePalette6bit) && at + kShapeHeaderBytes + kShapePaletteBytes > size) {
        return "palette outside the file";
      }
      const int32_t next = guest_rs32(data + static_cast<uint32_t>(at)) >> 8;
      if (next == 0) break;
      at += next;
      if (at < 0 || at + kShapeHeaderBytes > size) return "attached block outside the file";
      guest_loop_tick();
    }
    guest_loop_tick();
  }
  return nullptr;
}

void shape_file_load(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t name = arg<0>(c), flags = arg<1>(c), fatal = arg<2>(c);
  GuestFrame frame(c, kShapeNameBuffer);
  const uint32_t buffer = frame.at(0);
  // The name, and the default extension when it holds no '.' anywhere. Both cut to the buffer.
  std::string text = guest_text(name, kShapeNameBuffer - 1);
  if (text.find('.') == std::string::npos) text += guest_text(guest_r32(kShapeFileExtension), kShapeNameBuffer);
  if (text.size() > kShapeNameBuffer - 1) text.resize(kShapeNameBuffer - 1);
  guest_write(buffer, text.c_str(), text.size() + 1);

  call_args(c, kMemReclaimNamed, kShapeFileLoad, {buffer});
  if (c.eax != 0) {
    ret(c);
    return;
  }
  call_args(c, kFileLoadPackedHandleEx, kShapeFileLoad, {buffer, flags, fatal});
  const uint32_t record = c.eax;
  if (record == 0) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t data = guest_r32(record);
  const uint32_t magic = guest_r32(data);
  if (magic != kShapeMagicSHPI && magic != kShapeMagicSHPF) {
    if (fatal != 0) {
      host_log("gfx: shape file \"%s\" has no shape magic", text.c_str());
      call_args(c, kDiagFatal, kShapeFileLoad, {kShapeLoadMsgMagic, name, data, kShapeMagicExpected, name});
    }
    call_args(c, kMemFreeHandle, kShapeFileLoad, {record});
    ret_eax(c, 0);
    return;
  }
  call_args(c, kMemHandleSize, kShapeFileLoad, {record});
  if (const char* damage = shape_archive_damage(data, c.eax)) {
    if (fatal != 0) host_fatal("gfx: shape file \"%s\" is damaged: %s", text.c_str(), damage);
    // A soft load answers a damaged file as it answers a wrong magic: nothing loaded.
    host_log("gfx: shape file \"%s\" is damaged: %s", text.c_str(), damage);
    call_args(c, kMemFreeHandle, kShapeFileLoad, {record});
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, record);
}

void shape_file_load_soft(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, load_with(c, 0, kShapeFileLoadSoft));
}

void shape_file_load_hard(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, load_with(c, 1, kShapeFileLoadHard));
}

void shape_file_data(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kShapeFileLoad, kShapeFileData, {arg<0>(c), arg<1>(c), arg<2>(c)});
  c.eax = c.eax == 0 ? 0 : guest_r32(c.eax);
  c.edx = c.eax;
  ret(c);
}

void shape_load_soft(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = load_with(c, 0, kShapeLoadSoft);
  c.edx = record;
  c.eax = record == 0 ? 0 : guest_r32(record);
  ret(c);
}

void shape_load(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = load_with(c, 1, kShapeLoad);
  c.edx = record;
  c.eax = record == 0 ? 0 : guest_r32(record);
  ret(c);
}

void shape_find(GuestCpuState& c) { find_body(c, true, kShapeFind); }
void shape_find_or_null(GuestCpuState& c) { find_body(c, false, kShapeFindOrNull); }
void shape_find_list(GuestCpuState& c) { find_list_body(c, kShapeFind, kShapeFindList); }
void shape_find_list_or_null(GuestCpuState& c) { find_list_body(c, kShapeFindOrNull, kShapeFindListOrNull); }

void shape_count(GuestCpuState& c) { ret_eax(c, guest_r32(arg<0>(c) + kShapeArchiveCount)); }

void shape_get(GuestCpuState& c) {
  const uint32_t archive = arg<0>(c), n = arg<1>(c);
  c.ecx = guest_r32(archive + kShapeArchiveCount);
  c.eax = n < c.ecx ? archive + guest_r32(archive + kShapeDirectory + kShapeEntryBytes * n + 4) : 0;
  ret(c);
}

void shape_get_name(GuestCpuState& c) {
  const uint32_t archive = arg<0>(c), n = arg<1>(c), out = arg<2>(c);
  const uint32_t count = guest_r32(archive + kShapeArchiveCount);
  c.eax = n < count ? guest_r32(archive + kShapeDirectory + kShapeEntryBytes * n) : 0;
  guest_w32(out, c.eax);
  ret(c);
}
