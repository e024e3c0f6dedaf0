// The open-file table and the operating-system level file routines over it.
#include "game/lib/file/file_layer.h"

#include "game/lib/crt/crt_text.h"
#include "game/lib/file/file_layer_internal.h"
#include "game/lib/file/file_layer_neighbours.h"
#include "host/runtime/arith.h"

namespace {
// Manages a guest-memory table of open files and runs the Windows file calls through it. An open
// reserves a free entry under the file mutex, calls CreateFileA and hands back the ones'
// complement of the entry's index; the later calls turn that handle back into the entry to get its
// Windows handle. The unit stored at opening governs how transfers are split and how counts and
// positions are cut. Closing all files frees the table, and setting up a new table does that first
// if one exists.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileShareRead = 1, kFileShareWrite = 2;
constexpr uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kTruncateExisting = 5;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kFlagSequentialScan = 0x08000000u;
constexpr uint32_t kFlagNoBuffering = 0x20000000u;
constexpr uint32_t kFileBegin = 0, kFileCurrent = 1;
constexpr uint32_t kSetFilePointerFailed = 0xFFFFFFFFu;
constexpr uint32_t kErrorIoPending = 997;
constexpr uint32_t kDirectoryBufferLength = 511;
constexpr uint32_t kDriveRootBuffer = 512;
// The largest table whose byte size fits a 32-bit request.
constexpr int32_t kFileTableCountMax = 0x0FFFFFFF;

// Reading outranks the other bits, so a read mode opens only an existing file. Mode 0x332 has
// create and truncate without read, which gives create always; create alone fails on a file that
// exists.
uint32_t disposition_of(uint32_t mode) {
  if (mode & kFileModeRead) return kOpenExisting;
  if (mode & kFileModeCreate) return (mode & kFileModeTruncate) ? kCreateAlways : kCreateNew;
  if (mode & kFileModeTruncate) return kTruncateExisting;
  return kOpenExisting;
}

// The count cut down to whole units (signed, as the processor's idiv would).
int32_t cut_to_units(int32_t count, int32_t unit, uint32_t routine) {
  // INT32_MIN / -1 has no 32-bit result, and idiv raises a divide error for it. Otherwise the
  // quotient rounds toward zero: 5000 in units of 2048 becomes 4096.
  if (unit == -1 && count == INT32_MIN) x86_divide_error(routine);
  return static_cast<int32_t>(static_cast<uint32_t>(count / unit) * static_cast<uint32_t>(unit));
}

// Shared body of file_os_read and file_os_write: piecewise transfers through `slot`.
void transfer(GuestCpuState& c, uint32_t routine, uint32_t slot, uint32_t pending_message) {
  KeepRegisters keep(c);
  uint32_t handle = arg<0>(c);
  uint32_t buffer = arg<1>(c);
  auto count = arg<2, int32_t>(c);
  file_table_ensure(c, routine);
  uint32_t entry = file_open_entry_of(handle);
  if (entry == 0) {
    ret_eax(c, 0);
    return;
  }
  auto unit = static_cast<int32_t>(guest_r32(entry + kFileEntryUnit));
  uint32_t piece = kFilePieceBytes;
  if (unit != 0) {
    // The tail beyond the last whole unit is not transferred, and eax reports the cut count. With
    // unit 2048 a count of 5000 moves two pieces and answers 4096; with unit 0 a count of 40000
    // goes as 16384, 16384 and 7232.
    count = cut_to_units(count, unit, routine);
    piece = static_cast<uint32_t>(unit);
  }
  uint32_t os_handle = guest_r32(entry + kFileEntryOsHandle);
  GuestFrame frame(c, 4);
  uint32_t moved_word = frame.at(0);
  uint32_t total = 0;
  int32_t remaining = count;
  while (remaining > 0) {
    uint32_t want = static_cast<uint32_t>(remaining) < piece ? static_cast<uint32_t>(remaining) : piece;
    guest_w32(moved_word, 0);
    uint32_t ok = guest_slot_call(c, slot, routine, {os_handle, buffer, want, moved_word, 0});
    if (ok == 0) {
      uint32_t error = guest_slot_call(c, kSlotGetLastError, routine, {});
      if (error == kErrorIoPending) {
        // The same piece again after a short wait.
        call_args(c, kDiagTextPrintf, routine, {pending_message});
        call_args(c, kThreadSleepMs, routine, {1});
        guest_loop_tick();
        continue;
      }
      call_args(c, kDiagSetError, routine, {error});
      ret_eax(c, 0);
      return;
    }
    uint32_t moved = guest_r32(moved_word);
    // A short piece fails the whole request, so a read that runs into the end of the file answers
    // 0 even if earlier pieces arrived.
    if (moved < want) {
      ret_eax(c, 0);
      return;
    }
    buffer += moved;
    total += moved;
    remaining = static_cast<int32_t>(static_cast<uint32_t>(remaining) - moved);
    guest_loop_tick();
  }
  ret_eax(c, total);
}
}  // namespace

