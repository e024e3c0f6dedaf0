// The track's art at race start: the three art sets of the track's art container, the road
// texture table and the object texture table filled from shapes found by their 4-character
// names, shapes with transparent pixels marked, the track palettes turned into 6-bit colours and
// passed through the race's colour filter, and the palette range and shape files handed to the
// race palette lists.
//
// The texture table holds 48 groups of three; an art set of more files than that fills the 48.
// A track whose art has no palette is refused with a logged stop naming the track, instead of
// colours being read from address 0.
#include <vector>

#include "game/flow/flow_neighbours.h"
#include "game/scene/scene_neighbours.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_internal.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

using scene_track::call_eax;

namespace {

constexpr uint32_t kSelf = kTrackLoadArt;
constexpr uint32_t kPaletteBytes = 768;
constexpr uint32_t kPaletteColours = 16;  // the colours' offset in a '$' shape

uint32_t entry_address(uint32_t e) { return kTrackTextures + kTrackTextureEntryBytes * e; }

uint32_t find_any_case(GuestCpuState& c, uint32_t archive, uint32_t name) {
  return call_eax(c, kArtFindShapeAnyCase, kSelf, archive, name);
}

void to_6bit(uint32_t palette) {
  if (palette == 0 || guest_r8(palette) != '$') return;
  for (uint32_t i = 0; i < kPaletteBytes; ++i) {
    const uint32_t at = palette + kPaletteColours + i;
    guest_w8(at, static_cast<uint8_t>((guest_r8(at) >> 2) & 0x3F));
  }
}

[[noreturn]] void refuse_art(const char* what) {
  char name[96];
  guest_string_read(kTrackName, name, sizeof name);
  name[sizeof name - 1] = 0;
  host_fatal("track: the art of track %s is refused: %s", name, what);
}

// The palette of a texture set: looked up by name; a missing one falls back to the picture the
// game asks for (which stops the game when it is missing too), and the palette stays 0.
uint32_t find_palette(GuestCpuState& c, uint32_t archive, uint32_t name) {
  guest_write(name, guest_ptr(kArtPaletteName), 4);
  const uint32_t p = find_any_case(c, archive, name);
  if (p == 0) {
    guest_write(name, guest_ptr(kArtFallbackPictureName), 4);
    call_args(c, kShapeFind, kSelf, {archive, name});
  }
  to_6bit(p);
  return p;
}

uint32_t set_count(GuestCpuState& c, uint32_t set) { return call_eax(c, kTrackSetCount, kSelf, set); }
uint32_t set_file(GuestCpuState& c, uint32_t set, uint32_t i) { return call_eax(c, kTrackSetFile, kSelf, set, i); }

void fill_sequence(GuestCpuState& c, uint32_t archive, uint32_t name, uint32_t entry) {
  call_eax(c, kArtFindShapeSequence, kSelf, archive, name, entry_address(entry), kTextureVariants);
}

}  // namespace

void art_find_shape_any_case(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t archive = c.eax, name = c.edx;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t ch = guest_r8(name + i);
    if (ch >= 'a' && ch <= 'z') guest_w8(name + i, static_cast<uint8_t>(ch - 32));
  }
  uint32_t shape = call_args(c, kShapeFindOrNull, kArtFindShapeAnyCase, {archive, name});
  if (shape == 0) {
    for (uint32_t i = 0; i < 4; ++i) {
      const uint8_t ch = guest_r8(name + i);
      if (ch >= 'A' && ch <= 'Z') guest_w8(name + i, static_cast<uint8_t>(ch + 32));
    }
    shape = call_args(c, kShapeFindOrNull, kArtFindShapeAnyCase, {archive, name});
  }
  c.eax = shape;
  ret(c);
}

