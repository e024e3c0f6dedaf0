// The file layer's public routines: open, create, read, write, seek, existence, saving and the
// directory search.
#include "game/lib/file/file_archive.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/file/file_layer_internal.h"
#include "game/lib/file/file_layer_neighbours.h"

namespace {
// The word at kFileSearchHandle holds this value while no search is open. It equals kFindFailed,
// so storing the result of a failed first search already leaves the word in its closed state.
constexpr uint32_t kSearchNone = 0xFFFFFFFFu;
constexpr uint32_t kFindFailed = 0xFFFFFFFFu;
constexpr uint32_t kAttributeDirectory = 0x10;

// Passes the routine's first `N` stack arguments on to `target` and returns its eax.
template <int N>
void forward(GuestCpuState& c, uint32_t target, uint32_t routine) {
  KeepRegisters keep(c);
  uint32_t result;
  if constexpr (N == 1) {
    result = call_args(c, target, routine, {arg<0>(c)});
  } else {
    static_assert(N == 3);
    result = call_args(c, target, routine, {arg<0>(c), arg<1>(c), arg<2>(c)});
  }
  ret_eax(c, result);
}

// Hands the caller's four arguments on to kFileOpenEx with `fatal` added as the fifth, which is
// the only thing that sets file_open and file_try_open apart.
void open_with_flag(GuestCpuState& c, uint32_t routine, uint32_t fatal) {
  KeepRegisters keep(c);
  uint32_t result = call_args(c, kFileOpenEx, routine, {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), fatal});
  ret_eax(c, result);
}

// Saves through a block record built on the stack around a plain data address.
void save_data(GuestCpuState& c, uint32_t routine, uint32_t name, uint32_t data, uint32_t count, uint32_t fatal) {
  GuestFrame frame(c, kFileBlockRecordBytes);
  uint32_t record = frame.at(0);
  // Clearing the whole record first makes sure kFileSaveEx finds zero, not old stack contents, in
  // the fields that are not filled in below.
  for (uint32_t i = 0; i < kFileBlockRecordBytes; i += 4) guest_w32(record + i, 0);
  guest_w32(record + kFileBlockRecordData, data);
  guest_w32(record + kFileBlockRecordSize, count);
  guest_w32(record + kFileBlockRecordFlags, 0);
  // The result is only left in eax here. The callers finish with a plain ret(c), so nothing may
  // change eax in between.
  c.eax = call_args(c, kFileSaveEx, routine, {name, record, fatal});
}

// Tests the name the last successful find call left behind. GetFileAttributesA answers 0xFFFFFFFF
// when it fails, which has the directory bit set, so a name whose attributes can't be read is
// passed over like a directory.
bool is_directory(GuestCpuState& c, uint32_t routine) {
  uint32_t attributes = guest_slot_call(c, kSlotGetFileAttributesA, routine, {kFileFoundName});
  return (attributes & kAttributeDirectory) != 0;
}
}  // namespace

void file_open(GuestCpuState& c) { open_with_flag(c, kFileOpen, 1); }

void file_try_open(GuestCpuState& c) { open_with_flag(c, kFileTryOpen, 0); }

void file_read(GuestCpuState& c) { forward<3>(c, kFileOsRead, kFileRead); }

void file_write(GuestCpuState& c) { forward<3>(c, kFileOsWrite, kFileWrite); }

void file_close(GuestCpuState& c) { forward<1>(c, kFileOsClose, kFileClose); }

// Answers the position read back after the seek, not the one asked for. A failed seek is fatal
// only when the last error is nonzero; with error 0 the answer is 0, the same as for a seek to the
// start.
void file_seek(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t handle = arg<0>(c);
  uint32_t position = arg<1>(c);
  if (call_args(c, kFileOsSeek, kFileSeek, {handle, position}) != 0) {
    ret_eax(c, call_args(c, kFileOsTell, kFileSeek, {handle}));
    return;
  }
  uint32_t error = call_args(c, kDiagLastError, kFileSeek, {0});
  if (error != 0) call_args(c, kDiagFatal, kFileSeek, {kFileMsgSeekFailed, error});
  ret_eax(c, 0);
}

// Tests for a file by opening it without the fatal flag and closing it again, so a name found
// through the open's archive fallback counts as existing too.
void file_exists(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  GuestFrame frame(c, 12);
  uint32_t handle = frame.at(0), offset = frame.at(4), size = frame.at(8);
  // The open's own result is ignored and the handle word alone decides the answer, so it must be 0
  // beforehand. The close below is also made with handle 0 when nothing was opened.
  guest_w32(handle, 0);
  call_args(c, kFileTryOpen, kFileExists, {name, handle, offset, size});
  uint32_t h = guest_r32(handle);
  call_args(c, kFileClose, kFileExists, {h});
  ret_eax(c, h != 0 ? 1 : 0);
}

