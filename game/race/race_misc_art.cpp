// The race's misc art: loaded and found once at race start, freed at race end.
#include <cstring>

#include "game/race/race_misc_art.h"
#include "game/race/race_misc_art_neighbours.h"
#include "host/runtime/routine.h"

namespace {

// Full size of the path buffer on the guest stack, including the closing zero.
constexpr uint32_t kMiscPathBytes = 260;

struct MiscShapeHeader {
  int32_t width, height, x, y;
};
// The fields are signed 16-bit values in the shape's header, widened so that later sums cannot
// wrap at 16 bits.
MiscShapeHeader misc_header(uint32_t shape) {
  return {guest_rs16(shape + 4), guest_rs16(shape + 6), guest_rs16(shape + 12), guest_rs16(shape + 14)};
}

// shape_find on the misc bank: the name's address on the stack after the bank.
uint32_t misc_find(GuestCpuState& c, uint32_t name) {
  call_args(c, kShapeFind, kMiscArtFindShapes, {guest_r32(kMiscShapeBank), name});
  return c.eax;
}

// Copies a text into a buffer of `room` bytes after `at` bytes already there; cut to fit.
uint32_t misc_append(uint32_t buffer, uint32_t at, uint32_t text, uint32_t room) {
  // The limit is the whole buffer, not what remains: with 260 bytes the last text byte can land at
  // 258 and the zero at 259. The returned position is that of the zero, which lets calls be
  // chained.
  for (uint32_t i = 0; at + 1 < room; ++i, ++at) {
    const uint8_t ch = guest_r8(text + i);
    if (ch == 0) break;
    guest_w8(buffer + at, ch);
  }
  guest_w8(buffer + at, 0);
  return at;
}

}  // namespace

// Needs kMiscShapeBank to be set already, since each lookup searches that bank. The results are
// addresses inside the bank, so they are good only until it is freed.
void misc_art_find_shapes(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t singles[kMiscSingleShapeCount] = {
      kMiscVcrBackground, kMiscUnusedShape,     kMiscRevDial,          kMiscTimeHeldNotice, kMiscSecondNotice,
      kMiscPausePicture,  kMiscWaitPicture,     kMiscStartLights,      kMiscStartLights + 4, kMiscStartLights + 8,
      kMiscStartLights + 12, kMiscStartLights + 16, kMiscTestPagePicture};
  // The names are 8 bytes apart, so the order of the array above must match the order of the name
  // table.
  for (uint32_t i = 0; i < kMiscSingleShapeCount; ++i) {
    guest_w32(singles[i], misc_find(c, kMiscSingleShapeNames + 8 * i));
  }

  const MiscShapeHeader dial = misc_header(guest_r32(kMiscRevDial));
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  // The centre is the shape's position plus half its size. For a width of 100 the half is 50, and
  // the radius is 50 - 12 = 38 in high resolution or 50 - 12 - 3 = 35 otherwise.
  const int32_t h = dial.width / 2;
  const int32_t v = dial.height / 2;
  guest_w32(kMiscDialCentreX, static_cast<uint32_t>(dial.x + h));
  guest_w32(kMiscDialCentreY, static_cast<uint32_t>(dial.y + v));
  guest_w32(kMiscDialRadiusX, static_cast<uint32_t>(tall ? h - h / 4 : h - h / 4 - h / 16));
  guest_w32(kMiscDialRadiusY, static_cast<uint32_t>(tall ? v - v / 4 : v - v / 4 - v / 16));

  // Buttons count from 1, so entry 0 of these tables is not written here.
  for (uint32_t k = 1; k <= kMiscVcrButtonCount; ++k) {
    guest_w32(kMiscVcrFirst + 4 * k, misc_find(c, guest_r32(kMiscVcrFirstNames + 4 * k)));
    guest_w32(kMiscVcrSelected + 4 * k, misc_find(c, guest_r32(kMiscVcrSelectedNames + 4 * k)));
    const uint32_t pressed = misc_find(c, guest_r32(kMiscVcrPressedNames + 4 * k));
    guest_w32(kMiscVcrPressed + 4 * k, pressed);
    const MiscShapeHeader s = misc_header(pressed);
    const uint32_t rect = kMiscVcrRects + 16 * k;
    // The rectangle comes from the pressed shape, as left, top, right and bottom. A shape at x 100
    // with width 20 gives 100 and 120.
    guest_w32(rect, static_cast<uint32_t>(s.x));
    guest_w32(rect + 4, static_cast<uint32_t>(s.y));
    guest_w32(rect + 8, static_cast<uint32_t>(s.x + s.width));
    guest_w32(rect + 12, static_cast<uint32_t>(s.y + s.height));
  }
  for (uint32_t i = 0; i < 8; ++i) {
    guest_w32(kMiscCameraFaces + 4 * i, misc_find(c, guest_r32(kMiscCameraFaceNames + 4 * i)));
    // The lit names follow the eight plain ones in the same table, 32 bytes further on.
    guest_w32(kMiscCameraFacesLit + 4 * i, misc_find(c, guest_r32(kMiscCameraFaceNames + 32 + 4 * i)));
  }
  for (uint32_t i = 0; i < 3; ++i) {
    guest_w32(kMiscSpeedFaces + 4 * i, misc_find(c, guest_r32(kMiscSpeedFaceNames + 4 * i)));
    guest_w32(kMiscSpeedFacesLit + 4 * i, misc_find(c, guest_r32(kMiscSpeedFaceLitNames + 4 * i)));
  }
  for (uint32_t i = 0; i < 11; ++i) {
    const uint32_t digit = misc_find(c, guest_r32(kMiscClockDigitNames + 4 * i));
    guest_w32(kMiscClockDigitsFound + 4 * i, digit);
    guest_w32(kMiscClockDigits + 4 * i, digit);
    guest_w32(kMiscSpeedDigits + 4 * i, misc_find(c, guest_r32(kMiscSpeedDigitNames + 4 * i)));
  }
  for (uint32_t i = 0; i < 15; ++i) {
    guest_w32(kMiscReadoutDigits + 4 * i, misc_find(c, guest_r32(kMiscReadoutDigitNames + 4 * i)));
  }
  call(c, kOverlayPanelFindShapes, kMiscArtFindShapes);
  ret(c);
}

