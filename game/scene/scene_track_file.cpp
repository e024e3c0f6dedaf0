// The track file's handle: opening and closing it, exact reads and seeks through the file layer,
// with a count of the reads that came up short.
#include "game/scene/scene_neighbours.h"
#include "game/scene/scene_track.h"
#include "game/scene/scene_track_internal.h"
#include "host/runtime/routine.h"

using scene_track::call_eax;

namespace {

// Closes the handle, frees the ring and clears the ready and file-open flags.
void close_file_and_ring(GuestCpuState& c, uint32_t self) {
  call_eax(c, kTrackCloseHandle, self, guest_r32(kTsFileHandle));
  const uint32_t ring = guest_r32(kTsRing);
  // A zero ring word means nothing is allocated; clearing it below keeps a second close from
  // freeing the same block again.
  if (ring != 0) call_args(c, kMemFree, self, {ring});
  guest_w32(kTsRing, 0);
  // open_track stores the same ring address in both words, so this one is cleared without a free
  // of its own.
  guest_w32(kTsRing2, 0);
  guest_w32(kTsReady, 0);
  guest_w32(kTrackFileOpenFlag, 0);
}

}  // namespace

// Takes the name in EAX and reports failure only through kTsFileHandle staying 0; the open flag is
// set either way, so callers test the handle.
void track_file_open(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t name = c.eax;
  if (guest_r32(kTrackFileOpenFlag) != 0) close_file_and_ring(c, kTrackFileOpen);
  GuestFrame frame(c, 8);
  // Both outputs start at 0, so an open that writes neither leaves no handle and a length of 0.
  guest_w32(kTsFileHandle, 0);
  guest_w32(frame.at(4), 0);
  call_args(c, kFileTryOpen, kTrackFileOpen, {name, kTsFileHandle, frame.at(0), frame.at(4)});
  scene_track::set_open_file_bytes(guest_r32(kTsFileHandle) != 0 ? guest_r32(frame.at(4)) : 0);
  guest_w32(kTrackFileOpenFlag, 1);
  guest_w32(kTsReady, 0);
  guest_w32(kTsHead, static_cast<uint32_t>(kTrackHeadUnset));
  ret(c);
}

void track_file_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  close_file_and_ring(c, kTrackFileClose);
  ret(c);
}

// Returns 0 only for a full read; a short one returns -1, which open_track turns into a refusal.
void track_read(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t buffer = c.eax, count = c.edx;
  const uint32_t got = call_args(c, kFileRead, kTrackRead, {guest_r32(kTsFileHandle), buffer, count});
  if (got == count) {
    c.eax = 0;
  } else {
    guest_w32(kTrackReadErrors, guest_r32(kTrackReadErrors) + 1);
    c.eax = 0xFFFFFFFFu;
  }
  ret(c);
}

void track_read_record_header(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_eax(c, kTrackRead, kTrackReadRecordHeader, c.eax, kObjectBlockHeaderBytes);
  ret(c);
}

void track_seek_chunk(GuestCpuState& c) {
  KeepRegisters keep(c);
  // On a circuit the mask wraps the number: with 8 chunks, 9 becomes 1 and -1 becomes 7. An open
  // road's mask is all ones, so a negative number stays negative and fails the range test.
  const int32_t n = static_cast<int32_t>(c.eax & guest_r32(kTsChunkMask));
  // Only the header's 600 offsets exist; another chunk number has no position to seek to.
  if (n >= 0 && static_cast<uint32_t>(n) < kTrackMaxChunks) {
    const uint32_t offset = guest_r32(guest_r32(kTsHeader) + kThChunkOffsets + 4 * static_cast<uint32_t>(n));
    call_args(c, kFileSeek, kTrackSeekChunk, {guest_r32(kTsFileHandle), offset});
  }
  // The result is 0 even when the range test skipped the seek.
  c.eax = 0;
  ret(c);
}

void track_close_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kFileClose, kTrackCloseHandle, {c.eax});
  ret(c);
}

// Unlike track_read, it takes the handle from EAX, returns the byte count on success and leaves
// kTrackReadErrors alone.
void track_file_read_exact(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t count = c.ebx;
  const uint32_t got = call_args(c, kFileRead, kTrackFileReadExact, {c.eax, c.edx, count});
  c.eax = got == count ? count : 0xFFFFFFFFu;
  ret(c);
}

void track_file_seek(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kFileSeek, kTrackFileSeek, {c.eax, c.edx});
  // The caller gets 0, not the new position or the seek's own result.
  c.eax = 0;
  ret(c);
}