void shape_has_transparent(GuestCpuState& c) {
  const uint32_t shape = c.eax;
  const int32_t width = guest_rs16(shape + 4), height = guest_rs16(shape + 6);
  const uint32_t pixels = width > 0 && height > 0 ? static_cast<uint32_t>(width) * static_cast<uint32_t>(height) : 0;
  uint32_t found = 0;
  for (uint32_t i = 0; i < pixels; ++i) {
    if (guest_r8(shape + 16 + i) == 255) {
      found = 1;
      break;
    }
  }
  c.eax = found;
  ret(c);
}

void art_mark_transparent_shapes(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kArtMarkTransparentShapes;
  const uint32_t archive = c.eax;
  GuestFrame frame(c, 4);
  const uint32_t count = call_args(c, kShapeCount, self, {archive});
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t shape = call_args(c, kShapeGet, self, {archive, n});
    const uint32_t name = call_args(c, kShapeGetName, self, {archive, n, frame.at(0)});
    if (shape != 0 && call_eax(c, kShapeHasTransparent, self, shape) != 0 && (name & 0xFF) != '!')
      guest_w8(shape, kTransparencyMark);
    guest_loop_tick();
  }
  ret(c);
}

void art_find_shape_sequence(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t archive = c.eax, n = c.ecx, name = c.edx, array = c.ebx;
  if (guest_r32(array) == 0) {
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t s = call_eax(c, kArtFindShapeAnyCase, kArtFindShapeSequence, archive, name);
      if (s == 0 && i > 0) s = guest_r32(array + 4 * (i - 1));
      guest_w32(array + 4 * i, s);
      guest_w8(name + 3, static_cast<uint8_t>(guest_r8(name + 3) + 1));
      guest_loop_tick();
    }
  }
  ret(c);
}

void track_wait_art_sets(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kTrackWaitArtSets;
  while (guest_r32(kTsReady) == 0) guest_loop_tick();
  const uint32_t sets[] = {kArtSetTextures, kArtSetObjects};
  for (uint32_t j = 0; j < 2; ++j) {
    uint32_t set;
    while ((set = call_eax(c, kTrackContainerEntry, self, guest_r32(kArtContainerSlot), j)) == 0) guest_loop_tick();
    guest_w32(sets[j], set);
  }
  ret(c);
}