// Relies on the bank and palette words that race_load_misc_art stores, so it must come after the
// load.
void misc_art_remap(GuestCpuState& c) {
  const uint32_t edx = c.edx;
  c.eax = guest_r32(kMiscShapeBank);
  c.edx = guest_r32(kMiscPalette);
  call(c, kFeShapeRemap, kMiscArtRemap);
  c.edx = edx;
  ret(c);
}

// Takes the path in eax and returns the loaded block there, or 0 if the load gave nothing.
// Relocation is skipped for 0, and ebx, ecx and edx come back unchanged.
void container_load_file(GuestCpuState& c) {
  const uint32_t ebx = c.ebx, ecx = c.ecx, edx = c.edx;
  call_args(c, kFileTryLoad, kContainerLoadFile, {c.eax, 0});
  const uint32_t data = c.eax;
  if (data != 0) {
    c.eax = data;
    c.edx = 0;
    call(c, kTrackRelocateContainer, kContainerLoadFile);
  }
  c.eax = data;
  c.ebx = ebx;
  c.ecx = ecx;
  c.edx = edx;
  ret(c);
}

// Slots start 8 bytes into the container, and edx is left as the slot's word index: index 5 reads
// offset 28 and leaves 7. The index is used as given, so the caller must keep it in range.
void container_slot(GuestCpuState& c) {
  c.eax = guest_r32(c.eax + 8 + 4 * c.edx);
  c.edx += 2;
  ret(c);
}