void file_init_table(GuestCpuState& c) {
  KeepRegisters keep(c);
  auto count = arg<0, int32_t>(c);
  // The mutex is made once and kept when the table is replaced.
  if (guest_r32(kFileMutex) == 0) {
    call(c, kThreadCreateMutex, kFileInitTable);
    guest_w32(kFileMutex, c.eax);
  }
  // file_close_all takes the mutex itself and frees the old table, so it runs before the lock
  // below.
  if (guest_r32(kFileTable) != 0) call(c, kFileCloseAll, kFileInitTable);
  uint32_t mutex = guest_r32(kFileMutex);
  call_args(c, kThreadLockMutex, kFileInitTable, {mutex});
  if (count == 0) count = kFileTableDefaultCount;
  uint32_t bytes = static_cast<uint32_t>(count) * kFileEntryBytes;
  // A count whose table cannot be asked for is treated as a failed allocation.
  uint32_t table = (count > 0 && count <= kFileTableCountMax) ? crt_malloc(bytes) : 0;
  // After a failed allocation the address is 0 while the count is still stored, so the address has
  // to be tested before entries are walked, as file_os_open does.
  guest_w32(kFileTable, table);
  guest_w32(kFileTableCount, static_cast<uint32_t>(count));
  // Filling with 0xFF sets each entry's Windows handle to -1, the free mark.
  if (table != 0) call_args(c, kMemSet, kFileInitTable, {table, bytes, 0xFF});
  call_args(c, kThreadUnlockMutex, kFileInitTable, {mutex});
  ret(c);
}

void file_close_all(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r32(kFileTable) != 0) {
    uint32_t mutex = guest_r32(kFileMutex);
    call_args(c, kThreadLockMutex, kFileCloseAll, {mutex});
    auto count = static_cast<int32_t>(guest_r32(kFileTableCount));
    for (int32_t i = 0; i < count; ++i) {
      uint32_t table = guest_r32(kFileTable);
      uint32_t entry = table + static_cast<uint32_t>(i) * kFileEntryBytes;
      if (guest_r32(entry + kFileEntryOsHandle) != kFileEntryFree)
        call_args(c, kFileOsClose, kFileCloseAll, {~static_cast<uint32_t>(i)});
      guest_loop_tick();
    }
    crt_free(guest_r32(kFileTable));
    // A zero address stands for no table, so a second call does nothing.
    guest_w32(kFileTable, 0);
    call_args(c, kThreadUnlockMutex, kFileCloseAll, {mutex});
  }
  ret(c);
}

void file_drive_root(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  uint32_t out = arg<1>(c);
  GuestFrame frame(c, kDriveRootBuffer);
  uint32_t local = frame.at(0);
  if (guest_r8(name + 1) == ':') {
    c.eax = local;
    c.edx = name;
    c.ebx = 3;
    call(c, kRtStrncpy, kFileDriveRoot);
  } else {
    call_args(c, kFileGetCurrentDir, kFileDriveRoot, {local});
  }
  // A current directory on a network share starts with two backslashes and has no drive letter,
  // which leads to the fatal message.
  if (guest_r8(local + 1) == ':') {
    uint8_t letter = guest_r8(local);
    if (letter >= 'a' && letter <= 'z') letter = static_cast<uint8_t>(letter - 'a' + 'A');
    guest_w8(out, letter);
    guest_w8(out + 1, ':');
    guest_w8(out + 2, '\\');
    guest_w8(out + 3, 0);
    ret_eax(c, static_cast<uint32_t>(letter) - 'A');
    return;
  }
  call_args(c, kDiagFatal, kFileDriveRoot, {kFileMsgNoDrive, local});
  ret_eax(c, 0);
}

void file_get_current_dir(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t buffer = arg<0>(c);
  uint32_t length = guest_slot_call(c, kSlotGetCurrentDirectoryA, kFileGetCurrentDir, {kDirectoryBufferLength, buffer});
  // GetCurrentDirectoryA answers 0 on failure and the size it needs when the buffer is too small,
  // so a value above 511 means the text did not fit.
  if (length == 0 || length > kDirectoryBufferLength)
    call_args(c, kDiagFatal, kFileGetCurrentDir, {kFileMsgBadDirLength, length});
  ret_eax(c, length);
}

void file_set_current_dir(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t directory = arg<0>(c);
  uint32_t ok = guest_slot_call(c, kSlotSetCurrentDirectoryA, kFileSetCurrentDir, {directory});
  if (ok == 0) call_args(c, kDiagFatal, kFileSetCurrentDir, {kFileMsgSetDirFailed, directory});
  ret_eax(c, ok);
}

