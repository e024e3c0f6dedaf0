// The event file loader and writer, the copy of the last replay and the reserved-names filter.
// Saves replace an old file through a temporary copy, so a failed write leaves it whole.
#include "game/flow/flow_calls.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_file_replace.h"
#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_saves.h"
#include "game/flow/flow_session.h"
#include "game/lib/crt/crt_format.h"
#include "host/runtime/log.h"

namespace {
// A handle of 0 means the file did not open; the size is then not to be relied on.
struct OpenFile {
  uint32_t handle, size;
};
// Handle and size are cleared first so that an open which stores nothing reads back as a failure
// instead of stale frame contents. The results are returned by value because the frame ends with
// this function.
OpenFile try_open(GuestCpuState& c, uint32_t name, uint32_t caller) {
  GuestFrame frame(c, 12);
  const uint32_t handle = frame.at(0), offset = frame.at(4), size = frame.at(8);
  guest_w32(handle, 0);
  guest_w32(size, 0);
  call_args(c, kFileTryOpen, caller, {name, handle, offset, size});
  return {guest_r32(handle), guest_r32(size)};
}
}  // namespace

// Takes the event name in eax and reads the file straight over the event record. The name is
// checked before it becomes part of a path, and a refused name or file leaves the record
// untouched.
void game_load_event_file(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGameLoadEventFile;
  const uint32_t name = c.eax;
  if (!flow_save_name_ok(name, kRsNameBytes - 1)) {
    // Reported to the player as a file that cannot be loaded is.
    host_log("saves: the event name \"%s\" is not a file of the savegame folder: nothing loaded",
             crt_guest_text(name, 64).c_str());
    call_args(c, kDiagFatal, self, {kMsgEventFileSize});
    ret(c);
    return;
  }
  GuestFrame frame(c, kCfgNameBufferBytes);
  const uint32_t path = frame.at(0);
  call_args(c, kRtSprintf, self, {path, kEventLoadPattern, name});
  const OpenFile f = try_open(c, path, self);
  // Only a file of exactly the record's size is accepted. One that opened with another size still
  // has to be closed before the error is reported.
  if (f.handle == 0 || f.size != kEventSaveBytes) {
    if (f.handle != 0) call_args(c, kFileClose, self, {f.handle});
    call_args(c, kDiagFatal, self, {kMsgEventFileSize});
    ret(c);
    return;
  }
  call_args(c, kFileRead, self, {f.handle, kEventSave, kEventSaveBytes});
  call_args(c, kFileClose, self, {f.handle});
  // The settings the event saved go back into the settings when it is resumed: checked as the
  // settings file's are.
  cfg_check_race_settings(kEsRaceSettings, "event file");
  // These checks address fields inside the event record, so they must follow the read that fills
  // it.
  cfg_check_control_kinds(kEsControlSettings, "event file");
  cfg_check_unlock_level(kEsBonusTrack, "event file");
  ret(c);
}

// Takes the path in eax and answers 0 when the disk lacks space, else the result of the replacing
// write. The save dialog reports success only on 1.
void game_write_event_file(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGameWriteEventFile;
  const uint32_t path = c.eax;
  if (call_eax(c, kFeDiskHasSpace, self, kEventSaveBytes) == 0) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t block = call_args(c, kMemAlloc, self, {kEventBlockName, kEventSaveBytes, 0});
  for (uint32_t i = 0; i < kEventSaveBytes; ++i) guest_w8(block + i, guest_r8(kEventSave + i));
  const uint32_t size = call_args(c, kMemBlockSize, self, {block});
  const uint32_t written = flow_save_replacing(c, path, block, size, self);
  call_args(c, kMemFree, self, {block});
  ret_eax(c, written);
}

// Takes the destination path in eax and holds the whole replay in memory, so the source is closed
// before the destination is written.
void game_copy_file(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGameCopyFile;
  const uint32_t destination = c.eax;
  const OpenFile f = try_open(c, kReplayLastFileName, self);
  if (f.handle == 0) {  // no replay to copy: nothing written
    host_log("saves: no replay file \"%s\" to copy", crt_guest_text(kReplayLastFileName, 64).c_str());
    ret_eax(c, 0);
    return;
  }
  const uint32_t block = call_args(c, kMemAlloc, self, {kReplayCopyBlockName, f.size, 0});
  const uint32_t got = call_args(c, kFileRead, self, {f.handle, block, f.size});
  call_args(c, kFileClose, self, {f.handle});
  uint32_t written = 0;
  // A short read writes nothing, so an incomplete copy never replaces an existing replay.
  if (got == f.size && call_eax(c, kFeDiskHasSpace, self, f.size) != 0)
    written = flow_save_replacing(c, destination, block, f.size, self);
  call_args(c, kMemFree, self, {block});
  ret_eax(c, written);
}

// Takes the address of a 16-bit count in eax and compacts the name list in place; names match
// regardless of case.
void game_drop_reserved_names(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kGameDropReservedNames;
  const uint32_t count_at = c.eax;
  uint32_t count = guest_r16(count_at);
  if (count > kSavedFileNameEntries) count = kSavedFileNameEntries;  // the list holds 100
  auto slot = [](uint32_t i) { return kSavedFileNames + kSavedFileNameBytes * i; };
  uint32_t i = 0;
  while (i < count) {
    bool reserved = false;
    for (uint32_t name : kListReservedNames) {
      if (call_regs(c, kRtStricmp, self, slot(i), name) == 0) {
        reserved = true;
        break;
      }
    }
    if (reserved) {
      // Later names move down one slot and the freed last slot is cleared. The index stays put so
      // that the name moved in is tested too: with A, reserved, B, removing slot 1 brings B there,
      // leaves count 2 and tests slot 1 again.
      for (uint32_t k = i; k + 1 < count; ++k)
        for (uint32_t b = 0; b < kSavedFileNameBytes; ++b) guest_w8(slot(k) + b, guest_r8(slot(k + 1) + b));
      for (uint32_t b = 0; b < kSavedFileNameBytes; ++b) guest_w8(slot(count - 1) + b, 0);
      --count;
    } else {
      ++i;
    }
    guest_loop_tick();
  }
  guest_w16(count_at, count);
  ret(c);
}