void track_load_art(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, 32);
  const uint32_t name = frame.at(0);
  // 1. The art sets.
  call_eax(c, kTrackContainerPrepare, kSelf, 1, 0);
  const uint32_t slot = guest_r32(kArtContainerSlot);
  const uint32_t set0 = call_eax(c, kTrackContainerEntry, kSelf, slot, 0);
  guest_w32(kArtSetTextures, set0);
  const uint32_t set1 = call_eax(c, kTrackContainerEntry, kSelf, slot, 1);
  guest_w32(kArtSetObjects, set1);
  const uint32_t set2 = call_eax(c, kTrackContainerEntry, kSelf, slot, 2);
  guest_w32(kArtSetExtra, set2);
  // 2. No textures yet.
  for (uint32_t i = 0; i < kTrackTextureEntries * kTextureVariants; ++i) guest_w32(kTrackTextures + 4 * i, 0);
  // 3. One texture file.
  uint32_t palette = 0;
  const uint32_t files0 = set_count(c, set0);
  if (files0 == 1) {
    const uint32_t a = set_file(c, set0, 0);
    call_eax(c, kArtMarkTransparentShapes, kSelf, a);
    palette = find_palette(c, a, name);
    for (uint32_t g = 0; g < kTrackTextureGroups; ++g) {
      for (uint32_t k = 0; k < 3; ++k) {
        call_args(c, kRtSprintf, kSelf, {name, kArtTextureNameFormat, g, 'A' + k});
        fill_sequence(c, a, name, 3 * g + k);
        guest_loop_tick();
      }
    }
    // The track's alternative textures replace one group.
    const uint32_t variant = static_cast<uint32_t>(guest_rs16(guest_r32(kTsHeader) + kThArtVariant));
    for (uint32_t j = 0; j < 3; ++j) {
      call_args(c, kRtSprintf, kSelf, {name, kArtAlternativeNameFormat, j});
      if (find_any_case(c, a, name) == 0) continue;
      const uint32_t entry = entry_address(3 * (variant / 3) + j);
      for (uint32_t v = 0; v < kTextureVariants; ++v) {
        uint32_t s = find_any_case(c, a, name);
        if (s == 0 && v > 0) s = guest_r32(entry + 4 * (v - 1));
        guest_w32(entry + 4 * v, s);
        guest_w8(name + 3, static_cast<uint8_t>(guest_r8(name + 3) + 1));
        guest_loop_tick();
      }
    }
  } else if (files0 > 1) {
    // 4. One file for each group.
    for (uint32_t i = 0; i < files0 && i < kTrackTextureGroups; ++i) {
      const uint32_t file = set_file(c, set0, i);
      call_eax(c, kArtMarkTransparentShapes, kSelf, file);
      for (uint32_t k = 0; k < 3; ++k) {
        call_args(c, kRtSprintf, kSelf, {name, kArtFileTextureNameFormat, 'A' + k});
        fill_sequence(c, file, name, 3 * i + k);
      }
      guest_loop_tick();
    }
    palette = find_palette(c, set_file(c, set0, 0), name);
  }
  // 5, 6. The object textures.
  std::vector<uint32_t> object_files;
  const uint32_t files1 = set_count(c, set1);
  if (files1 == 1) {
    const uint32_t b = set_file(c, set1, 0);
    call_eax(c, kArtMarkTransparentShapes, kSelf, b);
    for (uint32_t i = 0; i < kObjectTextureCount; ++i) {
      call_args(c, kRtSprintf, kSelf, {name, kArtObjectNameFormat, i});
      const uint32_t s = call_args(c, kShapeFindOrNull, kSelf, {b, name});
      for (uint32_t w = 0; w < 4; ++w) guest_w32(kObjectTextures + 16 * i + 4 * w, s);
      guest_loop_tick();
    }
  } else if (files1 > 1) {
    for (uint32_t i = 0; i < files1 && i < kObjectTextureCount; ++i) {
      const uint32_t file = set_file(c, set1, i);
      object_files.push_back(file);
      call_eax(c, kArtMarkTransparentShapes, kSelf, file);
      const uint32_t s = call_args(c, kShapeFind, kSelf, {file, kArtObjectShapeName});
      for (uint32_t w = 0; w < 4; ++w) guest_w32(kObjectTextures + 16 * i + 4 * w, s);
      guest_loop_tick();
    }
  }
  // 7. A container without its three art sets ends the program.
  const uint32_t entries = guest_r32(guest_r32(kArtContainers + 4 * slot) + 4);
  if (entries <= 2) {
    c.eax = entries;
    call(c, guest_r32(kFlowExitRoutineWord), kSelf);
  }
  // 8. The track palette: filtered, and entries 144 to 239 of the race palette.
  if (palette == 0) refuse_art("its texture set has no palette");
  call_eax(c, kFeColourFilterApply, kSelf, 0, 256, palette + kPaletteColours);
  call_eax(c, kFePaletteListAdd, kSelf, 144, 96, palette + kPaletteColours);
  // 9. The extra set's own palette.
  guest_write(name, guest_ptr(kArtPaletteName), 4);
  const uint32_t q = find_any_case(c, set2, name);
  if (q == 0) refuse_art("its extra art has no palette");
  to_6bit(q);
  call_eax(c, kFeColourFilterApply, kSelf, 0, 256, q + kPaletteColours, 250);
  call_eax(c, kFeRemapListAdd, kSelf, set2, q + kPaletteColours, 0, 250);
  // 10. The shape files remapped to the race palette.
  for (uint32_t i = 0; i < files0; ++i) {
    call_eax(c, kFeRemapListAdd, kSelf, set_file(c, set0, i), palette, 0, 250);
    guest_loop_tick();
  }
  for (uint32_t file : object_files) call_eax(c, kFeRemapListAdd, kSelf, file, palette, 0, 250);
  ret(c);
}