void file_os_open(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  uint32_t mode = arg<1>(c);
  auto unit_request = arg<2, int32_t>(c);
  uint32_t handle_address = arg<3>(c);
  // Cleared first, so every failure below leaves the caller with 0, which is no file.
  guest_w32(handle_address, 0);
  file_table_ensure(c, kFileOsOpen);

  // Reserve the first free entry.
  uint32_t mutex = guest_r32(kFileMutex);
  // The lock covers only the search and the reservation. The reserved mark keeps another open from
  // picking the entry while CreateFileA runs outside the lock.
  call_args(c, kThreadLockMutex, kFileOsOpen, {mutex});
  uint32_t table = guest_r32(kFileTable);
  auto count = static_cast<int32_t>(guest_r32(kFileTableCount));
  int32_t index = -1;
  if (table != 0) {
    for (int32_t i = 0; i < count; ++i) {
      uint32_t at = table + static_cast<uint32_t>(i) * kFileEntryBytes;
      if (guest_r32(at + kFileEntryOsHandle) == kFileEntryFree) {
        guest_w32(at + kFileEntryOsHandle, kFileEntryReserved);
        index = i;
        break;
      }
      guest_loop_tick();
    }
  }
  call_args(c, kThreadUnlockMutex, kFileOsOpen, {mutex});
  if (index < 0) {
    // Also reached while the table could not be made: there is no entry to give.
    call_args(c, kDiagFatal, kFileOsOpen, {kFileMsgNoFreeEntry});
    ret_eax(c, 0);
    return;
  }
  uint32_t entry = table + static_cast<uint32_t>(index) * kFileEntryBytes;

  uint32_t access = ((mode & kFileModeRead) ? kGenericRead : 0) | ((mode & kFileModeWrite) ? kGenericWrite : 0);
  uint32_t share =
      ((mode & kFileModeShareRead) ? kFileShareRead : 0) | ((mode & kFileModeShareWrite) ? kFileShareWrite : 0);
  uint32_t disposition = disposition_of(mode);
  uint32_t flags = kAttributeNormal | ((mode & kFileModeSequential) ? kFlagSequentialScan : 0);
  guest_w32(entry + kFileEntryMode, mode);

  // Locals: root text, then sectors per cluster, bytes per sector, free and total clusters.
  GuestFrame frame(c, 20);
  uint32_t root = frame.at(0);
  uint32_t drive = call_args(c, kFileDriveRoot, kFileOsOpen, {name, root});
  // Kept for file_os_size, which rebuilds the root from this index.
  guest_w32(entry + kFileEntryDrive, drive);
  for (uint32_t i = 4; i < 20; i += 4) guest_w32(frame.at(i), 0);
  uint32_t ok = guest_slot_call(c, kSlotGetDiskFreeSpaceA, kFileOsOpen,
                              {root, frame.at(4), frame.at(8), frame.at(12), frame.at(16)});
  uint32_t sector = guest_r32(frame.at(8));
  if (ok == 0 || sector == 0 || sector > kFileSectorCap) {
    sector = kFileSectorCap;  // and opened buffered whatever the mode says
  } else if ((mode & kFileModeBuffered) == 0) {
    // Without buffering, Windows demands sector-aligned positions and counts, which is why the
    // unit below is a multiple of the sector.
    flags |= kFlagNoBuffering;
  }

  uint32_t os_handle = guest_slot_call(c, kSlotCreateFileA, kFileOsOpen, {name, access, share, 0, disposition, flags, 0});
  // CreateFileA answers -1 on failure, the same value as the free mark, so storing it also gives
  // the reserved entry back.
  guest_w32(entry + kFileEntryOsHandle, os_handle);
  if (os_handle == kFileEntryFree) {
    call(c, kDiagTakeOsError, kFileOsOpen);
    ret_eax(c, 0);
    return;
  }

  uint32_t unit;
  // A buffered file keeps the request unchanged, and 0 then means 16 KB pieces without cutting.
  // Otherwise the unit is at least one sector, also for a zero or negative request.
  if (mode & kFileModeBuffered) {
    unit = static_cast<uint32_t>(unit_request);
  } else if (unit_request <= static_cast<int32_t>(sector)) {
    unit = sector;
  } else {
    // Rounds up to whole sectors: 5000 with 512-byte sectors gives 5511 / 512 = 10, so 5120. The
    // sum is 64-bit so that a large request does not wrap.
    uint64_t up = (static_cast<uint64_t>(unit_request) + sector - 1) / sector * sector;
    unit = static_cast<uint32_t>(up);
  }
  guest_w32(entry + kFileEntryUnit, unit);
  // Index 0 becomes 0xFFFFFFFF, and no table index gives 0, so 0 stays free to mean no file.
  guest_w32(handle_address, ~static_cast<uint32_t>(index));
  ret_eax(c, 1);
}

