// Unbuffered file access over the file layer.
#include "game/lib/file/file_raw.h"

#include "game/lib/file/file_layer.h"
#include "game/lib/file/file_layer_internal.h"
#include "game/lib/file/file_layer_neighbours.h"

// Opens through kFileOsOpen directly and reports the data start as 0. On failure only the handle
// word is cleared; offset, size and unit keep what they held, so callers that read them should
// preset them.
void file_raw_open_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  uint32_t handle_address = arg<1>(c);
  uint32_t offset_address = arg<2>(c);
  uint32_t size_address = arg<3>(c);
  uint32_t unit_address = arg<4>(c);
  uint32_t fatal = arg<5>(c);
  if (call_args(c, kFileOsOpen, kFileRawOpenEx, {name, kFileModeRawOpen, 0, handle_address}) == 0) {
    if (fatal != 0) call_args(c, kDiagFatal, kFileRawOpenEx, {kFileRawMsgOpenFailed, name});
    guest_w32(handle_address, 0);
    ret_eax(c, 0);
    return;
  }
  call_args(c, kFileOsSize, kFileRawOpenEx, {guest_r32(handle_address), 0, unit_address, size_address, 0});
  if (offset_address != 0) guest_w32(offset_address, 0);
  ret_eax(c, 1);
}

void file_raw_open(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kFileRawOpenEx, kFileRawOpen, {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c), 1}));
}

void file_raw_try_open(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c,
          call_args(c, kFileRawOpenEx, kFileRawTryOpen, {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c), 0}));
}

// Ignores any arguments and raises the fatal error; the 0 is the answer should that call come
// back.
void file_raw_refuse(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kDiagFatal, kFileRawRefuse, {kFileRawMsgRefused});
  ret_eax(c, 0);
}

void file_raw_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kFileOsClose, kFileRawClose, {arg<0>(c)}));
}

// Counts in the file's units, not bytes. The unit is asked for on each call, so 4 units of 2048
// read 8192 bytes. The fatal flag covers only a handle whose size query fails; the result of the
// read itself is passed back as it is.
void file_raw_read_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t handle = arg<0>(c);
  uint32_t buffer = arg<1>(c);
  uint32_t units = arg<2>(c);
  uint32_t fatal = arg<3>(c);
  GuestFrame frame(c, 4);
  uint32_t unit_word = frame.at(0);
  guest_w32(unit_word, 0);
  if (call_args(c, kFileOsSize, kFileRawReadEx, {handle, 0, unit_word, 0, 0}) == 0) {
    if (fatal != 0) call_args(c, kDiagFatal, kFileRawReadEx, {kFileRawMsgNotOpen});
    ret_eax(c, 0);
    return;
  }
  uint32_t bytes = units * guest_r32(unit_word);
  ret_eax(c, call_args(c, kFileOsRead, kFileRawReadEx, {handle, buffer, bytes}));
}

void file_raw_read(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kFileRawReadEx, kFileRawRead, {arg<0>(c), arg<1>(c), arg<2>(c), 1}));
}

void file_raw_try_read(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kFileRawReadEx, kFileRawTryRead, {arg<0>(c), arg<1>(c), arg<2>(c), 0}));
}

// The position goes to the seek unscaled, unlike the unit count of a read. The last error is asked
// for only after a failed seek with the fatal flag set, and an error of 0 does not stop the
// program.
void file_raw_seek_ex(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t handle = arg<0>(c);
  uint32_t position = arg<1>(c);
  uint32_t fatal = arg<2>(c);
  if (call_args(c, kFileOsSeek, kFileRawSeekEx, {handle, position}) == 0 && fatal != 0 &&
      call_args(c, kDiagLastError, kFileRawSeekEx, {0}) != 0)
    call_args(c, kDiagFatal, kFileRawSeekEx, {kFileRawMsgSeekError});
  // Also reached after a failed seek, so the caller learns the outcome by comparing this position
  // with the one it asked for.
  ret_eax(c, call_args(c, kFileOsTell, kFileRawSeekEx, {handle}));
}

// Does not go through file_raw_seek_ex: here any failed seek is fatal, whatever the last error
// says, and the message is a different one.
void file_raw_seek(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t handle = arg<0>(c);
  uint32_t position = arg<1>(c);
  if (call_args(c, kFileOsSeek, kFileRawSeek, {handle, position}) == 0)
    call_args(c, kDiagFatal, kFileRawSeek, {kFileRawMsgSeekFailed});
  ret_eax(c, call_args(c, kFileOsTell, kFileRawSeek, {handle}));
}

// With the flag clear a failure raises nothing and shows only in the position answered.
void file_raw_try_seek(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kFileRawSeekEx, kFileRawTrySeek, {arg<0>(c), arg<1>(c), 0}));
}
