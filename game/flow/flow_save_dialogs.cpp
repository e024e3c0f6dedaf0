// The two save dialogs: a darkened box over the screen with its title, the text entry of a name of
// up to eight characters, then the save under that name (asking before it replaces a file).
// A save that did not happen (declined, refused or failed) is never reported as saved.
#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "game/lib/crt/crt_format.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kBoxY = 190;
constexpr uint32_t kBoxHeight = 100;
constexpr uint32_t kReplayEditChars = 15;

struct DialogKind {
  uint32_t self;
  uint32_t width, x;
  uint32_t title_first, title_second;
  bool replay;
};
constexpr DialogKind kEventDialog{kGameSaveEventDialog, 400, 120, kEventTitleFirst, kEventTitleSecond, false};
constexpr DialogKind kReplayDialog{kGameSaveReplayDialog, 480, 80, kReplayTitleFirst, kReplayTitleSecond, true};

bool save_dialogs_second_language() { return guest_rs16(kLanguageFlag) != 0; }
uint32_t by_language(uint32_t first, uint32_t second) { return save_dialogs_second_language() ? second : first; }

// Frame: the remap table, the path, the four corners of the box.
constexpr uint32_t kFrameRemap = 0, kFramePath = 256, kSaveDialogsFrameBytes = 256 + kCfgNameBufferBytes;

void draw_box(GuestCpuState& c, const DialogKind& k, uint32_t saved, uint32_t box, uint32_t remap) {
  const uint32_t self = k.self;
  call_args(c, kPalBuildTintRemap, self, {kDarkening, kDarkening, kDarkening, kMenuPalette, remap});
  call_args(c, kPalSetRemap, self, {remap});
  // The screen under the box, kept for the restore, and a copy to darken.
  call_args(c, kGfxBegin, self, {saved});
  call_args(c, kShapeDraw, self, {guest_r32(kMenuScreenBitmap), 0u - k.x, 0u - kBoxY});
  call_args(c, kGfxBegin, self, {box});
  call_args(c, kShapeDraw, self, {saved, 0, 0});
  call_args(c, kRasterShadePolygonArgs, self, {4, 0, 0, k.width, 0, k.width, kBoxHeight, 0, kBoxHeight});
  const uint32_t red = call_args(c, kGfxRgbToPixel, self, {kFrameColour});
  call_args(c, kRasterDrawRectOutline, self, {2, 2, k.width - 3, kBoxHeight - 3, red});
  call_args(c, kRasterDrawRectOutline, self, {3, 3, k.width - 4, kBoxHeight - 4, red});
  call_eax(c, kTextSelectColour, self, 2);
  call_regs(c, kTextDrawCentred, self, by_language(k.title_first, k.title_second), k.width / 2, 10);
  call_eax(c, kTextSelectColour, self, 1);
  call(c, kGfxBeginBack, self);
  call_args(c, kShapeDraw, self, {box, k.x, kBoxY});
  call(c, kGfxPresent, self);
}

void restore_screen(GuestCpuState& c, const DialogKind& k, uint32_t saved) {
  call(c, kGfxBeginBack, k.self);
  call_args(c, kShapeDraw, k.self, {saved, k.x, kBoxY});
  call(c, kGfxPresent, k.self);
}

void copy_name(uint32_t to, uint32_t from, uint32_t field) {
  for (uint32_t i = 0; i < field; ++i) {
    const uint8_t ch = i + 1 < field ? guest_r8(from + i) : 0;
    guest_w8(to + i, ch);
    if (ch == 0) break;
  }
}

bool reserved_replay_name(GuestCpuState& c, uint32_t name) {
  for (uint32_t reserved : kReplayReservedNames)
    if (call_regs(c, kRtStricmp, kGameSaveReplayDialog, name, reserved) == 0) return true;
  return false;
}

uint32_t write_save(GuestCpuState& c, const DialogKind& k, uint32_t path) {
  return call_eax(c, k.replay ? kGameCopyFile : kGameWriteEventFile, k.self, path);
}

