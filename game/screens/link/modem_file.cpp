// The modem folder's files: one number to dial per file, 40 bytes (the text, its end, zeros). The
// save dialog asks for a name and a number in a darkened box and writes the file, asking before
// it replaces one; the loader puts a listed file's number into the link settings. The folder's
// files are outside input: a name that would leave the folder is refused, and so is a file whose
// number holds control characters, each with a log line and nothing changed.
#include "game/flow/flow_config.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_entry.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_queries.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/link/serial/serial_line.h"
#include "game/screens/link/link_neighbours.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kMfNumber = kLinkSettings + kLsNumber;
constexpr uint32_t kMfFilePathBytes = 80, kMfDiskFullBytes = 52, kMfDiskFullTicks = 200;
constexpr uint32_t kMfDiskFullChar = 129;
constexpr uint32_t kMfListedNameMost = kMfNameBytes - 1;

bool modem_second_language() { return guest_rs16(kLanguageFlag) != 0; }
uint32_t modem_by_language(uint32_t second, uint32_t first) { return modem_second_language() ? second : first; }

// The number a file holds: its first 39 characters at most; a control character in them marks a
// damaged file.
bool modem_number_ok(uint32_t text) {
  // Indexes 0 to 38 are looked at, since the loader never copies the fortieth byte. An empty text
  // passes, and so do bytes from 0x80 up.
  for (uint32_t i = 0; i + 1 < kModemFileBytes; ++i) {
    const uint8_t ch = guest_r8(text + i);
    if (ch == 0) break;
    if (ch < 0x20 || ch == 0x7F) return false;
  }
  return true;
}
}  // namespace

// Takes the listed name in eax. The number in the link settings changes only at the very end, so a
// refused name or a file that doesn't open leaves the old one in place.
void modem_file_load(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kModemFileLoad;
  const uint32_t name = c.eax;
  if (!flow_save_name_ok(name, kMfListedNameMost)) {
    host_log("modem: \"%s\" is not a file of the modem folder: nothing loaded", crt_guest_text(name, 64).c_str());
    ret(c);
    return;
  }
  // The frame: the path, then the handle, an unused word and the size.
  GuestFrame frame(c, kMfFilePathBytes + 12);
  const uint32_t path = frame.at(0), handle = frame.at(kMfFilePathBytes), size = frame.at(kMfFilePathBytes + 8);
  call_args(c, kRtSprintf, self, {path, kMfListedPattern, name});
  // Cleared first because the handle is tested after the open, and a leftover value on the guest
  // stack would pass for an open file.
  guest_w32(handle, 0);
  guest_w32(size, 0);
  if (call_args(c, kFileTryOpen, self, {path, handle, frame.at(kMfFilePathBytes + 4), size}) == 0 || guest_r32(handle) == 0) {
    ret(c);
    return;
  }
  const uint32_t block = call_args(c, kMemAlloc, self, {kMfLoadBlockName, kModemFileBytes, 0});
  for (uint32_t i = 0; i < kModemFileBytes; ++i) guest_w8(block + i, 0);  // bytes the file lacks are zeros
  // A 12-byte file gives 12 bytes and leaves 28 zeros behind them; a 500-byte file is cut to 40.
  const uint32_t have = guest_r32(size) < kModemFileBytes ? guest_r32(size) : kModemFileBytes;
  if (have != 0) call_args(c, kFileRead, self, {guest_r32(handle), block, have});
  call_args(c, kFileClose, self, {guest_r32(handle)});
  if (modem_number_ok(block)) {
    uint32_t i = 0;
    // Stops at the end of the text or after 39 characters, so the zero written next lands at
    // offset 39 at the latest. A file that is empty or starts with a zero byte therefore clears
    // the number.
    for (; i + 1 < kModemFileBytes && guest_r8(block + i) != 0; ++i) guest_w8(kMfNumber + i, guest_r8(block + i));
    guest_w8(kMfNumber + i, 0);
  } else {
    host_log("modem: the file \"%s\" holds no number to dial: not loaded", crt_guest_text(path, kMfFilePathBytes).c_str());
  }
  call_args(c, kMemFree, self, {block});
  ret(c);
}

