// Whole-file loaders over the file layer's read-only open (with its archive fallback) and the
// memory manager's named blocks.
//
// The packed loader unpacks in place: the packed bytes sit at the end of the working block and the
// output grows from its start toward them. A packed file longer than its unpacked data plus the
// spare room would start before the block; such a file gets a working block of its own length
// plus the spare room instead, so nothing is written outside the block.
#include "game/lib/file/file_load.h"

#include <algorithm>

#include "game/lib/file/file_archive.h"
#include "game/lib/file/file_layer.h"
#include "game/lib/file/file_load_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
uint32_t record_data(uint32_t record) { return guest_r32(record + kFileBlockRecordData); }
uint32_t record_size(uint32_t record) { return guest_r32(record + kFileBlockRecordSize); }
uint32_t data_of(uint32_t record) { return record != 0 ? record_data(record) : 0; }

// An opened file: the layer's handle (0 when none was opened) and the bytes to read.
struct OpenedFile {
  uint32_t handle;
  uint32_t size;
};

// file_open_ex with its handle, offset and size variables in `frame` (12 bytes).
OpenedFile open_whole(GuestCpuState& c, const GuestFrame& frame, uint32_t name, uint32_t fatal,
                      uint32_t return_address) {
  uint32_t handle_var = frame.at(0), offset_var = frame.at(4), size_var = frame.at(8);
  guest_w32(handle_var, 0);
  guest_w32(offset_var, 0);
  guest_w32(size_var, 0);
  call_args(c, kFileOpenEx, return_address, {name, handle_var, offset_var, size_var, fatal});
  return {guest_r32(handle_var), guest_r32(size_var)};
}

// The working block's size for unpacking `packed` bytes into `unpacked` in place.
uint32_t working_size_for(uint32_t unpacked, uint32_t packed) {
  uint64_t room = uint64_t{unpacked} + kFileLoadUnpackMargin;
  if (packed > room) room = uint64_t{packed} + kFileLoadUnpackMargin;
  return static_cast<uint32_t>(std::min<uint64_t>(room, UINT32_MAX));
}

// The record an _ex routine answers, as the data address.
void answer_data(GuestCpuState& c, uint32_t target, uint32_t return_address, uint32_t fatal) {
  ret_eax(c, data_of(call_args(c, target, return_address, {arg<0>(c), arg<1>(c), fatal})));
}
void answer_record(GuestCpuState& c, uint32_t target, uint32_t return_address, uint32_t fatal) {
  ret_eax(c, call_args(c, target, return_address, {arg<0>(c), arg<1>(c), fatal}));
}
}  // namespace

void file_load_handle_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  uint32_t flags = arg<1>(c);
  uint32_t fatal = arg<2>(c);
  uint32_t result = call_args(c, kMemReclaimNamed, kFileLoadHandleEx, {name});
  if (result == 0) {
    GuestFrame frame(c, 12);
    OpenedFile file = open_whole(c, frame, name, fatal, kFileLoadHandleEx);
    if (file.size != 0) {
      result = call_args(c, kMemAllocHandleEx, kFileLoadHandleEx, {name, file.size, flags, fatal});
      if (result != 0) call_args(c, kFileRead, kFileLoadHandleEx, {file.handle, record_data(result), file.size});
    }
    if (file.handle != 0) call_args(c, kFileClose, kFileLoadHandleEx, {file.handle});
  }
  uint32_t hook = guest_r32(kFileLoadHook);
  if (hook != 0) result = call_args(c, hook, kFileLoadHandleEx, {result, name, flags, fatal});
  ret_eax(c, result);
}

void file_load(GuestCpuState& c) {
  KeepRegisters keep(c);
  answer_data(c, kFileLoadHandleEx, kFileLoad, 1);
}

void file_try_load(GuestCpuState& c) {
  KeepRegisters keep(c);
  answer_data(c, kFileLoadHandleEx, kFileTryLoad, 0);
}

void file_load_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  answer_data(c, kFileLoadHandleEx, kFileLoadEx, arg<2>(c));
}

void file_load_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  answer_record(c, kFileLoadHandleEx, kFileLoadHandle, 1);
}