void file_create(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  uint32_t handle_address = arg<1>(c);
  uint32_t offset_address = arg<2>(c);
  uint32_t size_address = arg<3>(c);
  GuestFrame frame(c, 8);
  // Callers may pass 0 for the offset or size address; a scratch word in the frame then takes the
  // value. The handle address has no such stand-by and must be valid.
  if (offset_address == 0) offset_address = frame.at(0);
  if (size_address == 0) size_address = frame.at(4);
  if (call_args(c, kFileOsOpen, kFileCreate, {name, kFileModeCreateFile, 0, handle_address}) == 0) {
    guest_w32(handle_address, 0);
    guest_w32(size_address, 0);
    guest_w32(offset_address, 0);
    ret_eax(c, 0);
    return;
  }
  call_args(c, kFileOsSize, kFileCreate, {guest_r32(handle_address), 0, 0, size_address, 0});
  guest_w32(offset_address, 0);
  ret_eax(c, 1);
}

// Common end of all the save routines. The record may be a memory manager block or the temporary
// one from save_data, since only its data address and size are asked for.
void file_save_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  uint32_t record = arg<1>(c);
  uint32_t fatal = arg<2>(c);
  uint32_t data = call_args(c, kMemHandleData, kFileSaveEx, {record});
  uint32_t size = call_args(c, kMemHandleSize, kFileSaveEx, {record});
  GuestFrame frame(c, 12);
  uint32_t handle = frame.at(0), offset = frame.at(4), length = frame.at(8);
  guest_w32(handle, 0);
  call_args(c, kFileCreate, kFileSaveEx, {name, handle, offset, length});
  uint32_t h = guest_r32(handle);
  if (h == 0) {
    if (fatal != 0) call_args(c, kDiagFatal, kFileSaveEx, {kFileMsgSaveFailed, name});
    ret_eax(c, 0);
    return;
  }
  call_args(c, kFileWrite, kFileSaveEx, {h, data, size});
  call_args(c, kFileClose, kFileSaveEx, {h});
  ret_eax(c, 1);
}

// Saves with the fatal flag clear, so a file that can't be created gives 0. This differs from
// file_save_handle, which sets the flag although its name has no hint of it.
void file_save(GuestCpuState& c) {
  KeepRegisters keep(c);
  save_data(c, kFileSave, arg<0>(c), arg<1>(c), arg<2>(c), 0);
  ret(c);
}

void file_save_data_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  save_data(c, kFileSaveDataEx, arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c));
  ret(c);
}

void file_save_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kFileSaveEx, kFileSaveHandle, {arg<0>(c), arg<1>(c), 1}));
}

void file_try_save_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kFileSaveEx, kFileTrySaveHandle, {arg<0>(c), arg<1>(c), 0}));
}

void file_find_first(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t pattern = arg<0>(c);
  uint32_t search = guest_r32(kFileSearchHandle);
  // There is one search handle and one find data area for the whole game, so a new search ends the
  // one before it, and two searches can't be interleaved.
  if (search != kSearchNone) guest_slot_call(c, kSlotFindClose, kFileFindFirst, {search});
  search = guest_slot_call(c, kSlotFindFirstFileA, kFileFindFirst, {pattern, kFileFindData});
  guest_w32(kFileSearchHandle, search);
  if (search == kFindFailed) {
    ret_eax(c, 0);
    return;
  }
  if (is_directory(c, kFileFindFirst)) {
    // When the first match is a directory, file_find_next carries on to the first plain file. Its
    // eax, a name address or 0, stands as this routine's result.
    call(c, kFileFindNext, kFileFindFirst);
    ret(c);
    return;
  }
  ret_eax(c, kFileFoundName);
}

// Steps over directories until a plain file turns up. The answer is the same address each time, so
// a caller must copy the name before searching on.
void file_find_next(GuestCpuState& c) {
  KeepRegisters keep(c);
  while (true) {
    uint32_t search = guest_r32(kFileSearchHandle);
    if (search == kSearchNone) {
      ret_eax(c, 0);
      return;
    }
    if (guest_slot_call(c, kSlotFindNextFileA, kFileFindNext, {search, kFileFindData}) == 0) {
      guest_slot_call(c, kSlotFindClose, kFileFindNext, {search});
      // Marking the search as closed keeps the handle from being closed a second time by
      // file_find_first, and makes further calls answer 0 at once.
      guest_w32(kFileSearchHandle, kSearchNone);
      ret_eax(c, 0);
      return;
    }
    if (!is_directory(c, kFileFindNext)) {
      ret_eax(c, kFileFoundName);
      return;
    }
    guest_loop_tick();
  }
}