// The name in eax is used as given; the save dialog checks it and builds the path before calling.
// edx is set by hand on both ways out: the popup's ticks after a full disk, the caller's value
// after a write.
void modem_file_write(GuestCpuState& c) {
  KeepAllButEax keep(c, false);
  constexpr uint32_t self = kModemFileWrite;
  const uint32_t name = c.eax, text = c.edx;
  const uint32_t edx = c.edx;
  // Asked before the block is allocated, so the early return has nothing to free.
  if (call_eax(c, kFeDiskHasSpace, self, kModemFileBytes) == 0) {
    GuestFrame frame(c, kMfDiskFullBytes + 12);
    uint32_t message = kMfDiskFullFirst;
    if (modem_second_language()) {
      message = frame.at(0);
      call_args(c, kRtSprintf, self, {message, kMfDiskFullFormat, kMfDiskFullChar});
    }
    call_regs(c, kMenuPopupMessage, self, message, kMfDiskFullTicks);
    c.edx = kMfDiskFullTicks;
    ret(c);
    return;
  }
  const uint32_t block = call_args(c, kMemAlloc, self, {kMfWriteBlockName, kModemFileBytes, 0});
  uint32_t i = 0;
  // Copies at most 39 characters and fills up with zeros, so byte 39 is always zero: a 7-digit
  // number becomes 7 characters and 33 zeros.
  for (; i + 1 < kModemFileBytes && guest_r8(text + i) != 0; ++i) guest_w8(block + i, guest_r8(text + i));
  for (; i < kModemFileBytes; ++i) guest_w8(block + i, 0);
  const uint32_t bytes = call_args(c, kMemBlockSize, self, {block});
  call_args(c, kFileSave, self, {name, block, bytes});
  call_args(c, kMemFree, self, {block});
  c.edx = edx;
  ret(c);
}

namespace {
constexpr uint32_t kDialogSelf = kModemFileSaveDialog;
constexpr uint32_t kDialogX = 160, kDialogY = 190, kDialogW = 320, kDialogH = 100;
constexpr uint32_t kDialogDarkening = 0x9000, kDialogRed = 0xFF0000;
constexpr uint32_t kMfEntryX = 320, kMfEntryY = 250;
// The frame: the darkening table, the entry buffer, the number buffer, the file name.
constexpr uint32_t kDfRemap = 0, kDfEntry = 256, kDfNumber = 296, kDfName = 336, kDialogFrameBytes = 416;

// Works with two off-screen bitmaps of 320 by 100: saved_ is the picture without the box, box_ the
// finished box over it. Each title is built afresh from saved_, which is also what goes back on
// the screen at 160, 190 when the dialog ends.
class SaveDialog {
 public:
  // Four guest addresses within one frame, 256 + 40 + 40 + 80 = 416 bytes. The frame has to
  // outlive the dialog.
  SaveDialog(GuestCpuState& c, const GuestFrame& f)
      : c_(c), remap_(f.at(kDfRemap)), entry_(f.at(kDfEntry)), number_(f.at(kDfNumber)), name_(f.at(kDfName)) {}

  void run() {
    saved_ = call_args(c_, kBmpCreate, kDialogSelf, {kDialogW, kDialogH, 0});
    box_ = call_args(c_, kBmpCreate, kDialogSelf, {kDialogW, kDialogH, 0});
    c_.eax = remap_;
    call_args(c_, kPalBuildTintRemap, kDialogSelf,
              {kDialogDarkening, kDialogDarkening, kDialogDarkening, kMenuPalette, remap_});
    begin(guest_r32(kMenuScreenBitmap));
    call_args(c_, kShapeDrawAndPlace, kDialogSelf, {image(saved_), kDialogX, kDialogY});
    // steps() returns early at several points; restoring the screen and destroying both bitmaps
    // stay out here so that each of those exits passes through them.
    steps();
    restore();
    call_args(c_, kBmpDestroy, kDialogSelf, {saved_});
    call_args(c_, kBmpDestroy, kDialogSelf, {box_});
  }