// The save after an accepted entry; 1 when a file was written.
uint32_t save_under(GuestCpuState& c, const DialogKind& k, uint32_t name, uint32_t path) {
  const uint32_t self = k.self;
  // The name becomes a file name in the save folder: nothing that leaves it.
  if (!flow_save_name_ok(name, kSaveNameMax)) {
    host_log("saves: \"%s\" is not a file name for the %s folder: not saved", crt_guest_text(name, 64).c_str(),
             k.replay ? "replay" : "savegame");
    return 0;
  }
  if (k.replay) {
    call_args(c, kRtSprintf, self, {path, kReplayPathPatternSave, path_entry(8), name});
    copy_name(rs(kRsReplayName), name, kRsNameBytes);
  } else {
    copy_name(rs(kRsEventName), name, kRsNameBytes);
    for (uint32_t i = 0; i < kControlSettingsBytes; ++i) guest_w8(kEsControlSettings + i, guest_r8(kControlSettings + i));
    for (uint32_t i = 0; i < kRaceSettingsBytes; ++i) guest_w8(kEsRaceSettings + i, guest_r8(kRaceSettings + i));
    guest_w16(kEsBonusTrack, guest_r32(kBonusTrackWord));
    call_args(c, kRtSprintf, self, {path, kEventPathPattern, path_entry(1), name});
  }
  c.eax = path;
  if (call_args(c, kFileExists, self, {path}) == 0) {
    const uint32_t written = write_save(c, k, path);
    call_eax(c, kFePlaySound, self, kSaveSound);
    return written;
  }
  if (k.replay && reserved_replay_name(c, name)) {
    call_regs(c, kMenuPopupMessage, self, by_language(kReplayReservedFirst, kReplayReservedSecond), kSaveMessageTicks);
    return 0;
  }
  const uint32_t question =
      k.replay ? by_language(kReplayReplaceFirst, kReplayReplaceSecond) : by_language(kEventReplaceFirst, kEventReplaceSecond);
  if ((call_eax(c, kMenuPopupChoose, self, question) & 0xFFFF) == 0) return 0;  // declined: not saved
  // The new file replaces the old one only once it is whole.
  return write_save(c, k, path);
}

void run_dialog(GuestCpuState& c, const DialogKind& k) {
  KeepRegisters keep(c);
  const uint32_t self = k.self;
  const uint32_t buffer = c.eax;
  GuestFrame frame(c, kSaveDialogsFrameBytes);
  const uint32_t saved = call_args(c, kBmpCreate, self, {k.width, kBoxHeight, 0});
  const uint32_t box = call_args(c, kBmpCreate, self, {k.width, kBoxHeight, 0});
  draw_box(c, k, saved, box, frame.at(kFrameRemap));
  if (k.replay) {
    uint32_t end = kReplayEditChars;
    for (uint32_t i = 0; i < kReplayEditChars; ++i) {
      const uint8_t ch = guest_r8(buffer + i);
      if (ch == '.' || ch == 0) {
        end = i;
        break;
      }
    }
    guest_w8(buffer + end, 0);
  }
  c.eax = buffer;
  c.edx = kSaveNameMax;
  c.ebx = 320;
  c.ecx = 250;
  // The entry removes its flag argument itself.
  const uint32_t accepted = call_stdcall(c, kTextEntryRun, self, {0}) & 0xFF;
  restore_screen(c, k, saved);
  if (accepted == 0) {
    call_eax(c, kFePlaySound, self, kSaveSound);
  } else if (save_under(c, k, buffer, frame.at(kFramePath)) == 1) {
    const uint32_t message =
        k.replay ? by_language(kReplaySavedFirst, kReplaySavedSecond) : by_language(kEventSavedFirst, kEventSavedSecond);
    call_regs(c, kMenuPopupMessage, self, message, kSaveMessageTicks);
  }
  call_args(c, kBmpDestroy, self, {saved});
  call_args(c, kBmpDestroy, self, {box});
  call_regs(c, kFeCursorUpdate, self, 0, 1);
  ret(c);
}
}  // namespace

void game_save_event_dialog(GuestCpuState& c) { run_dialog(c, kEventDialog); }

void game_save_replay_dialog(GuestCpuState& c) { run_dialog(c, kReplayDialog); }