void file_try_load_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  answer_record(c, kFileLoadHandleEx, kFileTryLoadHandle, 0);
}

void file_load_packed_handle_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t self = kFileLoadPackedHandleEx;
  uint32_t name = arg<0>(c);
  uint32_t flags = arg<1>(c);
  uint32_t fatal = arg<2>(c);
  uint32_t packed = call_args(c, kFileLoadHandleEx, self, {name, flags, fatal});
  if (packed == 0) {
    ret_eax(c, 0);
    return;
  }
  uint32_t packed_size = record_size(packed);
  uint32_t unpacked_size = call_args(c, kUnpackSize, self, {record_data(packed)});
  if (unpacked_size == 0) {
    ret_eax(c, packed);
    return;
  }

  // The packed block may move out of the way of the working block's allocation; its data address
  // is read from the record again afterwards.
  call_args(c, kMemSetMovable, self, {packed});
  uint32_t work = call_args(c, kMemAllocHandleEx, self,
                            {name, working_size_for(unpacked_size, packed_size), flags | kFileLoadFlagMovable, fatal});
  uint32_t work_size = 0;
  uint32_t kept = 0;  // packed bytes in the working block
  if (work != 0) {
    work_size = record_size(work);
    kept = std::min(packed_size, work_size);
    call_args(c, kMemMove, self, {record_data(packed), record_data(work), kept});
  }
  call_args(c, kMemFreeHandle, self, {packed});
  if (work == 0) {
    if (fatal != 0) call_args(c, kDiagFatal, self, {kFileLoadMsgNoWorkBlock});
    ret_eax(c, 0);
    return;
  }

  uint32_t start = record_data(work);
  uint32_t source = start + (work_size - kept);
  call_args(c, kMemMove, self, {start, source, kept});
  call_args(c, kUnpackData, self, {source, start, fatal});
  call_args(c, kMemResizeHandle, self, {work, unpacked_size, fatal});
  call(c, (flags & kFileLoadFlagTop) ? kMemCompactUp : kMemCompactDown, self);
  if ((flags & kFileLoadFlagMovable) == 0) call_args(c, kMemClearMovable, self, {work});
  ret_eax(c, work);
}

void file_try_load_packed(GuestCpuState& c) {
  KeepRegisters keep(c);
  answer_data(c, kFileLoadPackedHandleEx, kFileTryLoadPacked, 0);
}

void file_load_packed_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  answer_data(c, kFileLoadPackedHandleEx, kFileLoadPackedEx, arg<2>(c));
}

void file_load_packed_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  answer_record(c, kFileLoadPackedHandleEx, kFileLoadPackedHandle, 1);
}

void file_try_load_packed_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  answer_record(c, kFileLoadPackedHandleEx, kFileTryLoadPackedHandle, 0);
}

void file_load_into(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  uint32_t buffer = arg<1>(c);
  uint32_t fatal = arg<2>(c);
  uint32_t cached = call_args(c, kMemTakeCached, kFileLoadInto, {name});
  if (cached != 0) {
    uint32_t size = call_args(c, kMemBlockSize, kFileLoadInto, {cached});
    call_args(c, kMemMove, kFileLoadInto, {cached, buffer, size});
    call_args(c, kMemFree, kFileLoadInto, {cached});
    ret_eax(c, buffer);
    return;
  }
  GuestFrame frame(c, 12);
  OpenedFile file = open_whole(c, frame, name, fatal, kFileLoadInto);
  if (file.size == 0) {
    if (file.handle != 0) call_args(c, kFileClose, kFileLoadInto, {file.handle});
    ret_eax(c, 0);
    return;
  }
  call_args(c, kFileRead, kFileLoadInto, {file.handle, buffer, file.size});
  call_args(c, kFileClose, kFileLoadInto, {file.handle});
  ret_eax(c, buffer);
}

void file_load_into_fatal(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kFileLoadInto, kFileLoadIntoFatal, {arg<0>(c), arg<1>(c), 1}));
}

void file_try_load_into(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kFileLoadInto, kFileTryLoadInto, {arg<0>(c), arg<1>(c), 0}));
}