 private:
  static uint32_t image(uint32_t bitmap) { return guest_r32(bitmap + kLinkBitmapImage); }
  void begin(uint32_t bitmap) {
    c_.eax = bitmap;
    call_args(c_, kGfxBegin, kDialogSelf, {bitmap});
  }
  void present() {
    call_args(c_, kGfxBeginBack, kDialogSelf, {});
    call_args(c_, kShapeDrawPlaced, kDialogSelf, {image(guest_r32(kMenuScreenBitmap))});
    call_args(c_, kGfxPresent, kDialogSelf, {});
  }
  // Starting from saved_ each time keeps the first title from showing under the second and the
  // darkening from being applied twice.
  void box(uint32_t title, int presents) {
    begin(box_);
    call_args(c_, kShapeDraw, kDialogSelf, {image(saved_), 0, 0});
    c_.eax = remap_;
    call_args(c_, kPalSetRemap, kDialogSelf, {remap_});
    const uint32_t right = kDialogW - 1, bottom = kDialogH - 1;
    call_args(c_, kRasterShadePolygonArgs, kDialogSelf, {4, 0, 0, right, 0, right, bottom, 0, bottom});
    uint32_t red = call_args(c_, kGfxRgbToPixel, kDialogSelf, {kDialogRed});
    // The outlines from 2, 2 to 317, 97 and from 3, 3 to 316, 96 touch, which gives a line two
    // pixels wide.
    call_args(c_, kRasterDrawRectOutline, kDialogSelf, {2, 2, kDialogW - 3, kDialogH - 3, red});
    red = call_args(c_, kGfxRgbToPixel, kDialogSelf, {kDialogRed});
    call_args(c_, kRasterDrawRectOutline, kDialogSelf, {3, 3, kDialogW - 4, kDialogH - 4, red});
    call(c_, kTextInitColours, kDialogSelf);
    call_eax(c_, kTextSelectColour, kDialogSelf, kLinkRed);
    call_regs(c_, kTextDrawCentred, kDialogSelf, title, kDialogW / 2, 10, c_.ecx);
    call_eax(c_, kTextSelectColour, kDialogSelf, kLinkGold);
    begin(guest_r32(kMenuScreenBitmap));
    call_args(c_, kShapeDraw, kDialogSelf, {image(box_), kDialogX, kDialogY});
    for (int i = 0; i < presents; ++i) present();
  }
  void restore() {
    begin(guest_r32(kMenuScreenBitmap));
    call_args(c_, kShapeDraw, kDialogSelf, {image(saved_), kDialogX, kDialogY});
    present();
  }
  // Zeroing the rest of the 40 bytes matters on the second use, when the buffer still holds the
  // typed file name.
  void start_text() {
    uint32_t i = 0;
    for (; i + 1 < kModemFileBytes && guest_r8(kMfStartText + i) != 0; ++i) guest_w8(entry_ + i, guest_r8(kMfStartText + i));
    for (; i < kModemFileBytes; ++i) guest_w8(entry_ + i, 0);
  }
  // Only the low 16 bits of eax are the answer, zero meaning not accepted. The extra word goes to
  // kTextEntryRun alone; pushed for an entry that doesn't remove it, it would leave the guest
  // stack one word off.
  uint32_t entry(uint32_t routine, uint32_t most, bool flag) {
    c_.eax = entry_;
    c_.edx = most;
    c_.ebx = kMfEntryX;
    c_.ecx = kMfEntryY;
    if (flag) push(c_, 0);  // the character-set flag off; the entry removes it
    call(c_, routine, kDialogSelf);
    return c_.eax & 0xFFFF;
  }

  // Asks for the name, then the number, then about replacing a file. Each early return leaves the
  // folder as it was, since the first change to it is the removal after the overwrite question.
  void steps() {
    box(modem_by_language(kMfNameTitleSecond, kMfNameTitleFirst), 1);
    start_text();
    if (entry(kTextEntryRun, kModemFileNameMost, true) == 0) return;
    // The text left as it was offered counts as no name given.
    if (call_regs(c_, kRtStrcmp, kDialogSelf, entry_, kMfStartText) == 0) return;
    if (!flow_save_name_ok(entry_, kModemFileNameMost)) {
      host_log("modem: \"%s\" is not a file name for the modem folder: not saved",
               crt_guest_text(entry_, kModemFileBytes).c_str());
      return;
    }
    // The path is built into name_ now because entry_ is about to be reused for the number.
    call_args(c_, kRtSprintf, kDialogSelf, {name_, kMfNewPattern, entry_});
    box(modem_by_language(kMfNumberTitleSecond, kMfNumberTitleFirst), 2);
    start_text();
    const uint32_t accepted = entry(kTextEntryPhoneNumber, kModemFileNumberMost, false);
    // Copied even when the entry was not accepted; that test waits until the box is off the
    // screen, which also clears the way for the overwrite question.
    for (uint32_t i = 0; i < kModemFileBytes; ++i) guest_w8(number_ + i, guest_r8(entry_ + i));
    guest_w8(number_ + kModemFileBytes - 1, 0);
    restore();
    if (accepted == 0) return;
    if (call_args(c_, kFileExists, kDialogSelf, {name_}) != 0) {
      const uint32_t question = modem_by_language(kMfOverwriteSecond, kMfOverwriteFirst);
      if ((call_eax(c_, kMenuPopupChoose, kDialogSelf, question) & 0xFFFF) == 0) return;
      call_eax(c_, kRtRemove, kDialogSelf, name_);
    }
    call_regs(c_, kModemFileWrite, kDialogSelf, name_, number_);
  }

  GuestCpuState& c_;
  uint32_t remap_, entry_, number_, name_;
  uint32_t saved_ = 0, box_ = 0;
};
}  // namespace

void modem_file_save_dialog(GuestCpuState& c) {
  KeepAllButEax keep(c);
  GuestFrame frame(c, kDialogFrameBytes);
  SaveDialog dialog(c, frame);
  dialog.run();
  ret(c);
}
