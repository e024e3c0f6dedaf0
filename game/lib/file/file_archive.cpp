// The read-only open behind file_open, file_try_open, file_exists and the whole-file loaders, with
// its fallback to a member of the data archive.
//
// The archive comes with the player's data, so what it says is checked before it is used: a
// directory that is larger than the archive (or does not fit in memory), and a member that starts
// or ends outside the archive, count as not found. An archive name without a terminator inside
// its field counts as no archive.
#include "game/lib/file/file_archive.h"

#include "game/lib/file/file_layer.h"
#include "game/lib/file/file_layer_internal.h"
#include "game/lib/file/file_layer_neighbours.h"

namespace {
bool archive_configured() {
  if (guest_r32(kArchiveLookup) == 0 || guest_r8(kArchiveName) == 0) return false;
  for (uint32_t i = 0; i < kArchiveNameBytes; ++i)
    if (guest_r8(kArchiveName + i) == 0) return true;
  return false;
}

bool fits_in_memory(uint32_t address, uint32_t bytes) {
  return address <= kGuestMemorySize && bytes <= kGuestMemorySize - address;
}

// Opens the archive into the handle variable and positions it at the member `name`; the member's
// size, or -1 when the name is not found there (nothing is left open then).
int64_t open_member(GuestCpuState& c, uint32_t name, uint32_t handle_address, uint32_t offset_address) {
  if (call_args(c, kFileOsOpen, kFileOpenEx, {kArchiveName, kFileModePublicOpen, 0, handle_address}) == 0) return -1;
  uint32_t handle = guest_r32(handle_address);
  auto not_found = [&]() {
    call_args(c, kFileOsClose, kFileOpenEx, {handle});
    guest_w32(handle_address, 0);
    return int64_t{-1};
  };

  GuestFrame frame(c, 4);
  uint32_t archive_size_word = frame.at(0);
  guest_w32(archive_size_word, 0);
  call_args(c, kFileOsSize, kFileOpenEx, {handle, 0, 0, archive_size_word, 0});
  uint32_t archive_size = guest_r32(archive_size_word);
  if (archive_size == 0xFFFFFFFFu) return not_found();

  uint32_t directory = guest_r32(kArchiveDirectoryBuffer);
  auto directory_bytes = static_cast<int32_t>(guest_r32(kArchiveDirectoryBytes));
  if (directory_bytes < 0 || static_cast<uint32_t>(directory_bytes) > archive_size ||
      !fits_in_memory(directory, static_cast<uint32_t>(directory_bytes)))
    return not_found();
  if (call_args(c, kFileOsRead, kFileOpenEx, {handle, directory, static_cast<uint32_t>(directory_bytes)}) == 0)
    return not_found();

  uint32_t offset = call_args(c, guest_r32(kArchiveLookup), kFileOpenEx, {directory, name});
  guest_w32(offset_address, offset);
  if (offset == 0) return not_found();

  uint32_t size_variable = guest_r32(kArchiveMemberSizeVar);
  if (!fits_in_memory(size_variable, 4)) return not_found();
  uint32_t member_size = guest_r32(size_variable);
  if (offset > archive_size || member_size > archive_size - offset) return not_found();

  if (call_args(c, kFileOsSeek, kFileOpenEx, {handle, offset}) == 0) return not_found();
  return member_size;
}
}  // namespace

void file_open_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  uint32_t handle_address = arg<1>(c);
  uint32_t offset_address = arg<2>(c);
  uint32_t size_address = arg<3>(c);
  uint32_t fatal = arg<4>(c);
  GuestFrame frame(c, 8);
  if (offset_address == 0) offset_address = frame.at(0);
  if (size_address == 0) size_address = frame.at(4);
  guest_w32(size_address, 0);
  guest_w32(offset_address, 0);

  if (call_args(c, kFileOsOpen, kFileOpenEx, {name, kFileModePublicOpen, 0, handle_address}) != 0) {
    call_args(c, kFileOsSize, kFileOpenEx, {guest_r32(handle_address), 0, 0, size_address, 0});
    ret_eax(c, 1);
    return;
  }
  if (archive_configured()) {
    int64_t member_size = open_member(c, name, handle_address, offset_address);
    if (member_size >= 0) {
      guest_w32(size_address, static_cast<uint32_t>(member_size));
      ret_eax(c, static_cast<uint32_t>(member_size));
      return;
    }
  }
  if (fatal != 0) {
    uint32_t error = call_args(c, kDiagLastError, kFileOpenEx, {0});
    call_args(c, kDiagFatal, kFileOpenEx, {kFileMsgNotFound, name, error});
  }
  ret_eax(c, 0);
}