void file_os_read(GuestCpuState& c) { transfer(c, kFileOsRead, kSlotReadFile, kFileMsgReadPending); }

void file_os_write(GuestCpuState& c) { transfer(c, kFileOsWrite, kSlotWriteFile, kFileMsgWritePending); }

void file_os_seek(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t handle = arg<0>(c);
  auto position = arg<1, int32_t>(c);
  file_table_ensure(c, kFileOsSeek);
  uint32_t entry = file_open_entry_of(handle);
  if (entry == 0) {
    ret_eax(c, 0);
    return;
  }
  auto unit = static_cast<int32_t>(guest_r32(entry + kFileEntryUnit));
  // The position is cut to a whole unit as well, so a seek to 5000 with unit 2048 lands on 4096
  // and still answers 1.
  if (unit != 0) position = cut_to_units(position, unit, kFileOsSeek);
  uint32_t at = guest_slot_call(c, kSlotSetFilePointer, kFileOsSeek,
                              {guest_r32(entry + kFileEntryOsHandle), static_cast<uint32_t>(position), 0, kFileBegin});
  if (at == kSetFilePointerFailed) {
    call(c, kDiagTakeOsError, kFileOsSeek);
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, 1);
}

void file_os_tell(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t handle = arg<0>(c);
  file_table_ensure(c, kFileOsTell);
  uint32_t entry = file_open_entry_of(handle);
  if (entry == 0) {
    ret_eax(c, 0);
    return;
  }
  // Moving by 0 from the current place changes nothing and returns the position. At the start of
  // the file that is 0, the same answer as a failure.
  uint32_t at =
      guest_slot_call(c, kSlotSetFilePointer, kFileOsTell, {guest_r32(entry + kFileEntryOsHandle), 0, 0, kFileCurrent});
  if (at == kSetFilePointerFailed) {
    call(c, kDiagTakeOsError, kFileOsTell);
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, at);
}

void file_os_size(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t handle = arg<0>(c);
  uint32_t mode_address = arg<1>(c);
  uint32_t unit_address = arg<2>(c);
  uint32_t size_address = arg<3>(c);
  uint32_t free_address = arg<4>(c);
  file_table_ensure(c, kFileOsSize);
  uint32_t entry = file_open_entry_of(handle);
  if (entry == 0) {
    ret_eax(c, 0);
    return;
  }
  // Locals: root text, then sectors per cluster, bytes per sector, free and total clusters.
  GuestFrame frame(c, 20);
  uint32_t root = frame.at(0);
  guest_w32(root, guest_r32(kFileRootTemplate));
  guest_w8(root, static_cast<uint8_t>(guest_r8(root) + guest_r32(entry + kFileEntryDrive)));
  if (mode_address != 0) guest_w32(mode_address, guest_r32(entry + kFileEntryMode));
  if (unit_address != 0) guest_w32(unit_address, guest_r32(entry + kFileEntryUnit));
  // The null second argument drops the high half, so only the low 32 bits of the size are
  // reported.
  if (size_address != 0)
    guest_w32(size_address,
              guest_slot_call(c, kSlotGetFileSize, kFileOsSize, {guest_r32(entry + kFileEntryOsHandle), 0}));
  if (free_address != 0) {
    for (uint32_t i = 4; i < 20; i += 4) guest_w32(frame.at(i), 0);
    uint32_t ok = guest_slot_call(c, kSlotGetDiskFreeSpaceA, kFileOsSize,
                                {root, frame.at(4), frame.at(8), frame.at(12), frame.at(16)});
    if (ok == 0) {
      call(c, kDiagTakeOsError, kFileOsSize);
      ret_eax(c, 0);
      return;
    }
    guest_w32(free_address, guest_r32(frame.at(12)) * guest_r32(frame.at(8)));
  }
  ret_eax(c, 1);
}

void file_os_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t handle = arg<0>(c);
  file_table_ensure(c, kFileOsClose);
  uint32_t entry = file_open_entry_of(handle);
  if (entry == 0) {
    ret_eax(c, 0);
    return;
  }
  // The entry is marked free only after CloseHandle, so an open cannot take it earlier. No mutex
  // is taken here; file_close_all calls this while holding it.
  guest_slot_call(c, kSlotCloseHandle, kFileOsClose, {guest_r32(entry + kFileEntryOsHandle)});
  guest_w32(entry + kFileEntryOsHandle, kFileEntryFree);
  ret_eax(c, 1);
}