// The bank comes first because the palette and shape lookups search it. main_setup applies the
// palette and remap lists after this returns, so the entries added here must be in place by then.
void race_load_misc_art(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kMiscPathBytes);
  const uint32_t path = frame.at(0);
  const bool tall = guest_r32(kRaceHighResolution) != 0;
  const bool language = guest_r16(kLanguageFlag) != 0;
  const uint32_t bank_name = language ? (tall ? kMiscBankNameLangTall : kMiscBankNameLangSmall)
                                      : (tall ? kMiscBankNameTall : kMiscBankNameSmall);
  misc_append(path, misc_append(path, 0, kMiscFolder, kMiscPathBytes), bank_name, kMiscPathBytes);
  call_args(c, kShapeLoad, kRaceLoadMiscArt, {path, 0});
  guest_w32(kMiscShapeBank, c.eax);

  call_args(c, kShapeFind, kRaceLoadMiscArt, {guest_r32(kMiscShapeBank), kMiscPaletteName});
  // The colours begin after the shape's 16-byte header.
  const uint32_t palette = c.eax + 16;
  guest_w32(kMiscPalette, palette);
  call_args(c, kShapeFindOrNull, kRaceLoadMiscArt, {guest_r32(kMiscShapeBank), kMiscPaletteName});
  if (c.eax != 0 && guest_r8(c.eax) == 0x24) {
    // 8-bit components to 6-bit.
    for (uint32_t i = 0; i < 768; ++i) guest_w8(palette + i, guest_r8(palette + i) >> 2);
  }

  // Registers carry the arguments for the list calls, and eax is loaded anew for each because a
  // call can overwrite it.
  c.eax = guest_r32(kMiscShapeBank);
  c.edx = palette;
  c.ebx = 240;
  c.ecx = 10;
  call(c, kFeRemapListAdd, kRaceLoadMiscArt);
  c.eax = 240;
  c.edx = 13;
  c.ebx = kMiscColours;
  call(c, kFePaletteListAdd, kRaceLoadMiscArt);
  call(c, kMiscArtFindShapes, kRaceLoadMiscArt);

  guest_w32(kVcrPressedButton, 0);
  guest_w32(kVcrSelectedButton, 0);
  guest_w32(kVcrCameraFace, 1);
  guest_w32(kVcrSpeedFace, 0);
  guest_w32(kVcrRedrawRequest, 0);
  guest_w32(kVcrSpeedStep, 1);
  guest_w32(kVcrWord5138A0, 0);

  call_args(c, kRtSprintf, kRaceLoadMiscArt,
            {path, tall ? kMiscContainerFormatTall : kMiscContainerFormatSmall, kMiscFolder});
  c.eax = path;
  call(c, kContainerLoadFile, kRaceLoadMiscArt);
  const uint32_t container = c.eax;
  guest_w32(kMiscContainer, container);
  for (uint32_t r = 0; r < kMiscRunlistRows; ++r) {
    for (uint32_t col = 0; col < kMiscRunlistColumns; ++col) {
      // Without its container file the view window has no run lists of table A.
      uint32_t slot = 0;
      if (container != 0) {
        c.eax = container;
        // Rows hold four entries, so row 2, column 1 is slot 9 and is stored 36 bytes into the
        // table.
        c.edx = 4 * r + col;
        call(c, kContainerSlot, kRaceLoadMiscArt);
        slot = c.eax;
      }
      guest_w32(kMiscRunlistsA + 16 * r + 4 * col, slot);
    }
  }
  for (uint32_t r = 0; r < kMiscRunlistRows; ++r) {
    for (uint32_t col = 0; col < kMiscRunlistColumns; ++col) {
      call_args(c, kRtSprintf, kRaceLoadMiscArt,
                {path, tall ? kMiscRunlistFormatTall : kMiscRunlistFormatSmall, kMiscFolder, r, col});
      call_args(c, kFileLoad, kRaceLoadMiscArt, {path, 0});
      // Each table B entry is a block loaded from its own file and has to be freed on its own,
      // unlike table A, whose entries come out of the container.
      guest_w32(kMiscRunlistsB + 16 * r + 4 * col, c.eax);
    }
  }
  ret(c);
}

// Frees the bank, each table B block and the container. Table A is not freed entry by entry,
// because its run lists go with the container. The addresses found in the bank must not be used
// after this.
void race_free_misc_art(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (guest_r32(kMiscShapeBank) != 0) call_args(c, kMemFree, kRaceFreeMiscArt, {guest_r32(kMiscShapeBank)});
  for (uint32_t r = 0; r < kMiscRunlistRows; ++r) {
    for (uint32_t col = 0; col < kMiscRunlistColumns; ++col) {
      call_args(c, kMemFree, kRaceFreeMiscArt, {guest_r32(kMiscRunlistsB + 16 * r + 4 * col)});
    }
  }
  // A race without its container file has none to free.
  if (guest_r32(kMiscContainer) != 0) call_args(c, kMemFree, kRaceFreeMiscArt, {guest_r32(kMiscContainer)});
  ret(c);
}
